// The SQLite connection: one file, WAL (readers never wait for the writer),
// a bounded busy timeout, and write transactions that take the write lock
// at their start (BEGIN IMMEDIATE), so that a claim's look and its update
// are one step among every process on the machine.
//
// Opening changes nothing in the file: WAL, which is kept in the file, is
// set by adopt(), once the store has found the file to be its own. A file
// this program may only read (a read-only file or mount) is opened to be
// read, and says so (read_only()); every write then fails as CannotWrite
// with that reason. The store's file follows the rule of every output: a
// link another user made in a shared folder is not followed.
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "config/file_io.h"
#include "platform/clock.h"
#include "platform/errno_text.h"
#include "platform/private_file.h"
#include "store/connection.h"

namespace {

// The low byte of an extended result code is its primary code: SQLITE_IOERR_WRITE, 778, becomes
// 10, SQLITE_IOERR. The mask is needed because open_sqlite() turns extended codes on.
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

// Wording for each code. A lock needs no detail from SQLite; the other texts append it, so detail
// must not be null.
std::string what_of(StoreCode code, const std::string& path, const char* detail) {
    switch (code) {
    case StoreCode::Locked: return "the store " + path + " is locked by another program (waited for it in vain)";
    case StoreCode::CannotWrite: return "the store " + path + " cannot be written: " + detail;
    case StoreCode::CannotOpen: return "the store " + path + " cannot be opened: " + detail;
    case StoreCode::Damaged: return path + " is not a store of this program, or is damaged: " + detail;
    default: return "the store " + path + ": " + detail;
    }
}

// path as the path of a file: URI (%-escapes for what a URI holds apart).
std::string uri_path(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::error_code error;
    // Through UTF-8 both ways, so that a name is the same bytes on every system.
    const std::u8string given(path.begin(), path.end());
    const std::u8string absolute = std::filesystem::absolute(std::filesystem::path(given), error).generic_u8string();
    std::string whole = error ? path : std::string(absolute.begin(), absolute.end());
    if (!whole.empty() && whole[0] != '/') whole.insert(0, "/");  // C:/... on Windows
    std::string escaped;
    for (const unsigned char c : whole) {
        if (c == '?' || c == '#' || c == '%' || c <= 0x20 || c >= 0x7f) {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        } else {
            escaped += static_cast<char>(c);
        }
    }
    return escaped;
}

class SqliteConnection : public Connection {
public:
    SqliteConnection(sqlite3* db, std::string path, bool readOnly, int busyTimeoutMs)
        : db_(db), path_(std::move(path)), readOnly_(readOnly), busyTimeoutMs_(busyTimeoutMs) {}
    ~SqliteConnection() override {
        if (inTx_) (void)sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
    }
    using Connection::exec;
    StoreKind kind() const override { return StoreKind::Sqlite; }

    StoreStatus fail(int rc) {
        const StoreCode c = code_of(rc);
        if (readOnly_ && (rc & 0xff) == SQLITE_READONLY)
            return StoreStatus::fail(
                c, "the store " + path_ + " may only be read here (its file, its folder or its mount is read-only): " +
                       sqlite3_errmsg(db_));
        return StoreStatus::fail(c, what_of(c, path_, sqlite3_errmsg(db_)));
    }

    bool read_only() const override { return readOnly_; }

    // WAL lets readers go on while one process writes; the mode is kept in
    // the file, so it is set only in a file known to be the store's. Another
    // program opening the same new store at the same moment may hold the
    // file for an instant: the change is tried again within the busy timeout.
    StoreStatus adopt() override {
        if (readOnly_) return StoreStatus::good();
        Clock& clock = clock_now();
        const int64_t deadline = clock.now_ms() + busyTimeoutMs_;
        for (int64_t pause = 5;; pause = std::min<int64_t>(pause * 2, 100)) {
            SqlResult mode;
            StoreStatus s = exec("PRAGMA journal_mode=WAL", {}, &mode);
            const bool wal = s.ok() && !mode.rows.empty() && mode.row(0).text("journal_mode") == "wal";
            if (wal) return s;
            if (!s.ok() && s.code != StoreCode::Locked) return s;
            if (clock.now_ms() + pause > deadline) return s;  // not WAL, but usable as it is
            clock.sleep_ms(pause);
        }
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
        if (out) {
            out->columns.clear();
            for (int c = 0, n = sqlite3_column_count(raw); c < n; ++c) {
                const char* name = sqlite3_column_name(raw, c);
                if (!name) return fail(SQLITE_NOMEM);
                out->columns.emplace_back(name);
            }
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
    bool readOnly_;
    int busyTimeoutMs_;
    bool inTx_ = false;
};

}  // namespace

std::unique_ptr<Connection> open_sqlite(const std::string& path, const StoreOpenOptions& options, StoreStatus* status) {
    *status = StoreStatus::good();
    // The store's file and those SQLite keeps beside it.
    for (const char* beside : {"", "-wal", "-shm", "-journal"}) {
        if (!fio_foreign_link(path + beside)) continue;
        *status = StoreStatus::fail(StoreCode::CannotOpen, "the store " + path + beside +
                                                               " is a link another user made in a shared folder; "
                                                               "it is not followed");
        return nullptr;
    }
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
    // A file this program may only read is opened to be read (SQLite does
    // that by itself), and known as such. Where the files WAL keeps beside
    // the store cannot be made either (a read-only mount; a file and folder
    // this user may only read) and none is there (no program has the store
    // open), the file is read as it is: nobody is changing it.
    int64_t walBytes = 0;
    const bool readAsItIs = may_only_read(path) && path_type(path + "-shm") == PathType::Missing &&
                            (!file_size(path + "-wal", &walBytes) || walBytes == 0);
    const std::string name = readAsItIs ? "file:" + uri_path(path) + "?immutable=1" : path;
    sqlite3* db = nullptr;
    const int flags =
        (readAsItIs ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        *status = StoreStatus::fail(StoreCode::CannotOpen, "the store " + path + " cannot be opened: " +
                                                               (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        if (db) sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, options.busyTimeoutMs);
    const bool readOnly = sqlite3_db_readonly(db, "main") == 1;
    auto conn = std::make_unique<SqliteConnection>(db, path, readOnly, options.busyTimeoutMs);
    // Settings of this connection only: nothing in the file changes.
    // Sorts and the like in memory: no temporary file (and descriptor)
    // once a run has begun.
    StoreStatus s = conn->exec("PRAGMA foreign_keys=ON");
    if (s.ok()) s = conn->exec("PRAGMA synchronous=FULL");
    if (s.ok()) s = conn->exec("PRAGMA temp_store=MEMORY");
    if (!s.ok()) {
        *status = s;
        return nullptr;
    }
    return conn;
}
