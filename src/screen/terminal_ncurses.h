// The terminal backend: the virtual screen on a real terminal through
// ncursesw. The terminal is set up on the first present, read_key or
// is_colour, and put back by shutdown(), at exit, and on SIGTERM, SIGHUP,
// SIGINT, SIGQUIT and the crash signals (see screen/exit_hooks.h for the
// clean-up hooks that run first).
//
// The 80 x 25 screen stands at the top-left of a larger terminal. A smaller
// terminal shows a notice instead (and keys are ignored) until it is made
// large enough.
//
// Characters are code page 437: each byte is shown as its Unicode glyph where
// the locale can show it, else as the nearest line-drawing or ASCII
// character. Keys come back as the PC key codes of kit.h.
//
// Keys are read byte by byte and decoded here in the locale's encoding
// (key_decoder.h), never inside the terminal library: a byte sequence that
// the locale cannot decode is dropped, so that it can never hold up the
// keys that follow it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/cp437.h"  // the code page 437 table the backend draws with
#include "screen/backend.h"

class TerminalBackend : public Backend {
public:
    TerminalBackend();
    ~TerminalBackend() override;
    TerminalBackend(const TerminalBackend&) = delete;
    TerminalBackend& operator=(const TerminalBackend&) = delete;

    void present(const Screen& screen) override;
    int read_key() override;
    void beep() override;
    bool is_colour() override;
    void shutdown() override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
