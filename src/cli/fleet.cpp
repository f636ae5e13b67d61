#include "cli/fleet.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/command_table.h"
#include "cli/commands.h"
#include "platform/private_file.h"
#include "cli/fleet_board.h"
#include "cli/fleet_json.h"
#include "cli/fleet_summary.h"
#include "cli/fleet_units.h"
#include "cli/fleet_worker.h"
#include "cli/history.h"
#include "cli/notifier.h"
#include "cli/output.h"
#include "cli/resources.h"
#include "cli/stop_signal.h"
#include "cli/result.h"
#include "platform/clock.h"
#include "platform/text_escape.h"
#include "radio/port_address.h"

namespace {

// The run of the whole fleet: what can be found wrong before any radio is
// asked, a worker per port on its own thread, the board redrawn while they
// work, and at the end the summary and the JSON result.
class Fleet : public PortReports {
public:
    Fleet(const CliRequest& request, const RunContext& shared, std::FILE* err)
        : request_(request), shared_(shared), records_(shared.records), out_(*shared.out), err_(err),
          board_(err, request.quiet, request.ports.size()), record_(request.json) {
        folder_ = request.ports.size() > 1;
        for (const std::string& p : request.ports) {
            PortState s;
            s.port = p;
            s.stem = port_file_stem(p);
            s.shown = cut_shown(shown_name(s.stem), NAME_COLUMN);
            s.text = request.repeat ? "connect the next radio" : "waiting";
            states_.push_back(std::move(s));
        }
    }
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    int run();

    // PortReports, from the ports' workers.
    void set_state(size_t i, PortPhase phase, const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        PortState& s = states_[i];
        s.phase = phase;
        s.text = text;
        if (phase == PortPhase::Running) {
            s.hasStep = false;
            s.startMs = monotonic_ms();
        }
        changed_.notify_all();
    }
    void on_notice(size_t i, NoticeKind kind, std::string_view text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (kind == NoticeKind::Status || !states_[i].hasStep) states_[i].text = std::string(text);
    }
    void on_progress(size_t i, const ProgressStep& step) override {
        std::lock_guard<std::mutex> lock(mutex_);
        states_[i].hasStep = true;
        states_[i].step = step;
    }
    void say(const std::string& text, NoticeKind kind = NoticeKind::Status) override {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back({kind, text});
        if (request_.quiet) return;
        board_.clear();
        std::fprintf(err_, "%s\n", text.c_str());
        board_.draw(states_);
        std::fflush(err_);
    }
    void log_warning(const std::string& text) override {
        logFailed_ = true;
        say(text, NoticeKind::Warning);
    }
    void radio_ended(Outcome out, bool ran) override;
    void worker_ended(size_t i) override {
        std::lock_guard<std::mutex> lock(mutex_);
        states_[i].phase = states_[i].phase == PortPhase::Done ? PortPhase::Done : PortPhase::Gone;
        if (states_[i].phase == PortPhase::Gone) states_[i].text = "stopped";
        ++workersDone_;
        changed_.notify_all();
    }

private:
    int prepare();
    void summary();
    void print_json(int exit) {
        std::vector<Outcome> outcomes = record_.outcomes();
        // Whether each radio's record is in the store or waits in the journal.
        if (records_)
            for (Outcome& o : outcomes) {
                const RecordState recorded = records_->recorded(o.result.outcome.runUuid);
                if (recorded != RecordState::None) o.result.outcome.set_recorded(recorded);
            }
        print_result_json(out_, fleet_json(request_.command, exit, messages_, outcomes));
    }

    const CliRequest& request_;
    const RunContext& shared_;  // what every radio's run has of the command
    CliStore* records_;
    ResultWriter& out_;
    std::FILE* err_;
    bool folder_ = false;
    std::vector<CliMessage> messages_;  // the fleet's own

