// The store over a Connection: the schema and its migrations, and every
// query, written once for SQLite and PostgreSQL.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/text_escape.h"
#include "platform/system_time.h"
#include "store/connection.h"

namespace {

using json = nlohmann::json;

// ------------------------------------------------------------ the schema
//
// Each migration is a list of statements that take the store from the
// version before to its own, run in one transaction with the row of
// schema_version. A new migration is a new row here (and a row of the
// migration test's table).

constexpr const char* MIGRATION_1[] = {
    "CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied TEXT NOT NULL)",
    "CREATE TABLE images (sha256 TEXT PRIMARY KEY, bytes {BLOB} NOT NULL, size BIGINT NOT NULL)",
    "CREATE TABLE fleets (id {ID}, name TEXT NOT NULL UNIQUE, identity_key TEXT NOT NULL, created TEXT NOT NULL)",
    "CREATE TABLE plan_versions (fleet_id BIGINT NOT NULL REFERENCES fleets (id), version INTEGER NOT NULL,"
    " format TEXT NOT NULL, plan_sha256 TEXT NOT NULL REFERENCES images (sha256), message TEXT NOT NULL,"
    " time TEXT NOT NULL, PRIMARY KEY (fleet_id, version))",
    "CREATE TABLE units (id {ID}, fleet_id BIGINT NOT NULL REFERENCES fleets (id), name TEXT NOT NULL,"
    " position INTEGER NOT NULL, state TEXT NOT NULL, reason TEXT NOT NULL, retired INTEGER NOT NULL,"
    " on_radio_version INTEGER NOT NULL, last_run_id BIGINT NOT NULL, claim_token TEXT NOT NULL,"
    " claim_station TEXT NOT NULL, claim_port TEXT NOT NULL, lease_until BIGINT NOT NULL,"
    " UNIQUE (fleet_id, name))",
    "CREATE TABLE unit_values (unit_id BIGINT NOT NULL REFERENCES units (id), version INTEGER NOT NULL,"
    " identity TEXT NOT NULL, overrides TEXT NOT NULL, PRIMARY KEY (unit_id, version))",
    "CREATE TABLE runs (id {ID}, time TEXT NOT NULL, station TEXT NOT NULL, port TEXT NOT NULL,"
    " by_id TEXT NOT NULL, model TEXT NOT NULL, version TEXT NOT NULL, command TEXT NOT NULL,"
    " file TEXT NOT NULL, fleet TEXT NOT NULL, unit TEXT NOT NULL, plan_version INTEGER NOT NULL,"
    " sent_sha256 TEXT NOT NULL, backup_sha256 TEXT NOT NULL, readback_sha256 TEXT NOT NULL,"
    " result TEXT NOT NULL, reason TEXT NOT NULL, differences INTEGER NOT NULL, seconds {REAL} NOT NULL)",
    "CREATE INDEX runs_by_time ON runs (time)",
    "CREATE INDEX runs_by_unit ON runs (fleet, unit)",
};

// Runs carry the id their station made (so that one written twice is kept
// once), and the lease of a run under way; a claim keeps when it began.
constexpr const char* MIGRATION_2[] = {
    "ALTER TABLE runs ADD COLUMN uuid TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE runs ADD COLUMN lease_until BIGINT NOT NULL DEFAULT 0",
    "UPDATE runs SET uuid = 'run-' || CAST(id AS TEXT)",
    "CREATE UNIQUE INDEX runs_by_uuid ON runs (uuid)",
    "ALTER TABLE units ADD COLUMN claim_since BIGINT NOT NULL DEFAULT 0",
};

// Runs are found by their port's name too (port_name of the port and of
// its by-id name: kept with the run, filled in for the runs before); who
// identifies a radio of an identity now is a row (one per fleet and
// identity).
constexpr const char* MIGRATION_3[] = {
    "ALTER TABLE runs ADD COLUMN port_name TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE runs ADD COLUMN by_id_name TEXT NOT NULL DEFAULT ''",
    "CREATE TABLE identity_claims (fleet_id BIGINT NOT NULL REFERENCES fleets (id), identity TEXT NOT NULL,"
    " run_uuid TEXT NOT NULL, station TEXT NOT NULL, port TEXT NOT NULL, since BIGINT NOT NULL,"
    " lease_until BIGINT NOT NULL, PRIMARY KEY (fleet_id, identity))",
};

// The runs' port names, as insert_run gives them, for the runs a store
// held before they were kept.
StoreStatus fill_port_names(Connection& db) {
    // The whole table is read into r before the first UPDATE, so the loop walks a finished result
    // and not rows it is changing. It runs as the after step of migration 3, inside that
    // migration's transaction: one failed row undoes the new columns too.
    SqlResult r;
    if (StoreStatus s = db.exec("SELECT id, port, by_id FROM runs", {}, &r); !s.ok()) return s;
    for (size_t i = 0; i < r.rows.size(); ++i) {
        SqlCells row = r.row(i);
        const int64_t id = row.integer("id");
        const std::string port = row.text("port"), byId = row.text("by_id");
        if (!row.status().ok()) return row.status();
        // The same port_name calls as in insert_run, so that runs() can match old and new runs by
        // one spelling. An empty by_id stays empty and is not passed to port_name.
        if (StoreStatus s = db.exec("UPDATE runs SET port_name = ?, by_id_name = ? WHERE id = ?",
                                    {SqlValue::of(port_name(port)),
                                     SqlValue::of(byId.empty() ? std::string() : port_name(byId)), SqlValue::of(id)});
            !s.ok())
            return s;
    }
    return StoreStatus::good();
}

// Runs name their operator and work order, and keep the advice given
// with a failure (what to do about the radio).
constexpr const char* MIGRATION_4[] = {
    "ALTER TABLE runs ADD COLUMN operator_name TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE runs ADD COLUMN work_order TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE runs ADD COLUMN advice TEXT NOT NULL DEFAULT ''",
};

// One step from the version before to this one. begin and end bound a half-open range of
// statements, run in array order, and after is called once they have all succeeded.
struct Migration {
    int version;
    const char* const* begin;
    const char* const* end;
    // What the statements cannot do, after them (or null).
    StoreStatus (*after)(Connection&) = nullptr;
};
// The rows are taken in array order, and one whose version is not above the store's is skipped: a
// store at version 2 runs rows 3 and 4, an empty one all of them. The versions must rise from 1
// without a gap, because migrate_locked sets version_ to STORE_SCHEMA_VERSION after the loop
// without looking at what ran.
constexpr Migration MIGRATIONS[] = {
    {1, std::begin(MIGRATION_1), std::end(MIGRATION_1)},
    {2, std::begin(MIGRATION_2), std::end(MIGRATION_2)},
    {3, std::begin(MIGRATION_3), std::end(MIGRATION_3), fill_port_names},
    {4, std::begin(MIGRATION_4), std::end(MIGRATION_4)},
};
// This checks the number of rows only, not the versions written in them. Raising
// STORE_SCHEMA_VERSION without a row here, or the other way round, stops the build.
static_assert(std::size(MIGRATIONS) == STORE_SCHEMA_VERSION, "a migration for every schema version");

// The tables as store copy moves them, columns typed: I integer, R real,
// T text, B bytes (a type for each name of columns). Parents before children.
struct TableShape {
    const char* name;
    // This text goes as it stands into the SELECT of dump and the INSERT of load, and column_names
    // splits it at its commas, so it can hold plain names only: an expression with a comma would
    // be cut in two.
    const char* columns;
    // A letter belongs to the column at the same position, since load and table_digest use one
    // index for both lists. Swapping two names without their letters would bind a value under the
    // wrong type.
    const char* types;
    // The order of the rows in a dump. table_digest depends on it: the same rows in another order
    // give another digest, so this must name a unique key.
    const char* order;
    // True where the id column was declared with {ID}. load writes the ids itself and then has to
    // call fix_identity for such a table.
    bool identity;
};

// Compares the commas plus one with the length of the type string: "id, name" has one comma, so
// two names, and matches "IT". It is constexpr so that a mismatch is found by the static_assert
// below and not by a read past the end of types.
constexpr bool one_type_a_column(const TableShape& t) {
    size_t names = 1, types = 0;
    for (const char* c = t.columns; *c; ++c) names += *c == ',';
    for (const char* c = t.types; *c; ++c) ++types;
    return names == types;
}
// The order is the order of insertion in load, so a referenced table stands before the one that
// refers to it: images and fleets before plan_versions, fleets before units, units before
// unit_values. runs has to stay last for RUNS_TABLE. schema_version and identity_claims are not
// listed, so a copy carries neither.
constexpr TableShape TABLES[] = {
    {"images", "sha256, bytes, size", "TBI", "sha256", false},
    {"fleets", "id, name, identity_key, created", "ITTT", "id", true},
    {"plan_versions", "fleet_id, version, format, plan_sha256, message, time", "IITTTT", "fleet_id, version", false},
    {"units",
     "id, fleet_id, name, position, state, reason, retired, on_radio_version, last_run_id, claim_token,"
     " claim_station, claim_port, lease_until, claim_since",
     "IITITTIIITTTII", "id", true},
    {"unit_values", "unit_id, version, identity, overrides", "IITT", "unit_id, version", false},
    {"runs",
     "id, time, station, port, by_id, model, version, command, file, fleet, unit, plan_version, sent_sha256,"
     " backup_sha256, readback_sha256, result, reason, differences, seconds, uuid, lease_until, port_name,"
     " by_id_name, operator_name, work_order, advice",
     "ITTTTTTTTTTITTTTTIRTITTTTT", "id", true},
};
// This finds a forgotten or surplus letter, not a wrong one: a column typed T that holds integers
// would still build.
static_assert(std::all_of(std::begin(TABLES), std::end(TABLES), one_type_a_column), "a type for each column");

// The names of a table's columns, in its order.
std::vector<std::string> column_names(const TableShape& t) {
    std::vector<std::string> names;
    std::string_view all = t.columns;
    // The loop runs while at <= size because the last name has no comma after it. For "id, name"
    // the first turn takes 0 to 2, the second starts at 3, finds no comma, takes the rest up to 8
    // and sets at to 9, which ends the loop.
    for (size_t at = 0; at <= all.size();) {
        size_t comma = all.find(',', at);
        if (comma == std::string_view::npos) comma = all.size();
        std::string_view name = all.substr(at, comma - at);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        names.emplace_back(name);
        at = comma + 1;
    }
    return names;
}

const TableShape& table_named(std::string_view name) {
    for (const TableShape& t : TABLES)
        if (name == t.name) return t;
    // Reaching this is a programming error, such as a misspelt literal, and there is no reference
    // that could be returned instead.
    std::abort();  // only the names above are asked for
}

// A run's columns, as run_of reads them (and the database's clock after
// them, for a running run's lease).
constexpr const TableShape& RUNS_TABLE = TABLES[std::size(TABLES) - 1];
// RUNS_TABLE is picked by position. A table added after runs would turn every run query into a
// list of another table's columns, and this stops the build before that happens.
static_assert(std::string_view(RUNS_TABLE.name) == "runs");
// The {NOW} mark is replaced by dialect_sql. Having the clock in the same row as lease_until lets
// run_of judge a lease by the database's time alone, so stations whose own clocks differ still
// agree on whether a run was cut off.
const std::string RUN_COLUMNS = std::string(RUNS_TABLE.columns) + ", {NOW} AS now";

// The mark, then its SQLite spelling, then its PostgreSQL one; dialect_sql picks the column. The
// two row locks are empty for SQLite, so code that uses them must also hold without them, as
// claim_unit does by repeating its condition in the UPDATE. BY DEFAULT lets load insert rows with
// their own ids.
const char* SPELLINGS[][3] = {
    {"{ID}", "INTEGER PRIMARY KEY", "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"},
    {"{BLOB}", "BLOB", "BYTEA"},
    {"{REAL}", "REAL", "DOUBLE PRECISION"},
    {"{NOW}", "CAST(strftime('%s','now') AS INTEGER)", "CAST(EXTRACT(EPOCH FROM now()) AS BIGINT)"},
    {"{SKIP_LOCKED}", "", "FOR UPDATE SKIP LOCKED"},
    {"{FOR_UPDATE}", "", "FOR UPDATE"},
};

// Gives 32 hex digits: four 32-bit values, each cut into eight digits of 4 bits, lowest first. The
// token is what proves that a claim is still the caller's, so two claims must not draw the same
// one, and it is never empty because an empty claim_token means that nobody holds the unit.
std::string random_token() {
    std::random_device rd;
    static const char hex[] = "0123456789abcdef";
    std::string t;
    for (int i = 0; i < 4; ++i) {
        uint32_t v = rd();
        for (int k = 0; k < 8; ++k, v >>= 4) t += hex[v & 15];
    }
    return t;
}

// A time of the database's clock as this station's clock shows it ("13:02").
std::string clock_time(int64_t seconds) {
    // Only hour and minute are shown, in local time and without the date, so this is for messages
    // to a person at the station and not for storing or comparing.
    const std::time_t t = static_cast<std::time_t>(seconds);
    const std::tm tm = local_calendar(t);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M", &tm);
    return buf;
}

// Only lower-case digits pass. The images are keyed by text, so an upper-case spelling of the same
// digest would name no row; it is refused here instead.
bool is_hex_sha(const std::string& s) {
    return s.size() == 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string overrides_text(const std::map<std::string, std::string>& m) {
    json j = json::object();
    for (const auto& [k, v] : m) j[k] = v;
    // An indent of -1 gives one compact line. With the replace handler, bytes that are not valid
    // UTF-8 become replacement characters; the default handler would throw in the middle of a
    // transaction.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool overrides_of(const std::string& t, std::map<std::string, std::string>* out) {
    out->clear();
    // With exceptions turned off, malformed text gives a discarded value, which is not an object,
    // so broken JSON and a JSON array or number both end in false. The callers report that as
    // Damaged.
    json j = json::parse(t, nullptr, false);
    if (!j.is_object()) return false;
    // A member that is no string is passed over without an error. overrides_text writes strings
    // only, so nothing it stored is lost here.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it->is_string()) (*out)[it.key()] = it->get<std::string>();
    return true;
}

// The tables' rows as store copy moves them, by name.
struct Dump {
    // Keyed by TableShape::name. An entry whose table is absent counts as having no rows in load.
    std::map<std::string, SqlResult> tables;

    // Creates an empty result when the table has no entry yet, so it can be used to fill a dump as
    // well as to read one.
    SqlResult& of(const TableShape& t) { return tables[t.name]; }
};

// A row's cell in column name as a parameter of the column's type.
SqlValue typed(char type, SqlCells& row, const std::string& name) {
    // NULL is settled before the type, so that it stays NULL in the copy and is not turned into a
    // zero or an empty text. The caller checks row.status() after its last cell, since a number
    // that cannot be read shows only there.
    const std::optional<std::string> v = row.cell(name);
    if (!v) return SqlValue::null();
    switch (type) {
    case 'I': return SqlValue::of(row.integer(name));
    case 'R': return SqlValue::of(row.real(name));
    case 'B': return SqlValue::blob(*v);
    default: return SqlValue::of(*v);
    }
}

// One digest of a table's rows, the same for both databases (numbers in
// one spelling); empty with *status when a cell cannot be read.
std::string table_digest(const TableShape& t, const SqlResult& rows, StoreStatus* status) {
    // All rows are put into one text, which is then hashed. The rows have to come in the order of
    // TableShape::order, and the cells are fetched by name in the order of columns, so the way a
    // database lays out its result has no influence.
    const std::vector<std::string> names = column_names(t);
    std::string all;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
        SqlCells row = rows.row(i);
        for (size_t c = 0; c < names.size(); ++c) {
            const char type = t.types[c];
            std::string cell;
            if (!row.cell(names[c]))
                cell = "\x01";
            else if (type == 'I')
                cell = std::to_string(row.integer(names[c]));
            else if (type == 'R') {
                // A double may be printed differently by the two databases, so it is read as a
                // number and written again with six decimals: 1.5 and 1.50 both become 1.500000. A
                // difference beyond the sixth decimal does not count.
                char buf[48];
                std::snprintf(buf, sizeof buf, "%.6f", row.real(names[c]));
                cell = buf;
            } else
                cell = row.text(names[c]);
            // The length in front keeps cells apart whatever they contain: "ab","c" gives
            // 2:ab;1:c; while "a","bc" gives 1:a;2:bc;. Joined without lengths both would read abc
            // and pass for equal.
            all += std::to_string(cell.size()) + ":" + cell + ";";
        }
        if (!row.status().ok()) {
            *status = row.status();
            return std::string();
        }
        all += "\n";
    }
    return store_sha256(all);
}

// The store over one Connection, guarded by one mutex. A method that begins with a lock_guard must
// not call another that does, because std::mutex is not recursive and the call would hang; shared
// work sits in helpers that expect the lock to be held, such as fleet_id, insert_run and
// migrate_locked. Writes of several statements run from begin to commit and leave through abort()
// on failure.
class SqlStore : public Store {
public:
    // Takes over the connection. shown is the name used in messages and must hold no password:
    // Store::open passes the masked URL for PostgreSQL.
    SqlStore(std::unique_ptr<Connection> c, std::string shown) : db_(std::move(c)), shown_(std::move(shown)) {}

