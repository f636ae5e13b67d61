// Read, program and verify runs: opening the link, the probe and the login,
// then the run's own steps, and closing the port in every case.
#include "radio/run.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "radio/com.h"
#include "radio/plan.h"
#include "radio/program.h"
#include "radio/program_values.h"
#include "radio/read.h"

namespace {

constexpr int NOTICE_COLUMNS = 78;  // the longest text a notice shows

// The port stays closed whatever way the run ends.
struct PortCloser {
    RadioLink& link;
    ~PortCloser() { com_close(link); }
};

// "Error, <device>: <reason>" within one notice line; a long device path
// loses its beginning. A remote line's address is shown whole, with the
// whole reason: its beginning (the scheme, the host) is what tells it.
std::string device_notice(const std::string& device, const std::string& reason) {
    const std::string head = "Error, ";
    const std::string tail = ": " + reason;
    if (device.find("://") != std::string::npos) return head + device + tail;
    std::string dev = device.empty() ? std::string("the serial port") : device;
    // A long reason keeps the device's last characters all the same (a
    // message window shows what fits; the whole text goes to the logs).
    constexpr size_t DEVICE_MIN = 16;
    const size_t room = NOTICE_COLUMNS > head.size() + tail.size() + DEVICE_MIN
                            ? NOTICE_COLUMNS - head.size() - tail.size()
                            : DEVICE_MIN;
    if (dev.size() > room) dev = "..." + dev.substr(dev.size() - (room - 3));
    std::string text = head + dev + tail;
    if (text.size() > NOTICE_COLUMNS && tail.size() + head.size() + DEVICE_MIN <= NOTICE_COLUMNS)
        text.resize(NOTICE_COLUMNS);
    return text;
}

// The end of a run: what the link knows of it.
RunResult finish(RadioLink& link, bool ok, const RadioRecord* read, bool connected = true) {
    RunResult r;
    r.connected = connected;
    r.ok = ok && link.failure == LinkFailure::None;
    if (!ok && link.failure == LinkFailure::None) link.fail(LinkFailure::BadReply);
    r.failure = r.ok ? LinkFailure::None : link.failure;
    r.message = r.ok ? std::string() : link.failureText;
    r.version = fixed_text(link.version);
    if (read) r.model = fixed_text(read->modelName);
    r.commandsSent = link.commandCount;
    r.totalCommands = link.totalCommands;
    r.opened = link.failure != LinkFailure::OpenFailed;
    return r;
}

// A fresh run on the link: nothing failed yet, no level known.
void start(RadioLink& link) {
    link.failure = LinkFailure::None;
    link.failureText.clear();
    std::memset(link.version, 0, sizeof link.version);
    link.programmingBegan = false;
}

void notice(RadioLink& link, NoticeKind kind, std::string_view text, bool beep) {
    link.notifier.notice({kind, text, true, beep});
}

// The end of a run whose read-back differs: the verdict, and the
// differences also in the users' terms.
RunResult differs(RadioLink& link, const RadioRecord& sent, const RadioRecord& held,
                  std::vector<FieldDifference> diffs) {
    constexpr const char* DIFFERS = "Error, Radio data not identical to programmed data, try again.";
    link.fail(LinkFailure::Differs, DIFFERS);
    notice(link, NoticeKind::Error, DIFFERS, true);
    RunResult r = finish(link, false, &held);
    r.changes = difference_changes(sent, held, diffs);
    r.differences = std::move(diffs);
    return r;
}

// The read of a radio whose contents are to be compared with data (the
// read-back of a program run, the read of a verify run). A reply that does
// not parse has no notice of its own: the run must not end without a word.
constexpr const char* READ_FAILED = "Error, Fail to read radio data";

// A read that failed after noticesBefore error notices: told once, in the
// link's own words when it had any.
bool read_failed(RadioLink& link, int noticesBefore) {
    if (link.errorNotices == noticesBefore) notice(link, NoticeKind::Error, READ_FAILED, false);
    if (link.failureText.empty()) link.failureText = READ_FAILED;
    return false;
}

bool read_to_compare(RadioLink& link, const RadioRecord& data, RadioRecord& readback, ReadLog* log = nullptr) {
    const int noticesBefore = link.errorNotices;
    return read_radio(link, data, readback, log) || read_failed(link, noticesBefore);
}

// What the radio was read to hold against data: every difference, or the
// success notice.
RunResult compare_and_finish(RadioLink& link, const RadioRecord& data, RadioRecord& readback, const char* success) {
    RadioRecord programmed;
    std::vector<FieldDifference> diffs = compare_as_programmed(data, readback, link.level(), &programmed);
    if (!diffs.empty()) return differs(link, programmed, readback, std::move(diffs));
    notice(link, NoticeKind::Status, success, false);
    return finish(link, true, &readback);
}

}  // namespace

