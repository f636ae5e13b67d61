// The interactive program's radio runs: the port pick list, the remembered
// port, and the read and program runs on the working configuration, told on
// the message line.
#pragma once

#include "radio/serial_device.h"

// kind READ_RUN or PROGRAM_RUN (radio/radio.h); 1 success, 0 failure (any
// other kind: 0, after the port has been opened and closed).
int radio_run(int kind);
int choose_port();  // 1 COM1, 2 COM2, 0 Esc

// The devices the runs open: by default the termios devices on the --com1 /
// --com2 paths; tests install a factory of their own (empty: the default).
void set_device_factory(DeviceFactory factory);
// The device of port as the runs get it (through the installed factory).
std::unique_ptr<SerialDevice> make_interactive_device(int port);

// Take port (1 or 2) as the port chosen and opened before (tests).
void set_remembered_port(int port);

// The remembered port and the device factory back to those of a fresh program.
void radio_reset_state();
