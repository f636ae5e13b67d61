// Waits for something a test can see (a file, a store's row, a process's
// end) rather than for a time: asks every stepMs until it holds, at most
// withinMs (a bound for a broken run, never the expected wait).
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

template <typename Done>
bool wait_until(Done done, int64_t withinMs = 60'000, int stepMs = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(withinMs);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
}