std::string open_failure_notice(const RadioLink& link) {
    std::string reason;
    DeviceStatus st = com_open_failure(link, &reason);
    switch (st) {
    case DeviceStatus::NoPermission: reason = "permission denied, you must be in the dialout group"; break;
    case DeviceStatus::Busy:
        if (reason != PORT_LEFT_EXCLUSIVE) reason = "in use by another program";
        break;
    case DeviceStatus::NotATerminal: reason = "not a serial port"; break;
    case DeviceStatus::NoDevice:
        if (reason.empty()) reason = "no such device";
        break;
    default:
        if (reason.empty()) reason = "cannot be opened";
        break;
    }
    return device_notice(link.deviceName, reason);
}

int probe_radio(RadioLink& link) {
    int r = link_send_byte(link, 0x0D);
    if (r == LINK_WRONG_ECHO) {
        // Something else came first: the rest of a reply still on its way
        // from a run that ended early. Once the line is silent the
        // carriage return is asked once more.
        link_settle(link);
        r = link_send_byte(link, 0x0D);
    }
    if (r == LINK_OK) {
        // The carriage return ended whatever line the radio held half
        // received; its answer to that line is not for this run.
        link_settle(link);
        return 1;
    }
    if (r == LINK_NO_ECHO) return 0;
    link.fail(LinkFailure::StatusFailed);
    link_error_notice(link, "Error, Can't check radio status, restart ZEPRAD");
    return LINK_STATUS_FAILED;
}

int login_radio(RadioLink& link) {
    constexpr const char* FAILED = "Error, Fail to login to radio, check PC radio connection and try again.";
    if (!link.notifier.ask("connect the radio to the PC now")) {
        link.fail(LinkFailure::LoginFailed, FAILED);
        return 0;
    }
    link_pause(link, LOGIN_PAUSE_MS);
    com_flush_rx(link);
    // The radio does not echo the login byte: it starts its greeting, whose
    // first byte comes back in place of the echo.
    bool ok = link_send_byte(link, '#') == LINK_WRONG_ECHO;
    if (ok) ok = link_await_reply(link, REPLY_POLLS_LONG) == LINK_OK;
    if (ok) ok = std::strchr(link.replyText, '#') && std::strchr(link.replyText, '.');
    if (ok) return 1;
    link.fail(LinkFailure::LoginFailed);
    link_error_notice(link, FAILED);
    return 0;
}

int open_link(RadioLink& link, int port) {
    if (com_open(link, port) != DeviceStatus::Ok) {
        com_close(link);
        if (com_open(link, port) != DeviceStatus::Ok) {
            link.fail(LinkFailure::OpenFailed);
            link_error_notice(link, "Error, PC COM port initialisation error, try again.");
            const std::string why = open_failure_notice(link);
            link.failureText = why;  // the device and the reason say more
            link_error_notice(link, why);
            return 0;
        }
    }
    com_flush_rx(link);
    int probe = probe_radio(link);
    if (probe == 1) return 1;
    if (probe == 0) return login_radio(link);
    return 0;
}

// The beginning every run shares: the link's account cleared, the port
// opened and the run's phase told (with its "please wait" line when the
// port opened and one is given). False: the port did not open, and the run
// ends at once (the caller's PortCloser closes what there is).
bool begin_run(RadioLink& link, int port, RunPhase phase, const char* waiting) {
    start(link);
    const bool open = open_link(link, port);
    link_start_run(link, phase);
    if (open && waiting) link.notifier.status(waiting);
    return open;
}

RunResult run_read(RadioLink& link, int port, const RadioRecord& working, RadioRecord& out, ReadLog* log) {
    PortCloser closer{link};
    if (!begin_run(link, port, RunPhase::Reading, "reading radio data, please wait"))
        return finish(link, false, nullptr, false);
    if (!read_radio(link, working, out, log)) {
        link.fail(LinkFailure::BadReply, READ_FAILED);
        if (link.failureText.empty()) link.failureText = READ_FAILED;
        // A garbled reply has said so already, naming its query.
        if (link.failureText.rfind(READ_FAILED, 0) != 0) notice(link, NoticeKind::Error, READ_FAILED, false);
        return finish(link, false, &out);
    }
    notice(link, NoticeKind::Status, "successfully read radio data", false);
    return finish(link, true, &out);
}

