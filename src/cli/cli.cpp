#include "cli/cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/cmd_formats.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/fleet.h"
#include "cli/fleet_session.h"
#include "cli/fleet_units.h"
#include "cli/history.h"
#include "cli/notifier.h"
#include "cli/output.h"
#include "cli/radio_session.h"
#include "cli/resources.h"
#include "cli/result.h"
#include "platform/clock.h"
#include "platform/errno_text.h"
#include "cli/stop.h"
#include "cli/stop_signal.h"
#include "platform/exit_hooks.h"
#include "platform/text_escape.h"
#include "platform/options.h"
#include "platform/text_escape.h"
#include "platform/settings.h"
#include "platform/terminal_size.h"
#include "radio/port_address.h"
#include "radio/serial_device.h"
#include "store/store.h"
#include "radio/transcript.h"

namespace {

// The program's exit when the terminal shows a progress line: the line is
// cleared so that the shell's prompt starts on a clean line.
void clear_progress_on_exit() {
    static const char clear[] = "\r\033[K";
    if (is_terminal(STDERR_FILENO)) (void)!::write(STDERR_FILENO, clear, sizeof clear - 1);
}

void print_json(ResultWriter& out, const nlohmann::ordered_json& j) { print_result_json(out, j); }

// A flag given a value (--repeat=3): CLI11 would take the value as the
// flag's; the usage error's text, or empty.
std::string flag_with_value(CLI::App& app, int argc, char** argv) {
    std::vector<CLI::App*> subs = app.get_subcommands();
    if (subs.empty()) return {};
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        const size_t eq = arg.find('=');
        if (arg.rfind("--", 0) != 0 || eq == std::string::npos) continue;
        const CLI::Option* o = subs.front()->get_option_no_throw(arg.substr(0, eq));
        if (o && o->get_expected_max() == 0) return arg.substr(0, eq) + " takes no value (" + arg + ")";
    }
    return {};
}

}  // namespace

bool cli_wants_json(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--json") == 0) return true;
    }
    return false;
}

bool cli_is_subcommand(const char* word) { return word && find_command(word) != nullptr; }

std::string cli_subcommand_names() {
    std::string names;
    for (const CommandRow& row : command_table()) names += (names.empty() ? "" : ", ") + std::string(row.name);
    return names;
}

namespace {

// The ports given: two that name one device, an empty one, an address that
// is none for a command whose --port names a radio. The usage error, or empty.
std::string port_error(const CliRequest& r, const CommandRow& row) {
    if (r.ports.size() > 1)
        if (std::string clash = fleet_port_clash(r.ports); !clash.empty()) return clash;
    for (const std::string& p : r.ports) {
        if (p.empty()) return "--port needs a device";
        if (const PortAddress a = PortAddress::parse(p); !a.valid() && row.has(RadioPort))
            return "--port " + escape_control(p) + ": " + a.error();
    }
    return {};
}

// No output names an input of the command or the store of runs (a file of
// its own, or the history an earlier version kept), --force or not; nor
// does the transcript name another output (with several ports all three
// name folders, which may be one). The usage error, or empty.
std::string output_error(const CliRequest& r) {
    std::vector<std::string> inputs = r.own_inputs();
    inputs.insert(inputs.begin(), r.file);
    for (const std::string& in : inputs)
        if (!in.empty() && !r.log.empty() && same_file(r.log, in))
            return "--log must not name the input " + shown_name(in);
    std::vector<std::string> records = {history_path()};
    StoreLocation storeFile;
    if (parse_store_url(r.storeUrl.empty() ? default_store_url() : r.storeUrl, &storeFile).ok() &&
        storeFile.kind == StoreKind::Sqlite)
        records.push_back(storeFile.target);
    for (const std::string& out : {r.output, r.backup, r.log})
        for (const std::string& kept : records)
            if (!out.empty() && same_file(out, kept))
                return shown_name(out) + " is the store of runs; give another name";
    for (const std::string& out : {r.output, r.backup})
        if (r.ports.size() <= 1 && !out.empty() && !r.log.empty() && same_file(r.log, out))
            return "--log must not name the output " + shown_name(out);
    return {};
}

}  // namespace

