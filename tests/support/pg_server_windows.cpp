// On Windows the tests have no PostgreSQL server of their own (initdb,
// pg_ctl and the Unix socket are Linux's): every test that needs one is
// skipped with the reason, and the store's tests run on SQLite.
#include "support/pg_server.h"

PgServer::PgServer() { reason_ = "the tests start no PostgreSQL server on Windows"; }

PgServer::~PgServer() = default;

PgServer* PgServer::shared() {
    static PgServer server;
    return &server;
}

std::string PgServer::run_as(const std::string& command) const { return command; }

bool PgServer::run(const std::string&, std::string*) const { return false; }

bool PgServer::start() { return false; }

bool PgServer::stop() { return false; }

std::string PgServer::conninfo(const std::string&) const { return std::string(); }

bool PgServer::psql(const std::string&, const std::string&, std::string*) { return false; }

std::string PgServer::fresh_database() { return std::string(); }

std::vector<int> PgServer::program_backends(const std::string&, const std::string&) { return {}; }

int PgServer::postmaster_pid() const { return 0; }

std::string pg_database_of(const std::string& conninfo) {
    const size_t at = conninfo.rfind("dbname=");
    return at == std::string::npos ? std::string() : conninfo.substr(at + 7);
}
