// The demonstration radio of the Windows build (demo_windows.cpp): with no
// pseudo-terminals to serve the standalone simulator on, --demo takes the
// simulated radio in-process, with real line timing, as the port "demo".
#pragma once

#include <memory>
#include <string>

#include "radio/serial_device.h"

// The name COM1 has while the demonstration radio runs.
inline constexpr const char* DEMO_PORT = "demo";

// A device on the demonstration radio when path is DEMO_PORT and the demo
// runs; nullptr otherwise.
std::unique_ptr<SerialDevice> demo_device(const std::string& path);
