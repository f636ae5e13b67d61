/*
 * Turns a fleet's exit status, messages and outcomes into one ordered JSON object, so its keys
 * print in the order they are set here.
 */
#include "cli/fleet_json.h"

using json = nlohmann::ordered_json;

json fleet_json(const std::string& command, int exit, const std::vector<CliMessage>& messages,
                const std::vector<Outcome>& outcomes) {
    json j = json::object();
    j["command"] = command;
    j["ok"] = exit == EXIT_DONE;
    j["exit"] = exit;
    json list = json::array();
    for (const CliMessage& m : messages) list.push_back({{"level", message_level(m.kind)}, {"text", m.text}});
    j["messages"] = std::move(list);
    json radios = json::array();
    for (const Outcome* o : in_port_order(outcomes)) {
        json r = result_json(o->result, o->messages);
        // Left out when empty, so a reader must test whether the key is there.
        if (!o->reason.empty()) r["reason"] = o->reason;
        radios.push_back(std::move(r));
    }
    j["radios"] = std::move(radios);
    return j;
}
