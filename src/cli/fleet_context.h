// What the fleet's commands share (fleet_units.h has the commands): the
// fleet and its store, the run records and claims of its radios, the gates
// of the radios read at once, the label.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include "cli/cmd_formats.h"
#include "cli/commands.h"
#include "cli/history.h"
#include "cli/output.h"
#include "cli/radio_session.h"
#include "config/catalogue.h"
#include "config/export_text.h"
#include "config/layout.h"
#include "config/record.h"
#include "config/roster.h"
#include "platform/clock.h"
#include "platform/text_escape.h"
#include "radio/run.h"
#include "radio/verify.h"
#include "report/printer.h"
#include "store/store.h"
#include "cli/fleet_label.h"
#include "cli/fleet_units.h"

namespace fleet {

using json = nlohmann::ordered_json;

// A notifier whose messages are only kept (for a test whose messages are
// told in other words).
class KeptNotifier {
public:
    KeptNotifier() : sink_(std::fopen("/dev/null", "w")), notifier_(sink_ ? sink_ : stderr, options()) {}
    ~KeptNotifier() {
        if (sink_) std::fclose(sink_);
    }
    CliNotifier& operator*() { return notifier_; }
    std::vector<CliMessage> messages() const { return notifier_.messages(); }

private:
    static CliNotifier::Options options() {
        CliNotifier::Options o;
        o.quiet = true;
        return o;
    }
    std::FILE* sink_;
    CliNotifier notifier_;
};

struct FleetContext {
    std::unique_ptr<Store> owned;  // only when the run has no store of its records
    Store* store = nullptr;
    // The recorder of the runs: the command's (with the store of its
    // records), else one of its own over owned.
    std::unique_ptr<RunJournal> ownedJournal;
    std::unique_ptr<RunRecorder> ownedRecorder;
    RunRecorder* recorder = nullptr;
    std::string shownStore;
    FleetInfo fleet;
    PlanVersion current;
    RunStamp stamp;  // the station, operator and work order of the command's runs
    RadioRecord plan{};
};

// The radios of one program read at once on several ports: a radio that
// already holds a unit's identity must get that unit, so a radio that holds
// none takes the next waiting unit only once no other port is still reading
// its radio (and those that hold an identity have taken their units).
class IdentifyGate {
public:
    void begin_read() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++reading_;
    }
    // The read (and an identity's claim) is over.
    void end_read() {
        std::lock_guard<std::mutex> lock(mutex_);
        --reading_;
        changed_.notify_all();
    }
    // Wait until no port reads, at most the time given.
    void wait_reads(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [this] { return reading_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int reading_ = 0;
};

extern IdentifyGate g_identifyGate;
// The radios of one audit read at once: one identity on two of them is
// told for both, once every port has read its radio.
extern IdentifyGate g_auditGate;
extern std::mutex g_labelMutex;

// Keeps a claim's lease from running out while its radio is programmed (a
// slow line, a cable on a far host): renewed every quarter of the lease
// (or every ZEPRAD_LEASE_RENEW_MS; 0: never, for a test that lets a lease
// run out) from a thread of its own, so that the line's timing never waits
// on the store. The store pushes the lease out to at least a whole lease
// from each renewal.
class LeaseKeeper {
public:
    // The claim is copied: the run's own is never touched from the thread.
    LeaseKeeper(Store& store, const Claim& claim, int leaseSeconds)
        : store_(store), claim_(claim), lease_(leaseSeconds), thread_([this] { keep(); }) {}
    ~LeaseKeeper() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    void keep() {
        std::unique_lock<std::mutex> lock(mutex_);
        int everyMs = std::max(50, lease_ * 1000 / 4);
        if (const char* e = std::getenv("ZEPRAD_LEASE_RENEW_MS")) everyMs = std::atoi(e);
        if (everyMs <= 0) {
            changed_.wait(lock, [this] { return done_; });
            return;
        }
        const auto every = std::chrono::milliseconds(everyMs);
        while (!changed_.wait_for(lock, every, [this] { return done_; })) {
            lock.unlock();
            const StoreStatus s = store_.renew_claim(claim_, lease_);
            lock.lock();
            if (s.code == StoreCode::LeaseLost) return;  // the run's end tells
        }
    }
    Store& store_;
    Claim claim_;
    const int lease_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread thread_;
};

// Ends the read's part of the gate once, whichever way the run goes.
struct GateRead {
    IdentifyGate& gate;
    bool open = true;
    explicit GateRead(IdentifyGate& g = g_identifyGate) : gate(g) { gate.begin_read(); }
    void end() {
        if (open) gate.end_read();
        open = false;
    }
    ~GateRead() { end(); }
};

std::unique_ptr<Store> open_store(const CliRequest& request, CliNotifier& notifier, std::string* urlUsed = nullptr);
void store_error(CliNotifier& notifier, const StoreStatus& s);
bool plan_record(const PlanVersion& v, RadioRecord& out, std::string* why);
int open_fleet(const CliRequest& request, CliNotifier& notifier, FleetContext& ctx);
bool unit_record(FleetContext& ctx, const std::string& unit, int version, RadioRecord& out, std::string* why);
int load_plan(const std::string& path, RadioRecord& plan, CliNotifier& notifier, CommandResult& result);
std::vector<RosterIssue> units_programmable(const RadioRecord& plan, const std::vector<RosterUnit>& units,
                                            const std::string& input);
int tell_refusals(const std::vector<RosterIssue>& refusals, CliNotifier& notifier, CommandResult& result);
int read_roster_file(const std::string& path, const RadioRecord& plan, const std::string& key, Roster& roster,
                     CliNotifier& notifier, CommandResult& result);
std::vector<UnitInfo> unit_infos(const std::vector<RosterUnit>& units);
RunRecord begin_run(const std::string& port, const char* command, const FleetContext& ctx);
void finish_run(RunRecord& run, const CommandResult& result, const CliNotifier& notifier, double t0);
void record_run(FleetContext& ctx, RunRecord& run, CliNotifier& notifier, CommandResult& result);
int record_failed(FleetContext& ctx, RunRecord& run, CliNotifier& notifier, CommandResult& result, double t0);
void finish_records(FleetContext& ctx, CliNotifier& notifier);
void end_claim_told(const StoreStatus& s, bool stillHeld, const Claim& claim, CliNotifier& notifier);
StoreStatus end_claim_recorded(FleetContext& ctx, const Claim& claim, bool programmed, bool touched, int planVersion,
                               RunRecord& run, CommandResult& result, bool* still);
StoreStatus end_programming(FleetContext& ctx, const Claim& claim, int planVersion, const RunResult& prog,
                            std::string sent, const RadioRecord& readback, RunRecord& run, CommandResult& result,
                            CliNotifier& notifier, double t0, bool* still);
StoreStatus start_claimed_run(FleetContext& ctx, Claim& claim, RunRecord& run, CommandResult& result);
std::vector<std::string> ports_holding(const std::string& fleet, const std::string& identity, const std::string& port);
std::vector<std::string> ports_seen(const std::string& fleet, const std::string& identity);
std::string join_keys(const std::vector<FieldChange>& changes);

}  // namespace fleet
