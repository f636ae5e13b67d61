// The PostgreSQL connection (libpq). Parameters go as texts (bytes as
// binary), results come as texts, bytea decoded. Lock waits are bounded by
// lock_timeout (the busy timeout), statements by statement_timeout. A
// connection that broke is opened again at the next call (PQreset); a call
// that found it broken says Lost, and wrote nothing.
#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "store/connection.h"

namespace {

// Type number of bytea in the server's catalogue. exec_raw() asks for text results, so a column of
// this type arrives escaped and has to be decoded.
constexpr unsigned BYTEA_OID = 17;

// Makes a libpq message fit on one line: trailing newlines and spaces go first, then everything
// from the first newline on. "ERROR: a\nDETAIL: b\n" gives "ERROR: a"; null gives an empty string.
std::string trimmed(const char* s) {
    std::string t = s ? s : "";
    while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
    // libpq's messages may run over several lines ("DETAIL: ..."): the first says it.
    const size_t nl = t.find('\n');
    if (nl != std::string::npos) t.resize(nl);
    return t;
}

// Swallows server notices. libpq's default processor prints them to stderr, which would write
// across the interactive screen.
void quiet_notices(void*, const char*) {}

// Owns the PGconn from construction to PQfinish. Ordinary statements go exec() -> ready() ->
// exec_raw(): ready() may reconnect, exec_raw() never does. Code that must stay on the present
// session, such as commit() and rollback(), calls exec_raw() directly.
class PgConnection : public Connection {
public:
    PgConnection(PGconn* c, const StoreOpenOptions& o) : conn_(c), options_(o) {}
    ~PgConnection() override { PQfinish(conn_); }
    using Connection::exec;
    StoreKind kind() const override { return StoreKind::Postgres; }

    // Session values, so they have to be set after the first connect and again after each PQreset.
    // They go through exec_raw() because ready() itself calls settings(), and exec() would enter
    // ready() again if the connection broke meanwhile.
    StoreStatus settings() {
        const std::string lock = std::to_string(options_.busyTimeoutMs);
        // Four times the lock wait, but at least 30 s: 5000 ms gives 30000, 10000 ms gives 40000.
        // Being longer than the lock wait, it normally lets lock_timeout report first.
        const std::string statement = std::to_string(std::max(options_.busyTimeoutMs * 4, 30000));
        StoreStatus s = exec_raw("SET lock_timeout = " + lock, {}, nullptr);
        if (s.ok()) s = exec_raw("SET statement_timeout = " + statement, {}, nullptr);
        if (s.ok()) s = exec_raw("SET client_min_messages = warning", {}, nullptr);
        return s;
    }

    // Before a call outside a transaction: a broken connection is made again.
    StoreStatus ready() {
        // PQstatus tells what libpq noticed last and does not ask the server. A connection that
        // died since then passes here and fails in exec_raw().
        if (PQstatus(conn_) == CONNECTION_OK) return StoreStatus::good();
        // No reconnect inside a transaction: the server has dropped its earlier statements with
        // the old session, and the remaining ones would run alone, each committed by itself.
        if (inTx_) return lost();
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK)
            return StoreStatus::fail(StoreCode::Lost,
                                     "the store's server cannot be reached: " + trimmed(PQerrorMessage(conn_)));
        PQsetNoticeProcessor(conn_, quiet_notices, nullptr);
        // The reset began a new server session with default timeouts, so the limits are set again
        // before any statement runs.
        return settings();
    }
    // Clears inTx_ because the transaction ended with the session. The next exec() is then free to
    // reconnect, where a flag left set would make ready() answer Lost again.
    StoreStatus lost() {
        inTx_ = false;
        return StoreStatus::fail(StoreCode::Lost,
                                 "the connection to the store's server was lost: " + trimmed(PQerrorMessage(conn_)));
    }

    StoreStatus exec(const std::string& text, const std::vector<SqlValue>& params, SqlResult* out) override {
        if (StoreStatus s = ready(); !s.ok()) return s;
        // ? -> $1, $2, ... (no statement of the store has a ? in a literal).
        std::string sql = dialect_sql(text, StoreKind::Postgres), numbered;
        // Parameters are numbered from left to right, in the order of params: "a = ? AND b = ?"
        // becomes "a = $1 AND b = $2". This comes after dialect_sql(), so it is the translated
        // text that is numbered.
        int n = 0;
        for (char c : sql) {
            if (c == '?')
                (numbered += '$') += std::to_string(++n);
            else
                numbered += c;
        }
        return exec_raw(numbered, params, out);
    }

