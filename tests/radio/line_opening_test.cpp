// The opening of a run on a line that an earlier run left in a bad state:
// the radio holding half a command line (a run stopped or cut off in the
// middle of a command), so that the opening carriage return makes it answer
// that line. The run's first command must not take that answer for its
// echo. With real line timing, as a radio answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/notify.h"
#include "radio/run.h"
#include "radio/sim_device.h"
#include "radio/transcript.h"
#include "radio_fixture.h"
#include "support/harness.h"
#include "support/memory_stream.h"

namespace {

struct HalfLine {
    const char* what;
    const char* held;  // what the radio has received of a line without its CR
};

void PrintTo(const HalfLine& c, std::ostream* os) { *os << c.what; }

class LineOpening : public ::testing::TestWithParam<HalfLine> {};

TEST_P(LineOpening, AHalfReceivedLineIsEndedAndItsAnswerLeftOut) {
    const HalfLine& c = GetParam();
    SimRadio radio;
    const RadioRecord given = sample_record(true);
    give_to(radio, given, "310");
    for (const char* p = c.held; *p; ++p) (void)radio.receive(static_cast<uint8_t>(*p));

    for (const bool program : {false, true}) {
        SCOPED_TRACE(program ? "program" : "read");
        if (program)
            for (const char* p = c.held; *p; ++p) (void)radio.receive(static_cast<uint8_t>(*p));
        FakeClock clock;
        RecordingNotifier notifier;
        SimDeviceOptions o;
        o.timing = true;
        RadioLink link(sim_device_factory(radio, o), notifier, &clock);
        RadioRecord working{}, out{};
        default_record(working);
        default_record(out);
        RunResult r;
        if (program) {
            RadioRecord data = given;
            r = run_program(link, 1, data, out);
        } else {
            r = run_read(link, 1, working, out);
        }
        EXPECT_TRUE(r.ok) << r.message;
        EXPECT_EQ(notifier.questions.size(), 0u) << "no login";
    }
}

INSTANTIATE_TEST_SUITE_P(Radio, LineOpening,
                         ::testing::Values(HalfLine{"a query", "V"}, HalfLine{"a channel query", "C0"},
                                           HalfLine{"a whole channel number", "C05"},
                                           HalfLine{"half a channel command", "C05 1620"}, HalfLine{"a text", "LA1"}),
                         [](const auto& info) {
                             std::string n = info.param.what;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

// The wait for the line to fall silent is no trouble: a run's transcript
// has no time-out mark when the radio answered everything.
TEST(LineOpeningTranscript, TheSettlingLeavesNoTimeOutMark) {
    SimRadio radio;
    give_to(radio, sample_record(false), "310");
    FakeClock clock;
    RecordingNotifier notifier;
    MemoryStream memory;
    std::FILE* out = memory.file();
    ASSERT_NE(out, nullptr);
    {
        Transcript t(out, [&clock] { return clock.now_ms(); });
        SimDeviceOptions o;
        o.timing = true;
        DeviceFactory inner = sim_device_factory(radio, o);
        RadioLink link([&](int port) { return std::make_unique<TranscriptDevice>(inner(port), t); }, notifier, &clock);
        RadioRecord working{}, read{};
        default_record(working);
        default_record(read);
        EXPECT_TRUE(run_read(link, 1, working, read).ok);
    }
    const std::string log = memory.text();
    EXPECT_EQ(log.find("!!"), std::string::npos) << log;
    EXPECT_NE(log.find("-> V\\x0D"), std::string::npos) << log;
}

}  // namespace