    StoreKind kind() const override { return db_->kind(); }
    bool read_only() const override { return db_->read_only(); }
    std::string shown_url() const override { return shown_; }
    int schema_version() const override { return version_; }

    // The version the database holds: 0 for an empty one; a newer one as
    // it is, for the message (no version of a store is past INT64_MAX).
    StoreStatus read_version(int64_t* version) {
        // Tables first, then ours among them: another program may make the
        // store's tables (all in one transaction) between the two looks,
        // never take them away.
        bool has = false, any = false;
        if (StoreStatus s = db_->any_table(&any); !s.ok()) return s;
        if (!any) {
            *version = 0;
            return StoreStatus::good();
        }
        if (StoreStatus s = db_->has_table("schema_version", &has); !s.ok()) return s;
        if (!has)
            return StoreStatus::fail(StoreCode::Damaged,
                                     shown_ + " holds tables of another program (it is not a ZEPRAD store)");
        SqlResult r;
        // The version is fetched as text so that a damaged cell can be quoted in the message below
        // instead of failing as a bad number. MAX gives one row even for an empty table, with NULL
        // in it, and that counts as version 0.
        if (StoreStatus s = db_->exec("SELECT CAST(MAX(version) AS TEXT) AS version FROM schema_version", {}, &r);
            !s.ok())
            return s;
        *version = 0;
        if (r.rows.empty()) return StoreStatus::good();
        SqlCells row = r.row(0);
        const std::optional<std::string> cell = row.cell("version");
        if (!row.status().ok()) return row.status();
        if (!cell) return StoreStatus::good();
        // Digits only, in range: anything else is no version of ours.
        const std::string& t = *cell;
        // The digits are checked before parsing, which rules out signs, spaces and fractions; the
        // parse then rules out numbers past the range, and v < 1 rules out zero. So "4" passes,
        // while "-4", "4.0" and "0" are Damaged.
        int64_t v = 0;
        if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            !parse_sql_integer(t, &v) || v < 1)
            return StoreStatus::fail(StoreCode::Damaged, "the store " + shown_ +
                                                             " is damaged: its schema version is \"" + t.substr(0, 40) +
                                                             "\", which is no version");
        *version = v;
        return StoreStatus::good();
    }

    StoreStatus newer(int64_t v) const {
        return StoreStatus::fail(StoreCode::NewerSchema,
                                 "the store " + shown_ + " has schema version " + std::to_string(v) +
                                     ", made by a newer ZEPRAD; this one knows up to version " +
                                     std::to_string(STORE_SCHEMA_VERSION) + " and leaves it alone");
    }

    StoreStatus start(bool migrateIt) {
        std::lock_guard<std::mutex> g(mutex_);
        int64_t v = 0;
        // This look is taken outside a transaction and decides only whether to go on.
        // migrate_locked reads the version again before it changes anything.
        if (StoreStatus s = read_version(&v); !s.ok()) return s;
        if (v > STORE_SCHEMA_VERSION) return newer(v);
        // The cast cannot lose digits: a version above STORE_SCHEMA_VERSION has returned one line
        // earlier.
        version_ = static_cast<int>(v);
        // Only now, the database known to be ours (or empty), is anything
        // of it changed.
        if (StoreStatus s = db_->adopt(); !s.ok()) return s;
        // Without migrateIt an older store is opened as it is and keeps its version in version_,
        // where counts and copy_store look before they rely on tables of the current schema.
        if (v < STORE_SCHEMA_VERSION && migrateIt) return migrate_locked(nullptr);
        return StoreStatus::good();
    }

    StoreStatus migrate(int* from) override {
        // start holds mutex_ already when it migrates, so the work sits in migrate_locked and only
        // this entry takes the lock.
        std::lock_guard<std::mutex> g(mutex_);
        return migrate_locked(from);
    }

    StoreStatus migrate_locked(int* from) {
        // The transaction begins before the version is read, so that the version and the
        // migrations that follow from it belong together. Either all missing migrations are kept
        // or none is.
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        // Two programs that open a new server store at once: one makes the
        // tables, the other waits for it here and finds them made.
        if (db_->kind() == StoreKind::Postgres) {
            // PostgreSQL frees this lock by itself at commit or rollback, so no path has to unlock
            // it. The number is only a meeting point: it has to be the same in every program that
            // migrates the same store.
            if (StoreStatus s = db_->exec("SELECT pg_advisory_xact_lock(7400400)"); !s.ok()) return abort(s);
        }
        int64_t v = 0;
        if (StoreStatus s = read_version(&v); !s.ok()) return abort(s);
        // The caller learns the version before the migration. The clamp keeps a huge version
        // inside an int: with four migrations, version 3000000000 is given as 5, which still says
        // newer. *from is set even when the migration then fails.
        if (from) *from = static_cast<int>(std::min<int64_t>(v, STORE_SCHEMA_VERSION + 1));
        if (v > STORE_SCHEMA_VERSION) {
            db_->rollback();
            return newer(v);
        }
        for (const Migration& m : MIGRATIONS) {
            if (m.version <= v) continue;
            for (const char* const* sql = m.begin; sql != m.end; ++sql)
                if (StoreStatus s = db_->exec(*sql); !s.ok()) return abort(s);
            // The after step runs on the connection of the open transaction, so it sees the
            // columns just added and is undone together with them.
            if (m.after)
                if (StoreStatus s = m.after(*db_); !s.ok()) return abort(s);
            // One row for each migration, so a new store ends up with the rows 1 to 4 and MAX
            // gives 4. The row is written after the statements because migration 1 creates this
            // very table.
            if (StoreStatus s = db_->exec("INSERT INTO schema_version (version, applied) VALUES (?, ?)",
                                          {SqlValue::of(m.version), SqlValue::of(utc_time_now())});
                !s.ok())
                return abort(s);
        }
        if (StoreStatus s = db_->commit(); !s.ok()) return s;
        // Set only after a commit that succeeded; until then the database may still hold the older
        // schema.
        version_ = STORE_SCHEMA_VERSION;
        return StoreStatus::good();
    }

    // Only for use after begin() has succeeded. It gives back the error that led here, so the
    // caller sees the first cause and not what the rollback came to.
    StoreStatus abort(StoreStatus s) {
        db_->rollback();
        return s;
    }

    // The id a statement gives back (RETURNING id, SELECT id).
    static StoreStatus new_id(const SqlResult& r, int64_t* id) {
        // An INSERT with RETURNING, or a SELECT of a row that was just written, must give a row;
        // none is therefore Internal and not NotFound.
        if (r.rows.empty()) return StoreStatus::fail(StoreCode::Internal, "the store gave no id for the new row");
        SqlCells row = r.row(0);
        *id = row.integer("id");
        return row.status();
    }

    StoreStatus counts(StoreCounts* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        *out = StoreCounts{};
        out->kind = db_->kind();
        out->schemaVersion = version_;
        if (StoreStatus s = db_->size(&out->sizeBytes); !s.ok()) return s;
        // An empty database has none of the tables yet, so the query below would fail. Kind,
        // version and size are known without them, and the counts stay as StoreCounts sets them.
        if (version_ < 1) return StoreStatus::good();
        SqlResult r;
        // One statement for all the counts, so that they describe the same moment even while
        // another program writes. SUM over no images is NULL, which COALESCE turns into 0.
        StoreStatus s = db_->exec(
            "SELECT (SELECT COUNT(*) FROM fleets) AS fleets, (SELECT COUNT(*) FROM plan_versions) AS plan_versions,"
            " (SELECT COUNT(*) FROM units) AS units, (SELECT COUNT(*) FROM runs) AS runs,"
            " (SELECT COUNT(*) FROM images) AS images, (SELECT COALESCE(SUM(size), 0) FROM images) AS image_bytes",
            {}, &r);
        if (!s.ok()) return s;
        if (r.rows.empty()) return StoreStatus::fail(StoreCode::Damaged, "no counts");
        SqlCells row = r.row(0);
        out->fleets = row.integer("fleets");
        out->planVersions = row.integer("plan_versions");
        out->units = row.integer("units");
        out->runs = row.integer("runs");
        out->images = row.integer("images");
        out->imageBytes = row.integer("image_bytes");
        return row.status();
    }

    // ------------------------------------------------------------ fleets

    // The one number an aggregate query gives, in its column: a query that
    // gives no row, or a cell that is no number, is Damaged.
    StoreStatus single_integer(const std::string& sql, const std::vector<SqlValue>& params, const char* column,
                               int64_t* out) {
        // column must be the alias the query gives its number. A query without GROUP BY always
        // gives one row, which is why a missing row is Damaged and not an empty answer.
        SqlResult r;
        if (StoreStatus s = db_->exec(sql, params, &r); !s.ok()) return s;
        if (r.rows.empty()) return StoreStatus::fail(StoreCode::Damaged, std::string("no row gives ") + column);
        SqlCells row = r.row(0);
        *out = row.integer(column);
        return row.status();
    }

    // The fleet's latest plan version (0: none yet), inside a transaction.
    StoreStatus latest_version(int64_t fid, int* version) {
        // With no versions yet MAX is NULL and becomes 0, so that latest + 1 numbers the first
        // version 1.
        int64_t latest = 0;
        const StoreStatus s =
            single_integer("SELECT COALESCE(MAX(version), 0) AS version FROM plan_versions WHERE fleet_id = ?",
                           {SqlValue::of(fid)}, "version", &latest);
        *version = static_cast<int>(latest);
        return s;
    }