    // Runs one statement on the connection as it is. The text must already use $1, $2, ...; out
    // may be null, and rows are then ignored. Rows are appended to out, so a caller wanting just
    // this result passes an empty one.
    StoreStatus exec_raw(const std::string& sql, const std::vector<SqlValue>& params, SqlResult* out) {
        // Holds the characters that values points into, so it must outlive PQexecParams. It has
        // its full size from the start: growing it later could move the strings and leave dangling
        // pointers.
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        std::vector<int> lengths(params.size()), formats(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            const SqlValue& v = params[i];
            switch (v.type) {
            // A null pointer is libpq's way to pass SQL NULL; an empty text has a valid pointer
            // and length 0 instead.
            case SqlValue::Type::Null: values[i] = nullptr; break;
            case SqlValue::Type::Int: texts[i] = std::to_string(v.i); break;
            case SqlValue::Type::Real: {
                char buf[40];
                // 17 significant digits bring any finite double back unchanged. The longest such
                // text, with sign and exponent, is about 24 characters, so 40 are enough.
                std::snprintf(buf, sizeof buf, "%.17g", v.r);
                texts[i] = buf;
                break;
            }
            case SqlValue::Type::Text:
            case SqlValue::Type::Blob: texts[i] = v.s; break;
            }
            if (v.type != SqlValue::Type::Null) values[i] = texts[i].data();
            lengths[i] = static_cast<int>(texts[i].size());
            // 1 is binary and 0 is text. Blob bytes go unescaped and may contain zeros, with
            // lengths giving their size; for text parameters libpq reads to the terminating zero
            // and ignores the length.
            formats[i] = v.type == SqlValue::Type::Blob ? 1 : 0;
        }
        // The null type list lets the server infer parameter types from the statement, and the
        // final 0 asks for text results. PQclear runs on every way out, so strings taken from the
        // result must be copied before returning.
        std::unique_ptr<PGresult, void (*)(PGresult*)> res(
            PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(), lengths.data(),
                         formats.data(), 0),
            PQclear);
        // No result object at all: the statement could not be sent or memory ran out. The
        // connection's state tells the two apart.
        if (!res)
            return PQstatus(conn_) != CONNECTION_OK ? lost() : StoreStatus::fail(StoreCode::Internal, "out of memory");
        const ExecStatusType st = PQresultStatus(res.get());
        // PGRES_COMMAND_OK is success without a row set, PGRES_TUPLES_OK success with one, even if
        // it has no rows.
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            if (PQstatus(conn_) != CONNECTION_OK) return lost();
            // An error raised by libpq itself carries no SQLSTATE. The code is then empty, matches
            // no case below and stays Internal.
            const char* state = PQresultErrorField(res.get(), PG_DIAG_SQLSTATE);
            const std::string code = state ? state : "";
            const std::string why = trimmed(PQresultErrorMessage(res.get()));
            // Sorts SQLSTATEs by what the caller can do. Locked covers lock timeout, serialization
            // failure, deadlock and a cancelled statement, which is how statement_timeout shows.
            // CannotWrite is a full disk, a read-only transaction or a missing privilege; Damaged
            // is an unknown table or column. The rfind at position 0 is a prefix test for the
            // whole connection class 08.
            StoreCode c = StoreCode::Internal;
            if (code == "23505")
                c = StoreCode::Exists;
            else if (code == "55P03" || code == "40001" || code == "40P01" || code == "57014")
                c = StoreCode::Locked;
            else if (code == "53100" || code == "25006" || code == "42501")
                c = StoreCode::CannotWrite;
            else if (code.rfind("08", 0) == 0 || code == "57P01" || code == "57P02" || code == "57P03")
                c = StoreCode::Lost;
            else if (code == "42P01" || code == "42703")
                c = StoreCode::Damaged;
            if (c == StoreCode::Locked)
                return StoreStatus::fail(c, "the store is locked by another station (waited for it in vain): " + why);
            // The server can announce its shutdown while PQstatus still says OK, so lost() was not
            // taken above. The flag is cleared here for the same reason as there.
            if (c == StoreCode::Lost) inTx_ = false;
            return StoreStatus::fail(c, "the store's server: " + why);
        }
        if (out) {
            const int rows = PQntuples(res.get()), cols = PQnfields(res.get());
            for (int r = 0; r < rows; ++r) {
                SqlRow row;
                for (int c = 0; c < cols; ++c) {
                    // Asked first because PQgetvalue returns an empty string for NULL as well; the
                    // row must keep NULL and empty apart.
                    if (PQgetisnull(res.get(), r, c)) {
                        row.emplace_back(std::nullopt);
                        continue;
                    }
                    const char* v = PQgetvalue(res.get(), r, c);
                    if (PQftype(res.get(), c) == BYTEA_OID) {
                        size_t len = 0;
                        // Turns the escaped text into raw bytes, for example \x4142 into the two
                        // bytes "AB". The length is kept separately since the bytes may include
                        // zeros, and the buffer is libpq's, to be freed with PQfreemem once
                        // copied.
                        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &len);
                        if (!bytes) return StoreStatus::fail(StoreCode::Internal, "out of memory");
                        row.emplace_back(std::string(reinterpret_cast<char*>(bytes), len));
                        PQfreemem(bytes);
                    } else {
                        row.emplace_back(std::string(v, static_cast<size_t>(PQgetlength(res.get(), r, c))));
                    }
                }
                out->rows.push_back(std::move(row));
            }
            // The count comes as text, "3" for three updated rows, and is empty for commands
            // without one, such as SET; that gives 0.
            const char* changed = PQcmdTuples(res.get());
            out->changed = changed && *changed ? std::atoll(changed) : 0;
        }
        return StoreStatus::good();
    }

    StoreStatus begin() override {
        // Goes through exec(), so this is the point where a broken connection can still be
        // replaced. inTx_ is set only after BEGIN succeeded, which keeps ready() free to reconnect
        // until then.
        StoreStatus s = exec("BEGIN", {}, nullptr);
        if (s.ok()) inTx_ = true;
        return s;
    }
    StoreStatus commit() override {
        // Not through exec(): the COMMIT belongs to this session, and ready() must not come
        // between. After a failure rollback() leaves the connection idle for the next begin().
        StoreStatus s = exec_raw("COMMIT", {}, nullptr);
        if (!s.ok()) rollback();
        inTx_ = false;
        return s;
    }
    void rollback() override {
        // Sent only while the server session has a transaction open or failed. On a broken
        // connection there is nothing to undo, since the server rolls back when the session ends.
        if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE)
            (void)exec_raw("ROLLBACK", {}, nullptr);
        inTx_ = false;
    }
    // Size of the whole database, including tables that are not the store's. On failure *bytes is
    // 0, so the status has to be looked at.
    StoreStatus size(int64_t* bytes) override {
        SqlResult r;
        StoreStatus s = exec("SELECT pg_database_size(current_database())", {}, &r);
        *bytes = s.ok() && !r.rows.empty() && r.rows[0][0] ? std::atoll(r.rows[0][0]->c_str()) : 0;
        return s;
    }
    // Looks only in the current schema, the one where unqualified CREATE TABLE puts its tables.
    // *yes is false after a failure too; the status tells "absent" from "unknown".
    StoreStatus has_table(const std::string& name, bool* yes) override {
        SqlResult r;
        StoreStatus s = exec("SELECT 1 FROM pg_tables WHERE schemaname = current_schema() AND tablename = ?",
                             {SqlValue::of(name)}, &r);
        *yes = s.ok() && !r.rows.empty();
        return s;
    }
    StoreStatus any_table(bool* yes) override {
        SqlResult r;
        StoreStatus s = exec("SELECT 1 FROM pg_tables WHERE schemaname = current_schema() LIMIT 1", {}, &r);
        *yes = s.ok() && !r.rows.empty();
        return s;
    }
    // Moves the id sequence up to the largest id present, as inserts with explicit ids do not
    // advance it: with MAX(id) 41 the next id is 42. In an empty table MAX is NULL, which GREATEST
    // ignores, so the sequence is set to 1. The table name becomes part of the statement and must
    // be a plain identifier.
    StoreStatus fix_identity(const std::string& table) override {
        return exec("SELECT setval(pg_get_serial_sequence('" + table + "', 'id'), GREATEST((SELECT MAX(id) FROM " +
                    table + "), 1))");
    }

