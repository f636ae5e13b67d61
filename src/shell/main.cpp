#include "screen/terminal_ncurses.h"
#include "shell/app.h"

int main(int argc, char** argv) {
    TerminalBackend terminal;
    return zeprad_main(argc, argv, &terminal);
}
