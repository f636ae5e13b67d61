/*
 * Coordinates the radios that one command runs on several ports at once. A run claims its unit and
 * the radio's identity from the store through FleetSession, then keeps a LeaseKeeper alive while
 * it programs, whose thread renews both leases. The gate counts reads in progress, so that a run
 * can wait for the others to finish theirs. The gate, the ports seen per identity and the label
 * printer have a mutex apiece, so a slow label holds up no lookup.
 */
#include "cli/fleet_session.h"

#include <algorithm>
#include <cstdlib>

#include "cli/cli.h"
#include "cli/fleet_units.h"
#include "report/printer.h"

// ---------------------------------------------------------------- the gate

void IdentifyGate::begin_read() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++reading_;
}

void IdentifyGate::end_read() {
    std::lock_guard<std::mutex> lock(mutex_);
    --reading_;
    changed_.notify_all();
}

// A timeout returns just as a finished wait does, so the caller is not told which it was. The
// caller's own read must be ended first, or it waits out the whole limit on itself.
void IdentifyGate::wait_reads(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return reading_ == 0; });
}

// ---------------------------------------------------------------- the identities held

IdentityHolds::~IdentityHolds() {
    for (const IdentityClaim& c : claims_) (void)store_.release_identity(c);  // else its lease ends it
}

bool IdentityHolds::holds(const std::string& identity) const {
    return std::any_of(claims_.begin(), claims_.end(), [&](const IdentityClaim& c) { return c.identity == identity; });
}

// ---------------------------------------------------------------- the lease

LeaseKeeper::LeaseKeeper(Store& store, const Claim& claim, std::vector<IdentityClaim> identities, int leaseSeconds)
    : store_(store), claim_(claim), identities_(std::move(identities)), lease_(leaseSeconds),
      thread_([this] { keep(); }) {}

LeaseKeeper::~LeaseKeeper() {
    {
        // Setting done_ under the mutex keeps keep() from missing the wake between its test and
        // its sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void LeaseKeeper::keep() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A lease of 60 s is renewed every 15000 ms, and 50 ms is the floor for a lease of 0. The
    // environment's value replaces this without that floor.
    int everyMs = std::max(50, lease_ * 1000 / 4);
    if (const char* e = std::getenv("ZEPRAD_LEASE_RENEW_MS")) everyMs = std::atoi(e);
    if (everyMs <= 0) {
        changed_.wait(lock, [this] { return done_; });
        return;
    }
    const auto every = std::chrono::milliseconds(everyMs);
    while (!changed_.wait_for(lock, every, [this] { return done_; })) {
        // The store is called without the mutex, so a slow renewal does not block the destructor
        // from setting done_. Only this thread uses the copied claims, so they need no lock.
        lock.unlock();
        const StoreStatus s = store_.renew_claim(claim_, lease_);
        for (IdentityClaim& c : identities_) (void)store_.renew_identity(c, lease_);
        lock.lock();
        // Other errors leave the loop running, and the next interval tries again.
        if (s.code == StoreCode::LeaseLost) return;  // the run's end tells
    }
}

// ---------------------------------------------------------------- the session

FleetSession::FleetSession() : leaseSeconds_(fleet_lease_seconds()) {}

FleetSession& FleetSession::of(const RunContext& context, std::optional<FleetSession>& own) {
    if (context.fleetSession) return *context.fleetSession;
    return own.emplace();
}

StoreStatus FleetSession::claim_unit(Store& store, const std::string& fleet, const std::string& station,
                                     const std::string& port, const std::optional<std::string>& preferred,
                                     Claim* out) const {
    return store.claim_unit(fleet, station, port, leaseSeconds_, preferred, out);
}

std::unique_ptr<LeaseKeeper> FleetSession::keep_lease(Store& store, const Claim& claim,
                                                      const IdentityHolds* holds) const {
    // The identities are copied here, so one added to holds later is not renewed by this keeper.
    return std::make_unique<LeaseKeeper>(store, claim, holds ? holds->claims() : std::vector<IdentityClaim>{},
                                         leaseSeconds_);
}

StoreStatus FleetSession::hold_identity(Store& store, const std::string& fleet, const std::string& identity,
                                        const RunRecord& run, IdentityHolds& holds) const {
    if (holds.holds(identity)) return StoreStatus::good();
    IdentityClaim claim;
    const StoreStatus s = store.claim_identity(fleet, identity, run.uuid, run.station, run.port, leaseSeconds_, &claim);
    if (s.ok()) holds.add(claim);
    return s;
}

std::vector<std::string> FleetSession::ports_holding(const std::string& fleet, const std::string& identity,
                                                     const std::string& port) {
    std::lock_guard<std::mutex> lock(seenMutex_);
    // The newline keeps the two names apart: "ab" with "c" and "a" with "bc" get different keys.
    std::vector<std::string>& ports = seen_[fleet + '\n' + identity];
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    return ports;
}

std::vector<std::string> FleetSession::ports_seen(const std::string& fleet, const std::string& identity) {
    std::lock_guard<std::mutex> lock(seenMutex_);
    return seen_[fleet + '\n' + identity];
}

std::string FleetSession::print_label(const std::string& target, const std::string& title, const std::string& text) {
    std::lock_guard<std::mutex> lock(labelMutex_);
    std::unique_ptr<Printer> printer = make_printer(target);
    printer->set_job_title(title);
    if (!printer->open()) return printer->failure().empty() ? "it cannot be opened" : printer->failure();
    const bool sent = printer->write(text.data(), text.size());
    // The printer is closed even after a failed write, whose reason is kept; a close that fails
    // after a good write also counts as not printed.
    std::string why = sent ? std::string() : printer->failure();
    const bool closed = printer->close();
    if (sent && !closed) why = printer->failure();
    if (sent && closed) return std::string();
    return why.empty() ? "it stopped taking the label" : why;
}
