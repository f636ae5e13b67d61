// The PostgreSQL connection (libpq). Parameters go as texts (bytes as
// binary), results come as texts, bytea decoded. Lock waits are bounded by
// lock_timeout (the busy timeout), statements by statement_timeout; and
// every call, the opening too, by a deadline on our side: libpq is used
// without blocking (the socket is polled until the deadline, in slices
// that look at the stop), so that a server that has gone silent (a frozen
// backend, a host gone away) is an error in bounded time. A call that ran
// out of time asks the server to cancel it and leaves the connection to be
// made anew. A connection that broke is opened again at the next call; a
// call that found it broken says Lost, and wrote nothing. No text of libpq
// is passed on with a password in it (without_secrets).
#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/clock.h"
#include "store/socket_wait.h"
#include "store/connection.h"

namespace {

constexpr unsigned BYTEA_OID = 17;
// How often a wait looks at the stop.
constexpr int64_t STOP_SLICE_MS = 100;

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

std::string duration_text(int64_t ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Ask the server to cancel what the connection runs. PQcancel waits for
// the server's answer without a limit of its own, so it runs on a thread
// of its own that nothing waits for.
void cancel_in_background(PGconn* c) {
    PGcancel* cancel = PQgetCancel(c);
    if (!cancel) return;
    try {
        std::thread([cancel] {
            char why[256];
            (void)PQcancel(cancel, why, sizeof why);
            PQfreeCancel(cancel);
        }).detach();
    } catch (const std::system_error&) { PQfreeCancel(cancel); }
}

// Waits for a connection's socket with a deadline, cut short by a stop.
class Waiter {
public:
    explicit Waiter(const StoreOpenOptions& o) : options_(o) {}

    // A call begins: its deadline is ms from now.
    void begin(int64_t ms) {
        start_ = monotonic_ms();
        deadline_ = start_ + ms;
    }
    enum class Result { Ready, Late, Stopped, Failed };
    Result wait(int socket, bool write) {
        for (;;) {
            const int64_t now = monotonic_ms();
            int64_t until = deadline_;
            if (stopped()) until = std::min(until, std::max(stopAt_, start_) + STORE_STOP_GRACE_MS);
            if (now >= until) return stopAt_ != 0 && until < deadline_ ? Result::Stopped : Result::Late;
            if (socket < 0) return Result::Failed;
            int64_t slice = until - now;
            if (options_.stopRequested) slice = std::min(slice, STOP_SLICE_MS);
            switch (socket_wait(socket, write, static_cast<int>(slice))) {
            case SocketWait::Ready: return Result::Ready;
            case SocketWait::Failed: return Result::Failed;
            case SocketWait::TimedOut: break;
            }
        }
    }

private:
    bool stopped() {
        if (stopAt_ == 0 && options_.stopRequested && options_.stopRequested()) stopAt_ = monotonic_ms();
        return stopAt_ != 0;
    }
    const StoreOpenOptions& options_;
    int64_t start_ = 0, deadline_ = 0, stopAt_ = 0;
};

// Drive a connection's opening (PQconnectStart or PQresetStart) to its end.
// Empty when it is open; else why not.
std::string finish_opening(PGconn* c, Waiter& waiter, bool reset, int64_t ms) {
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    for (;;) {
        if (st == PGRES_POLLING_OK) return std::string();
        if (st == PGRES_POLLING_FAILED) return trimmed(PQerrorMessage(c));
        switch (waiter.wait(PQsocket(c), st == PGRES_POLLING_WRITING)) {
        case Waiter::Result::Ready: break;
        case Waiter::Result::Late: return "no answer within " + duration_text(ms);
        case Waiter::Result::Stopped: return "stopped while waiting for it";
        case Waiter::Result::Failed: return trimmed(PQerrorMessage(c));
        }
        st = reset ? PQresetPoll(c) : PQconnectPoll(c);
    }
}

class PgConnection : public Connection {
public:
    PgConnection(PGconn* c, std::string conninfo, const StoreOpenOptions& o, int64_t openMs)
        : conn_(c), conninfo_(std::move(conninfo)), options_(o), waiter_(options_), openMs_(openMs) {}
    ~PgConnection() override { PQfinish(conn_); }
    using Connection::exec;
    StoreKind kind() const override { return StoreKind::Postgres; }

    // A text of libpq as it may be shown.
    std::string said(const char* libpq) const { return without_secrets(trimmed(libpq), conninfo_); }

    StoreStatus settings() {
        PQsetNoticeProcessor(conn_, quiet_notices, nullptr);
        // Never a call that blocks: the socket is polled (send_and_wait).
        if (PQsetnonblocking(conn_, 1) != 0) return lost();
        const std::string lock = std::to_string(options_.busyTimeoutMs);
        const std::string statement = std::to_string(std::max(options_.busyTimeoutMs * 4, 30000));
        StoreStatus s = exec_raw("SET lock_timeout = " + lock, {}, nullptr);
        if (s.ok()) s = exec_raw("SET statement_timeout = " + statement, {}, nullptr);
        if (s.ok()) s = exec_raw("SET client_min_messages = warning", {}, nullptr);
        return s;
    }

    // Before a call outside a transaction: a broken connection is made again.
    StoreStatus ready() {
        if (!broken_ && PQstatus(conn_) == CONNECTION_OK) return StoreStatus::good();
        if (inTx_) return lost();
        broken_ = false;
        waiter_.begin(openMs_);
        std::string why =
            PQresetStart(conn_) ? finish_opening(conn_, waiter_, true, openMs_) : trimmed(PQerrorMessage(conn_));
        if (!why.empty()) {
            broken_ = true;
            return StoreStatus::fail(StoreCode::Lost,
                                     "the store's server cannot be reached: " + without_secrets(why, conninfo_));
        }
        return settings();
    }
    StoreStatus lost() {
        inTx_ = false;
        broken_ = true;
        return StoreStatus::fail(StoreCode::Lost,
                                 "the connection to the store's server was lost: " + said(PQerrorMessage(conn_)));
    }
    // The call ran out of time, or was stopped: the server is asked to
    // cancel it, and the connection is made anew at the next call.
    StoreStatus gave_up(Waiter::Result why, const std::string& sql) {
        cancel_in_background(conn_);
        inTx_ = false;
        broken_ = true;
        const bool commit = sql == "COMMIT";
        std::string m = why == Waiter::Result::Stopped
                            ? "the call to the store's server was stopped"
                            : "the store's server did not answer within " + duration_text(options_.callTimeoutMs);
        if (commit) m += " (the transaction's end: it may or may not have been written)";
        return StoreStatus::fail(StoreCode::Lost, m);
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

    // Send one statement and wait for its result, polling the socket until
    // the deadline. *failed: a status when there is no result to look at.
    std::unique_ptr<PGresult, void (*)(PGresult*)> send_and_wait(const std::string& sql,
                                                                 const std::vector<const char*>& values,
                                                                 const std::vector<int>& lengths,
                                                                 const std::vector<int>& formats, StoreStatus* failed) {
        std::unique_ptr<PGresult, void (*)(PGresult*)> res(nullptr, PQclear);
        waiter_.begin(options_.callTimeoutMs);
        if (!PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                               lengths.data(), formats.data(), 0)) {
            *failed =
                PQstatus(conn_) != CONNECTION_OK
                    ? lost()
                    : StoreStatus::fail(StoreCode::Internal, "the store's server: " + said(PQerrorMessage(conn_)));
            return res;
        }
        // The statement goes out whole (reading what comes meanwhile).
        for (;;) {
            const int flushed = PQflush(conn_);
            if (flushed == 0) break;
            if (flushed < 0) {
                *failed = lost();
                return res;
            }
            if (const Waiter::Result w = waiter_.wait(PQsocket(conn_), true); w != Waiter::Result::Ready) {
                *failed = w == Waiter::Result::Failed ? lost() : gave_up(w, sql);
                return res;
            }
            if (!PQconsumeInput(conn_)) {
                *failed = lost();
                return res;
            }
        }
        // Its results: the first kept, unless a later one is an error.
        for (;;) {
            while (PQisBusy(conn_)) {
                if (const Waiter::Result w = waiter_.wait(PQsocket(conn_), false); w != Waiter::Result::Ready) {
                    *failed = w == Waiter::Result::Failed ? lost() : gave_up(w, sql);
                    res.reset();
                    return res;
                }
                if (!PQconsumeInput(conn_)) {
                    *failed = lost();
                    res.reset();
                    return res;
                }
            }
            PGresult* r = PQgetResult(conn_);
            if (!r) break;
            const ExecStatusType st = PQresultStatus(r);
            if (!res || (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK))
                res.reset(r);
            else
                PQclear(r);
        }
        if (!res)
            *failed =
                PQstatus(conn_) != CONNECTION_OK ? lost() : StoreStatus::fail(StoreCode::Internal, "out of memory");
        return res;
    }

    StoreStatus exec_raw(const std::string& sql, const std::vector<SqlValue>& params, SqlResult* out) {
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        std::vector<int> lengths(params.size()), formats(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            const SqlValue& v = params[i];
            switch (v.type) {
            case SqlValue::Type::Null: values[i] = nullptr; break;
            case SqlValue::Type::Int: texts[i] = std::to_string(v.i); break;
            case SqlValue::Type::Real: {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%.17g", v.r);
                texts[i] = buf;
                break;
            }
            case SqlValue::Type::Text:
            case SqlValue::Type::Blob: texts[i] = v.s; break;
            }
            if (v.type != SqlValue::Type::Null) values[i] = texts[i].data();
            lengths[i] = static_cast<int>(texts[i].size());
            formats[i] = v.type == SqlValue::Type::Blob ? 1 : 0;
        }
        StoreStatus failed;
        auto res = send_and_wait(sql, values, lengths, formats, &failed);
        if (!res) return failed;
        const ExecStatusType st = PQresultStatus(res.get());
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            if (PQstatus(conn_) != CONNECTION_OK) return lost();
            const char* state = PQresultErrorField(res.get(), PG_DIAG_SQLSTATE);
            const std::string code = state ? state : "";
            const std::string why = said(PQresultErrorMessage(res.get()));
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
            if (c == StoreCode::Lost) inTx_ = false;
            return StoreStatus::fail(c, "the store's server: " + why);
        }
        if (out) {
            const int rows = PQntuples(res.get()), cols = PQnfields(res.get());
            out->columns.clear();
            for (int c = 0; c < cols; ++c) {
                const char* name = PQfname(res.get(), c);
                out->columns.emplace_back(name ? name : "");
            }
            for (int r = 0; r < rows; ++r) {
                SqlRow row;
                for (int c = 0; c < cols; ++c) {
                    if (PQgetisnull(res.get(), r, c)) {
                        row.emplace_back(std::nullopt);
                        continue;
                    }
                    const char* v = PQgetvalue(res.get(), r, c);
                    if (PQftype(res.get(), c) == BYTEA_OID) {
                        size_t len = 0;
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
            const char* changed = PQcmdTuples(res.get());
            out->changed = changed && *changed ? std::atoll(changed) : 0;
        }
        return StoreStatus::good();
    }

    StoreStatus begin() override {
        StoreStatus s = exec("BEGIN", {}, nullptr);
        if (s.ok()) inTx_ = true;
        return s;
    }
    StoreStatus commit() override {
        StoreStatus s = broken_ ? lost() : exec_raw("COMMIT", {}, nullptr);
        if (!s.ok()) rollback();
        inTx_ = false;
        return s;
    }
    void rollback() override {
        if (!broken_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE)
            (void)exec_raw("ROLLBACK", {}, nullptr);
        inTx_ = false;
    }
    StoreStatus size(int64_t* bytes) override {
        SqlResult r;
        *bytes = 0;
        if (StoreStatus s = exec("SELECT pg_database_size(current_database()) AS bytes", {}, &r); !s.ok()) return s;
        if (r.rows.empty()) return StoreStatus::good();
        SqlCells row = r.row(0);
        *bytes = row.integer("bytes");
        return row.status();
    }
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
    StoreStatus fix_identity(const std::string& table) override {
        return exec("SELECT setval(pg_get_serial_sequence('" + table + "', 'id'), GREATEST((SELECT MAX(id) FROM " +
                    table + "), 1))");
    }

private:
    PGconn* conn_;
    std::string conninfo_;
    StoreOpenOptions options_;
    Waiter waiter_;
    int64_t openMs_;
    bool inTx_ = false;
    // A call gave up on the connection: it is made anew at the next.
    bool broken_ = false;
};

// The seconds the opening may take: connect_timeout of the connection
// string when it sets one (as libpq reads it: 2 at least), else ours.
int64_t opening_ms(const std::string& conninfo, const StoreOpenOptions& options) {
    int64_t seconds = options.connectTimeoutSeconds;
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> parsed(PQconninfoParse(conninfo.c_str(), &error),
                                                                          PQconninfoFree);
    if (error) PQfreemem(error);
    for (const PQconninfoOption* o = parsed.get(); o && o->keyword; ++o)
        if (o->val && std::strcmp(o->keyword, "connect_timeout") == 0) {
            const long v = std::strtol(o->val, nullptr, 10);
            if (v > 0) seconds = std::max(v, 2L);
        }
    return std::min<int64_t>(seconds * 1000, std::max(options.callTimeoutMs, 1));
}

}  // namespace

int store_call_timeout_ms() {
    if (const char* e = std::getenv("ZEPRAD_STORE_TIMEOUT_MS")) {
        char* end = nullptr;
        const long v = std::strtol(e, &end, 10);
        if (end != e && *end == '\0' && v >= 100 && v <= 600000) return static_cast<int>(v);
    }
    return 45000;
}

std::unique_ptr<Connection> open_postgres(const std::string& conninfo, const StoreOpenOptions& options,
                                          StoreStatus* status) {
    // A server that goes silent (a cable, a crashed host) is found out in
    // bounded time, rather than after the system's retransmissions: TCP
    // keepalives and a limit on unacknowledged data (ignored on a Unix
    // socket). All before dbname, so that the connection string's own win;
    // the connection string is expanded from dbname.
    const char* keys[] = {"application_name", "keepalives",       "keepalives_idle", "keepalives_interval",
                          "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
    const char* values[] = {"zeprad", "1", "10", "5", "3", "30000", conninfo.c_str(), nullptr};
    PGconn* c = PQconnectStartParams(keys, values, 1);
    if (!c) {
        *status = StoreStatus::fail(StoreCode::Internal, "out of memory");
        return nullptr;
    }
    const int64_t openMs = opening_ms(conninfo, options);
    auto conn = std::make_unique<PgConnection>(c, conninfo, options, openMs);
    Waiter waiter(options);
    waiter.begin(openMs);
    const std::string why =
        PQstatus(c) == CONNECTION_BAD ? trimmed(PQerrorMessage(c)) : finish_opening(c, waiter, false, openMs);
    if (!why.empty()) {
        *status = StoreStatus::fail(StoreCode::CannotOpen,
                                    "the store's server cannot be reached: " + without_secrets(why, conninfo));
        return nullptr;
    }
    *status = conn->settings();
    if (!status->ok()) return nullptr;
    return conn;
}
