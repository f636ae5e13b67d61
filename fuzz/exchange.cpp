// The command exchange against a radio that sends anything at any moment.
//
// Input: an operation byte, a mode byte, then a script. The operation is one
// command exchange (link_send_command, link_await_reply), one programming
// command (link_command), a whole read_radio, or a whole read or program run
// (radio_run). In radio mode a simulated radio answers, and for every byte
// the program writes the next script byte says what happens to the answer:
// passed on, lost, a byte replaced or inserted, noise added, delayed, a line
// error, a hang-up. In raw mode there is no radio: every byte written is
// answered by the next piece of the script, whatever it holds; and in raw
// mode with babble the script's bytes also keep arriving, one a millisecond,
// whenever the program waits, so that the line never falls silent.
//
// Whatever arrives: the exchange ends (the program clock's waits end at
// once), the port is released after a run, link.replyText stays terminated, a
// successful read leaves a configuration within bounds that the report can
// print, a failed read run
// leaves the default configuration (or, when the link never opened, the one
// before), and a program run changes nothing of the working configuration
// but radioVersion and aniPosition.
#include <cstring>
#include <string>

#include "config/layout.h"
#include "radio/read.h"
#include "radio/sim_radio.h"
#include "radio_fuzz.h"
#include "report/report.h"
#include "forms/working.h"

using namespace radio_fuzz;