    // The callers hand in names, while the tables refer to fleets by id, so most operations on a
    // fleet start here and end at once with NotFound for an unknown name. It takes no lock: the
    // caller holds mutex_, and a writer calls it inside its transaction.
    StoreStatus fleet_id(const std::string& name, int64_t* id) {
        SqlResult r;
        if (StoreStatus s = db_->exec("SELECT id FROM fleets WHERE name = ?", {SqlValue::of(name)}, &r); !s.ok())
            return s;
        if (r.rows.empty()) return StoreStatus::fail(StoreCode::NotFound, "there is no fleet " + name);
        SqlCells row = r.row(0);
        *id = row.integer("id");
        return row.status();
    }

    // The digest is the key, so storing the same bytes twice keeps one row: two plan versions with
    // the same plan share an image. *sha is filled in whether the row is new or not. The caller
    // holds mutex_ and may have a transaction open.
    StoreStatus put_image_locked(std::string_view bytes, std::string* sha) {
        *sha = store_sha256(bytes);
        if (sha->empty()) return StoreStatus::fail(StoreCode::Internal, "the SHA-256 could not be computed");
        return db_->exec(
            "INSERT INTO images (sha256, bytes, size) VALUES (?, ?, ?) ON CONFLICT (sha256) DO NOTHING",
            {SqlValue::of(*sha), SqlValue::blob(std::string(bytes)), SqlValue::of(static_cast<int64_t>(bytes.size()))});
    }

    StoreStatus add_version_rows(int64_t fleetId, PlanVersion& v) {
        v.time = utc_time_now();
        // The image comes first because plan_sha256 refers to it. The call also fills in
        // v.planSha256, which the INSERT below uses.
        if (StoreStatus s = put_image_locked(v.plan, &v.planSha256); !s.ok()) return s;
        return db_->exec("INSERT INTO plan_versions (fleet_id, version, format, plan_sha256, message, time) VALUES (?, "
                         "?, ?, ?, ?, ?)",
                         {SqlValue::of(fleetId), SqlValue::of(v.version), SqlValue::of(v.format),
                          SqlValue::of(v.planSha256), SqlValue::of(v.message), SqlValue::of(v.time)});
    }

    StoreStatus insert_unit(int64_t fleetId, const UnitInfo& u, int position, int64_t* id) {
        SqlResult r;
        // A new unit waits, is unclaimed, has no version on its radio and no last run. claim_since
        // is not named here and takes its default of 0 from migration 2. position is the place in
        // the roster, counted from 1.
        StoreStatus s = db_->exec(
            "INSERT INTO units (fleet_id, name, position, state, reason, retired, on_radio_version, last_run_id,"
            " claim_token, claim_station, claim_port, lease_until) VALUES (?, ?, ?, ?, '', ?, 0, 0, '', '', '', 0)"
            " RETURNING id",
            {SqlValue::of(fleetId), SqlValue::of(u.name), SqlValue::of(position), SqlValue::of(UNIT_WAITING),
             SqlValue::of(u.retired ? 1 : 0)},
            &r);
        // The UNIQUE (fleet_id, name) of units is what a repeated name breaks, so Exists is put
        // into words that name the unit. Other errors pass unchanged.
        if (!s.ok())
            return s.code == StoreCode::Exists ? StoreStatus::fail(s.code, "the unit " + u.name + " is named twice")
                                               : s;
        return new_id(r, id);
    }

    StoreStatus insert_values(int64_t unitId, int version, const UnitInfo& u) {
        // The values belong to a unit and a plan version together; the primary key allows one row
        // for each pair, so changing the values of a version is an UPDATE, as in update_roster.
        return db_->exec("INSERT INTO unit_values (unit_id, version, identity, overrides) VALUES (?, ?, ?, ?)",
                         {SqlValue::of(unitId), SqlValue::of(version), SqlValue::of(u.identity),
                          SqlValue::of(overrides_text(u.overrides))});
    }

