// Rosters: a unit's values on top of the plan, through the field catalogue,
// and every way a roster is refused with its line and column.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/catalogue.h"
#include "config/roster.h"
#include "radio/demo_config.h"

namespace {

// The base configuration under every roster here. With fleet prefix 21 the units use codes such as
// 21001, and a unit that sets no code of its own keeps 21034.
RadioRecord plan() {
    RadioRecord r;
    demo_record(r);  // five-tone selcall, fleet prefix 21, ANI 21034
    return r;
}

// Joins the messages into one text, a line each, so a test can search all refusals at once and
// print them when it fails.
std::string all_refusals(const Roster& r) {
    std::string s;
    for (const RosterIssue& i : r.refusals) s += i.message() + "\n";
    return s;
}

// One roster that must be refused. The expected texts are fragments, and refusals beyond them do
// not fail the case; the exact list and its order are checked in
// EachLinesRefusalsComeInTheOrderOfTheLine.
struct Refused {
    const char* name;
    std::string csv;
    std::vector<std::string> expected;  // every text among the refusals
};

class RosterRefusal : public ::testing::TestWithParam<Refused> {};

// One bad line refuses the whole roster: in ValueItsRuleRefuses the line of U1 is in order, yet no
// unit comes back.
TEST_P(RosterRefusal, IsRefusedWithItsPlace) {
    const Refused& c = GetParam();
    const Roster r = read_roster(c.csv, "roster.csv", plan(), DEFAULT_IDENTITY_KEY);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.units.empty()) << "a refused roster gives no unit";
    const std::string text = all_refusals(r);
    for (const std::string& e : c.expected) EXPECT_NE(text.find(e), std::string::npos) << e << " in\n" << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RosterRefusal,
    ::testing::Values(
        Refused{"UnknownKey",
                "unit,selcall.ani_code,selcall.nonsense\nU1,21001,1\n",
                {"roster.csv:1:23: \"selcall.nonsense\" is no field"}},
        Refused{"KeyOutsideItsSlots", "unit,channel[151].display\nU1,01\n", {"roster.csv:1:6:"}},
        Refused{"KeyTwice",
                "unit,selcall.ani_code,selcall.ani_code\nU1,21001,21001\n",
                {"roster.csv:1:23: the key selcall.ani_code is named twice (also in column 6)"}},
        Refused{"ValueItsRuleRefuses",
                "unit,selcall.ani_code\nU1,21001\nU2,2100\n",
                {"roster.csv:3:4: unit U2 selcall.ani_code 2100:"}},
        Refused{"NotANumber",
                "unit,selcall.ani_code,channel[1].rx_mhz\nU1,21001,abc\n",
                {"roster.csv:2:10: unit U1 channel[1].rx_mhz abc: not a value as the TOML export writes it"}},
        Refused{"NotTrueOrFalse",
                "unit,selcall.ani_code,options.mon_key\nU1,21001,Y\n",
                {"roster.csv:2:10: unit U1 options.mon_key Y: not true or false"}},
        Refused{"BeyondTheChannelCount",
                "unit,selcall.ani_code,channel[99].display\nU1,21001,12\n",
                {"roster.csv:2:10: unit U1 channel[99].display 12: beyond the channel count"}},
        Refused{"WholeConfigurationFailsValidation",
                "unit,selcall.ani_code,selcall.fleet_prefix\nU1,22001,22\n",
                {"roster.csv:2:1: unit U1: its configuration fails the validation"}},
        Refused{"TwoUnitsOneName",
                "unit,selcall.ani_code\nU1,21001\nU1,21002\n",
                {"roster.csv:3:1: the unit U1 is named twice: on line 2 and on line 3"}},
        Refused{"TwoUnitsOneIdentity",
                "unit,selcall.ani_code\nU1,21001\nU2,21002\nU3,21001\n",
                {"roster.csv:4:4:", "lines 2 and 4 name one identity"}},
        Refused{"TwoUnitsThePlansIdentity",
                "unit,channel[1].display\nU1,01\nU2,02\n",
                {"roster.csv:3:1:", "lines 2 and 3 name one identity (the plan's"}},
        Refused{"ControlBytesShownEscaped",
                "unit,selcall.ani_code\nU\x01"
                "1,21001\n",
                {"roster.csv:2:1: the unit name \"U\\x011\""}},
        Refused{"AHeaderWithoutUnit",
                "name,selcall.ani_code\nU1,21001\n",
                {"roster.csv:1:1: the header starts with \"name\""}},
        Refused{"ALineShortOfCells",
                "unit,selcall.ani_code,selcall.rxdecode_code\nU1,21001\n",
                {"roster.csv:2: the line has 2 cells, the header 3"}},
        Refused{"NoUnit", "unit,selcall.ani_code\n", {"the roster names no unit"}},
        Refused{
            "AQuoteNotClosed", "unit,selcall.ani_code\nU1,\"21001\n", {"roster.csv:2: a quoted field is not closed"}},
        Refused{"TooLarge",
                "unit,selcall.ani_code\n" + std::string(ROSTER_MAX_BYTES, ' '),
                {"the roster is larger than 1024 KiB"}}),
    [](const ::testing::TestParamInfo<Refused>& i) { return std::string(i.param.name); });

