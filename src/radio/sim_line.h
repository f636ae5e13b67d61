// The serial line between the PC and a simulated radio, with or without the
// real line timing of 4800 baud, 8 data bits, no parity, 2 stop bits: each
// byte occupies the line for 11 bit times (about 2.29 ms) in each direction,
// one byte after the other. A byte sent by the PC reaches the radio when it
// has crossed the line; the radio answers at once, and its bytes become
// readable on the PC side when they have crossed the line back. Without
// timing every byte arrives the moment it is sent.
//
// Times are nanoseconds on whatever clock the caller uses; nothing here
// waits: the caller sleeps until next_event_ns() and calls advance().
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

class SimRadio;

constexpr int64_t SIM_BYTE_NS = 11LL * 1'000'000'000LL / 4800;  // one byte on the line

class SimLine {
public:
    SimLine(SimRadio& radio, bool timing) : radio_(radio), timing_(timing) {}

    bool timing() const { return timing_; }
    // The PC puts a byte on the line at now_ns.
    void send(uint8_t byte, int64_t now_ns);
    // Deliver to the radio every byte that has reached it by now_ns.
    void advance(int64_t now_ns);
    // Take up to max radio bytes that have reached the PC by now_ns.
    int take(uint8_t* buf, int max, int64_t now_ns);
    bool readable(int64_t now_ns);
    // When the next byte reaches either end (nothing when the line is idle).
    std::optional<int64_t> next_event_ns() const;
    bool idle() const { return toRadio_.empty() && toPc_.empty(); }
    void clear();

private:
    struct Timed {
        uint8_t byte;
        int64_t at;
    };
    SimRadio& radio_;
    bool timing_;
    std::deque<Timed> toRadio_, toPc_;
    int64_t toRadioFree_ = INT64_MIN, toPcFree_ = INT64_MIN;
};
