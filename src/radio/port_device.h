// The system's half of a port address of this machine (port_device_posix.cpp,
// port_device_windows.cpp).
#pragma once

#include <memory>
#include <string>

#include "radio/serial_device.h"

// The serial device on a path of this machine ("/dev/ttyUSB0", "COM3").
std::unique_ptr<SerialDevice> make_local_device(const std::string& path);
// The part of a file name that stands for the device ("ttyUSB0", "COM3").
std::string device_stem(const std::string& path);
// The device's stable name (under /dev/serial/by-id on Linux), or empty.
std::string stable_device_name(const std::string& path);