namespace {

struct Script {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    int next() { return at < size ? data[at++] : -1; }
};

// A working configuration that a program run can send.
void sendable_configuration() {
    clear_new();
    std::memset(RadioData.modelName, 0, sizeof RadioData.modelName);
    std::memcpy(RadioData.modelName, "V460", 4);
    find_model(RadioData.modelName);
    RadioData.synthStepKHz = ModelTable[cfg.selectedModel].step1KHz;
    RadioData.channelCount = 3;
    for (int i = 0; i < 3; i++) {
        RadioData.rxFreqMHz[i] = 150.0 + i;
        RadioData.txFreqMHz[i] = 155.0 + i;
    }
}

bool same_record(const RadioRecord& a, const RadioRecord& b) { return encode_record(a) == encode_record(b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int op = data[0] % 6;
    const int mode = data[1];
    Script script{data + 2, size - 2};

    NoticeKeys keys;
    ScriptLine line;
    InstantClock clock;
    fresh_link_program(keys, line, clock);
    FuzzLink link;

    SimConfig config;
    static const char* const VERSIONS[] = {"110", "210", "310", "3"};
    config.version = VERSIONS[mode & 3];
    config.loginNeeded = (mode & 8) != 0;
    SimRadio radio(config);
    radio.memory().set("N", "003");
    radio.memory().set("F", "02,1");
    radio.memory().set("M0", (mode & 4) ? "198" : "196");
    const bool raw = (mode & 0x10) != 0;
    const bool babble = raw && (mode & 0x80) != 0;

    if (raw) {
        // Each byte written is answered by a piece of the script: a length
        // byte (its top bits can also hang up the line or flag an error),
        // then that many bytes.
        line.on_write = [&](ScriptLine& l, uint8_t) {
            int n = script.next();
            if (n < 0) return;
            if (n == 0xFF) {
                l.hungUp = true;
                return;
            }
            if (n == 0xFE) {
                l.lineErrors++;
                return;
            }
            std::string out;
            for (int i = 0; i < (n & 0x3F) && script.more(); i++) out += static_cast<char>(script.next());
            if (n & 0x40)
                l.push_later(n & 0x80 ? 3000 : 150, out);
            else
                l.push(out);
        };
        if (babble) {
            line.on_idle = [&](ScriptLine& l) {
                int b = script.next();
                if (b < 0) return false;
                l.clock->now += 1;
                l.push(std::string(1, static_cast<char>(b)));
                return true;
            };
        }
    } else {
        line.on_write = [&](ScriptLine& l, uint8_t b) {
            std::string out = radio.receive(b);
            int c = script.next();
            if (c < 0 || c < 160) {
                l.push(out);
            } else if (c < 176) {
                // lost on the line
            } else if (c < 192) {
                int r = script.next();
                if (!out.empty() && r >= 0) out[static_cast<size_t>(r) % out.size()] = static_cast<char>(c);
                l.push(out);
            } else if (c < 208) {
                int r = script.next();
                if (r >= 0) out.insert(out.begin(), static_cast<char>(r));
                l.push(out);
            } else if (c < 216) {
                l.push(out);
                int n = script.next();
                for (int i = 0; i < (n & 0x1F) && script.more(); i++)
                    l.push(std::string(1, static_cast<char>(script.next())));
            } else if (c < 224) {
                l.push(out);
                l.lineErrors++;
            } else if (c < 228) {
                l.push(out.substr(0, out.size() / 2));
                l.hungUp = true;
            } else if (c < 244) {
                l.push_later((c - 227) * 40, out);  // up to 640 ms late
            } else {
                l.push_later(6000, out);  // later than any wait
            }
        };
    }

    try {
        switch (op) {
        case 0:
        case 1: {
            static const char* const COMMANDS[] = {"V\r", "C07\r", "G03,1\r", "K4\r", "LI\r", "N012\r"};
            const char* command = COMMANDS[(mode >> 5) % 6];
            if (com_open(link, 1) != DeviceStatus::Ok) finding("the scripted port did not open");
            if (op == 0) {
                // However the bytes come, no wait outlasts its limit: the
                // echo of each byte, the pauses, the reply.
                const int64_t wait = (mode & 0x20) ? REPLY_POLLS_LONG : REPLY_POLLS_SHORT;
                const int64_t limit = static_cast<int64_t>(std::strlen(command)) * (ECHO_WAIT_MS + BYTE_PAUSE_MS + 2) +
                                      COMMAND_PAUSE_MS + wait + 2;
                const int64_t start = clock.now;
                if (link_send_command(link, command)) {
                    int r = link_await_reply(link, wait);
                    if (r != LINK_OK && r != LINK_LINE_ERROR && r != LINK_NO_END && r != LINK_RADIO_ERROR)
                        finding("link_await_reply gave a result it does not have");
                }
                if (clock.now - start > limit) finding("an exchange outlasted its time limits");
            } else {
                (void)link_command(link, command);
            }
            break;
        }
        case 2:
            if (com_open(link, 1) != DeviceStatus::Ok) finding("the scripted port did not open");
            if (read_radio(link, RadioData, ReadbackData)) check_readback_bounds(ReadbackData);
            break;
        case 3:
        case 4: {
            const RadioRecord before = RadioData;
            if (radio_run(READ_RUN)) {
                check_readback_bounds(RadioData);
                check_record_invariants("a read run");
                (void)report_text(RadioData);
            } else if (!same_record(RadioData, before)) {
                RadioRecord defaults = before;
                load_defaults();
                for (int b : {1, 2, 4, 5, 6}) copy_block(defaults, ReadbackData, b);
                if (!same_record(RadioData, defaults)) finding("a failed read run left a half-read configuration");
                if (cfg.selectedModel != -1) finding("a failed read run left a model selected");
            }
            if (line.openNow != 0) finding("a read run left the port open");
            break;
        }
        case 5: {
            sendable_configuration();
            RadioRecord before = RadioData;
            radio_run(PROGRAM_RUN);
            std::memcpy(before.radioVersion, RadioData.radioVersion, sizeof before.radioVersion);
            std::memcpy(before.aniPosition, RadioData.aniPosition, sizeof before.aniPosition);
            if (!same_record(RadioData, before)) finding("a program run changed the working configuration");
            if (line.openNow != 0) finding("a program run left the port open");
            break;
        }
        }
    } catch (const KeysExhausted&) { finding("the exchange asked for keys without end"); }
    if (link.replyText[REPLY_TEXT_SIZE] != '\0') finding("replyText unterminated");
    end_link_program(link, line);
    return 0;
}
