#include "screen/terminal_ncurses.h"

TerminalBackend::TerminalBackend() = default;
TerminalBackend::~TerminalBackend() = default;
void TerminalBackend::present(const Screen&) {}
int TerminalBackend::read_key() { return 27; }
void TerminalBackend::beep() {}
bool TerminalBackend::is_colour() { return false; }
void TerminalBackend::shutdown() {}