namespace {

// The one executor of every program run, full or changed-only: `send`
// sends the run's list (write_everything or write_listed), then `readBack`
// reads the radio back into readback, which is compared with data. A run
// that fails before its read-back reports `known` (what a first read found,
// or nothing).
using ReadBack = std::function<bool(RadioRecord& readback, RunResult* failed)>;

RunResult execute_program(RadioLink& link, RadioRecord& data, const std::function<int()>& send,
                          const ReadBack& readBack, RadioRecord& readback, const RadioRecord* known) {
    if (!send()) {
        RunResult r = finish(link, false, known);
        r.partlyProgrammed = link.programmingBegan;
        return r;
    }
    link.phase = RunPhase::ReadingBack;
    if (RunResult failed; !readBack(readback, &failed)) return failed;
    return compare_and_finish(link, data, readback, "The data has been successfully written into the radio");
}

// The queries that read back what commands set, in a whole read's order;
// the ANI position after the ANI code, as a whole read asks them (the code's
// reply also tells ANI on or off).
std::vector<std::pair<int, int>> readback_queries(const std::vector<ProgramCommand>& commands) {
    std::vector<std::pair<int, int>> queries;
    for (const ProgramCommand& c : commands) queries.push_back({c.query, c.index});
    auto asks = [&](WireQuery q) {
        return std::any_of(queries.begin(), queries.end(), [&](auto& asked) { return is_query(asked.first, q); });
    };
    if (asks(WireQuery::AniCode) && !asks(WireQuery::AniPosition))
        queries.push_back({query_index(WireQuery::AniPosition), 0});
    std::sort(queries.begin(), queries.end());
    return queries;
}

}  // namespace

RunResult run_program(RadioLink& link, int port, RadioRecord& data, RadioRecord& readback) {
    PortCloser closer{link};
    if (!begin_run(link, port, RunPhase::Writing, "writing data to radio, please wait"))
        return finish(link, false, nullptr, false);
    // Everything differs: the whole sequence, then a whole read.
    auto wholeRead = [&](RadioRecord& back, RunResult* failed) {
        default_record(back);
        const bool read = read_to_compare(link, data, back);
        // The read-back's own "V" reply is the level the radio has now.
        if (link.level()) std::memcpy(data.radioVersion, link.version, 3);
        if (!read) *failed = finish(link, false, &back);
        return read;
    };
    return execute_program(
        link, data, [&] { return write_everything(link, data); }, wholeRead, readback, nullptr);
}

RunResult run_verify(RadioLink& link, int port, const RadioRecord& data, RadioRecord& readback) {
    PortCloser closer{link};
    if (!begin_run(link, port, RunPhase::Reading, "reading radio data, please wait"))
        return finish(link, false, nullptr, false);
    default_record(readback);
    if (!read_to_compare(link, data, readback)) return finish(link, false, &readback);
    // Compared with what programming would make of data (the ANI position
    // as the radio keeps its letters), not with its raw text.
    return compare_and_finish(link, data, readback, "The radio holds the same data");
}

