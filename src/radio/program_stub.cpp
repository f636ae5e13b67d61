// Placeholders until programming and verification are built.
#include "radio/program.h"
#include "radio/verify.h"

int write_settings() { return 1; }
int write_channels() { return 1; }
int compare_readback() { return 1; }
