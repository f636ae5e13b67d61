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

struct Migration {
    int version;
    const char* const* begin;
    const char* const* end;
};
constexpr Migration MIGRATIONS[] = {
    {1, std::begin(MIGRATION_1), std::end(MIGRATION_1)},
    {2, std::begin(MIGRATION_2), std::end(MIGRATION_2)},
};
static_assert(std::size(MIGRATIONS) == STORE_SCHEMA_VERSION, "a migration for every schema version");

// The tables as store copy moves them, columns typed: I integer, R real,
// T text, B bytes. Parents before children.
struct TableShape {
    const char* name;
    const char* columns;
    const char* types;
    const char* order;
    bool identity;
};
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
     " backup_sha256, readback_sha256, result, reason, differences, seconds, uuid, lease_until",
     "ITTTTTTTTTTITTTTTIRTI", "id", true},
};

// A run's columns, as run_of reads them (and the database's clock after
// them, for a running run's lease).
constexpr const TableShape& RUNS_TABLE = TABLES[std::size(TABLES) - 1];
static_assert(std::string_view(RUNS_TABLE.name) == "runs");
const std::string RUN_COLUMNS = std::string(RUNS_TABLE.columns) + ", {NOW}";

const char* SPELLINGS[][3] = {
    {"{ID}", "INTEGER PRIMARY KEY", "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"},
    {"{BLOB}", "BLOB", "BYTEA"},
    {"{REAL}", "REAL", "DOUBLE PRECISION"},
    {"{NOW}", "CAST(strftime('%s','now') AS INTEGER)", "CAST(EXTRACT(EPOCH FROM now()) AS BIGINT)"},
    {"{SKIP_LOCKED}", "", "FOR UPDATE SKIP LOCKED"},
    {"{FOR_UPDATE}", "", "FOR UPDATE"},
};

std::string text(const std::optional<std::string>& v) { return v ? *v : std::string(); }
int64_t integer(const std::optional<std::string>& v) { return v ? std::strtoll(v->c_str(), nullptr, 10) : 0; }
double real(const std::optional<std::string>& v) { return v ? std::strtod(v->c_str(), nullptr) : 0.0; }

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
    const std::time_t t = static_cast<std::time_t>(seconds);
    const std::tm tm = local_calendar(t);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M", &tm);
    return buf;
}

bool is_hex_sha(const std::string& s) {
    return s.size() == 64 &&
           std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string overrides_text(const std::map<std::string, std::string>& m) {
    json j = json::object();
    for (const auto& [k, v] : m) j[k] = v;
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool overrides_of(const std::string& t, std::map<std::string, std::string>* out) {
    out->clear();
    json j = json::parse(t, nullptr, false);
    if (!j.is_object()) return false;
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it->is_string()) (*out)[it.key()] = it->get<std::string>();
    return true;
}

// A table's rows as store copy moves them.
struct TableRows {
    std::vector<SqlRow> rows;
};
struct Dump {
    std::vector<TableRows> tables;  // as TABLES
};

SqlValue typed(char type, const std::optional<std::string>& v) {
    if (!v) return SqlValue::null();
    switch (type) {
    case 'I': return SqlValue::of(integer(v));
    case 'R': return SqlValue::of(real(v));
    case 'B': return SqlValue::blob(*v);
    default: return SqlValue::of(*v);
    }
}

// One digest of a table's rows, the same for both databases (numbers in
// one spelling).
std::string table_digest(const TableShape& t, const TableRows& rows) {
    std::string all;
    for (const SqlRow& row : rows.rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            const char type = t.types[c];
            std::string cell;
            if (!row[c])
                cell = "\x01";
            else if (type == 'I')
                cell = std::to_string(integer(row[c]));
            else if (type == 'R') {
                char buf[48];
                std::snprintf(buf, sizeof buf, "%.6f", real(row[c]));
                cell = buf;
            } else
                cell = *row[c];
            all += std::to_string(cell.size()) + ":" + cell + ";";
        }
        all += "\n";
    }
    return store_sha256(all);
}

