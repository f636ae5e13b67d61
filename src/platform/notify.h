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

class Notifier {
public:
    virtual ~Notifier() = default;
    // A message. wait: the interactive program shows it with its key
    // prompt and waits for a key; other front ends ignore it.
    virtual void notice(NoticeKind kind, std::string_view text, bool wait) = 0;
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
    void notice(NoticeKind, std::string_view, bool) override {}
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
    };
    std::vector<Entry> notices;
    std::vector<std::string> questions;
    std::vector<ProgressStep> steps;

    void notice(NoticeKind kind, std::string_view text, bool wait) override {
        notices.push_back({kind, std::string(text), wait});
    }
    void progress(const ProgressStep& step) override { steps.push_back(step); }
    bool ask(std::string_view question) override {
        questions.emplace_back(question);
        return true;
    }
};
