// The store: fleets, their plan versions and units, every configuration
// image read from or written to a radio, and every run, in one database.
//
// Two backends stand behind this one interface: SQLite (the default, a file
// in the state folder; WAL, a bounded busy timeout, BEGIN IMMEDIATE for the
// claims) and PostgreSQL (libpq; a claim is one transaction with SELECT ...
// FOR UPDATE SKIP LOCKED). Both hold the same schema (numbered migrations and
// a version table).
//
// Rules for callers:
// - No call throws, but for std::bad_alloc when memory runs out (open and
//   copy_store turn even that into a status). Every call returns a
//   StoreStatus; look at it. A status whose retryable() is true (the
//   database was locked past the busy timeout, or the connection to the
//   server was lost) means nothing was written: the same call may be made
//   again later (RunRecorder does that for the records of runs).
// - A write is one transaction: it is done whole or not at all.
// - One Store may be used from several threads; its calls are serialised
//   (one connection). Several Stores (threads, processes, stations) on one
//   database are safe too: that is what the claims are for.
// - Touch the store only at a radio's start and end, never inside the
//   line's timing: every call may wait up to the busy timeout.
// - No message of a status, no text of shown_url(), ever holds a password.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The schema this program reads and writes.
inline constexpr int STORE_SCHEMA_VERSION = 4;

enum class StoreCode {
    Ok,
    NotFound,        // no such fleet, unit, version, run or image
    Exists,          // a fleet of that name, a unit name twice, a copy into a store with fleets
    NothingToClaim,  // every unit is taken, done or held by another lease
    Held,            // the unit asked for is held by another live claim
    LeaseLost,       // the claim's lease ran out and the unit went to another claim
    Invalid,         // an argument that makes no sense (an empty name, a bad URL)
    CannotOpen,      // the database cannot be opened or reached (a folder, no such server, refused)
    CannotWrite,     // a write failed: read-only, disk full, I/O error
    NewerSchema,     // the store was made by a newer program
    OlderSchema,     // the store needs `zeprad store migrate` (opened without migrating)
    Damaged,         // the store is not a store of this program, or a row cannot be read
    Locked,          // another connection held the database past the busy timeout (retryable)
    Lost,            // the connection to the server was lost (retryable)
    Internal,        // anything else (out of memory, an unexpected database error)
};

struct [[nodiscard]] StoreStatus {
    StoreCode code = StoreCode::Ok;
    std::string message;  // a whole sentence for the user; empty when ok

    bool ok() const { return code == StoreCode::Ok; }
    explicit operator bool() const { return ok(); }
    // Nothing was written; the same call may succeed later.
    bool retryable() const { return code == StoreCode::Locked || code == StoreCode::Lost; }

    static StoreStatus good() { return {}; }
    static StoreStatus fail(StoreCode c, std::string m) { return {c, std::move(m)}; }
};

// ---------------------------------------------------------------------------
// Where a store is.

enum class StoreKind { Sqlite, Postgres };

struct StoreLocation {
    StoreKind kind = StoreKind::Sqlite;
    std::string target;  // SQLite: the file's path; PostgreSQL: the libpq connection string as given
};

// "sqlite:PATH" (PATH absolute or relative to the working folder), a
// PostgreSQL URI ("postgresql://..." or "postgres://...") or any libpq
// connection string ("host=... dbname=..."; recognised by a "key=value"
// first word). A bare path (no scheme, no '=') is taken as a SQLite file.
StoreStatus parse_store_url(const std::string& url, StoreLocation* out);

// The default store: sqlite:$XDG_STATE_HOME/zeprad/zeprad.sqlite
// (~/.local/state/zeprad/zeprad.sqlite when XDG_STATE_HOME is unset, empty
// or relative).
std::string default_store_url();

// The store to use: --store URL when given, else `store = "..."` of the
// settings file when set, else the default. (The caller passes the two
// values; empty means not given.)
std::string store_url_in_force(const std::string& commandLine, const std::string& settingsFile);