class SqlStore : public Store {
public:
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
        if (StoreStatus s = db_->exec("SELECT CAST(MAX(version) AS TEXT) FROM schema_version", {}, &r); !s.ok())
            return s;
        *version = 0;
        if (r.rows.empty() || r.rows[0].empty() || !r.rows[0][0]) return StoreStatus::good();
        // Digits only, in range: anything else is no version of ours.
        const std::string& t = *r.rows[0][0];
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(t.c_str(), &end, 10);
        if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            *end != '\0' || errno == ERANGE || v < 1)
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
        if (StoreStatus s = read_version(&v); !s.ok()) return s;
        if (v > STORE_SCHEMA_VERSION) return newer(v);
        version_ = static_cast<int>(v);
        // Only now, the database known to be ours (or empty), is anything
        // of it changed.
        if (StoreStatus s = db_->adopt(); !s.ok()) return s;
        if (v < STORE_SCHEMA_VERSION && migrateIt) return migrate_locked(nullptr);
        return StoreStatus::good();
    }

    StoreStatus migrate(int* from) override {
        std::lock_guard<std::mutex> g(mutex_);
        return migrate_locked(from);
    }

    StoreStatus migrate_locked(int* from) {
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        // Two programs that open a new server store at once: one makes the
        // tables, the other waits for it here and finds them made.
        if (db_->kind() == StoreKind::Postgres) {
            if (StoreStatus s = db_->exec("SELECT pg_advisory_xact_lock(7400400)"); !s.ok()) return abort(s);
        }
        int64_t v = 0;
        if (StoreStatus s = read_version(&v); !s.ok()) return abort(s);
        if (from) *from = static_cast<int>(std::min<int64_t>(v, STORE_SCHEMA_VERSION + 1));
        if (v > STORE_SCHEMA_VERSION) {
            db_->rollback();
            return newer(v);
        }
        for (const Migration& m : MIGRATIONS) {
            if (m.version <= v) continue;
            for (const char* const* sql = m.begin; sql != m.end; ++sql)
                if (StoreStatus s = db_->exec(*sql); !s.ok()) return abort(s);
            if (StoreStatus s = db_->exec("INSERT INTO schema_version (version, applied) VALUES (?, ?)",
                                          {SqlValue::of(m.version), SqlValue::of(utc_time_now())});
                !s.ok())
                return abort(s);
        }
        if (StoreStatus s = db_->commit(); !s.ok()) return s;
        version_ = STORE_SCHEMA_VERSION;
        return StoreStatus::good();
    }

    StoreStatus abort(StoreStatus s) {
        db_->rollback();
        return s;
    }

    StoreStatus counts(StoreCounts* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        *out = StoreCounts{};
        out->kind = db_->kind();
        out->schemaVersion = version_;
        if (StoreStatus s = db_->size(&out->sizeBytes); !s.ok()) return s;
        if (version_ < 1) return StoreStatus::good();
        SqlResult r;
        StoreStatus s = db_->exec(
            "SELECT (SELECT COUNT(*) FROM fleets), (SELECT COUNT(*) FROM plan_versions), (SELECT COUNT(*) FROM units),"
            " (SELECT COUNT(*) FROM runs), (SELECT COUNT(*) FROM images), (SELECT COALESCE(SUM(size), 0) FROM images)",
            {}, &r);
        if (!s.ok()) return s;
        if (r.rows.empty() || r.rows[0].size() < 6) return StoreStatus::fail(StoreCode::Damaged, "no counts");
        out->fleets = integer(r.rows[0][0]);
        out->planVersions = integer(r.rows[0][1]);
        out->units = integer(r.rows[0][2]);
        out->runs = integer(r.rows[0][3]);
        out->images = integer(r.rows[0][4]);
        out->imageBytes = integer(r.rows[0][5]);
        return StoreStatus::good();
    }

    // ------------------------------------------------------------ fleets

    StoreStatus fleet_id(const std::string& name, int64_t* id) {
        SqlResult r;
        if (StoreStatus s = db_->exec("SELECT id FROM fleets WHERE name = ?", {SqlValue::of(name)}, &r); !s.ok())
            return s;
        if (r.rows.empty()) return StoreStatus::fail(StoreCode::NotFound, "there is no fleet " + name);
        *id = integer(r.rows[0][0]);
        return StoreStatus::good();
    }

    StoreStatus put_image_locked(std::string_view bytes, std::string* sha) {
        *sha = store_sha256(bytes);
        if (sha->empty()) return StoreStatus::fail(StoreCode::Internal, "the SHA-256 could not be computed");
        return db_->exec(
            "INSERT INTO images (sha256, bytes, size) VALUES (?, ?, ?) ON CONFLICT (sha256) DO NOTHING",
            {SqlValue::of(*sha), SqlValue::blob(std::string(bytes)), SqlValue::of(static_cast<int64_t>(bytes.size()))});
    }

    StoreStatus add_version_rows(int64_t fleetId, PlanVersion& v) {
        v.time = utc_time_now();
        if (StoreStatus s = put_image_locked(v.plan, &v.planSha256); !s.ok()) return s;
        return db_->exec("INSERT INTO plan_versions (fleet_id, version, format, plan_sha256, message, time) VALUES (?, "
                         "?, ?, ?, ?, ?)",
                         {SqlValue::of(fleetId), SqlValue::of(v.version), SqlValue::of(v.format),
                          SqlValue::of(v.planSha256), SqlValue::of(v.message), SqlValue::of(v.time)});
    }

    StoreStatus insert_unit(int64_t fleetId, const UnitInfo& u, int position, int64_t* id) {
        SqlResult r;
        StoreStatus s = db_->exec(
            "INSERT INTO units (fleet_id, name, position, state, reason, retired, on_radio_version, last_run_id,"
            " claim_token, claim_station, claim_port, lease_until) VALUES (?, ?, ?, ?, '', ?, 0, 0, '', '', '', 0)"
            " RETURNING id",
            {SqlValue::of(fleetId), SqlValue::of(u.name), SqlValue::of(position), SqlValue::of(UNIT_WAITING),
             SqlValue::of(u.retired ? 1 : 0)},
            &r);
        if (!s.ok())
            return s.code == StoreCode::Exists ? StoreStatus::fail(s.code, "the unit " + u.name + " is named twice")
                                               : s;
        *id = r.rows.empty() ? 0 : integer(r.rows[0][0]);
        return StoreStatus::good();
    }

    StoreStatus insert_values(int64_t unitId, int version, const UnitInfo& u) {
        return db_->exec("INSERT INTO unit_values (unit_id, version, identity, overrides) VALUES (?, ?, ?, ?)",
                         {SqlValue::of(unitId), SqlValue::of(version), SqlValue::of(u.identity),
                          SqlValue::of(overrides_text(u.overrides))});
    }

    StoreStatus create_fleet(const FleetInfo& fleet, PlanVersion& v1, const std::vector<UnitInfo>& units) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (fleet.name.empty()) return StoreStatus::fail(StoreCode::Invalid, "a fleet needs a name");
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        SqlResult r;
        StoreStatus s =
            db_->exec("INSERT INTO fleets (name, identity_key, created) VALUES (?, ?, ?) RETURNING id",
                      {SqlValue::of(fleet.name), SqlValue::of(fleet.identityKey), SqlValue::of(utc_time_now())}, &r);
        if (!s.ok()) {
            if (s.code == StoreCode::Exists) s.message = "there is a fleet " + fleet.name + " already";
            return abort(s);
        }
        const int64_t id = r.rows.empty() ? 0 : integer(r.rows[0][0]);
        v1.version = 1;
        if (StoreStatus s2 = add_version_rows(id, v1); !s2.ok()) return abort(s2);
        int position = 0;
        for (const UnitInfo& u : units) {
            int64_t uid = 0;
            if (StoreStatus s2 = insert_unit(id, u, ++position, &uid); !s2.ok()) return abort(s2);
            if (StoreStatus s2 = insert_values(uid, 1, u); !s2.ok()) return abort(s2);
        }
        return db_->commit();
    }

    FleetInfo fleet_of(const SqlRow& row) {
        FleetInfo f;
        f.name = text(row[0]);
        f.identityKey = text(row[1]);
        f.created = text(row[2]);
        f.currentVersion = static_cast<int>(integer(row[3]));
        return f;
    }
    static constexpr const char* FLEET_SELECT =
        "SELECT name, identity_key, created, (SELECT COALESCE(MAX(version), 0) FROM plan_versions p"
        " WHERE p.fleet_id = f.id) FROM fleets f";

    StoreStatus find_fleet(const std::string& name, FleetInfo* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        SqlResult r;
        if (StoreStatus s = db_->exec(std::string(FLEET_SELECT) + " WHERE name = ?", {SqlValue::of(name)}, &r); !s.ok())
            return s;
        if (r.rows.empty()) return StoreStatus::fail(StoreCode::NotFound, "there is no fleet " + name);
        *out = fleet_of(r.rows[0]);
        return StoreStatus::good();
    }

    StoreStatus list_fleets(std::vector<FleetInfo>* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        out->clear();
        SqlResult r;
        if (StoreStatus s = db_->exec(std::string(FLEET_SELECT) + " ORDER BY name", {}, &r); !s.ok()) return s;
        for (const SqlRow& row : r.rows) out->push_back(fleet_of(row));
        return StoreStatus::good();
    }

    StoreStatus add_plan_version(const std::string& fleet, PlanVersion& v,
                                 const std::vector<UnitInfo>& units) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(fleet, &fid); !s.ok()) return abort(s);
        SqlResult r;
        if (StoreStatus s = db_->exec("SELECT COALESCE(MAX(version), 0) FROM plan_versions WHERE fleet_id = ?",
                                      {SqlValue::of(fid)}, &r);
            !s.ok())
            return abort(s);
        v.version = (r.rows.empty() ? 0 : static_cast<int>(integer(r.rows[0][0]))) + 1;
        if (StoreStatus s = add_version_rows(fid, v); !s.ok()) return abort(s);
        SqlResult existing;
        if (StoreStatus s = db_->exec("SELECT id, name FROM units WHERE fleet_id = ?", {SqlValue::of(fid)}, &existing);
            !s.ok())
            return abort(s);
        std::map<std::string, int64_t> ids;
        for (const SqlRow& row : existing.rows) ids[text(row[1])] = integer(row[0]);
        std::set<std::string> given;
        int position = 0;
        for (const UnitInfo& u : units) {
            if (!given.insert(u.name).second)
                return abort(StoreStatus::fail(StoreCode::Exists, "the unit " + u.name + " is named twice"));
            ++position;
            auto it = ids.find(u.name);
            int64_t uid = 0;
            if (it == ids.end()) {
                if (StoreStatus s = insert_unit(fid, u, position, &uid); !s.ok()) return abort(s);
            } else {
                uid = it->second;
                if (StoreStatus s =
                        db_->exec("UPDATE units SET position = ?, retired = ? WHERE id = ?",
                                  {SqlValue::of(position), SqlValue::of(u.retired ? 1 : 0), SqlValue::of(uid)});
                    !s.ok())
                    return abort(s);
            }
            if (!u.retired)
                if (StoreStatus s = insert_values(uid, v.version, u); !s.ok()) return abort(s);
        }
        for (const auto& [name, id] : ids)
            if (!given.count(name))
                return abort(StoreStatus::fail(StoreCode::Invalid,
                                               "the unit " + name + " is missing from the new roster (retire it)"));
        return db_->commit();
    }

    PlanVersion version_of(const SqlRow& row) {
        PlanVersion v;
        v.version = static_cast<int>(integer(row[0]));
        v.format = text(row[1]);
        v.planSha256 = text(row[2]);
        v.message = text(row[3]);
        v.time = text(row[4]);
        v.plan = text(row[5]);
        return v;
    }

    // The versions of a fleet, oldest first: all of them, or (one not 0) that
    // one, or (latest) the newest alone; the images only of those.
    StoreStatus read_versions(const std::string& fleet, int one, bool latest, std::vector<PlanVersion>* out) {
        out->clear();
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(fleet, &fid); !s.ok()) return s;
        std::string sql = "SELECT p.version, p.format, p.plan_sha256, p.message, p.time, i.bytes"
                          " FROM plan_versions p JOIN images i ON i.sha256 = p.plan_sha256 WHERE p.fleet_id = ?";
        std::vector<SqlValue> params{SqlValue::of(fid)};
        if (one != 0) {
            sql += " AND p.version = ?";
            params.push_back(SqlValue::of(one));
        }
        sql += latest ? " ORDER BY p.version DESC LIMIT 1" : " ORDER BY p.version";
        SqlResult r;
        if (StoreStatus s = db_->exec(sql, params, &r); !s.ok()) return s;
        for (const SqlRow& row : r.rows) out->push_back(version_of(row));
        return StoreStatus::good();
    }

    StoreStatus plan_version(const std::string& fleet, int version, PlanVersion* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        std::vector<PlanVersion> found;
        if (StoreStatus s = read_versions(fleet, version, version == 0, &found); !s.ok()) return s;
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

    StoreStatus units_locked(const std::string& fleet, std::vector<UnitInfo>* out, std::vector<int64_t>* ids) {
        out->clear();
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(fleet, &fid); !s.ok()) return s;
        SqlResult r;
        StoreStatus s = db_->exec(
            "SELECT u.id, u.name, u.position, u.state, u.reason, u.retired, u.on_radio_version, u.last_run_id,"
            " u.claim_token, u.claim_station, u.claim_port, u.lease_until, v.identity, v.overrides, {NOW},"
            " u.claim_since"
            " FROM units u LEFT JOIN unit_values v ON v.unit_id = u.id AND v.version ="
            " (SELECT MAX(w.version) FROM unit_values w WHERE w.unit_id = u.id)"
            " WHERE u.fleet_id = ? ORDER BY u.position, u.id",
            {SqlValue::of(fid)}, &r);
        if (!s.ok()) return s;
        for (const SqlRow& row : r.rows) {
            UnitInfo u;
            if (ids) ids->push_back(integer(row[0]));
            u.name = text(row[1]);
            u.position = static_cast<int>(integer(row[2]));
            u.state = text(row[3]);
            u.reason = text(row[4]);
            u.retired = integer(row[5]) != 0;
            u.onRadioVersion = static_cast<int>(integer(row[6]));
            u.lastRunId = integer(row[7]);
            const bool live = !text(row[8]).empty() && integer(row[11]) > integer(row[14]);
            if (live) {
                u.claimStation = text(row[9]);
                u.claimPort = text(row[10]);
                u.leaseUntil = integer(row[11]);
                u.claimSince = integer(row[15]);
            }
            // A unit whose programming began and whose claim ran out: its
            // run was cut off.
            if (u.state == UNIT_RUNNING && !live) {
                u.state = UNIT_INTERRUPTED;
                u.reason = INTERRUPTED_REASON;
            }
            u.identity = text(row[12]);
            if (row[13] && !overrides_of(*row[13], &u.overrides))
                return StoreStatus::fail(StoreCode::Damaged, "the values of unit " + u.name + " cannot be read");
            out->push_back(std::move(u));
        }
        return StoreStatus::good();
    }

    StoreStatus units(const std::string& fleet, std::vector<UnitInfo>* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        return units_locked(fleet, out, nullptr);
    }

    StoreStatus find_unit(const std::string& fleet, const std::string& unit, UnitInfo* out) override {
        std::vector<UnitInfo> all;
        if (StoreStatus s = units(fleet, &all); !s.ok()) return s;
        for (UnitInfo& u : all)
            if (u.name == unit) {
                *out = std::move(u);
                return StoreStatus::good();
            }
        return StoreStatus::fail(StoreCode::NotFound, "the fleet " + fleet + " has no unit " + unit);
    }

    StoreStatus find_unit_by_identity(const std::string& fleet, const std::string& identity, UnitInfo* out) override {
        std::vector<UnitInfo> all;
        if (StoreStatus s = units(fleet, &all); !s.ok()) return s;
        // A unit in service first: a retired unit's identity may have gone
        // to a new unit.
        for (bool retired : {false, true})
            for (UnitInfo& u : all)
                if (!identity.empty() && u.identity == identity && u.retired == retired) {
                    *out = std::move(u);
                    return StoreStatus::good();
                }
        return StoreStatus::fail(StoreCode::NotFound,
                                 "no unit of the fleet " + fleet + " has the identity " + identity);
    }

    StoreStatus unit_values(const std::string& fleet, const std::string& unit, int version,
                            std::map<std::string, std::string>* overrides, std::string* identity) override {
        std::lock_guard<std::mutex> g(mutex_);
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(fleet, &fid); !s.ok()) return s;
        SqlResult r;
        if (StoreStatus s =
                db_->exec("SELECT v.identity, v.overrides FROM unit_values v JOIN units u ON u.id = v.unit_id"
                          " WHERE u.fleet_id = ? AND u.name = ? AND v.version = ?",
                          {SqlValue::of(fid), SqlValue::of(unit), SqlValue::of(version)}, &r);
            !s.ok())
            return s;
        if (r.rows.empty())
            return StoreStatus::fail(StoreCode::NotFound,
                                     "the unit " + unit + " has no values of plan version " + std::to_string(version));
        if (identity) *identity = text(r.rows[0][0]);
        if (!overrides_of(text(r.rows[0][1]), overrides))
            return StoreStatus::fail(StoreCode::Damaged, "the values of unit " + unit + " cannot be read");
        return StoreStatus::good();
    }

    StoreStatus set_unit_state(const std::string& fleet, const std::string& unit, const std::string& state,
                               const std::string& reason, int64_t runId) override {
        std::lock_guard<std::mutex> g(mutex_);
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(fleet, &fid); !s.ok()) return s;
        SqlResult r;
        if (StoreStatus s = db_->exec("UPDATE units SET state = ?, reason = ?,"
                                      " last_run_id = CASE WHEN ? = 0 THEN last_run_id ELSE ? END"
                                      " WHERE fleet_id = ? AND name = ?",
                                      {SqlValue::of(state), SqlValue::of(reason), SqlValue::of(runId),
                                       SqlValue::of(runId), SqlValue::of(fid), SqlValue::of(unit)},
                                      &r);
            !s.ok())
            return s;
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
        *bytes = text(r.rows[0][0]);
        if (store_sha256(*bytes) != sha256)
            return StoreStatus::fail(StoreCode::Damaged, "the image " + sha256 + " is damaged in the store");
        return StoreStatus::good();
    }

    // ------------------------------------------------------------ runs

    StoreStatus run_image(const std::optional<std::string>& bytes, std::string& sha, const char* what) {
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
        RunRecord copy = run;
        if (StoreStatus s = run_image(copy.sentImage, copy.sentSha256, "sent"); !s.ok()) return s;
        if (StoreStatus s = run_image(copy.backupImage, copy.backupSha256, "backup"); !s.ok()) return s;
        if (StoreStatus s = run_image(copy.readBackImage, copy.readBackSha256, "read-back"); !s.ok()) return s;
        if (copy.time.empty()) copy.time = utc_time_now();
        if (copy.uuid.empty()) copy.uuid = new_run_uuid();
        StoreStatus s = db_->exec(
            "INSERT INTO runs (time, station, port, by_id, model, version, command, file, fleet, unit, plan_version,"
            " sent_sha256, backup_sha256, readback_sha256, result, reason, differences, seconds, uuid, lease_until)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, {NOW} + ? + 1)"
            " ON CONFLICT (uuid) DO UPDATE SET time = excluded.time, station = excluded.station,"
            " port = excluded.port, by_id = excluded.by_id, model = excluded.model, version = excluded.version,"
            " command = excluded.command, file = excluded.file, fleet = excluded.fleet, unit = excluded.unit,"
            " plan_version = excluded.plan_version, sent_sha256 = excluded.sent_sha256,"
            " backup_sha256 = excluded.backup_sha256, readback_sha256 = excluded.readback_sha256,"
            " result = excluded.result, reason = excluded.reason, differences = excluded.differences,"
            " seconds = excluded.seconds, lease_until = excluded.lease_until WHERE runs.result = 'running'",
            {SqlValue::of(copy.time),         SqlValue::of(copy.station),
             SqlValue::of(copy.port),         SqlValue::of(copy.byId),
             SqlValue::of(copy.model),        SqlValue::of(copy.version),
             SqlValue::of(copy.command),      SqlValue::of(copy.file),
             SqlValue::of(copy.fleet),        SqlValue::of(copy.unit),
             SqlValue::of(copy.planVersion),  SqlValue::of(copy.sentSha256),
             SqlValue::of(copy.backupSha256), SqlValue::of(copy.readBackSha256),
             SqlValue::of(copy.result),       SqlValue::of(copy.reason),
             SqlValue::of(copy.differences),  SqlValue::of(copy.seconds),
             SqlValue::of(copy.uuid),         SqlValue::of(copy.result == "running" ? leaseSeconds : 0)});
        if (!s.ok()) return s;
        SqlResult r;
        if (s = db_->exec("SELECT id FROM runs WHERE uuid = ?", {SqlValue::of(copy.uuid)}, &r); !s.ok()) return s;
        copy.id = r.rows.empty() ? 0 : integer(r.rows[0][0]);
        run = std::move(copy);
        return StoreStatus::good();
    }

    StoreStatus add_run(RunRecord& run) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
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
        attempt.result = "running";
        if (StoreStatus s = insert_run(attempt, leaseSeconds); !s.ok()) return abort(s);
        if (StoreStatus s = db_->commit(); !s.ok()) return s;
        run = std::move(attempt);
        return StoreStatus::good();
    }

    StoreStatus renew_run(const std::string& uuid, int leaseSeconds) override {
        std::lock_guard<std::mutex> g(mutex_);
        return db_->exec("UPDATE runs SET lease_until = {NOW} + ? + 1 WHERE uuid = ? AND result = 'running'",
                         {SqlValue::of(leaseSeconds), SqlValue::of(uuid)});
    }

    StoreStatus add_runs(std::vector<RunRecord>& runs) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        std::vector<RunRecord> attempt = runs;
        for (RunRecord& r : attempt)
            if (StoreStatus s = insert_run(r); !s.ok()) return abort(s);
        if (StoreStatus s = db_->commit(); !s.ok()) return s;
        runs = std::move(attempt);
        return StoreStatus::good();
    }

    static RunRecord run_of(const SqlRow& row) {
        RunRecord r;
        r.id = integer(row[0]);
        r.time = text(row[1]);
        r.station = text(row[2]);
        r.port = text(row[3]);
        r.byId = text(row[4]);
        r.model = text(row[5]);
        r.version = text(row[6]);
        r.command = text(row[7]);
        r.file = text(row[8]);
        r.fleet = text(row[9]);
        r.unit = text(row[10]);
        r.planVersion = static_cast<int>(integer(row[11]));
        r.sentSha256 = text(row[12]);
        r.backupSha256 = text(row[13]);
        r.readBackSha256 = text(row[14]);
        r.result = text(row[15]);
        r.reason = text(row[16]);
        r.differences = static_cast<int>(integer(row[17]));
        r.seconds = real(row[18]);
        r.uuid = text(row[19]);
        // A run recorded at its start whose lease passed was cut off.
        if (r.result == "running" && integer(row[20]) <= integer(row[21])) r.result = "interrupted";
        return r;
    }

    StoreStatus runs(const RunFilter& f, std::vector<RunRecord>* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        out->clear();
        std::string sql = "SELECT " + RUN_COLUMNS + " FROM runs WHERE id > ?";
        std::vector<SqlValue> params{SqlValue::of(f.afterId)};
        if (!f.since.empty()) {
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
        sql += " ORDER BY id";
        SqlResult r;
        if (StoreStatus s = db_->exec(sql, params, &r); !s.ok()) return s;
        auto base = [](const std::string& p) {
            const size_t s = p.find_last_of('/');
            return s == std::string::npos ? p : p.substr(s + 1);
        };
        for (const SqlRow& row : r.rows) {
            RunRecord run = run_of(row);
            if (!f.port.empty() && run.port != f.port && run.byId != f.port && base(run.port) != f.port &&
                (run.byId.empty() || base(run.byId) != f.port))
                continue;
            out->push_back(std::move(run));
        }
        if (f.limit && out->size() > f.limit) out->erase(out->begin(), out->end() - static_cast<long>(f.limit));
        return StoreStatus::good();
    }

    StoreStatus find_run(int64_t id, RunRecord* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        SqlResult r;
        if (StoreStatus s = db_->exec("SELECT " + RUN_COLUMNS + " FROM runs WHERE id = ?", {SqlValue::of(id)}, &r);
            !s.ok())
            return s;
        if (r.rows.empty()) return StoreStatus::fail(StoreCode::NotFound, "there is no run " + std::to_string(id));
        *out = run_of(r.rows[0]);
        return StoreStatus::good();
    }

    // ------------------------------------------------------------ claims

    StoreStatus claim_unit(const std::string& fleet, const std::string& station, const std::string& port,
                           int leaseSeconds, const std::optional<std::string>& preferred, Claim* out) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (leaseSeconds < 1) return StoreStatus::fail(StoreCode::Invalid, "a lease needs at least a second");
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        int64_t fid = 0;
        if (StoreStatus s = fleet_id(fleet, &fid); !s.ok()) return abort(s);
        SqlResult r;
        int64_t uid = 0;
        std::string name;
        if (preferred) {
            if (StoreStatus s = db_->exec("SELECT id, name, retired, claim_token, lease_until, {NOW}, claim_station,"
                                          " claim_port, claim_since FROM units"
                                          " WHERE fleet_id = ? AND name = ? {FOR_UPDATE}",
                                          {SqlValue::of(fid), SqlValue::of(*preferred)}, &r);
                !s.ok())
                return abort(s);
            if (r.rows.empty())
                return abort(
                    StoreStatus::fail(StoreCode::NotFound, "the fleet " + fleet + " has no unit " + *preferred));
            const SqlRow& row = r.rows[0];
            if (integer(row[2]) != 0)
                return abort(StoreStatus::fail(StoreCode::Invalid, "the unit " + *preferred + " is retired"));
            if (!text(row[3]).empty() && integer(row[4]) > integer(row[5]))
                return abort(StoreStatus::fail(StoreCode::Held,
                                               escape_control(*preferred) + " is being programmed at " +
                                                   escape_control(text(row[6])) + " " + escape_control(text(row[7])) +
                                                   " since " + clock_time(integer(row[8])) + "; its claim ends " +
                                                   clock_time(integer(row[4])) + " unless that run goes on"));
            uid = integer(row[0]);
            name = text(row[1]);
        } else {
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
            uid = integer(r.rows[0][0]);
            name = text(r.rows[0][1]);
        }
        const std::string token = random_token();
        SqlResult u;
        if (StoreStatus s = db_->exec("UPDATE units SET claim_token = ?, claim_station = ?, claim_port = ?,"
                                      " lease_until = {NOW} + ?, claim_since = {NOW}"
                                      " WHERE id = ? AND (claim_token = '' OR lease_until <= {NOW})"
                                      " RETURNING lease_until",
                                      {SqlValue::of(token), SqlValue::of(station), SqlValue::of(port),
                                       SqlValue::of(leaseSeconds), SqlValue::of(uid)},
                                      &u);
            !s.ok())
            return abort(s);
        if (u.rows.size() != 1)
            return abort(
                StoreStatus::fail(StoreCode::Held, "the unit " + name + " is being programmed by another port"));
        if (StoreStatus s = db_->commit(); !s.ok()) return s;
        Claim c;
        c.unitId = uid;
        c.fleet = fleet;
        c.unit = name;
        c.token = token;
        c.station = station;
        c.port = port;
        c.leaseUntil = integer(u.rows[0][0]);
        *out = std::move(c);
        return StoreStatus::good();
    }

    StoreStatus renew_claim(Claim& claim, int leaseSeconds) override {
        std::lock_guard<std::mutex> g(mutex_);
        SqlResult r;
        if (StoreStatus s =
                db_->exec("UPDATE units SET lease_until = {NOW} + ? + 1 WHERE id = ? AND claim_token = ?"
                          " RETURNING lease_until",
                          {SqlValue::of(leaseSeconds), SqlValue::of(claim.unitId), SqlValue::of(claim.token)}, &r);
            !s.ok())
            return s;
        if (r.rows.empty())
            return StoreStatus::fail(StoreCode::LeaseLost,
                                     "the lease of unit " + claim.unit + " ran out and it went to another port");
        claim.leaseUntil = integer(r.rows[0][0]);
        if (!claim.runUuid.empty())
            if (StoreStatus s = db_->exec("UPDATE runs SET lease_until = ? WHERE uuid = ? AND result = 'running'",
                                          {SqlValue::of(claim.leaseUntil), SqlValue::of(claim.runUuid)});
                !s.ok())
                return s;
        return StoreStatus::good();
    }

    StoreStatus start_programming(Claim& claim, RunRecord& run, int leaseSeconds) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        RunRecord attempt = run;
        attempt.result = "running";
        if (attempt.fleet.empty()) attempt.fleet = claim.fleet;
        if (attempt.unit.empty()) attempt.unit = claim.unit;
        if (StoreStatus s = insert_run(attempt, leaseSeconds); !s.ok()) return abort(s);
        SqlResult r;
        if (StoreStatus s = db_->exec("UPDATE units SET state = ?, reason = '', last_run_id = ?,"
                                      " lease_until = {NOW} + ? + 1 WHERE id = ? AND claim_token = ?"
                                      " RETURNING lease_until",
                                      {SqlValue::of(UNIT_RUNNING), SqlValue::of(attempt.id), SqlValue::of(leaseSeconds),
                                       SqlValue::of(claim.unitId), SqlValue::of(claim.token)},
                                      &r);
            !s.ok())
            return abort(s);
        if (r.rows.empty())
            return abort(StoreStatus::fail(StoreCode::LeaseLost,
                                           "the claim of " + claim.unit + " ran out and the unit went to another run"));
        if (StoreStatus s = db_->commit(); !s.ok()) return s;
        claim.leaseUntil = integer(r.rows[0][0]);
        claim.runUuid = attempt.uuid;
        run = std::move(attempt);
        return StoreStatus::good();
    }

    StoreStatus release_claim(const Claim& claim) override {
        std::lock_guard<std::mutex> g(mutex_);
        return db_->exec("UPDATE units SET claim_token = '', claim_station = '', claim_port = '', lease_until = 0"
                         " WHERE id = ? AND claim_token = ?",
                         {SqlValue::of(claim.unitId), SqlValue::of(claim.token)});
    }

    StoreStatus end_claim(const Claim& claim, bool programmed, bool touched, int planVersion, RunRecord& run,
                          bool* stillHeld) {
        std::lock_guard<std::mutex> g(mutex_);
        if (stillHeld) *stillHeld = false;
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        RunRecord attempt = run;
        if (attempt.fleet.empty()) attempt.fleet = claim.fleet;
        if (attempt.unit.empty()) attempt.unit = claim.unit;
        if (StoreStatus s = insert_run(attempt); !s.ok()) return abort(s);
        SqlResult r;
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
            SqlResult last;
            if (StoreStatus q =
                    db_->exec("SELECT last_run_id FROM units WHERE id = ?", {SqlValue::of(claim.unitId)}, &last);
                !q.ok())
                return abort(q);
            held = !last.rows.empty() && attempt.id != 0 && integer(last.rows[0][0]) == attempt.id &&
                   attempt.result != "running";
            SqlResult state;
            if (held) {
                // ... unless the unit is still marked by this run's start.
                if (StoreStatus q =
                        db_->exec("SELECT state FROM units WHERE id = ?", {SqlValue::of(claim.unitId)}, &state);
                    !q.ok())
                    return abort(q);
                held = !state.rows.empty() && text(state.rows[0][0]) != UNIT_RUNNING;
            }
        }
        if (StoreStatus c = db_->commit(); !c.ok()) return c;
        if (stillHeld) *stillHeld = held;
        run = std::move(attempt);
        return StoreStatus::good();
    }

    StoreStatus complete_claim(const Claim& claim, int planVersion, RunRecord& run, bool* stillHeld) override {
        return end_claim(claim, true, true, planVersion, run, stillHeld);
    }
    StoreStatus fail_claim(const Claim& claim, RunRecord& run, bool* stillHeld, bool radioTouched) override {
        return end_claim(claim, false, radioTouched, 0, run, stillHeld);
    }

    // ------------------------------------------------------------ copy

    StoreStatus dump(Dump* out) {
        std::lock_guard<std::mutex> g(mutex_);
        out->tables.clear();
        for (const TableShape& t : TABLES) {
            SqlResult r;
            if (StoreStatus s =
                    db_->exec(std::string("SELECT ") + t.columns + " FROM " + t.name + " ORDER BY " + t.order, {}, &r);
                !s.ok())
                return s;
            out->tables.push_back({std::move(r.rows)});
        }
        return StoreStatus::good();
    }

    StoreStatus load(const Dump& d) {
        std::lock_guard<std::mutex> g(mutex_);
        if (StoreStatus s = db_->begin(); !s.ok()) return s;
        SqlResult held;
        if (StoreStatus s = db_->exec("SELECT (SELECT COUNT(*) FROM fleets) + (SELECT COUNT(*) FROM runs)", {}, &held);
            !s.ok())
            return abort(s);
        if (!held.rows.empty() && integer(held.rows[0][0]) != 0)
            return abort(StoreStatus::fail(StoreCode::Exists,
                                           "the store " + shown_ +
                                               " already holds fleets or runs; a copy goes only into an empty store"));
        for (size_t ti = 0; ti < std::size(TABLES); ++ti) {
            const TableShape& t = TABLES[ti];
            const size_t n = std::string_view(t.types).size();
            std::string marks;
            for (size_t i = 0; i < n; ++i) marks += i ? ", ?" : "?";
            // An image is named by its SHA-256: one already in the store is
            // the same bytes (the check after the copy reads them back).
            const std::string sql = std::string("INSERT INTO ") + t.name + " (" + t.columns + ") VALUES (" + marks +
                                    ")" + (&t == &TABLES[0] ? " ON CONFLICT (sha256) DO NOTHING" : "");
            for (const SqlRow& row : d.tables[ti].rows) {
                std::vector<SqlValue> params;
                for (size_t c = 0; c < n; ++c)
                    params.push_back(typed(t.types[c], c < row.size() ? row[c] : std::nullopt));
                if (StoreStatus s = db_->exec(sql, params); !s.ok()) return abort(s);
            }
            if (t.identity)
                if (StoreStatus s = db_->fix_identity(t.name); !s.ok()) return abort(s);
        }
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
        SqlResult r;
        if (StoreStatus s = db_->exec("SELECT COALESCE(MAX(version), 0) FROM plan_versions WHERE fleet_id = ?",
                                      {SqlValue::of(fid)}, &r);
            !s.ok())
            return abort(s);
        const int version = r.rows.empty() ? 0 : static_cast<int>(integer(r.rows[0][0]));
        SqlResult existing;
        if (StoreStatus s = db_->exec("SELECT u.id, u.name, u.state, u.retired, u.position,"
                                      " CASE WHEN u.claim_token <> '' AND u.lease_until > {NOW} THEN 1 ELSE 0 END,"
                                      " v.identity, v.overrides FROM units u LEFT JOIN unit_values v"
                                      " ON v.unit_id = u.id AND v.version = ? WHERE u.fleet_id = ?",
                                      {SqlValue::of(version), SqlValue::of(fid)}, &existing);
            !s.ok())
            return abort(s);
        struct Held {
            int64_t id;
            std::string state;
            bool retired, claimed, hasValues;
            int position;
            std::string identity;
            std::map<std::string, std::string> overrides;
        };
        std::map<std::string, Held> held;
        for (const SqlRow& row : existing.rows) {
            Held h{integer(row[0]),      text(row[2]),
                   integer(row[3]) != 0, integer(row[5]) != 0,
                   row[7].has_value(),   static_cast<int>(integer(row[4])),
                   text(row[6]),         {}};
            if (h.hasValues && !overrides_of(*row[7], &h.overrides))
                return abort(
                    StoreStatus::fail(StoreCode::Damaged, "the values of unit " + text(row[1]) + " cannot be read"));
            held.emplace(text(row[1]), std::move(h));
        }
        std::set<std::string> given;
        int position = 0;
        for (const UnitInfo& u : units) {
            if (!given.insert(u.name).second)
                return abort(StoreStatus::fail(StoreCode::Exists, "the unit " + u.name + " is named twice"));
            ++position;
            auto it = held.find(u.name);
            if (it == held.end()) {
                int64_t uid = 0;
                if (StoreStatus s = insert_unit(fid, u, position, &uid); !s.ok()) return abort(s);
                if (!u.retired)
                    if (StoreStatus s = insert_values(uid, version, u); !s.ok()) return abort(s);
                (u.retired ? changes->retired : changes->added).push_back(u.name);
                continue;
            }
            const Held& h = it->second;
            if (h.position != position || h.retired != u.retired) {
                if (StoreStatus s =
                        db_->exec("UPDATE units SET position = ?, retired = ? WHERE id = ?",
                                  {SqlValue::of(position), SqlValue::of(u.retired ? 1 : 0), SqlValue::of(h.id)});
                    !s.ok())
                    return abort(s);
                if (u.retired && !h.retired) changes->retired.push_back(u.name);
                if (!u.retired && h.retired) changes->added.push_back(u.name);
            }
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
            if (!h.hasValues) continue;
            std::string keys;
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
        for (const auto& [name, h] : held)
            if (!given.count(name))
                return abort(StoreStatus::fail(StoreCode::Invalid,
                                               "the unit " + name + " is missing from the new roster (retire it)"));
        return db_->commit();
    }

private:
    std::mutex mutex_;
    std::unique_ptr<Connection> db_;
    std::string shown_;
    int version_ = 0;
};

}  // namespace

