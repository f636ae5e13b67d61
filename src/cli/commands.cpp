#include "cli/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/cmd_formats.h"
#include "cli/command_table.h"
#include "cli/fleet_units.h"
#include "cli/output.h"
#include "cli/radio_session.h"
#include "config/files.h"
#include "config/layout.h"
#include "config/record.h"
#include "platform/options.h"
#include "platform/settings.h"
#include "platform/text_escape.h"
#include "platform/text_input.h"
#include "radio/port_address.h"
#include "radio/ports.h"
#include "radio/plan.h"
#include "radio/run.h"
#include "radio/verify.h"
#include "report/printer.h"
#include "report/printer_cups.h"
#include "report/report.h"

namespace {
using json = nlohmann::ordered_json;
}  // namespace

// A record as a freshly started program holds it before a load or a read:
// the defaults, every other byte zero.
void fresh_record(RadioRecord& r) {
    r = RadioRecord{};
    default_record(r);
}

std::string missing_input_message(const std::string& path) {
    // The interactive program's words where they are true: a name in the
    // current directory.
    if (path.find('/') == std::string::npos)
        return "Error, " + shown_name(path) + " does not exist in current directory.";
    return "Error, " + shown_name(path) + " does not exist.";
}

int tell_output(const OutputResult& r, CliNotifier& notifier) {
    if (r.status == OutputStatus::Written) return EXIT_DONE;
    notifier.say(NoticeKind::Error, r.message);
    return EXIT_USAGE;
}

int deliver_text(ResultWriter& out, const CliRequest& request, const std::string& text, const char* member,
                 CliNotifier& notifier, CommandResult& result) {
    if (!request.output.empty()) return tell_output(write_output(request.output, text, request.force), notifier);
    if (request.json) {
        // Standard output holds the JSON object: the text goes into it.
        result.extra[member] = text;
        return EXIT_DONE;
    }
    // A failed write is told, with its status, when the command ends.
    out.put(text);
    return EXIT_DONE;
}

int load_input(const std::string& path, RadioRecord& r, CliNotifier& notifier, CommandResult& result, int* blocks) {
    fresh_record(r);
    result.extra["file"] = path;
    LoadResult loaded = load_data_file(path, r, &notifier);
    if (blocks) *blocks = loaded.blocksRead;
    // Blocks an older, shorter file lacks hold the defaults.
    if (loaded.ok()) return EXIT_DONE;
    // One message, naming the file as it was given; for a file that cannot
    // be opened the system's reason (a descriptor or memory limit is no
    // fault of the file).
    if (loaded.failure == LoadFailure::CannotOpen && loaded.error == ENOENT)
        notifier.say(NoticeKind::Error, missing_input_message(path));
    else if (loaded.failure == LoadFailure::CannotOpen && loaded.error != 0)
        notifier.say(NoticeKind::Error,
                     "Error, Can not read " + shown_name(path) + ": " + errno_text(loaded.error) + ".");
    else
        notifier.say(NoticeKind::Error, "Error, Can not read " + shown_name(path) + ": " + loaded.reason() + ".");
    result.extra["reason"] = loaded.reason();
    return EXIT_USAGE;
}

int read_text(const std::string& path, std::string& text, CliNotifier& notifier) {
    TextInput input = read_text_input(path);
    switch (input.status) {
    case TextInputStatus::Read: text = std::move(input.text); return EXIT_DONE;
    case TextInputStatus::Missing: notifier.say(NoticeKind::Error, missing_input_message(path)); return EXIT_USAGE;
    default:
        notifier.say(NoticeKind::Error, "Error, Can not read " + shown_name(path) + ": " + input.reason() + ".");
        return EXIT_USAGE;
    }
}

