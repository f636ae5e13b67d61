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
#pragma once

#include <cstdint>
#include <memory>

#include "screen/backend.h"

// The Unicode character that shows code page 437 byte `ch` (0x00 shows as a
// blank, U+0020; 0x01-0x1F and 0x7F are their PC glyphs: 0x18 is U+2191 ...).
char32_t cp437_to_unicode(uint8_t ch);
// The code page 437 byte for Unicode character `u`, or -1 when there is
// none. Every byte but 0x00 comes back from its own glyph (U+0020 gives
// 0x20). A few look-alikes that keyboards produce map to the same byte:
// U+03B2 beta -> 0xE1, U+03BC mu -> 0xE6, U+2126 ohm -> 0xEA,
// U+2205 empty set -> 0xED, U+2208 element of -> 0xEE.
int unicode_to_cp437(char32_t u);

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
