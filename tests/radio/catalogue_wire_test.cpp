// The field catalogue's wire form of each real value (config cannot see the
// radio layer) agrees with the channel command's layout in radio/protocol.h,
// so that the values the imports take are the values the command carries.
#include <gtest/gtest.h>

#include "config/catalogue.h"
#include "radio/protocol.h"

namespace {

TEST(CatalogueWire, AgreesWithTheChannelCommandLayout) {
    struct Row {
        const char* name;
        WireField field;
        int decimals;
    };
    const Row rows[] = {
        {"rx_mhz", CHANNEL.rxFreq, CHANNEL.freqDecimals},
        {"tx_mhz", CHANNEL.txFreq, CHANNEL.freqDecimals},
        {"ctcss_rx_hz", CHANNEL.ctcssRx, CHANNEL.toneDecimals},
        {"ctcss_tx_hz", CHANNEL.ctcssTx, CHANNEL.toneDecimals},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CatalogueField* f = find_field(Section::Channel, row.name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->wire.decimals, row.decimals);
        EXPECT_EQ(f->wire.digits + 1 + f->wire.decimals, row.field.width) << "digits, the point and the decimals";
    }
    // Every other real value of the catalogue is not sent as such a number.
    int wired = 0;
    for (const CatalogueField& f : field_catalogue()) {
        if (f.wire.digits == 0) continue;
        ++wired;
        EXPECT_EQ(f.kind, ValueKind::Real) << f.name;
    }
    EXPECT_EQ(wired, 4);
}

}  // namespace