TEST(Roster, APlanWithoutSelcallHasNoIdentityTheRadioShows) {
    RadioRecord p = plan();
    p.selcallActive = 0;
    // The indexes count from 0, so these are the seventh and eighth keys.
    for (int k : {6, 7}) {  // its memory keys call no selcall code either
        std::strcpy(p.memoryKeys[k].type, "C");
        std::strcpy(p.memoryKeys[k].number, "1");
    }
    // The fault lies in the plan and not in a unit, so the expected message names the file without
    // a line.
    const Roster r = read_roster("unit,selcall.ani_code\nU1,21001\n", "roster.csv", p, DEFAULT_IDENTITY_KEY);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(all_refusals(r).find("roster.csv: the plan: selcall is off"), std::string::npos) << all_refusals(r);
    // Another key tells the units apart without selcall.
    const Roster other = read_roster("unit,channel[1].display\nU1,01\nU2,02\n", "roster.csv", p, "channel[1].display");
    EXPECT_TRUE(other.ok()) << all_refusals(other);
}

TEST(Roster, AByteOrderMarkAndCrlfAreTakenAsASpreadsheetWritesThem) {
    // The second unit's code is a quoted CSV cell with doubled quotes: it decodes to "21002" with
    // its quotes, which then reads as the text 21002, the same as a bare cell would. The mark
    // before "unit" must not count as part of the first header cell.
    const std::string csv = "\xEF\xBB\xBFunit,selcall.ani_code,selcall.rxdecode_code,channel[2].display\r\n"
                            "UNIT-1,21001,21001,\r\n"
                            "UNIT-2,\"\"\"21002\"\"\",,07\r\n"
                            "\r\n";
    const Roster r = read_roster(csv, "roster.csv", plan(), DEFAULT_IDENTITY_KEY);
    ASSERT_TRUE(r.ok()) << all_refusals(r);
    // The blank last line is neither a unit nor a line short of cells.
    ASSERT_EQ(r.units.size(), 2u);
    EXPECT_EQ(r.units[0].name, "UNIT-1");
    EXPECT_EQ(r.units[0].identity, "21001");
    EXPECT_EQ(r.units[1].identity, "21002");
    // The store keeps the values as the TOML export writes them; an empty
    // cell keeps the plan's value and is no value of the unit.
    EXPECT_EQ(r.units[1].overrides.at("selcall.ani_code"), "\"21002\"");
    EXPECT_EQ(r.units[1].overrides.count("selcall.rxdecode_code"), 0u);
    EXPECT_EQ(r.units[1].overrides.at("channel[2].display"), "\"07\"");
    EXPECT_EQ(r.units[1].line, 3);
}

