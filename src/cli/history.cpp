#include "cli/history.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gcrypt.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "cli/cli.h"
#include "cli/output.h"
#include "platform/errno_text.h"
#include "platform/text_escape.h"
#include "radio/port_address.h"

namespace {

using json = nlohmann::ordered_json;

// Make path's folder and its parents (mode 0700, as the state folder is
// private to the user).
bool make_folders(const std::string& dir, std::string* error) {
    if (dir.empty()) return true;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        *error = dir + " is not a folder";
        return false;
    }
    const size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !make_folders(dir.substr(0, slash), error)) return false;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "Can not make " + dir + ": " + errno_text(errno);
        return false;
    }
    return true;
}

std::string text_of(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string pad(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

}  // namespace

std::string history_path() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/') return std::string(state) + "/zeprad/history.jsonl";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/state/zeprad/history.jsonl";
}

std::string sha256_hex(std::string_view bytes) {
    // libgcrypt wants its version checked once before the first use.
    static std::once_flag started;
    std::call_once(started, [] {
        (void)gcry_check_version(nullptr);
        (void)gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
    const unsigned int length = gcry_md_get_algo_dlen(GCRY_MD_SHA256);
    unsigned char digest[64];
    if (length == 0 || length > sizeof digest) return std::string();
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest, bytes.data(), bytes.size());
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string file_sha256(const std::string& path) {
    if (path.empty()) return std::string();
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::string();
    return sha256_hex(bytes.str());
}

std::string by_id_name(const std::string& path) { return PortAddress::parse(path).by_id(); }

std::string history_time_now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string outcome_word(const CommandResult& r, bool stopped) {
    if (stopped) return "stopped";
    if (r.exit == EXIT_DONE) {
        auto unchanged = r.extra.find("unchanged");
        if (unchanged != r.extra.end() && unchanged->is_boolean() && unchanged->get<bool>()) return "unchanged";
        return r.command == "read" ? "read" : "verified";
    }
    auto it = r.extra.find("differences");
    if (it != r.extra.end() && it->is_array() && !it->empty()) return "differs";
    return "failed";
}

std::string first_error(const std::vector<CliMessage>& messages) {
    for (const CliMessage& m : messages)
        if (m.kind == NoticeKind::Error) return m.text;
    return std::string();
}

HistoryEntry history_entry(const CommandResult& r, const std::vector<CliMessage>& messages,
                           const std::string& file, bool stopped) {
    HistoryEntry e;
    e.time = history_time_now();
    // Names as shown (escaped), so that one that is not UTF-8 keeps its bytes.
    e.port = shown_name(r.port);
    e.byId = r.port.empty() ? std::string() : shown_name(by_id_name(r.port));
    e.model = r.model;
    e.version = r.version;
    e.command = r.command;
    e.file = shown_name(file);
    e.sha256 = file_sha256(file);
    e.result = outcome_word(r, stopped);
    if (e.result != "read" && e.result != "verified" && e.result != "unchanged") e.reason = first_error(messages);
    auto it = r.extra.find("differences");
    if (it != r.extra.end() && it->is_array()) e.differences = static_cast<int>(it->size());
    e.seconds = r.seconds;
    return e;
}

json history_json(const HistoryEntry& e) {
    json j = json::object();
    j["time"] = e.time;
    j["port"] = e.port;
    j["by_id"] = e.byId;
    j["model"] = e.model;
    j["version"] = e.version;
    j["command"] = e.command;
    j["file"] = e.file;
    j["sha256"] = e.sha256;
    j["result"] = e.result;
    j["reason"] = e.reason;
    j["differences"] = e.differences;
    j["seconds"] = static_cast<double>(static_cast<long long>(e.seconds * 1000.0 + 0.5)) / 1000.0;
    return j;
}

bool history_append(const std::string& path, const HistoryEntry& entry, std::string* error) {
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && !make_folders(path.substr(0, slash), error)) return false;
    std::string line = history_json(entry).dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "Can not open " + path + ": " + errno_text(errno);
        return false;
    }
    // A file that ends inside a line (cut off by hand, or by another
    // program) would swallow this one: it starts on a line of its own. The
    // look at the end and the write are one step among the program's
    // writers (a lock held for that moment only); the write alone is whole
    // in any case.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat end;
    char last = '\n';
    if (::fstat(fd, &end) == 0 && end.st_size > 0 && ::pread(fd, &last, 1, end.st_size - 1) == 1 && last != '\n')
        line.insert(line.begin(), '\n');
    // One write for the whole line: with O_APPEND the system puts it at the
    // end in one piece, whoever else appends at the same moment.
    ssize_t n;
    do {
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    const int writeErr = errno;
    bool ok = n == static_cast<ssize_t>(line.size());
    if (!ok) {
        *error = "Can not write " + path + ": " + (n < 0 ? errno_text(writeErr) : std::string("short write"));
        // A piece of a line would damage the next one: cut it off again.
        if (n > 0) {
            struct stat st;
            if (::fstat(fd, &st) == 0 && st.st_size >= n) (void)!::ftruncate(fd, st.st_size - n);
        }
    }
    if (::close(fd) != 0 && ok) {
        *error = "Can not write " + path + ": " + errno_text(errno);
        ok = false;
    }
    return ok;
}

HistoryRead read_history(const std::string& path) {
    HistoryRead h;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno == ENOENT)
            h.missing = true;
        else
            h.error = "Can not read " + path + ": " + errno_text(errno);
        return h;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        json j = json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("time") || !j["time"].is_string() ||
            !j.contains("command") || !j["command"].is_string()) {
            h.warnings.push_back("Warning, line " + std::to_string(number) + " of " + path +
                                 " is damaged and was skipped.");
            continue;
        }
        HistoryEntry e;
        e.time = text_of(j, "time");
        e.port = text_of(j, "port");
        e.byId = text_of(j, "by_id");
        e.model = text_of(j, "model");
        e.version = text_of(j, "version");
        e.command = text_of(j, "command");
        e.file = text_of(j, "file");
        e.sha256 = text_of(j, "sha256");
        e.result = text_of(j, "result");
        e.reason = text_of(j, "reason");
        if (j.contains("differences") && j["differences"].is_number_integer())
            e.differences = j["differences"].get<int>();
        if (j.contains("seconds") && j["seconds"].is_number()) e.seconds = j["seconds"].get<double>();
        h.entries.push_back(std::move(e));
    }
    return h;
}