// url as it may be printed: a PostgreSQL connection string rebuilt from
// what libpq's parser reads in it, every password as ***
// ("postgresql://ann:***@db/zeprad", "user=ann password=*** host=db"), and
// one libpq cannot parse as UNPARSED_CONNINFO; a SQLite path as it is.
std::string mask_store_url(const std::string& url);
inline constexpr const char* UNPARSED_CONNINFO = "the connection string (not shown: it does not parse)";

// A value of the settings file as --show-settings may show it: the store's
// URL (key "store") as mask_store_url shows it, any other as it is.
std::string shown_setting(const char* key, const std::string& value);

// ---------------------------------------------------------------------------
// Rows.

struct FleetInfo {
    std::string name;
    std::string identityKey;  // the catalogue key of the units' identity ("selcall.ani_code")
    int currentVersion = 0;   // the newest plan version (filled by the store)
    std::string created;      // UTC "2026-12-24T20:41:07Z" (filled by the store)
};

struct PlanVersion {
    int version = 0;         // 1, 2, ... (given by the store on add)
    std::string format;      // how plan holds it: "dat" (the data file's image) or "toml"
    std::string plan;        // the plan's bytes (kept in the images, by SHA-256)
    std::string planSha256;  // filled by the store
    std::string message;     // -m TEXT, or empty
    std::string time;        // UTC (filled by the store)
};

// The unit's state words as the fleet commands show them. The store keeps
// the word; "out of date" is for the fleet layer to work out from
// onRadioVersion against the fleet's current version.
inline constexpr const char* UNIT_WAITING = "waiting";
inline constexpr const char* UNIT_PROGRAMMED = "programmed";
inline constexpr const char* UNIT_FAILED = "failed";
inline constexpr const char* UNIT_DRIFT = "drift";
// Programming began (the unit's run is under way, or was cut off: a radio
// may hold the unit's identity). --next never hands such a unit to another
// radio; the radio that holds its identity is programmed as it again.
inline constexpr const char* UNIT_RUNNING = "running";
inline constexpr const char* UNIT_INTERRUPTED = "interrupted";
// What fleet show says of an interrupted unit.
inline constexpr const char* INTERRUPTED_REASON = "may be on a radio: program that radio again, or release the unit";

// The reason of a programmed unit whose values changed since its radio was
// programmed (a roster change on the same plan version), before the keys
// that changed: the unit is out of date.
inline constexpr const char* VALUES_CHANGED_REASON = "its values changed: ";

// What a roster change on the same plan version did (update_roster), by unit name.
struct RosterChanges {
    std::vector<std::string> added, retired, changed;
};

struct UnitInfo {
    std::string name;
    int position = 0;  // roster order, 1-based (filled by the store from the list's order)
    // The unit's values for a plan version, by catalogue key, as the TOML
    // export writes them (a roster's non-empty cells).
    std::map<std::string, std::string> overrides;
    std::string identity;  // the identity key's value for this unit
    std::string state = UNIT_WAITING;
    std::string reason;  // why it failed, or what drifted
    bool retired = false;
    int onRadioVersion = 0;  // the plan version last programmed and verified, 0 none
    int64_t lastRunId = 0;   // 0 none
    // The live claim, if any (filled by the store).
    std::string claimStation, claimPort;
    int64_t leaseUntil = 0;  // seconds since 1970 (the database's clock)
    int64_t claimSince = 0;  // when the claim was taken (the database's clock)
};

