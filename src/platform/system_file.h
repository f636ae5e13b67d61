// Opening files by the system's rules, for the readers of whole inputs.
#pragma once

#include <string>

// name opened for reading as bytes, never waiting (a FIFO without a writer
// or a device does not hold the open) and never inherited by a child
// process; -1 with errno set when it cannot be.
int open_for_reading(const std::string& name);
// The system's empty device: "/dev/null", "NUL".
extern const char* const NULL_DEVICE;
// The descriptor of standard input, read as bytes.
int standard_input_bytes();
