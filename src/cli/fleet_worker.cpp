#include "cli/fleet_worker.h"

#include <cstdlib>
#include <memory>

#include "cli/commands.h"
#include "cli/fleet.h"
#include "cli/fleet_summary.h"
#include "cli/history.h"
#include "cli/output.h"
#include "cli/radio_session.h"
#include "cli/resources.h"
#include "cli/stop_signal.h"
#include "cli/stop.h"
#include "platform/clock.h"
#include "platform/text_escape.h"
#include "radio/port_address.h"
#include "radio/ports.h"
#include "radio/transcript.h"

namespace {

// The notifier of one port's run: the messages are kept (for the JSON
// result, the summary and the history), the progress goes to the port's line.
class PortNotifier : public CliNotifier {
public:
    PortNotifier(Options o, PortReports& reports, size_t index)
        : CliNotifier(nullptr, std::move(o)), reports_(reports), index_(index) {}
    void notice(const Notice& n) override {
        CliNotifier::notice(n);
        if (n.kind == NoticeKind::Status && n.text.find_first_not_of(' ') == std::string_view::npos) return;
        reports_.on_notice(index_, n.kind, n.text);
    }
    void progress(const ProgressStep& step) override {
        CliNotifier::progress(step);
        reports_.on_progress(index_, step);
    }
    bool ask(std::string_view question) override {
        const bool yes = CliNotifier::ask(question);
        reports_.on_notice(index_, NoticeKind::Status, question);
        return yes;
    }

private:
    PortReports& reports_;
    size_t index_;
};

constexpr int RUN_DESCRIPTORS = 3;

}  // namespace

int run_descriptors(const std::string& port) { return RUN_DESCRIPTORS - 1 + PortAddress::parse(port).descriptors(); }

std::string fleet_log_path(const std::string& log, bool folder, const std::string& stem) {
    return folder ? log + "/" + stem + ".log" : log;
}

Outcome refused_outcome(const CliRequest& request, size_t index, const std::string& port, int number,
                        const std::string& text) {
    Outcome out;
    out.port = index;
    out.number = number;
    out.result.command = request.command;
    out.result.exit = EXIT_FAILED;
    out.result.port = port;
    out.result.radio = true;
    out.messages.push_back({NoticeKind::Error, text});
    out.reason = text;
    out.result.outcome.show_verdict(RunVerdict::Failed);
    if (request.repeat) out.result.outcome.set_radio_number(number);
    return out;
}

void PortWorker::refuse(int number, const std::string& text) {
    reports_.radio_ended(refused_outcome(request_, index_, port_, number, text), false);
}

bool PortWorker::wait_for_radio(bool answering) {
    // Once a second, or every ZEPRAD_PROBE_MS (10..60000) ms.
    int everyMs = 1000;
    if (const char* e = std::getenv("ZEPRAD_PROBE_MS")) {
        const int v = std::atoi(e);
        if (v >= 10 && v <= 60000) everyMs = v;
    }
    for (;;) {
        if (StopSignals::finish()) return false;
        const int64_t start = monotonic_ms();
        const PortProbe p = probe_port(port_);
        if (p.answered == answering) return !StopSignals::finish();
        if (wait_finish(everyMs - (monotonic_ms() - start))) return false;
    }
}

