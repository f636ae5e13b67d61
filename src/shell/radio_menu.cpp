// The interactive program's read and program runs: the port is asked for
// until one has opened, then remembered for the rest of the program; the
// runs themselves are the core's, on the working configuration.
#include "shell/radio_menu.h"

#include <string>
#include <vector>

#include "config/layout.h"
#include "config/record.h"
#include "config/record_diff.h"
#include "forms/working.h"
#include "platform/options.h"
#include "radio/link.h"
#include "radio/port_address.h"
#include "radio/radio.h"
#include "radio/run.h"
#include "screen/kit.h"
#include "ui_services/message.h"
#include "ui_services/screen_notifier.h"

namespace {

struct RadioMenuState {
    int port = 0;  // 0 until a chosen port has opened, then 1 (COM1) or 2 (COM2)
    DeviceFactory factory;
};

RadioMenuState& state() {
    static RadioMenuState s;
    return s;
}

DeviceFactory current_factory() {
    if (state().factory) return state().factory;
    const ProgramOptions& opt = program_options();
    return port_factory(opt.com1, opt.com2);
}

}  // namespace

void set_device_factory(DeviceFactory factory) { state().factory = std::move(factory); }

std::unique_ptr<SerialDevice> make_interactive_device(int port) { return current_factory()(port); }

void set_remembered_port(int port) { state().port = port == 1 || port == 2 ? port : 0; }

void radio_reset_state() { state() = RadioMenuState{}; }

int choose_port() {
    show_message(0, "Select the communication port used for the radio PC link, then ENTER");
    static const std::vector<MenuItem> items = {
        {"   COM PORT #1   ", ""},
        {"   COM PORT #2   ", ""},
    };
    int choice = menu_pick(4, 20, 22, 21, 19, 18, "<Port selection>", items, 1);
    show_message(0, " ");
    return choice;
}

int radio_run(int kind) {
    int port = state().port;
    // Esc does not leave the list: a run needs a port.
    while (port != 1 && port != 2) port = choose_port();

    RadioLink link(current_factory(), screen_notifier());
    RunResult result;
    if (kind == READ_RUN) {
        result = run_read(link, port, RadioData, ReadbackData);
        if (result.ok) {
            for (int block : {1, 2, 5, 4, 6}) copy_block(RadioData, ReadbackData, block);
            cfg.groupMembersSpecified = 1;
            cfg.selectedModel = static_cast<int16_t>(model_index(RadioData.modelName));
        } else if (result.connected) {
            // The working configuration cannot be trusted after a partial
            // read into the copy: it goes back to the defaults.
            clear_new();
        }
    } else if (kind == PROGRAM_RUN) {
        result = run_program(link, port, RadioData, ReadbackData);
        if (result.failure == LinkFailure::Differs) {
            // One more notice: the first field the radio holds differently
            // and how many do, within the message line.
            const std::string which = difference_notice(result.changes, 78);
            if (!which.empty()) screen_notifier().notice({NoticeKind::Error, which, true, false});
        }
    } else {
        open_link(link, port);
        result.opened = link.failure != LinkFailure::OpenFailed;
    }
    // A port is remembered only once it has opened: after a failed open the
    // next run asks again.
    if (result.opened) state().port = port;
    return result.ok ? 1 : 0;
}