// Which commands make runs, in the history's words.
// command: "read", "program", "verify", "plan", "audit", "restore".
// result: "read", "verified", "differs", "failed", "stopped", "planned",
// "conforms", "out of date", "drift", "unknown"; and "running" for a run
// recorded at its start, shown "interrupted" once its lease has passed.
struct RunRecord {
    int64_t id = 0;  // given by the store on add
    // The run's own id, made on the station (a UUID) when it began: a
    // record written twice is kept once. Filled by the store when empty.
    std::string uuid;
    std::string time;     // UTC "2026-12-24T20:41:07Z", when the run started
    std::string station;  // the station's name (the settings' or --station; the host name by default)
    std::string port;     // the port's address as given
    std::string byId;     // its /dev/serial/by-id name, or empty
    std::string model;    // as the radio told it, or empty
    std::string version;  // the radio's software version, or empty
    std::string command;
    std::string file;         // the file named on the command line, or empty
    std::string fleet, unit;  // empty when the run was not a fleet's
    int planVersion = 0;      // 0 none
    // SHA-256 (64 lower-case hex digits) of: the image sent (program,
    // restore) or expected (verify, audit, plan); the radio's image read
    // before programming (the backup); the image read back after (or the
    // image a read gave). Empty: none.
    std::string sentSha256, backupSha256, readBackSha256;
    // The bytes of those images, when the store should keep them (put in
    // the same transaction as the run; the SHA-256 above is then filled
    // from them when empty, and must match when not).
    std::optional<std::string> sentImage, backupImage, readBackImage;
    std::string result;
    std::string reason;   // for a run that did not succeed: the first error
    int differences = 0;  // fields that differ
    double seconds = 0;   // the run's duration
    // Who ran it and for what (--operator, --work-order; empty: not said),
    // and what the user was told to do about the radio after a failure.
    std::string operatorName, workOrder, advice;
};

// The text members of a run, each once: its column in the store's runs
// table and its key in a station's journal. A record kept by an earlier
// version may lack some: they are then empty.
struct RunTextField {
    const char* column;
    const char* key;
    std::string RunRecord::*member;
};
inline constexpr RunTextField RUN_TEXT_FIELDS[] = {
    {"uuid", "uuid", &RunRecord::uuid},
    {"time", "time", &RunRecord::time},
    {"station", "station", &RunRecord::station},
    {"port", "port", &RunRecord::port},
    {"by_id", "by_id", &RunRecord::byId},
    {"model", "model", &RunRecord::model},
    {"version", "version", &RunRecord::version},
    {"command", "command", &RunRecord::command},
    {"file", "file", &RunRecord::file},
    {"fleet", "fleet", &RunRecord::fleet},
    {"unit", "unit", &RunRecord::unit},
    {"sent_sha256", "sent_sha256", &RunRecord::sentSha256},
    {"backup_sha256", "backup_sha256", &RunRecord::backupSha256},
    {"readback_sha256", "readback_sha256", &RunRecord::readBackSha256},
    {"result", "result", &RunRecord::result},
    {"reason", "reason", &RunRecord::reason},
    {"operator_name", "operator", &RunRecord::operatorName},
    {"work_order", "work_order", &RunRecord::workOrder},
    {"advice", "advice", &RunRecord::advice},
};

// The name a port is known by beside its address, as its files are named:
// the last part of a device's path ("ttyUSB0", "usb-FTDI_...-if00-port0"),
// HOST-PORT of a line on another computer ("bench2-4001", "fe80__1-4001").
std::string port_name(std::string_view address);

struct RunFilter {
    std::string since;  // UTC in the form above; runs at or after it
    // Runs on this port: its address, its by-id name, or the port_name of
    // either ("/dev/ttyUSB0", "ttyUSB0", "bench2-4001").
    std::string port;
    std::string fleet, unit;
    int64_t afterId = 0;  // runs with a greater id
    size_t limit = 0;     // 0: all
};

struct Claim {
    int64_t unitId = 0;
    std::string fleet, unit;
    std::string token;  // the claim's own random token
    std::string station, port;
    int64_t leaseUntil = 0;
    // The run that programs the unit (start_programming), whose lease the
    // renewals push out with the claim's.
    std::string runUuid;
};

