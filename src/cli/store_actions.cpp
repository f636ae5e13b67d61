/*
 * Carries out the store commands: migrate, check, flush, copy and image. An action checks its
 * request, opens the store it needs, does its work, then gathers its findings in a CommandResult
 * and ends through StoreReply, which prints either JSON or text and yields the exit status. Runs
 * that could not reach the store wait in a journal whose folder comes from the store's URL; check
 * only lists them, flush writes them. Migrate, check and image open the store through
 * open_command_store, while flush and copy choose their own options.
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
#include "cli/commands.h"
#include "config/export_text.h"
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

}  // namespace

// ------------------------------------------------------------ store

namespace {

// What the three store actions share: the one JSON object or the text on
// out, a failure's message on err (and in the object).
struct StoreReply {
    const CliRequest& request;
    ResultWriter& out;
    std::FILE* err;
    // Shared by both endings: what an action adds here before print appears in the JSON object,
    // and fail hands the same list to fail_json.
    std::vector<CliMessage> messages;

    int fail(int status, const std::string& text) {
        return fail_json(request, "store", status, text, messages, out, err);
    }
    // The status returned starts from EXIT_DONE, not from r.exit, which only reaches the JSON. An
    // action that prints its findings and still fails, as store_flush does, must set r.exit for
    // the object and return its own status.
    int print(CommandResult& r, const std::string& text) {
        r.command = "store";
        r.extra["action"] = request.storeAction;
        if (request.json)
            print_result_json(out, result_json(r, messages));
        else
            out.put(text);
        return checked_exit(out, EXIT_DONE, err);
    }
};

std::string counts_text(const StoreCounts& c) {
    char buf[512];
    // The casts make the counts match %lld whatever integer type they have. With seven counts of
    // 20 characters each, the text stays below 300 characters, well within buf.
    std::snprintf(buf, sizeof buf,
                  "kind: %s\nschema version: %d (this program: %d)\nfleets: %lld\nplan versions: %lld\nunits: "
                  "%lld\nruns: %lld\nimages: %lld (%lld bytes)\nsize: %lld bytes\n",
                  c.kind == StoreKind::Sqlite ? "sqlite" : "postgresql", c.schemaVersion, STORE_SCHEMA_VERSION,
                  static_cast<long long>(c.fleets), static_cast<long long>(c.planVersions),
                  static_cast<long long>(c.units), static_cast<long long>(c.runs), static_cast<long long>(c.images),
                  static_cast<long long>(c.imageBytes), static_cast<long long>(c.sizeBytes));
    return std::string(buf);
}

// Gives the store's schema version beside the program's, so that a script can see for itself
// whether a migration is due. The nested braces become an object because each inner pair starts
// with a string.
json counts_json(const StoreCounts& c) {
    return json{{"kind", c.kind == StoreKind::Sqlite ? "sqlite" : "postgresql"},
                {"schema_version", c.schemaVersion},
                {"program_schema_version", STORE_SCHEMA_VERSION},
                {"fleets", c.fleets},
                {"plan_versions", c.planVersions},
                {"units", c.units},
                {"runs", c.runs},
                {"images", c.images},
                {"image_bytes", c.imageBytes},
                {"size_bytes", c.sizeBytes}};
}

// The store of the command (--store or the settings file's), neither made
// nor migrated unless create, named in r; nullptr after the failure's reply.
std::unique_ptr<Store> open_command_store(StoreReply& reply, bool create, CommandResult& r, int* status) {
    // On nullptr the reply is already printed and *status holds what the action must return, so
    // callers return it without another message. r gets its "store" member only once the store is
    // open.
    std::string url, why;
    if (!store_url_for(reply.request, &url, &why)) {
        *status = reply.fail(EXIT_USAGE, "Error, " + why + ".");
        return nullptr;
    }
    StoreStatus s;
    StoreOpenOptions o = command_store_options();
    // Set after command_store_options so that its own choice cannot apply: looking at a store must
    // not change its schema, and store_migrate must find the version as it was.
    o.migrate = false;
    o.create = create;
    auto store = Store::open(url, o, &s);
    if (!store)
        *status = reply.fail(EXIT_USAGE, store_sentence(s));
    else
        r.extra["store"] = store->shown_url();
    return store;
}

}  // namespace

// May make a store that does not exist yet, unlike check and image, but leaves the schema alone on
// opening, so that migrate() can report in from the version it started at.
int store_migrate(const CliRequest& request, ResultWriter& out, std::FILE* err) {
    StoreReply reply{request, out, err, {}};
    CommandResult r;
    int status = EXIT_USAGE;
    auto store = open_command_store(reply, true, r, &status);
    if (!store) return status;
    int from = 0;
    if (StoreStatus s = store->migrate(&from); !s.ok()) return reply.fail(EXIT_USAGE, store_sentence(s));
    r.extra["from_version"] = from;
    r.extra["schema_version"] = STORE_SCHEMA_VERSION;
    // The two sentences tell a repeat from a real change: if the program's version were 3, a from
    // of 3 gives "is at schema version 3 already", a from of 2 "went from schema version 2 to 3".
    // Both succeed, so the command can be repeated.
    return reply.print(r, from == STORE_SCHEMA_VERSION
                              ? "The store " + store->shown_url() + " is at schema version " +
                                    std::to_string(STORE_SCHEMA_VERSION) + " already.\n"
                              : "The store " + store->shown_url() + " went from schema version " +
                                    std::to_string(from) + " to " + std::to_string(STORE_SCHEMA_VERSION) + ".\n");
}

namespace {

// The records of this station's journal for the request's store.
std::vector<JournalEntry> journal_of(const CliRequest& request, std::vector<std::string>* damaged) {
    // Uses the same URL and folder as store_flush, so that check lists the entries flush would
    // write. Without a URL the list is empty and the reason is dropped; store_check has opened its
    // store from the same request by then and has told such a failure.
    std::string url, why;
    if (!store_url_for(request, &url, &why)) return {};
    return RunJournal(RunJournal::folder_for(url)).entries(damaged);
}

// What waits in the journal, as store check and store flush tell it.
std::string waiting_text(const std::vector<JournalEntry>& waiting) {
    if (waiting.empty()) return "No run of this station waits for the store.\n";
    // front() needs the empty case to have returned above. The times are compared as strings, so
    // the oldest is right only while their format sorts in order of time.
    std::string oldest = waiting.front().run.time;
    for (const JournalEntry& e : waiting) oldest = std::min(oldest, e.run.time);
    std::string text = std::to_string(waiting.size()) + (waiting.size() == 1 ? " run" : " runs") + " of this station " +
                       (waiting.size() == 1 ? "waits" : "wait") + " for the store since " +
                       journal_since(oldest, utc_time_now()) + ".\n";
    for (const JournalEntry& e : waiting) {
        text += "  " + e.run.time + "  " + escape_control(e.run.command) + "  " + escape_control(e.run.port);
        // Only a run with a unit shows this part, as "fleet/unit"; for others the result follows
        // the port directly. The journal's texts are escaped so that control characters in them do
        // not reach the terminal.
        if (!e.run.unit.empty()) text += "  " + escape_control(e.run.fleet + "/" + e.run.unit);
        text += "  " + escape_control(e.run.result);
        if (!e.reason.empty()) text += "  (" + escape_control(e.reason) + ")";
        text += "\n";
    }
    return text;
}

// An entry is the run as run_json gives it, plus the uuid of its record and the reason it still
// waits. Damaged files have no run to show, so they are listed by name and not counted in "runs".
json waiting_json(const std::vector<JournalEntry>& waiting, const std::vector<std::string>& damaged) {
    json list = json::array();
    for (const JournalEntry& e : waiting) {
        json j = run_json(e.run);
        j["uuid"] = e.run.uuid;
        j["waits_because"] = e.reason;
        list.push_back(std::move(j));
    }
    json d = json::array();
    for (const std::string& f : damaged) d.push_back(shown_name(f));
    return json{{"runs", waiting.size()}, {"entries", std::move(list)}, {"damaged", std::move(d)}};
}

}  // namespace

// Changes neither the store nor the journal. Waiting runs, damaged files and an old schema are
// findings, not failures: the status stays EXIT_DONE unless the store cannot be opened or counted,
// or the output fails.
int store_check(const CliRequest& request, ResultWriter& out, std::FILE* err) {
    StoreReply reply{request, out, err, {}};
    CommandResult r;
    int status = EXIT_USAGE;
    auto store = open_command_store(reply, false, r, &status);
    if (!store) return status;
    StoreCounts c;
    if (StoreStatus s = store->counts(&c); !s.ok()) return reply.fail(EXIT_USAGE, store_sentence(s));
    r.extra["check"] = counts_json(c);
    std::vector<std::string> damaged;
    const std::vector<JournalEntry> waiting = journal_of(request, &damaged);
    r.extra["waiting"] = waiting_json(waiting, damaged);
    std::string text = "store: " + store->shown_url() + "\n" + counts_text(c);
    // Only an older schema gets this line; for a newer one the two versions in counts_text are all
    // that is shown.
    if (c.schemaVersion < STORE_SCHEMA_VERSION) text += "The store needs zeprad store migrate.\n";
    if (!waiting.empty()) text += waiting_text(waiting) + "zeprad store flush writes them.\n";
    for (const std::string& f : damaged) text += "The journal's file " + shown_name(f) + " is no record: it is kept.\n";
    return reply.print(r, text);
}

int store_flush(const CliRequest& request, ResultWriter& out, std::FILE* err) {
    StoreReply reply{request, out, err, {}};
    CommandResult r;
    int status = EXIT_USAGE;
    std::string url, why;
    if (!store_url_for(request, &url, &why)) return reply.fail(EXIT_USAGE, "Error, " + why + ".");
    RunJournal journal(RunJournal::folder_for(url));
    std::vector<std::string> damaged;
    // Counted before the store is opened: with nothing waiting the command succeeds even when the
    // store cannot be reached, and otherwise the failure below can say how many runs wait.
    const size_t before = journal.entries(&damaged).size();
    if (before == 0) {
        r.extra["written"] = 0;
        r.extra["waiting"] = waiting_json({}, damaged);
        return reply.print(r, "No run of this station waits for the store.\n");
    }
    // The options are taken as they are, without the limits open_command_store sets, since this
    // action writes to the store.
    StoreOpenOptions o = command_store_options();
    StoreStatus s;
    auto store = Store::open(url, o, &s);
    // EXIT_FAILED, where check gives EXIT_USAGE: here there are runs to deliver and they could not
    // be.
    if (!store)
        return reply.fail(EXIT_FAILED, "Error, " + std::to_string(before) +
                                           (before == 1 ? " run waits" : " runs wait") +
                                           " for the store, which cannot be used: " + s.message + ".");
    r.extra["store"] = store->shown_url();
    int written = 0;
    // Returns the entries that remain and counts those written. With 5 waiting and 3 written,
    // still holds 2: the text tells both numbers, and the command fails although part of the work
    // is done.
    const std::vector<JournalEntry> still = journal.flush(*store, &written);
    r.extra["written"] = written;
    r.extra["waiting"] = waiting_json(still, damaged);
    std::string text = std::to_string(written) + (written == 1 ? " run" : " runs") + " went into the store " +
                       store->shown_url() + ".\n";
    if (!still.empty()) {
        // Set before print, so that the JSON object shows the failure too.
        r.exit = EXIT_FAILED;
        text += waiting_text(still);
        // Only the first remaining entry's reason goes into this message; waiting_text lists the
        // reasons of the others.
        reply.messages.push_back({NoticeKind::Error, "Error, " + std::to_string(still.size()) +
                                                         (still.size() == 1 ? " run still waits" : " runs still wait") +
                                                         " for the store: " + still.front().reason + "."});
    }
    status = reply.print(r, text);
    if (!still.empty()) {
        // In JSON the message is already in the object, so err gets it only beside the text. It
        // follows print, so that the list of waiting runs goes out first.
        if (!request.json) std::fprintf(err, "%s\n", reply.messages.back().text.c_str());
        // A status print returned for a failed output is kept; only EXIT_DONE is turned into
        // EXIT_FAILED.
        return status == EXIT_DONE ? EXIT_FAILED : status;
    }
    return status;
}

// The source is opened first, so that a wrong source ends the command before the destination is
// opened, and perhaps made. Both come from the request's own fields, not from store_url_for.
int store_copy(const CliRequest& request, ResultWriter& out, std::FILE* err) {
    StoreReply reply{request, out, err, {}};
    StoreStatus s;
    // The store copied from is only read: neither made nor migrated.
    StoreOpenOptions look = command_store_options();
    look.create = false;
    look.migrate = false;
    auto from = Store::open(request.storeFrom, look, &s);
    if (!from) return reply.fail(EXIT_USAGE, "Error, the store to copy from: " + s.message + ".");
    auto to = Store::open(request.storeTo, command_store_options(), &s);
    if (!to) return reply.fail(EXIT_USAGE, "Error, the store to copy into: " + s.message + ".");
    StoreCounts c;
    if (s = copy_store(*from, *to, &c); !s.ok()) return reply.fail(EXIT_USAGE, store_sentence(s));
    CommandResult r;
    r.extra["from"] = from->shown_url();
    r.extra["to"] = to->shown_url();
    r.extra["copied"] = counts_json(c);
    return reply.print(r, "Copied " + from->shown_url() + " into " + to->shown_url() +
                              ", checked by counts and hashes:\n" + counts_text(c));
}

// ------------------------------------------------------------ store image

namespace {

// A SHA-256 as 64 hex digits, in lower case; false when it is none.
bool image_name(const std::string& given, std::string* sha) {
    // Checks the length first, so the loop only has to judge digits. *sha is written only on
    // success.
    if (given.size() != 64) return false;
    std::string s;
    for (char c : given) {
        // 'B' becomes 'b'. The lower case matters beyond the lookup: store_image compares this
        // name with store_sha256 as plain text, where a capital would look like damage.
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        s += c;
    }
    *sha = std::move(s);
    return true;
}

}  // namespace

// Goes from the cheap checks to the costly ones: the hash's form, the format, the output, then the
// store, the image's hash and the conversion. The output is written last, so a refusal at an
// earlier step leaves it as it was.
int store_image(const CliRequest& request, ResultWriter& out, std::FILE* err) {
    StoreReply reply{request, out, err, {}};
    std::string sha;
    if (!image_name(request.image, &sha))
        return reply.fail(EXIT_USAGE, "zeprad store image: " + escape_control(cut_shown(request.image, 80)) +
                                          " is no SHA-256 (64 hex digits, as history --run shows them)");
    // An empty format means the image's bytes are written unchanged; a format asks for the
    // configuration as text.
    const bool text = !request.format.empty();
    if (text && request.format != "toml" && request.format != "json")
        return reply.fail(EXIT_USAGE, "zeprad store image: --format takes toml or json");
    // Refused before the store is asked: an output that exists, or that
    // is the store itself.
    if (OutputResult ready = check_output(request.output, request.force); ready.status != OutputStatus::Written)
        return reply.fail(EXIT_USAGE, ready.message);
    std::string url, why;
    if (!store_url_for(request, &url, &why)) return reply.fail(EXIT_USAGE, "Error, " + why + ".");
    // A URL that does not parse is not refused here, as open_command_store reports it below.
    // SQLite keeps its write-ahead log beside the database under the suffix "-wal", and
    // overwriting either would harm the store; --force does not lift this.
    StoreLocation where;
    if (parse_store_url(url, &where).ok() && where.kind == StoreKind::Sqlite &&
        (same_file(request.output, where.target) || same_file(request.output, where.target + "-wal")))
        return reply.fail(EXIT_USAGE,
                          "Error, " + shown_name(request.output) + " is the store itself: it is no output.");
    CommandResult r;
    int status = EXIT_USAGE;
    auto store = open_command_store(reply, false, r, &status);
    if (!store) return status;
    std::string bytes;
    // Only a missing image gets a sentence with the hash; other failures are told as the store
    // gives them.
    if (StoreStatus s = store->get_image(sha, &bytes); !s.ok())
        return reply.fail(EXIT_USAGE, s.code == StoreCode::NotFound
                                          ? "Error, the store " + store->shown_url() + " holds no image " + sha + "."
                                          : store_sentence(s));
    // What is written is the image the hash names, or nothing.
    if (store_sha256(bytes) != sha)
        return reply.fail(EXIT_FAILED, "Error, the image " + sha + " is damaged in the store: nothing was written.");
    // A copy, since the size reported at the end is that of the stored image even when the text
    // replaces what is written.
    std::string written = bytes;
    if (text) {
        RadioRecord record;
        fresh_record(record);
        int blocks = 6;
        if (!record_from_data_file({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, record, blocks))
            return reply.fail(EXIT_USAGE, "Error, the image " + sha +
                                              " is no configuration data file: it is written only as it is "
                                              "(without --format).");
        // The format was checked above, so what is not "toml" here is "json".
        written = export_record(record, request.format == "toml" ? Format::Toml : Format::Json, blocks);
    }
    // The output may have appeared since check_output looked, so the force flag is passed again
    // and this result counts.
    if (OutputResult w = write_output(request.output, written, request.force); w.status != OutputStatus::Written)
        return reply.fail(EXIT_USAGE, w.message);
    r.extra["image"] = sha;
    r.extra["size"] = bytes.size();
    r.extra["output"] = shown_name(request.output);
    r.extra["format"] = text ? request.format : "data file";
    // Without a format this equals "image", and "written_bytes" equals "size"; with one, both
    // describe the exported text, so that the file can be checked against them.
    r.extra["written_sha256"] = store_sha256(written);
    r.extra["written_bytes"] = written.size();
    return reply.print(r, "The image " + sha + " (" + std::to_string(bytes.size()) + " bytes) went into " +
                              shown_name(request.output) + (text ? " as " + request.format : std::string()) + ".\n");
}
