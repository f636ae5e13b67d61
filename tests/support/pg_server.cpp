/*
 * Runs a private PostgreSQL server through shell commands. The constructor checks the programs,
 * makes the scratch folder, runs initdb, appends the settings and calls start(). A step that fails
 * leaves its message in reason_ and running_ false, which is what ok() reports. Server commands
 * pass through run_as() to run(), while psql() goes to run() directly, as the test's own user. The
 * destructor stops a running server before it removes the folder.
 */
#include "support/pg_server.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

namespace {

// A single quote in the text closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

PgServer::PgServer() {
    const char* bin = std::getenv("ZEPRAD_PG_BIN");
    bin_ = bin && *bin ? bin : "/usr/lib/postgresql/15/bin";
    if (::access((bin_ + "/initdb").c_str(), X_OK) != 0 || ::access((bin_ + "/pg_ctl").c_str(), X_OK) != 0) {
        reason_ = "no PostgreSQL server programs in " + bin_ + " (install postgresql)";
        return;
    }
    char tmpl[] = "/tmp/zeprad-pg-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        reason_ = "no scratch folder for the PostgreSQL server";
        return;
    }
    // Set only once the folder exists: the destructor takes an empty dir_ to mean there is nothing
    // to remove.
    dir_ = tmpl;
    if (::geteuid() == 0) {
        // PostgreSQL refuses to run as root: the server runs as nobody.
        const passwd* pw = ::getpwnam("nobody");
        if (!pw || ::access("/usr/sbin/runuser", X_OK) != 0) {
            reason_ = "running as root, and there is no user nobody or no runuser to run PostgreSQL as";
            return;
        }
        // mkdtemp opens the folder to its owner alone, so without this nobody could not create the
        // data in it.
        if (::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            reason_ = "the scratch folder cannot be given to nobody";
            return;
        }
        asNobody_ = true;
    }
    std::string out;
    if (!run(run_as(bin_ + "/initdb -D " + quoted(dir_ + "/data") +
                    " -U zeprad --auth=trust --no-sync -E UTF8 --locale=C.UTF-8"),
             &out)) {
        reason_ = "initdb failed: " + out.substr(0, 400);
        return;
    }
    {
        // Appended as root the file keeps its owner.
        std::ofstream conf(dir_ + "/data/postgresql.conf", std::ios::app);
        // The last entry for a setting wins, so appending overrides what initdb wrote. The port
        // only names the socket file inside dir_.
        conf << "\nlisten_addresses = ''\nunix_socket_directories = '" << dir_ << "'\nport = " << port_
             << "\nfsync = off\nsynchronous_commit = off\nfull_page_writes = off\nmax_connections = 60\n";
        if (!conf) {
            reason_ = "the server's settings could not be written";
            return;
        }
    }
    if (!start()) return;
}

PgServer::~PgServer() {
    if (running_) stop();
    if (!dir_.empty()) (void)!std::system(("rm -rf " + quoted(dir_)).c_str());
}

PgServer* PgServer::shared() {
    static std::unique_ptr<PgServer> server;
    static std::once_flag once;
    std::call_once(once, [] { server = std::make_unique<PgServer>(); });
    return server.get();
}

std::string PgServer::run_as(const std::string& command) const {
    // The command already holds quoted paths, so it is quoted once more to reach the inner sh as
    // one argument.
    return asNobody_ ? "runuser -u nobody -- sh -c " + quoted(command) : command;
}

bool PgServer::run(const std::string& command, std::string* output) const {
    // The test's current directory may be closed to nobody, hence cd / first. Error output joins
    // the text, which callers put in reason_.
    std::FILE* p = ::popen(("cd / && " + command + " 2>&1").c_str(), "r");
    if (!p) return false;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int status = ::pclose(p);
    if (output) *output = text;
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PgServer::start() {
    std::string out;
    // -l sends the server's output to a file; otherwise the server would hold run()'s pipe open
    // and the read there would not end. -w waits until it accepts connections, for at most 60
    // seconds.
    if (!run(run_as(bin_ + "/pg_ctl -D " + quoted(dir_ + "/data") + " -l " + quoted(dir_ + "/server.log") +
                    " -w -t 60 start"),
             &out)) {
        reason_ = "the PostgreSQL server did not start: " + out.substr(0, 400);
        running_ = false;
        return false;
    }
    running_ = true;
    return true;
}

bool PgServer::stop() {
    const bool ok = run(run_as(bin_ + "/pg_ctl -D " + quoted(dir_ + "/data") + " -w -t 60 -m fast stop"));
    // A stop that fails leaves the server counted as running, so the destructor tries again.
    running_ = !ok;
    return ok;
}

std::string PgServer::conninfo(const std::string& database) const {
    return "host=" + dir_ + " port=" + std::to_string(port_) + " user=zeprad dbname=" + database;
}

bool PgServer::psql(const std::string& database, const std::string& sql, std::string* output) {
    return run(bin_ + "/psql -X -q -v ON_ERROR_STOP=1 -At " + quoted(conninfo(database)) + " -c " + quoted(sql),
               output);
}

std::string PgServer::fresh_database() {
    if (!running_) return std::string();
    std::string name = std::to_string(::getpid());
    // Process 1234 makes t1234_1, then t1234_2. The letter is needed because an unquoted SQL name
    // cannot begin with a digit.
    name.insert(0, 1, 't');
    (name += '_') += std::to_string(++databases_);
    std::string out;
    if (!psql("postgres", "CREATE DATABASE " + name, &out)) {
        reason_ = "CREATE DATABASE failed: " + out.substr(0, 400);
        return std::string();
    }
    return conninfo(name);
}

std::vector<int> PgServer::program_backends(const std::string& database, const std::string& idleAfter) {
    std::string out;
    std::vector<int> pids;
    std::string sql =
        "SELECT pid FROM pg_stat_activity WHERE application_name = 'zeprad' AND datname = '" + database + "'";
    // For an idle connection, query holds the last statement it ran. The text goes into the SQL as
    // it is, so it must contain no single quote.
    if (!idleAfter.empty()) sql += " AND state = 'idle' AND strpos(query, '" + idleAfter + "') > 0";
    if (!psql("postgres", sql, &out)) return pids;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty()) pids.push_back(std::atoi(line.c_str()));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return pids;
}

int PgServer::postmaster_pid() const {
    // The first line of this file is the main process's id. PostgreSQL removes the file on
    // shutdown, which then gives 0.
    std::ifstream f(dir_ + "/data/postmaster.pid");
    int pid = 0;
    return f >> pid ? pid : 0;
}

// Takes all that follows the last dbname=, so conninfo() must keep the database at the end.
std::string pg_database_of(const std::string& conninfo) {
    const size_t at = conninfo.rfind("dbname=");
    return at == std::string::npos ? std::string() : conninfo.substr(at + 7);
}