TEST(Roster, AUnitsConfigurationIsThePlanWithItsValues) {
    const RadioRecord p = plan();
    RadioRecord u;
    std::vector<UnitValueIssue> issues;
    // Overrides are given by catalogue key with values in TOML form. Keys count slots from 1 and
    // the record's arrays from 0, so channel[1].rx_mhz sets rxFreqMHz[0] and group[1].members sets
    // groupMembers[0].
    ASSERT_TRUE(unit_configuration(p,
                                   {{"selcall.ani_code", "\"21007\""},
                                    {"channel[1].rx_mhz", "151.0125"},
                                    {"options.mon_key", "false"},
                                    {"group[1].members", "[1, 2]"}},
                                   u, &issues))
        << (issues.empty() ? "" : issues[0].reason);
    EXPECT_STREQ(u.aniCode, "21007");
    EXPECT_DOUBLE_EQ(u.rxFreqMHz[0], 151.0125);
    EXPECT_EQ(u.monKeyEnabled, 0);
    EXPECT_EQ(u.groupMembers[0][0], 1);
    EXPECT_EQ(u.groupMembers[0][1], 2);
    // Two members were given, so the slot after them has to read 0.
    EXPECT_EQ(u.groupMembers[0][2], 0);
    // Everything else is the plan's.
    RadioRecord back = u;
    // Puts the four overridden fields back to the plan's values, so the comparison of the whole
    // record below shows a change to any other field without listing them all. A new override
    // above needs its own line here.
    std::memcpy(back.aniCode, p.aniCode, sizeof p.aniCode);
    back.rxFreqMHz[0] = p.rxFreqMHz[0];
    back.monKeyEnabled = p.monKeyEnabled;
    std::memcpy(back.groupMembers[0], p.groupMembers[0], sizeof p.groupMembers[0]);
    EXPECT_EQ(std::memcmp(&back, &p, sizeof p), 0);
    // The identity is the bare text, without the quotes the override carries.
    EXPECT_EQ(identity_of(u, DEFAULT_IDENTITY_KEY), "21007");

    // A value its field cannot hold is refused, and named.
    ASSERT_FALSE(unit_configuration(p, {{"selcall.ani_code", "\"2100\""}}, u, &issues));
    // The code has four tones where five are needed. The vector is the one passed to the earlier
    // call, so the check looks at its last entry.
    EXPECT_EQ(issues.back().key, "selcall.ani_code");
}

// Writing a value gives one settled form however the cell spelled it: 151 becomes 151.0, TRUE
// becomes true, single quotes become double ones, and a quote inside a text is escaped.
TEST(Roster, CellsComeBackAsTheyAreWritten) {
    struct Case {
        const char* key;
        const char* cell;
        const char* stored;
    } cases[] = {
        {"channel[1].rx_mhz", "151", "151.0"},           {"channel[1].rx_mhz", "151.00625", "151.00625"},
        {"selcall.lead_in_delay_ms", "500", "500"},      {"options.mon_key", "TRUE", "true"},
        {"selcall.auto_ack_code", "'BEEP'", "\"BEEP\""}, {"selcall.auto_ack_code", "B\"P", "\"B\\\"P\""},
        {"group[2].members", "[3,4]", "[3, 4]"},
    };
    for (const Case& c : cases) {
        int number = 0;
        const CatalogueField* f = find_field(c.key, &number);
        ASSERT_NE(f, nullptr) << c.key;
        std::string why;
        const auto v = parse_cell(*f, c.cell, &why);
        ASSERT_TRUE(v.has_value()) << c.key << " " << c.cell << ": " << why;
        EXPECT_EQ(cell_text(*f, *v), c.stored) << c.key << " " << c.cell;
        // Reads the written form back and compares values rather than texts, since the first cell
        // may have been spelled differently. A form that did not read back the same would change a
        // unit's value between writing and reading.
        const auto again = parse_cell(*f, cell_text(*f, *v), &why);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, *v) << c.key;
    }
}

}  // namespace

namespace {

// Every refusal of a roster, in its order: a line's own problems (its
// name, then its cells) before the next line's, each at its place.
TEST(Roster, EachLinesRefusalsComeInTheOrderOfTheLine) {
    const std::string csv = "unit,selcall.ani_code,options.mon_key\n"
                            "U1,21001,true\n"
                            ",2100,Y\n"         // no name; a cell that is no value (the rules wait for it)
                            "U1,21002,false\n"  // a name twice, though the unit passes
                            "U3,21001,true\n"   // an identity twice
                            "U4\n"              // a line short of cells
                            "U5,2100,\n"        // a value its rule refuses
                            "U\x7f,21006,maybe\n";
    const Roster r = read_roster(csv, "roster.csv", plan(), DEFAULT_IDENTITY_KEY);
    EXPECT_TRUE(r.units.empty());
    std::vector<std::string> texts;
    for (const RosterIssue& i : r.refusals) texts.push_back(i.message());
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "roster.csv:3:1: the unit name \"\" is not 1 to 64 characters without control bytes",
                         "roster.csv:3:7: unit  options.mon_key Y: not true or false",
                         "roster.csv:4:1: the unit U1 is named twice: on line 2 and on line 4",
                         "roster.csv:5:4: unit U3 has the identity selcall.ani_code 21001 of line 2: lines 2 and 5 "
                         "name one identity",
                         "roster.csv:6: the line has 1 cells, the header 3",
                         "roster.csv:7:4: unit U5 selcall.ani_code 2100: fewer than 5 tones",
                         "roster.csv:8:1: the unit name \"U\\x7f\" is not 1 to 64 characters without control bytes",
                         "roster.csv:8:10: unit U\\x7f options.mon_key maybe: not true or false"}));
}

}  // namespace
