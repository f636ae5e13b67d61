/*
 * Moves bytes through two queues, one for each direction, whenever a caller names the present
 * time. advance() hands due bytes to the radio and queues its answers; send, take and readable
 * call it first, so that they work on the line's present state.
 */
#include "radio/sim_line.h"

#include <algorithm>
#include <string>

#include "radio/sim_radio.h"

void SimLine::send(uint8_t byte, int64_t now_ns) {
    advance(now_ns);
    if (!timing_) {
        toRadio_.push_back({byte, now_ns});
        advance(now_ns);
        return;
    }
    // A byte starts when the one before it is off the line: two sent at time 0 arrive at 2,291,666
    // and 4,583,332 ns.
    int64_t start = std::max(now_ns, toRadioFree_);
    toRadioFree_ = start + SIM_BYTE_NS;
    toRadio_.push_back({byte, toRadioFree_});
}

void SimLine::advance(int64_t now_ns) {
    while (!toRadio_.empty() && toRadio_.front().at <= now_ns) {
        Timed in = toRadio_.front();
        toRadio_.pop_front();
        std::string out = radio_.receive(in.byte);
        for (char c : out) {
            int64_t at = in.at;
            if (timing_) {
                toPcFree_ = std::max(in.at, toPcFree_) + SIM_BYTE_NS;
                at = toPcFree_;
            }
            toPc_.push_back({static_cast<uint8_t>(c), at});
        }
    }
}

int SimLine::take(uint8_t* buf, int max, int64_t now_ns) {
    advance(now_ns);
    int got = 0;
    while (got < max && !toPc_.empty() && toPc_.front().at <= now_ns) {
        buf[got++] = toPc_.front().byte;
        toPc_.pop_front();
    }
    return got;
}

bool SimLine::readable(int64_t now_ns) {
    advance(now_ns);
    return !toPc_.empty() && toPc_.front().at <= now_ns;
}

std::optional<int64_t> SimLine::next_event_ns() const {
    std::optional<int64_t> next;
    if (!toRadio_.empty()) next = toRadio_.front().at;
    if (!toPc_.empty() && (!next || toPc_.front().at < *next)) next = toPc_.front().at;
    return next;
}

void SimLine::clear() {
    toRadio_.clear();
    toPc_.clear();
    // The lowest time lets the next byte start at once.
    toRadioFree_ = toPcFree_ = INT64_MIN;
}
