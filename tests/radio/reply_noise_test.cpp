// Line noise in a reply never becomes a value: a whole read of the demo
// radio with a noise byte put in turn into every byte of every reply (and,
// at each place, each of several noise bytes). Each read must either give
// exactly what a clean read gives (the reply refused and asked once more)
// or fail; none may end with another value.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "config/layout.h"
#include "config/record.h"
#include "platform/notify.h"
#include "radio/demo_config.h"
#include "radio/read.h"
#include "radio/run.h"
#include "radio/sim_device.h"
#include "radio/sim_radio.h"
#include "support/harness.h"

namespace {

std::string image_of(const RadioRecord& r) {
    const auto image = encode_record(r);
    return std::string(image.begin(), image.end());
}

struct Read {
    RunResult result;
    std::string image;
    std::vector<std::string> commands;
};

Read read_demo_radio(const SimFaults& faults) {
    SimRadio radio;
    RadioRecord demo;
    demo_record(demo);
    std::string error;
    EXPECT_TRUE(radio.load_record(demo, &error)) << error;
    radio.faults() = faults;
    FakeClock clock;
    RecordingNotifier notes;
    RadioLink link(sim_device_factory(radio), notes, &clock);
    RadioRecord working, out;
    default_record(working);
    default_record(out);
    Read r;
    r.result = run_read(link, 1, working, out);
    r.image = image_of(out);
    r.commands = radio.commands();
    return r;
}

}  // namespace

TEST(ReplyNoise, NoNoiseByteInAnyReplyBecomesAValue) {
    const Read clean = read_demo_radio({});
    ASSERT_TRUE(clean.result.ok) << clean.result.message;
    // The replies' lengths, their end marks included.
    SimRadio radio;
    RadioRecord demo;
    demo_record(demo);
    ASSERT_TRUE(radio.load_record(demo));
    std::vector<size_t> lengths;
    for (const std::string& c : clean.commands) {
        std::string reply;
        ASSERT_TRUE(radio.execute(c, &reply)) << c;
        lengths.push_back(reply.size() + 2);
    }
    // The simulator's noise byte (a high-bit byte, as a wrong baud rate or a
    // framing slip gives), a NUL, a blank and a sign (which a lax number
    // reader skips or takes), and the reply's end mark.
    const uint8_t noise[] = {SIM_NOISE_BYTE, 0x00, ' ', '-', '.'};
    std::map<std::string, std::string> turned;  // query -> a noise byte that turned into a value
    int reads = 0, refused = 0;
    for (size_t n = 0; n < clean.commands.size(); n++) {
        for (size_t at = 0; at < lengths[n]; at++) {
            for (const uint8_t byte : noise) {
                SimFaults f;
                f.garbleReply = static_cast<int>(n + 1);
                f.garbleAt = static_cast<int>(at);
                f.garbleByte = byte;
                const Read noisy = read_demo_radio(f);
                reads++;
                if (noisy.commands.size() > clean.commands.size()) refused++;
                if (noisy.result.ok && noisy.image != clean.image && !turned.count(clean.commands[n])) {
                    char where[64];
                    std::snprintf(where, sizeof where, "byte %zu as 0x%02X", at, byte);
                    turned[clean.commands[n]] = where;
                }
            }
        }
    }
    std::printf("ReplyNoise: %zu queries, %d noisy reads, %d replies asked again, %zu noise bytes read as a value\n",
                clean.commands.size(), reads, refused, turned.size());
    EXPECT_EQ(static_cast<int>(clean.commands.size()), read_command_total(demo, '3')) << "a whole read";
    EXPECT_EQ(turned, (std::map<std::string, std::string>{}));
}