// Who identifies a radio of this identity now: one holder (a fleet's run
// on a station) at a time, among every station that shares the store.
struct IdentityClaim {
    std::string fleet, identity;
    std::string runUuid;  // the holder: the run that identifies
    std::string station, port;
    int64_t since = 0;       // when the holder took it (the database's clock, seconds since 1970)
    int64_t leaseUntil = 0;  // when it ends unless renewed (the same clock)
    bool live = false;       // its lease has not run out (as identity_claim reads it)
};

// What the store knows of the claim on a unit and of its programming
// (fleet release tells it).
struct UnitClaim {
    std::string unit;
    std::string state;     // the unit's state word as kept ("running" while a run is or was under way)
    bool claimed = false;  // a claim stands, its lease live or not
    bool live = false;     // its lease has not run out
    std::string station, port;
    std::string since, leaseUntil;  // UTC "2026-12-24T20:41:07Z"; empty without a claim
    // Programming began (the unit is running or interrupted): a radio may
    // hold the unit. runId: the run it began with (0 none).
    bool programmingBegan = false;
    int64_t runId = 0;
    std::string runTime, runStation, runPort, runResult;  // of that run, when the store holds it
};

struct StoreCounts {
    StoreKind kind = StoreKind::Sqlite;
    int schemaVersion = 0;
    int64_t fleets = 0, planVersions = 0, units = 0, runs = 0, images = 0;
    int64_t imageBytes = 0;  // the images' bytes together
    int64_t sizeBytes = 0;   // the database's size (the file, or pg_database_size)
};

// ---------------------------------------------------------------------------
// The store.

// How long a call to the store's server may wait for its answer: 45 s, or
// ZEPRAD_STORE_TIMEOUT_MS (100..600000) when set.
int store_call_timeout_ms();
// How much longer a call waits once a stop has come.
inline constexpr int STORE_STOP_GRACE_MS = 500;

struct StoreOpenOptions {
    // Make the SQLite file (and its folder, mode 0700) when it does not
    // exist. Off: a missing file is CannotOpen.
    bool create = true;
    // Bring an empty or older store to STORE_SCHEMA_VERSION. Off: the store
    // is opened as it is (for `store check`, which only looks); its
    // schema_version() tells, and a store of a newer schema is still
    // refused (NewerSchema).
    bool migrate = true;
    // How long one call waits for a lock another connection holds; bounded.
    int busyTimeoutMs = 5000;
    // PostgreSQL: seconds to wait for the connection (connect_timeout;
    // one in the connection string wins).
    int connectTimeoutSeconds = 10;
    // PostgreSQL: how long one call waits for the server's answer (and the
    // opening for the connection, at most) before it gives up the call (the
    // server is asked to cancel it, the connection is made anew at the next
    // call) and says so (Lost). Longer than the server's own limit on a
    // statement, so that a slow statement is the server's error first.
    int callTimeoutMs = store_call_timeout_ms();
    // Asked while a call waits; once true, no call waits more than
    // STORE_STOP_GRACE_MS longer (the answer of a live server still comes,
    // so that the record of a stopped run is written).
    std::function<bool()> stopRequested;
};

class Store {
public:
    virtual ~Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Open (and, as options say, make and migrate) the store at url. On
    // failure: null, with *status saying why (CannotOpen, NewerSchema,
    // OlderSchema, Damaged, Locked, ...).
    static std::unique_ptr<Store> open(const std::string& url, const StoreOpenOptions& options, StoreStatus* status);

    virtual StoreKind kind() const = 0;
    // The store may only be read here (a file or mount this program may not
    // write): reads are served, every write fails (CannotWrite, saying so).
    virtual bool read_only() const = 0;
    // The URL with any password masked.
    virtual std::string shown_url() const = 0;
    // The schema version the database holds (after open: STORE_SCHEMA_VERSION
    // unless opened without migrate).
    virtual int schema_version() const = 0;
    // Bring the store to STORE_SCHEMA_VERSION (`zeprad store migrate`);
    // *from: the version it had.
    virtual StoreStatus migrate(int* from) = 0;
    virtual StoreStatus counts(StoreCounts* out) = 0;

