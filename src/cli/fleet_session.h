// What the radios of one fleet command share, on whichever port they run:
// the gate of the radios identified at once, the identities an audit has
// seen, the lease its claims hold and the keeping of it, the label printer.
// A command makes one session (cli_run, beside the store of its records)
// and each port's run reaches it through its request; a run that finds
// none makes its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/store.h"

class Printer;
struct CliRequest;

// The radios of one command read at once on several ports: a radio that
// already holds a unit's identity must get that unit, so a radio that holds
// none takes the next waiting unit only once no other port is still reading
// its radio (and those that hold an identity have taken their units).
class IdentifyGate {
public:
    void begin_read();
    // The read (and an identity's claim) is over.
    void end_read();
    // Wait until no port reads, at most the time given.
    void wait_reads(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int reading_ = 0;
};

// A port's turn in a gate, ended once whichever way the run goes.
class GateRead {
public:
    explicit GateRead(IdentifyGate& gate) : gate_(gate) { gate_.begin_read(); }
    ~GateRead() { end(); }
    GateRead(const GateRead&) = delete;
    GateRead& operator=(const GateRead&) = delete;
    void end() {
        if (open_) gate_.end_read();
        open_ = false;
    }
    // The turn ended, then the wait until no other port reads.
    void end_and_wait(std::chrono::milliseconds limit) {
        end();
        gate_.wait_reads(limit);
    }

private:
    IdentifyGate& gate_;
    bool open_ = true;
};

// The identities a radio's run holds in the store (claim_identity: one
// holder at a time among every station sharing the store), let go when the
// run ends; a claim not let go ends with its lease.
class IdentityHolds {
public:
    explicit IdentityHolds(Store& store) : store_(store) {}
    ~IdentityHolds();
    IdentityHolds(const IdentityHolds&) = delete;
    IdentityHolds& operator=(const IdentityHolds&) = delete;
    void add(const IdentityClaim& claim) { claims_.push_back(claim); }
    bool holds(const std::string& identity) const;
    const std::vector<IdentityClaim>& claims() const { return claims_; }

private:
    Store& store_;
    std::vector<IdentityClaim> claims_;
};

// Keeps a claim's lease from running out while its radio is programmed (a
// slow line, a cable on a far host): renewed every quarter of the lease
// (or every ZEPRAD_LEASE_RENEW_MS; 0: never, for a test that lets a lease
// run out) from a thread of its own, so that the line's timing never waits
// on the store. The store pushes the lease out to at least a whole lease
// from each renewal.
class LeaseKeeper {
public:
    // The claim is copied: the run's own is never touched from the thread.
    // The identities held for the run are renewed with it.
    LeaseKeeper(Store& store, const Claim& claim, std::vector<IdentityClaim> identities, int leaseSeconds);
    ~LeaseKeeper();
    LeaseKeeper(const LeaseKeeper&) = delete;
    LeaseKeeper& operator=(const LeaseKeeper&) = delete;

private:
    void keep();
    Store& store_;
    Claim claim_;
    std::vector<IdentityClaim> identities_;
    const int lease_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

struct RunContext;

class FleetSession {
public:
    FleetSession();
    FleetSession(const FleetSession&) = delete;
    FleetSession& operator=(const FleetSession&) = delete;

    // The session of the request's command, else one of the run's own (own
    // holds it).
    static FleetSession& of(const RunContext& context, std::optional<FleetSession>& own);

    // The seconds a claim of this command holds its unit (fleet_lease_seconds, read once).
    int lease_seconds() const { return leaseSeconds_; }

    // The gate of a program's radios (identities first) and of an audit's
    // (each identity seen on every port before any is judged).
    IdentifyGate& program_gate() { return programGate_; }
    IdentifyGate& audit_gate() { return auditGate_; }

    // A unit claimed for this command's radio on port (preferred: that
    // unit, else the next waiting one), for this session's lease.
    StoreStatus claim_unit(Store& store, const std::string& fleet, const std::string& station, const std::string& port,
                           const std::optional<std::string>& preferred, Claim* out) const;
    // The claim's lease, and those of the identities held, kept while it
    // lives (programming).
    std::unique_ptr<LeaseKeeper> keep_lease(Store& store, const Claim& claim, const IdentityHolds* holds) const;
    // The identity of fleet held for run (its uuid, station and port) until
    // holds ends: Ok (held already too), Held (another run identifies a
    // radio of that identity: the message names where), or the store's error.
    StoreStatus hold_identity(Store& store, const std::string& fleet, const std::string& identity, const RunRecord& run,
                              IdentityHolds& holds) const;

    // The ports whose radio holds identity in this command (port added among them).
    std::vector<std::string> ports_holding(const std::string& fleet, const std::string& identity,
                                           const std::string& port);
    std::vector<std::string> ports_seen(const std::string& fleet, const std::string& identity);

    // A label printed on target, one at a time whichever port asks: empty
    // when it was printed, else why not.
    std::string print_label(const std::string& target, const std::string& title, const std::string& text);

private:
    const int leaseSeconds_;
    IdentifyGate programGate_;
    IdentifyGate auditGate_;
    std::mutex seenMutex_;
    std::map<std::string, std::vector<std::string>> seen_;  // fleet and identity -> ports
    std::mutex labelMutex_;
};
