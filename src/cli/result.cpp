#include "cli/result.h"

#include <cmath>
#include <string_view>

#include "cli/output.h"
#include "platform/text_escape.h"

namespace {

// The members of a result that hold a name from outside.
bool is_name(std::string_view key) {
    for (std::string_view k : {"file", "output", "input", "into", "backup", "a", "b", "printer", "history"})
        if (key == k) return true;
    return false;
}

// The members that hold a fleet's or a unit's name: shown as the tables
// show them (a byte that is not UTF-8 as "\xHH", never U+FFFD).
bool is_store_name(std::string_view key) { return key == "fleet" || key == "unit"; }

}  // namespace

nlohmann::ordered_json result_json(const CommandResult& r, const std::vector<CliMessage>& messages) {
    using json = nlohmann::ordered_json;
    json j = json::object();
    j["command"] = r.command;
    j["ok"] = r.exit == EXIT_DONE;
    j["exit"] = r.exit;
    json list = json::array();
    for (const CliMessage& m : messages) list.push_back({{"level", message_level(m.kind)}, {"text", m.text}});
    j["messages"] = std::move(list);
    if (r.radio) {
        j["port"] = shown_name(r.port);
        j["model"] = r.model;
        j["version"] = r.version;
        j["commands"] = r.commands;
        j["seconds"] = std::round(r.seconds * 1000.0) / 1000.0;
    }
    for (auto it = r.extra.begin(); it != r.extra.end(); ++it) {
        if (is_name(it.key()) && it.value().is_string())
            j[it.key()] = shown_name(it.value().get<std::string>());
        else if (is_store_name(it.key()) && it.value().is_string())
            j[it.key()] = escape_control(it.value().get<std::string>());
        else
            j[it.key()] = it.value();
    }
    return j;
}

void print_result_json(ResultWriter& out, const nlohmann::ordered_json& j) {
    // Any other text that is not UTF-8 is replaced, never a reason to lose the result.
    out.line(j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    out.flush();
}
