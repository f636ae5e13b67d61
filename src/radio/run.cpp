// Read and program runs: choosing the port, opening the link, the probe and
// the login, then reading or programming and verifying, and closing the port
// in every case.
#include <cstring>
#include <string>

#include "config/layout.h"
#include "config/record.h"
#include "radio/com.h"
#include "radio/link.h"
#include "radio/program.h"
#include "radio/radio.h"
#include "radio/read.h"
#include "radio/run.h"
#include "radio/verify.h"
#include "screen/kit.h"
#include "shell/message.h"
#include "forms/working.h"  // TEMPORARY: the radio still works on the interactive program's state

namespace {

constexpr int NOTICE_COLUMNS = 78;  // the longest text a notice shows

// The port stays closed whatever way the run ends (a notice's key wait may
// also end the program).
struct PortCloser {
    ~PortCloser() { com_close(); }
};

// "Error, <device>: <reason>" within one notice line; a long device path
// loses its beginning.
std::string device_notice(const std::string& device, const std::string& reason) {
    const std::string head = "Error, ";
    const std::string tail = ": " + reason;
    std::string dev = device.empty() ? std::string("the serial port") : device;
    const size_t room = NOTICE_COLUMNS > head.size() + tail.size()
                            ? NOTICE_COLUMNS - head.size() - tail.size()
                            : 0;
    if (dev.size() > room) dev = room > 3 ? "..." + dev.substr(dev.size() - (room - 3)) : "";
    std::string text = head + dev + tail;
    if (text.size() > NOTICE_COLUMNS) text.resize(NOTICE_COLUMNS);
    return text;
}

}  // namespace

std::string open_failure_notice() {
    std::string reason;
    DeviceStatus st = com_open_failure(&reason);
    switch (st) {
    case DeviceStatus::NoPermission:
        reason = "permission denied, you must be in the dialout group";
        break;
    case DeviceStatus::Busy:
        reason = "in use by another program";
        break;
    case DeviceStatus::NotATerminal:
        reason = "not a serial port";
        break;
    case DeviceStatus::NoDevice:
        if (reason.empty()) reason = "no such device";
        break;
    default:
        if (reason.empty()) reason = "cannot be opened";
        break;
    }
    return device_notice(serial_port.deviceName, reason);
}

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

int probe_radio() {
    int r = link_send_byte(0x0D);
    if (r == LINK_OK) return 1;
    if (r == LINK_NO_ECHO) return 0;
    scr_beep();
    show_message(1, "Error, Can't check radio status, restart ZEPRAD");
    return LINK_STATUS_FAILED;
}

int login_radio() {
    show_message(1, "connect the radio to the PC now");
    link_pause(LOGIN_PAUSE_MS);
    com_flush_rx();
    // The radio does not echo the login byte: it starts its greeting, whose
    // first byte comes back in place of the echo.
    bool ok = link_send_byte('#') == LINK_WRONG_ECHO;
    if (ok) ok = link_await_reply(REPLY_POLLS_LONG) == LINK_OK;
    if (ok) ok = std::strchr(replyText, '#') && std::strchr(replyText, '.');
    if (ok) return 1;
    scr_beep();
    show_message(1, "Error, Fail to login to radio, check PC radio connection and try again.");
    return 0;
}

int open_link() {
    const LineSettings& ls = line_settings;
    if (!com_open(ls.port, ls.irq, 8, 2, 0, 4800)) {
        com_close();
        if (!com_open(ls.port, ls.irq, 8, 2, 0, 4800)) {
            scr_beep();
            show_message(1, "Error, PC COM port initialisation error, try again.");
            std::string why = open_failure_notice();
            scr_beep();
            show_message(1, "%s", why.c_str());
            return 0;
        }
    }
    com_flush_rx();
    int probe = probe_radio();
    if (probe == 1) return 1;
    if (probe == 0) return login_radio();
    return 0;
}

int radio_run(int kind) {
    while (line_settings.port == 0) {
        int port = choose_port();
        line_settings.port = static_cast<int16_t>(port);
        if (port == 1) line_settings.irq = 4;
        else if (port == 2) line_settings.irq = 3;
        else line_settings.port = 0;
    }

    PortCloser closer;
    int ok = open_link();
    link_start_run();

    int result = 0;
    if (kind == READ_RUN) {
        if (ok) {
            show_message(0, "reading radio data, please wait");
            if (!read_radio()) {
                // The working configuration cannot be trusted after a partial
                // read into the copy: it goes back to the defaults.
                clear_new();
                show_message(1, "Error, Fail to read radio data");
            } else {
                for (int block : {1, 2, 5, 4, 6}) copy_block(RadioData, ReadbackData, block);
                cfg.groupMembersSpecified = 1;
                show_message(1, "successfully read radio data");
                result = 1;
            }
        }
    } else if (kind == PROGRAM_RUN) {
        if (ok) {
            show_message(0, "writing data to radio, please wait");
            if (write_settings() && write_channels()) {
                load_defaults();
                const int noticesBefore = link_state.errorNotices;
                if (!read_radio()) {
                    // A read-back reply that does not parse has no notice of
                    // its own: the run must not end without a word.
                    if (link_state.errorNotices == noticesBefore)
                        show_message(1, "Error, Fail to read radio data");
                } else {
                    if (!compare_readback()) {
                        scr_beep();
                        show_message(1, "Error, Radio data not identical to programmed data, try again.");
                    } else {
                        show_message(1, "The data has been successfully written into the radio");
                        result = 1;
                    }
                }
            }
        }
    }
    com_close();
    return result;
}

void radio_reset_state() {
    com_reset_state();
    link_reset_state();
}
