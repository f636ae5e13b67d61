// The command line for scripts: zeprad SUBCOMMAND [options]. With a first
// argument that is a subcommand the program runs it and ends; without one
// it is the interactive program.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/settings.h"

class SerialDevice;
class CliStore;

// True when --json stands among the arguments: the result is then one JSON
// object on standard output, whatever goes wrong (an unknown subcommand too).
bool cli_wants_json(int argc, char** argv);

// True when word names a subcommand ("read", "program", ...).
bool cli_is_subcommand(const char* word);

// The subcommands' names in the table's order, separated by ", " (for the
// interactive program's --help).
std::string cli_subcommand_names();

// Run the command line: argv[0] the program, argv[1] the subcommand. The
// exit status: 0 success, 1 the operation failed, 2 a usage error, an input
// that cannot be read or an output that exists without --force.
int cli_main(int argc, char** argv);

// The settings file as one command reads it: once, when first asked for
// (the port, the store, the remote ports), and from then on what was read.
// Copies of a request share it; any thread may ask.
class CommandSettings {
public:
    // The file's settings; nullptr, with *error ("PATH:LINE: what is wrong"),
    // when the file cannot be used.
    const Settings* get(std::string* error) const;

private:
    mutable std::once_flag once_;
    mutable Settings settings_;
    mutable bool ok_ = false;
    mutable std::string error_;
};

// What the command line was asked to do, as parsed.
struct CliRequest {
    std::string command;
    bool json = false;
    bool quiet = false;
    std::string log;                 // --log FILE
    std::vector<std::string> ports;  // --port DEVICE
    bool demo = false;
    std::string file;    // the configuration (program, verify, validate, report)
    std::string output;  // -o
    std::string backup;  // --backup FILE
    bool force = false;
    std::string printer;  // --printer TARGET
    bool probe = false;   // ports --probe
    // export, import, diff, program --plan
    std::string format;              // --format toml|json|csv|chirp-csv (empty: from the file name)
    std::string into;                // import --into BASE
    std::string model;               // import --model M
    bool skipRefused = false;        // import --skip-refused
    std::string second;              // diff: B (file holds A)
    bool all = false;                // diff --all
    bool plan = false;               // program --plan
    bool changedOnly = false;        // program --changed-only: send only what differs
    bool repeat = false;             // --repeat: each port goes on with the next radio
    bool noHistory = false;          // --no-history
    std::string since;               // history --since DATE
    std::string storeUrl;            // --store URL (empty: the settings file's, or the default)
    std::string fleet, unit;         // history --fleet F --unit U; a fleet's NAME and UNIT
    std::string storeAction;         // store migrate|check|copy
    std::string storeFrom, storeTo;  // store copy --from URL --to URL
    // Where the runs of radio commands are recorded (opened by cli_main
    // before the first radio); none: not recorded.
    CliStore* records = nullptr;
    // A fleet of units (fleet_units.h); --fleet and --unit are `fleet` and `unit`.
    std::string fleetAction;    // fleet create|update|list|show|export|release|rename|delete|report
    bool next = false;          // program --next
    std::string planFile;       // fleet --plan FILE
    std::string roster;         // fleet --roster ROSTER
    std::string identity;       // fleet create --identity KEY
    std::string message;        // fleet update -m TEXT
    bool retire = false;        // fleet update --retire
    std::string labelPrinter;   // program --label-printer TARGET
    std::string labelTemplate;  // program --label-template FILE
    std::string newName;        // fleet rename OLD NEW
    long long runId = 0;        // restore --run ID; history --run ID
    // Who runs a radio command and where, for its records: --station NAME,
    // --operator NAME, --work-order TEXT (empty: not given; the station and
    // the operator then come from the settings file).
    std::string station, operatorName, workOrder;
    std::string image;  // store image SHA256
    int version = 0;    // restore --version N
    // The settings file, read once for the command.
    std::shared_ptr<const CommandSettings> settings = std::make_shared<CommandSettings>();
    // Wraps each device a radio run opens (the fleet's stop); none: as it is.
    std::function<std::unique_ptr<SerialDevice>(std::unique_ptr<SerialDevice>)> wrapDevice;
    // Whether the stop of wrapDevice has come; none: never.
    std::function<bool()> stopRequested;
};

// Parse argv into *request. Returns -1 to go on; otherwise the exit status
// (0 after --help, 2 after a usage error, whose text is in *error).
int cli_parse(int argc, char** argv, CliRequest* request, std::string* help, std::string* error);

// A radio command without --port or --demo takes the port of the settings
// file (settings.h). -1 to go on, or 2 with *error: no port anywhere, or a
// settings file that cannot be read.
int cli_default_port(CliRequest* request, std::string* error);