    std::mutex mutex_;
    std::condition_variable changed_;
    Board board_;
    std::vector<PortState> states_;
    // Of each radio its summary row; its whole outcome only for --json.
    FleetRecord record_;
    std::atomic<size_t> workersDone_{0};
    std::atomic<bool> logFailed_{false};
    // Per port, the descriptors its radio's run needs once it has begun
    // (taken for every port before any radio starts).
    std::vector<std::unique_ptr<DescriptorReserve>> reserves_;
    std::vector<std::unique_ptr<PortWorker>> workers_;
};

void Fleet::radio_ended(Outcome out, bool ran) {
    const std::string label = radio_label(out, states_[out.port].shown, request_.repeat);
    const std::string line = outcome_line(out, label);
    const bool good = out.result.exit == EXIT_DONE;
    std::lock_guard<std::mutex> lock(mutex_);
    PortState& st = states_[out.port];
    if (ran) ++st.done;
    st.phase = PortPhase::Done;
    st.text = line.substr(line.find(": ") + 2);
    if (ran && request_.repeat) st.text += "; remove it and connect the next radio";
    const std::vector<std::string> details = std::move(out.result.details);
    record_.add(std::move(out));
    // A line per radio when it ends: above the board on a terminal (with a
    // beep on a bench), the only output otherwise. Quiet keeps the failures.
    if (!request_.quiet || !good) {
        board_.clear();
        if (!board_.live() || request_.repeat) std::fprintf(err_, "%s\n", line.c_str());
        // What one radio's run tells line by line (each field that
        // differs), under its port's name.
        for (const std::string& d : details) std::fprintf(err_, "%s: %s\n", label.c_str(), d.c_str());
        if (ran && board_.live() && request_.repeat) std::fputc('\a', err_);
        board_.draw(states_);
        std::fflush(err_);
    }
    changed_.notify_all();
}

// What can be found wrong before any radio is asked: the input file, the
// folders, outputs that exist. -1 to go on, or the exit status.
int Fleet::prepare() {
    auto usage = [&](const std::string& text) {
        messages_.push_back({NoticeKind::Error, text});
        std::fprintf(err_, "%s\n", text.c_str());
        return static_cast<int>(EXIT_USAGE);
    };
    const std::string which = "zeprad " + request_.command + ": ";

    if (!request_.fleet.empty()) {
        // A fleet's radios: the fleet must be in the store.
        std::string why;
        if (int e = fleet_ready(request_, records_, &why); e >= 0) {
            messages_.push_back({NoticeKind::Error, why});
            std::fprintf(err_, "%s\n", why.c_str());
            return e;
        }
    } else if (const CommandRow* row = find_command(request_.command); row && row->has(FileFirst)) {
        // The file is loaded (and for programming checked) once here: when
        // it would fail, no radio is asked at all.
        CliNotifier notifier(nullptr, CliNotifier::kept_only());
        CommandResult r;
        const int e = command_validate(request_, notifier, RunContext{}, r);
        const bool fatal = e == EXIT_USAGE || (e != EXIT_DONE && row->has(FileMustPass));
        if (fatal) {
            for (const CliMessage& m : notifier.messages()) {
                if (m.kind == NoticeKind::Status) continue;
                messages_.push_back(m);
                std::fprintf(err_, "%s\n", m.text.c_str());
            }
            return e;
        }
    }

    // With several ports -o, --backup and --log name folders (made when missing).
    auto folder = [&](const std::string& dir, const char* option) -> int {
        if (dir.empty() || !folder_) return -1;
        const PathType type = path_type(dir);
        if (type != PathType::Missing) {
            if (type != PathType::Folder)
                return usage(which + option + " names a folder with several ports: " + shown_name(dir));
            return -1;
        }
        if (const int err = make_folder(dir))
            return usage("Error, Can not make the folder " + shown_name(dir) + ": " + errno_text(err) + ".");
        return -1;
    };
    if (int e = folder(request_.output, "-o"); e >= 0) return e;
    if (int e = folder(request_.backup, "--backup"); e >= 0) return e;
    if (int e = folder(request_.log, "--log"); e >= 0) return e;

    // Every output of the first radios must be writable, and not be there
    // without --force.
    for (const PortState& s : states_) {
        for (const std::string& given : {request_.output, request_.backup}) {
            if (given.empty()) continue;
            const OutputResult c = check_output(fleet_file_name(given, folder_, s.stem, 1), request_.force);
            if (c.status != OutputStatus::Written) {
                messages_.push_back({NoticeKind::Error, c.message});
                std::fprintf(err_, "%s\n", c.message.c_str());
                return EXIT_USAGE;
            }
        }
    }
    // The transcripts, under the same rules: an old log is kept without --force.
    for (size_t i = 0; i < states_.size() && !request_.log.empty(); ++i) {
        const OutputResult c = check_output(fleet_log_path(request_.log, folder_, states_[i].stem), request_.force);
        if (c.status != OutputStatus::Written) return usage(c.message);
    }
    return -1;
}

void Fleet::summary() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The board stays as it ended; the table goes below it.
    board_.keep();
    if (request_.quiet) return;
    std::vector<SummaryPort> ports;
    for (const PortState& s : states_) ports.push_back({s.shown, s.done});
    for (const std::string& line : summary_lines(record_.rows(), ports, request_.repeat))
        std::fprintf(err_, "%s\n", line.c_str());
    std::fflush(err_);
}

