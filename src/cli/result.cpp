#include "cli/result.h"

#include <cmath>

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
        j["port"] = r.port;
        j["model"] = r.model;
        j["version"] = r.version;
        j["commands"] = r.commands;
        j["seconds"] = std::round(r.seconds * 1000.0) / 1000.0;
    }
    for (auto it = r.extra.begin(); it != r.extra.end(); ++it) j[it.key()] = it.value();
    return j;
}