    // Fleets. create_fleet stores the fleet, its plan version 1 and its
    // units in one transaction (Exists when the name is taken).
    virtual StoreStatus create_fleet(const FleetInfo& fleet, PlanVersion& version1,
                                     const std::vector<UnitInfo>& units) = 0;
    virtual StoreStatus find_fleet(const std::string& name, FleetInfo* out) = 0;
    virtual StoreStatus list_fleets(std::vector<FleetInfo>* out) = 0;
    // The next plan version with the whole roster for it (in roster order):
    // units not yet in the fleet are added as waiting; units of the fleet
    // missing from `units` must be given with retired set, or the call is
    // Invalid. One transaction; version.version is set.
    virtual StoreStatus add_plan_version(const std::string& fleet, PlanVersion& version,
                                         const std::vector<UnitInfo>& units) = 0;
    // version 0: the current one.
    virtual StoreStatus plan_version(const std::string& fleet, int version, PlanVersion* out) = 0;
    virtual StoreStatus plan_versions(const std::string& fleet, std::vector<PlanVersion>* out) = 0;

    // Units, in roster order, with their values for the current version
    // (retired ones too, marked).
    virtual StoreStatus units(const std::string& fleet, std::vector<UnitInfo>* out) = 0;
    virtual StoreStatus find_unit(const std::string& fleet, const std::string& unit, UnitInfo* out) = 0;
    // The unit whose identity (its latest values) is identity, one in
    // service before a retired one; NotFound when none.
    virtual StoreStatus find_unit_by_identity(const std::string& fleet, const std::string& identity, UnitInfo* out) = 0;
    // A unit's values (and identity) as they were in an earlier plan version.
    virtual StoreStatus unit_values(const std::string& fleet, const std::string& unit, int version,
                                    std::map<std::string, std::string>* overrides, std::string* identity) = 0;
    // Set a unit's state word and reason (audit: drift, conforms -> programmed);
    // runId 0 keeps its last run.
    virtual StoreStatus set_unit_state(const std::string& fleet, const std::string& unit, const std::string& state,
                                       const std::string& reason, int64_t runId) = 0;

    // Images, by SHA-256; each kept once.
    virtual StoreStatus put_image(std::string_view bytes, std::string* sha256) = 0;
    virtual StoreStatus get_image(const std::string& sha256, std::string* bytes) = 0;

    // Runs. add_run stores the run (and its images) in one transaction and
    // sets run.id. A run whose uuid the store holds already is kept once:
    // a record written again replaces only a "running" one (its start).
    virtual StoreStatus add_run(RunRecord& run) = 0;
    // A run begins: recorded "running" (its uuid set when empty) with a
    // lease of leaseSeconds that renew_run pushes out while it lasts; its
    // end, add_run of the same uuid, completes it. A running run whose
    // lease has passed is shown "interrupted".
    virtual StoreStatus start_run(RunRecord& run, int leaseSeconds) = 0;
    virtual StoreStatus renew_run(const std::string& uuid, int leaseSeconds) = 0;
    // Several runs in one transaction (all or none); ids set.
    virtual StoreStatus add_runs(std::vector<RunRecord>& runs) = 0;
    // In the order they were added (oldest first).
    virtual StoreStatus runs(const RunFilter& filter, std::vector<RunRecord>* out) = 0;
    virtual StoreStatus find_run(int64_t id, RunRecord* out) = 0;