int cli_parse(int argc, char** argv, CliRequest* request, std::string* help, std::string* error) {
    CliRequest& r = *request;
    OptionSlots slots;  // the app binds the rows' own options to them
    CLI::App app{"ZEPRAD, the V400 radio programmer, for scripts", "zeprad"};
    app.require_subcommand(1);
    app.set_help_flag("-h,--help", "print this help and exit");
    add_commands(app, r, slots);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        *help = app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        *help = app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::ParseError& e) {
        if (argc > 1 && !cli_is_subcommand(argv[1]) && argv[1][0] != '-')
            *error = "zeprad: " + shown_name(argv[1]) + " is not a subcommand; 'zeprad --help' lists them";
        else if (std::string m = unknown_action_message(argc, argv); !m.empty())
            *error = std::move(m);
        else
            *error = "zeprad" + (argc > 1 ? std::string(" ") + argv[1] : std::string()) + ": " + e.what();
        return EXIT_USAGE;
    }
    take_command(app, r, slots);
    // What the parse cannot check: in this order, the first found is told.
    std::string e = flag_with_value(app, argc, argv);
    if (e.empty()) e = port_error(r, *find_command(r.command));
    if (e.empty()) e = row_usage_error(r);
    if (e.empty()) e = output_error(r);
    if (e.empty()) return -1;
    *error = "zeprad " + r.command + ": " + e;
    return EXIT_USAGE;
}

const Settings* CommandSettings::get(std::string* error) const {
    std::call_once(once_, [this] { ok_ = read_settings_file(settings_file_path(), settings_, &error_); });
    if (!ok_ && error) *error = error_;
    return ok_ ? &settings_ : nullptr;
}

namespace {

bool cli_needs_port(const CliRequest& r) {
    const CommandRow* row = find_command(r.command);
    return row && row->has(RadioPort) && r.ports.empty() && !r.demo;
}

}  // namespace

int cli_default_port(CliRequest* request, std::string* error) {
    CliRequest& r = *request;
    if (!cli_needs_port(r)) return -1;
    // The settings file's port stands in for a --port not given.
    std::string why;
    const Settings* settings = r.settings->get(&why);
    if (!settings) {
        *error = "zeprad " + r.command + ": " + why;
        return EXIT_USAGE;
    }
    const std::string& port = settings->port.value;
    if (port.empty()) {
        *error = "zeprad " + r.command + ": give the radio's serial device with --port DEVICE, or --demo";
        return EXIT_USAGE;
    }
    if (const PortAddress a = PortAddress::parse(port); !a.valid()) {
        *error = "zeprad " + r.command + ": the settings file's port " + escape_control(port) + ": " + a.error();
        return EXIT_USAGE;
    }
    r.ports.push_back(port);
    return -1;
}

