#include "cli/commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "radio/ports.h"

namespace {

int run_ports(const CliRequest& request, CliNotifier& notifier, CommandResult& result) {
    const std::vector<SerialPortInfo> ports = list_serial_ports();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SerialPortInfo& p : ports) {
        std::string probe;
        nlohmann::ordered_json radio = nullptr;
        if (request.probe) probe = "not probed";
        std::printf("%s\n", port_line(p, probe).c_str());
        list.push_back({{"path", p.path},
                        {"by_id", p.byId},
                        {"usb_id", p.usbId},
                        {"product", p.product},
                        {"driver", p.driver},
                        {"may_open", p.mayOpen},
                        {"held", p.held},
                        {"held_by", p.heldBy},
                        {"radio", radio}});
    }
    std::fflush(stdout);
    if (ports.empty()) notifier.say(NoticeKind::Status, "No serial devices found on this machine.");
    result.extra["ports"] = std::move(list);
    return EXIT_DONE;
}

}  // namespace

std::string port_line(const SerialPortInfo& p, const std::string& probe) {
    std::string line = p.path;
    line += "  by-id: " + (p.byId.empty() ? std::string("-") : p.byId);
    line += "  usb: ";
    if (p.usbId.empty()) {
        line += "-";
    } else {
        line += p.usbId;
        if (!p.product.empty()) line += " \"" + p.product + "\"";
    }
    line += "  driver: " + (p.driver.empty() ? std::string("-") : p.driver);
    line += p.mayOpen ? "  may open" : "  no permission";
    line += p.held ? "  held by " + (p.heldBy.empty() ? std::string("another program") : p.heldBy) : "  free";
    if (!probe.empty()) line += "  " + probe;
    return line;
}

int run_command(const CliRequest& request, CliNotifier& notifier, Transcript* transcript,
                CommandResult& result) {
    (void)transcript;
    if (request.command == "ports") return run_ports(request, notifier, result);
    notifier.say(NoticeKind::Error, "Error, zeprad " + request.command + " is not available in this build.");
    return EXIT_FAILED;
}
