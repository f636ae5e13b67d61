// Programming only what differs, against the in-process simulated radio: for
// each change of the large configuration, the commands on the wire after the
// first read (the model test, the level refresh, the commands of what
// differs, then their queries) and the radio's memory afterwards, against a
// full program of the same file into a radio that held the same before.
// Also: every catalogue field has the one command and query that carry it.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/catalogue.h"
#include "platform/notify.h"
#include "program_fixture.h"
#include "radio/plan.h"
#include "radio/program.h"
#include "radio/protocol.h"
#include "radio/read.h"
#include "radio/run.h"
#include "radio/sim_device.h"

namespace {

using namespace program_test;

// Drops the trailing carriage returns, so that a built command can be compared with the radio's
// transcript, which holds commands without them: "C11\r" becomes "C11". A string of nothing but
// carriage returns becomes empty.
std::string strip(std::string s) {
    while (!s.empty() && s.back() == '\r') s.pop_back();
    return s;
}

// The query of READ_QUERIES[q] for index i, as the radio receives it.
std::string query_text(int q, int i) {
    // The query's template is copied and the index written over its digit places, so "C00\r" with
    // 11 gives "C11". A query of which there is one has no such places, and i is then ignored.
    const ReadQuery& query = READ_QUERIES[q];
    // Zero-filled, and snprintf cuts at 15 characters, so the text stays terminated when digits
    // are put over its middle.
    char text[16] = {};
    std::snprintf(text, sizeof text, "%s", query.command);
    if (query.count != ReadCount::One) put_wire_digits(text + query.index.at, query.index.width, i);
    return strip(text);
}

// What the radio receives after the first read when exactly `sent` (query
// template and index of each command, in the sequence's order) is sent.
std::vector<std::string> tail_for(const RadioRecord& file, const std::vector<std::pair<const char*, int>>& sent) {
    // The sequence is built for level '3', which goes with the version "310" that v410() gives its
    // radio.
    std::vector<ProgramCommand> seq;
    std::string what;
    EXPECT_TRUE(program_sequence(file, '3', &seq, &what)) << what;
    // The second phase opens with the model test and the level query, whatever is sent after them.
    std::vector<std::string> out = {"I", "V"};
    std::vector<std::pair<int, int>> queries;
    // The sequence is the outer loop, so the commands come out in its order and the order of the
    // pairs in `sent` does not matter. A pair matches on both its query's number and its index.
    for (const ProgramCommand& c : seq)
        for (const auto& [query, index] : sent)
            if (c.query == read_query_named(query) && c.index == index) {
                out.push_back(strip(c.text));
                queries.push_back({c.query, c.index});
            }
    // A pair that matches no command, such as an index past the channel count, shows here. The
    // check is an EXPECT because an ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(queries.size(), sent.size()) << "every command expected is one of the sequence";
    // The queries follow the order of READ_QUERIES, then the index, which need not be the order
    // the commands were sent in.
    std::sort(queries.begin(), queries.end());
    for (const auto& [q, i] : queries) out.push_back(query_text(q, i));
    return out;
}

// Every command of the sequence from the first of query `from` on, by query and index.
std::vector<std::pair<const char*, int>> all_of(const char* query, int first, int last) {
    // Both ends are included: 0 to 94 gives 95 pairs, and a first above last gives none. The pairs
    // keep the pointer to the query's name and not a copy, so the callers pass literals.
    std::vector<std::pair<const char*, int>> v;
    for (int i = first; i <= last; i++) v.push_back({query, i});
    return v;
}

// The commands the radio received after the first read of a changed-only run.
std::vector<std::string> after_read(const std::vector<std::string>& commands) {
    // The first read opens with an "I" of its own, so the second "I" marks the start of the
    // sending phase, and the result begins with it. A run that found nothing to send has one "I"
    // and gives an empty list. The transcript has to be cleared before the run, or the "I" of an
    // earlier one is counted.
    int seen = 0;
    for (size_t i = 0; i < commands.size(); i++)
        if (commands[i] == "I" && ++seen == 2) return std::vector<std::string>(commands.begin() + i, commands.end());
    return {};
}

// Clock, notifier and link are new for each call, so the simulated radio is all that carries state
// from one run to the next. The record is taken by value, which keeps the caller's copy as it was
// whatever the run does to its own.
RunResult full_program(SimRadio& radio, RadioRecord data) {
    FakeClock clock;
    RecordingNotifier notes;
    RadioLink link(sim_device_factory(radio), notes, &clock);
    RadioRecord readback = default_record();
    return run_program(link, 1, data, readback);
}

// The counterpart of full_program for a changed-only run, with the same fresh link. It passes no
// callback for the backup, so nothing stops the run between read and sending. A caller that gives
// a plan can look afterwards at the commands chosen.
RunResult changed_only(SimRadio& radio, RadioRecord data, ChangePlan* plan = nullptr) {
    FakeClock clock;
    RecordingNotifier notes;
    RadioLink link(sim_device_factory(radio), notes, &clock);
    RadioRecord held = default_record(), readback = default_record();
    return run_program_changed(link, 1, data, held, readback, plan);
}

// The version's first digit has to agree with the level handed to program_sequence: "310" here
// goes with '3' in the expected sequences.
SimRadio v410() {
    SimRadio radio;
    radio.config().model = "V410";
    radio.config().version = "310";
    return radio;
}

// One change, told as a pair of records: `before` is programmed into both radios, then `file` goes
// to one as a changed-only run and to the other in full. A case may edit either record; raising
// the channel count, for instance, is done by lowering it in `before`. A null `wire` and one that
// returns an empty list are opposites: the first expects everything to be sent, the second
// nothing.
struct ChangedCase {
    const char* what;
    std::function<void(RadioRecord& before, RadioRecord& file)> change;
    // The commands after the first read; empty: as a full program's sequence.
    std::function<std::vector<std::string>(const RadioRecord& file)> wire;
    // Applied after `before` has been programmed, so that the setting up is not disturbed.
    std::function<void(SimRadio&)> fault = {};  // the same on both radios
    bool ok = true;
    std::vector<FieldDifference> differences = {};
};
// GoogleTest finds this by the argument's namespace and prints the case's words where it would
// otherwise dump the bytes of the struct.
void PrintTo(const ChangedCase& c, std::ostream* os) { *os << c.what; }

class ChangedOnly : public ::testing::TestWithParam<ChangedCase> {};

// Two radios go through the same history and differ in the last run alone, so the full program
// serves as the reference for the result, the differences and the memory left behind.
TEST_P(ChangedOnly, SendsWhatDiffersAndLeavesTheRadioAsAFullProgram) {
    const ChangedCase& c = GetParam();
    RadioRecord before = large_record(), file = large_record();
    c.change(before, file);

    SimRadio changed = v410(), full = v410();
    ASSERT_TRUE(full_program(changed, before).ok);
    ASSERT_TRUE(full_program(full, before).ok);
    if (c.fault) {
        c.fault(changed);
        c.fault(full);
    }
    // Needed for after_read and for the count of commandsSent below: the transcript must hold the
    // changed-only run and nothing of the programming of `before`.
    changed.clear_transcript();
    const RunResult r = changed_only(changed, file);
    const RunResult f = full_program(full, file);

    EXPECT_EQ(r.ok, c.ok) << r.message;
    EXPECT_EQ(f.ok, c.ok) << "a full program judges it alike: " << f.message;
    EXPECT_EQ(r.differences, c.differences);
    EXPECT_EQ(r.differences, f.differences);
    const std::vector<std::string> tail = after_read(changed.commands());
    if (c.wire) {
        EXPECT_EQ(tail, c.wire(file));
    } else {
        // Everything, as a full program sends it, then the query of each.
        std::vector<ProgramCommand> seq;
        ASSERT_TRUE(program_sequence(file, '3', &seq, nullptr));
        // An ASSERT, because the loop below indexes `tail` up to seq.size() + 1. The first two
        // entries are "I" and "V", hence the offset of 2. The size is a lower bound since the
        // queries come after the commands.
        ASSERT_GE(tail.size(), seq.size() + 2);
        for (size_t i = 0; i < seq.size(); i++) EXPECT_EQ(tail[i + 2], strip(seq[i].text)) << i;
    }
    EXPECT_EQ(changed.memory().entries(), full.memory().entries()) << "the radio holds what a full program leaves";
    // The test of c.wire has to come first: calling an empty std::function throws. A case with a
    // null `wire` therefore expects `unchanged` to be false.
    EXPECT_EQ(r.unchanged, c.wire && c.wire(file).empty());
    EXPECT_EQ(r.commandsSent, static_cast<int>(changed.commands().size())) << "the read's commands count too";
    // The total is compared for successful runs alone, as a failing one may end before it has sent
    // all it counted.
    if (r.ok) { EXPECT_EQ(r.totalCommands, r.commandsSent) << "the run knew how many commands it would send"; }
}

INSTANTIATE_TEST_SUITE_P(
    Radio, ChangedOnly,
    ::testing::Values(
        ChangedCase{"one channel changed", [](RadioRecord&, RadioRecord& f) { f.txFreqMHz[11] = 80.0125; },
                    [](const RadioRecord& f) {
                        // The wire counts from 0 and the field keys from 1: element 11 goes as
                        // "C11" and is called channel[12] in the differences of the last case.
                        return tail_for(f, {{"C00\r", 11}});
                    }},
        ChangedCase{"a group member added", [](RadioRecord&, RadioRecord& f) { f.groupMembers[0][3] = 4; },
                    [](const RadioRecord& f) {
                        // A group has more than one command: its members are carried by the one
                        // read back with "G00,1", so a new member does not resend the settings of
                        // "G00,0".
                        return tail_for(f, {{"G00,1\r", 0}});
                    }},
        ChangedCase{"a memory key changed",
                    [](RadioRecord&, RadioRecord& f) { put_text(f.memoryKeys[4].number, "38"); },
                    [](const RadioRecord& f) {
                        return tail_for(f, {{"K0\r", 4}});
                    }},
        ChangedCase{"an option bit changed", [](RadioRecord&, RadioRecord& f) { f.statEnabled = 1; },
                    [](const RadioRecord& f) {
                        // The command carries a whole option byte, so one changed bit sends byte 0
                        // with all its other bits too.
                        return tail_for(f, {{"M0\r", 0}});
                    }},
        ChangedCase{"a selcall code changed", [](RadioRecord&, RadioRecord& f) { put_text(f.txcallCode, "2345679"); },
                    [](const RadioRecord& f) {
                        return tail_for(f, {{"LT\r", 0}});
                    }},
        ChangedCase{"the ANI code changed: its position is read back after it",
                    [](RadioRecord&, RadioRecord& f) { put_text(f.aniCode, "7654321"); },
                    [](const RadioRecord& f) {
                        // tail_for gives the queries of the commands sent, and no LP command goes
                        // here. The extra query is therefore added by hand, at the end because LP
                        // comes after LN in the order of the queries.
                        std::vector<std::string> t = tail_for(f, {{"LN\r", 0}});
                        t.push_back("LP");
                        return t;
                    }},
        ChangedCase{"the channel count raised by five", [](RadioRecord& b, RadioRecord&) { b.channelCount = 95; },
                    [](const RadioRecord& f) {
                        // A changed count resends every channel and not just the five new ones: N
                        // and C00 to C99 make 101 commands, followed by 101 queries. Putting N in
                        // front is for the reader, as tail_for takes its order from the sequence.
                        auto sent = all_of("C00\r", 0, 99);
                        sent.insert(sent.begin(), {"N\r", 0});
                        return tail_for(f, sent);
                    }},
        ChangedCase{"the channel count lowered", [](RadioRecord&, RadioRecord& f) { f.channelCount = 95; },
                    [](const RadioRecord& f) {
                        // The channels above the new count are not sent: with 95 channels the last
                        // is C94.
                        auto sent = all_of("C00\r", 0, 94);
                        sent.insert(sent.begin(), {"N\r", 0});
                        return tail_for(f, sent);
                    }},
        ChangedCase{"the synthesiser step changed: everything",
                    [](RadioRecord&, RadioRecord& f) { f.synthStepKHz = 5.0; }, nullptr},
        ChangedCase{"nothing changed", [](RadioRecord&, RadioRecord&) {},
                    [](const RadioRecord&) { return std::vector<std::string>{}; }},
        ChangedCase{"nothing changed on a radio without selcall",
                    [](RadioRecord& b, RadioRecord& f) { b.selcallActive = f.selcallActive = 0; },
                    [](const RadioRecord&) { return std::vector<std::string>{}; }},
        ChangedCase{"selcall switched on: its settings, which the read did not ask",
                    [](RadioRecord& b, RadioRecord&) { b.selcallActive = 0; },
                    [](const RadioRecord& f) {
                        // The two records differ in one option bit, yet 17 commands go: M0 for the
                        // bit, and 16 selcall commands because what the radio holds for them is
                        // not known from the read. With "I", "V" and the 17 queries the tail has
                        // 36 entries.
                        return tail_for(f, {{"M0\r", 0},
                                            {"LA\r", 0},
                                            {"LB\r", 0},
                                            {"LF\r", 0},
                                            {"LG\r", 0},
                                            {"LH\r", 0},
                                            {"LK\r", 0},
                                            {"LL\r", 0},
                                            {"LC\r", 0},
                                            {"LE\r", 0},
                                            {"LN\r", 0},
                                            {"LR\r", 0},
                                            {"LT\r", 0},
                                            {"LX\r", 0},
                                            {"LI\r", 0},
                                            {"LP\r", 0},
                                            {"LS\r", 0}});
                    }},
        ChangedCase{"a radio that does not take one channel's command",
                    [](RadioRecord&, RadioRecord& f) { f.txFreqMHz[11] = 80.0125; },
                    [](const RadioRecord& f) {
                        // The command still goes out and is still queried; the failure comes from
                        // the comparison of what was read back.
                        return tail_for(f, {{"C00\r", 11}});
                    },
                    [](SimRadio& radio) {
                        // The radio answers the command but keeps what it held.
                        const std::string held = radio.memory().get("C11");
                        // The old text is captured by value, as the memory will have changed by
                        // the time the hook runs. The radio is captured by reference, so the hook
                        // belongs to this very object and would not follow a copy of it.
                        radio.on_programmed = [&radio, held] { radio.memory().set("C11", held); };
                    },
                    false,
                    {{"channel[12].tx_mhz"}}}),
    [](const ::testing::TestParamInfo<ChangedCase>& info) {
        // GoogleTest takes letters, digits and underscores in a test's name, so anything else
        // becomes an underscore. Two cases whose words differ in punctuation alone would get the
        // same name, which is not allowed. The cast is there because isalnum is undefined for
        // negative characters.
        std::string name;
        for (const char* p = info.param.what; *p; p++) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(ChangedOnly, FinishesAFullProgramCutOffAfterFortyCommands) {
    const RadioRecord before = large_record();
    RadioRecord file = large_record();
    // Each channel gets a new receive frequency, from 70.0 up to 71.2375 in steps of 0.0125, so
    // every channel command differs from what the radio holds. The group's and the emergency
    // code's changes fall on either side of the cut.
    for (int i = 0; i < 100; i++) file.rxFreqMHz[i] = 70.0 + i * 0.0125;
    file.groupLidMs[3] = 100;
    put_text(file.emergencyCode, "111");

    // A radio that holds `before` and has answered nothing yet, so that
    // the full program below is cut off after its own 40th command.
    SimRadio radio = v410(), full = v410();
    ASSERT_TRUE(radio.load_record(before));
    ASSERT_TRUE(full.load_record(before));
    ASSERT_TRUE(full_program(full, file).ok);

    radio.faults().disconnectAfter = 40;
    EXPECT_FALSE(full_program(radio, file).ok);
    ASSERT_EQ(radio.commands().size(), 40u);
    // The limit is lifted before the second run, which needs far more than 40 commands to finish.
    radio.faults().disconnectAfter = 0;
    radio.power_cycle();
    EXPECT_NE(radio.memory().entries(), full.memory().entries()) << "the cut-off run left the radio part-programmed";

    radio.clear_transcript();
    ChangePlan plan;
    const RunResult r = changed_only(radio, file, &plan);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(radio.memory().entries(), full.memory().entries());
    // Only what the cut-off run had not sent: every channel and the
    // emergency code; nothing of the groups (its 40 commands carried them).
    std::set<std::string> sent;
    for (const PlannedCommand& p : plan.commands) sent.insert(command_name(p.command));
    // Group 3 did change in the file, so its absence from the plan shows that the plan is made
    // from what the radio now holds and not from the record it started with.
    EXPECT_EQ(sent.count("G03,0"), 0u);
    EXPECT_EQ(sent.count("LE"), 1u);
    EXPECT_EQ(sent.count("C00"), 1u);
    EXPECT_EQ(sent.count("C99"), 1u);
    EXPECT_EQ(plan.commands.size(), 101u) << "the 100 channels and the emergency code";

    // And once more: nothing left to send.
    radio.clear_transcript();
    // The radio now agrees with the file, so the run ends after its read: there is no second "I"
    // and after_read gives an empty list.
    const RunResult again = changed_only(radio, file);
    EXPECT_TRUE(again.ok && again.unchanged);
    EXPECT_TRUE(after_read(radio.commands()).empty());
}

// Both kinds of run meet the same refusal on radios prepared alike, and have to end with the same
// failure, message and partlyProgrammed flag.
TEST(ChangedOnly, EndsAsAFullProgramWhereTheRadioRefuses) {
    struct Case {
        const char* what;
        std::function<void(SimRadio&, RadioRecord& before)> radio;  // before it is programmed
        std::function<void(SimRadio&, RadioRecord& file)> then;     // after
        LinkFailure failure;
    };
    const Case cases[] = {
        {"another model", [](SimRadio&, RadioRecord&) {}, [](SimRadio& r, RadioRecord&) { r.config().model = "V460"; },
         LinkFailure::WrongModel},
        {"a command refused", [](SimRadio&, RadioRecord&) {},
         [](SimRadio& r, RadioRecord& f) {
             f.txFreqMHz[11] = 80.0125;
             // The comma makes the text fit the channel's command and not its query, which is
             // plain "C11". The first read can thus pass, and the refusal comes once the command
             // is sent.
             r.faults().errOn = {"C11,"};
         },
         LinkFailure::RadioError},
        {"more channels than the radio holds",
         [](SimRadio& r, RadioRecord& b) {
             // The first program has to succeed, so `before` is cut to the 50 channels that fit;
             // the file keeps its 100 and is turned down.
             r.config().capacity = 50;
             b.channelCount = 50;
         },
         [](SimRadio&, RadioRecord&) {}, LinkFailure::TooFewChannels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimRadio radio = v410(), again = v410();
        RadioRecord before = large_record(), file = large_record();
        c.radio(radio, before);
        c.radio(again, before);
        ASSERT_TRUE(full_program(radio, before).ok);
        ASSERT_TRUE(full_program(again, before).ok);
        c.then(radio, file);
        c.then(again, file);
        const std::map<std::string, std::string> held = radio.memory().entries();
        const RunResult r = changed_only(radio, file);
        const RunResult f = full_program(again, file);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, c.failure) << r.message;
        EXPECT_EQ(r.failure, f.failure);
        EXPECT_EQ(r.message, f.message);
        EXPECT_EQ(r.partlyProgrammed, f.partlyProgrammed) << "the radio holds part of the file";
        // A refused command is left out of this check because commands ahead of it may already
        // have changed the memory.
        if (c.failure != LinkFailure::RadioError) { EXPECT_EQ(radio.memory().entries(), held) << "nothing was sent"; }
    }
}

TEST(ChangedOnly, StopsBeforeSendingWithItsOwnCause) {
    // What happens between the first read and the first command: the
    // backup the caller keeps, and the radio itself.
    struct Case {
        const char* what;
        std::function<bool(SimRadio&)> afterRead;
        LinkFailure failure;
        std::string message;
    };
    const Case cases[] = {
        {"the backup is refused", [](SimRadio&) { return false; }, LinkFailure::BackupRefused,
         "Error, the radio was not programmed: its backup could not be saved."},
        {"the radio's level changes after the read",
         [](SimRadio& r) {
             // The read has by then seen level 3, and the "V" that opens the sending phase gets
             // level 2. Returning true says that the backup was kept, so the changed level is what
             // ends the run.
             r.config().version = "210";
             return true;
         },
         LinkFailure::LevelChanged, "Error, Fail to read radio data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimRadio radio = v410();
        RadioRecord before = large_record(), file = large_record();
        // One real difference gives the run something to send; without it an untouched memory
        // would prove nothing.
        file.txFreqMHz[3] = 80.0125;
        ASSERT_TRUE(full_program(radio, before).ok);
        const std::map<std::string, std::string> held = radio.memory().entries();
        FakeClock clock;
        RecordingNotifier notes;
        RadioLink link(sim_device_factory(radio), notes, &clock);
        RadioRecord backup = default_record(), readback = default_record(), data = file;
        // The callback is handed the record for the backup once the read is done, and its answer
        // decides whether programming goes on. The case uses that moment to alter the radio as
        // well.
        const RunResult r = run_program_changed(link, 1, data, backup, readback, nullptr,
                                                [&](const RadioRecord&) { return c.afterRead(radio); });
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, c.failure) << r.message;
        EXPECT_EQ(r.message, c.message);
        EXPECT_FALSE(r.partlyProgrammed);
        EXPECT_EQ(radio.memory().entries(), held) << "nothing was sent";
    }
}

TEST(ChangedOnly, TellsWhatTheLevelLacksWhereAFullProgramDoes) {
    // A file of another level: everything goes, and the level 1 radio's
    // warnings come after the S command, as in a full program.
    SimRadio radio = v410(), full = v410();
    // Level 1 on both radios, while the file below says "310".
    radio.config().version = full.config().version = "110";
    RadioRecord before = large_record();
    ASSERT_TRUE(full_program(radio, before).ok);
    RadioRecord file = large_record();
    put_text(file.radioVersion, "310");
    // Each warning with the last command the radio had when it was told.
    struct Warnings : RecordingNotifier {
        SimRadio* radio = nullptr;
        std::vector<std::string> told;
        // The base class is called first so that its own recording goes on. The last command in
        // the transcript dates each warning, which shows whether it came at the same point of both
        // runs.
        void notice(const Notice& n) override {
            RecordingNotifier::notice(n);
            if (n.kind == NoticeKind::Warning)
                told.push_back(std::string(n.text) + " after " +
                               (radio->commands().empty() ? std::string() : radio->commands().back()));
        }
    };
    auto notices_of = [](SimRadio& r, const RadioRecord& data, bool changed) {
        FakeClock clock;
        Warnings notes;
        // Has to be set before the link is used, as notice() follows the pointer without testing
        // it.
        notes.radio = &r;
        RadioLink link(sim_device_factory(r), notes, &clock);
        RadioRecord held = default_record(), readback = default_record(), d = data;
        const RunResult result =
            changed ? run_program_changed(link, 1, d, held, readback) : run_program(link, 1, d, readback);
        EXPECT_TRUE(result.ok) << result.message;
        return notes.told;
    };
    const auto c = notices_of(radio, file, true);
    const auto f = notices_of(full, file, false);
    EXPECT_EQ(c, f);
    EXPECT_EQ(c, (std::vector<std::string>{"Warning, Selcall features not incorporated in this radio. after S0",
                                           "Warning, Voting features not incorporated in this radio. after S0"}));
}

// The set of rows and the set of fields have to be equal: a second row for a field fails at the
// insert, and a field without a row at the comparison after the loop. Fields are told apart by
// address, so both catalogues must hand out the same objects on each call.
TEST(FieldCarriers, EveryFieldHasOneCommandAndQuery) {
    std::set<const CatalogueField*> fields;
    for (const CatalogueField& f : field_catalogue()) fields.insert(&f);
    for (const CatalogueField& f : unshown_fields()) fields.insert(&f);
    std::set<const CatalogueField*> seen;
    for (const FieldCarrier& c : field_carriers()) {
        ASSERT_NE(c.field, nullptr) << "a row names a field the catalogue lacks";
        EXPECT_TRUE(seen.insert(c.field).second) << field_key(*c.field, 1) << " has two rows";
        // A negative query stands for a field with no query to check, and the test of the builders
        // below skips those rows too.
        if (c.query >= 0) { EXPECT_LT(c.query, READ_QUERY_COUNT) << field_key(*c.field, 1); }
    }
    EXPECT_EQ(seen, fields) << "every field has its row";
    // Every command of the sequence is read back by a query of the read.
    std::vector<ProgramCommand> seq;
    ASSERT_TRUE(program_sequence(large_record(), '3', &seq, nullptr));
    for (const ProgramCommand& c : seq) EXPECT_GE(c.query, 0) << c.text;
}

// Values other than v that a field of f's kind may take.
std::deque<FieldValue> other_values(const CatalogueField& f, const FieldValue& v) {
    // The candidates are guesses and need not be valid: the caller drops those that set_value or
    // the sequence refuses. One that happens to equal v does no harm, since it changes no command.
    // Numbers are tried at several distances because a near value may be out of range or off the
    // step.
    std::deque<FieldValue> out;
    if (const bool* b = std::get_if<bool>(&v)) out.push_back(!*b);
    if (const long long* n = std::get_if<long long>(&v))
        for (long long d : {1, -1, 3, 10, 100, -10, -100}) out.push_back(*n + d);
    if (const double* x = std::get_if<double>(&v))
        for (double d : {0.0125, -0.0125, 0.1, -0.1, 1.0, 1.25, -1.25, 5.0, 6.25}) out.push_back(*x + d);
    if (std::holds_alternative<std::string>(v)) {
        // The field's list ends at the first null. A field without a list gets the fixed texts
        // alone.
        for (int i = 0; f.list && f.list(i); i++) out.push_back(std::string(f.list(i)));
        for (const char* t : {"1", "12", "A", "C", "S", "G", "L", "H", "RT"}) out.push_back(std::string(t));
    }
    if (std::holds_alternative<std::vector<long long>>(v)) {
        // The arguments are a count and a value, so the two candidates are {1} and {3, 3}.
        out.emplace_back(std::in_place_type<std::vector<long long>>, 1, 1LL);
        out.emplace_back(std::in_place_type<std::vector<long long>>, 2, 3LL);
    }
    return out;
}

// Each field is changed by itself in a copy of the base record, the sequence is built again, and
// the commands whose text moved are compared with the carrier's row. A field for which no
// candidate moves a command ends up in `unchanged` and fails at the end.
TEST(FieldCarriers, AFieldChangesOnlyTheCommandsOfItsCarrier) {
    // The builders are the truth: a field's value changes only the text of
    // the command its carrier names (and the option byte's, for a bit).
    const RadioRecord base = large_record();
    std::vector<ProgramCommand> seq;
    ASSERT_TRUE(program_sequence(base, '3', &seq, nullptr));
    std::map<std::pair<int, int>, std::string> texts;
    for (const ProgramCommand& c : seq) texts[{c.query, c.index}] = c.text;
    std::set<std::string> unchanged;
    for (const FieldCarrier& fc : field_carriers()) {
        if (fc.query < 0) continue;
        const std::string key = field_key(*fc.field, 1);
        bool changed = false;
        // A numbered field in its first elements (a group's priority channel
        // goes only with a group of its type).
        const int elements = section_numbered(fc.field->section) ? 8 : 1;
        for (int i = 0; i < elements && !changed; i++)
            for (const FieldValue& v : other_values(*fc.field, get_value(base, *fc.field, i))) {
                RadioRecord r = base;
                // A result that tests true means that the value was refused, so the record is not
                // used.
                if (set_value(r, *fc.field, i, v)) continue;
                std::vector<ProgramCommand> other;
                if (!program_sequence(r, '3', &other, nullptr)) continue;
                for (const ProgramCommand& c : other) {
                    auto it = texts.find({c.query, c.index});
                    // A command the base sequence lacks, as when the channel count goes up, has no
                    // text to compare with and is passed over.
                    if (it == texts.end() || it->second == c.text) continue;
                    changed = true;
                    EXPECT_EQ(c.query, fc.query) << key << " changes " << c.text;
                    if (fc.optionByte >= 0) { EXPECT_EQ(c.index, fc.optionByte) << key << " changes " << c.text; }
                }
                // One value that moves a command is enough for a field; the loop over the elements
                // stops on `changed` too.
                if (changed) break;
            }
        if (!changed) unchanged.insert(key);
    }
    // The model goes with its own steps (a step of another model does not fit),
    // and the S flag goes as 0 whatever the file holds.
    for (const char* alone : {"radio.model", "radio.spec_flag"}) unchanged.erase(alone);
    // ADD_FAILURE does not end the test, so one run lists every such field.
    for (const std::string& key : unchanged) ADD_FAILURE() << key << " changes no command";
}

TEST(Verify, ComparesWhatProgrammingMakesOfTheFile) {
    // The ANI position "RL" goes as the same bit pattern as "LR", which the
    // radio gives back.
    SimRadio radio = v410();
    RadioRecord file = large_record();
    put_text(file.aniPosition, "RL");
    ASSERT_TRUE(full_program(radio, file).ok);
    FakeClock clock;
    RecordingNotifier notes;
    RadioLink link(sim_device_factory(radio), notes, &clock);
    RadioRecord readback = default_record();
    RadioRecord asGiven = large_record();
    put_text(asGiven.aniPosition, "RL");
    const RunResult v = run_verify(link, 1, asGiven, readback);
    EXPECT_TRUE(v.ok) << v.message;

    // The radio still holds the pattern of "LR", so this position does differ. It has to be the
    // one difference, and its key has no number because the section is not a numbered one.
    put_text(asGiven.aniPosition, "LT");
    const RunResult other = run_verify(link, 1, asGiven, readback);
    EXPECT_EQ(other.differences, std::vector<FieldDifference>{{"selcall.ani_position"}});
}

}  // namespace

namespace {

TEST(ChangedOnly, ALevelTwoRadioGetsOnlyWhatItsLevelHolds) {
    // Groups of types A and B only: a level 2 radio has no scan or priority groups.
    RadioRecord before = large_record();
    for (int g = 0; g < before.groupCount; g++) {
        // Types S and P are turned into A in the record both radios start from, so this edit is no
        // difference between `before` and `file`.
        if (before.groupType[g][0] == 'S' || before.groupType[g][0] == 'P') {
            put_text(before.groupType[g], "A");
            before.groupPrioChannel[g] = 1;
        }
    }
    RadioRecord file = before;
    // Of the three changes, two can reach the wire: the group's setting as "G02,0" and the channel
    // as "C99".
    file.groupHldSec[2] = 7;
    file.rxFreqMHz[99] = 70.0;
    put_text(file.txcallCode, "1111111");  // no level 2 radio holds it

    SimRadio radio = v410(), full = v410();
    radio.config().version = full.config().version = "210";
    ASSERT_TRUE(full_program(radio, before).ok);
    ASSERT_TRUE(full_program(full, before).ok);
    radio.clear_transcript();
    // The link is built here and not through changed_only(), because the notices have to be looked
    // at after the run.
    FakeClock clock;
    RecordingNotifier notes;
    RadioLink link(sim_device_factory(radio), notes, &clock);
    RadioRecord held = default_record(), readback = default_record(), data = file;
    const RunResult r = run_program_changed(link, 1, data, held, readback);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_TRUE(full_program(full, file).ok);
    std::vector<ProgramCommand> seq;
    // Level '2' to go with version "210"; the sequence of another level need not hold the same
    // commands.
    ASSERT_TRUE(program_sequence(file, '2', &seq, nullptr));
    std::vector<std::string> want = {"I", "V"};
    for (const ProgramCommand& c : seq)
        if (c.text.rfind("G02,0", 0) == 0 || c.text.rfind("C99", 0) == 0) want.push_back(strip(c.text));
    // The commands above come in the sequence's order, the queries in the order of READ_QUERIES,
    // where the channels stand before the groups' settings.
    want.insert(want.end(), {"C99", "G02,0"});
    EXPECT_EQ(after_read(radio.commands()), want);
    EXPECT_EQ(radio.memory().entries(), full.memory().entries());
    bool warned = false;
    for (const auto& n : notes.notices)
        warned = warned || n.text == "Warning, Selcall features not incorporated in this radio.";
    EXPECT_TRUE(warned) << "the level's warning, as a full program gives it";
}

}  // namespace