    // Claims. Take a unit of fleet for station/port for leaseSeconds, in
    // one transaction that never gives one unit to two live claims:
    // - preferredUnit set (the radio already holds that unit's identity):
    //   that unit, whatever its state, unless retired (Invalid), unknown
    //   (NotFound) or held by another live claim (Held, whose message names
    //   the station, the port and the claim's times);
    // - otherwise the first unit in roster order that is waiting or failed,
    //   not retired and not held by a live claim (NothingToClaim when none):
    //   never one whose programming began (running, interrupted).
    // A claim whose lease has run out holds nothing.
    virtual StoreStatus claim_unit(const std::string& fleet, const std::string& station, const std::string& port,
                                   int leaseSeconds, const std::optional<std::string>& preferredUnit, Claim* out) = 0;
    // Programming of the claimed unit begins: run (its start: station, port,
    // unit, plan version, backup image) is recorded "running" with the
    // claim's lease, and the unit becomes running, in one transaction.
    // claim.runUuid is set. LeaseLost when the claim is no longer held.
    virtual StoreStatus start_programming(Claim& claim, RunRecord& run, int leaseSeconds) = 0;
    // Push the lease out to at least leaseSeconds from now (the database's
    // clock has whole seconds: one more is added) (LeaseLost when it ran out
    // and another claim took the unit), and its run's with it.
    virtual StoreStatus renew_claim(Claim& claim, int leaseSeconds) = 0;
    // Let the unit go unchanged (the radio was not programmed).
    virtual StoreStatus release_claim(const Claim& claim) = 0;
    // End the claim with its run, in one transaction: the run is added
    // (run.id set), the unit becomes programmed with onRadioVersion =
    // planVersion, or failed with the run's reason (interrupted when the
    // radio was touched: programming began). The run is added even when the
    // lease was lost (then *stillHeld is false and the unit is left to its
    // new claim). The same end written again (its first answer lost) is
    // one end: *stillHeld is true when this run is the unit's last.
    virtual StoreStatus complete_claim(const Claim& claim, int planVersion, RunRecord& run, bool* stillHeld) = 0;
    virtual StoreStatus fail_claim(const Claim& claim, RunRecord& run, bool* stillHeld, bool radioTouched = false) = 0;

    // Claims for an identity. A fleet's run that has read a radio's identity
    // takes the identity's claim before it chooses (and programs) the unit
    // of that identity, and lets it go after: of two stations that find
    // radios of one identity at once, one goes on and the other is told who
    // holds it. A claim is a row of the store (one per fleet and identity,
    // a unique key), so it holds across processes and stations, and ends by
    // itself when its lease runs out (a killed station).
    //
    // claim_identity: take the identity of fleet for runUuid (on station,
    // port) for leaseSeconds (>= 1) of the database's clock, in one
    // transaction. Ok: *out is the claim (the holder's own claim asked for
    // again is Ok too, its lease pushed out and its since kept); Held: another
    // holder's lease is alive (the message names its station, port and
    // times; *out, when given, is that holder's claim); an expired claim of
    // another holder is taken over. NotFound: no such fleet; Invalid: an
    // empty identity or run id, a lease under a second.
    virtual StoreStatus claim_identity(const std::string& fleet, const std::string& identity,
                                       const std::string& runUuid, const std::string& station, const std::string& port,
                                       int leaseSeconds, IdentityClaim* out) = 0;
    // Push the holder's lease out to leaseSeconds from now; LeaseLost when
    // the claim is no longer runUuid's (it ran out and another took it).
    virtual StoreStatus renew_identity(IdentityClaim& claim, int leaseSeconds) = 0;
    // Let the identity go (only the holder's own claim goes; Ok when it
    // held none any more).
    virtual StoreStatus release_identity(const IdentityClaim& claim) = 0;
    // The claim of an identity as the store holds it, live or not
    // (NotFound when none).
    virtual StoreStatus identity_claim(const std::string& fleet, const std::string& identity, IdentityClaim* out) = 0;

