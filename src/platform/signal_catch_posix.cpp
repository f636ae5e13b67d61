/*
 * Swaps a signal's handling through sigaction, keeping the one found as raw bytes in the caller's
 * SavedSignal until it is put back.
 */
#include <cstring>

#include "platform/signal_catch.h"

static_assert(sizeof(struct sigaction) <= sizeof(SavedSignal::bytes), "a sigaction fits a SavedSignal");

bool catch_signal(int sig, void (*handler)(int), SavedSignal* before) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    std::memcpy(before->bytes, &old, sizeof old);
    before->ignored = old.sa_handler == SIG_IGN;
    // Nothing has been installed yet, so returning here leaves the signal ignored.
    if (before->ignored) return false;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // Slow calls such as read resume after the handler instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
    return true;
}

void restore_signal(int sig, const SavedSignal& before) {
    struct sigaction old;
    std::memcpy(&old, before.bytes, sizeof old);
    ::sigaction(sig, &old, nullptr);
}

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }
