// A PostgreSQL 15 server of the test's own: initdb and pg_ctl from
// /usr/lib/postgresql/15/bin (or ZEPRAD_PG_BIN) in a scratch folder under
// the system's temporary folder, listening only on a Unix socket in that
// folder, with trust authentication for its one user "zeprad". When the
// tests run as root the server runs as the unprivileged user "nobody"
// (runuser), as PostgreSQL refuses root. The server is stopped and its
// folder removed when the object goes.
//
// A test that cannot have one (on Windows there is none) is skipped with
// the reason:
//
//     PgServer* pg = PgServer::shared();
//     if (!pg->ok()) GTEST_SKIP() << pg->reason();
//     std::string url = pg->fresh_database();   // a new, empty database
#pragma once

#include <string>
#include <vector>

class PgServer {
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // One server for the whole test program, started at the first call.
    static PgServer* shared();

    bool ok() const { return running_; }
    // Why the server is not there (for GTEST_SKIP).
    const std::string& reason() const { return reason_; }

    // The libpq connection string of a database ("host=DIR port=N user=zeprad dbname=NAME").
    std::string conninfo(const std::string& database) const;
    // A new, empty database's connection string (empty when it could not be made; see reason()).
    std::string fresh_database();
    // Run one SQL statement with psql on a database; true when it succeeded.
    bool psql(const std::string& database, const std::string& sql, std::string* output = nullptr);

    // Stop the server (fast: the connections are cut) and start it again,
    // on the same folder and socket.
    bool stop();
    bool start();

    const std::string& dir() const { return dir_; }

    // The process ids of this program's connections (application_name
    // zeprad) to a database (with idleAfter: only those idle after a
    // statement holding that text); and of the server's main process (0
    // when unknown).
    std::vector<int> program_backends(const std::string& database, const std::string& idleAfter = "");
    int postmaster_pid() const;

private:
    std::string run_as(const std::string& command) const;  // the command as the server's user
    bool run(const std::string& command, std::string* output = nullptr) const;

    std::string bin_, dir_, reason_;
    bool asNobody_ = false;
    bool running_ = false;
    int port_ = 5432;
    int databases_ = 0;
};

// The database name of a connection string of PgServer ("... dbname=NAME").
std::string pg_database_of(const std::string& conninfo);
