// The pieces of a fleet run on their own: the summary table, the line of a
// radio that ended, the JSON result's order and a port's line on the board
// (the board drawn on a terminal: fleet_board_terminal_test.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/fleet_board.h"
#include "cli/fleet_json.h"
#include "cli/fleet_summary.h"

namespace {

// Builds one radio's ended run from its verdict word. Only "verified" gives exit 0, a model, a
// version and 12.25 s; any other word gives exit 1, an empty model and version, and 3 s. `port` is
// the index the tests expect rows to be sorted by, `name` the device path shown.
Outcome outcome(size_t port, int number, const std::string& name, const std::string& word,
                const std::string& reason = "") {
    Outcome o;
    o.port = port;
    o.number = number;
    o.result.command = "verify";
    o.result.radio = true;
    o.result.port = name;
    o.result.exit = word == "verified" ? 0 : 1;
    o.result.model = word == "verified" ? "V400" : "";
    o.result.version = word == "verified" ? "2.10" : "";
    o.result.seconds = word == "verified" ? 12.25 : 3;
    // A word that names no verdict falls back to None instead of stopping the test, so a misspelt
    // word shows up only in the checks that follow.
    o.result.outcome.show_verdict(verdict_named(word).value_or(RunVerdict::None));
    o.reason = reason;
    return o;
}

// Where the cell of column `heading` starts: its offset in the heading line.
size_t column(const std::vector<std::string>& lines, const std::string& heading) {
    // Needs at least the heading line, so callers assert the number of lines first. A missing
    // heading fails the expectation but still returns npos, and a `substr` from there throws.
    const size_t at = lines[0].find(heading);
    EXPECT_NE(at, std::string::npos) << heading;
    return at;
}

TEST(FleetSummary, ColumnsStayAlignedWithAnEscapedPortNameAndReasonsFollow) {
    // A port name with control bytes is shown escaped, and the columns are
    // as wide as the escaped name; outcomes come in as the radios end.
    const std::string odd = "/tmp/port\x1b[2J\tx";
    // Port 1 comes before port 0 on purpose: the rows can only come out in port order if the table
    // sorts them.
    const std::vector<Outcome> outcomes = {
        outcome(1, 1, odd, "failed", "Error, the radio does not answer."),
        outcome(0, 1, "/dev/ttyUSB0", "verified"),
    };
    // The labels are given already escaped, with literal backslashes. With the last argument false
    // the rows begin with the device path, not with these labels.
    const std::vector<std::string> lines = summary_lines(outcomes, {{"ttyUSB0", 1}, {"port\\x1b[2J\\x09x", 1}}, false);
    ASSERT_EQ(lines.size(), 3u);
    // In the order of the ports, the escaped name whole.
    EXPECT_EQ(lines[1].rfind("/dev/ttyUSB0 ", 0), 0u) << lines[1];
    // The blank at the end of the prefix shows that the escaped name was not cut short.
    EXPECT_EQ(lines[2].rfind("/tmp/port\\x1b[2J\\x09x ", 0), 0u) << lines[2];
    for (const std::string& l : lines) EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
    // Offsets taken from the heading fit the rows only if the port column was padded to the
    // escaped name's width, not to that of the raw bytes.
    const size_t model = column(lines, "model"), result = column(lines, "result");
    EXPECT_EQ(lines[1].substr(model, 4), "V400");
    EXPECT_EQ(lines[2].substr(model, 1), "-");
    EXPECT_EQ(lines[1].substr(result, 8), "verified");
    EXPECT_EQ(lines[2].substr(result, 6), "failed");
    // Seconds right-aligned under their heading, the reason after them.
    const size_t secondsEnd = column(lines, "seconds") + 7;
    // 12.25 lies exactly halfway between two one-decimal values and is shown as 12.2, not 12.3.
    EXPECT_EQ(lines[1].substr(secondsEnd - 4, 4), "12.2");
    EXPECT_EQ(lines[2].substr(secondsEnd - 3, 3), "3.0");
    // Without a reason the row ends with its seconds, with no trailing blanks.
    EXPECT_EQ(lines[1].size(), secondsEnd);
    EXPECT_EQ(lines[2].substr(secondsEnd), "  Error, the radio does not answer.");
}

TEST(FleetSummary, ABenchNamesEachRadioByNumberAndThePortsThatHadNone) {
    const std::vector<Outcome> outcomes = {outcome(0, 2, "/dev/ttyUSB0", "verified"),
                                           outcome(0, 1, "/dev/ttyUSB0", "verified")};
    // Number 2 is given before number 1, so the numbers within a port must be sorted too. The four
    // lines are the heading, two radios and one row for the port whose count is 0.
    const std::vector<std::string> lines = summary_lines(outcomes, {{"ttyUSB0", 2}, {"ttyUSB1", 0}}, true);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].rfind("ttyUSB0 #1 ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("ttyUSB0 #2 ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("ttyUSB1 ", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find("no radio"), std::string::npos) << lines[3];
}

TEST(FleetSummary, TheLineOfARadioThatEnded) {
    Outcome unit = outcome(0, 3, "/dev/ttyUSB0", "verified");
    unit.result.command = "program";
    // With the Program action the same verdict reads "programmed, verified: label the radio"
    // instead of "verified".
    unit.result.outcome.action = RunAction::Program;
    unit.result.outcome.set_unit("Car 7");
    EXPECT_EQ(outcome_line(unit, radio_label(unit, "ttyUSB0", true)),
              "ttyUSB0 #3: Car 7: programmed, verified: label the radio  V400 2.10  12.2 s");
    const Outcome failed = outcome(0, 1, "/dev/ttyUSB0", "failed", "no answer");
    // The empty model and version drop out of the line, and the label has no number when the last
    // argument of `radio_label` is false.
    EXPECT_EQ(outcome_line(failed, radio_label(failed, "ttyUSB0", false)), "ttyUSB0: failed  3.0 s  (no answer)");
}

TEST(FleetSummary, ABenchKeepsARowPerRadioAndTheWholeOutcomesOnlyForJson) {
    // A long bench on two ports, the radios ending in turn, each run with
    // many messages: the record keeps each radio's row (the same table as
    // from the whole outcomes), the outcomes themselves only for --json.
    std::vector<Outcome> all;
    // Even i goes to port 0 and odd i to port 1, numbered from 1: i = 0 is port 0 #1, i = 399 is
    // port 1 #200. The one failure, i = 123, is port 1 #62.
    for (int i = 0; i < 400; ++i) {
        Outcome o = i == 123 ? outcome(i % 2, i / 2 + 1, "/dev/ttyUSB1", "failed", "Error, the radio does not answer.")
                             : outcome(i % 2, i / 2 + 1, i % 2 ? "/dev/ttyUSB1" : "/dev/ttyUSB0", "verified");
        o.result.outcome.set_unit("UNIT-" + std::to_string(i));
        for (int m = 0; m < 50; ++m)
            o.messages.push_back({NoticeKind::Status, "Programming block " + std::to_string(m)});
        all.push_back(std::move(o));
    }
    const std::vector<SummaryPort> ports = {{"ttyUSB0", 200}, {"ttyUSB1", 200}, {"ttyUSB2", 0}};
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "no --json");
        FleetRecord record(json);
        // Each outcome is copied before it is moved into the record, because `all` is needed again
        // for the comparison below and for the second pass.
        for (Outcome o : all) record.add(std::move(o));
        EXPECT_EQ(record.rows().size(), all.size());
        EXPECT_EQ(record.outcomes().size(), json ? all.size() : 0u);
        EXPECT_FALSE(record.all_good());
        const std::vector<std::string> lines = summary_lines(record.rows(), ports, true);
        EXPECT_EQ(lines, summary_lines(all, ports, true));
        // The two extra lines are the heading and the row of ttyUSB2, which had no radio.
        ASSERT_EQ(lines.size(), all.size() + 2);
        EXPECT_EQ(lines[1].rfind("ttyUSB0 #1 UNIT-0 ", 0), 0u) << lines[1];
        EXPECT_EQ(lines[201].rfind("ttyUSB1 #1 UNIT-1 ", 0), 0u) << lines[201];
        EXPECT_NE(lines[200 + 62].find("failed"), std::string::npos) << lines[262];
    }
    FleetRecord good(false);
    good.add(outcome(0, 1, "/dev/ttyUSB0", "verified"));
    EXPECT_TRUE(good.all_good());
}

