// The interactive program's options as --help shows them, with this
// system's devices and settings file (options_help_posix.cpp,
// options_help_windows.cpp); the subcommands follow from the command table.
#pragma once

extern const char* const OPTIONS_HELP;