bool parse_since(const std::string& text, std::string* since) {
    // Digits where the form has digits, the separators where it has them.
    auto fits = [&](const char* form) {
        if (text.size() != std::string_view(form).size()) return false;
        for (size_t i = 0; i < text.size(); ++i) {
            const char f = form[i], c = text[i];
            if (f == '9' ? (c < '0' || c > '9') : f == 'T' ? (c != 'T' && c != ' ') : c != f) return false;
        }
        return true;
    };
    std::string s;
    if (fits("9999-99-99"))
        s = text + "T00:00:00Z";
    else if (fits("9999-99-99T99:99"))
        s = text + ":00Z";
    else if (fits("9999-99-99T99:99:99"))
        s = text + "Z";
    else
        return false;
    s[10] = 'T';
    std::tm tm{};
    if (!strptime(s.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm)) return false;
    const int month = std::atoi(s.substr(5, 2).c_str()), day = std::atoi(s.substr(8, 2).c_str());
    const int hour = std::atoi(s.substr(11, 2).c_str()), minute = std::atoi(s.substr(14, 2).c_str());
    const int second = std::atoi(s.substr(17, 2).c_str());
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    *since = s;
    return true;
}

int run_history(const CliRequest& request, ResultWriter& out, std::FILE* err) {
    const std::string path = history_path();
    std::string since;
    std::vector<CliMessage> messages;
    auto fail = [&](int status, const std::string& text) {
        std::fprintf(err, "%s\n", text.c_str());
        if (request.json) {
            CommandResult r;
            r.command = "history";
            r.exit = status;
            messages.push_back({NoticeKind::Error, text});
            print_result_json(out, result_json(r, messages));
        }
        return status;
    };
    if (!request.since.empty() && !parse_since(request.since, &since))
        return fail(EXIT_USAGE, "zeprad history: --since takes a date as YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS] (UTC)");

    HistoryRead h = read_history(path);
    if (!h.error.empty()) return fail(EXIT_FAILED, "Error, " + h.error + ".");
    for (const std::string& w : h.warnings) {
        std::fprintf(err, "%s\n", w.c_str());
        messages.push_back({NoticeKind::Warning, w});
    }
    const std::string port = request.ports.empty() ? std::string() : request.ports.front();
    // A port is also known by its file stem ("ttyUSB0", "bench2-4001").
    auto base = [](const std::string& p) { return PortAddress::parse(p).stem(); };
    std::vector<const HistoryEntry*> shown;
    for (const HistoryEntry& e : h.entries) {
        if (!since.empty() && e.time < since) continue;
        if (!port.empty() && e.port != port && e.byId != port && base(e.port) != port &&
            (e.byId.empty() || base(e.byId) != port))
            continue;
        shown.push_back(&e);
    }

    if (request.json) {
        CommandResult r;
        r.command = "history";
        json list = json::array();
        for (const HistoryEntry* e : shown) list.push_back(history_json(*e));
        r.extra["history"] = path;
        r.extra["entries"] = std::move(list);
        print_result_json(out, result_json(r, messages));
        return EXIT_DONE;
    }
    if (shown.empty()) {
        if (!request.quiet) std::fprintf(err, "%s\n", h.missing ? ("No history yet: " + path + " does not exist.").c_str()
                                                                 : "No entries.");
        return EXIT_DONE;
    }
    // A table: the widths from what is shown.
    const char* heads[] = {"time", "port", "model", "version", "command", "diffs", "file", "sha256", "result"};
    std::vector<std::vector<std::string>> rows;
    for (const HistoryEntry* e : shown) {
        std::string result = e->result;
        if (!e->reason.empty()) result += ": " + e->reason;
        // A long name is cut, so that it does not widen every row.
        rows.push_back({e->time, cut_shown(e->port, NAME_COLUMN), e->model.empty() ? "-" : e->model,
                        e->version.empty() ? "-" : e->version, e->command, std::to_string(e->differences),
                        e->file.empty() ? "-" : cut_shown(e->file, NAME_COLUMN),
                        e->sha256.empty() ? "-" : e->sha256.substr(0, 12), result});
    }
    std::vector<size_t> width(std::size(heads));
    for (size_t c = 0; c < width.size(); ++c) {
        width[c] = std::string_view(heads[c]).size();
        for (const auto& row : rows) width[c] = std::max(width[c], row[c].size());
    }
    auto print_row = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (size_t c = 0; c < cells.size(); ++c) {
            line += c + 1 == cells.size() ? cells[c] : pad(cells[c], width[c]) + "  ";
        }
        out.line(line);
    };
    print_row(std::vector<std::string>(std::begin(heads), std::end(heads)));
    for (const auto& row : rows) print_row(row);
    out.flush();
    return EXIT_DONE;
}
