// The station's journal of runs.
#include "store/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "config/file_io.h"
#include "platform/errno_text.h"
#include "platform/system_paths.h"
#include "store/journal_folder.h"

namespace {

using json = nlohmann::ordered_json;

// A record larger than this is no record of this program (three images and
// their texts are a few tens of kilobytes).
constexpr std::streamoff ENTRY_LIMIT = 16LL * 1024 * 1024;

// Two lower-case digits a byte, high half first: byte 0xe9 gives "e9". The loop takes unsigned
// char so that bytes from 0x80 up do not become negative indexes.
std::string hex_of(const std::string& bytes) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// The reverse of hex_of, for lower-case digits only: "4a" is 4 * 16 + 10 = 74. An empty text is
// valid and gives no bytes. After false, *out may hold the bytes decoded so far.
bool bytes_of(const std::string& hex, std::string* out) {
    if (hex.size() % 2) return false;
    auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    out->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int a = nibble(hex[i]), b = nibble(hex[i + 1]);
        if (a < 0 || b < 0) return false;
        out->push_back(static_cast<char>(a * 16 + b));
    }
    return true;
}

// Whether JSON can hold text as it is (valid UTF-8).
bool utf8(const std::string& t) {
    size_t i = 0;
    while (i < t.size()) {
        const auto c = static_cast<unsigned char>(t[i]);
        // The lead byte's top bits give the length of the sequence: 0xC3 >> 5 is 6, so two bytes.
        // A continuation byte in the lead's place gives 0 and is refused, as is a sequence cut off
        // by the end of the text.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > t.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(t[i + k]) >> 6) != 2) return false;
        i += n;
    }
    return true;
}

// A text as it is, or (bytes that are not UTF-8: a port's or a file's
// name) in hex under KEY_hex, so that the record keeps every byte.
void put_text(json& j, const char* key, const std::string& t) {
    if (utf8(t))
        j[key] = t;
    else
        j[std::string(key) + "_hex"] = hex_of(t);
}

// Reads what put_text wrote: the _hex form first, then the plain key. A missing key or a value of
// another type gives an empty text, not an exception.
std::string str(const json& j, const char* key) {
    if (auto h = j.find(std::string(key) + "_hex"); h != j.end() && h->is_string()) {
        std::string bytes;
        if (bytes_of(h->get<std::string>(), &bytes)) return bytes;
    }
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// Missing or not an integer counts as 0, so a record without a "journal" number fails the check
// for 1 in journal_entry_of.
int64_t num(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}
bool flag(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

// A uuid as the journal names its files with: hex digits and dashes.
bool plain_uuid(const std::string& u) {
    // The uuid becomes part of a path. With no slash and no dot allowed, it stays a single file
    // name and the dot before the number is a clear separator for files_of.
    return !u.empty() && u.size() <= 64 && std::all_of(u.begin(), u.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
    });
}

// The files of the journal: uuid -> seq -> name.
std::map<std::string, std::map<int64_t, std::string>> files_of(const std::string& folder) {
    std::map<std::string, std::map<int64_t, std::string>> out;
    for (const std::string& name : journal_file_names(folder)) {
        // For "ab-1.000002.json" end is 11 and the dot before it is at 4: uuid "ab-1", number 2. A
        // name too short for the suffix gives 0 and is passed over.
        const size_t end = name.size() >= 5 ? name.size() - 5 : 0;
        if (end == 0 || name.compare(end, 5, ".json") != 0) continue;
        const size_t dot = name.rfind('.', end - 1);
        if (dot == std::string::npos || dot == 0) continue;
        const std::string uuid = name.substr(0, dot), seq = name.substr(dot + 1, end - dot - 1);
        // At most 18 digits, which fit int64_t, so strtoll below cannot overflow. Names that fail
        // here are ignored, not reported as damaged.
        if (!plain_uuid(uuid) || seq.empty() || seq.find_first_not_of("0123456789") != std::string::npos ||
            seq.size() > 18)
            continue;
        out[uuid][std::strtoll(seq.c_str(), nullptr, 10)] = name;
    }
    return out;
}

}  // namespace