std::string dialect_sql(const std::string& sql, StoreKind kind) {
    if (sql.find('{') == std::string::npos) return sql;
    std::string out = sql;
    for (const auto& sp : SPELLINGS) {
        const std::string word = sp[0];
        const std::string with = sp[kind == StoreKind::Sqlite ? 1 : 2];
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
        std::unique_ptr<Connection> c = where.kind == StoreKind::Sqlite ? open_sqlite(where.target, options, status)
                                                                        : open_postgres(where.target, options, status);
        if (!c) return nullptr;
        const std::string shown = where.kind == StoreKind::Sqlite ? where.target : mask_store_url(url);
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
    auto* a = dynamic_cast<SqlStore*>(&from);
    auto* b = dynamic_cast<SqlStore*>(&to);
    if (!a || !b) return StoreStatus::fail(StoreCode::Invalid, "a copy goes between two stores");
    if (a == b) return StoreStatus::fail(StoreCode::Invalid, "a store cannot be copied into itself");
    try {
        if (from.schema_version() != STORE_SCHEMA_VERSION || to.schema_version() != STORE_SCHEMA_VERSION)
            return StoreStatus::fail(StoreCode::OlderSchema, "both stores must be at schema version " +
                                                                 std::to_string(STORE_SCHEMA_VERSION) +
                                                                 " (run zeprad store migrate)");
        Dump d;
        if (StoreStatus s = a->dump(&d); !s.ok()) return s;
        // Claims are not copied: the runs that held them belong to the store left behind.
        for (SqlRow& row : d.tables[3].rows) {
            row[9] = std::string();
            row[10] = std::string();
            row[11] = std::string();
            row[12] = std::string("0");
            row[13] = std::string("0");
        }
        if (StoreStatus s = b->load(d); !s.ok()) return s;
        // Checked: what the copy holds, read back, is what was copied.
        Dump back;
        if (StoreStatus s = b->dump(&back); !s.ok()) return s;
        // The images the store held before stay: the copy's are among them.
        std::set<std::string> held;
        for (const SqlRow& row : back.tables[0].rows)
            if (row[0]) held.insert(*row[0]);
        for (const SqlRow& row : d.tables[0].rows)
            if (row[0] && !held.count(*row[0]))
                return StoreStatus::fail(StoreCode::Damaged, "the image " + *row[0] + " is missing from the copy");
        for (size_t t = 1; t < std::size(TABLES); ++t) {
            if (back.tables[t].rows.size() != d.tables[t].rows.size() ||
                table_digest(TABLES[t], back.tables[t]) != table_digest(TABLES[t], d.tables[t]))
                return StoreStatus::fail(StoreCode::Damaged, std::string("the copy's ") + TABLES[t].name +
                                                                 " differ from the original's after the copy");
        }
        for (const SqlRow& row : back.tables[0].rows)
            if (!row[0] || !row[1] || store_sha256(*row[1]) != *row[0])
                return StoreStatus::fail(StoreCode::Damaged,
                                         "an image of the copy does not have its SHA-256: " + text(row[0]));
        if (!report) return StoreStatus::good();
        // What was copied: the original's counts, in the copy's database.
        StoreCounts copy;
        if (StoreStatus s = to.counts(&copy); !s.ok()) return s;
        if (StoreStatus s = from.counts(report); !s.ok()) return s;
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
    for (size_t i = 0; i < sizeof b; i += 4) {
        const uint32_t v = rd();
        for (size_t k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < sizeof b; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 15];
    }
    return out;
}
