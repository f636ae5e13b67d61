// The configuration of the demo radio is one a radio takes as it is.
#include <gtest/gtest.h>

#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"
#include "radio/sim_radio.h"
#include "screen/kit.h"
#include "support/harness.h"
#include "support/radiosim_process.h"

TEST(DemoConfig, TheSimulatedRadioHoldsItAndItFillsEverySection) {
    RadioRecord r;
    demo_record(r);
    SimRadio radio;
    std::string error;
    ASSERT_TRUE(radio.load_record(r, &error)) << error;
    // Every part of the configuration is in use, so that a read fills every
    // form and every section of the report.
    EXPECT_STREQ(r.modelName, "V460");
    EXPECT_GE(r.channelCount, 20);
    EXPECT_GE(r.groupCount, 2);
    EXPECT_EQ(memory_key_count(r), 9);
    EXPECT_EQ(r.selcallActive, 1);
    const ModelRow* m = model_row(model_index(r.modelName));
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < r.channelCount; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_GE(r.rxFreqMHz[i], m->normalMinMHz);
        EXPECT_LE(r.rxFreqMHz[i], m->normalMaxMHz);
    }
    // What the radio answers is what was given: the channel query of the
    // first channel gives its programming command back.
    std::string reply;
    ASSERT_TRUE(radio.execute("C00", &reply));
    EXPECT_EQ(reply, "00,157.42500,162.02500,103.5,103.5,3,01");
}

// The interactive program reads the demo radio back exactly: every field of
// the demo configuration survives the radio's protocol.
TEST(DemoConfig, TheInteractiveReadOfTheDemoRadioGivesItBackExactly) {
    RadioRecord r;
    demo_record(r);
    RadiosimProcess sim(ZEPRAD_SIMULATOR, {"--pty", "--demo-config"});
    ASSERT_FALSE(sim.path.empty());
    Harness h;
    h.key('x');                                                   // banner
    h.key(KEY_RIGHT_CODE).key(KEY_ENTER_CODE);                    // Radio / read radio
    h.key(KEY_ENTER_CODE).key(' ');                               // COM1, the read's notice
    h.key(KEY_LEFT_CODE).key(KEY_DOWN_CODE).key(KEY_ENTER_CODE);  // Disk / save a file
    h.key(KEY_F3).type("radio.dat").key(KEY_ENTER_CODE);
    h.key(KEY_LEFT_CODE).key(KEY_ENTER_CODE);  // Quit / exit
    set_clock(nullptr);                        // real waits on a real line
    ASSERT_EQ(h.run({"--com1", sim.path}), 0);
    EXPECT_TRUE(h.ever_showed("successfully read radio data"));
    const auto image = encode_record(r);
    const std::string want(image.begin(), image.end());
    const std::string got = h.read_file("radio.dat");
    ASSERT_EQ(got.size(), want.size());
    size_t at = 0;
    while (at < got.size() && got[at] == want[at]) ++at;
    EXPECT_EQ(at, got.size()) << "the first byte that differs is at offset " << at;
}

TEST(DemoConfig, TheSimulatorRefusesItForAnotherModel) {
    RadiosimProcess sim;
    std::string line;
    EXPECT_FALSE(sim.start(ZEPRAD_SIMULATOR, {"--pty", "--demo-config", "--model", "V410"}, &line) && !line.empty() &&
                 line[0] == '/');
    EXPECT_EQ(sim.wait_exit(10'000), 2);
}
