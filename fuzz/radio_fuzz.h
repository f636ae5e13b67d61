// What the radio link fuzz targets share: a program clock whose waits end at
// once, a backend that answers every notice, a serial device whose incoming
// bytes a target scripts (echoes, replies, noise, late bytes, line errors,
// hang-ups), and the bounds every value read from a radio must keep.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "shell/radio_menu.h"
#include "ui_services/screen_notifier.h"
#include "config/record.h"
#include "fuzz_support.h"
#include "radio/com.h"
#include "radio/link.h"
#include "radio/radio.h"
#include "radio/serial_device.h"
#include "screen/headless.h"
#include "shell/app.h"
#include "platform/clock.h"

namespace radio_fuzz {

[[noreturn]] inline void finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

// Sleeping only moves the time on.
class InstantClock : public Clock {
public:
    int64_t now = 1'000'000;
    int64_t now_ms() override { return now; }
    void sleep_ms(int64_t ms) override { now += ms > 0 ? ms : 0; }
    CalendarDate today() override { return {1, 1, 2000}; }
};

// Every key read is a blank (each notice waits for one); a program that keeps
// asking for keys past a generous bound ends the input like a test would.
class NoticeKeys : public HeadlessBackend {
public:
    int read_key() override {
        if (++reads_ > 4000) throw KeysExhausted();
        return ' ';
    }

private:
    int reads_ = 0;
};

// The radio's side of the line: what the program writes goes to on_write,
// which puts the answer into the inbox (readable at once) or into `later`
// (readable from a time on the program clock).
struct ScriptLine {
    InstantClock* clock = nullptr;
    std::function<void(ScriptLine&, uint8_t)> on_write;
    // Called when the program waits and nothing is due: may put a byte in
    // the inbox (a line that never falls silent); true when it did.
    std::function<bool(ScriptLine&)> on_idle;
    std::deque<uint8_t> inbox;
    std::deque<std::pair<int64_t, std::string>> later;  // in time order
    int lineErrors = 0;
    bool hungUp = false;
    int openNow = 0;
    int opens = 0;
    long written = 0;

    void push(const std::string& bytes) {
        for (char c : bytes) inbox.push_back(static_cast<uint8_t>(c));
    }
    void push_later(int64_t delay_ms, const std::string& bytes) {
        int64_t at = clock->now + delay_ms;
        if (!later.empty() && later.back().first > at) at = later.back().first;
        later.emplace_back(at, bytes);
    }
    void deliver_due() {
        while (!later.empty() && later.front().first <= clock->now) {
            push(later.front().second);
            later.pop_front();
        }
    }
};

class ScriptDevice : public SerialDevice {
public:
    explicit ScriptDevice(ScriptLine& line) : line_(line) {}
    ~ScriptDevice() override { close(); }

