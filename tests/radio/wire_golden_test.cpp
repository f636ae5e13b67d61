// Whole runs compared byte for byte with recorded transcripts: every byte the
// program puts on the line and every byte it gets back, command by command,
// for a program run (with its read-back) and for a read of rich
// configurations at each software level, and the record a read fills, block
// by block. The transcripts in golden/ were recorded from the program and
// are what the radio has always been sent; any change to a command, a field,
// its position or conversion shows here as a changed line.
//
// ZEPRAD_UPDATE_GOLDEN=1 in the environment writes the transcripts instead
// of comparing (for a deliberate change of the protocol, to be reviewed).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "config/layout.h"
#include "platform/notify.h"
#include "program_fixture.h"
#include "radio/run.h"
#include "radio/sim_device.h"
#include "radio_fixture.h"

namespace {

using namespace program_test;

// The line as a transcript: one pair of lines per command, "> " the bytes
// sent up to and including the CR, "< " every byte read while the command
// was the last one sent (its echo, then the reply).
struct Transcript {
    std::string text;
    std::string sent, received;
    bool inCommand = false;

    static void escape(std::string& out, const std::string& bytes) {
        for (unsigned char c : bytes) {
            if (c == '\r')
                out += "\\r";
            else if (c == '\\')
                out += "\\\\";
            else if (c >= 0x20 && c < 0x7F)
                out += static_cast<char>(c);
            else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            }
        }
    }
    void end_command() {
        if (sent.empty() && received.empty()) return;
        text += "> ";
        escape(text, sent);
        text += "\n< ";
        escape(text, received);
        text += "\n";
        sent.clear();
        received.clear();
    }
    void on_write(uint8_t b) {
        if (!inCommand) {
            end_command();
            inCommand = true;
        }
        sent += static_cast<char>(b);
        if (b == '\r' || b == '#') inCommand = false;
    }
    void on_read(const uint8_t* buf, int n) {
        received.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    }
};

class RecordingDevice : public SerialDevice {
public:
    RecordingDevice(std::unique_ptr<SerialDevice> inner, Transcript& t) : inner_(std::move(inner)), t_(t) {}
    DeviceStatus open(const LineParams& p, std::string* r) override { return inner_->open(p, r); }
    void close() override { inner_->close(); }
    DeviceStatus write_byte(uint8_t b) override {
        t_.on_write(b);
        return inner_->write_byte(b);
    }
    DeviceStatus wait_readable(int64_t d) override { return inner_->wait_readable(d); }
    DeviceStatus read_available(uint8_t* buf, int max, int* got) override {
        DeviceStatus st = inner_->read_available(buf, max, got);
        t_.on_read(buf, *got);
        return st;
    }
    int take_line_errors() override { return inner_->take_line_errors(); }
    std::string name() const override { return inner_->name(); }
    void use_clock(Clock& clock) override { inner_->use_clock(clock); }

private:
    std::unique_ptr<SerialDevice> inner_;
    Transcript& t_;
};

// The blocks a read fills, in hexadecimal, 32 bytes a line.
std::string blocks_text(const RadioRecord& r) {
    std::string out;
    for (int number : {1, 2, 4, 5, 6}) {
        const BlockLayout& layout = block_layout(number);
        std::vector<uint8_t> bytes(layout.size);
        encode_block(r, number, bytes.data());
        out += "block " + std::to_string(number) + "\n";
        for (size_t i = 0; i < bytes.size(); i += 32) {
            for (size_t j = i; j < i + 32 && j < bytes.size(); j++) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02x", bytes[j]);
                out += hex;
            }
            out += "\n";
        }
    }
    return out;
}

std::filesystem::path golden_path(const std::string& name) {
    return std::filesystem::path(__FILE__).parent_path() / "golden" / (name + ".txt");
}

void compare_with_golden(const std::string& name, const std::string& actual) {
    const std::filesystem::path path = golden_path(name);
    const char* update = std::getenv("ZEPRAD_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no transcript at " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    const std::string want = expected.str();
    if (want == actual) return;
    // The first line that differs, for the failure message.
    std::istringstream a(want), b(actual);
    std::string la, lb;
    int line = 0;
    while (true) {
        line++;
        const bool ga = static_cast<bool>(std::getline(a, la));
        const bool gb = static_cast<bool>(std::getline(b, lb));
        if (!ga && !gb) break;
        if (!ga || !gb || la != lb) {
            ADD_FAILURE() << name << ": line " << line << " differs\n  recorded: " << (ga ? la : "(end)")
                          << "\n  now:      " << (gb ? lb : "(end)");
            return;
        }
    }
    ADD_FAILURE() << name << ": the transcript differs";
}

struct GoldenCase {
    const char* name;
    const char* model;
    const char* version;
    std::function<RadioRecord()> record;
    bool program;  // program run (with read-back); else a read of the radio holding record
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class WireGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(WireGolden, WholeRunByteForByte) {
    const GoldenCase& c = GetParam();
    SimRadio radio;
    radio.config().model = c.model;
    RadioRecord data = c.record();
    if (c.program) {
        radio.config().version = c.version;
    } else {
        give_to(radio, data, c.version);
    }
    Transcript transcript;
    SimRadio* r = &radio;
    DeviceFactory factory = [r, &transcript](int) {
        return std::make_unique<RecordingDevice>(std::make_unique<SimDevice>(*r), transcript);
    };
    FakeClock clock;
    RecordingNotifier notes;
    RadioLink link(factory, notes, &clock);
    // Every byte of the record known, also those after a text's end.
    RadioRecord out{};
    ::default_record(out);
    const RunResult result = c.program ? run_program(link, 1, data, out) : run_read(link, 1, default_record(), out);
    transcript.end_command();
    std::string text = transcript.text;
    text += "result " + std::string(result.ok ? "ok" : "failed: " + result.message) + "\n";
    text += blocks_text(out);
    compare_with_golden(c.name, text);
}

INSTANTIATE_TEST_SUITE_P(
    Radio, WireGolden,
    ::testing::Values(GoldenCase{"program_large_level3", "V410", "310", large_record, true},
                      GoldenCase{"program_large_level2", "V410", "210", large_record, true},
                      GoldenCase{"program_large_level1", "V410", "110", large_record, true},
                      GoldenCase{"program_sample_selcall", "V460", "310", [] { return sample_record(true); }, true},
                      GoldenCase{"read_large_level3", "V410", "310", large_record, false},
                      GoldenCase{"read_sample_selcall", "V460", "310", [] { return sample_record(true); }, false},
                      GoldenCase{"read_sample_level3", "V460", "310", [] { return sample_record(false); }, false},
                      GoldenCase{"read_sample_level2", "V460", "210", [] { return sample_record(false); }, false}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

}  // namespace