    StoreStatus create_fleet(const FleetInfo& fleet, PlanVersion& v1, const std::vector<UnitInfo>& units) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (fleet.name.empty()) return StoreStatus::fail(StoreCode::Invalid, "a fleet needs a name");
        // The fleet, its first plan version, its units and their values are one transaction, so a
        // fleet without a plan or with half a roster is never left behind. v1 is the caller's and
        // gets its version, time and digest as the rows are written.
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        SqlResult r;
        StoreStatus s =
            db_->exec("INSERT INTO fleets (name, identity_key, created) VALUES (?, ?, ?) RETURNING id",
                      {SqlValue::of(fleet.name), SqlValue::of(fleet.identityKey), SqlValue::of(utc_time_now())}, &r);
        if (!s.ok()) {
            // The name is UNIQUE in fleets, so the database itself decides between two programs
            // creating the same fleet. Looking for the name beforehand would leave a gap between
            // the look and the INSERT.
            if (s.code == StoreCode::Exists) s.message = "there is a fleet " + fleet.name + " already";
            return abort(s);
        }
        int64_t id = 0;
        if (StoreStatus s2 = new_id(r, &id); !s2.ok()) return abort(s2);
        v1.version = 1;
        if (StoreStatus s2 = add_version_rows(id, v1); !s2.ok()) return abort(s2);
        int position = 0;
        for (const UnitInfo& u : units) {
            int64_t uid = 0;
            // The order of the list becomes the position: the first unit gets 1. Retired units get
            // their values as well here, since version 1 is all there is to read them from.
            if (StoreStatus s2 = insert_unit(id, u, ++position, &uid); !s2.ok()) return abort(s2);
            if (StoreStatus s2 = insert_values(uid, 1, u); !s2.ok()) return abort(s2);
        }
        return db_->commit();
    }

    // All cells are read first and the row's status is asked once at the end. *out is written
    // before that, so a caller uses it only when the status is good.
    static StoreStatus fleet_of(SqlCells row, FleetInfo* out) {
        FleetInfo f;
        f.name = row.text("name");
        f.identityKey = row.text("identity_key");
        f.created = row.text("created");
        f.currentVersion = static_cast<int>(row.integer("current_version"));
        *out = std::move(f);
        return row.status();
    }
    // The current version is worked out from plan_versions at each read and not stored, so it
    // cannot fall out of step; a fleet without a version gives 0. The text ends before any WHERE,
    // which the caller adds.
    static constexpr const char* FLEET_SELECT =
        "SELECT name, identity_key, created, (SELECT COALESCE(MAX(version), 0) FROM plan_versions p"
        " WHERE p.fleet_id = f.id) AS current_version FROM fleets f";

    StoreStatus find_fleet(const std::string& name, FleetInfo* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        SqlResult r;
        if (StoreStatus s = db_->exec(std::string(FLEET_SELECT) + " WHERE name = ?", {SqlValue::of(name)}, &r); !s.ok())
            return s;
        if (r.rows.empty()) return StoreStatus::fail(StoreCode::NotFound, "there is no fleet " + name);
        return fleet_of(r.row(0), out);
    }

    StoreStatus list_fleets(std::vector<FleetInfo>* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        out->clear();
        SqlResult r;
        if (StoreStatus s = db_->exec(std::string(FLEET_SELECT) + " ORDER BY name", {}, &r); !s.ok()) return s;
        for (size_t i = 0; i < r.rows.size(); ++i) {
            FleetInfo f;
            if (StoreStatus s = fleet_of(r.row(i), &f); !s.ok()) return s;
            out->push_back(std::move(f));
        }
        return StoreStatus::good();
    }

    StoreStatus add_plan_version(const std::string& fleet, PlanVersion& v,
                                 const std::vector<UnitInfo>& units) override {
        std::lock_guard<std::mutex> g(mutex_);
        // Everything below is one transaction: the new version, new units, moved or retired units
        // and the new values appear together, or abort() undoes them all when the roster turns out
        // to be wrong.
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(fleet, &fid); !s.ok()) return abort(s);
        int latest = 0;
        if (StoreStatus s = latest_version(fid, &latest); !s.ok()) return abort(s);
        // The number follows from what the store holds, not from the caller's v. The primary key
        // (fleet_id, version) keeps two writers from both storing the same number.
        v.version = latest + 1;
        if (StoreStatus s = add_version_rows(fid, v); !s.ok()) return abort(s);
        SqlResult existing;
        if (StoreStatus s = db_->exec("SELECT id, name FROM units WHERE fleet_id = ?", {SqlValue::of(fid)}, &existing);
            !s.ok())
            return abort(s);
        // The units the fleet has now, by name. The map tells new names from known ones in the
        // loop and is walked again at the end to find names the new roster leaves out.
        std::map<std::string, int64_t> ids;
        for (size_t i = 0; i < existing.rows.size(); ++i) {
            SqlCells row = existing.row(i);
            const int64_t id = row.integer("id");
            ids[row.text("name")] = id;
            if (!row.status().ok()) return abort(row.status());
        }
        std::set<std::string> given;
        int position = 0;
        for (const UnitInfo& u : units) {
            // The UNIQUE key alone would not give this answer: for a unit the fleet has already, a
            // second mention would be an UPDATE of the same row.
            if (!given.insert(u.name).second)
                return abort(StoreStatus::fail(StoreCode::Exists, "the unit " + u.name + " is named twice"));
            ++position;
            auto it = ids.find(u.name);
            int64_t uid = 0;
            if (it == ids.end()) {
                if (StoreStatus s = insert_unit(fid, u, position, &uid); !s.ok()) return abort(s);
            } else {
                uid = it->second;
                // Only place and retirement follow the roster. State, claim and the version on the
                // radio stay, because a new plan does not change what a radio holds.
                if (StoreStatus s =
                        db_->exec("UPDATE units SET position = ?, retired = ? WHERE id = ?",
                                  {SqlValue::of(position), SqlValue::of(u.retired ? 1 : 0), SqlValue::of(uid)});
                    !s.ok())
                    return abort(s);
            }
            // A retired unit gets no values for the new version. UNIT_SELECT joins the highest
            // version a unit has, so its older values are still shown.
            if (!u.retired)
                if (StoreStatus s = insert_values(uid, v.version, u); !s.ok()) return abort(s);
        }
        // A unit may not vanish from the roster silently, since its state and its runs would lose
        // their place in the list. It has to be listed as retired, and until then the whole new
        // version is refused.
        for (const auto& [name, id] : ids)
            if (!given.count(name))
                return abort(StoreStatus::fail(StoreCode::Invalid,
                                               "the unit " + name + " is missing from the new roster (retire it)"));
        return db_->commit();
    }

    static StoreStatus version_of(SqlCells row, PlanVersion* out) {
        PlanVersion v;
        v.version = static_cast<int>(row.integer("version"));
        v.format = row.text("format");
        v.planSha256 = row.text("plan_sha256");
        v.message = row.text("message");
        v.time = row.text("time");
        v.plan = row.text("bytes");
        *out = std::move(v);
        return row.status();
    }

    // The versions of a fleet, oldest first: all of them, or (one not 0) that
    // one, or (latest) the newest alone; the images only of those.
    StoreStatus read_versions(const std::string& fleet, int one, bool latest, std::vector<PlanVersion>* out) {
        // one and latest are used one at a time: plan_version(fleet, 0) arrives as one = 0 with
        // latest true and adds DESC LIMIT 1; plan_version(fleet, 3) arrives as one = 3 and adds
        // the condition on the version. With neither, the whole history is read, including the
        // plan bytes of each version.
        out->clear();
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(fleet, &fid); !s.ok()) return s;
        std::string sql = "SELECT p.version, p.format, p.plan_sha256, p.message, p.time, i.bytes"
                          " FROM plan_versions p JOIN images i ON i.sha256 = p.plan_sha256 WHERE p.fleet_id = ?";
        std::vector<SqlValue> params{SqlValue::of(fid)};
        if (one != 0) {
            sql += " AND p.version = ?";
            // The parameters are bound by position, so each one is pushed in the same step that
            // adds its question mark.
            params.push_back(SqlValue::of(one));
        }
        sql += latest ? " ORDER BY p.version DESC LIMIT 1" : " ORDER BY p.version";
        SqlResult r;
        if (StoreStatus s = db_->exec(sql, params, &r); !s.ok()) return s;
        for (size_t i = 0; i < r.rows.size(); ++i) {
            PlanVersion v;
            if (StoreStatus s = version_of(r.row(i), &v); !s.ok()) return s;
            out->push_back(std::move(v));
        }
        return StoreStatus::good();
    }

    StoreStatus plan_version(const std::string& fleet, int version, PlanVersion* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<PlanVersion> found;
        if (StoreStatus s = read_versions(fleet, version, version == 0, &found); !s.ok()) return s;
        // An unknown fleet has already ended in read_versions, so an empty list here means that
        // the fleet exists but has no such version, or none at all.
        if (found.empty())
            return StoreStatus::fail(StoreCode::NotFound,
                                     version == 0
                                         ? "the fleet " + fleet + " has no plan"
                                         : "the fleet " + fleet + " has no plan version " + std::to_string(version));
        *out = std::move(found.front());
        return StoreStatus::good();
    }

    StoreStatus plan_versions(const std::string& fleet, std::vector<PlanVersion>* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        return read_versions(fleet, 0, false, out);
    }

    // ------------------------------------------------------------ units

    // Every column a unit is read from (see unit_of), for the fleet's
    // units; the caller adds conditions and the order.
    static constexpr const char* UNIT_SELECT =
        "SELECT u.id, u.name, u.position, u.state, u.reason, u.retired, u.on_radio_version, u.last_run_id,"
        " u.claim_token, u.claim_station, u.claim_port, u.lease_until, u.claim_since, v.identity, v.overrides,"
        " {NOW} AS now"
        " FROM units u LEFT JOIN unit_values v ON v.unit_id = u.id AND v.version ="
        " (SELECT MAX(w.version) FROM unit_values w WHERE w.unit_id = u.id)"
        " WHERE u.fleet_id = ?";

    // Turns a stored row into what a caller should see. The claim is shown only while it lives,
    // and the state may differ from the stored one; the row itself is not changed.
    static StoreStatus unit_of(SqlCells row, UnitInfo* out) {
        UnitInfo u;
        u.name = row.text("name");
        u.position = static_cast<int>(row.integer("position"));
        u.state = row.text("state");
        u.reason = row.text("reason");
        u.retired = row.integer("retired") != 0;
        u.onRadioVersion = static_cast<int>(row.integer("on_radio_version"));
        u.lastRunId = row.integer("last_run_id");
        const int64_t leaseUntil = row.integer("lease_until");
        // A lease lives while lease_until is greater than the clock: one ending at 1030 is live at
        // 1029 and over at 1030. claim_unit uses the exact opposite, lease_until <= {NOW}, so a
        // unit is either held or free and never both.
        const bool live = !row.text("claim_token").empty() && leaseUntil > row.integer("now");
        if (live) {
            u.claimStation = row.text("claim_station");
            u.claimPort = row.text("claim_port");
            u.leaseUntil = leaseUntil;
            u.claimSince = row.integer("claim_since");
        }
        // A unit whose programming began and whose claim ran out: its
        // run was cut off.
        if (u.state == UNIT_RUNNING && !live) {
            u.state = UNIT_INTERRUPTED;
            u.reason = INTERRUPTED_REASON;
        }
        u.identity = row.text("identity");
        // The values come from a LEFT JOIN and can be NULL for a unit without any. cell() tells
        // that apart from an empty text, which would be damaged JSON.
        const std::optional<std::string> overrides = row.cell("overrides");
        if (!row.status().ok()) return row.status();
        if (overrides && !overrides_of(*overrides, &u.overrides))
            return StoreStatus::fail(StoreCode::Damaged, "the values of unit " + u.name + " cannot be read");
        *out = std::move(u);
        return StoreStatus::good();
    }

    // The fleet's units that the condition (more of the WHERE, with its
    // parameters, then the order) takes.
    StoreStatus units_where(const std::string& fleet, const std::string& condition, std::vector<SqlValue> params,
                            std::vector<UnitInfo>* out) {
        out->clear();
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(fleet, &fid); !s.ok()) return s;
        // The fleet's id goes to the front because its question mark stands in UNIT_SELECT, before
        // those of the added condition.
        params.insert(params.begin(), SqlValue::of(fid));
        SqlResult r;
        if (StoreStatus s = db_->exec(std::string(UNIT_SELECT) + condition, params, &r); !s.ok()) return s;
        for (size_t i = 0; i < r.rows.size(); ++i) {
            UnitInfo u;
            if (StoreStatus s = unit_of(r.row(i), &u); !s.ok()) return s;
            out->push_back(std::move(u));
        }
        return StoreStatus::good();
    }

    StoreStatus units(const std::string& fleet, std::vector<UnitInfo>* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        // The id settles the order of units at the same position, so that the list comes out the
        // same each time.
        return units_where(fleet, " ORDER BY u.position, u.id", {}, out);
    }

    StoreStatus find_unit(const std::string& fleet, const std::string& unit, UnitInfo* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<UnitInfo> found;
        if (StoreStatus s = units_where(fleet, " AND u.name = ?", {SqlValue::of(unit)}, &found); !s.ok()) return s;
        if (found.empty()) return StoreStatus::fail(StoreCode::NotFound, "the fleet " + fleet + " has no unit " + unit);
        *out = std::move(found.front());
        return StoreStatus::good();
    }

    StoreStatus find_unit_by_identity(const std::string& fleet, const std::string& identity, UnitInfo* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<UnitInfo> found;
        // A unit in service first: a retired unit's identity may have gone
        // to a new unit.
        if (StoreStatus s = units_where(fleet, " AND v.identity = ? ORDER BY u.retired, u.position, u.id LIMIT 1",
                                        {SqlValue::of(identity)}, &found);
            !s.ok())
            return s;
        // An empty identity is no identity, so it finds nothing even if units are stored with an
        // empty one.
        if (identity.empty() || found.empty())
            return StoreStatus::fail(StoreCode::NotFound,
                                     "no unit of the fleet " + fleet + " has the identity " + identity);
        *out = std::move(found.front());
        return StoreStatus::good();
    }

    StoreStatus unit_values(const std::string& fleet, const std::string& unit, int version,
                            std::map<std::string, std::string>* overrides, std::string* identity) override {
        std::lock_guard<std::mutex> g(mutex_);
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(fleet, &fid); !s.ok()) return s;
        SqlResult r;
        // Exactly the version asked for: unlike UNIT_SELECT this does not fall back to an older
        // one, so a unit that was retired when a version was added is NotFound for it.
        if (StoreStatus s =
                db_->exec("SELECT v.identity, v.overrides FROM unit_values v JOIN units u ON u.id = v.unit_id"
                          " WHERE u.fleet_id = ? AND u.name = ? AND v.version = ?",
                          {SqlValue::of(fid), SqlValue::of(unit), SqlValue::of(version)}, &r);
            !s.ok())
            return s;
        if (r.rows.empty())
            return StoreStatus::fail(StoreCode::NotFound,
                                     "the unit " + unit + " has no values of plan version " + std::to_string(version));
        SqlCells row = r.row(0);
        const std::string id = row.text("identity"), values = row.text("overrides");
        if (!row.status().ok()) return row.status();
        // identity may be null when the caller does not want it; overrides must be given, since
        // overrides_of clears it first.
        if (identity) *identity = id;
        if (!overrides_of(values, overrides))
            return StoreStatus::fail(StoreCode::Damaged, "the values of unit " + unit + " cannot be read");
        return StoreStatus::good();
    }

    StoreStatus set_unit_state(const std::string& fleet, const std::string& unit, const std::string& state,
                               const std::string& reason, int64_t runId) override {
        std::lock_guard<std::mutex> g(mutex_);
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(fleet, &fid); !s.ok()) return s;
        SqlResult r;
        // runId is bound twice, once for the test and once for the value. Run 0 means none and
        // leaves last_run_id as it was. The claim is not touched: a unit set to running without a
        // live claim is shown by unit_of as interrupted.
        if (StoreStatus s = db_->exec("UPDATE units SET state = ?, reason = ?,"
                                      " last_run_id = CASE WHEN ? = 0 THEN last_run_id ELSE ? END"
                                      " WHERE fleet_id = ? AND name = ?",
                                      {SqlValue::of(state), SqlValue::of(reason), SqlValue::of(runId),
                                       SqlValue::of(runId), SqlValue::of(fid), SqlValue::of(unit)},
                                      &r);
            !s.ok())
            return s;
        // The UPDATE names the unit itself, so the number of changed rows shows whether it exists
        // and no SELECT is needed first.
        if (r.changed == 0)
            return StoreStatus::fail(StoreCode::NotFound, "the fleet " + fleet + " has no unit " + unit);
        return StoreStatus::good();
    }

    // ------------------------------------------------------------ images

    StoreStatus put_image(std::string_view bytes, std::string* sha256) override {
        std::lock_guard<std::mutex> g(mutex_);
        return put_image_locked(bytes, sha256);
    }

    StoreStatus get_image(const std::string& sha256, std::string* bytes) override {
        std::lock_guard<std::mutex> g(mutex_);
        SqlResult r;
        if (StoreStatus s = db_->exec("SELECT bytes FROM images WHERE sha256 = ?", {SqlValue::of(sha256)}, &r); !s.ok())
            return s;
        if (r.rows.empty()) return StoreStatus::fail(StoreCode::NotFound, "the store holds no image " + sha256);
        SqlCells row = r.row(0);
        *bytes = row.text("bytes");
        if (!row.status().ok()) return row.status();
        // The key is the digest of the content, so hashing again finds bytes that changed in the
        // database. *bytes is already filled at this point; a caller must not use it unless the
        // status is good.
        if (store_sha256(*bytes) != sha256)
            return StoreStatus::fail(StoreCode::Damaged, "the image " + sha256 + " is damaged in the store");
        return StoreStatus::good();
    }

    // ------------------------------------------------------------ runs

    StoreStatus run_image(const std::optional<std::string>& bytes, std::string& sha, const char* what) {
        // With bytes, the image is stored and sha is computed; a digest the run already names must
        // agree with it. Without bytes, only the form of the digest is checked, not whether the
        // store holds such an image. Neither bytes nor digest is allowed and leaves sha empty.
        if (bytes) {
            std::string computed;
            if (StoreStatus s = put_image_locked(*bytes, &computed); !s.ok()) return s;
            if (!sha.empty() && sha != computed)
                return StoreStatus::fail(StoreCode::Invalid, std::string("the run's ") + what +
                                                                 " image does not have the SHA-256 it names");
            sha = computed;
        } else if (!sha.empty() && !is_hex_sha(sha)) {
            return StoreStatus::fail(StoreCode::Invalid, std::string("the run's ") + what + " SHA-256 is not one");
        }
        return StoreStatus::good();
    }

    // Inside a transaction. A run the store holds already (by its uuid) is
    // kept once: its start ("running") is replaced by what came after it,
    // never the other way round. leaseSeconds: a running run's lease.
    StoreStatus insert_run(RunRecord& run, int leaseSeconds = 0) {
        // Works on a copy so that the caller's run stays as it was if a later statement fails. The
        // digests, time, uuid and id reach it only in the last step.
        RunRecord copy = run;
        if (StoreStatus s = run_image(copy.sentImage, copy.sentSha256, "sent"); !s.ok()) return s;
        if (StoreStatus s = run_image(copy.backupImage, copy.backupSha256, "backup"); !s.ok()) return s;
        if (StoreStatus s = run_image(copy.readBackImage, copy.readBackSha256, "read-back"); !s.ok()) return s;
        if (copy.time.empty()) copy.time = utc_time_now();
        // A station that may have to send a run again must set the uuid itself: one left empty
        // gets a new one here, and a second call would then make a second row.
        if (copy.uuid.empty()) copy.uuid = new_run_uuid();
        // On a known uuid the WHERE at the end allows a change only while the stored row says
        // running. A start stored as run 7 is overwritten by its end and stays run 7; a start that
        // arrives after the end changes nothing. The added second makes up for the clock counting
        // whole seconds.
        StoreStatus s = db_->exec(
            "INSERT INTO runs (time, station, port, by_id, model, version, command, file, fleet, unit, plan_version,"
            " sent_sha256, backup_sha256, readback_sha256, result, reason, differences, seconds, uuid, lease_until,"
            " port_name, by_id_name, operator_name, work_order, advice)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, {NOW} + ? + 1, ?, ?, ?, ?, ?)"
            " ON CONFLICT (uuid) DO UPDATE SET time = excluded.time, station = excluded.station,"
            " port = excluded.port, by_id = excluded.by_id, model = excluded.model, version = excluded.version,"
            " command = excluded.command, file = excluded.file, fleet = excluded.fleet, unit = excluded.unit,"
            " plan_version = excluded.plan_version, sent_sha256 = excluded.sent_sha256,"
            " backup_sha256 = excluded.backup_sha256, readback_sha256 = excluded.readback_sha256,"
            " result = excluded.result, reason = excluded.reason, differences = excluded.differences,"
            " seconds = excluded.seconds, lease_until = excluded.lease_until, port_name = excluded.port_name,"
            " by_id_name = excluded.by_id_name, operator_name = excluded.operator_name,"
            " work_order = excluded.work_order, advice = excluded.advice WHERE runs.result = 'running'",
            {SqlValue::of(copy.time),
             SqlValue::of(copy.station),
             SqlValue::of(copy.port),
             SqlValue::of(copy.byId),
             SqlValue::of(copy.model),
             SqlValue::of(copy.version),
             SqlValue::of(copy.command),
             SqlValue::of(copy.file),
             SqlValue::of(copy.fleet),
             SqlValue::of(copy.unit),
             SqlValue::of(copy.planVersion),
             SqlValue::of(copy.sentSha256),
             SqlValue::of(copy.backupSha256),
             SqlValue::of(copy.readBackSha256),
             SqlValue::of(copy.result),
             SqlValue::of(copy.reason),
             SqlValue::of(copy.differences),
             SqlValue::of(copy.seconds),
             SqlValue::of(copy.uuid),
             SqlValue::of(copy.result == "running" ? leaseSeconds : 0),
             SqlValue::of(port_name(copy.port)),
             SqlValue::of(copy.byId.empty() ? std::string() : port_name(copy.byId)),
             SqlValue::of(copy.operatorName),
             SqlValue::of(copy.workOrder),
             SqlValue::of(copy.advice)});
        if (!s.ok()) return s;
        SqlResult r;
        // The id is asked for separately because the INSERT gives no row back when its WHERE
        // leaves a finished run alone, and the caller needs the id in that case too.
        if (s = db_->exec("SELECT id FROM runs WHERE uuid = ?", {SqlValue::of(copy.uuid)}, &r); !s.ok()) return s;
        if (s = new_id(r, &copy.id); !s.ok()) return s;
        run = std::move(copy);
        return StoreStatus::good();
    }

    StoreStatus add_run(RunRecord& run) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        // insert_run changes its argument before the commit. With a second copy the caller's
        // record gets an id only once the row is really kept; start_run, add_runs and
        // start_programming do the same.
        RunRecord attempt = run;
        if (StoreStatus s = insert_run(attempt); !s.ok()) return abort(s);
        if (StoreStatus s = db_->commit(); !s.ok()) return s;
        run = std::move(attempt);
        return StoreStatus::good();
    }

    StoreStatus start_run(RunRecord& run, int leaseSeconds) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        RunRecord attempt = run;
        // Set here whatever the caller's record says, because result = 'running' is what lets the
        // later end replace this row and what renew_run looks for.
        attempt.result = "running";
        if (StoreStatus s = insert_run(attempt, leaseSeconds); !s.ok()) return abort(s);
        if (StoreStatus s = db_->commit(); !s.ok()) return s;
        run = std::move(attempt);
        return StoreStatus::good();
    }

    StoreStatus renew_run(const std::string& uuid, int leaseSeconds) override {
        std::lock_guard<std::mutex> g(mutex_);
        // A run that has ended meanwhile is not matched, so a late renewal cannot revive it; that
        // is no error, and the status is good. With a lease of 30 taken at 1000.9 the clock reads
        // 1000 and the end is 1031, so at least 30 seconds remain; without the added 1 it would be
        // 29.1.
        return db_->exec("UPDATE runs SET lease_until = {NOW} + ? + 1 WHERE uuid = ? AND result = 'running'",
                         {SqlValue::of(leaseSeconds), SqlValue::of(uuid)});
    }

    StoreStatus add_runs(std::vector<RunRecord>& runs) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        // All runs or none: if one record is refused, the ones before it are rolled back too and
        // the caller's list is unchanged, so the whole list can be sent again. The uuids keep that
        // from making doubles.
        std::vector<RunRecord> attempt = runs;
        for (RunRecord& r : attempt)
            if (StoreStatus s = insert_run(r); !s.ok()) return abort(s);
        if (StoreStatus s = db_->commit(); !s.ok()) return s;
        runs = std::move(attempt);
        return StoreStatus::good();
    }

    static StoreStatus run_of(SqlCells row, RunRecord* out) {
        RunRecord r;
        r.id = row.integer("id");
        // The text columns are read through a table of column names and member pointers; the
        // numbers around it are read one by one. Every column named there has to be in
        // RUN_COLUMNS.
        for (const RunTextField& f : RUN_TEXT_FIELDS) r.*f.member = row.text(f.column);
        r.planVersion = static_cast<int>(row.integer("plan_version"));
        r.differences = static_cast<int>(row.integer("differences"));
        r.seconds = row.real("seconds");
        // A run recorded at its start whose lease passed was cut off.
        const int64_t leaseUntil = row.integer("lease_until"), now = row.integer("now");
        // Only the record given out says interrupted; the row keeps running. So when a station
        // comes back late, its end can still replace the start in insert_run.
        if (r.result == "running" && leaseUntil <= now) r.result = "interrupted";
        *out = std::move(r);
        return row.status();
    }

    StoreStatus runs(const RunFilter& f, std::vector<RunRecord>* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        out->clear();
        // The filters are joined with AND, and one left empty adds nothing. afterId is always part
        // of the query: with 0 it leaves out no run, as ids are counted from 1, and with the last
        // id seen it asks for what came since.
        std::string sql = "SELECT " + RUN_COLUMNS + " FROM runs WHERE id > ?";
        std::vector<SqlValue> params{SqlValue::of(f.afterId)};
        if (!f.since.empty()) {
            // The times are compared as text, which puts them in order of time only if since is
            // written in the same form as the stored ones.
            sql += " AND time >= ?";
            params.push_back(SqlValue::of(f.since));
        }
        if (!f.fleet.empty()) {
            sql += " AND fleet = ?";
            params.push_back(SqlValue::of(f.fleet));
        }
        if (!f.unit.empty()) {
            sql += " AND unit = ?";
            params.push_back(SqlValue::of(f.unit));
        }
        if (!f.port.empty()) {
            // A port may be given as it was recorded or as the short name port_name makes of it,
            // of the port or of its by-id name. One match is enough, hence the brackets, without
            // which OR would break the other conditions.
            sql += " AND (port = ? OR by_id = ? OR port_name = ? OR by_id_name = ?)";
            for (int i = 0; i < 4; ++i) params.push_back(SqlValue::of(f.port));
        }
        // The newest `limit` of them, oldest first.
        if (f.limit) {
            sql += " ORDER BY id DESC LIMIT ?";
            // The limit is unsigned and the parameter signed, so it is capped; a very large one
            // would otherwise turn negative.
            params.push_back(SqlValue::of(static_cast<int64_t>(std::min<size_t>(f.limit, INT64_MAX))));
        } else {
            sql += " ORDER BY id";
        }
        SqlResult r;
        if (StoreStatus s = db_->exec(sql, params, &r); !s.ok()) return s;
        for (size_t i = 0; i < r.rows.size(); ++i) {
            RunRecord run;
            if (StoreStatus s = run_of(r.row(i), &run); !s.ok()) return s;
            out->push_back(std::move(run));
        }
        // The database picked the newest by going backwards. Of the runs 1 to 10 with a limit of 3
        // it gives 10, 9, 8, which becomes 8, 9, 10 here.
        if (f.limit) std::reverse(out->begin(), out->end());
        return StoreStatus::good();
    }

    StoreStatus find_run(int64_t id, RunRecord* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        SqlResult r;
        if (StoreStatus s = db_->exec("SELECT " + RUN_COLUMNS + " FROM runs WHERE id = ?", {SqlValue::of(id)}, &r);
            !s.ok())
            return s;
        if (r.rows.empty()) return StoreStatus::fail(StoreCode::NotFound, "there is no run " + std::to_string(id));
        return run_of(r.row(0), out);
    }

    // ------------------------------------------------------------ claims

    StoreStatus claim_unit(const std::string& fleet, const std::string& station, const std::string& port,
                           int leaseSeconds, const std::optional<std::string>& preferred, Claim* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (leaseSeconds < 1) return StoreStatus::fail(StoreCode::Invalid, "a lease needs at least a second");
        // Choosing a unit and marking it happen in one transaction, which on PostgreSQL also holds
        // the row lock from the SELECT until the commit.
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(fleet, &fid); !s.ok()) return abort(s);
        SqlResult r;
        int64_t uid = 0;
        std::string name;
        if (preferred) {
            // A unit asked for by name is taken in any state unless it is retired or held, so a
            // programmed or interrupted one can be done again. The row is locked while it is
            // examined, and another claim on it waits.
            if (StoreStatus s =
                    db_->exec("SELECT id, name, retired, claim_token, lease_until, {NOW} AS now, claim_station,"
                              " claim_port, claim_since FROM units"
                              " WHERE fleet_id = ? AND name = ? {FOR_UPDATE}",
                              {SqlValue::of(fid), SqlValue::of(*preferred)}, &r);
                !s.ok())
                return abort(s);
            if (r.rows.empty())
                return abort(
                    StoreStatus::fail(StoreCode::NotFound, "the fleet " + fleet + " has no unit " + *preferred));
            SqlCells row = r.row(0);
            uid = row.integer("id");
            name = row.text("name");
            const bool retired = row.integer("retired") != 0;
            const int64_t leaseUntil = row.integer("lease_until"), since = row.integer("claim_since");
            const bool held = !row.text("claim_token").empty() && leaseUntil > row.integer("now");
            const std::string heldAt = row.text("claim_station") + " " + row.text("claim_port");
            // The status is asked before the values are used for a decision, so that an unreadable
            // lease is reported and not taken for an expired one.
            if (!row.status().ok()) return abort(row.status());
            if (retired) return abort(StoreStatus::fail(StoreCode::Invalid, "the unit " + *preferred + " is retired"));
            if (held)
                return abort(StoreStatus::fail(
                    StoreCode::Held, escape_control(*preferred) + " is being programmed at " + escape_control(heldAt) +
                                         " since " + clock_time(since) + "; its claim ends " + clock_time(leaseUntil) +
                                         " unless that run goes on"));
        } else {
            // Without a name the first free unit in roster order is taken. Interrupted units are
            // left out, as are running ones whose lease is over: a radio may be half written, and
            // somebody has to choose it by name or release it. SKIP LOCKED lets stations that ask
            // at once get different units instead of waiting for the same one.
            if (StoreStatus s =
                    db_->exec("SELECT id, name FROM units WHERE fleet_id = ? AND retired = 0"
                              " AND state IN ('waiting', 'failed') AND (claim_token = '' OR lease_until <= {NOW})"
                              " ORDER BY position, id LIMIT 1 {SKIP_LOCKED}",
                              {SqlValue::of(fid)}, &r);
                !s.ok())
                return abort(s);
            if (r.rows.empty())
                return abort(
                    StoreStatus::fail(StoreCode::NothingToClaim, "no unit of the fleet " + fleet + " is waiting"));
            SqlCells row = r.row(0);
            uid = row.integer("id");
            name = row.text("name");
            if (!row.status().ok()) return abort(row.status());
        }
        const std::string token = random_token();
        SqlResult u;
        // The condition is repeated here because SQLite has no row locks: if the unit was taken
        // since the SELECT, no row changes. The database computes the end of the lease and gives
        // it back, so that the claim carries its time and not the station's.
        if (StoreStatus s = db_->exec("UPDATE units SET claim_token = ?, claim_station = ?, claim_port = ?,"
                                      " lease_until = {NOW} + ?, claim_since = {NOW}"
                                      " WHERE id = ? AND (claim_token = '' OR lease_until <= {NOW})"
                                      " RETURNING lease_until",
                                      {SqlValue::of(token), SqlValue::of(station), SqlValue::of(port),
                                       SqlValue::of(leaseSeconds), SqlValue::of(uid)},
                                      &u);
            !s.ok())
            return abort(s);
        // No row means that the unit was there a moment ago but is no longer free. That is Held
        // and not NotFound, whether the unit was named or picked.
        if (u.rows.size() != 1)
            return abort(
                StoreStatus::fail(StoreCode::Held, "the unit " + name + " is being programmed by another port"));
        SqlCells lease = u.row(0);
        const int64_t leaseUntil = lease.integer("lease_until");
        if (!lease.status().ok()) return abort(lease.status());
        if (StoreStatus s = db_->commit(); !s.ok()) return s;
        // The claim is handed out only after the commit, so a caller never holds a token the
        // database does not have. Its runUuid is left unset; start_programming fills it in.
        Claim c;
        c.unitId = uid;
        c.fleet = fleet;
        c.unit = name;
        c.token = token;
        c.station = station;
        c.port = port;
        c.leaseUntil = leaseUntil;
        *out = std::move(c);
        return StoreStatus::good();
    }

    StoreStatus renew_claim(Claim& claim, int leaseSeconds) override {
        std::lock_guard<std::mutex> g(mutex_);
        SqlResult r;
        // The token decides and not the time: a lease that ran out is extended if no one has
        // claimed or released the unit since. Once another claim has written its own token, no row
        // matches.
        if (StoreStatus s =
                db_->exec("UPDATE units SET lease_until = {NOW} + ? + 1 WHERE id = ? AND claim_token = ?"
                          " RETURNING lease_until",
                          {SqlValue::of(leaseSeconds), SqlValue::of(claim.unitId), SqlValue::of(claim.token)}, &r);
            !s.ok())
            return s;
        if (r.rows.empty())
            return StoreStatus::fail(StoreCode::LeaseLost,
                                     "the lease of unit " + claim.unit + " ran out and it went to another port");
        SqlCells lease = r.row(0);
        const int64_t leaseUntil = lease.integer("lease_until");
        if (!lease.status().ok()) return lease.status();
        claim.leaseUntil = leaseUntil;
        // A claim has a runUuid once programming has started. Its run gets the same end as the
        // unit, so that both go stale at the same moment and a long run is not shown as
        // interrupted while its claim lives.
        if (!claim.runUuid.empty())
            if (StoreStatus s = db_->exec("UPDATE runs SET lease_until = ? WHERE uuid = ? AND result = 'running'",
                                          {SqlValue::of(claim.leaseUntil), SqlValue::of(claim.runUuid)});
                !s.ok())
                return s;
        return StoreStatus::good();
    }

    StoreStatus start_programming(Claim& claim, RunRecord& run, int leaseSeconds) override {
        std::lock_guard<std::mutex> g(mutex_);
        // The run and the unit's state change together. If the claim turns out to be lost, the
        // run's row is rolled back too, and no start is left of a programming that must not
        // happen.
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        RunRecord attempt = run;
        attempt.result = "running";
        // The run takes fleet and unit from the claim where the caller left them empty, since runs
        // are searched by these names.
        if (attempt.fleet.empty()) attempt.fleet = claim.fleet;
        if (attempt.unit.empty()) attempt.unit = claim.unit;
        if (StoreStatus s = insert_run(attempt, leaseSeconds); !s.ok()) return abort(s);
        SqlResult r;
        // last_run_id is written at the start and not only at the end, so that a unit cut off in
        // the middle still names the run that was writing to it. read_claim and end_claim rely on
        // this.
        if (StoreStatus s = db_->exec("UPDATE units SET state = ?, reason = '', last_run_id = ?,"
                                      " lease_until = {NOW} + ? + 1 WHERE id = ? AND claim_token = ?"
                                      " RETURNING lease_until",
                                      {SqlValue::of(UNIT_RUNNING), SqlValue::of(attempt.id), SqlValue::of(leaseSeconds),
                                       SqlValue::of(claim.unitId), SqlValue::of(claim.token)},
                                      &r);
            !s.ok())
            return abort(s);
        // The caller must not write to the radio after this answer, because another station may be
        // doing so by now.
        if (r.rows.empty())
            return abort(StoreStatus::fail(StoreCode::LeaseLost,
                                           "the claim of " + claim.unit + " ran out and the unit went to another run"));
        SqlCells lease = r.row(0);
        const int64_t leaseUntil = lease.integer("lease_until");
        if (!lease.status().ok()) return abort(lease.status());
        if (StoreStatus s = db_->commit(); !s.ok()) return s;
        claim.leaseUntil = leaseUntil;
        claim.runUuid = attempt.uuid;
        run = std::move(attempt);
        return StoreStatus::good();
    }

    StoreStatus release_claim(const Claim& claim) override {
        std::lock_guard<std::mutex> g(mutex_);
        // The state is left alone, so this is for a claim given up before programming. If the
        // token is no longer on the unit nothing changes and the status is still good: the claim
        // is gone either way, and a newer one is not disturbed.
        return db_->exec("UPDATE units SET claim_token = '', claim_station = '', claim_port = '', lease_until = 0"
                         " WHERE id = ? AND claim_token = ?",
                         {SqlValue::of(claim.unitId), SqlValue::of(claim.token)});
    }

    StoreStatus end_claim(const Claim& claim, bool programmed, bool touched, int planVersion, RunRecord& run,
                          bool* stillHeld) {
        std::lock_guard<std::mutex> g(mutex_);
        // Set to false first so that every early return leaves a defined answer.
        if (stillHeld) *stillHeld = false;
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        RunRecord attempt = run;
        if (attempt.fleet.empty()) attempt.fleet = claim.fleet;
        if (attempt.unit.empty()) attempt.unit = claim.unit;
        // The end of the run is kept even if the claim has been lost, because the radio was worked
        // on all the same. Only the UPDATE of the unit depends on the token.
        if (StoreStatus s = insert_run(attempt); !s.ok()) return abort(s);
        SqlResult r;
        // Three outcomes: programmed records the plan version now on the radio; a failure that
        // touched the radio makes the unit interrupted, with the run's reason in brackets; a
        // failure before that makes it failed, which claim_unit may pick again by itself. In each
        // case the claim is cleared in the same statement.
        StoreStatus s =
            programmed ? db_->exec("UPDATE units SET state = ?, reason = '', on_radio_version = ?, last_run_id = ?,"
                                   " claim_token = '', claim_station = '', claim_port = '', lease_until = 0"
                                   " WHERE id = ? AND claim_token = ?",
                                   {SqlValue::of(UNIT_PROGRAMMED), SqlValue::of(planVersion), SqlValue::of(attempt.id),
                                    SqlValue::of(claim.unitId), SqlValue::of(claim.token)},
                                   &r)
                       : db_->exec("UPDATE units SET state = ?, reason = ?, last_run_id = ?,"
                                   " claim_token = '', claim_station = '', claim_port = '', lease_until = 0"
                                   " WHERE id = ? AND claim_token = ?",
                                   {SqlValue::of(touched ? UNIT_INTERRUPTED : UNIT_FAILED),
                                    SqlValue::of(touched ? std::string(INTERRUPTED_REASON) + " (" + attempt.reason + ")"
                                                         : attempt.reason),
                                    SqlValue::of(attempt.id), SqlValue::of(claim.unitId), SqlValue::of(claim.token)},
                                   &r);
        if (!s.ok()) return abort(s);
        bool held = r.changed == 1;
        if (!held) {
            // The same end written before (its answer lost on the way): the
            // unit names this run already.
            // ... unless the unit is still marked by this run's start.
            SqlResult last;
            // The first call cleared the token, so the same end sent again changes no row.
            // insert_run found the run by its uuid and gave back the same id, and that id is
            // compared with the unit's last_run_id.
            if (StoreStatus q =
                    db_->exec("SELECT last_run_id, state FROM units WHERE id = ?", {SqlValue::of(claim.unitId)}, &last);
                !q.ok())
                return abort(q);
            if (!last.rows.empty()) {
                SqlCells unit = last.row(0);
                const int64_t lastRun = unit.integer("last_run_id");
                const std::string state = unit.text("state");
                if (!unit.status().ok()) return abort(unit.status());
                // If run 7 ended the unit before, last_run_id is 7 and the state is no longer
                // running: held. If another port has claimed the unit but not yet started,
                // last_run_id is also 7 but the state is still running from this run's start: not
                // held, because this end never reached the unit.
                held = attempt.id != 0 && lastRun == attempt.id && attempt.result != "running" && state != UNIT_RUNNING;
            }
        }
        // Committed in both cases, so that a run whose claim was lost is still in the record;
        // stillHeld tells the caller whether the unit followed.
        if (StoreStatus c = db_->commit(); !c.ok()) return c;
        if (stillHeld) *stillHeld = held;
        run = std::move(attempt);
        return StoreStatus::good();
    }

    StoreStatus complete_claim(const Claim& claim, int planVersion, RunRecord& run, bool* stillHeld) override {
        // The true for touched is not looked at when programmed is true.
        return end_claim(claim, true, true, planVersion, run, stillHeld);
    }
    StoreStatus fail_claim(const Claim& claim, RunRecord& run, bool* stillHeld, bool radioTouched) override {
        // The plan version 0 is not used: a failure leaves on_radio_version at what was there
        // before.
        return end_claim(claim, false, radioTouched, 0, run, stillHeld);
    }

    // ------------------------------------------------------------ identities

    static constexpr const char* IDENTITY_SELECT =
        "SELECT run_uuid, station, port, since, lease_until, {NOW} AS now FROM identity_claims"
        " WHERE fleet_id = ? AND identity = ?";

    static StoreStatus identity_of(SqlCells row, const std::string& fleet, const std::string& identity,
                                   IdentityClaim* out) {
        IdentityClaim c;
        c.fleet = fleet;
        c.identity = identity;
        c.runUuid = row.text("run_uuid");
        c.station = row.text("station");
        c.port = row.text("port");
        c.since = row.integer("since");
        c.leaseUntil = row.integer("lease_until");
        // Whether the claim lives is judged as the row is read. An expired one is still given out,
        // with live false, so that a caller can say who held it last.
        c.live = c.leaseUntil > row.integer("now");
        if (!row.status().ok()) return row.status();
        *out = std::move(c);
        return StoreStatus::good();
    }

    StoreStatus claim_identity(const std::string& fleet, const std::string& identity, const std::string& runUuid,
                               const std::string& station, const std::string& port, int leaseSeconds,
                               IdentityClaim* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (identity.empty())
            return StoreStatus::fail(StoreCode::Invalid, "a claim for an identity needs the identity");
        if (runUuid.empty()) return StoreStatus::fail(StoreCode::Invalid, "a claim for an identity needs its run");
        if (leaseSeconds < 1) return StoreStatus::fail(StoreCode::Invalid, "a lease needs at least a second");
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(fleet, &fid); !s.ok()) return abort(s);
        // One row per fleet and identity: a new one, or the row of a claim
        // whose lease has run out, or the holder's own.
        SqlResult r;
        // A conflicting row is overwritten only if its lease is over or the same run asks again,
        // and RETURNING gives a row only if something was written. The primary key lets one of two
        // simultaneous claims through. A run that repeats its claim keeps its since, so messages
        // name the real beginning.
        if (StoreStatus s = db_->exec(
                "INSERT INTO identity_claims (fleet_id, identity, run_uuid, station, port, since, lease_until)"
                " VALUES (?, ?, ?, ?, ?, {NOW}, {NOW} + ?)"
                " ON CONFLICT (fleet_id, identity) DO UPDATE SET run_uuid = excluded.run_uuid,"
                " station = excluded.station, port = excluded.port,"
                " since = CASE WHEN identity_claims.run_uuid = excluded.run_uuid THEN identity_claims.since"
                " ELSE excluded.since END, lease_until = excluded.lease_until"
                " WHERE identity_claims.lease_until <= {NOW} OR identity_claims.run_uuid = excluded.run_uuid"
                " RETURNING run_uuid",
                {SqlValue::of(fid), SqlValue::of(identity), SqlValue::of(runUuid), SqlValue::of(station),
                 SqlValue::of(port), SqlValue::of(leaseSeconds)},
                &r);
            !s.ok())
            return abort(s);
        const bool taken = r.rows.size() == 1;
        SqlResult now;
        // Read back in every case: after success to give the caller the lease as stored, after a
        // refusal to learn who the holder is.
        if (StoreStatus s = db_->exec(IDENTITY_SELECT, {SqlValue::of(fid), SqlValue::of(identity)}, &now); !s.ok())
            return abort(s);
        if (now.rows.empty())
            return abort(StoreStatus::fail(StoreCode::Internal, "the claim for " + identity + " was not kept"));
        IdentityClaim holder;
        if (StoreStatus s = identity_of(now.row(0), fleet, identity, &holder); !s.ok()) return abort(s);
        if (StoreStatus s = db_->commit(); !s.ok()) return s;
        // out is filled for Held as well and then describes the other run. On success since,
        // leaseUntil and live come from the database too.
        if (out) *out = holder;
        if (taken && holder.runUuid == runUuid) return StoreStatus::good();
        return StoreStatus::fail(StoreCode::Held, "the identity " + escape_control(identity) +
                                                      " is being identified at " + escape_control(holder.station) +
                                                      " " + escape_control(holder.port) + " since " +
                                                      clock_time(holder.since) + "; its claim ends " +
                                                      clock_time(holder.leaseUntil) + " unless that run goes on");
    }

    StoreStatus renew_identity(IdentityClaim& claim, int leaseSeconds) override {
        std::lock_guard<std::mutex> g(mutex_);
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(claim.fleet, &fid); !s.ok()) return s;
        SqlResult r;
        // As with a unit's claim, an expired lease is extended as long as the row still names this
        // run. No row matches once another run has taken it over or it was released.
        if (StoreStatus s = db_->exec("UPDATE identity_claims SET lease_until = {NOW} + ? + 1"
                                      " WHERE fleet_id = ? AND identity = ? AND run_uuid = ? RETURNING lease_until",
                                      {SqlValue::of(leaseSeconds), SqlValue::of(fid), SqlValue::of(claim.identity),
                                       SqlValue::of(claim.runUuid)},
                                      &r);
            !s.ok())
            return s;
        if (r.rows.empty())
            return StoreStatus::fail(StoreCode::LeaseLost, "the claim for the identity " +
                                                               escape_control(claim.identity) +
                                                               " ran out and went to another run");
        SqlCells lease = r.row(0);
        const int64_t leaseUntil = lease.integer("lease_until");
        if (!lease.status().ok()) return lease.status();
        claim.leaseUntil = leaseUntil;
        claim.live = true;
        return StoreStatus::good();
    }

    StoreStatus release_identity(const IdentityClaim& claim) override {
        std::lock_guard<std::mutex> g(mutex_);
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(claim.fleet, &fid); !s.ok()) return s;
        // Limited to the caller's run, so a late release does not remove the claim of a run that
        // took over. Deleting nothing is a good status too.
        return db_->exec("DELETE FROM identity_claims WHERE fleet_id = ? AND identity = ? AND run_uuid = ?",
                         {SqlValue::of(fid), SqlValue::of(claim.identity), SqlValue::of(claim.runUuid)});
    }

    StoreStatus identity_claim(const std::string& fleet, const std::string& identity, IdentityClaim* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(fleet, &fid); !s.ok()) return s;
        SqlResult r;
        if (StoreStatus s = db_->exec(IDENTITY_SELECT, {SqlValue::of(fid), SqlValue::of(identity)}, &r); !s.ok())
            return s;
        if (r.rows.empty())
            return StoreStatus::fail(StoreCode::NotFound, "nobody claims the identity " + escape_control(identity));
        return identity_of(r.row(0), fleet, identity, out);
    }

    // ------------------------------------------------------------ copy

    StoreStatus dump(Dump* out) {
        // The lock is held across all tables, so no other method of this object writes between
        // them. The columns and their order come from TABLES, which is what lets load and
        // table_digest read the result by name.
        std::lock_guard<std::mutex> g(mutex_);
        out->tables.clear();
        for (const TableShape& t : TABLES) {
            SqlResult r;
            if (StoreStatus s =
                    db_->exec(std::string("SELECT ") + t.columns + " FROM " + t.name + " ORDER BY " + t.order, {}, &r);
                !s.ok())
                return s;
            out->of(t) = std::move(r);
        }
        return StoreStatus::good();
    }

    StoreStatus load(const Dump& d) {
        std::lock_guard<std::mutex> g(mutex_);
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        int64_t rows = 0;
        // Only fleets and runs are counted: units and versions cannot exist without a fleet.
        // Images may be there already and are dealt with below. The check is inside the
        // transaction, ahead of the first INSERT.
        if (StoreStatus s = single_integer("SELECT (SELECT COUNT(*) FROM fleets) + (SELECT COUNT(*) FROM runs) AS held",
                                           {}, "held", &rows);
            !s.ok())
            return abort(s);
        if (rows != 0)
            return abort(StoreStatus::fail(StoreCode::Exists,
                                           "the store " + shown_ +
                                               " already holds fleets or runs; a copy goes only into an empty store"));
        for (const TableShape& t : TABLES) {
            const std::vector<std::string> names = column_names(t);
            const size_t n = names.size();
            std::string marks;
            // Builds as many question marks as there are columns: three give "?, ?, ?".
            for (size_t i = 0; i < n; ++i) marks += i ? ", ?" : "?";
            // An image is named by its SHA-256: one already in the store is
            // the same bytes (the check after the copy reads them back).
            const std::string sql = std::string("INSERT INTO ") + t.name + " (" + t.columns + ") VALUES (" + marks +
                                    ")" +
                                    (std::string_view(t.name) == "images" ? " ON CONFLICT (sha256) DO NOTHING" : "");
            // A table that is missing in the dump is treated as empty; the loop's condition tests
            // for that before it looks at the rows.
            auto rows = d.tables.find(t.name);
            for (size_t i = 0; rows != d.tables.end() && i < rows->second.rows.size(); ++i) {
                SqlCells row = rows->second.row(i);
                std::vector<SqlValue> params;
                // The parameters follow column_names, the order in which the INSERT names the
                // columns. typed() gives each its own type, since a database may not take a text
                // for an integer or for bytes.
                for (size_t c = 0; c < n; ++c) params.push_back(typed(t.types[c], row, names[c]));
                if (!row.status().ok()) return abort(row.status());
                if (StoreStatus s = db_->exec(sql, params); !s.ok()) return abort(s);
            }
            // The rows brought their own ids, and on PostgreSQL that does not move the sequence
            // behind an identity column. Without this step the next new row could be given an id
            // that is taken.
            if (t.identity)
                if (StoreStatus s = db_->fix_identity(t.name); !s.ok()) return abort(s);
        }
        return db_->commit();
    }

    // ------------------------------------------------------------ tidying the fleets

    static std::string utc_text(int64_t seconds) {
        // A released claim has the times 0, which must come out as nothing and not as a date in
        // 1970.
        if (seconds <= 0) return std::string();
        const std::tm tm = utc_calendar(static_cast<std::time_t>(seconds));
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return buf;
    }

    // Inside a transaction: Held when a unit of the fleet is claimed.
    StoreStatus no_live_claim(int64_t fid, const std::string& fleet, const char* what) {
        SqlResult r;
        if (StoreStatus s = db_->exec("SELECT name, claim_station, claim_port FROM units WHERE fleet_id = ?"
                                      " AND claim_token <> '' AND lease_until > {NOW} ORDER BY position, id LIMIT 1",
                                      {SqlValue::of(fid)}, &r);
            !s.ok())
            return s;
        if (r.rows.empty()) {
            // A run that identifies a radio of the fleet (before it claims a unit).
            SqlResult id;
            // The columns get the names of the query above, so that the code below reads either
            // result in the same way; name is then the identity instead of a unit.
            if (StoreStatus s = db_->exec("SELECT identity AS name, station AS claim_station, port AS claim_port"
                                          " FROM identity_claims WHERE fleet_id = ? AND lease_until > {NOW} LIMIT 1",
                                          {SqlValue::of(fid)}, &id);
                !s.ok())
                return s;
            if (id.rows.empty()) return StoreStatus::good();
            r = std::move(id);
        }
        SqlCells row = r.row(0);
        const std::string unit = row.text("name"), at = row.text("claim_station") + " " + row.text("claim_port");
        if (!row.status().ok()) return row.status();
        return StoreStatus::fail(StoreCode::Held, "the fleet " + escape_control(fleet) + " cannot be " + what +
                                                      " while a run at " + escape_control(at) +
                                                      " is under way on it (" + escape_control(unit) + ")");
    }

    StoreStatus rename_fleet(const std::string& from, const std::string& to) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (to.empty()) return StoreStatus::fail(StoreCode::Invalid, "a fleet needs a name");
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(from, &fid); !s.ok()) return abort(s);
        // A run under way carries the fleet's name and writes it with its end. If the fleet were
        // renamed in between, that run would be stored under a name that no longer exists.
        if (StoreStatus s = no_live_claim(fid, from, "renamed"); !s.ok()) return abort(s);
        if (StoreStatus s = db_->exec("UPDATE fleets SET name = ? WHERE id = ?", {SqlValue::of(to), SqlValue::of(fid)});
            !s.ok()) {
            if (s.code == StoreCode::Exists) s.message = "there is a fleet " + to + " already";
            return abort(s);
        }
        // runs holds the fleet's name as text, not its id, so it has to follow in the same
        // transaction; otherwise the history would no longer be found under the new name. The
        // other tables refer to the id and need no change.
        if (StoreStatus s =
                db_->exec("UPDATE runs SET fleet = ? WHERE fleet = ?", {SqlValue::of(to), SqlValue::of(from)});
            !s.ok())
            return abort(s);
        return db_->commit();
    }

    StoreStatus delete_fleet(const std::string& name, int64_t* runs) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (runs) *runs = 0;
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(name, &fid); !s.ok()) return abort(s);
        int64_t held = 0;
        // Runs are history and would keep a name with no fleet behind it, so a fleet that has any
        // is not deleted. The number goes to *runs before the refusal, so the caller can show it.
        if (StoreStatus s = single_integer("SELECT COUNT(*) AS runs FROM runs WHERE fleet = ?", {SqlValue::of(name)},
                                           "runs", &held);
            !s.ok())
            return abort(s);
        if (runs) *runs = held;
        if (held > 0)
            return abort(StoreStatus::fail(StoreCode::Invalid, "the fleet " + escape_control(name) + " has " +
                                                                   std::to_string(held) + " runs"));
        if (StoreStatus s = no_live_claim(fid, name, "deleted"); !s.ok()) return abort(s);
        // Children go before their parents, as the foreign keys demand: unit_values needs units to
        // find its rows, and fleets goes last. The images stay, since another fleet or a run may
        // name the same digest.
        for (const char* sql : {"DELETE FROM identity_claims WHERE fleet_id = ?",
                                "DELETE FROM unit_values WHERE unit_id IN (SELECT id FROM units WHERE fleet_id = ?)",
                                "DELETE FROM units WHERE fleet_id = ?", "DELETE FROM plan_versions WHERE fleet_id = ?",
                                "DELETE FROM fleets WHERE id = ?"})
            if (StoreStatus s = db_->exec(sql, {SqlValue::of(fid)}); !s.ok()) return abort(s);
        return db_->commit();
    }

    // Inside the lock: the unit's claim and programming; *token: the
    // claim's token, *uid: the unit's id.
    StoreStatus read_claim(const std::string& fleet, const std::string& unit, bool forUpdate, UnitClaim* out,
                           std::string* token, int64_t* uid) {
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(fleet, &fid); !s.ok()) return s;
        SqlResult r;
        // With forUpdate the row stays locked on PostgreSQL until the caller's transaction ends,
        // which release_unit needs between looking and clearing. unit_claim only looks and asks
        // for no lock.
        if (StoreStatus s = db_->exec(std::string("SELECT id, name, state, last_run_id, claim_token, claim_station,"
                                                  " claim_port, claim_since, lease_until, {NOW} AS now FROM units"
                                                  " WHERE fleet_id = ? AND name = ?") +
                                          (forUpdate ? " {FOR_UPDATE}" : ""),
                                      {SqlValue::of(fid), SqlValue::of(unit)}, &r);
            !s.ok())
            return s;
        if (r.rows.empty())
            return StoreStatus::fail(StoreCode::NotFound, "the fleet " + fleet + " has no unit " + unit);
        SqlCells row = r.row(0);
        UnitClaim c;
        *uid = row.integer("id");
        c.unit = row.text("name");
        c.state = row.text("state");
        const int64_t lastRun = row.integer("last_run_id");
        *token = row.text("claim_token");
        const int64_t leaseUntil = row.integer("lease_until"), now = row.integer("now");
        const std::string station = row.text("claim_station"), port = row.text("claim_port");
        const int64_t since = row.integer("claim_since");
        if (!row.status().ok()) return row.status();
        // claimed means that a token is stored, live that its lease also still runs. A claim can
        // be claimed and not live: the station went away and nobody has taken the unit since.
        // State is given as stored here, unlike in unit_of.
        c.claimed = !token->empty();
        c.live = c.claimed && leaseUntil > now;
        if (c.claimed) {
            c.station = station;
            c.port = port;
            c.since = utc_text(since);
            c.leaseUntil = utc_text(leaseUntil);
        }
        c.programmingBegan = c.state == UNIT_RUNNING || c.state == UNIT_INTERRUPTED;
        // The run is looked up only when the unit's state comes from programming that began and
        // did not finish properly; for a programmed or failed unit last_run_id is no part of what
        // holds it.
        if (c.programmingBegan && lastRun > 0) {
            c.runId = lastRun;
            SqlResult run;
            if (StoreStatus s = db_->exec("SELECT time, station, port, result, lease_until, {NOW} AS now FROM runs"
                                          " WHERE id = ?",
                                          {SqlValue::of(lastRun)}, &run);
                !s.ok())
                return s;
            // A run that cannot be found is no error: runId is still given and the other fields
            // stay empty.
            if (!run.rows.empty()) {
                SqlCells cells = run.row(0);
                c.runTime = cells.text("time");
                c.runStation = cells.text("station");
                c.runPort = cells.text("port");
                c.runResult = cells.text("result");
                const bool passed = cells.integer("lease_until") <= cells.integer("now");
                if (!cells.status().ok()) return cells.status();
                if (c.runResult == "running" && passed) c.runResult = "interrupted";
            }
        }
        *out = std::move(c);
        return StoreStatus::good();
    }

    StoreStatus unit_claim(const std::string& fleet, const std::string& unit, UnitClaim* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        std::string token;
        int64_t uid = 0;
        return read_claim(fleet, unit, false, out, &token, &uid);
    }

    StoreStatus release_unit(const std::string& fleet, const std::string& unit, bool force,
                             UnitClaim* released) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        UnitClaim c;
        std::string token;
        int64_t uid = 0;
        if (StoreStatus s = read_claim(fleet, unit, true, &c, &token, &uid); !s.ok()) return abort(s);
        // Filled in before the refusals below, so that the caller can show what holds the unit
        // when the release is turned down.
        if (released) *released = c;
        // A failed, waiting or programmed unit without a token has nothing to release. An
        // interrupted one has, even without a token: its state is what keeps it from being picked.
        if (!c.claimed && !c.programmingBegan)
            return abort(StoreStatus::fail(StoreCode::Invalid,
                                           "nothing holds the unit " + escape_control(unit) + ": it is " + c.state));
        // A lease that is over needs no force. With force a live claim is cut off as well; its run
        // then finds its token gone at the next renewal or at its end.
        if (c.live && !force)
            return abort(StoreStatus::fail(StoreCode::Held, escape_control(unit) + " is being programmed at " +
                                                                escape_control(c.station + " " + c.port) + " since " +
                                                                c.since + "; its claim ends " + c.leaseUntil +
                                                                " unless that run goes on"));
        SqlResult r;
        // Programming that was cut off goes back to waiting with no reason, so claim_unit can pick
        // the unit again; other states are kept and only lose the claim. Both CASE expressions see
        // the state from before the statement, so their order does not matter.
        if (StoreStatus s = db_->exec("UPDATE units SET claim_token = '', claim_station = '', claim_port = '',"
                                      " lease_until = 0, claim_since = 0,"
                                      " reason = CASE WHEN state IN ('running', 'interrupted') THEN '' ELSE reason END,"
                                      " state = CASE WHEN state IN ('running', 'interrupted') THEN 'waiting'"
                                      " ELSE state END WHERE id = ? AND claim_token = ?",
                                      {SqlValue::of(uid), SqlValue::of(token)}, &r);
            !s.ok())
            return abort(s);
        // The token read above is part of the WHERE, so a claim made in between has another token,
        // changes no row and is left alone. A unit without a claim is matched by its empty token.
        if (r.changed != 1)
            return abort(StoreStatus::fail(StoreCode::Held, "the unit " + escape_control(unit) +
                                                                " was taken while it was released; try again"));
        return db_->commit();
    }

    // ------------------------------------------------------------ a roster on the same plan

    StoreStatus update_roster(const std::string& fleet, const std::vector<UnitInfo>& units,
                              RosterChanges* changes) override {
        std::lock_guard<std::mutex> g(mutex_);
        *changes = RosterChanges{};
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(fleet, &fid); !s.ok()) return abort(s);
        int version = 0;
        if (StoreStatus s = latest_version(fid, &version); !s.ok()) return abort(s);
        SqlResult existing;
        // Values are joined for the latest version only, not for the highest one a unit has. A
        // unit that was retired when this version was added therefore has no values here and gets
        // a new row when it returns to service.
        if (StoreStatus s =
                db_->exec("SELECT u.id, u.name, u.state, u.retired, u.position,"
                          " CASE WHEN u.claim_token <> '' AND u.lease_until > {NOW} THEN 1 ELSE 0 END AS claimed,"
                          " v.identity, v.overrides FROM units u LEFT JOIN unit_values v"
                          " ON v.unit_id = u.id AND v.version = ? WHERE u.fleet_id = ?",
                          {SqlValue::of(version), SqlValue::of(fid)}, &existing);
            !s.ok())
            return abort(s);
        // What the store holds of a unit, kept in memory so that the loop below can compare
        // without a query for each unit and report what differs.
        struct Held {
            int64_t id = 0;
            std::string state;
            bool retired = false, claimed = false, hasValues = false;
            int position = 0;
            std::string identity;
            std::map<std::string, std::string> overrides;
        };
        std::map<std::string, Held> held;
        for (size_t i = 0; i < existing.rows.size(); ++i) {
            SqlCells row = existing.row(i);
            Held h;
            const std::string name = row.text("name");
            h.id = row.integer("id");
            h.state = row.text("state");
            h.retired = row.integer("retired") != 0;
            h.claimed = row.integer("claimed") != 0;
            h.position = static_cast<int>(row.integer("position"));
            const std::optional<std::string> values = row.cell("overrides");
            // No row of values and a row with an empty set are different cases: the first needs an
            // INSERT later, the second an UPDATE.
            h.hasValues = values.has_value();
            h.identity = row.text("identity");
            if (!row.status().ok()) return abort(row.status());
            if (h.hasValues && !overrides_of(*values, &h.overrides))
                return abort(StoreStatus::fail(StoreCode::Damaged, "the values of unit " + name + " cannot be read"));
            held.emplace(name, std::move(h));
        }
        std::set<std::string> given;
        int position = 0;
        for (const UnitInfo& u : units) {
            // Refused for the same reason as in add_plan_version: the second mention would
            // overwrite what the first one set.
            if (!given.insert(u.name).second)
                return abort(StoreStatus::fail(StoreCode::Exists, "the unit " + u.name + " is named twice"));
            ++position;
            auto it = held.find(u.name);
            if (it == held.end()) {
                int64_t uid = 0;
                // A new unit that comes in retired is listed as retired, not as added, and gets no
                // values.
                if (StoreStatus s = insert_unit(fid, u, position, &uid); !s.ok()) return abort(s);
                if (!u.retired)
                    if (StoreStatus s = insert_values(uid, version, u); !s.ok()) return abort(s);
                (u.retired ? changes->retired : changes->added).push_back(u.name);
                continue;
            }
            const Held& h = it->second;
            // Nothing is written for a unit whose place and retirement are the same, so an
            // unchanged roster causes no update here. Moving a unit to another place is saved but
            // reported in none of the lists.
            if (h.position != position || h.retired != u.retired) {
                if (StoreStatus s =
                        db_->exec("UPDATE units SET position = ?, retired = ? WHERE id = ?",
                                  {SqlValue::of(position), SqlValue::of(u.retired ? 1 : 0), SqlValue::of(h.id)});
                    !s.ok())
                    return abort(s);
                if (u.retired && !h.retired) changes->retired.push_back(u.name);
                if (!u.retired && h.retired) changes->added.push_back(u.name);
            }
            // The values of a retired unit in the list are ignored. For the others, equal identity
            // and overrides mean that there is nothing to do, and this comes before the check for
            // a claim: a roster can be saved while a unit is being programmed as long as that
            // unit's values stay the same.
            if (u.retired || (h.hasValues && h.identity == u.identity && h.overrides == u.overrides)) continue;
            // New values for this unit alone, on the plan version it has.
            if (h.claimed)
                return abort(StoreStatus::fail(StoreCode::Held, "the unit " + u.name +
                                                                    " is being programmed: its values cannot change"
                                                                    " until its run ends"));
            StoreStatus s =
                h.hasValues
                    ? db_->exec("UPDATE unit_values SET identity = ?, overrides = ? WHERE unit_id = ? AND version = ?",
                                {SqlValue::of(u.identity), SqlValue::of(overrides_text(u.overrides)),
                                 SqlValue::of(h.id), SqlValue::of(version)})
                    : insert_values(h.id, version, u);
            if (!s.ok()) return abort(s);
            // A unit that had no values for this version has nothing to compare with and no radio
            // state to mark; it was reported as added when it came back into service.
            if (!h.hasValues) continue;
            std::string keys;
            // Collects the names of the overrides that differ, for the reason shown with the unit.
            // From {a: 1, b: 2, d: 5} to {a: 1, b: 3, c: 4} this loop gives "b, c" and the next
            // one adds the dropped d: "b, c, d".
            for (const auto& [key, value] : u.overrides) {
                auto was = h.overrides.find(key);
                if (was == h.overrides.end() || was->second != value) keys += (keys.empty() ? "" : ", ") + key;
            }
            for (const auto& [key, value] : h.overrides)
                if (!u.overrides.count(key)) keys += (keys.empty() ? "" : ", ") + key;
            changes->changed.push_back(u.name);
            // A radio programmed with the values before holds what the unit no longer has.
            if (h.state == UNIT_PROGRAMMED || h.state == UNIT_DRIFT)
                if (StoreStatus s2 =
                        db_->exec("UPDATE units SET state = ?, reason = ? WHERE id = ?",
                                  {SqlValue::of(UNIT_PROGRAMMED),
                                   SqlValue::of(std::string(VALUES_CHANGED_REASON) + keys), SqlValue::of(h.id)});
                    !s2.ok())
                    return abort(s2);
        }
        // Checked last, but still ahead of the commit, so a roster with a unit left out changes
        // nothing at all, whatever the loop has written.
        for (const auto& [name, h] : held)
            if (!given.count(name))
                return abort(StoreStatus::fail(StoreCode::Invalid,
                                               "the unit " + name + " is missing from the new roster (retire it)"));
        return db_->commit();
    }

