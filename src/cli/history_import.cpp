/*
 * Reads an older JSON-lines history into run records and moves them into the store once. The
 * import renames the file to a name holding the process id, parses it there line by line, stamps
 * each run with the station and hands all runs to the store in one call. A failure to read or to
 * store renames the file back, so a later command can try again. Damaged lines cost only
 * themselves: they become warnings, told beside the closing note once the runs are stored.
 */
#include "cli/history.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "cli/fleet_signals.h"
#include "cli/output.h"
#include "config/file_io.h"
#include "cli/stop.h"
#include "cli/stop_signal.h"
#include "platform/clock.h"
#include "platform/errno_text.h"
#include "platform/options.h"
#include "platform/private_file.h"
#include "platform/settings.h"
#include "platform/system_paths.h"
#include "platform/system_time.h"
#include "platform/text_escape.h"
#include "radio/port_address.h"
#include "radio/serial_device.h"

namespace {

using json = nlohmann::ordered_json;

// An earlier history larger than this is no history of this program.
constexpr std::streamoff HISTORY_LIMIT = 256LL * 1024 * 1024;

// A missing key and a value of another type both give an empty string, so a line with an odd
// optional field is still taken.
std::string text_of(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// ------------------------------------------------------------ an earlier history

HistoryRead read_history(const std::string& path) {
    HistoryRead h;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            h.missing = true;
        else
            h.error = "Can not read " + path + ": " + errno_text(errno);
        return h;
    }
    // Tested before the open, since opening a FIFO for reading would block until a writer came.
    if (!S_ISREG(st.st_mode)) {
        h.error = path + " is not a regular file";
        return h;
    }
    if (st.st_size > HISTORY_LIMIT) {
        h.error = path + " is too large to be a history (" + std::to_string(st.st_size) + " bytes)";
        return h;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        h.error = "Can not read " + path + ": " + errno_text(errno);
        return h;
    }
    std::string line;
    int number = 0;
    // Blank lines are counted too, so the number in a warning matches what an editor shows.
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) continue;
        // With exceptions turned off, bad JSON comes back as a discarded value, which the next
        // test catches. Only time and command are required.
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("time") || !j["time"].is_string() ||
            !j.contains("command") || !j["command"].is_string()) {
            h.warnings.push_back("Warning, line " + std::to_string(number) + " of " + path +
                                 " is damaged and was skipped.");
            continue;
        }
        RunRecord e;
        e.time = text_of(j, "time");
        e.port = text_of(j, "port");
        e.byId = text_of(j, "by_id");
        e.model = text_of(j, "model");
        e.version = text_of(j, "version");
        e.command = text_of(j, "command");
        e.file = text_of(j, "file");
        // The earlier history's digest: of the file programmed or
        // verified, or of the file a read wrote. A digest that is none is
        // left out.
        std::string sha = text_of(j, "sha256");
        if (sha.size() != 64 || sha.find_first_not_of("0123456789abcdef") != std::string::npos) sha.clear();
        (e.command == "read" ? e.readBackSha256 : e.sentSha256) = sha;
        e.result = text_of(j, "result");
        e.reason = text_of(j, "reason");
        // Clamped while still a long long, before the narrowing to int: 5000000000 becomes
        // 1000000, and -3 becomes 0.
        if (j.contains("differences") && j["differences"].is_number_integer()) {
            const long long d = j["differences"].get<long long>();
            e.differences = static_cast<int>(std::clamp<long long>(d, 0, 1000000));
        }
        if (j.contains("seconds") && j["seconds"].is_number()) e.seconds = shown_seconds(j["seconds"].get<double>());
        h.runs.push_back(std::move(e));
    }
    // The loop ends alike at the end of the file and on a read error; only bad() tells them apart.
    // Runs read so far stay in h, but the import refuses them all when error is set.
    if (in.bad()) h.error = "Can not read " + path + ": " + errno_text(errno);
    return h;
}

StoreStatus import_history(Store& store, const std::string& path, std::vector<std::string>* notes,
                           const std::string& station) {
    if (!fio_exists(path)) return StoreStatus::good();
    // Taken aside first: of two programs that start at once, one imports.
    const std::string aside = path + ".importing-" + std::to_string(::getpid());
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        // The file was there a moment ago, so another program has taken it: nothing is left to do
        // here.
        if (errno == ENOENT) return StoreStatus::good();
        return StoreStatus::fail(StoreCode::CannotWrite, "the earlier history " + path +
                                                             " cannot be taken into the store: " + errno_text(errno));
    }
    auto put_back = [&] { (void)::rename(aside.c_str(), path.c_str()); };
    HistoryRead h = read_history(aside);
    if (!h.error.empty()) {
        put_back();
        return StoreStatus::fail(StoreCode::CannotOpen,
                                 "the earlier history cannot be taken into the store: " + h.error);
    }
    // Must come before add_runs, as the old lines carry no station that is read.
    for (RunRecord& r : h.runs) r.station = station;
    if (StoreStatus s = store.add_runs(h.runs); !s.ok()) {
        put_back();
        return s;
    }
    std::string done = path + ".imported";
    // rename would replace an existing file, so a second import goes to .imported.2, a third to
    // .imported.3.
    for (int n = 2; fio_exists(done) && n < 1000; ++n) done = path + ".imported." + std::to_string(n);
    // The runs are already stored, so a failed rename is no failure and the file is not put back,
    // which would import them again. The note then names the file where it lies.
    if (::rename(aside.c_str(), done.c_str()) != 0) done = aside;
    for (std::string& w : h.warnings) {
        // The warnings were made with the temporary name; the user is told the path they know.
        const size_t at = w.find(aside);
        if (at != std::string::npos) w.replace(at, aside.size(), path);
        notes->push_back(w);
    }
    notes->push_back("The history of an earlier version (" + std::to_string(h.runs.size()) +
                     " runs) was taken into the store; the file is now " + done + ".");
    return StoreStatus::good();
}
