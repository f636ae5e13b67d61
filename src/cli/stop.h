// Stopping a radio run from outside (Ctrl-C, SIGTERM: stop_signal.h) without leaving the
// radio with half a command line: the device of the run is wrapped so that,
// once the flag is set, the command being sent still goes out whole (its
// bytes and their echoes), and then every call fails as a line that has
// gone, so that the run ends at once and its port is released.
//
// The waits of the wrapped device are cut into slices of a tenth of a
// second, so that a stop is seen in time; a slice that ends before the
// wait's own deadline is no time-out of the line (SerialDevice::wait_quiet),
// so that a transcript under the wrapper shows only the wait's real end.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "radio/serial_device.h"

using DeviceWrapper = std::function<std::unique_ptr<SerialDevice>(std::unique_ptr<SerialDevice>)>;

// A wrapper for the devices of runs that stop when *stop becomes true
// (stop must outlive the devices).
DeviceWrapper stoppable_devices(const std::atomic<bool>& stop);
