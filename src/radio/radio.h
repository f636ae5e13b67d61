// Read and program runs over the serial link.
#pragma once

constexpr int READ_RUN = 1;
constexpr int PROGRAM_RUN = 2;

int radio_run(int kind);  // 1 success, 0 failure

// Link state of the running program (the chosen port, ...) back to that of a
// fresh program.
void radio_reset_state();
