#include "cli/fleet.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/commands.h"
#include "cli/fleet_units.h"
#include "cli/history.h"
#include "cli/notifier.h"
#include "cli/output.h"
#include "cli/resources.h"
#include "cli/result.h"
#include "cli/stop.h"
#include "platform/clock.h"
#include "radio/port_address.h"
#include "platform/text_escape.h"
#include "radio/ports.h"
#include "radio/serial_device.h"
#include "radio/transcript.h"

namespace {

using json = nlohmann::ordered_json;

// ------------------------------------------------------------ stopping
//
// Ctrl-C asks the fleet to finish: no port starts another radio, the runs in
// progress go on to their end. A second Ctrl-C, or SIGTERM, stops the runs
// in progress too: their devices fail at the next byte, each link closes
// its port, and those radios are recorded as stopped. The handler only sets
// flags and writes a byte to a pipe that every waiting thread polls.

std::atomic<bool> g_finish{false};
std::atomic<bool> g_stopNow{false};
std::atomic<int> g_interrupts{0};
int g_wake[2] = {-1, -1};

extern "C" void on_fleet_signal(int sig) {
    const int saved = errno;
    if (sig != SIGINT || g_interrupts.fetch_add(1) >= 1) g_stopNow.store(true);
    g_finish.store(true);
    const char c = 1;
    (void)!::write(g_wake[1], &c, 1);
    errno = saved;
}

struct SignalGuard {
    struct sigaction oldInt {
    }, oldTerm{};
    bool intIgnored = false, termIgnored = false;
    SignalGuard() {
        g_finish = false;
        g_stopNow = false;
        g_interrupts = 0;
        if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
        struct sigaction sa {};
        sa.sa_handler = on_fleet_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, nullptr, &oldInt);
        ::sigaction(SIGTERM, nullptr, &oldTerm);
        // A signal ignored when the program started (nohup) stays ignored.
        intIgnored = oldInt.sa_handler == SIG_IGN;
        termIgnored = oldTerm.sa_handler == SIG_IGN;
        if (!intIgnored) ::sigaction(SIGINT, &sa, nullptr);
        if (!termIgnored) ::sigaction(SIGTERM, &sa, nullptr);
    }
    ~SignalGuard() {
        if (!intIgnored) ::sigaction(SIGINT, &oldInt, nullptr);
        if (!termIgnored) ::sigaction(SIGTERM, &oldTerm, nullptr);
    }
};

