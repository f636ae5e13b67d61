// Headless backend: keys come from a script, screens and beeps are recorded.
// When the script runs out of keys, read_key throws KeysExhausted so that a
// test ends with a clear failure instead of blocking.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "screen/backend.h"

struct KeysExhausted : std::runtime_error {
    KeysExhausted() : std::runtime_error("key script exhausted: the program asked for another key") {}
};

class HeadlessBackend : public Backend {
public:
    explicit HeadlessBackend(bool colour = true) : colour_(colour) {}

    void present(const Screen& screen) override;
    int read_key() override;
    void beep() override { ++beeps_; }
    bool is_colour() override { return colour_; }
    void shutdown() override {}

    // Queue keys. Plain text queues its characters; use the KEY_ codes of
    // kit.h for the others.
    void push_key(int key) { keys_.push_back(key); }
    void push_keys(const std::vector<int>& keys);
    void push_text(const std::string& text);
    size_t keys_left() const { return keys_.size(); }

    int beeps() const { return beeps_; }
    // The screen as presented just before each key was read, in order.
    const std::vector<Screen>& screens_at_keys() const { return at_keys_; }
    // The last screen presented.
    const Screen& last_screen() const { return last_; }
    // Beep count at the moment each key was read, in order.
    const std::vector<int>& beeps_at_keys() const { return beeps_at_keys_; }
    // Keep the screens and beep counts at each key (on by default; long
    // generated key scripts turn it off).
    void set_recording(bool on) { recording_ = on; }

private:
    bool colour_;
    std::deque<int> keys_;
    int beeps_ = 0;
    Screen last_{};
    bool recording_ = true;
    std::vector<Screen> at_keys_;
    std::vector<int> beeps_at_keys_;
};
