// The steps of a read or program run.
#pragma once

#include <string>

int choose_port();  // 1 COM1, 2 COM2, 0 Esc
int probe_radio();  // 1 echoes, 0 silent (login needed), LINK_STATUS_FAILED
int login_radio();  // 1 logged in, 0 failed
int open_link();    // 1 the radio accepts commands, 0 failed (notice shown)

// The notice after a port that could not be opened: the device and the
// system's reason, within one message line.
std::string open_failure_notice();
