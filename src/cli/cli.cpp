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

void print_json(const nlohmann::ordered_json& j) { print_result_json(standard_output(), j); }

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

int cli_parse(int argc, char** argv, CliRequest* request, std::string* help, std::string* error) {
    CliRequest& r = *request;
    CLI::App app{"ZEPRAD, the V400 radio programmer, for scripts", "zeprad"};
    app.require_subcommand(1);
    app.set_help_flag("-h,--help", "print this help and exit");

    add_commands(app, r);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        *help = app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        *help = app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::ParseError& e) {
        if (argc > 1 && !cli_is_subcommand(argv[1]) && argv[1][0] != '-') {
            *error = "zeprad: " + shown_name(argv[1]) + " is not a subcommand; 'zeprad --help' lists them";
            return EXIT_USAGE;
        }
        if (std::string m = unknown_action_message(argc, argv); !m.empty()) {
            *error = std::move(m);
            return EXIT_USAGE;
        }
        std::string which = argc > 1 ? std::string(" ") + argv[1] : std::string();
        *error = "zeprad" + which + ": " + e.what();
        return EXIT_USAGE;
    }
    take_command(app, r);
    const CommandRow& row = *find_command(r.command);

    std::string which = "zeprad " + r.command + ": ";
    if (const std::string e = flag_with_value(app, argc, argv); !e.empty()) {
        *error = which + e;
        return EXIT_USAGE;
    }
    if (r.ports.size() > 1) {
        const std::string clash = fleet_port_clash(r.ports);
        if (!clash.empty()) {
            *error = which + clash;
            return EXIT_USAGE;
        }
    }
    for (const std::string& p : r.ports) {
        if (p.empty()) {
            *error = which + "--port needs a device";
            return EXIT_USAGE;
        }
        if (const PortAddress a = PortAddress::parse(p); !a.valid() && row.has(RadioPort)) {
            *error = which + "--port " + escape_control(p) + ": " + a.error();
            return EXIT_USAGE;
        }
    }
    if (r.command == "read" && r.output.empty()) {
        *error = which + "-o needs a file name";
        return EXIT_USAGE;
    }
    if (int e = check_format_request(r, error); e >= 0) return e;
    if (int e = check_fleet_request(r, error); e >= 0) return e;
    if (r.plan && !r.backup.empty()) {
        *error = which + "--plan sends nothing: it takes no --backup";
        return EXIT_USAGE;
    }
    if (!r.backup.empty() && !r.file.empty() && same_file(r.backup, r.file)) {
        *error = which + "--backup must not name the file to be programmed";
        return EXIT_USAGE;
    }
    // No output names an input of the command, --force or not.
    const std::string inputs[] = {r.file, r.second, r.into};
    for (const std::string& in : inputs) {
        if (in.empty()) continue;
        if (r.command == "report" && !r.output.empty() && same_file(r.output, in)) {
            *error = which + "-o must not name the input " + shown_name(in);
            return EXIT_USAGE;
        }
        if (!r.log.empty() && same_file(r.log, in)) {
            *error = which + "--log must not name the input " + shown_name(in);
            return EXIT_USAGE;
        }
    }
    // Nor the store of runs (a file of its own, or the history an earlier
    // version kept).
    std::vector<std::string> records = {history_path()};
    StoreLocation storeFile;
    if (parse_store_url(r.storeUrl.empty() ? default_store_url() : r.storeUrl, &storeFile).ok() &&
        storeFile.kind == StoreKind::Sqlite)
        records.push_back(storeFile.target);
    for (const std::string& out : {r.output, r.backup, r.log}) {
        for (const std::string& kept : records) {
            if (!out.empty() && same_file(out, kept)) {
                *error = which + shown_name(out) + " is the store of runs; give another name";
                return EXIT_USAGE;
            }
        }
    }
    // Nor does the transcript name another output (with several ports all
    // three name folders, which may be one).
    for (const std::string& out : {r.output, r.backup}) {
        if (r.ports.size() <= 1 && !out.empty() && !r.log.empty() && same_file(r.log, out)) {
            *error = which + "--log must not name the output " + shown_name(out);
            return EXIT_USAGE;
        }
    }
    return -1;
}