namespace {

// Check an output before a run: EXIT_DONE or EXIT_USAGE with its message.
int check_output_file(const std::string& path, bool force, CliNotifier& notifier) {
    return tell_output(check_output(path, force), notifier);
}

// Write a configuration as a data file, as the interactive save does (its
// status first); EXIT_DONE or EXIT_USAGE with its message.
int save_output(const std::string& path, const RadioRecord& r, bool force, CliNotifier& notifier) {
    notifier.busy("writing to disk, please wait");
    return tell_output(write_output(path, image_of(r), force), notifier);
}

// ---------------------------------------------------------------- read

int run_read_command(const CliRequest& request, CliNotifier& notifier, const RunContext& context,
                     CommandResult& result) {
    result.extra["file"] = context.output;
    if (int e = check_output_file(context.output, request.force, notifier)) return e;
    RadioSession session(session_run(request), notifier, context, result);
    if (!session.ok()) return EXIT_FAILED;

    // The read starts from the configuration a fresh program holds, so that
    // the file is the one the interactive read and save would write.
    RadioRecord out;
    const double t0 = now_seconds();
    RunResult run = session.read(out);
    result.seconds = now_seconds() - t0;
    if (!run.ok) return radio_status(run);
    result.outcome.readBackImage = image_of(out);
    return save_output(context.output, out, request.force, notifier);
}

// ---------------------------------------------------------------- program

// After a program run that failed once programming began: what the
// technician is to do with a radio that may not work as it did before, nor
// as it should.
void tell_partly_programmed(const RunResult& run, const std::string& backup, CliNotifier& notifier,
                            CommandResult& result) {
    if (!run.partlyProgrammed) return;
    std::string advice = "the radio now holds part of the configuration: program it again";
    if (!backup.empty()) advice += " (what it held before is in " + backup + ")";
    notifier.say(NoticeKind::Error, "Error, " + advice + ".");
    result.outcome.set_partly_programmed();
    result.outcome.set_advice(advice);
}

// The end of a program run: what to do with a radio left half programmed,
// each field it holds differently; the exit status.
int program_ended(const RunResult& run, const std::string& backup, CliNotifier& notifier, CommandResult& result) {
    tell_partly_programmed(run, backup, notifier, result);
    tell_differences(run, notifier, result);
    return radio_status(run);
}

// The images of a program run for its record: the bytes sent (or to be
// held) once programming began, and what the radio gave back.
void keep_program_images(const RunResult& run, std::string sent, const RadioRecord& readback, CommandResult& result) {
    if (run.ok || run.partlyProgrammed || !run.differences.empty()) result.outcome.sentImage = std::move(sent);
    if (run.ok || !run.differences.empty()) result.outcome.readBackImage = image_of(readback);
}

// program --changed-only: the first read is the backup, saved before
// anything is sent; then only what differs, and its verification.
int program_changed_only(const CliRequest& request, const std::string& backupFile, RadioRecord& data,
                         RadioSession& session, CliNotifier& notifier, CommandResult& result, double t0) {
    RadioRecord held, readback;
    fresh_record(held);
    int saved = EXIT_DONE;
    auto backup = [&](const RadioRecord& read) {
        if (backupFile.empty()) return true;
        saved = save_output(backupFile, read, request.force, notifier);
        if (saved == EXIT_DONE) return true;
        notifier.say(NoticeKind::Error, "Error, the radio was not programmed: its backup could not be saved.");
        return false;
    };
    ChangePlan plan;
    // The image the radio is to hold (only what differs goes on the line).
    std::string expected = image_of(data);
    RunResult run = session.program_changed(data, held, readback, &plan, backup);
    result.seconds = now_seconds() - t0;
    if (plan.ok && run.connected) result.outcome.backupImage = image_of(held);
    keep_program_images(run, std::move(expected), readback, result);
    if (saved != EXIT_DONE) return saved;
    result.outcome.set_changed_only(run.unchanged);
    if (plan.ok && run.connected) result.outcome.set_commands_planned(change_plan_json(plan));
    return program_ended(run, backupFile, notifier, result);
}

int run_program_command(const CliRequest& request, CliNotifier& notifier, const RunContext& context,
                        CommandResult& result) {
    RadioRecord data;
    if (int e = load_input(request.file, data, notifier, result)) return e;
    if (!programming_accepts(data, notifier, result)) return EXIT_FAILED;
    if (!context.backup.empty()) {
        result.extra["backup"] = context.backup;
        if (int e = check_output_file(context.backup, request.force, notifier)) return e;
    }
    RadioSession session(session_run(request), notifier, context, result);
    if (!session.ok()) return EXIT_FAILED;
    const double t0 = now_seconds();

    if (request.options<opts::Program>().changedOnly)
        return program_changed_only(request, context.backup, data, session, notifier, result, t0);

    if (!context.backup.empty()) {
        // What the radio holds goes to the backup first; when that fails,
        // nothing is sent.
        RadioRecord held;
        RunResult backup = session.read(held);
        if (!backup.ok) {
            result.seconds = now_seconds() - t0;
            notifier.say(NoticeKind::Error, "Error, the radio was not programmed: its backup could not be read.");
            return radio_status(backup);
        }
        result.outcome.backupImage = image_of(held);
        if (int e = save_output(context.backup, held, request.force, notifier)) {
            result.seconds = now_seconds() - t0;
            notifier.say(NoticeKind::Error, "Error, the radio was not programmed: its backup could not be saved.");
            return e;
        }
    }

    RadioRecord readback;
    // The bytes sent are the ones recorded (the file was read once, above),
    // once programming began; taken before the run, which notes the radio's
    // level in data after the read-back.
    std::string sent = image_of(data);
    RunResult run = session.program(data, readback);
    result.seconds = now_seconds() - t0;
    keep_program_images(run, std::move(sent), readback, result);
    return program_ended(run, context.backup, notifier, result);
}

// ---------------------------------------------------------------- verify

int run_verify_command(const CliRequest& request, CliNotifier& notifier, const RunContext& context,
                       CommandResult& result) {
    RadioRecord data;
    if (int e = load_input(request.file, data, notifier, result)) return e;
    RadioSession session(session_run(request), notifier, context, result);
    if (!session.ok()) return EXIT_FAILED;
    RadioRecord readback;
    const double t0 = now_seconds();
    result.outcome.sentImage = image_of(data);
    RunResult run = session.verify(data, readback);
    result.seconds = now_seconds() - t0;
    if (run.ok || !run.differences.empty()) result.outcome.readBackImage = image_of(readback);
    tell_differences(run, notifier, result, true);
    return radio_status(run);
}

// ---------------------------------------------------------------- validate

int run_validate_command(const CliRequest& request, CliNotifier& notifier, CommandResult& result) {
    RadioRecord data;
    if (int e = load_input(request.file, data, notifier, result)) return e;
    result.extra["model"] = fixed_text(data.modelName);
    if (!programming_accepts(data, notifier, result)) return EXIT_FAILED;
    notifier.status(request.file + " can be programmed into a " + fixed_text(data.modelName) + ".");
    return EXIT_DONE;
}

// ---------------------------------------------------------------- report

int run_report_command(ResultWriter& out, const CliRequest& request, CliNotifier& notifier, CommandResult& result) {
    RadioRecord data;
    if (int e = load_input(request.file, data, notifier, result)) return e;
    if (const std::string& target = request.options<opts::Report>().printer; !target.empty()) {
        result.extra["printer"] = target;
        std::unique_ptr<Printer> printer = make_printer(target);
        // A spooler's job is titled with the file's name.
        printer->set_job_title(report_job_title(std::filesystem::path(request.file).filename().string().c_str()));
        PrintOutcome printed = print_report(data, *printer, notifier);
        return printed == PrintOutcome::Printed ? EXIT_DONE : EXIT_FAILED;
    }
    if (!request.output.empty()) result.extra["output"] = request.output;
    return deliver_text(out, request, report_text(data), "report", notifier, result);
}

// ---------------------------------------------------------------- ports

std::string probe_text(const SerialPortInfo& p, const PortProbe* probe) {
    if (!probe) return p.held ? "not probed (held)" : "not probed (no permission)";
    if (probe->answered) return "radio: " + probe->model + " version " + probe->version;
    return "no radio" + (probe->reason.empty() ? std::string() : " (" + probe->reason + ")");
}

// The serial lines on other machines that the settings file names
// (remote_ports): EXIT_DONE, or EXIT_USAGE with its message.
int remote_ports(const CliRequest& request, std::vector<std::string>* out, CliNotifier& notifier) {
    std::string why;
    const Settings* settings = request.settings->get(&why);
    if (!settings) {
        notifier.say(NoticeKind::Error, "Error, " + why);
        return EXIT_USAGE;
    }
    for (const Setting& s : settings->remotePorts) {
        const PortAddress a = PortAddress::parse(s.value);
        if (!a.remote()) {
            notifier.say(NoticeKind::Error,
                         "Error, " + settings->path + ":" + std::to_string(s.line) +
                             ": remote_ports: " + escape_control(s.value) + ": " +
                             (a.valid() ? "not a remote port (rfc2217://HOST:PORT or tcp://HOST:PORT)" : a.error()));
            return EXIT_USAGE;
        }
        out->push_back(s.value);
    }
    return EXIT_DONE;
}

// A remote line's entry of the listing: its address, the probe's finding
// and the round trip a byte took to come back.
std::string remote_line(const std::string& address, const PortProbe* probe) {
    std::string line = address + "  remote";
    if (!probe) return line;
    if (probe->answered)
        line += "  radio: " + probe->model + " version " + probe->version;
    else
        line += "  no radio" + (probe->reason.empty() ? std::string() : " (" + probe->reason + ")");
    if (probe->echoMs >= 0) {
        char ms[48];
        std::snprintf(ms, sizeof ms, "  round trip %.2f ms per byte", probe->echoMs);
        line += ms;
    }
    if (probe->holdsSmallPackets) line += std::string("\n    the server holds small packets back: ") + NODELAY_ADVICE;
    return line;
}

int run_ports(ResultWriter& out, const CliRequest& request, CliNotifier& notifier, CommandResult& result) {
    const std::vector<SerialPortInfo> ports = list_serial_ports();
    std::vector<std::string> remote;
    if (int e = remote_ports(request, &remote, notifier)) return e;
    // Every free port is asked at the same time, each on its own link.
    std::vector<PortProbe> probes(ports.size()), remoteProbes(remote.size());
    std::vector<bool> probed(ports.size(), false);
    if (request.options<opts::Ports>().probe) {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < ports.size(); ++i) {
            if (!ports[i].mayOpen || ports[i].held) continue;
            probed[i] = true;
            try {
                threads.emplace_back([&, i] { probes[i] = probe_port(ports[i].path); });
            } catch (const std::system_error&) {
                probes[i] = probe_port(ports[i].path);  // no thread to spare: asked here, in turn
            }
        }
        for (size_t i = 0; i < remote.size(); ++i) {
            try {
                threads.emplace_back([&, i] { remoteProbes[i] = probe_port(remote[i]); });
            } catch (const std::system_error&) {
                remoteProbes[i] = probe_port(remote[i]);  // as a local port without a thread: in turn
            }
        }
        for (std::thread& t : threads) t.join();
    }
    json list = json::array();
    for (size_t i = 0; i < ports.size(); ++i) {
        const SerialPortInfo& p = ports[i];
        const PortProbe* probe = probed[i] ? &probes[i] : nullptr;
        // Standard output holds either the table or the JSON object.
        if (!request.json)
            out.line(port_line(p, request.options<opts::Ports>().probe ? probe_text(p, probe) : std::string()));
        json radio = nullptr;
        if (probe && probe->answered) radio = {{"model", probe->model}, {"version", probe->version}};
        json entry = {{"path", shown_name(p.path)},
                      {"by_id", shown_name(p.byId)},
                      {"usb_id", shown_name(p.usbId)},
                      {"product", shown_name(p.product)},
                      {"driver", shown_name(p.driver)},
                      {"may_open", p.mayOpen},
                      {"held", p.held},
                      {"held_by", p.heldBy}};
        if (request.options<opts::Ports>().probe) {
            entry["probed"] = probe != nullptr;
            entry["radio"] = radio;
        }
        list.push_back(std::move(entry));
    }
    for (size_t i = 0; i < remote.size(); ++i) {
        const PortProbe* probe = request.options<opts::Ports>().probe ? &remoteProbes[i] : nullptr;
        if (!request.json) out.line(remote_line(remote[i], probe));
        json entry = {{"path", shown_name(remote[i])}, {"remote", true}};
        if (probe) {
            entry["probed"] = true;
            entry["radio"] =
                probe->answered ? json{{"model", probe->model}, {"version", probe->version}} : json(nullptr);
            if (!probe->answered) entry["reason"] = probe->reason;
            entry["round_trip_ms"] = probe->echoMs >= 0 ? json(probe->echoMs) : json(nullptr);
            entry["holds_small_packets"] = probe->holdsSmallPackets;
            if (probe->holdsSmallPackets) entry["advice"] = NODELAY_ADVICE;
        }
        list.push_back(std::move(entry));
    }
    out.flush();
    if (ports.empty() && remote.empty()) notifier.status("No serial devices found on this machine.");
    result.extra["ports"] = std::move(list);
    return EXIT_DONE;
}

}  // namespace

