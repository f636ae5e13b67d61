// How the command line tells the user what happens: every message of the
// core (and of the command line itself) on its own line on standard error,
// in the words the interactive program shows; --quiet keeps only errors.
// While a radio run goes on and standard error is a terminal, one progress
// line is redrawn in place (phase, commands done of the total, a bar, the
// percentage, elapsed and remaining time); it is cleared before a message
// and drawn again after it. Every message is also kept for the JSON result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/notify.h"

class Transcript;

struct CliMessage {
    NoticeKind kind;
    std::string text;
};

// "error", "warning" or "info", as the JSON result names the levels.
const char* message_level(NoticeKind kind);

// The progress line for a step, elapsed_ms into the run, at most width
// columns (no line end). Remaining time is estimated from the pace so far;
// a total of 0 (not known) shows the count and the elapsed time only.
std::string progress_line(const ProgressStep& step, int64_t elapsed_ms, int width = 79);

class CliNotifier : public Notifier {
public:
    struct Options {
        bool quiet = false;                // only errors on standard error (and no progress line)
        bool progress = false;             // draw the progress line and show "please wait" statuses
                                           // (standard error is a terminal)
        int width = 79;                    // columns the progress line may use
        bool ansi = true;                  // the terminal takes "clear to end of line" (not TERM=dumb)
        Transcript* transcript = nullptr;  // messages go into the line's transcript too
        std::function<int64_t()> now_ms;   // monotonic ms (the steady clock when empty)
        bool keepOnly = false;             // nothing is printed: the messages are only kept
                                           // (and go into the transcript); err may be null
    };
    // The options of a notifier whose messages are only kept (a check whose
    // messages are told in other words, a fleet's port).
    static Options kept_only() {
        Options o;
        o.keepOnly = true;
        return o;
    }
    CliNotifier(std::FILE* err, Options options);
    ~CliNotifier() override;

    void notice(const Notice& n) override;
    void progress(const ProgressStep& step) override;
    // Prints the question (as the interactive program shows it) and goes on.
    bool ask(std::string_view question) override;

    // A message of the command line itself.
    void say(NoticeKind kind, std::string_view text);
    // Messages from now on go into this transcript (nullptr: none).
    void set_transcript(Transcript* transcript);
    // Clear the progress line (the run is over); the next run starts its clock anew.
    void end_progress();

    std::vector<CliMessage> messages() const;
    bool any_error() const;

private:
    void print(NoticeKind kind, std::string_view text, bool busy = false);
    void clear_line();
    void draw(const ProgressStep& step);

    mutable std::mutex mutex_;
    std::FILE* err_;
    Options opt_;
    std::vector<CliMessage> messages_;
    bool shown_ = false;    // a progress line stands on the terminal
    bool started_ = false;  // the run's clock has started
    int64_t start_ = 0;
    int64_t lastDraw_ = 0;
    ProgressStep last_{RunPhase::Reading, 0, 0};
};
