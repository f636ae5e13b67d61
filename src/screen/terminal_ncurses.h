// The terminal backend: the virtual screen on a real terminal through
// ncursesw. The terminal is set up on the first present or read_key, and put
// back by shutdown(), at exit, and on SIGTERM, SIGHUP, SIGINT and crash
// signals.
#pragma once

#include "screen/backend.h"

class TerminalBackend : public Backend {
public:
    TerminalBackend();
    ~TerminalBackend() override;
    void present(const Screen& screen) override;
    int read_key() override;
    void beep() override;
    bool is_colour() override;
    void shutdown() override;
};
