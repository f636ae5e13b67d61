#include <cstdio>
#include <exception>

#include "screen/terminal_ncurses.h"
#include "shell/app.h"

int main(int argc, char** argv) {
    TerminalBackend terminal;
    try {
        return zeprad_main(argc, argv, &terminal);
    } catch (const std::exception& e) {
        terminal.shutdown();
        std::fprintf(stderr, "zeprad: %s\n", e.what());
        return 1;
    }
}
