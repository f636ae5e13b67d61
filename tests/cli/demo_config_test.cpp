// The configuration of the demo radio is one a radio takes as it is.
#include <gtest/gtest.h>

#include "config/record.h"
#include "radio/demo_config.h"
#include "radio/sim_radio.h"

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
