// The result of one command: its exit status and, with --json, the one JSON
// object printed on standard output when the command ends.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/notifier.h"

// Exit statuses of the command line.
enum CliExit : int {
    EXIT_DONE = 0,    // success
    EXIT_FAILED = 1,  // the operation failed: the radio did not answer or refused,
                      // the read-back differs, the configuration fails its tests
    EXIT_USAGE = 2,   // a usage error, an input that cannot be read or is not a
                      // configuration, an output that exists without --force
};

struct CommandResult {
    std::string command;  // "read", "program", ...
    int exit = EXIT_DONE;
    // Radio commands.
    bool radio = false;
    std::string port;      // the device (or "demo")
    std::string model;     // as the radio told it
    std::string version;   // the radio's software version
    int commands = 0;      // commands sent
    double seconds = 0;    // the run's time
    bool stopped = false;  // a radio run failed once its stop had come (Ctrl-C, SIGTERM, a fleet's)
    // The configuration images of the run, for its record: what was sent
    // (or compared with), what the radio held before (the backup), what it
    // gave back. Empty: none.
    std::string sentImage, backupImage, readBackImage;
    // Lines that go with the radio's outcome where the radios of a fleet
    // share the output (each field that differs, with its values); a
    // command of one radio has told them as they came.
    std::vector<std::string> details;
    // The id of the run's record (made on the station), once it has one.
    std::string runUuid;
    // What else the command has to tell ("file", "ports", ...).
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();
};

// The JSON object: command, ok, exit, messages (level, text), for radio
// commands port, model, version, commands and seconds, then the extras.
// Names (the port, files) are shown as shown_name() shows them, so that a
// name that is not UTF-8 keeps its bytes.
nlohmann::ordered_json result_json(const CommandResult& result, const std::vector<CliMessage>& messages);

class ResultWriter;
// The JSON object on standard output (through the checked writer), indented,
// on lines of its own.
void print_result_json(ResultWriter& out, const nlohmann::ordered_json& j);
