/*
 * Holds the one options object, built on the first call.
 */
#include "platform/options.h"

ProgramOptions& program_options() {
    static ProgramOptions options;
    return options;
}