    DeviceStatus open(const LineParams&, std::string*) override {
        line_.opens++;
        open_ = true;
        line_.openNow++;
        return DeviceStatus::Ok;
    }
    void close() override {
        if (!open_) return;
        open_ = false;
        line_.openNow--;
    }
    DeviceStatus write_byte(uint8_t byte) override {
        if (!open_) return DeviceStatus::IoError;
        if (line_.hungUp) return DeviceStatus::Hangup;
        line_.written++;
        if (line_.on_write) line_.on_write(line_, byte);
        return DeviceStatus::Ok;
    }
    DeviceStatus wait_readable(int64_t deadline_ms) override {
        if (!open_) return DeviceStatus::IoError;
        line_.deliver_due();
        if (!line_.inbox.empty()) return DeviceStatus::Ok;
        if (line_.hungUp) return DeviceStatus::Hangup;
        if (line_.on_idle && line_.on_idle(line_)) return DeviceStatus::Ok;
        InstantClock& c = *line_.clock;
        if (!line_.later.empty() && line_.later.front().first <= deadline_ms) {
            if (c.now < line_.later.front().first) c.now = line_.later.front().first;
            line_.deliver_due();
            return DeviceStatus::Ok;
        }
        if (c.now < deadline_ms) c.now = deadline_ms;
        return DeviceStatus::Timeout;
    }
    DeviceStatus read_available(uint8_t* buf, int max, int* got) override {
        *got = 0;
        if (!open_) return DeviceStatus::IoError;
        line_.deliver_due();
        while (*got < max && !line_.inbox.empty()) {
            buf[(*got)++] = line_.inbox.front();
            line_.inbox.pop_front();
        }
        if (*got == 0 && line_.hungUp) return DeviceStatus::Hangup;
        return DeviceStatus::Ok;
    }
    int take_line_errors() override {
        int n = line_.lineErrors;
        line_.lineErrors = 0;
        return n;
    }
    std::string name() const override { return "/dev/ttyFUZZ0"; }

private:
    ScriptLine& line_;
    bool open_ = false;
};

// A fresh program (start-up done, COM1 already chosen) whose COM1 is a
// ScriptDevice on `line`, with `clock` as the program clock.
inline void fresh_link_program(NoticeKeys& keys, ScriptLine& line, InstantClock& clock) {
    fuzz_fresh_program(&keys);
    set_clock(&clock);
    line.clock = &clock;
    startup_environment();
    set_device_factory([&line](int) { return std::make_unique<ScriptDevice>(line); });
    set_remembered_port(1);
}

// A link of its own on the program's COM1 / COM2 (the ScriptDevice), told
// on the screen as the interactive program is.
struct FuzzLink : RadioLink {
    FuzzLink() : RadioLink([](int port) { return make_interactive_device(port); }, screen_notifier()) {}
};

inline void end_link_program(RadioLink& link, ScriptLine& line) {
    com_close(link);
    set_device_factory(nullptr);
    if (line.openNow != 0) finding("the serial device was left open");
}

// A fixed text field holds a terminator.
template <size_t N>
void check_text(const char (&field)[N], const char* what) {
    if (std::memchr(field, '\0', N) == nullptr) finding(what);
}

inline bool in(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

// What any read may leave in a record: every text terminated, every count
// and index within its list, every code within its alphabet. A form, the
// report or a save meets nothing it cannot show.
inline void check_readback_bounds(const RadioRecord& r) {
    check_text(r.modelName, "modelName unterminated");
    if (r.channelCount < 1 || r.channelCount > MAX_CHANNELS) finding("channelCount out of range");
    if (r.txTimerSec < 0 || r.txTimerSec > 990 || r.txTimerSec % 10 != 0) finding("txTimerSec");
    if (r.specFlag != 0 && r.specFlag != 1) finding("specFlag");
    for (int i = 0; i < CHANNEL_SLOTS; i++) {
        check_text(r.txPower[i], "txPower unterminated");
        check_text(r.displayCode[i], "displayCode unterminated");
    }
    for (int i = 0; i < r.channelCount; i++) {
        if (r.txPower[i][0] && !in("XLMH", r.txPower[i][0])) finding("txPower letter");
        for (int k = 0; k < 2 && r.displayCode[i][k]; k++)
            if (!in("0123456789AbchE_", r.displayCode[i][k])) finding("displayCode character");
    }
    if (r.groupCount < 0 || r.groupCount > MAX_GROUPS) finding("groupCount out of range");
    if (r.channelAccess != 0 && r.channelAccess != 1) finding("channelAccess");
    for (int g = 0; g < MAX_GROUPS; g++) {
        check_text(r.groupType[g], "groupType unterminated");
        check_text(r.groupDisplay[g], "groupDisplay unterminated");
        if (r.groupType[g][0] && !in("ABSP", r.groupType[g][0])) finding("groupType letter");
        for (int j = 0; j < GROUP_SLOTS; j++)
            if (r.groupMembers[g][j] < 0 || r.groupMembers[g][j] > MAX_CHANNELS) finding("groupMembers");
        if (r.groupDefaultTx[g] < 0 || r.groupDefaultTx[g] > MAX_CHANNELS) finding("groupDefaultTx");
        if (r.groupPrioChannel[g] < 0 || r.groupPrioChannel[g] > MAX_CHANNELS) finding("groupPrioChannel");
        if (r.groupLidMs[g] < 0 || r.groupHldSec[g] < 0 || r.groupPolSec[g] < 0) finding("group time negative");
    }
    for (const MemoryKey& k : r.memoryKeys) {
        check_text(k.type, "memory key type unterminated");
        check_text(k.number, "memory key number unterminated");
        if (k.type[0] && !in("CGS", k.type[0])) finding("memory key type");
        if (k.writeProtected != 0 && k.writeProtected != 1) finding("memory key protection");
    }
    if (r.controlHead < 0 || r.controlHead >= CONTROL_HEAD_COUNT) finding("controlHead");
    if (std::strncmp(r.controlHeadName, ControlHeadTable[r.controlHead].name, sizeof r.controlHeadName) != 0)
        finding("controlHeadName row");
    check_text(r.aniPosition, "aniPosition unterminated");
    if (r.toneSet < 0 || r.toneSet >= TONE_SET_COUNT) finding("toneSet");
    if (r.tonePeriod < 0 || r.tonePeriod >= TONE_PERIOD_COUNT) finding("tonePeriod");
    if (r.tonePeriodMs != TonePeriodTable[r.tonePeriod]) finding("tonePeriodMs");
    if (r.groupFormat < 0 || r.groupFormat >= GROUP_FORMAT_COUNT) finding("groupFormat");
    check_text(r.toneSetName, "toneSetName unterminated");
    check_text(r.groupFormatName, "groupFormatName unterminated");
    check_text(r.leadInTone, "leadInTone unterminated");
    check_text(r.rxdecodeCode, "rxdecodeCode unterminated");
    check_text(r.aniCode, "aniCode unterminated");
    check_text(r.txcallCode, "txcallCode unterminated");
    check_text(r.emergencyCode, "emergencyCode unterminated");
    check_text(r.auxcallCode, "auxcallCode unterminated");
    check_text(r.autoAckCode, "autoAckCode unterminated");
    check_text(r.fleetPrefix, "fleetPrefix unterminated");
    const int16_t times[] = {r.aniSuppressSec, r.alertDurationSec, r.extAlertDelaySec, r.extAlertDurationSec,
                             r.quietDelaySec,  r.leadInDelayMs,    r.deferHoldSec,     r.groupDisplayHoldSec};
    for (int16_t t : times)
        if (t < 0) finding("a time field is negative");
    if (r.aniEnabled != 0 && r.aniEnabled != 1) finding("aniEnabled");
    if (r.autoQuiet != 0 && r.autoQuiet != 1) finding("autoQuiet");
    const int16_t flags[] = {r.memKeyEnabled,
                             r.selcallActive,
                             r.txInhibitInvalidCtcss,
                             r.monKeyEnabled,
                             r.bcdChannelSelect,
                             r.statEnabled,
                             r.statusPolarityPositive,
                             r.userScanGroup1,
                             r.toneBlanking,
                             r.deferCall,
                             r.groupCalls,
                             r.lastNumberRedial,
                             r.extAlertBeeps,
                             r.emergencyNotPriority,
                             r.autoAckEnabled,
                             r.auxcallEnabled,
                             r.controlHeadFitted,
                             r.sendKeyEnabled,
                             r.hookswitchCtcssMonitor,
                             r.monitorCtcssAndSelcall,
                             r.auxKeyEmergency,
                             r.selcallMute,
                             r.txInhibitOnBusy};
    for (int16_t f : flags)
        if (f != 0 && f != 1) finding("an option flag is not 0 or 1");
}

}  // namespace radio_fuzz