TEST(FleetJson, RadiosInPortOrderWithTheirReasons) {
    const std::vector<Outcome> outcomes = {outcome(1, 1, "/dev/ttyUSB1", "failed", "no answer"),
                                           outcome(0, 2, "/dev/ttyUSB0", "verified"),
                                           outcome(0, 1, "/dev/ttyUSB0", "verified")};
    // The outcomes are given out of port order; the failed one, first here, must end up last in
    // the array.
    const auto j = fleet_json("verify", 1, {{NoticeKind::Warning, "a warning"}}, outcomes);
    EXPECT_EQ(j["command"], "verify");
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["exit"], 1);
    ASSERT_EQ(j["messages"].size(), 1u);
    ASSERT_EQ(j["radios"].size(), 3u);
    EXPECT_EQ(j["radios"][0]["port"], "/dev/ttyUSB0");
    // The JSON keeps the full 12.25 that the table shortens to 12.2.
    EXPECT_EQ(j["radios"][0]["seconds"], 12.25);
    // An empty reason leaves the key out altogether, rather than giving an empty string.
    EXPECT_FALSE(j["radios"][0].contains("reason"));
    EXPECT_EQ(j["radios"][2]["port"], "/dev/ttyUSB1");
    EXPECT_EQ(j["radios"][2]["reason"], "no answer");
}

// A port in the middle of a run, at step 40 of 100 of writing, with its start at 0 so that a
// test's clock value is also the time elapsed.
PortState running(const std::string& shown) {
    PortState s;
    s.shown = shown;
    s.phase = PortPhase::Running;
    s.hasStep = true;
    s.step = ProgressStep{RunPhase::Writing, 40, 100};
    s.startMs = 0;
    return s;
}

TEST(FleetBoard, APortsLineIsCutToTheWidthWithItsNameColumn) {
    PortState waiting;
    waiting.shown = "ttyUSB0";
    waiting.text = "connect the next radio; remove it and connect the next radio as well, and then some more";
    // The name is padded to 12 and followed by two blanks, so the text starts at offset 14. At
    // width 200 the whole line of 102 characters fits.
    EXPECT_EQ(port_line(waiting, 12, 200, 0), "ttyUSB0       " + waiting.text);
    // Each width is below 102, so the waiting line must be cut to fill it exactly; at 20 only 6
    // characters of the text remain.
    for (int width : {20, 39, 79}) {
        SCOPED_TRACE(width);
        const std::string cut = port_line(waiting, 12, width, 0);
        EXPECT_EQ(cut.size(), static_cast<size_t>(width));
        EXPECT_EQ(cut.substr(0, 14), "ttyUSB0       ");
        const std::string bar = port_line(running("ttyUSB0"), 12, width, 5000);
        // A running port's line may be shorter than the width, so only the upper limit is checked.
        EXPECT_LE(bar.size(), static_cast<size_t>(width)) << bar;
        EXPECT_EQ(bar.substr(0, 14), "ttyUSB0       ");
    }
}

}  // namespace
