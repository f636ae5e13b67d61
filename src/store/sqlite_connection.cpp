// The SQLite connection: one file, WAL (readers never wait for the writer),
// a bounded busy timeout, and write transactions that take the write lock
// at their start (BEGIN IMMEDIATE), so that a claim's look and its update
// are one step among every process on the machine.
#include <sqlite3.h>

#include <cerrno>
#include <memory>

#include "platform/errno_text.h"
#include "platform/private_file.h"
#include "store/connection.h"

namespace {

StoreCode code_of(int rc) {
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return StoreCode::Locked;
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_PERM: return StoreCode::CannotWrite;
    case SQLITE_CANTOPEN: return StoreCode::CannotOpen;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA: return StoreCode::Damaged;
    case SQLITE_CONSTRAINT: return StoreCode::Exists;
    case SQLITE_NOMEM:
    default: return StoreCode::Internal;
    }
}

std::string what_of(StoreCode code, const std::string& path, const char* detail) {
    switch (code) {
    case StoreCode::Locked: return "the store " + path + " is locked by another program (waited for it in vain)";
    case StoreCode::CannotWrite: return "the store " + path + " cannot be written: " + detail;
    case StoreCode::CannotOpen: return "the store " + path + " cannot be opened: " + detail;
    case StoreCode::Damaged: return path + " is not a store of this program, or is damaged: " + detail;
    default: return "the store " + path + ": " + detail;
    }
}

class SqliteConnection : public Connection {
public:
    SqliteConnection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    ~SqliteConnection() override {
        if (inTx_) (void)sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
    }
    using Connection::exec;
    StoreKind kind() const override { return StoreKind::Sqlite; }

    StoreStatus fail(int rc) {
        const StoreCode c = code_of(rc);
        return StoreStatus::fail(c, what_of(c, path_, sqlite3_errmsg(db_)));
    }

    StoreStatus exec(const std::string& text, const std::vector<SqlValue>& params, SqlResult* out) override {
        const std::string sql = dialect_sql(text, StoreKind::Sqlite);
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
        if (rc != SQLITE_OK) return fail(rc);
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
        for (size_t i = 0; i < params.size(); ++i) {
            const SqlValue& v = params[i];
            const int n = static_cast<int>(i + 1);
            switch (v.type) {
            case SqlValue::Type::Null: rc = sqlite3_bind_null(raw, n); break;
            case SqlValue::Type::Int: rc = sqlite3_bind_int64(raw, n, v.i); break;
            case SqlValue::Type::Real: rc = sqlite3_bind_double(raw, n, v.r); break;
            case SqlValue::Type::Text:
                rc = sqlite3_bind_text64(raw, n, v.s.data(), v.s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            case SqlValue::Type::Blob:
                rc = sqlite3_bind_blob64(raw, n, v.s.data(), v.s.size(), SQLITE_TRANSIENT);
                break;
            }
            if (rc != SQLITE_OK) return fail(rc);
        }
        for (;;) {
            rc = sqlite3_step(raw);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) return fail(rc);
            if (!out) continue;
            SqlRow row;
            const int columns = sqlite3_column_count(raw);
            for (int c = 0; c < columns; ++c) {
                if (sqlite3_column_type(raw, c) == SQLITE_NULL) {
                    row.emplace_back(std::nullopt);
                    continue;
                }
                const void* p = sqlite3_column_blob(raw, c);
                const int len = sqlite3_column_bytes(raw, c);
                row.emplace_back(p ? std::string(static_cast<const char*>(p), static_cast<size_t>(len))
                                   : std::string());
            }
            out->rows.push_back(std::move(row));
        }
        if (out) out->changed = sqlite3_changes64(db_);
        return StoreStatus::good();
    }

    StoreStatus begin() override {
        const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return fail(rc);
        inTx_ = true;
        return StoreStatus::good();
    }
    StoreStatus commit() override {
        const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            StoreStatus s = fail(rc);
            rollback();
            return s;
        }
        inTx_ = false;
        return StoreStatus::good();
    }
    void rollback() override {
        if (sqlite3_get_autocommit(db_) == 0) (void)sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        inTx_ = false;
    }
    StoreStatus size(int64_t* bytes) override {
        *bytes = 0;
        int64_t n = 0;
        if (file_size(path_, &n)) *bytes += n;
        if (file_size(path_ + "-wal", &n)) *bytes += n;
        return StoreStatus::good();
    }
    StoreStatus has_table(const std::string& name, bool* yes) override {
        SqlResult r;
        StoreStatus s = exec("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {SqlValue::of(name)}, &r);
        *yes = s.ok() && !r.rows.empty();
        return s;
    }
    StoreStatus any_table(bool* yes) override {
        SqlResult r;
        StoreStatus s = exec("SELECT 1 FROM sqlite_master WHERE type = 'table' LIMIT 1", {}, &r);
        *yes = s.ok() && !r.rows.empty();
        return s;
    }
    StoreStatus fix_identity(const std::string&) override { return StoreStatus::good(); }

private:
    sqlite3* db_;
    std::string path_;
    bool inTx_ = false;
};

}  // namespace

std::unique_ptr<Connection> open_sqlite(const std::string& path, const StoreOpenOptions& options, StoreStatus* status) {
    *status = StoreStatus::good();
    const PathType type = path_type(path);
    const bool exists = type != PathType::Missing;
    if (type == PathType::Folder) {
        *status = StoreStatus::fail(StoreCode::CannotOpen, "the store " + path + " is a folder, not a store");
        return nullptr;
    }
    if (exists && type != PathType::Regular) {
        *status = StoreStatus::fail(StoreCode::CannotOpen, "the store " + path + " is not a regular file");
        return nullptr;
    }
    if (!exists) {
        if (!options.create) {
            *status = StoreStatus::fail(StoreCode::CannotOpen, "there is no store at " + path);
            return nullptr;
        }
        // Make the folder (private, as the state folder is) and the file
        // (private: runs name stations and ports), before SQLite opens it.
        const MadeFile made = make_private_file(path);
        if (made.error != 0) {
            *status =
                StoreStatus::fail(StoreCode::CannotOpen, "the store " + path + " cannot be made: " +
                                                             (made.part.empty() ? std::string() : made.part + ": ") +
                                                             errno_text(made.error));
            return nullptr;
        }
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        *status = StoreStatus::fail(StoreCode::CannotOpen, "the store " + path + " cannot be opened: " +
                                                               (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        if (db) sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, options.busyTimeoutMs);
    auto conn = std::make_unique<SqliteConnection>(db, path);
    // WAL lets readers go on while one process writes; the mode is kept in
    // the file. foreign_keys is per connection.
    SqlResult mode;
    StoreStatus s = conn->exec("PRAGMA journal_mode=WAL", {}, &mode);
    if (s.ok()) s = conn->exec("PRAGMA foreign_keys=ON");
    if (s.ok()) s = conn->exec("PRAGMA synchronous=FULL");
    // Sorts and the like in memory: no temporary file (and descriptor)
    // once a run has begun.
    if (s.ok()) s = conn->exec("PRAGMA temp_store=MEMORY");
    if (!s.ok()) {
        *status = s;
        return nullptr;
    }
    return conn;
}
