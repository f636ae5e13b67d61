// Records of runs: the station's journal first, then the store.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "store/journal.h"
#include "store/store.h"

struct RunRecorder::State {
    std::mutex mutex;
    Store* store = nullptr;
    RunJournal* journal = nullptr;
    struct Kept {
        JournalEntry entry;
        bool journaled = false;
    };
    std::vector<Kept> waiting;
};

RunRecorder::RunRecorder(Store* store, RunJournal* journal) : state_(std::make_shared<State>()) {
    state_->store = store;
    state_->journal = journal;
}

RunJournal* RunRecorder::journal() const { return state_->journal; }

namespace {

// Tries again after a retryable failure: 0.2 s, doubling up to 3.2 s, until
// the deadline. attempt() gives the status of one try; the last is returned.
template <typename Attempt>
StoreStatus with_back_off(int maxWaitMs, Attempt attempt) {
    Clock& clock = clock_now();
    const int64_t end = clock.now_ms() + std::max(0, maxWaitMs);
    int pauseMs = 200;
    for (;;) {
        StoreStatus last = attempt();
        if (last.ok() || !last.retryable()) return last;
        const int64_t now = clock.now_ms();
        if (now >= end) return last;
        clock.sleep_ms(std::min<int64_t>(pauseMs, end - now));
        pauseMs = std::min(pauseMs * 2, 3200);
    }
}

const char* const NO_STORE = "there is no store";

}  // namespace

StoreStatus RunRecorder::record_entry(JournalEntry& e, int maxWaitMs, bool* stillHeld) {
    if (e.run.uuid.empty()) e.run.uuid = new_run_uuid();
    bool journaled = false;
    std::string why;
    if (state_->journal) journaled = state_->journal->put(e, &why);
    StoreStatus s = with_back_off(maxWaitMs, [&] {
        std::lock_guard<std::mutex> g(state_->mutex);
        if (!state_->store) return StoreStatus::fail(StoreCode::CannotOpen, NO_STORE);
        return RunJournal::write(*state_->store, e, stillHeld);
    });
    if (s.ok()) {
        if (journaled) state_->journal->remove(e);
        // The store answers again: what waits from earlier radios goes in too.
        (void)flush(0);
        return s;
    }
    e.reason = s.message;
    if (!journaled && state_->journal) e.reason += "; " + why;
    std::lock_guard<std::mutex> g(state_->mutex);
    // The same run's earlier record (its start) waits no more: this one stands for it.
    state_->waiting.erase(std::remove_if(state_->waiting.begin(), state_->waiting.end(),
                                         [&](const State::Kept& k) { return k.entry.run.uuid == e.run.uuid; }),
                          state_->waiting.end());
    state_->waiting.push_back({e, journaled});
    return s;
}

StoreStatus RunRecorder::record(RunRecord run) {
    JournalEntry e;
    e.run = std::move(run);
    return record_entry(e, 0);
}

StoreStatus RunRecorder::record_now(RunRecord& run, int maxWaitMs) {
    JournalEntry e;
    e.run = run;
    StoreStatus s = record_entry(e, maxWaitMs);
    run = e.run;
    return s;
}

StoreStatus RunRecorder::flush(int maxWaitMs) {
    return with_back_off(maxWaitMs, [&] {
        std::lock_guard<std::mutex> g(state_->mutex);
        if (state_->waiting.empty()) return StoreStatus::good();
        if (!state_->store) return StoreStatus::fail(StoreCode::CannotOpen, NO_STORE);
        StoreStatus last = StoreStatus::good();
        std::vector<State::Kept> still;
        for (State::Kept& k : state_->waiting) {
            StoreStatus s = RunJournal::write(*state_->store, k.entry);
            if (s.ok()) {
                if (k.journaled) state_->journal->remove(k.entry);
                continue;
            }
            last = s;
            k.entry.reason = s.message;
            // A record the store refuses for good stays here too: it is
            // reported with its reason, never dropped without a word.
            still.push_back(std::move(k));
        }
        state_->waiting = std::move(still);
        return state_->waiting.empty() ? StoreStatus::good() : last;
    });
}

std::vector<RunRecorder::Waiting> RunRecorder::waiting() const {
    std::lock_guard<std::mutex> g(state_->mutex);
    std::vector<Waiting> out;
    for (const State::Kept& k : state_->waiting) out.push_back({k.entry.run, k.entry.reason, k.journaled});
    return out;
}
