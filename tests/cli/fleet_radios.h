// The radios of the fleet tests: simulated radios on pseudo-terminals, each
// with its own memory file, holding a configuration from the start when
// given one, and the images and identities the tests give them.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"
#include "radio/sim_radio.h"
#include "support/radiosim_process.h"
#include "scratch_dir.h"

// A configuration's image as the store keeps it.
inline std::string image_of(const RadioRecord& r) {
    const auto image = encode_record(r);
    return std::string(image.begin(), image.end());
}

// The demo configuration with another ANI code.
inline RadioRecord demo_with_ani(const char* ani) {
    RadioRecord r;
    demo_record(r);
    std::memset(r.aniCode, 0, sizeof r.aniCode);
    std::memcpy(r.aniCode, ani, std::strlen(ani));
    return r;
}

// A simulated radio; with a configuration, its memory holds it from the start.
struct Radio {
    ScratchDir home;
    std::unique_ptr<RadiosimProcess> sim;
    explicit Radio(const RadioRecord* holds = nullptr, std::vector<std::string> options = {}) {
        if (holds) {
            SimRadio radio;
            std::string error;
            EXPECT_TRUE(radio.load_record(*holds, &error)) << error;
            EXPECT_TRUE(radio.memory().save_file(home.file("radio.mem"), &error)) << error;
        }
        options.insert(options.begin(), {"--pty", "--memory", home.file("radio.mem")});
        sim = std::make_unique<RadiosimProcess>(ZEPRAD_SIMULATOR, options);
    }
    const std::string& path() const { return sim->path; }
    std::string memory() const { return home.read("radio.mem"); }
};
