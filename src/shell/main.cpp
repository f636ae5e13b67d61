#include <cstdio>
#include <exception>

#include "cli/cli.h"
#include "platform/signal_catch.h"
#include "screen/terminal_ncurses.h"
#include "shell/app.h"

int main(int argc, char** argv) {
    ignore_broken_pipes();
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