int Fleet::run() {
    StopSignals signals(StopSignals::Mode::Fleet);
    int exit = prepare();
    if (exit >= 0) {
        if (request_.json) print_json(exit);
        return exit;
    }
    if (request_.repeat && !request_.quiet)
        say(std::string("Bench: ") + request_.command + " every radio connected to " +
            (states_.size() > 1 ? "these ports" : "this port") +
            "; Ctrl-C to finish (twice to stop the radios in progress).");

    // What every run needs once it has begun is taken before any starts:
    // a port that cannot have it is refused, with the system's reason.
    for (size_t i = 0; i < states_.size(); ++i) {
        reserves_.push_back(std::make_unique<DescriptorReserve>());
        workers_.push_back(
            std::make_unique<PortWorker>(request_, shared_, i, states_[i], folder_, *reserves_[i], *this));
        std::string why;
        if (!reserves_[i]->take(run_descriptors(states_[i].port) + (request_.log.empty() ? 0 : 1), &why)) {
            radio_ended(refused_outcome(request_, i, states_[i].port, 1,
                                        "Error, " + shown_name(states_[i].port) + ": not started: " + why + "."),
                        false);
            ++workersDone_;
        }
    }
    std::vector<std::thread> threads;
    for (size_t i = 0; i < states_.size(); ++i) {
        if (reserves_[i]->held() == 0) continue;
        try {
            threads.emplace_back([this, i] { workers_[i]->run(); });
        } catch (const std::system_error& e) {
            reserves_[i]->release();
            radio_ended(refused_outcome(
                            request_, i, states_[i].port, 1,
                            "Error, " + shown_name(states_[i].port) +
                                ": not started: its thread cannot be started: " + errno_text(e.code().value()) + "."),
                        false);
            ++workersDone_;
        }
    }

    // The board is redrawn while the ports work; a Ctrl-C is told.
    bool toldFinish = false, toldStop = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(200));
            board_.draw(states_);
        }
        if (StopSignals::finish() && !toldFinish && !StopSignals::stop_now()) {
            toldFinish = true;
            say("Finishing the radios in progress; Ctrl-C again stops them.");
        }
        if (StopSignals::stop_now() && !toldStop) {
            toldStop = true;
            say("Stopping the radios in progress.");
        }
        if (workersDone_.load() == states_.size()) break;
    }
    for (std::thread& t : threads) t.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        board_.draw(states_);
    }
    // The records that wait are tried again before the summary, which
    // tells what still waits; one that reached neither the store nor the
    // journal is an error.
    CliStore::Finish records;
    if (records_) records = records_->finish();
    summary();
    for (const std::string& line : records.lines)
        say(line, line.rfind("Error", 0) == 0 ? NoticeKind::Error : NoticeKind::Warning);
    exit = record_.all_good() && !logFailed_ && !records.lost ? EXIT_DONE : EXIT_FAILED;
    if (request_.json) print_json(exit);
    return exit;
}

}  // namespace

std::string port_file_stem(const std::string& port) { return PortAddress::parse(port).stem(); }

std::string fleet_file_name(const std::string& given, bool folder, const std::string& stem, int n) {
    if (given.empty()) return given;
    std::string name = folder ? given + "/" + stem + ".dat" : given;
    if (n <= 1) return name;
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    const size_t first = slash == std::string::npos ? 0 : slash + 1;
    const std::string suffix = "-" + std::to_string(n);
    if (dot == std::string::npos || dot <= first) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

std::string fleet_port_clash(const std::vector<std::string>& ports) { return port_clash(ports); }

int run_fleet(const CliRequest& request, const RunContext& shared, std::FILE* err) {
    Fleet fleet(request, shared, err);
    return fleet.run();
}
