// The field catalogue's wire form of each real value (config cannot see the
// radio layer) agrees with the channel command's layout in radio/protocol.h,
// so that the values the imports take are the values the command carries.
#include <gtest/gtest.h>

#include <map>
#include <string>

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

// The wire tables name their fields by catalogue section and name: each
// name is a field of the catalogue (either table) of the kind its command
// carries, and no field is carried by two rows.
TEST(CatalogueWire, EveryWireTableNamesACatalogueFieldOnce) {
    std::map<const CatalogueField*, std::string> seen;
    auto check = [&](Section s, const char* name, ValueKind kind, const std::string& row) {
        SCOPED_TRACE(row);
        const CatalogueField* f = find_any_field(s, name);
        ASSERT_NE(f, nullptr) << section_name(s) << "." << name << " is no catalogue field";
        EXPECT_EQ(f->kind, kind) << name;
        const auto [at, fresh] = seen.emplace(f, row);
        EXPECT_TRUE(fresh) << name << " is carried by " << at->second << " too";
    };
    for (const TimerSetting& t : TIMER_SETTINGS) {
        check(t.section, t.field, ValueKind::Whole, std::string("timer ") + t.command);
        if (t.onlyWith) {
            const CatalogueField* with = find_any_field(t.section, t.onlyWith);
            ASSERT_NE(with, nullptr) << t.onlyWith;
            EXPECT_EQ(with->kind, ValueKind::YesNo) << t.onlyWith;
        }
    }
    for (const CodeSetting& c : CODE_SETTINGS)
        check(c.section, c.field, ValueKind::Text, std::string("code ") + c.command);
    check(Section::Group, GROUP_SETTINGS.prio.field, ValueKind::Whole, "group settings");
    for (const GroupNumberField& n : GROUP_SETTINGS.numbers)
        check(Section::Group, n.field, ValueKind::Whole, std::string("group settings ") + n.name);
    for (const ChannelReal& c : CHANNEL_REALS) {
        check(Section::Channel, c.field, ValueKind::Real, std::string("channel ") + c.name);
        const CatalogueField* f = find_field(Section::Channel, c.field);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->wire.decimals, c.decimals) << c.field;
        EXPECT_EQ(f->wire.digits + 1 + f->wire.decimals, c.place.width) << c.field;
    }
    for (int i = 0; i < OPTION_BIT_COUNT; i++) {
        const OptionBit& b = OPTION_BITS[i];
        if (!b.field) continue;
        check(b.section, b.field, ValueKind::YesNo,
              "option bit " + std::to_string(b.byte) + "." + std::to_string(b.bit));
    }
}

}  // namespace
