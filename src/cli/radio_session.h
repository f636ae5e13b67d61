// The radio of a radio command of the command line: read, program, verify,
// program --plan, diff port:DEVICE, and the fleet's program --fleet, audit
// and restore; on one port, or on each port of several (a fleet of ports
// runs one session per radio, on its port's thread).
//
// A session makes the device of its port address in the one factory
// (make_port_device), puts the line's transcript right on the device and
// the stop wrapper (Ctrl-C, SIGTERM, a fleet's stop) outside it, always in
// that order, so that the transcript shows a stop only as the line's real
// end. Each run opens the port, probes the radio, logs in and checks its
// level (radio/run.h), and closes the port again; what it told (commands
// sent, model, software version, the link's account of a failure) goes
// into the command's result. A radio that fails is EXIT_FAILED in every
// command (radio_status).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/history.h"
#include "cli/notifier.h"
#include "cli/output.h"
#include "cli/result.h"
#include "radio/run.h"

class RadioLink;
class RunLease;
class Transcript;
struct ReadReply;
struct RadioRecord;

// What a radio session needs of its command beside the run's context:
// whether the radio is the demo one, and what the record of a run recorded
// from its start names.
struct SessionRun {
    bool demo = false;
    RunAction action = RunAction::None;  // what the run does, for its outcome
    RunStamp stamp;                      // who runs it and where, for its record
    // Recorded from its start ("running"): a run on the record (the
    // context has records) of no fleet (which records its own).
    bool recordedFromStart = false;
    std::string command;  // the record's: read, program, plan, verify, ...
    std::string file;     // the configuration it sends or compares with; none for a read
};
SessionRun session_run(const CliRequest& request);

class RadioSession {
public:
    // The radio of the run: the context's port, or the demo radio (the
    // simulator, started here and ended with the session). port (when
    // given) names the port instead (diff's port:DEVICE side). A run
    // recorded from its start is recorded "running" here, before the radio
    // is asked (result.outcome.runUuid names it).
    RadioSession(const SessionRun& run, CliNotifier& notifier, const RunContext& context, CommandResult& result,
                 const std::string* port = nullptr);
    ~RadioSession();
    RadioSession(const RadioSession&) = delete;
    RadioSession& operator=(const RadioSession&) = delete;

    // False when there is no radio to ask (the demo radio could not be
    // started; told): the command ends with EXIT_FAILED.
    bool ok() const { return link_ != nullptr; }
    // The port's address as it was given.
    const std::string& port() const { return port_; }

    // Read the whole radio into out (reset to a fresh program's record
    // first), from working (the configuration the read replaces; a fresh
    // one when not given). log (when given) gets every reply.
    RunResult read(RadioRecord& out, const RadioRecord* working = nullptr, std::vector<ReadReply>* log = nullptr);
    // Program data, read it back and compare (run_program).
    RunResult program(RadioRecord& data, RadioRecord& readback);
    // Program only what differs (run_program_changed).
    RunResult program_changed(RadioRecord& data, RadioRecord& held, RadioRecord& readback, ChangePlan* plan,
                              const std::function<bool(const RadioRecord&)>& afterRead);
    // Program only what differs from a read made before (run_program_changed_after).
    RunResult program_changed_after(RadioRecord& data, const RadioRecord& held, const std::vector<ReadReply>& firstRead,
                                    const std::string& version, RadioRecord& readback, ChangePlan* plan,
                                    const std::vector<std::pair<int, int>>& vouch);
    // Read the radio and compare it with data (run_verify).
    RunResult verify(const RadioRecord& data, RadioRecord& readback);

private:
    RunResult account(RunResult run);

    CliNotifier& notifier_;
    CommandResult& result_;
    std::function<bool()> stopRequested_;
    std::unique_ptr<RadioLink> link_;
    std::string port_;
    bool demo_ = false;
    // The run's record from its start (a run of no fleet, recorded in the
    // store of the run context's records): "running", its lease renewed while the
    // session lasts; its end is record_radio_run's.
    std::unique_ptr<RunLease> lease_;
};

// The --log transcript of a port: the file, under the rules of every output
// (LogOutput), and the transcript of the line written into it as the run
// goes, put in place whole when it ends.
class SessionLog {
public:
    SessionLog();
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;
    // Written, with transcript() to use; else the refusal's message.
    OutputResult open(const std::string& path, bool force);
    Transcript* transcript() const { return transcript_.get(); }
    // End the transcript and put it in place: Written, or the warning to
    // give (a transcript cut short is not kept). Nothing to do unopened.
    OutputResult finish();

private:
    LogOutput file_;
    std::unique_ptr<Transcript> transcript_;
};

// One radio's run of a radio command, as every port runs it: the command,
// and a lack of memory on the way ending it with its notices (the port has
// been put back on the way out). The exit status.
int run_radio_command(const CliRequest& request, CliNotifier& notifier, const RunContext& context,
                      CommandResult& result);

// The record of one radio's run in the context's records: written
// unless there is none to write to (--no-history), the run asked no radio,
// or it recorded itself (a fleet's, with its run id in result.outcome). file: the
// configuration (program, verify, plan) or the file a read wrote; started:
// when the run began. Empty, or the warning to give; result.outcome.runUuid names
// the record.
std::string record_radio_run(const CliRequest& request, const RunContext& context, CommandResult& result,
                             const std::vector<CliMessage>& messages, bool stopped, const std::string& started);

// What a radio run of the request does: a read, a program (a plan with
// --plan), a verification (also diff's port: side), an audit, a restore.
RunAction run_action(const CliRequest& request);

// The exit status of a radio run: EXIT_DONE when it did what it was asked,
// else EXIT_FAILED (a radio that did not answer, refused, was stopped or
// reads back differently), in every command.
int radio_status(const RunResult& run);

// Each field the radio holds differently, on its own line after the
// verdict, and (when there are any, or always) as "differences" in result.
void tell_differences(const RunResult& run, CliNotifier& notifier, CommandResult& result, bool always = false);

// The gate before anything is sent, the one of every command that programs
// or plans (program, program --plan, program --fleet, restore, a fleet's
// plan and units, validate): the whole configuration's rules (with the
// status "Validating all data..." and the broken rule's message, kept as
// "rule" in result), then that every value fits its command. True when the
// configuration may be programmed.
bool programming_accepts(const RadioRecord& r, CliNotifier& notifier, CommandResult& result);

// A configuration's image as a run records it: the data file's bytes.
std::string image_of(const RadioRecord& r);
// The clock a run's seconds are measured by (monotonic).
double now_seconds();

// diff's side that names a radio: "port:DEVICE".
inline constexpr const char* DIFF_PORT_PREFIX = "port:";
