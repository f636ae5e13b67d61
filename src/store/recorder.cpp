// Records of runs that wait for the store.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "store/store.h"

// What the recorder's methods share. The mutex guards both the store pointer and the waiting list,
// and is also held during add_run(), so runs are written one at a time.
struct RunRecorder::State {
    std::mutex mutex;
    Store* store = nullptr;
    std::vector<Waiting> waiting;
};

RunRecorder::RunRecorder(Store* store) : state_(std::make_shared<State>()) { state_->store = store; }

// One try without waiting. A run is kept for flush() if there is no store or the failure is
// retryable; after any other failure only the returned status tells of it.
StoreStatus RunRecorder::record(RunRecord run) {
    std::lock_guard<std::mutex> g(state_->mutex);
    if (!state_->store) {
        const std::string why = "there is no store";
        state_->waiting.push_back({std::move(run), why});
        return StoreStatus::fail(StoreCode::CannotOpen, why);
    }
    StoreStatus s = state_->store->add_run(run);
    if (!s.ok() && s.retryable()) state_->waiting.push_back({std::move(run), s.message});
    return s;
}

namespace {

// Tries again after a retryable failure: 0.2 s, doubling up to 3.2 s, until
// the deadline. attempt() gives the status of one try; the last is returned.
template <typename Attempt>
StoreStatus with_back_off(int maxWaitMs, Attempt attempt) {
    // The deadline limits the pauses, not a running attempt, and is checked after a try: a wait of
    // 0 still gives one. With 1000 ms the tries start at about 0, 200, 600 and 1000 ms if each is
    // instant, the last pause being cut from 800 to 400.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxWaitMs);
    int pauseMs = 200;
    for (;;) {
        StoreStatus last = attempt();
        if (last.ok() || !last.retryable()) return last;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return last;
        const auto pause = std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(pauseMs), end - now);
        std::this_thread::sleep_for(pause);
        pauseMs = std::min(pauseMs * 2, 3200);
    }
}

}  // namespace

// Retries within maxWaitMs, then queues a copy, so the caller's run stays intact. The lock is
// taken inside each attempt and is free during the pauses, letting other threads record meanwhile.
StoreStatus RunRecorder::record_now(RunRecord& run, int maxWaitMs) {
    StoreStatus s = with_back_off(maxWaitMs, [&] {
        std::lock_guard<std::mutex> g(state_->mutex);
        if (!state_->store) return StoreStatus::fail(StoreCode::CannotOpen, "there is no store");
        return state_->store->add_run(run);
    });
    // CannotOpen is named besides retryable(), so that a run made without a store is kept as well.
    if (!s.ok() && (s.retryable() || s.code == StoreCode::CannotOpen)) {
        std::lock_guard<std::mutex> g(state_->mutex);
        state_->waiting.push_back({run, s.message});
    }
    return s;
}

// Tries every waiting run in each round, so one failure does not hold up those behind it. Stored
// runs leave the list at the end of the round and are not added again by the next.
StoreStatus RunRecorder::flush(int maxWaitMs) {
    return with_back_off(maxWaitMs, [&] {
        std::lock_guard<std::mutex> g(state_->mutex);
        if (state_->waiting.empty()) return StoreStatus::good();
        if (!state_->store) return StoreStatus::fail(StoreCode::CannotOpen, "there is no store");
        StoreStatus last = StoreStatus::good();
        std::vector<Waiting> still;
        for (Waiting& w : state_->waiting) {
            StoreStatus s = state_->store->add_run(w.run);
            if (s.ok()) continue;
            last = s;
            w.reason = s.message;
            // A record the store refuses for good stays here too: it is
            // reported with its reason, never dropped without a word.
            still.push_back(std::move(w));
        }
        state_->waiting = std::move(still);
        return state_->waiting.empty() ? StoreStatus::good() : last;
    });
}

// Returns a copy made under the lock, which the caller can read while other threads record or
// flush.
std::vector<RunRecorder::Waiting> RunRecorder::waiting() const {
    std::lock_guard<std::mutex> g(state_->mutex);
    return state_->waiting;
}