// The key must come out the same for each way of naming one store, or waiting records would not be
// found again. A relative SQLite path is therefore made absolute first, and the kind goes in front
// so that equal targets of two kinds stay apart. A URL that does not parse is hashed as it stands.
std::string RunJournal::folder_for(const std::string& url) {
    StoreLocation where;
    std::string key = url;
    if (parse_store_url(url, &where).ok()) {
        std::string target = where.target;
        if (where.kind == StoreKind::Sqlite && !target.empty()) {
            // Through UTF-8 both ways, so that a name is the same bytes on every system.
            std::error_code error;
            const std::u8string whole =
                std::filesystem::absolute(std::filesystem::path(std::u8string(target.begin(), target.end())), error)
                    .u8string();
            if (!error) target.assign(whole.begin(), whole.end());
        }
        key = (where.kind == StoreKind::Sqlite ? "sqlite:" : "postgresql:") + target;
    }
    return state_file_path("journal") + "/" + store_sha256(key).substr(0, 16);
}

RunJournal::RunJournal(std::string folder) : folder_(std::move(folder)) {}

// The order carries the guarantee: save the new record, then update e, then remove the older
// files. A stop in between leaves two records of the run, and entries takes the higher number.
bool RunJournal::put(JournalEntry& e, std::string* why) {
    // Written back into e, so the caller's record and the file carry the same uuid.
    if (!plain_uuid(e.run.uuid)) e.run.uuid = new_run_uuid();
    if (!journal_make_folders(folder_, why)) return false;
    // The next number of this run's records (another process's may be there).
    int64_t seq = e.seq;
    // The larger of e's own number and the highest on disk counts: with e.seq 1 and a file 000003
    // the new record is 4, so it supersedes both.
    const auto files = files_of(folder_);
    if (auto it = files.find(e.run.uuid); it != files.end() && !it->second.empty())
        seq = std::max(seq, it->second.rbegin()->first);
    const int64_t next = seq + 1;
    char name[32];
    // The padding is only for reading; files_of compares the numbers as integers, so one longer
    // than six digits still sorts rightly.
    std::snprintf(name, sizeof name, ".%06lld.json", static_cast<long long>(next));
    const std::string path = folder_ + "/" + e.run.uuid + name;
    // The copy carries the new number into the text while e keeps its old one should the save
    // fail.
    JournalEntry kept = e;
    kept.seq = next;
    const std::string text = journal_text(kept);
    SaveOptions o;
    // Another process may have taken the same number since the folder was listed; its record must
    // not be overwritten.
    o.mayReplace = false;
    const SaveOutcome saved = fio_save_atomic(path, text.data(), text.size(), o);
    if (!saved.ok()) {
        *why = "the journal " + folder_ +
               " cannot be written: " + (saved.error ? errno_text(saved.error) : std::string("the file is refused"));
        return false;
    }
    // The listing used below was taken before the save, and only numbers under next are removed,
    // so the new file stays.
    e.seq = next;
    e.file = path;
    // The earlier records of the run are superseded.
    if (auto it = files.find(e.run.uuid); it != files.end())
        for (const auto& [n, f] : it->second)
            if (n < next) journal_remove_file(folder_, f);
    return true;
}

// e.seq must be the number put or entries set: with files 1, 2 and 3 and e.seq 2, the file 3
// stays. A fresh entry's 0 removes nothing, as put numbers from 1.
void RunJournal::remove(const JournalEntry& e) {
    if (!plain_uuid(e.run.uuid)) return;
    const auto files = files_of(folder_);
    auto it = files.find(e.run.uuid);
    if (it == files.end()) return;
    // Only what e was and came before: a later record of the run (its end
    // written meanwhile by the run itself) waits on.
    for (const auto& [n, f] : it->second)
        if (n <= e.seq) journal_remove_file(folder_, f);
    // Without this a power cut could bring a removed file back, and the record would be written to
    // the store again.
    journal_sync_folder(folder_);
}

