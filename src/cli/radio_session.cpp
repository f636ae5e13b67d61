/*
 * Runs a radio command on one port and gathers what happened into the command's result. A
 * RadioSession picks the port, sets up the link and, for a run recorded from its start, a RunLease
 * that renews the record from its own thread. Its read, program and verify calls hand the work to
 * the run functions and pass each answer through account, which adds it to the result. Afterwards
 * record_radio_run completes the same record by its uuid. The session borrows the log's
 * transcript, so a SessionLog is finished only after the session's last run.
 */
#include "cli/radio_session.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <utility>

#include "cli/cmd_formats.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/fleet_units.h"
#include "cli/history.h"
#include "config/layout.h"
#include "config/record.h"
#include "config/validate.h"
#include "platform/clock.h"
#include "platform/options.h"
#include "radio/demo.h"
#include "radio/link.h"
#include "radio/port_address.h"
#include "radio/program_values.h"
#include "radio/read.h"
#include "radio/serial_device.h"
#include "radio/transcript.h"

// A run's record from its start: "running" in the journal and the store,
// its lease renewed every quarter of it from a thread of its own (the line's
// timing never waits on the store).
class RunLease {
public:
    // uuid_ is set before the thread starts, since keep reads it without the lock. The result of
    // record_entry is dropped: a record that could not be written does not hold up the run.
    RunLease(CliStore& records, const RunRecord& run, int leaseSeconds) : records_(records), lease_(leaseSeconds) {
        JournalEntry e;
        e.run = run;
        e.store = records.shown();
        e.leaseSeconds = leaseSeconds;
        if (RunRecorder* r = records.recorder()) (void)r->record_entry(e, 0);
        uuid_ = e.run.uuid;
        thread_ = std::thread([this] { keep(); });
    }
    ~RunLease() {
        {
            // Set under the mutex: otherwise the thread could test done_, miss the notify and
            // sleep out another interval while join waits.
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    RunLease(const RunLease&) = delete;
    RunLease& operator=(const RunLease&) = delete;

private:
    void keep() {
        std::unique_lock<std::mutex> lock(mutex_);
        // A lease of 60 seconds is renewed every 60 * 1000 / 4 = 15000 ms. The floor of 50 ms
        // keeps a lease of 0 from making this a busy loop.
        const auto every = std::chrono::milliseconds(std::max(50, lease_ * 1000 / 4));
        while (!changed_.wait_for(lock, every, [this] { return done_; })) {
            // Unlocked during the store call so that the destructor can set done_ meanwhile; its
            // join still waits for a renewal under way.
            lock.unlock();
            if (Store* store = records_.store()) (void)store->renew_run(uuid_, lease_);
            lock.lock();
        }
    }
    CliStore& records_;
    const int lease_;
    std::string uuid_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

SessionRun session_run(const CliRequest& request) {
    const CommandRow* row = find_command(request.command);
    // Such a command has not written its output when the run starts, so the record begins with no
    // file; record_radio_run names it once the run succeeded.
    const bool wrote = row && row->has(RecordsOutput);
    const opts::Program* program = request.own_if<opts::Program>();
    return {.demo = request.demo,
            .action = run_action(request),
            .stamp = run_stamp(request),
            .recordedFromStart = !request.noHistory && request.fleet.empty(),
            .command = program && program->plan ? "plan" : request.command,
            .file = wrote ? std::string() : request.file};
}

// A given port wins over the demo radio, and that over the context's port. When the simulator does
// not start, the constructor returns with link_ null and result.radio untouched, so ok() must be
// asked before a run: the run methods dereference link_.
RadioSession::RadioSession(const SessionRun& radio, CliNotifier& notifier, const RunContext& context,
                           CommandResult& result, const std::string* port)
    : notifier_(notifier), result_(result), stopRequested_(context.stopRequested) {
    if (port) {
        port_ = *port;
    } else if (radio.demo) {
        std::string reason;
        if (!demo_start(&reason)) {
            notifier.say(NoticeKind::Error, "Error, the simulated radio could not be started: " + reason);
            return;
        }
        demo_ = true;
        port_ = program_options().com1;
        result.extra["demo"] = true;
    } else {
        port_ = context.port;
    }
    result.radio = true;
    result.port = port_;
    if (result.outcome.action == RunAction::None) result.outcome.action = radio.action;
    // The factory below holds copies of the address and the stop wrapper, so it does not reach
    // back into this object or the context. The transcript is held by pointer and must stay valid
    // while the factory can be called.
    const std::string address = port_;
    auto stop = context.wrapDevice;
    Transcript* transcript = context.transcript;
    link_ = std::make_unique<RadioLink>(
        [address, transcript, stop](int) -> std::unique_ptr<SerialDevice> {
            std::unique_ptr<SerialDevice> d = make_port_device(address);
            // The transcript on the device, the stop outside it.
            if (transcript) d = std::make_unique<TranscriptDevice>(std::move(d), *transcript);
            return stop ? stop(std::move(d)) : std::move(d);
        },
        notifier);
    // A run that is recorded, and not a fleet's (which records its own), is
    // on the record from here.
    if (context.records && radio.recordedFromStart && result.outcome.runUuid.empty()) {
        RunRecord run;
        run.uuid = new_run_uuid();
        run.time = utc_time_now();
        stamp_run(run, radio.stamp);
        run.port = port_;
        run.byId = port_.empty() ? std::string() : by_id_name(port_);
        run.command = radio.command;
        run.file = radio.file;
        run.result = "running";
        // With the uuid set, a second session on the same result does not open another record.
        result.outcome.runUuid = run.uuid;
        lease_ = std::make_unique<RunLease>(*context.records, run, fleet_lease_seconds());
    }
}

RunAction run_action(const CliRequest& request) {
    if (const opts::Program* program = request.own_if<opts::Program>(); program && program->plan)
        return RunAction::Plan;
    const CommandRow* row = find_command(request.command);
    return row ? row->runAction : RunAction::None;
}

RadioSession::~RadioSession() {
    // The order matters: renewal stops first, then the link lets go of its device, and only then
    // does the simulator behind the port end.
    lease_.reset();
    link_.reset();
    if (demo_) demo_stop();
}

// Several runs in one session add up: a read of 40 commands and then a program of 12 leave 52.
// Model and version are overwritten only by a run that learned them. A stop counts only when the
// run failed; one asked for after the work was complete leaves a success.
RunResult RadioSession::account(RunResult run) {
    // The progress line ends with the run.
    notifier_.end_progress();
    result_.commands += run.commandsSent;
    // The link's account of a failure, which names its cause.
    if (!run.ok && !run.message.empty()) result_.outcome.set_failure(run.message);
    if (!run.model.empty()) result_.model = run.model;
    if (!run.version.empty()) result_.version = run.version;
    if (!run.ok && stopRequested_ && stopRequested_()) result_.stopped = true;
    return run;
}

// working must not be the same record as out, since out is reset before the read begins. Without
// working, a fresh record stands in for the length of the call.
RunResult RadioSession::read(RadioRecord& out, const RadioRecord* working, std::vector<ReadReply>* log) {
    RadioRecord fresh;
    if (!working) {
        fresh_record(fresh);
        working = &fresh;
    }
    fresh_record(out);
    return account(run_read(*link_, 1, *working, out, log));
}

RunResult RadioSession::program(RadioRecord& data, RadioRecord& readback) {
    return account(run_program(*link_, 1, data, readback));
}

RunResult RadioSession::program_changed(RadioRecord& data, RadioRecord& held, RadioRecord& readback, ChangePlan* plan,
                                        const std::function<bool(const RadioRecord&)>& afterRead) {
    return account(run_program_changed(*link_, 1, data, held, readback, plan, afterRead));
}

RunResult RadioSession::program_changed_after(RadioRecord& data, const RadioRecord& held,
                                              const std::vector<ReadReply>& firstRead, const std::string& version,
                                              RadioRecord& readback, ChangePlan* plan,
                                              const std::vector<std::pair<int, int>>& vouch) {
    return account(run_program_changed_after(*link_, 1, data, held, firstRead, version, readback, plan, vouch));
}

RunResult RadioSession::verify(const RadioRecord& data, RadioRecord& readback) {
    return account(run_verify(*link_, 1, data, readback));
}

std::string image_of(const RadioRecord& r) {
    const auto image = encode_record(r);
    return std::string(image.begin(), image.end());
}

double now_seconds() { return static_cast<double>(monotonic_ms()) / 1000.0; }

SessionLog::SessionLog() = default;
SessionLog::~SessionLog() = default;

OutputResult SessionLog::open(const std::string& path, bool force) {
    OutputResult opened = file_.open(path, force);
    if (opened.status == OutputStatus::Written) transcript_ = std::make_unique<Transcript>(file_.stream());
    return opened;
}

OutputResult SessionLog::finish() {
    if (!transcript_) return {OutputStatus::Written, {}};
    transcript_.reset();  // written out; the stream goes with the file
    return file_.finish();
}

int run_radio_command(const CliRequest& request, CliNotifier& notifier, const RunContext& context,
                      CommandResult& result) {
    try {
        return run_command(request, notifier, context, result);
    } catch (const std::bad_alloc&) {
        notifier.end_progress();
        notifier.say(NoticeKind::Error, "Error, not enough memory: the run was ended.");
        // result.radio is set once a session has its port, so this warning is left out when memory
        // ran out before that, and for commands that do not program.
        if (const CommandRow* row = find_command(request.command); row && row->has(Programs) && result.radio)
            notifier.say(NoticeKind::Error,
                         "Error, the radio may now hold part of the configuration: program it again.");
        return EXIT_FAILED;
    }
}

std::string record_radio_run(const CliRequest& request, const RunContext& context, CommandResult& result,
                             const std::vector<CliMessage>& messages, bool stopped, const std::string& started) {
    if (!context.records || request.noHistory || !result.radio || result.outcome.recorded_itself())
        return std::string();
    const CommandRow* row = find_command(request.command);
    // A command that writes a file is recorded with that file only when it ended in EXIT_DONE;
    // otherwise the name stays empty.
    const std::string file =
        row && row->has(RecordsOutput) ? (result.exit == EXIT_DONE ? context.output : std::string()) : request.file;
    RunRecord run = run_record(result, messages, file, stopped, started);
    stamp_run(run, run_stamp(request));
    run.uuid = result.outcome.runUuid;  // the run's start, when it was recorded, is completed
    const std::string told = context.records->record(run);
    result.outcome.runUuid = run.uuid;
    return told;
}

int radio_status(const RunResult& run) { return run.ok ? EXIT_DONE : EXIT_FAILED; }

void tell_differences(const RunResult& run, CliNotifier& notifier, CommandResult& result, bool always) {
    for (const FieldChange& c : run.changes) {
        notifier.say(NoticeKind::Error, c.verification_line());
        result.details.push_back(c.verification_line());
    }
    if (always || !run.differences.empty()) result.outcome.set_differences(run.changes);
}

bool programming_accepts(const RadioRecord& r, CliNotifier& notifier, CommandResult& result) {
    // Its status ("Validating all data..."), then the broken rule's message.
    if (!validate_all_data(r, notifier)) {
        // validate_all_data only returns whether the rules hold, so check_record is asked for the
        // text of the broken one. A value that fails the fit check below sets no rule in result.
        result.outcome.set_rule(check_record(r).message);
        return false;
    }
    return program_values_fit(r, static_cast<Notifier&>(notifier)) != 0;
}