int with_radio(const CliRequest& request, CliNotifier& notifier, const RunContext& context, CommandResult& result,
               const std::function<int(RadioSession&)>& body) {
    RadioSession session(session_run(request), notifier, context, result);
    if (!session.ok()) return EXIT_FAILED;
    return body(session);
}

std::string port_line(const SerialPortInfo& p, const std::string& probe) {
    std::string line = shown_name(p.path);
    line += "  by-id: " + (p.byId.empty() ? std::string("-") : shown_name(p.byId));
    line += "  usb: ";
    if (p.usbId.empty()) {
        line += "-";
    } else {
        line += shown_name(p.usbId);
        if (!p.product.empty()) line += " \"" + shown_name(p.product) + "\"";
    }
    line += "  driver: " + (p.driver.empty() ? std::string("-") : shown_name(p.driver));
    line += p.mayOpen ? "  may open" : "  no permission";
    line += p.held ? "  held by " + (p.heldBy.empty() ? std::string("another program") : p.heldBy) : "  free";
    if (!probe.empty()) line += "  " + probe;
    return line;
}

int command_read(const CliRequest& request, CliNotifier& notifier, const RunContext& context, CommandResult& result) {
    return run_read_command(request, notifier, context, result);
}

int command_program(const CliRequest& request, CliNotifier& notifier, const RunContext& context,
                    CommandResult& result) {
    if (!request.fleet.empty()) return run_fleet_program(request, notifier, context, result);
    if (request.options<opts::Program>().plan) return run_plan_command(request, notifier, context, result);
    return run_program_command(request, notifier, context, result);
}

int command_verify(const CliRequest& request, CliNotifier& notifier, const RunContext& context, CommandResult& result) {
    return run_verify_command(request, notifier, context, result);
}

int command_validate(const CliRequest& request, CliNotifier& notifier, const RunContext&, CommandResult& result) {
    return run_validate_command(request, notifier, result);
}

int command_report(const CliRequest& request, CliNotifier& notifier, const RunContext& context, CommandResult& result) {
    return run_report_command(*context.out, request, notifier, result);
}

int command_ports(const CliRequest& request, CliNotifier& notifier, const RunContext& context, CommandResult& result) {
    return run_ports(*context.out, request, notifier, result);
}

int run_command(const CliRequest& request, CliNotifier& notifier, const RunContext& context, CommandResult& result) {
    const CommandRow* row = handling_row(request);
    // An action's result names both words ("fleet create").
    if (row && row->name != request.command) result.command = request.command + " " + row->name;
    if (row && row->run) return row->run(request, notifier, context, result);
    notifier.say(NoticeKind::Error, "Error, unknown command " + request.command);
    return EXIT_USAGE;
}