std::vector<JournalEntry> RunJournal::entries(std::vector<std::string>* damaged) const {
    std::vector<JournalEntry> out;
    for (const auto& [uuid, bySeq] : files_of(folder_)) {
        if (bySeq.empty()) continue;
        const std::string path = folder_ + "/" + bySeq.rbegin()->second;
        std::ifstream in(path, std::ios::binary);
        std::string text;
        if (in) {
            in.seekg(0, std::ios::end);
            const std::streamoff size = in.tellg();
            // An empty or oversized file leaves text empty, as does a short read, and so ends up
            // among the damaged ones.
            if (size > 0 && size <= ENTRY_LIMIT) {
                text.resize(static_cast<size_t>(size));
                in.seekg(0);
                in.read(text.data(), size);
                if (!in) text.clear();
            }
        } else if (errno == ENOENT) {
            continue;  // taken out meanwhile
        }
        JournalEntry e;
        // The uuid inside must match the one in the file name, since remove finds files by that
        // uuid. A damaged file stays on disk, and an older record of the same run is not tried in
        // its place.
        if (text.empty() || !journal_entry_of(text, &e) || e.run.uuid != uuid) {
            if (damaged) damaged->push_back(path);
            continue;
        }
        // The number in the file name wins over the one in the text, because remove compares
        // against file names.
        e.seq = bySeq.rbegin()->first;
        e.file = path;
        out.push_back(std::move(e));
    }
    // Times are compared as text, which follows the clock for the fixed "2027-01-03 13:02:11"
    // form. Equal times keep their uuid order.
    std::stable_sort(out.begin(), out.end(),
                     [](const JournalEntry& a, const JournalEntry& b) { return a.run.time < b.run.time; });
    return out;
}

StoreStatus RunJournal::write(Store& store, JournalEntry& e, bool* stillHeld) {
    bool held = true;
    StoreStatus s;
    // The end is tested first, so a fleet run's end goes through its claim whatever its result
    // says. The other two calls leave held at true.
    if (e.end) {
        s = e.end->programmed ? store.complete_claim(e.end->claim, e.end->planVersion, e.run, &held)
                              : store.fail_claim(e.end->claim, e.run, &held, e.end->touched);
    } else if (e.run.result == "running") {
        // A record without a lease reads as 0 seconds; it is raised to 1.
        s = store.start_run(e.run, std::max(1, e.leaseSeconds));
    } else {
        s = store.add_run(e.run);
    }
    if (stillHeld) *stillHeld = held;
    return s;
}

// With three waiting and the second meeting a locked store, the first is written and removed, the
// second gets the new reason, and the third is returned untried with the reason it had.
std::vector<JournalEntry> RunJournal::flush(Store& store, int* written) {
    std::vector<JournalEntry> still;
    int n = 0;
    bool reachable = true;
    for (JournalEntry& e : entries()) {
        if (!reachable) {
            still.push_back(std::move(e));
            continue;
        }
        const StoreStatus s = write(store, e);
        if (s.ok()) {
            // Only after the store has accepted it: a stop before this line leaves the file, and
            // the next flush writes the run again.
            remove(e);
            ++n;
            continue;
        }
        // Only the returned entry gets this reason; the file keeps the one it was saved with.
        e.reason = s.message;
        // A server that is gone or a store that is locked refuses the rest too.
        if (s.retryable() || s.code == StoreCode::CannotOpen) reachable = false;
        still.push_back(std::move(e));
    }
    if (written) *written = n;
    return still;
}