void PortWorker::run_radio(int number, Transcript* transcript) {
    RunContext context = shared_;
    context.transcript = transcript;
    context.port = port_;
    context.output = fleet_file_name(request_.output, folder_, stem_, number);
    context.backup = fleet_file_name(request_.backup, folder_, stem_, number);
    // A stop at once lets the command being sent go out whole.
    context.wrapDevice = stoppable_devices(StopSignals::stop_now());
    context.stopRequested = [] { return StopSignals::stop_now().load(); };
    reports_.set_state(index_, PortPhase::Running, "connecting");

    CliNotifier::Options o = CliNotifier::kept_only();
    o.transcript = transcript;
    PortNotifier notifier(o, reports_, index_);
    Outcome out;
    out.port = index_;
    out.number = number;
    out.result.command = request_.command;
    const std::string started = utc_time_now();
    reserve_.release(reserve_.held() - 1);  // the last one for the history line
    out.result.exit = run_radio_command(request_, notifier, context, out.result);
    if (transcript) transcript->flush();
    out.result.port = port_;
    out.result.radio = true;
    out.stopped = StopSignals::stop_now() && out.result.exit != EXIT_DONE;
    out.messages = notifier.messages();
    // The run's own verdict (a fleet's radio, an audit's conforms, out of
    // date, drift, unknown) unless it was stopped.
    const RunVerdict verdict = outcome_verdict(out.result, out.stopped);
    const RunOutcome& told = out.result.outcome;
    // A radio verified whose run still failed (a fleet's label not printed) says why too.
    if (!verdict_succeeded(verdict) || out.result.exit != EXIT_DONE) out.reason = first_error(out.messages);
    // The link's own account of the failure names its cause ("Too many
    // open files") where the first notice is only the general one.
    if (!told.failure().empty() && verdict == RunVerdict::Failed) out.reason = told.failure();
    // A radio left half programmed: what to do goes with the reason.
    if (!told.advice().empty()) out.reason += (out.reason.empty() ? "" : "; ") + told.advice();
    out.result.outcome.show_verdict(verdict);
    if (request_.repeat) out.result.outcome.set_radio_number(number);

    reserve_.release();
    // A fleet's run is recorded in the store ("run"), nowhere else.
    if (const std::string w = record_radio_run(request_, context, out.result, out.messages, out.stopped, started);
        !w.empty()) {
        out.messages.push_back({NoticeKind::Warning, w});
        reports_.say(w);
    }

    // The images went to the store with the run: the summary of a bench
    // that runs all day keeps none of them.
    for (std::string* image :
         {&out.result.outcome.sentImage, &out.result.outcome.backupImage, &out.result.outcome.readBackImage})
        std::string().swap(*image);

    ++done_;
    reports_.radio_ended(std::move(out), true);
}

void PortWorker::work() {
    // One transcript per port, for all its radios, put in place whole when
    // the port is done.
    SessionLog log;
    if (!request_.log.empty()) {
        reserve_.release(1);
        const OutputResult opened = log.open(fleet_log_path(request_.log, folder_, stem_), request_.force);
        if (opened.status != OutputStatus::Written) reports_.log_warning(opened.message);
    }
    Transcript* transcript = log.transcript();
    if (!request_.repeat) {
        if (!StopSignals::finish()) run_radio(1, transcript);
    } else {
        for (int number = 1;; ++number) {
            reports_.set_state(index_, PortPhase::Waiting,
                               "connect the next radio" +
                                   (done_ ? " (" + std::to_string(done_) + " done)" : std::string()));
            if (!wait_for_radio(true)) break;
            run_radio(number, transcript);
            if (StopSignals::finish()) break;
            if (!wait_for_radio(false)) break;
            // The next radio's run needs its descriptors as this one did.
            std::string why;
            if (!reserve_.take(run_descriptors(port_), &why)) {
                refuse(number + 1, "Error, " + shown_name(port_) + ": the next radio cannot be served: " + why + ".");
                break;
            }
        }
    }
    if (const OutputResult kept = log.finish(); kept.status != OutputStatus::Written)
        reports_.log_warning(kept.message);
}

void PortWorker::run() {
    try {
        work();
    } catch (const std::exception& e) {
        // Whatever a port's thread meets ends that port, never the program.
        reserve_.release();
        const std::string why = dynamic_cast<const std::bad_alloc*>(&e) ? "not enough memory" : e.what();
        refuse(done_ + 1, "Error, " + shown_name(port_) + ": " + why + ".");
    }
    reports_.worker_ended(index_);
}
