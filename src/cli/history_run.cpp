// zeprad history --run ID: one run whole, as the store keeps it: who ran it
// where, the radio, its images (their hashes and sizes), the fields that
// differ between what was sent and what the radio held, and the advice.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cmd_formats.h"
#include "cli/commands.h"
#include "cli/history.h"
#include "cli/output.h"
#include "config/export_text.h"
#include "config/record_diff.h"
#include "platform/text_escape.h"

namespace {

using json = nlohmann::ordered_json;

// One of a run's images, as the store holds it.
struct KeptImage {
    const char* role;  // "sent", "backup", "read back"
    std::string sha256;
    std::optional<std::string> bytes;  // none: the store does not keep it
    std::string problem;               // why it could not be read, when not kept
};

std::vector<KeptImage> kept_images(Store& store, const RunRecord& run) {
    std::vector<KeptImage> images;
    for (const auto& [role, sha] : {std::pair<const char*, const std::string*>{"sent", &run.sentSha256},
                                    {"backup", &run.backupSha256},
                                    {"read back", &run.readBackSha256}}) {
        if (sha->empty()) continue;
        KeptImage k{role, *sha, std::nullopt, std::string()};
        std::string bytes;
        if (StoreStatus s = store.get_image(*sha, &bytes); s.ok())
            k.bytes = std::move(bytes);
        else if (s.code != StoreCode::NotFound)
            k.problem = s.message;
        images.push_back(std::move(k));
    }
    return images;
}

const std::string* bytes_of(const std::vector<KeptImage>& images, std::string_view role) {
    for (const KeptImage& k : images)
        if (role == k.role && k.bytes) return &*k.bytes;
    return nullptr;
}

bool record_of(const std::string& bytes, RadioRecord& out) {
    int blocks = 6;
    fresh_record(out);
    return record_from_data_file({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, out, blocks);
}

// The fields that differ between the image sent (or expected) and what the
// radio held after (read back; for a plan, what it was read to hold). The
// backup, what it held before, is no such image: a run that did not read
// the radio back does not know what it holds. Empty when the run
// kept no such two images.
struct RunDifferences {
    bool known = false;
    bool plan = false;  // the radio's values -> the plan's (nothing was sent)
    std::vector<FieldChange> changes;
};

RunDifferences differences_of(const RunRecord& run, const std::vector<KeptImage>& images) {
    RunDifferences d;
    const std::string* sent = bytes_of(images, "sent");
    const std::string* radio = bytes_of(images, "read back");
    d.plan = run.command == "plan";
    RadioRecord a, b;
    if (!sent || !radio || !record_of(*sent, a) || !record_of(*radio, b)) return d;
    d.known = true;
    d.changes = d.plan ? diff_records(b, a, false) : diff_records(a, b, false);
    return d;
}

std::string difference_line(const RunDifferences& d, const FieldChange& c) {
    return escape_control(d.plan ? c.line() : c.verification_line());
}

std::string run_text(const RunRecord& run, const std::vector<KeptImage>& images, const RunDifferences& d) {
    auto line = [](const char* what, const std::string& value) {
        return value.empty() ? std::string() : std::string(what) + ": " + value + "\n";
    };
    std::string t = "Run " + std::to_string(run.id) + ", " + run.time + ": " + escape_control(run.command) + ", " +
                    escape_control(run.result) + "\n";
    t += line("reason", escape_control(run.reason));
    t += line("advice", escape_control(run.advice));
    t += line("station", escape_control(run.station));
    t += line("operator", escape_control(run.operatorName));
    t += line("work order", escape_control(run.workOrder));
    t += line("port", shown_name(run.port) + (run.byId.empty() ? "" : " (" + shown_name(run.byId) + ")"));
    std::string radio = escape_control(run.model);
    if (!run.version.empty()) radio += (radio.empty() ? "version " : ", version ") + escape_control(run.version);
    t += line("radio", radio);
    t += line("file", shown_name(run.file));
    if (!run.fleet.empty())
        t += "fleet: " + escape_control(run.fleet) + ", unit " + escape_control(run.unit) + ", plan version " +
             std::to_string(run.planVersion) + "\n";
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.3f s", shown_seconds(run.seconds));
    t += line("time taken", seconds);
    t += line("run", escape_control(run.uuid));
    if (images.empty()) t += "images: none\n";
    for (const KeptImage& k : images) {
        char role[16];
        std::snprintf(role, sizeof role, "%-10s", k.role);
        t += std::string("image ") + role + " " + k.sha256 + "  " +
             (k.bytes             ? std::to_string(k.bytes->size()) + " bytes"
              : k.problem.empty() ? std::string("not kept in the store")
                                  : escape_control(k.problem)) +
             "\n";
    }
    if (!d.known) {
        t += "differences: " + std::to_string(run.differences) +
             (run.differences ? " (the store keeps no read-back image to show them by)\n" : "\n");
    } else {
        t += "differences: " + std::to_string(d.changes.size()) + "\n";
        for (const FieldChange& c : d.changes) t += "  " + difference_line(d, c) + "\n";
    }
    return t;
}

json run_whole_json(const RunRecord& run, const std::vector<KeptImage>& images, const RunDifferences& d) {
    json j = run_json(run);
    j["uuid"] = escape_control(run.uuid);
    j["advice"] = escape_control(run.advice);
    json list = json::array();
    for (const KeptImage& k : images) {
        json i = {{"role", k.role}, {"sha256", k.sha256}, {"kept", k.bytes.has_value()}};
        if (k.bytes) i["size"] = k.bytes->size();
        if (!k.problem.empty()) i["problem"] = escape_control(k.problem);
        list.push_back(std::move(i));
    }
    j["images"] = std::move(list);
    if (d.known) {
        json changes = field_changes_json(d.changes);
        for (size_t i = 0; i < d.changes.size(); ++i) changes[i]["line"] = difference_line(d, d.changes[i]);
        j["changes"] = std::move(changes);
    } else {
        j["changes"] = nullptr;  // not known: the store keeps no image sent and read back
    }
    return j;
}

}  // namespace

int show_run(const CliRequest& request, ResultWriter& out, std::FILE* err) {
    std::vector<CliMessage> messages;
    CliStore cs;
    if (const int e = open_history_store(request, cs, messages, out, err); e >= 0) return e;
    const std::string id = std::to_string(request.runId);
    if (cs.missing())
        return fail_json(request, "history", EXIT_USAGE,
                         "Error, the store holds no run " + id + ": there is no store " + cs.shown() + ".", messages,
                         out, err);
    RunRecord run;
    if (StoreStatus s = cs.store()->find_run(request.runId, &run); !s.ok())
        return fail_json(request, "history", EXIT_USAGE,
                         s.code == StoreCode::NotFound ? "Error, the store holds no run " + id + "."
                                                       : store_sentence(s),
                         messages, out, err);
    const std::vector<KeptImage> images = kept_images(*cs.store(), run);
    const RunDifferences d = differences_of(run, images);
    if (request.json) {
        CommandResult r;
        r.command = "history";
        r.extra["store"] = cs.shown();
        r.extra["run"] = run_whole_json(run, images, d);
        print_result_json(out, result_json(r, messages));
    } else {
        out.put(run_text(run, images, d));
    }
    return checked_exit(out, EXIT_DONE, err);
}