std::string journal_text(const JournalEntry& e) {
    const RunRecord& r = e.run;
    json run = json::object();
    // journal_entry_of walks the same table, so a text field added there is both written and read.
    for (const RunTextField& f : RUN_TEXT_FIELDS) put_text(run, f.key, r.*f.member);
    run["plan_version"] = r.planVersion;
    run["differences"] = r.differences;
    run["seconds"] = r.seconds;
    // An image that is not set gets no key at all, which keeps it distinct from an empty one.
    if (r.sentImage) run["sent_image"] = hex_of(*r.sentImage);
    if (r.backupImage) run["backup_image"] = hex_of(*r.backupImage);
    if (r.readBackImage) run["readback_image"] = hex_of(*r.readBackImage);
    json j = {{"journal", 1}, {"seq", e.seq}, {"lease_seconds", e.leaseSeconds}};
    put_text(j, "store", e.store);
    put_text(j, "reason", e.reason);
    j["run"] = std::move(run);
    if (e.end) {
        const Claim& c = e.end->claim;
        json end = {{"unit_id", c.unitId},
                    {"programmed", e.end->programmed},
                    {"touched", e.end->touched},
                    {"plan_version", e.end->planVersion}};
        for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"fleet", &c.fleet},
                                         {"unit", &c.unit},
                                         {"token", &c.token},
                                         {"station", &c.station},
                                         {"port", &c.port},
                                         {"run_uuid", &c.runUuid}})
            put_text(end, key, *value);
        j["end"] = std::move(end);
    }
    // The replace handler substitutes bytes that are not valid UTF-8, where the default would
    // throw.
    return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// Works on a local entry and moves it to *out at the very end, so *out is untouched after false.
bool journal_entry_of(const std::string& text, JournalEntry* out) {
    // With exceptions off, a text that does not parse gives a discarded value, which is no object
    // and fails the next check.
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object() || num(j, "journal") != 1 || !j.contains("run") || !j["run"].is_object()) return false;
    const json& r = j["run"];
    JournalEntry e;
    e.store = str(j, "store");
    e.reason = str(j, "reason");
    e.seq = num(j, "seq");
    e.leaseSeconds = static_cast<int>(num(j, "lease_seconds"));
    RunRecord& run = e.run;
    for (const RunTextField& f : RUN_TEXT_FIELDS) run.*f.member = str(r, f.key);
    run.planVersion = static_cast<int>(num(r, "plan_version"));
    run.differences = static_cast<int>(num(r, "differences"));
    // Accepts whole numbers as well as fractions; otherwise the record's default stays.
    if (auto it = r.find("seconds"); it != r.end() && it->is_number()) run.seconds = it->get<double>();
    struct Image {
        const char* key;
        std::optional<std::string>* into;
    };
    for (const Image& i : {Image{"sent_image", &run.sentImage}, Image{"backup_image", &run.backupImage},
                           Image{"readback_image", &run.readBackImage}}) {
        if (!r.contains(i.key)) continue;
        std::string bytes;
        // Bad hex refuses the whole record, so that a run never reaches the store with a spoilt
        // image.
        if (!bytes_of(str(r, i.key), &bytes)) return false;
        *i.into = std::move(bytes);
    }
    if (j.contains("end")) {
        const json& c = j["end"];
        if (!c.is_object()) return false;
        ClaimEnd end;
        end.claim.unitId = num(c, "unit_id");
        end.claim.fleet = str(c, "fleet");
        end.claim.unit = str(c, "unit");
        end.claim.token = str(c, "token");
        end.claim.station = str(c, "station");
        end.claim.port = str(c, "port");
        end.claim.runUuid = str(c, "run_uuid");
        end.programmed = flag(c, "programmed");
        end.touched = flag(c, "touched");
        end.planVersion = static_cast<int>(num(c, "plan_version"));
        e.end = std::move(end);
    }
    if (run.uuid.empty()) return false;
    *out = std::move(e);
    return true;
}

// "2027-01-03 13:02:11" has its clock at positions 11 to 18. Against a now of the same date it
// gives "13:02:11", otherwise date and clock. A text under 19 characters comes back unchanged.
std::string journal_since(const std::string& t, const std::string& now) {
    if (t.size() < 19) return t;
    const std::string clock = t.substr(11, 8);
    if (now.size() >= 10 && now.compare(0, 10, t, 0, 10) == 0) return clock;
    return t.substr(0, 10) + " " + clock;
}
