// What the command line tests against the simulator share: a simulated radio
// on a pseudo-terminal with its memory in a file of its own folder, the demo
// configuration and its memory image, and standard output read as one JSON
// object.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_run.h"
#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"
#include "support/radiosim_process.h"

// A configuration as the radio's memory holds it.
inline std::string image_of(const RadioRecord& r) {
    const auto image = encode_record(r);
    return std::string(image.begin(), image.end());
}

inline RadioRecord demo() {
    RadioRecord r;
    demo_record(r);
    return r;
}

inline std::string demo_image() { return image_of(demo()); }

// A simulated radio on a pseudo-terminal, its memory kept in a file of its
// own folder (so that the test's folder holds only what the command wrote),
// optionally filled before it starts; the simulator writes it after every
// programming command.
struct Radio {
    ScratchDir home;
    std::unique_ptr<RadiosimProcess> sim;
    explicit Radio(std::vector<std::string> options = {}, const std::string& memory = "") {
        if (!memory.empty()) home.write("radio.mem", memory);
        options.insert(options.begin(), {"--pty", "--memory", home.file("radio.mem")});
        sim = std::make_unique<RadiosimProcess>(ZEPRAD_SIMULATOR, options);
    }
    const std::string& path() const { return sim->path; }
    // What programming commands have left in the radio ("" when none came).
    std::string memory() const { return home.exists("radio.mem") ? home.read("radio.mem") : ""; }
};

// `text` as one JSON object; a failure of the test (and an empty object)
// when it is not one.
inline nlohmann::json parse(const std::string& text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not one JSON object: " << e.what() << "\n" << text;
        return nlohmann::json::object();
    }
}

inline nlohmann::json parse(const CliRun& run) { return parse(run.out); }
