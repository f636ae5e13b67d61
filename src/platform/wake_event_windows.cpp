/*
 * Wakes waiters through one event shared by the process, made by the first prepare; a later
 * prepare clears an earlier wake-up.
 */
#include <windows.h>

#include <atomic>

#include "platform/wake_event.h"

namespace {
std::atomic<HANDLE> g_event{nullptr};
}

void wake_event_prepare() {
    if (HANDLE h = g_event.load()) {
        ResetEvent(h);
        return;
    }
    // Manual reset: once given, every waiter sees it.
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE none = nullptr;
    // When two threads prepare at once, the loser closes its own event and the winner's stays.
    if (!g_event.compare_exchange_strong(none, h)) CloseHandle(h);
}

void wake_event_notify() {
    if (HANDLE h = g_event.load()) SetEvent(h);
}

bool wake_event_wait(int64_t ms) {
    HANDLE h = g_event.load();
    // Kept below INFINITE so that the wait ends: -5 becomes 0, and 3000000000 becomes 0x7FFFFFFF.
    const DWORD wait = ms <= 0 ? 0 : ms >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(ms);
    if (h == nullptr) {
        Sleep(wait);
        return false;
    }
    return WaitForSingleObject(h, wait) == WAIT_OBJECT_0;
}