private:
    PGconn* conn_;
    StoreOpenOptions options_;
    // True from a successful begin() until commit, rollback or loss of the connection; ready()
    // reads it to decide whether it may reconnect.
    bool inTx_ = false;
};

}  // namespace

// Returns null on failure, with the reason in *status; on success *status is good and the session
// limits are already set.
std::unique_ptr<Connection> open_postgres(const std::string& conninfo, const StoreOpenOptions& options,
                                          StoreStatus* status) {
    // connect_timeout first, so that one in the connection string wins;
    // the connection string is expanded from dbname.
    // A server that goes silent (a cable, a crashed host) is found out in
    // bounded time, rather than after the system's retransmissions: TCP
    // keepalives and a limit on unacknowledged data (ignored on a Unix
    // socket). All before dbname, so that the connection string's own win.
    const std::string timeout = std::to_string(options.connectTimeoutSeconds);
    // Runs parallel to values: the same index is one setting, and both lists end with nullptr. An
    // entry added to one must be added to the other at the same place.
    const char* keys[] = {"connect_timeout",
                          "application_name",
                          "keepalives",
                          "keepalives_idle",
                          "keepalives_interval",
                          "keepalives_count",
                          "tcp_user_timeout",
                          "dbname",
                          nullptr};
    // Keepalive probes start after 10 s of silence and repeat every 5 s, up to 3; tcp_user_timeout
    // is in milliseconds, so sent data may stay unacknowledged for 30 s.
    const char* values[] = {timeout.c_str(), "zeprad", "1", "10", "5", "3", "30000", conninfo.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 1);
    if (!c) {
        *status = StoreStatus::fail(StoreCode::Internal, "out of memory");
        return nullptr;
    }
    if (PQstatus(c) != CONNECTION_OK) {
        *status = StoreStatus::fail(StoreCode::CannotOpen,
                                    "the store's server cannot be reached: " + trimmed(PQerrorMessage(c)));
        // A failed connect still returns an object to be freed. The error text belongs to it, so
        // the status is built first.
        PQfinish(c);
        return nullptr;
    }
    PQsetNoticeProcessor(c, quiet_notices, nullptr);
    // From here the object owns c, and the early return below closes the connection through the
    // destructor.
    auto conn = std::make_unique<PgConnection>(c, options);
    *status = conn->settings();
    if (!status->ok()) return nullptr;
    return conn;
}