namespace {

// A changed-only run once it knows what the radio holds (held, from the
// replies in log, of a radio of `version`): the commands data needs are
// planned; with none, the first read is compared with data and nothing is
// sent; else the link is opened when it is not (port given), then the model
// test and the level refresh, the commands, the queries of what was sent
// and of vouch, and the whole record compared.
RunResult program_planned(RadioLink& link, int port, RadioRecord& data, const RadioRecord& held, ReadLog& log,
                          const char* version, RadioRecord& readback, ChangePlan* planOut,
                          const std::vector<std::pair<int, int>>& vouch) {
    const char level = version[0];
    as_programmed(data);
    ChangePlan plan = plan_changes(data, held, log, level);
    if (planOut) *planOut = plan;
    if (!plan.ok) {
        unfit_notice(link, plan.what);
        return finish(link, false, &held);
    }
    std::memcpy(data.radioVersion, version, 3);

    // The first read with the read-back over it, as a whole read would give it.
    auto replayed = [&](RadioRecord& back, RunResult* failed) {
        default_record(back);
        if (replay_read(log, level, back)) return true;
        link.fail(LinkFailure::BadReply, READ_FAILED);
        notice(link, NoticeKind::Error, READ_FAILED, false);
        *failed = finish(link, false, &back);
        return false;
    };
    if (plan.commands.empty()) {
        if (RunResult failed; !replayed(readback, &failed)) return failed;
        std::vector<FieldDifference> diffs = compare_as_programmed(data, readback, level);
        if (!diffs.empty()) return differs(link, data, readback, std::move(diffs));
        notice(link, NoticeKind::Status, "The radio already holds this data; nothing was sent", false);
        RunResult r = finish(link, true, &readback);
        r.unchanged = true;
        return r;
    }
    if (port > 0 && !begin_run(link, port, RunPhase::Writing, nullptr)) return finish(link, false, nullptr, false);

    std::vector<ProgramCommand> commands;
    for (const PlannedCommand& p : plan.commands) commands.push_back(p.command);
    std::vector<std::pair<int, int>> queries = readback_queries(commands);
    for (const auto& q : vouch)
        if (std::find(queries.begin(), queries.end(), q) == queries.end()) queries.push_back(q);
    std::sort(queries.begin(), queries.end());
    // The progress goes on from the read's count: the run is one.
    link.phase = RunPhase::Writing;
    link.totalCommands = link.commandCount + 2 + static_cast<int>(commands.size() + queries.size());
    link.notifier.status("writing data to radio, please wait");
    // The plan holds for the level the first read found.
    auto planned = [&](char now, std::vector<ProgramCommand>* out) {
        if (now != level) {
            link.fail(LinkFailure::LevelChanged, READ_FAILED);
            link_error_notice(link, READ_FAILED);
            return false;
        }
        *out = commands;
        return true;
    };
    auto asked = [&](RadioRecord& back, RunResult* failed) {
        RadioRecord scratch;
        default_record(scratch);
        for (const auto& [q, i] : queries) {
            const int noticesBefore = link.errorNotices;
            if (!read_item(link, scratch, q, i, &log)) {
                read_failed(link, noticesBefore);
                *failed = finish(link, false, &held);
                return false;
            }
        }
        return replayed(back, failed);
    };
    return execute_program(
        link, data, [&] { return write_listed(link, data, planned); }, asked, readback, &held);
}

}  // namespace

RunResult run_program_changed(RadioLink& link, int port, RadioRecord& data, RadioRecord& held, RadioRecord& readback,
                              ChangePlan* planOut, const std::function<bool(const RadioRecord&)>& afterRead) {
    PortCloser closer{link};
    if (!begin_run(link, port, RunPhase::Reading, nullptr)) return finish(link, false, nullptr, false);
    if (std::string what; !program_values_fit(data, &what)) {
        unfit_notice(link, what);
        return finish(link, false, nullptr);
    }
    // The first read: what the radio holds, the backup, and what vouches
    // for every command not sent.
    link.notifier.status("reading radio data, please wait");
    ReadLog log;
    if (!read_to_compare(link, data, held, &log)) return finish(link, false, &held);
    if (afterRead && !afterRead(held)) {
        link.fail(LinkFailure::BackupRefused, "Error, the radio was not programmed: its backup could not be saved.");
        return finish(link, false, &held);
    }
    const std::string version(link.version, 3);
    return program_planned(link, 0, data, held, log, version.c_str(), readback, planOut, {});
}

RunResult run_program_changed_after(RadioLink& link, int port, RadioRecord& data, const RadioRecord& held,
                                    const ReadLog& firstRead, const std::string& version, RadioRecord& readback,
                                    ChangePlan* plan, const std::vector<std::pair<int, int>>& vouch) {
    PortCloser closer{link};
    start(link);
    link_start_run(link, RunPhase::Reading);
    if (version.size() < 3 || version[0] < '1' || version[0] > '3') {
        link.fail(LinkFailure::BadReply, READ_FAILED);
        notice(link, NoticeKind::Error, READ_FAILED, false);
        return finish(link, false, nullptr, false);
    }
    std::memcpy(link.version, version.data(), 3);
    if (std::string what; !program_values_fit(data, &what)) {
        unfit_notice(link, what);
        return finish(link, false, nullptr);
    }
    // A level 2 radio has no group scan (as a read against data would tell).
    if (version[0] == '2')
        for (int g = 0; g < data.groupCount && g < MAX_GROUPS; g++)
            if (data.groupType[g][0] == 'P' || data.groupType[g][0] == 'S') {
                link.fail(LinkFailure::NoGroupScan);
                link_error_notice(link, "Error,  this radio does not have group scan capability.");
                return finish(link, false, &held);
            }
    ReadLog log = firstRead;
    return program_planned(link, port, data, held, log, version.c_str(), readback, plan, vouch);
}
