#include <csignal>
#include <cstdio>
#include <exception>

#include "cli/cli.h"
#include "screen/terminal_ncurses.h"
#include "shell/app.h"

int main(int argc, char** argv) {
    // A write to a connection the other side has closed (a network serial
    // server, a pipe, a printer's FIFO) fails with EPIPE and is told as a
    // failed write; it never ends the program. Set once, before any thread.
    std::signal(SIGPIPE, SIG_IGN);
    // A subcommand first: the command line for scripts, no screen at all.
    // So is anything with --json (the interactive program has no such
    // option): a script gets its JSON answer, a word that is no subcommand too.
    if (argc > 1 && (cli_is_subcommand(argv[1]) || cli_wants_json(argc, argv))) {
        try {
            return cli_main(argc, argv);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zeprad: %s\n", e.what());
            return 1;
        }
    }
    TerminalBackend terminal;
    try {
        return zeprad_main(argc, argv, &terminal, cli_subcommand_names());
    } catch (const std::exception& e) {
        terminal.shutdown();
        std::fprintf(stderr, "zeprad: %s\n", e.what());
        return 1;
    }
}
