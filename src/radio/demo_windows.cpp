// --demo on Windows: the simulated radio in-process, holding the demo
// configuration (a V460 of a small fleet), with the real timing of a 4800
// baud line, as COM1 (see demo_device.h).
#include <memory>
#include <mutex>

#include "config/record.h"
#include "platform/options.h"
#include "radio/demo.h"
#include "radio/demo_config.h"
#include "radio/demo_device.h"
#include "radio/sim_device.h"
#include "radio/sim_radio.h"

namespace {
std::mutex demo_mutex;
std::unique_ptr<SimRadio> demo_radio;  // while the demo runs
}  // namespace

int demo_start(std::string* reason) {
    std::lock_guard<std::mutex> lock(demo_mutex);
    if (!demo_radio) {
        auto radio = std::make_unique<SimRadio>();
        RadioRecord demo;
        demo_record(demo);
        std::string error;
        if (!radio->load_record(demo, &error)) {
            if (reason) *reason = "the demo configuration: " + error;
            return 0;
        }
        demo_radio = std::move(radio);
    }
    program_options().com1 = DEMO_PORT;
    return 1;
}

// The radio is kept to the end of the process: a device made on it may
// outlive the demo's end.
void demo_stop() {}

// The Windows build's simulator runs in-process.
void demo_set_simulator(const std::string&) {}

std::unique_ptr<SerialDevice> demo_device(const std::string& path) {
    std::lock_guard<std::mutex> lock(demo_mutex);
    if (!demo_radio || path != DEMO_PORT) return nullptr;
    SimDeviceOptions options;
    options.timing = true;
    options.name = "simulated radio";
    return std::make_unique<SimDevice>(*demo_radio, options);
}