private:
    // Guards db_ and version_. Held for a whole operation and not for each statement, because the
    // connection has one transaction at a time and statements of another thread would end up
    // inside it.
    std::mutex mutex_;
    std::unique_ptr<Connection> db_;
    std::string shown_;
    // The schema version found by start or reached by migrate_locked; 0 until then and for an
    // empty database that was not migrated.
    int version_ = 0;
};

}  // namespace

// Replaces the marks in the text of a statement. Values never pass through here, as they are bound
// as parameters, so a unit named {NOW} stays as it is. For example "lease_until = {NOW} + ?"
// becomes a strftime expression on SQLite and EXTRACT on PostgreSQL.
std::string dialect_sql(const std::string& sql, StoreKind kind) {
    if (sql.find('{') == std::string::npos) return sql;
    std::string out = sql;
    for (const auto& sp : SPELLINGS) {
        const std::string word = sp[0];
        const std::string with = sp[kind == StoreKind::Sqlite ? 1 : 2];
        // A mark can occur several times, as {NOW} does in claim_unit. The search goes on behind
        // the inserted text, so an insertion is not searched again for the same mark.
        for (size_t at = out.find(word); at != std::string::npos; at = out.find(word, at + with.size()))
            out.replace(at, word.size(), with);
    }
    return out;
}