namespace {

// A run refused before it began: its message on standard error and, with
// --json, in the one object. The exit status.
int refuse_run(ResultWriter& out, const CliRequest& request, int status, const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    if (request.json) {
        CommandResult r;
        r.command = request.command;
        r.exit = status;
        print_json(out, result_json(r, {{NoticeKind::Error, text}}));
    }
    return status;
}

// What the parse ended with, --help (0) or a usage error: told, and with
// --json as the one object. The exit status.
int tell_parse_end(ResultWriter& out, int argc, char** argv, int status, const std::string& help,
                   const std::string& error) {
    const bool json = cli_wants_json(argc, argv);
    const bool sub = argc > 1 && cli_is_subcommand(argv[1]);
    CommandResult r;
    r.command = sub ? argv[1] : "";
    if (status == 0) {
        r.extra["help"] = help;
        if (json)
            print_json(out, result_json(r, {}));
        else
            out.put(help);
        return 0;
    }
    std::fprintf(stderr, "%s\n", error.c_str());
    if (sub) std::fprintf(stderr, "Run 'zeprad %s --help' for its options.\n", argv[1]);
    r.exit = EXIT_USAGE;
    if (json) print_json(out, result_json(r, {{NoticeKind::Error, error}}));
    return status;
}

// Before any port of a run on radios is opened: the hash library of the
// history (which ends the program when it cannot start, never so in the
// middle of a run), and the store of the runs, one that cannot be used
// refusing the command before anything is sent. -1 to go on, or the exit
// status.
int open_records(ResultWriter& out, const CliRequest& request, CliStore& records) {
    std::string why;
    if (!start_hash_library(&why))
        return refuse_run(out, request, EXIT_FAILED, "Error, the run cannot start: " + why + ".");
    if (request.noHistory) return -1;
    std::vector<std::string> notes;
    // A plain run goes on when the store cannot be reached (its record
    // waits in this station's journal); a fleet's needs the store to claim
    // its units.
    if (records.open(request, true, &notes, &why, request.fleet.empty()) != EXIT_DONE)
        return refuse_run(out, request, EXIT_USAGE, why);
    if (!request.quiet)
        for (const std::string& n : notes) std::fprintf(stderr, "%s\n", n.c_str());
    return -1;
}

CliNotifier::Options notifier_options(const CliRequest& request, Transcript* transcript) {
    CliNotifier::Options o;
    o.quiet = request.quiet;
    o.progress = is_terminal(STDERR_FILENO);
    const char* term = std::getenv("TERM");
    o.ansi = term && *term && std::strcmp(term, "dumb") != 0;
    int columns = 0, rows = 0;
    if (o.progress && terminal_size(STDERR_FILENO, &columns, &rows) && columns >= 20)
        o.width = std::min<int>(columns - 1, 119);
    o.transcript = transcript;
    return o;
}

// Ctrl-C stops a radio run once the command being sent has gone out whole,
// so that the radio is not left with half a command line; the run then
// ends as any failed run does, and says so. SIGTERM stops it the same way;
// once the run is recorded, the program ends by it.
class RadioStops {
public:
    // Caught for a request that asks a radio, the context's devices and
    // stop taking them; nothing for another.
    RadioStops(const CliRequest& request, RunContext& context) {
        if (!asks_a_radio(request)) return;
        signals_ = std::make_unique<StopSignals>(StopSignals::Mode::Run);
        context.wrapDevice = stoppable_devices(StopSignals::stop_now());
        context.stopRequested = [] { return StopSignals::stop_now().load(); };
    }
    bool on() const { return signals_ != nullptr; }
    // After the run: the notice of a stop that ended it unfinished (Ctrl-C
    // is no longer caught from here); empty for none.
    std::string end(int exit) {
        const bool stopped = signals_ && StopSignals::stop_now() && exit != EXIT_DONE;
        const bool termed = stopped && StopSignals::termed();
        if (signals_) signals_->release_interrupt();
        if (!stopped) return {};
        return termed ? "Error, stopped by SIGTERM." : "Error, stopped by Ctrl-C.";
    }
    // The program ends by SIGTERM when one came.
    void end_by_term() {
        if (signals_ && StopSignals::termed()) signals_->end_by_signal();
    }

private:
    std::unique_ptr<StopSignals> signals_;
};

// After one radio's run: its record (a fleet's is in the store as "run"),
// then every record that waits (this run's, a fleet unit's) tried again;
// one that reached neither the store nor the journal is an error.
void record_run(const CliRequest& request, const RunContext& context, CliStore& records, bool stopped,
                const std::string& started, CliNotifier& notifier, CommandResult& result) {
    if (const std::string w = record_radio_run(request, context, result, notifier.messages(), stopped, started);
        !w.empty())
        notifier.say(NoticeKind::Warning, w);
    const CliStore::Finish finished = records.finish();
    for (const std::string& line : finished.lines)
        notifier.say(line.rfind("Error", 0) == 0 ? NoticeKind::Error : NoticeKind::Warning, line);
    if (finished.lost && result.exit == EXIT_DONE) result.exit = EXIT_FAILED;
    if (context.records) {
        const RecordState recorded = records.recorded(result.outcome.runUuid);
        if (recorded != RecordState::None) result.outcome.set_recorded(recorded);
    }
}

// A command on one port, or none: its transcript, its notifier, its stops,
// the run and its record. The exit status.
int run_one(const CliRequest& request, const RunContext& shared, bool recording) {
    // The transcript of the line, line by line as it happens, put in place
    // whole when the run ends.
    SessionLog log;
    if (!request.log.empty()) {
        const OutputResult opened = log.open(request.log, request.force);
        if (opened.status != OutputStatus::Written) return refuse_run(*shared.out, request, EXIT_USAGE, opened.message);
    }
    CliNotifier notifier(stderr, notifier_options(request, log.transcript()));
    CliStore& records = *shared.records;
    RunContext context = shared;
    context.transcript = log.transcript();
    if (!recording) context.records = nullptr;
    context.port = request.ports.empty() ? std::string() : request.ports.front();
    context.output = request.output;
    context.backup = request.backup;
    CommandResult result;
    result.command = request.command;
    const std::string started = utc_time_now();
    RadioStops stops(request, context);
    // The descriptor the history line needs once the run has begun.
    DescriptorReserve reserve;
    std::string noReserve;
    if (stops.on()) (void)reserve.take(1, &noReserve);
    if (!noReserve.empty()) {
        notifier.say(NoticeKind::Error, "Error, the run cannot start: " + noReserve + ".");
        result.exit = EXIT_FAILED;
    } else {
        result.exit = run_radio_command(request, notifier, context, result);
    }
    const std::string stop = stops.end(result.exit);
    reserve.release();
    notifier.end_progress();
    if (!stop.empty()) {
        notifier.say(NoticeKind::Error, stop);
        result.outcome.set_stopped();
    }
    // The transcript ends here: later messages stay out of it. A transcript
    // cut short (a full disk) is not kept, and the run says so.
    notifier.set_transcript(nullptr);
    if (const OutputResult kept = log.finish(); kept.status != OutputStatus::Written) {
        notifier.say(NoticeKind::Warning, kept.message);
        if (result.exit == EXIT_DONE) result.exit = EXIT_FAILED;
    }
    record_run(request, context, records, !stop.empty(), started, notifier, result);
    if (request.json) print_json(*context.out, result_json(result, notifier.messages()));
    stops.end_by_term();
    return result.exit;
}

int cli_run(int argc, char** argv, ResultWriter& out) {
    CliRequest request;
    std::string help, error;
    int parsed = cli_parse(argc, argv, &request, &help, &error);
    if (parsed < 0) parsed = cli_default_port(&request, &error);
    if (parsed >= 0) return tell_parse_end(out, argc, argv, parsed, help, error);

    install_exit_handlers(clear_progress_on_exit);
    if (const CommandRow* handler = handling_row(request); handler && handler->direct)
        return handler->direct(request, out, stderr);
    const bool radioRun = find_command(request.command)->has(RadioRun);
    const bool recording = radioRun && !request.noHistory;
    CliStore records;
    // The ports of a fleet's command share its gates, leases and labels.
    FleetSession fleetSession;
    RunContext shared;
    shared.out = &out;
    shared.records = &records;
    if (!request.fleet.empty()) shared.fleetSession = &fleetSession;
    if (radioRun) {
        if (const int e = open_records(out, request, records); e >= 0) return e;
        // The records that wait are tried again and told with the summary.
        if (request.ports.size() > 1 || request.repeat) {
            if (!recording) shared.records = nullptr;
            return run_fleet(request, shared, stderr);
        }
    }
    return run_one(request, shared, recording);
}

}  // namespace

int cli_main(int argc, char** argv) {
    ResultWriter out(stdout);
    const int status = cli_run(argc, argv, out);
    // Whatever went to standard output, also through another stream of it.
    return checked_exit(out, status, stderr);
}
