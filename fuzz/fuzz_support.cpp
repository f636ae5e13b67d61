/*
 * Turns fuzz bytes into queued key presses, puts the program into a fresh state inside a scratch
 * directory, and tests the working record afterwards. A key-driven target builds the backend
 * first, hands it to the reset, runs the program and then checks the record. The check reads the
 * globals RadioData and cfg, so an importer must copy its result there before calling it.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "config/record.h"
#include "screen/kit.h"
#include "shell/app.h"
#include "platform/clock.h"
#include "platform/options.h"
#include "forms/working.h"

namespace {

// A key's position decides which bytes produce it, so inserting or reordering entries changes what
// saved inputs replay.
const int KEY_TABLE[] = {
    KEY_F1,
    KEY_F3,
    KEY_F10,
    KEY_ESC_CODE,
    KEY_ENTER_CODE,
    KEY_UP_CODE,
    KEY_DOWN_CODE,
    KEY_LEFT_CODE,
    KEY_RIGHT_CODE,
    KEY_PGUP_CODE,
    KEY_PGDN_CODE,
    KEY_HOME_CODE,
    KEY_END_CODE,
    KEY_INS_CODE,
    KEY_DEL_CODE,
    KEY_BACKSPACE_CODE,
    KEY_TAB_CODE,
    KEY_F2,
    KEY_F4,
    KEY_F6,
    KEY_F8,
    KEY_F9,
    KEY_SHIFT_TAB_CODE,
    // F5 (print) and F7 (save) stay out: they reach the printer and the disk.
};
constexpr size_t KEY_TABLE_SIZE = sizeof KEY_TABLE / sizeof KEY_TABLE[0];

class StillClock : public Clock {
public:
    int64_t now = 0;
    int64_t now_ms() override { return now; }
    // Returns at once and moves the time on; a zero or negative wait leaves it unchanged.
    void sleep_ms(int64_t ms) override { now += ms > 0 ? ms : 0; }
    CalendarDate today() override { return {1, 1, 2000}; }
} still_clock;

}  // namespace

FuzzBackend::FuzzBackend(const uint8_t* data, size_t size) : HeadlessBackend(true) {
    set_recording(false);
    for (size_t i = 0; i < size; ++i) {
        // With 23 table entries, bytes 0 to 45 select keys: 30 gives 30 % 23 = 7, KEY_LEFT_CODE.
        // From 46 on, a byte is pushed as its own value.
        uint8_t b = data[i];
        // Half the byte values are keys of the table, the rest characters.
        if (b < 2 * KEY_TABLE_SIZE)
            push_key(KEY_TABLE[b % KEY_TABLE_SIZE]);
        else
            push_key(b);
    }
}

const std::string& fuzz_scratch_dir() {
    static std::string dir = [] {
        std::string base = std::filesystem::temp_directory_path().string() + "/zeprad-fuzz-XXXXXX";
        // mkdtemp overwrites the trailing X characters in place, so it needs a writable string.
        std::string t = base;
        if (!mkdtemp(t.data())) std::abort();
        return t;
    }();
    return dir;
}

void fuzz_fresh_program(Backend* backend) {
    const std::string& dir = fuzz_scratch_dir();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(e.path(), ec);
    if (chdir(dir.c_str()) != 0) std::abort();
    reset_program_state();
    // Never reach the machine's own ports or printer from a fuzz run.
    program_options().com1 = dir + "/no-port-1";
    program_options().com2 = dir + "/no-port-2";
    program_options().printer = dir + "/report.txt";
    kit_set_backend(backend);
    set_clock(&still_clock);
}

void check_record_invariants(const char* where) {
    // Aborts rather than returning, so the table lookups below can rely on the range checks before
    // them.
    auto fail = [&](const char* what) {
        std::fprintf(stderr, "invariant broken after %s: %s\n", where, what);
        std::abort();
    };
    const RadioRecord& r = RadioData;
    if (r.modelName[0] == '\0') {
        if (cfg.selectedModel != -1) fail("selectedModel set without a model name");
    } else {
        if (cfg.selectedModel < 0 || cfg.selectedModel >= MODEL_COUNT) fail("selectedModel");
        const ModelRow& m = ModelTable[cfg.selectedModel];
        if (std::strncmp(r.modelName, m.name, sizeof r.modelName) != 0) fail("modelName row");
        // Compared exactly, so the step must equal one of the model row's two values, with no
        // rounding allowance.
        if (r.synthStepKHz != m.step1KHz && r.synthStepKHz != m.step2KHz) fail("synthStepKHz");
    }
    if (r.txTimerSec < 0 || r.txTimerSec > 990 || r.txTimerSec % 10 != 0) fail("txTimerSec");
    if (r.channelCount < 1 || r.channelCount > 100) fail("channelCount");
    if (r.groupCount < 0 || r.groupCount > 16) fail("groupCount");
    if (r.controlHead < 0 || r.controlHead >= CONTROL_HEAD_COUNT) fail("controlHead");
    if (std::strncmp(r.controlHeadName, ControlHeadTable[r.controlHead].name, sizeof r.controlHeadName) != 0)
        fail("controlHeadName row");
}
