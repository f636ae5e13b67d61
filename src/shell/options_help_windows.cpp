/*
 * Supplies the --help text for Windows as one string, with COM port names, the print spooler and
 * the settings file under %APPDATA%.
 */
#include "shell/options_help.h"

// Backslashes are doubled for the literal: "\\\\.\\COM12" is shown as \\.\COM12. The header's
// extern declaration makes the const pointer visible to other files.
const char* const OPTIONS_HELP =
    "Usage: zeprad [OPTION]...\n"
    "Configure and program V400 radios (V410, V460, V480).\n"
    "\n"
    "  --com1 PORT       serial port used as COM1 (default COM1): COM3, \\\\.\\COM12\n"
    "  --com2 PORT       serial port used as COM2 (default COM2), likewise\n"
    "  --printer TARGET  printer for reports: a file, spool (the default printer)\n"
    "                    or spool:NAME (default spool)\n"
    "  --demo            use a built-in simulated radio as COM1\n"
    "  --show-settings   show the settings in force and where each came from\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "Settings file: %APPDATA%\\zeprad\\config.toml (keys com1, com2, printer,\n"
    "port); options given here win over it.\n"
    "\n";
