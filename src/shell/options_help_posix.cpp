/*
 * Supplies the --help text for POSIX systems as one string, its adjacent literals joined into one,
 * with device paths and the XDG settings file.
 */
#include "shell/options_help.h"

// The header's extern declaration gives this const pointer external linkage; without that include
// it would be private to this file and users of OPTIONS_HELP would not link.
const char* const OPTIONS_HELP =
    "Usage: zeprad [OPTION]...\n"
    "Configure and program V400 radios (V410, V460, V480).\n"
    "\n"
    "  --com1 DEVICE     serial device used as COM1 (default /dev/ttyS0); a line on\n"
    "                    another machine is rfc2217://HOST:PORT or tcp://HOST:PORT\n"
    "  --com2 DEVICE     serial device used as COM2 (default /dev/ttyS1), likewise\n"
    "  --printer TARGET  printer for reports: a device, a file, cups (the default\n"
    "                    destination) or cups:QUEUE (default /dev/lp0)\n"
    "  --demo            use a built-in simulated radio as COM1\n"
    "  --show-settings   show the settings in force and where each came from\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "Settings file: $XDG_CONFIG_HOME/zeprad/config.toml (keys com1, com2, printer,\n"
    "port); options given here win over it.\n"
    "\n";
