// The command line for scripts: zeprad SUBCOMMAND [options]. With a first
// argument that is a subcommand the program runs it and ends; without one
// it is the interactive program.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/settings.h"

class SerialDevice;
class CliStore;
class ResultWriter;
class Transcript;
class FleetSession;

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

// The options a command has that no other has; the request holds those of
// the one command parsed (CliRequest::own). Its row's options function binds
// them (command_table.h).
namespace opts {
struct Program {
    bool plan = false;          // --plan: read the radio and print what programming would change
    bool changedOnly = false;   // --changed-only: send only what differs
    bool next = false;          // with --fleet: --next
    std::string labelPrinter;   // with --fleet: --label-printer TARGET
    std::string labelTemplate;  // with --label-printer: --label-template FILE
};
struct Report {
    std::string printer;  // --printer TARGET
};
struct Ports {
    bool probe = false;  // --probe
};
struct Export {
    std::string format;  // --format toml|json|csv|chirp-csv (empty: from the file name)
};
struct Import {
    std::string format;        // as export's
    std::string into;          // --into BASE
    std::string model;         // --model M
    bool skipRefused = false;  // --skip-refused
    std::vector<std::string> inputs() const { return {into}; }
};
struct Diff {
    std::string second;  // B (the request's file holds A)
    bool all = false;    // --all
    std::vector<std::string> inputs() const { return {second}; }
};
struct History {
    std::string since;  // --since DATE
};
struct StoreCopy {
    std::string from, to;  // --from URL --to URL
};
// fleet create and update
struct FleetPlan {
    std::string planFile;  // --plan FILE
    std::string roster;    // --roster ROSTER
    std::string identity;  // create --identity KEY
    std::string message;   // -m TEXT
    bool retire = false;   // update --retire
};
struct FleetRename {
    std::string newName;  // fleet rename OLD NEW
};
struct FleetReport {
    std::string format;   // --format text|csv|json (empty: text)
    std::string printer;  // --printer TARGET
};
struct StoreImage {
    std::string sha256;  // SHA256
    std::string format;  // --format toml|json (empty: the data file)
};
struct Restore {
    int version = 0;  // --version N
};
}  // namespace opts

using OwnOptions = std::variant<std::monostate, opts::Program, opts::Report, opts::Ports, opts::Export, opts::Import,
                                opts::Diff, opts::History, opts::StoreCopy, opts::FleetPlan, opts::FleetRename,
                                opts::FleetReport, opts::StoreImage, opts::Restore>;

// What the command line was asked to do, as parsed: the options several
// commands have, and the command's own.
struct CliRequest {
    std::string command;
    bool json = false;
    bool quiet = false;
    std::string log;                 // --log FILE
    std::vector<std::string> ports;  // --port DEVICE
    bool demo = false;
    std::string file;    // the configuration (program, verify, validate, report, export, import, diff's A)
    std::string output;  // -o
    std::string backup;  // --backup FILE
    bool force = false;
    bool repeat = false;      // --repeat: each port goes on with the next radio
    bool noHistory = false;   // --no-history
    std::string storeUrl;     // --store URL (empty: the settings file's, or the default)
    std::string fleet, unit;  // --fleet NAME (a fleet's NAME), --unit UNIT (fleet export's UNIT)
    std::string fleetAction;  // fleet create|update|list|show|export|release|rename|delete|report
    long long runId = 0;      // restore --run ID; history --run ID
    // Who runs a radio command and where, for its records: --station NAME,
    // --operator NAME, --work-order TEXT (empty: not given; the station and
    // the operator then come from the settings file).
    std::string station, operatorName, workOrder;
    std::string storeAction;  // store migrate|check|copy|flush
    // The options of the command parsed that no other has.
    OwnOptions own;
    // The settings file, read once for the command.
    std::shared_ptr<const CommandSettings> settings = std::make_shared<CommandSettings>();

    // The command's own options: T is its kind (a row's handler asks for
    // its own); another command's request has none of them.
    template <class T>
    const T* own_if() const {
        return std::get_if<T>(&own);
    }
    template <class T>
    const T& options() const {
        return std::get<T>(own);
    }
    // The files the command's own options name that it reads (diff's B,
    // import's BASE); empty names left out.
    std::vector<std::string> own_inputs() const;
};

// What a command runs with beside its options: made for the one run by the
// front end (and for each radio of a fleet by its port), never parsed and
// never rewritten on the way.
struct RunContext {
    // The transcript of the serial line (--log); none: not kept.
    Transcript* transcript = nullptr;
    // Where the runs of radio commands are recorded (opened by cli_main
    // before the first radio); none: not recorded.
    CliStore* records = nullptr;
    // Wraps each device a radio run opens (Ctrl-C, SIGTERM, the fleet's
    // stop); none: as it is.
    std::function<std::unique_ptr<SerialDevice>(std::unique_ptr<SerialDevice>)> wrapDevice;
    // Whether the stop of wrapDevice has come; none: never.
    std::function<bool()> stopRequested;
    // This run's radio and the files it writes: on one port the request's
    // (its --port, -o and --backup); each radio of a fleet's ports its
    // port and its own numbered files. No port: --demo.
    std::string port;
    std::string output, backup;
    // Where the command's results go on standard output, every write
    // checked (made by cli_main).
    ResultWriter* out = nullptr;
    // What the radios of a fleet's command share (fleet_session.h): made
    // beside records; none: each run makes its own.
    FleetSession* fleetSession = nullptr;
};

// Parse argv into *request. Returns -1 to go on; otherwise the exit status
// (0 after --help, 2 after a usage error, whose text is in *error).
int cli_parse(int argc, char** argv, CliRequest* request, std::string* help, std::string* error);

// A radio command without --port or --demo takes the port of the settings
// file (settings.h). -1 to go on, or 2 with *error: no port anywhere, or a
// settings file that cannot be read.
int cli_default_port(CliRequest* request, std::string* error);