    // Tidying the fleets.
    // The fleet's new name; its units, plan versions and runs go with it
    // (the runs name it anew). NotFound, Exists when the new name is taken,
    // Held while a unit of it is claimed.
    virtual StoreStatus rename_fleet(const std::string& from, const std::string& to) = 0;
    // Delete a fleet that has no runs (one made by mistake): its plan
    // versions, units and their values, in one transaction (the images stay:
    // others may share them). Invalid when it has runs (*runs says how
    // many), Held while a unit of it is claimed.
    virtual StoreStatus delete_fleet(const std::string& name, int64_t* runs) = 0;
    // What the store knows of the claim on a unit (NotFound for no such
    // fleet or unit).
    virtual StoreStatus unit_claim(const std::string& fleet, const std::string& unit, UnitClaim* out) = 0;
    // Free the unit of a dead claim (its lease ran out: a killed station) or
    // of an interrupted run: the claim goes, and a unit whose programming
    // began waits again. Held for a live claim unless force; Invalid when
    // nothing holds the unit. *released: what was known of it just before,
    // read in the same transaction.
    virtual StoreStatus release_unit(const std::string& fleet, const std::string& unit, bool force,
                                     UnitClaim* released) = 0;

    // A roster change on the fleet's current plan version, which stays (no
    // new version: the plan did not change). units in roster order, as
    // add_plan_version takes them: a unit not yet in the fleet is added
    // waiting with its values for the current version; a unit whose values
    // differ from its current ones gets the new ones in their place, and
    // when its radio holds the earlier ones (programmed, or drift) it shows
    // programmed with VALUES_CHANGED_REASON and the keys that changed (out
    // of date until it is programmed again, which clears the reason); every
    // other unit is left as it is. Held when a unit whose values change is
    // being programmed (a live claim). One transaction; *changes says what
    // it did.
    virtual StoreStatus update_roster(const std::string& fleet, const std::vector<UnitInfo>& units,
                                      RosterChanges* changes) = 0;

protected:
    Store() = default;
};

// `zeprad store copy`: every fleet, version, unit, image and run of from
// into to (which must hold no fleets and no runs: Exists), in one
// transaction on to, then checked: the counts and every image's SHA-256
// read back from to. *report: the counts copied.
StoreStatus copy_store(Store& from, Store& to, StoreCounts* report);

// ---------------------------------------------------------------------------
// Records that wait.

class RunJournal;
struct JournalEntry;

// Writes the records of runs: each first into the station's journal (when
// there is one), then into the store; a record the store does not take
// (locked, full, read-only, its server gone) is kept and tried again, and
// stays in the journal for a later command. Thread-safe.
class RunRecorder {
public:
    // store may be null: every record waits. journal may be null: a record
    // that waits is kept in memory only.
    explicit RunRecorder(Store* store, RunJournal* journal = nullptr);
    // Write run now (one try). Ok when written; otherwise the status of the
    // try, and the record waits.
    StoreStatus record(RunRecord run);
    // Write run now, and when that fails retryably try again with back-off
    // (as flush does) for up to maxWaitMs: for a caller that needs the run's
    // id at once (a unit's state names its last run). Ok with run.id set
    // when written; a record still not written waits, as record keeps it.
    StoreStatus record_now(RunRecord& run, int maxWaitMs);
    // The same for a journal entry (a fleet run's start or end, through
    // its claim: *stillHeld as complete_claim gives it).
    StoreStatus record_entry(JournalEntry& entry, int maxWaitMs, bool* stillHeld = nullptr);
    // Try the waiting records again, with back-off between tries (0.2 s,
    // doubling, up to maxWaitMs in all). Ok when none waits any more.
    StoreStatus flush(int maxWaitMs);
    // The records still waiting, with the reason of their last try, and
    // whether each is safe in the journal.
    struct Waiting {
        RunRecord run;
        std::string reason;
        bool journaled = false;
    };
    std::vector<Waiting> waiting() const;
    RunJournal* journal() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A new run's id: a random (version 4) UUID.
std::string new_run_uuid();

// The SHA-256 of bytes as 64 lower-case hex digits.
std::string store_sha256(std::string_view bytes);
