// Runs the real program headless: a fresh program state, a key script, a
// scratch directory as the current directory, and a fixed clock.
#pragma once

#include <string>
#include <vector>

#include "screen/headless.h"
#include "platform/clock.h"

class FakeClock : public Clock {
public:
    int64_t now = 1'000'000;
    CalendarDate date{3, 3, 1991};
    int64_t now_ms() override { return now; }
    void sleep_ms(int64_t ms) override {
        if (ms > 0) now += ms;
    }
    CalendarDate today() override { return date; }
};

class Harness {
public:
    explicit Harness(bool colour = true);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    HeadlessBackend backend;
    FakeClock clock;
    std::string dir;  // scratch directory, the current directory while the harness lives

    // Queue keys: text is typed character by character; codes from kit.h.
    Harness& type(const std::string& text);
    Harness& key(int code, int times = 1);

    // The whole program (start-up, banner, menu) with these arguments
    // (without argv[0]). Returns the exit status. Running out of keys fails
    // the current test (and returns -1).
    int run(const std::vector<std::string>& args = {});
    // Only the start-up steps before the banner, so that a test can then call
    // a form or command routine directly.
    void start();
    // Call fn with the key script; running out of keys fails the test.
    // Returns false when the keys ran out.
    template <class F>
    bool call(F&& fn);

    std::string screen() const;                 // 25 lines of 80 characters
    std::string row(int r) const;               // one row, 80 characters
    bool shows(const std::string& text) const;  // anywhere on the last screen
    // Every screen presented when a key was read contains `text` at least once?
    bool ever_showed(const std::string& text) const;
    int beeps() const { return backend.beeps(); }

    // Write / read a file in the scratch directory.
    void write_file(const std::string& name, const std::string& bytes) const;
    std::string read_file(const std::string& name) const;
    bool file_exists(const std::string& name) const;

private:
    std::string old_cwd_;
    bool exhausted_ = false;
    friend struct HarnessAccess;
    void note_exhausted();
};

template <class F>
bool Harness::call(F&& fn) {
    try {
        fn();
        return true;
    } catch (const KeysExhausted&) {
        note_exhausted();
        return false;
    }
}
