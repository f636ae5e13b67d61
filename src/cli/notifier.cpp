#include "cli/notifier.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <utility>

#include "platform/clock.h"
#include "platform/text_escape.h"
#include "radio/transcript.h"

namespace {

const char* phase_word(RunPhase p) {
    switch (p) {
    case RunPhase::Reading: return "reading";
    case RunPhase::Writing: return "writing";
    case RunPhase::ReadingBack: return "reading back";
    }
    return "";
}

std::string clock_text(int64_t ms) {
    if (ms < 0) ms = 0;
    const int64_t s = ms / 1000;
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%" PRId64 ":%02d:%02d", s / 3600, static_cast<int>(s / 60 % 60),
                      static_cast<int>(s % 60));
    else
        std::snprintf(buf, sizeof buf, "%d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
    return buf;
}

// The interactive program's words that mislead in a shell, and the command
// line's for them: a command line run is started again, not the program.
struct Reworded {
    std::string_view interactive, commandLine;
};
constexpr Reworded REWORDED[] = {
    {"Error, Can't check radio status, restart ZEPRAD",
     "Error, Can't check radio status; check the cable and the radio, then run the command again."},
};

std::string_view command_line_words(std::string_view text) {
    for (const Reworded& r : REWORDED)
        if (text == r.interactive) return r.commandLine;
    return text;
}

// Redraw at most this often (the last step of a run is always drawn).
constexpr int64_t REDRAW_MS = 100;

}  // namespace

const char* message_level(NoticeKind kind) {
    switch (kind) {
    case NoticeKind::Error: return "error";
    case NoticeKind::Warning: return "warning";
    case NoticeKind::Status: return "info";
    }
    return "info";
}

std::string progress_line(const ProgressStep& step, int64_t elapsed_ms, int width) {
    char head[64];
    std::string line;
    if (step.total <= 0) {
        std::snprintf(head, sizeof head, "%-12s %5d commands  ", phase_word(step.phase), step.done);
        line = head + clock_text(elapsed_ms) + " elapsed";
    } else {
        const int done = std::clamp(step.done, 0, step.total);
        const int percent = static_cast<int>(static_cast<int64_t>(done) * 100 / step.total);
        std::snprintf(head, sizeof head, "%-12s %4d/%-4d ", phase_word(step.phase), done, step.total);
        std::string tail = std::to_string(percent);
        tail.insert(0, 1, ' ');
        tail += '%';
        while (tail.size() < 5) tail.insert(tail.begin(), ' ');
        tail += "  " + clock_text(elapsed_ms) + " elapsed";
        if (done > 0) {
            const int64_t left = elapsed_ms * (step.total - done) / done;
            tail += "  " + clock_text(left) + " left";
        }
        // The bar takes what the width leaves beside room for the longest
        // usual figures, so that it does not jump as the figures change.
        constexpr int FIGURES = 31;  // " 100%  9:59 elapsed  9:59 left"
        const int barWidth = std::clamp(width - static_cast<int>(std::strlen(head)) - 2 - FIGURES, 0, 40);
        line = head;
        if (barWidth >= 5) {
            const int filled = static_cast<int>(static_cast<int64_t>(done) * barWidth / step.total);
            line += '[';
            line.append(static_cast<size_t>(filled), '#');
            line.append(static_cast<size_t>(barWidth - filled), '.');
            line += ']';
        }
        line += tail;
    }
    if (width > 0 && static_cast<int>(line.size()) > width) line.resize(static_cast<size_t>(width));
    return line;
}

CliNotifier::CliNotifier(std::FILE* err, Options options) : err_(err), opt_(std::move(options)) {
    if (!opt_.now_ms) opt_.now_ms = monotonic_ms;
    // Quiet means quiet: no progress line either.
    if (!err_) opt_.keepOnly = true;
    if (opt_.quiet || opt_.keepOnly) opt_.progress = false;
}

CliNotifier::~CliNotifier() { end_progress(); }

void CliNotifier::clear_line() {
    if (!shown_) return;
    if (opt_.ansi) {
        std::fputs("\r\033[K", err_);
    } else {
        // A terminal without control sequences: blanks over the line.
        std::fprintf(err_, "\r%*s\r", opt_.width, "");
    }
    shown_ = false;
}

void CliNotifier::draw(const ProgressStep& step) {
    const std::string line = progress_line(step, opt_.now_ms() - start_, opt_.width);
    if (opt_.ansi) {
        std::fprintf(err_, "\r%s\033[K", line.c_str());
    } else {
        std::fprintf(err_, "\r%-*s", opt_.width, line.c_str());
    }
    std::fflush(err_);
    shown_ = true;
}

void CliNotifier::print(NoticeKind kind, std::string_view raw, bool busy) {
    // A control byte from outside (a name, a channel plan) neither splits
    // the line nor acts on the terminal.
    const std::string text = escape_control(raw);
    messages_.push_back({kind, text});
    if (opt_.transcript) opt_.transcript->mark(std::string(message_level(kind)) + ": " + std::string(text));
    if (opt_.keepOnly || (opt_.quiet && kind != NoticeKind::Error)) return;
    // "please wait" tells a person at a terminal, not a script's log.
    if (busy && !opt_.progress) return;
    const bool redraw = shown_;
    clear_line();
    std::fprintf(err_, "%s\n", text.c_str());
    if (redraw) draw(last_);
    std::fflush(err_);
}

void CliNotifier::notice(const Notice& n) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A status line of a single blank clears the interactive message line:
    // there is nothing to say.
    if (n.kind == NoticeKind::Status && n.text.find_first_not_of(' ') == std::string_view::npos) return;
    print(n.kind, command_line_words(n.text), n.busy);
}

void CliNotifier::say(NoticeKind kind, std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    print(kind, text);
}

bool CliNotifier::ask(std::string_view question) {
    std::lock_guard<std::mutex> lock(mutex_);
    print(NoticeKind::Status, question);
    return true;
}

void CliNotifier::progress(const ProgressStep& step) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t now = opt_.now_ms();
    if (!started_) {
        started_ = true;
        start_ = now;
        lastDraw_ = now - REDRAW_MS;
    }
    last_ = step;
    if (!opt_.progress) return;
    const bool final = step.total > 0 && step.done >= step.total;
    if (!final && now - lastDraw_ < REDRAW_MS) return;
    lastDraw_ = now;
    draw(step);
}

void CliNotifier::set_transcript(Transcript* transcript) {
    std::lock_guard<std::mutex> lock(mutex_);
    opt_.transcript = transcript;
}

void CliNotifier::end_progress() {
    std::lock_guard<std::mutex> lock(mutex_);
    clear_line();
    if (err_) std::fflush(err_);
    started_ = false;
}

std::vector<CliMessage> CliNotifier::messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

bool CliNotifier::any_error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(messages_.begin(), messages_.end(),
                       [](const CliMessage& m) { return m.kind == NoticeKind::Error; });
}
