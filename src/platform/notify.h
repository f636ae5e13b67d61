// How the core tells the user what is happening. The core (data files,
// validation, the radio link, the report) never draws or reads a key; it
// hands every message, every progress step and its one question to a
// Notifier, which each front end implements: the interactive program with
// the message line, beeps and progress marks; the command line with
// standard error, a progress line and JSON; tests by recording.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class NoticeKind {
    Error,    // something failed ("Error, ..."); the interactive program beeps first
    Warning,  // the run goes on ("Warning, ..."); the interactive program beeps first
    Status,   // what is happening or how it ended ("reading radio data, please wait")
};

// The phases of a radio run, for progress.
enum class RunPhase { Reading, Writing, ReadingBack };

struct ProgressStep {
    RunPhase phase;
    int done;   // commands sent in this run, this one included
    int total;  // commands the run will send; 0 when not known
};

// One message of the core. wait: the interactive program shows it with its
// key prompt and waits for a key; other front ends ignore it. beep: the
// interactive program beeps before showing it (most errors and warnings do,
// a few end-of-run errors do not). busy: a status that only says that the
// program is at work ("writing to disk, please wait"); the interactive
// program shows it like any status, the command line only on a terminal.
struct Notice {
    NoticeKind kind;
    std::string_view text;
    bool wait;
    bool beep;
    bool busy = false;
};

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notice(const Notice& n) = 0;

    // The common shapes: an error or warning that beeps and waits, a status
    // line that does neither.
    void error(std::string_view text, bool wait = true) { notice({NoticeKind::Error, text, wait, true}); }
    void warning(std::string_view text, bool wait = true) { notice({NoticeKind::Warning, text, wait, true}); }
    void status(std::string_view text, bool wait = false) { notice({NoticeKind::Status, text, wait, false}); }
    void busy(std::string_view text) { notice({NoticeKind::Status, text, false, false, true}); }
    // One command of a radio run has been sent.
    virtual void progress(const ProgressStep& step) { (void)step; }
    // The run's question to the user ("connect the radio to the PC now"):
    // the interactive program shows it and waits for a key; the command line
    // prints it and goes on. false gives up the run.
    virtual bool ask(std::string_view question) = 0;
};

// Drops everything and answers every question with yes.
class SilentNotifier : public Notifier {
public:
    void notice(const Notice&) override {}
    bool ask(std::string_view) override { return true; }
};

// Keeps everything it is told, in order (tests, and the command line's
// JSON messages).
class RecordingNotifier : public Notifier {
public:
    struct Entry {
        NoticeKind kind;
        std::string text;
        bool wait;
        bool beep;
    };
    std::vector<Entry> notices;
    std::vector<std::string> questions;
    std::vector<ProgressStep> steps;

    void notice(const Notice& n) override { notices.push_back({n.kind, std::string(n.text), n.wait, n.beep}); }
    void progress(const ProgressStep& step) override { steps.push_back(step); }
    bool ask(std::string_view question) override {
        questions.emplace_back(question);
        return true;
    }
};