const Settings* CommandSettings::get(std::string* error) const {
    std::call_once(once_, [this] { ok_ = read_settings_file(settings_file_path(), settings_, &error_); });
    if (!ok_ && error) *error = error_;
    return ok_ ? &settings_ : nullptr;
}

static bool cli_needs_port(const CliRequest& r) {
    const CommandRow* row = find_command(r.command);
    return row && row->has(RadioPort) && r.ports.empty() && !r.demo;
}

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
int refuse_run(const CliRequest& request, int status, const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    if (request.json) {
        CommandResult r;
        r.command = request.command;
        r.exit = status;
        print_json(result_json(r, {{NoticeKind::Error, text}}));
    }
    return status;
}

int cli_run(int argc, char** argv) {
    CliRequest request;
    std::string help, error;
    int parsed = cli_parse(argc, argv, &request, &help, &error);
    if (parsed < 0) parsed = cli_default_port(&request, &error);
    const bool json = cli_wants_json(argc, argv);
    if (parsed == 0) {
        if (json) {
            CommandResult r;
            r.command = argc > 1 && cli_is_subcommand(argv[1]) ? argv[1] : "";
            r.extra["help"] = help;
            print_json(result_json(r, {}));
        } else {
            standard_output().put(help);
        }
        return 0;
    }
    if (parsed > 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        if (argc > 1 && cli_is_subcommand(argv[1]))
            std::fprintf(stderr, "Run 'zeprad %s --help' for its options.\n", argv[1]);
        if (json) {
            CommandResult r;
            r.command = argc > 1 && cli_is_subcommand(argv[1]) ? argv[1] : "";
            r.exit = EXIT_USAGE;
            print_json(result_json(r, {{NoticeKind::Error, error}}));
        }
        return parsed;
    }

    install_exit_handlers(clear_progress_on_exit);
    if (const CommandRow* handler = handling_row(request); handler && handler->direct)
        return handler->direct(request, standard_output(), stderr);
    const CommandRow& row = *find_command(request.command);
    const bool radioCommand = row.has(RadioRun);
    if (radioCommand) {
        // Before any port is opened: the hash library of the history ends
        // the program when it cannot start, never so in the middle of a run.
        std::string why;
        if (!start_hash_library(&why))
            return refuse_run(request, EXIT_FAILED, "Error, the run cannot start: " + why + ".");
    }
    // The store of the runs, before any radio: one that cannot be used
    // refuses the command before anything is sent.
    CliStore records;
    if (radioCommand && !request.noHistory) {
        std::vector<std::string> notes;
        std::string why;
        // A plain run goes on when the store cannot be reached (its record
        // waits in this station's journal); a fleet's needs the store to
        // claim its units.
        if (records.open(request, true, &notes, &why, request.fleet.empty()) != EXIT_DONE)
            return refuse_run(request, EXIT_USAGE, why);
        if (!request.quiet)
            for (const std::string& n : notes) std::fprintf(stderr, "%s\n", n.c_str());
        request.records = &records;
    }
    if (radioCommand && (request.ports.size() > 1 || request.repeat)) {
        // The records that wait are tried again and told with the summary.
        return run_fleet(request, standard_output(), stderr);
    }

    // The transcript of the line, line by line as it happens, put in place
    // whole when the run ends.
    SessionLog log;
    if (!request.log.empty()) {
        const OutputResult opened = log.open(request.log, request.force);
        if (opened.status != OutputStatus::Written) return refuse_run(request, EXIT_USAGE, opened.message);
    }

    CliNotifier::Options o;
    o.quiet = request.quiet;
    o.progress = is_terminal(STDERR_FILENO);
    const char* term = std::getenv("TERM");
    o.ansi = term && *term && std::strcmp(term, "dumb") != 0;
    int columns = 0, rows = 0;
    if (o.progress && terminal_size(STDERR_FILENO, &columns, &rows) && columns >= 20)
        o.width = std::min<int>(columns - 1, 119);
    o.transcript = log.transcript();
    CliNotifier notifier(stderr, o);

    CommandResult result;
    result.command = request.command;
    const std::string started = utc_time_now();
    // Ctrl-C stops a radio run once the command being sent has gone out
    // whole, so that the radio is not left with half a command line; the
    // run then ends as any failed run does, and says so. SIGTERM stops it
    // the same way; once the run is recorded, the program ends by it.
    std::unique_ptr<InterruptStop> interrupt;
    std::unique_ptr<StopOnTerm> termStop;
    CliRequest run = request;
    // The descriptor the history line needs once the run has begun.
    DescriptorReserve reserve;
    std::string noReserve;
    if (asks_a_radio(request)) {
        interrupt = std::make_unique<InterruptStop>();
        termStop = std::make_unique<StopOnTerm>();
        DeviceWrapper byInterrupt = stoppable_devices(InterruptStop::flag());
        DeviceWrapper byTerm = stoppable_devices(StopOnTerm::flag());
        run.wrapDevice = [byInterrupt, byTerm](std::unique_ptr<SerialDevice> d) {
            return byInterrupt(byTerm(std::move(d)));
        };
        run.stopRequested = [] { return InterruptStop::flag().load() || StopOnTerm::flag().load(); };
        (void)reserve.take(1, &noReserve);
    }
    if (!noReserve.empty()) {
        notifier.say(NoticeKind::Error, "Error, the run cannot start: " + noReserve + ".");
        result.exit = EXIT_FAILED;
    } else {
        result.exit = run_radio_command(run, notifier, log.transcript(), result);
    }
    const bool termed = termStop && termStop->stopped() && result.exit != EXIT_DONE;
    const bool stopped = termed || (interrupt && interrupt->stopped() && result.exit != EXIT_DONE);
    interrupt.reset();
    reserve.release();
    notifier.end_progress();
    if (stopped) {
        notifier.say(NoticeKind::Error, termed ? "Error, stopped by SIGTERM." : "Error, stopped by Ctrl-C.");
        result.outcome.set_stopped();
    }
    // The transcript ends here: later messages stay out of it. A transcript
    // cut short (a full disk) is not kept, and the run says so.
    notifier.set_transcript(nullptr);
    if (const OutputResult kept = log.finish(); kept.status != OutputStatus::Written) {
        notifier.say(NoticeKind::Warning, kept.message);
        if (result.exit == EXIT_DONE) result.exit = EXIT_FAILED;
    }
    // A fleet's run is recorded in the store ("run"), nowhere else.
    if (const std::string w = record_radio_run(request, result, notifier.messages(), stopped, started); !w.empty())
        notifier.say(NoticeKind::Warning, w);
    // Every record that waits (this run's, a fleet unit's) is tried again;
    // one that reached neither the store nor the journal is an error.
    const CliStore::Finish finished = records.finish();
    for (const std::string& line : finished.lines)
        notifier.say(line.rfind("Error", 0) == 0 ? NoticeKind::Error : NoticeKind::Warning, line);
    if (finished.lost && result.exit == EXIT_DONE) result.exit = EXIT_FAILED;
    if (request.records) {
        const RecordState recorded = records.recorded(result.outcome.runUuid);
        if (recorded != RecordState::None) result.outcome.set_recorded(recorded);
    }
    if (request.json) print_json(result_json(result, notifier.messages()));
    if (termStop && termStop->stopped()) termStop->end_by_signal();
    return result.exit;
}

}  // namespace

int cli_main(int argc, char** argv) {
    const int status = cli_run(argc, argv);
    // Whatever went to standard output, also through another stream of it.
    return checked_exit(standard_output(), status, stderr);
}