std::unique_ptr<Store> Store::open(const std::string& url, const StoreOpenOptions& options, StoreStatus* status) {
    try {
        StoreLocation where;
        *status = parse_store_url(url, &where);
        if (!status->ok()) return nullptr;
        // Both functions report through status and give null on failure, so a null here goes
        // straight back to the caller with the reason already set.
        std::unique_ptr<Connection> c = where.kind == StoreKind::Sqlite ? open_sqlite(where.target, options, status)
                                                                        : open_postgres(where.target, options, status);
        if (!c) return nullptr;
        // The name for messages: the file's path for SQLite, the masked URL for PostgreSQL,
        // because a server's URL can hold a password and this text ends up in error messages.
        const std::string shown = where.kind == StoreKind::Sqlite ? where.target : mask_store_url(url);
        // A store that fails in start is destroyed on return together with its connection, so the
        // caller gets either a store that is ready or null.
        auto store = std::make_unique<SqlStore>(std::move(c), shown);
        *status = store->start(options.migrate);
        if (!status->ok()) return nullptr;
        return store;
    } catch (const std::bad_alloc&) {
        *status = StoreStatus::fail(StoreCode::Internal, "out of memory opening the store");
        return nullptr;
    }
}

StoreStatus copy_store(Store& from, Store& to, StoreCounts* report) {
    // dump and load are not part of the Store interface, so both stores have to be of this class.
    auto* a = dynamic_cast<SqlStore*>(&from);
    auto* b = dynamic_cast<SqlStore*>(&to);
    if (!a || !b) return StoreStatus::fail(StoreCode::Invalid, "a copy goes between two stores");
    // This compares the objects only. Two objects opened on the same database get past it and are
    // stopped in load if that database holds fleets or runs.
    if (a == b) return StoreStatus::fail(StoreCode::Invalid, "a store cannot be copied into itself");
    try {
        // TABLES describes the current schema only; in an older store some of the columns would be
        // missing.
        if (from.schema_version() != STORE_SCHEMA_VERSION || to.schema_version() != STORE_SCHEMA_VERSION)
            return StoreStatus::fail(StoreCode::OlderSchema, "both stores must be at schema version " +
                                                                 std::to_string(STORE_SCHEMA_VERSION) +
                                                                 " (run zeprad store migrate)");
        Dump d;
        if (StoreStatus s = a->dump(&d); !s.ok()) return s;
        // Claims are not copied: the runs that held them belong to the store left behind.
        SqlResult& units = d.of(table_named("units"));
        for (const auto& [column, value] :
             {std::pair{"claim_token", ""}, std::pair{"claim_station", ""}, std::pair{"claim_port", ""},
              std::pair{"lease_until", "0"}, std::pair{"claim_since", "0"}}) {
            // A negative index means that the result has no such column, which would be a mismatch
            // between TABLES and this list. The values are set as text, since cells are kept as
            // text until typed() converts them.
            const int c = units.column(column);
            if (c < 0) return StoreStatus::fail(StoreCode::Internal, std::string("the units have no ") + column);
            for (SqlRow& row : units.rows) row.at(static_cast<size_t>(c)) = std::string(value);
        }
        // load commits before the checks below, so they judge what the database really kept. A
        // difference is reported; the rows stay in the copy.
        if (StoreStatus s = b->load(d); !s.ok()) return s;
        // Checked: what the copy holds, read back, is what was copied.
        Dump back;
        if (StoreStatus s = b->dump(&back); !s.ok()) return s;
        // The images the store held before stay: the copy's are among them.
        const TableShape& images = table_named("images");
        const SqlResult& imagesCopied = d.of(images);
        const SqlResult& imagesBack = back.of(images);
        // The digests of the images the copy holds, each confirmed by hashing the bytes read back.
        // The copied images then only have to be found by name, without comparing their bytes
        // again.
        std::set<std::string> held;
        for (size_t i = 0; i < imagesBack.rows.size(); ++i) {
            SqlCells row = imagesBack.row(i);
            const std::optional<std::string> sha = row.cell("sha256"), bytes = row.cell("bytes");
            if (!row.status().ok()) return row.status();
            if (!sha || !bytes || store_sha256(*bytes) != *sha)
                return StoreStatus::fail(StoreCode::Damaged,
                                         "an image of the copy does not have its SHA-256: " + (sha ? *sha : ""));
            held.insert(*sha);
        }
        for (size_t i = 0; i < imagesCopied.rows.size(); ++i) {
            SqlCells row = imagesCopied.row(i);
            const std::string sha = row.text("sha256");
            if (!row.status().ok()) return row.status();
            if (!held.count(sha))
                return StoreStatus::fail(StoreCode::Damaged, "the image " + sha + " is missing from the copy");
        }
        for (const TableShape& t : TABLES) {
            // The images are compared above by digest, because the copy may hold more of them than
            // the original and a digest of the whole table would differ. Comparing addresses works
            // since both refer to the same array.
            if (&t == &images) continue;
            StoreStatus read;
            const SqlResult &copied = d.of(t), &backRows = back.of(t);
            // Both digests report into the same read, which is changed only on failure, so one
            // check after the two calls covers both.
            const std::string a = table_digest(t, backRows, &read), b = table_digest(t, copied, &read);
            if (!read.ok()) return read;
            if (backRows.rows.size() != copied.rows.size() || a != b)
                return StoreStatus::fail(StoreCode::Damaged, std::string("the copy's ") + t.name +
                                                                 " differ from the original's after the copy");
        }
        if (!report) return StoreStatus::good();
        // What was copied: the original's counts, in the copy's database.
        StoreCounts copy;
        if (StoreStatus s = to.counts(&copy); !s.ok()) return s;
        if (StoreStatus s = from.counts(report); !s.ok()) return s;
        // The counts of the original are what was copied; the copy may hold more images. Kind,
        // schema version and size describe the new database and are therefore taken from there.
        report->kind = copy.kind;
        report->schemaVersion = copy.schemaVersion;
        report->sizeBytes = copy.sizeBytes;
        return StoreStatus::good();
    } catch (const std::bad_alloc&) {
        return StoreStatus::fail(StoreCode::Internal, "out of memory copying the store");
    }
}

std::string new_run_uuid() {
    // 16 random bytes from the kernel, as a version 4 UUID.
    unsigned char b[16];
    std::random_device rd;
    // Each draw of 32 bits fills four bytes, lowest first, so four draws fill the 16.
    for (size_t i = 0; i < sizeof b; i += 4) {
        const uint32_t v = rd();
        for (size_t k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    // The upper half of this byte is the version and is always 4: 0xA7 becomes 0x47, so the third
    // group of the text starts with 4.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    // The two highest bits are the variant and always 10: 0xFF becomes 0xBF, so the fourth group
    // starts with 8, 9, a or b.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < sizeof b; ++i) {
        // A dash before the bytes 4, 6, 8 and 10 gives groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}