// Wait up to ms for the fleet to be asked to finish; true when it was.
bool wait_finish(int64_t ms) {
    if (g_finish) return true;
    if (g_wake[0] < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else {
        pollfd p{g_wake[0], POLLIN, 0};
        (void)::poll(&p, 1, static_cast<int>(std::max<int64_t>(ms, 0)));
    }
    return g_finish;
}

// ------------------------------------------------------------ the fleet

struct Outcome {
    size_t port = 0;  // index into the ports
    int number = 1;   // the radio's number on its port (a bench counts them)
    CommandResult result;
    std::vector<CliMessage> messages;
    bool stopped = false;
    std::string word;  // verified, read, differs, failed, stopped
    std::string reason;
};

enum class PortPhase { Waiting, Running, Done, Gone };

struct PortState {
    std::string port, stem;
    std::string shown;  // the stem as a table shows it: escaped, cut
    PortPhase phase = PortPhase::Waiting;
    std::string text;  // what the line says when no progress is shown
    bool hasStep = false;
    ProgressStep step{RunPhase::Reading, 0, 0};
    int64_t startMs = 0;
    int done = 0;  // radios finished on it
};

class Fleet;

// The notifier of one port's run: the messages are kept (for the JSON
// result, the summary and the history), the progress goes to the port's line.
class PortNotifier : public CliNotifier {
public:
    PortNotifier(std::FILE* sink, Options o, Fleet& fleet, size_t index)
        : CliNotifier(sink, std::move(o)), fleet_(fleet), index_(index) {}
    void notice(const Notice& n) override;
    void progress(const ProgressStep& step) override;
    bool ask(std::string_view question) override;

private:
    Fleet& fleet_;
    size_t index_;
};

class Fleet {
public:
    Fleet(const CliRequest& request, ResultWriter& out, std::FILE* err) : request_(request), out_(out), err_(err) {
        live_ = !request.quiet && isatty(fileno(err)) != 0;
        // A board taller than the terminal cannot be drawn over itself: one
        // line per radio instead.
        winsize ws{};
        if (live_ && ::ioctl(fileno(err), TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 &&
            request.ports.size() + 2 > ws.ws_row)
            live_ = false;
        folder_ = request.ports.size() > 1;
        for (const std::string& p : request.ports) {
            PortState s;
            s.port = p;
            s.stem = port_file_stem(p);
            s.shown = cut_shown(shown_name(s.stem), NAME_COLUMN);
            s.text = request.repeat ? "connect the next radio" : "waiting";
            states_.push_back(std::move(s));
        }
        // The ports' messages are kept, not printed as they come.
        sink_ = std::fopen("/dev/null", "w");
        if (!sink_) sink_ = std::tmpfile();
    }
    ~Fleet() {
        if (sink_) std::fclose(sink_);
    }

    int run();

    // From the ports' notifiers.
    void on_notice(size_t i, NoticeKind kind, std::string_view text) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (kind == NoticeKind::Status || !states_[i].hasStep) states_[i].text = std::string(text);
    }
    void on_progress(size_t i, const ProgressStep& step) {
        std::lock_guard<std::mutex> lock(mutex_);
        states_[i].hasStep = true;
        states_[i].step = step;
    }

private:
    int prepare();
    void worker(size_t i);
    void run_radio(size_t i, int number, Transcript* transcript);
    void work(size_t i);
    bool wait_for_radio(size_t i, bool answering);
    // A radio that cannot be (or go on being) served: failed, with why.
    void refuse(size_t i, int number, const std::string& text);
    void set_state(size_t i, PortPhase phase, const std::string& text);
    void say(const std::string& text, NoticeKind kind = NoticeKind::Status);  // a line of the fleet itself
    void draw_locked();
    std::string port_line_locked(const PortState& s, int width) const;
    std::string radio_label(const Outcome& o) const;
    std::string outcome_line(const Outcome& o) const;
    void summary();
    void print_json(int exit);
    int terminal_width() const;
    std::string log_path(size_t i) const {
        return folder_ ? request_.log + "/" + states_[i].stem + ".log" : request_.log;
    }
    // A transcript not kept: a warning of the fleet, and the run is not a success.
    void log_warning(const std::string& text) {
        logFailed_ = true;
        say(text, NoticeKind::Warning);
    }

    const CliRequest& request_;
    ResultWriter& out_;
    std::FILE* err_;
    std::FILE* sink_ = nullptr;
    bool live_ = false;
    bool folder_ = false;
    std::vector<CliMessage> messages_;  // the fleet's own

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PortState> states_;
    std::vector<Outcome> outcomes_;
    size_t drawn_ = 0;  // lines of the live board on the terminal
    std::atomic<size_t> workersDone_{0};
    std::atomic<bool> logFailed_{false};
    // Per port, the descriptors its radio's run needs once it has begun
    // (taken for every port before any radio starts).
    std::vector<std::unique_ptr<DescriptorReserve>> reserves_;
};

// What a port holds in reserve while it waits for its run: the port itself,
// one for what the run reads or writes (the file, a backup) and one for its
// history line, and one for the transcript when there is one.
constexpr int RUN_DESCRIPTORS = 3;
// The same for a port at this address (a remote line's device takes more).
int run_descriptors(const std::string& port) { return RUN_DESCRIPTORS - 1 + PortAddress::parse(port).descriptors(); }

void PortNotifier::notice(const Notice& n) {
    CliNotifier::notice(n);
    if (n.kind == NoticeKind::Status && n.text.find_first_not_of(' ') == std::string_view::npos) return;
    fleet_.on_notice(index_, n.kind, n.text);
}

bool PortNotifier::ask(std::string_view question) {
    const bool yes = CliNotifier::ask(question);
    fleet_.on_notice(index_, NoticeKind::Status, question);
    return yes;
}

void PortNotifier::progress(const ProgressStep& step) {
    CliNotifier::progress(step);
    fleet_.on_progress(index_, step);
}

int Fleet::terminal_width() const {
    winsize ws{};
    if (::ioctl(fileno(err_), TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
    return 80;
}

std::string Fleet::port_line_locked(const PortState& s, int width) const {
    size_t stemWidth = 0;
    for (const PortState& p : states_) stemWidth = std::max(stemWidth, p.shown.size());
    std::string line = s.shown;
    line.append(stemWidth - s.shown.size() + 2, ' ');
    const int room = std::max(10, width - static_cast<int>(line.size()));
    if (s.phase == PortPhase::Running && s.hasStep)
        line += progress_line(s.step, monotonic_ms() - s.startMs, room);
    else
        line += s.text;
    if (static_cast<int>(line.size()) > width) line.resize(static_cast<size_t>(width));
    return line;
}

// The board: one line per port, drawn over itself.
void Fleet::draw_locked() {
    if (!live_) return;
    const int width = terminal_width() - 1;  // never into the last column: no wrap
    if (drawn_ > 0) std::fprintf(err_, "\033[%zuA", drawn_);
    for (const PortState& s : states_) std::fprintf(err_, "\r%s\033[K\n", port_line_locked(s, width).c_str());
    drawn_ = states_.size();
    std::fflush(err_);
}

void Fleet::say(const std::string& text, NoticeKind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({kind, text});
    if (request_.quiet) return;
    if (live_ && drawn_ > 0) {
        std::fprintf(err_, "\033[%zuA\r\033[J", drawn_);
        drawn_ = 0;
    }
    std::fprintf(err_, "%s\n", text.c_str());
    draw_locked();
    std::fflush(err_);
}

void Fleet::set_state(size_t i, PortPhase phase, const std::string& text) {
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

std::string Fleet::radio_label(const Outcome& o) const {
    std::string label = states_[o.port].shown;
    if (request_.repeat) label += " #" + std::to_string(o.number);
    return label;
}

std::string Fleet::outcome_line(const Outcome& o) const {
    std::string line = radio_label(o) + ": ";
    // A fleet's radio: its unit, and what to do with the radio.
    const auto unit = o.result.extra.find("unit");
    if (unit != o.result.extra.end() && unit->is_string()) line += unit->get<std::string>() + ": ";
    if (unit != o.result.extra.end() && o.result.command == "program" && o.word == "verified")
        line += "programmed, verified: label the radio";
    else
        line += o.word;
    if (!o.result.model.empty()) line += "  " + o.result.model;
    if (!o.result.version.empty()) line += " " + o.result.version;
    char secs[32];
    std::snprintf(secs, sizeof secs, "  %.1f s", o.result.seconds);
    line += secs;
    if (!o.reason.empty()) line += "  (" + o.reason + ")";
    return line;
}

// Probe the port about once a second until a radio answers (answering) or
// until none does; false when the fleet is to finish.
bool Fleet::wait_for_radio(size_t i, bool answering) {
    for (;;) {
        if (g_finish) return false;
        const int64_t start = monotonic_ms();
        const PortProbe p = probe_port(states_[i].port);
        if (p.answered == answering) return !g_finish;
        if (wait_finish(1000 - (monotonic_ms() - start))) return false;
    }
}

void Fleet::run_radio(size_t i, int number, Transcript* transcript) {
    const PortState& s = states_[i];
    CliRequest r = request_;
    r.ports = {s.port};
    r.output = fleet_file_name(request_.output, folder_, s.stem, number);
    r.backup = fleet_file_name(request_.backup, folder_, s.stem, number);
    // A stop at once lets the command being sent go out whole.
    r.wrapDevice = stoppable_devices(g_stopNow);
    set_state(i, PortPhase::Running, "connecting");

    CliNotifier::Options o;
    o.quiet = false;
    o.progress = false;
    o.transcript = transcript;
    PortNotifier notifier(sink_, o, *this, i);
    Outcome out;
    out.port = i;
    out.number = number;
    out.result.command = r.command;
    const std::string started = history_time_now();
    DescriptorReserve& reserve = *reserves_[i];
    reserve.release(reserve.held() - 1);  // the last one for the history line
    try {
        out.result.exit = run_command(r, notifier, transcript, out.result);
    } catch (const std::bad_alloc&) {
        // The radio's port has been put back on the way here.
        notifier.say(NoticeKind::Error, "Error, not enough memory: the run was ended.");
        if (r.command == "program" && out.result.radio)
            notifier.say(NoticeKind::Error,
                         "Error, the radio may now hold part of the configuration: program it again.");
        out.result.exit = EXIT_FAILED;
    }
    if (transcript) transcript->flush();
    out.result.port = s.port;
    out.result.radio = true;
    out.stopped = g_stopNow && out.result.exit != EXIT_DONE;
    out.messages = notifier.messages();
    out.word = outcome_word(out.result, out.stopped);
    // An audit's own words (conforms, out of date, drift, unknown).
    if (const auto w = out.result.extra.find("result"); !out.stopped && w != out.result.extra.end() && w->is_string())
        out.word = w->get<std::string>();
    if (out.word != "verified" && out.word != "read" && out.word != "conforms") out.reason = first_error(out.messages);
    // The link's own account of the failure names its cause ("Too many
    // open files") where the first notice is only the general one.
    if (auto f = out.result.extra.find("failure");
        f != out.result.extra.end() && f->is_string() && out.word == "failed")
        out.reason = f->get<std::string>();
    // A radio left half programmed: what to do goes with the reason.
    if (auto a = out.result.extra.find("advice"); a != out.result.extra.end() && a->is_string())
        out.reason += (out.reason.empty() ? "" : "; ") + a->get<std::string>();
    out.result.extra["result"] = out.word;
    if (request_.repeat) out.result.extra["radio"] = number;

    reserve.release();
    // A fleet's run is recorded in the store ("run"), nowhere else.
    if (!request_.noHistory && !out.result.extra.contains("run")) {
        const std::string file =
            r.command == "read" ? (out.result.exit == EXIT_DONE ? r.output : std::string()) : r.file;
        const std::string w =
            request_.records
                ? request_.records->record(run_record(out.result, out.messages, file, out.stopped, started))
                : std::string();
        if (!w.empty()) {
            out.messages.push_back({NoticeKind::Warning, w});
            say(w);
        }
    }

    // The images went to the store with the run: the summary of a bench
    // that runs all day keeps none of them.
    for (std::string* image : {&out.result.sentImage, &out.result.backupImage, &out.result.readBackImage})
        std::string().swap(*image);

    const std::string line = outcome_line(out);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        PortState& st = states_[i];
        ++st.done;
        st.phase = PortPhase::Done;
        st.text = line.substr(line.find(": ") + 2);
        if (request_.repeat) st.text += "; remove it and connect the next radio";
        outcomes_.push_back(out);
    }
    // A line per radio when it ends: above the board on a terminal (with a
    // beep on a bench), the only output otherwise. Quiet keeps the failures.
    const bool good = out.result.exit == EXIT_DONE;
    if (!request_.quiet || !good) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (live_ && drawn_ > 0) {
            std::fprintf(err_, "\033[%zuA\r\033[J", drawn_);
            drawn_ = 0;
        }
        if (!live_ || request_.repeat) std::fprintf(err_, "%s\n", line.c_str());
        if (live_ && request_.repeat) std::fputc('\a', err_);
        draw_locked();
        std::fflush(err_);
    }
    changed_.notify_all();
}

void Fleet::refuse(size_t i, int number, const std::string& text) {
    Outcome out;
    out.port = i;
    out.number = number;
    out.result.command = request_.command;
    out.result.exit = EXIT_FAILED;
    out.result.port = states_[i].port;
    out.result.radio = true;
    out.messages.push_back({NoticeKind::Error, text});
    out.word = "failed";
    out.reason = text;
    out.result.extra["result"] = out.word;
    if (request_.repeat) out.result.extra["radio"] = number;
    const std::string line = outcome_line(out);
    std::lock_guard<std::mutex> lock(mutex_);
    PortState& st = states_[i];
    st.phase = PortPhase::Done;
    st.text = line.substr(line.find(": ") + 2);
    outcomes_.push_back(out);
    if (live_ && drawn_ > 0) {
        std::fprintf(err_, "\033[%zuA\r\033[J", drawn_);
        drawn_ = 0;
    }
    if (!live_ || request_.repeat) std::fprintf(err_, "%s\n", line.c_str());
    draw_locked();
    std::fflush(err_);
    changed_.notify_all();
}

void Fleet::work(size_t i) {
    DescriptorReserve& reserve = *reserves_[i];
    // One transcript per port, for all its radios, put in place whole when
    // the port is done.
    LogOutput log;
    std::unique_ptr<Transcript> transcript;
    if (!request_.log.empty()) {
        reserve.release(1);
        const OutputResult opened = log.open(log_path(i), request_.force);
        if (opened.status == OutputStatus::Written)
            transcript = std::make_unique<Transcript>(log.stream());
        else
            log_warning(opened.message);
    }
    if (!request_.repeat) {
        if (!g_finish) run_radio(i, 1, transcript.get());
    } else {
        for (int number = 1;; ++number) {
            set_state(i, PortPhase::Waiting,
                      "connect the next radio" +
                          (states_[i].done ? " (" + std::to_string(states_[i].done) + " done)" : std::string()));
            if (!wait_for_radio(i, true)) break;
            run_radio(i, number, transcript.get());
            if (g_finish) break;
            if (!wait_for_radio(i, false)) break;
            // The next radio's run needs its descriptors as this one did.
            std::string why;
            if (!reserve.take(run_descriptors(states_[i].port), &why)) {
                refuse(i, number + 1,
                       "Error, " + shown_name(states_[i].port) + ": the next radio cannot be served: " + why + ".");
                break;
            }
        }
    }
    if (transcript) {
        transcript.reset();  // written out; the stream goes with the log
        const OutputResult kept = log.finish();
        if (kept.status != OutputStatus::Written) log_warning(kept.message);
    }
}

void Fleet::worker(size_t i) {
    try {
        work(i);
    } catch (const std::exception& e) {
        // Whatever a port's thread meets ends that port, never the program.
        reserves_[i]->release();
        const std::string why = dynamic_cast<const std::bad_alloc*>(&e) ? "not enough memory" : e.what();
        refuse(i, states_[i].done + 1, "Error, " + shown_name(states_[i].port) + ": " + why + ".");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    states_[i].phase = states_[i].phase == PortPhase::Done ? PortPhase::Done : PortPhase::Gone;
    if (states_[i].phase == PortPhase::Gone) states_[i].text = "stopped";
    ++workersDone_;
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
        if (int e = fleet_ready(request_, &why); e >= 0) {
            messages_.push_back({NoticeKind::Error, why});
            std::fprintf(err_, "%s\n", why.c_str());
            return e;
        }
    } else if (request_.command == "program" || request_.command == "verify") {
        // The file is loaded (and for programming checked) once here: when
        // it would fail, no radio is asked at all.
        CliRequest check = request_;
        check.command = "validate";
        CliNotifier::Options o;
        CliNotifier notifier(sink_, o);
        CommandResult r;
        const int e = run_command(check, notifier, nullptr, r);
        const bool fatal = e == EXIT_USAGE || (e != EXIT_DONE && request_.command == "program");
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
        struct stat st;
        if (::stat(dir.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return usage(which + option + " names a folder with several ports: " + shown_name(dir));
            return -1;
        }
        if (::mkdir(dir.c_str(), 0777) != 0)
            return usage("Error, Can not make the folder " + shown_name(dir) + ": " + errno_text(errno) + ".");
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
        const OutputResult c = check_output(log_path(i), request_.force);
        if (c.status != OutputStatus::Written) return usage(c.message);
    }
    return -1;
}

void Fleet::summary() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (live_ && drawn_ > 0) {
        // The board stays as it ended; the table goes below it.
        drawn_ = 0;
    }
    if (request_.quiet) return;
    std::vector<const Outcome*> rows;
    for (const Outcome& o : outcomes_) rows.push_back(&o);
    std::stable_sort(rows.begin(), rows.end(), [](const Outcome* a, const Outcome* b) {
        return a->port != b->port ? a->port < b->port : a->number < b->number;
    });
    std::vector<std::vector<std::string>> table;
    table.push_back({"port", "model", "version", "result", "seconds", ""});
    for (const Outcome* o : rows) {
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.1f", o->result.seconds);
        // A fleet's radio: its unit beside the port.
        std::string where = request_.repeat ? radio_label(*o) : cut_shown(shown_name(o->result.port), NAME_COLUMN);
        if (const auto u = o->result.extra.find("unit"); u != o->result.extra.end() && u->is_string())
            where += " " + u->get<std::string>();
        // Why a radio failed follows its row, after the aligned columns.
        table.push_back({where, o->result.model.empty() ? "-" : o->result.model,
                         o->result.version.empty() ? "-" : o->result.version, o->word, secs, o->reason});
    }
    // Ports that never had a radio (a bench stopped while it waited).
    for (const PortState& s : states_)
        if (s.done == 0 && request_.repeat) table.push_back({s.shown, "-", "-", "no radio", "-", ""});
    std::vector<size_t> width(6, 0);
    for (const auto& row : table)
        for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    for (const auto& row : table) {
        std::string line;
        for (size_t c = 0; c < 5; ++c) {
            std::string cell = row[c];
            if (c == 4) {
                cell.insert(0, width[c] - cell.size(), ' ');  // seconds right-aligned
            } else {
                cell.append(width[c] - cell.size(), ' ');
                cell += "  ";
            }
            line += cell;
        }
        if (!row[5].empty()) line += "  " + row[5];
        std::fprintf(err_, "%s\n", line.c_str());
    }
    std::fflush(err_);
}

void Fleet::print_json(int exit) {
    json j = json::object();
    j["command"] = request_.command;
    j["ok"] = exit == EXIT_DONE;
    j["exit"] = exit;
    json list = json::array();
    for (const CliMessage& m : messages_) list.push_back({{"level", message_level(m.kind)}, {"text", m.text}});
    j["messages"] = std::move(list);
    json radios = json::array();
    std::vector<const Outcome*> rows;
    for (const Outcome& o : outcomes_) rows.push_back(&o);
    std::stable_sort(rows.begin(), rows.end(), [](const Outcome* a, const Outcome* b) {
        return a->port != b->port ? a->port < b->port : a->number < b->number;
    });
    for (const Outcome* o : rows) {
        json r = result_json(o->result, o->messages);
        if (!o->reason.empty()) r["reason"] = o->reason;
        radios.push_back(std::move(r));
    }
    j["radios"] = std::move(radios);
    print_result_json(out_, j);
}

int Fleet::run() {
    SignalGuard signals;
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
        std::string why;
        if (!reserves_[i]->take(run_descriptors(states_[i].port) + (request_.log.empty() ? 0 : 1), &why)) {
            refuse(i, 1, "Error, " + shown_name(states_[i].port) + ": not started: " + why + ".");
            ++workersDone_;
        }
    }
    std::vector<std::thread> threads;
    for (size_t i = 0; i < states_.size(); ++i) {
        if (reserves_[i]->held() == 0) continue;
        try {
            threads.emplace_back([this, i] { worker(i); });
        } catch (const std::system_error& e) {
            reserves_[i]->release();
            refuse(i, 1,
                   "Error, " + shown_name(states_[i].port) +
                       ": not started: its thread cannot be started: " + errno_text(e.code().value()) + ".");
            ++workersDone_;
        }
    }

    // The board is redrawn while the ports work; a Ctrl-C is told.
    bool toldFinish = false, toldStop = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(200));
            draw_locked();
        }
        if (g_finish && !toldFinish && !g_stopNow) {
            toldFinish = true;
            say("Finishing the radios in progress; Ctrl-C again stops them.");
        }
        if (g_stopNow && !toldStop) {
            toldStop = true;
            say("Stopping the radios in progress.");
        }
        if (workersDone_.load() == states_.size()) break;
    }
    for (std::thread& t : threads) t.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        draw_locked();
    }
    summary();
    bool allGood = true;
    for (const Outcome& o : outcomes_)
        if (o.result.exit != EXIT_DONE) allGood = false;
    exit = allGood && !logFailed_ ? EXIT_DONE : EXIT_FAILED;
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

int run_fleet(const CliRequest& request, ResultWriter& out, std::FILE* err) {
    Fleet fleet(request, out, err);
    return fleet.run();
}
