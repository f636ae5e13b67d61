// Read-back verification: which fields are compared at each software level,
// the tolerance of the selcall times, and what is never compared.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "test_link.h"
#include "program_fixture.h"
#include "forms/working.h"

namespace {

using namespace program_test;

// One row of a comparison table. The two records start as equal copies, `change` alters one or
// both, and `result` is 1 when no difference may be reported and 0 when at least one must be. The
// version's first digit gives the software level: "110" is level 1, "210" level 2 and "310" level
// 3.
struct CompareCase {
    const char* what;
    const char* version;
    // Takes both records because some rows must alter the programmed side too, for instance to
    // switch an option off in both or to leave a key unused.
    std::function<void(RadioRecord& programmed, RadioRecord& readBack)> change;
    int result;
};

// Runs rows that differ mostly in one field and checks only whether a difference is reported, not
// which one. The same change is tried at two levels where a field starts to count: a group count
// of 0 passes at level 1 and fails at level 2. It also checks that comparing leaves the programmed
// record as it was.
TEST(CompareReadback, FieldsComparedAtEachLevel) {
    // Adapts a change that needs only the read-back record to the two-record signature. The inner
    // lambda holds f by copy, so it stays valid after rb returns.
    auto rb = [](auto f) { return [f](RadioRecord&, RadioRecord& b) { f(b); }; };
    // Frequencies are compared exactly: even the next representable double is a difference. The
    // channel count bounds the arrays, so a change at index 99 counts and one at index 100 does
    // not. Display codes are compared as text, so a byte after the terminator is ignored. Group
    // members are stricter: a value beyond the end of the list still counts, as long as the group
    // itself is within the group count.
    const CompareCase cases[] = {
        {"identical at level 3", "310", [](RadioRecord&, RadioRecord&) {}, 1},
        {"identical at level 1", "110", [](RadioRecord&, RadioRecord&) {}, 1},
        // block 1, at every level
        {"model", "110", rb([](RadioRecord& b) { put_text(b.modelName, "V460"); }), 0},
        {"synthesiser step", "110", rb([](RadioRecord& b) { b.synthStepKHz = 5.0; }), 0},
        {"tx timer", "110", rb([](RadioRecord& b) { b.txTimerSec = 130; }), 0},
        {"spec flag", "110", rb([](RadioRecord& b) { b.specFlag = 0; }), 0},
        {"channel count", "110", rb([](RadioRecord& b) { b.channelCount = 99; }), 0},
        {"rx frequency by the least amount", "110",
         rb([](RadioRecord& b) { b.rxFreqMHz[50] = std::nextafter(b.rxFreqMHz[50], 1000.0); }), 0},
        {"tx frequency", "110", rb([](RadioRecord& b) { b.txFreqMHz[99] = 0.0; }), 0},
        {"rx tone", "110", rb([](RadioRecord& b) { b.ctcssRxHz[0] = 0.0; }), 0},
        {"tx tone", "110", rb([](RadioRecord& b) { b.ctcssTxHz[7] = 71.9; }), 0},
        {"power", "110", rb([](RadioRecord& b) { b.txPower[3][0] = 'H'; }), 0},
        {"display code", "110", rb([](RadioRecord& b) { b.displayCode[4][1] = '1'; }), 0},
        {"display code after its terminator", "110", rb([](RadioRecord& b) { b.displayCode[4][3] = 'x'; }), 1},
        {"channel beyond the count", "310", rb([](RadioRecord& b) { b.rxFreqMHz[100] = 1.0; }), 1},
        {"version", "310", rb([](RadioRecord& b) { put_text(b.radioVersion, "999"); }), 1},
        // groups from level 2 on
        {"group count at level 1", "110", rb([](RadioRecord& b) { b.groupCount = 0; }), 1},
        {"group count at level 2", "210", rb([](RadioRecord& b) { b.groupCount = 0; }), 0},
        {"channel access", "210", rb([](RadioRecord& b) { b.channelAccess = 1; }), 0},
        {"group type", "210", rb([](RadioRecord& b) { put_text(b.groupType[3], "A"); }), 0},
        {"group vote", "210", rb([](RadioRecord& b) { b.groupVote[1] = 1; }), 0},
        {"default tx", "210", rb([](RadioRecord& b) { b.groupDefaultTx[15] = 17; }), 0},
        {"LID", "210", rb([](RadioRecord& b) { b.groupLidMs[0] = 60; }), 0},
        {"HLD", "210", rb([](RadioRecord& b) { b.groupHldSec[0] = 6; }), 0},
        {"POL", "210", rb([](RadioRecord& b) { b.groupPolSec[0] = 70; }), 0},
        {"group display second character", "210", rb([](RadioRecord& b) { b.groupDisplay[0][1] = '2'; }), 0},
        {"member beyond the end of the list", "210", rb([](RadioRecord& b) { b.groupMembers[0][15] = 9; }), 0},
        {"group beyond the count", "210",
         [](RadioRecord& p, RadioRecord& b) {
             // The count is lowered in both records, since a differing count would itself be
             // reported. With 3 groups only indexes 0 to 2 are compared, so the changes to groups
             // 3 and 5 go unnoticed.
             p.groupCount = b.groupCount = 3;
             b.groupMembers[5][0] = 0;
             b.groupLidMs[3] = 0;
         },
         1},
        {"priority channel at level 2", "210", rb([](RadioRecord& b) { b.groupPrioChannel[4] = 7; }), 1},
        {"memory key at level 2", "210", rb([](RadioRecord& b) { put_text(b.memoryKeys[0].number, "6"); }), 1},
        {"control head at level 2", "210", rb([](RadioRecord& b) { b.controlHead = 1; }), 1},
        {"option flag at level 2", "210", rb([](RadioRecord& b) { b.txInhibitOnBusy = 0; }), 1},
        // level 3
        {"priority channel of a group not of type P", "310", rb([](RadioRecord& b) { b.groupPrioChannel[4] = 7; }), 0},
        {"memory key type", "310", rb([](RadioRecord& b) { put_text(b.memoryKeys[8].type, "C"); }), 0},
        {"memory key number", "310", rb([](RadioRecord& b) { put_text(b.memoryKeys[8].number, "12345"); }), 0},
        {"memory key protection", "310", rb([](RadioRecord& b) { b.memoryKeys[8].writeProtected = 1; }), 0},
        {"memory key beyond the control head's", "310",
         [](RadioRecord& p, RadioRecord& b) {
             // The head is set alike in both records to keep it from being the difference. With
             // this head the key at index 4 is past the last one compared, whereas the rows above,
             // with the head of large_record, still report changes to index 8.
             put_text(p.controlHeadName, "ENHANCED");
             p.controlHead = 1;
             put_text(b.controlHeadName, "ENHANCED");
             b.controlHead = 1;
             put_text(b.memoryKeys[4].number, "99");
         },
         1},
        // a key is compared as it was sent: unused as channel 1, a number by its value
        {"unused key read back as channel 1", "310",
         [](RadioRecord& p, RadioRecord& b) {
             // An unused key has an empty type and number but is sent as channel 1, so the radio
             // returns "C" and "1". Comparing the raw text would report a difference here that
             // programming can't avoid.
             put_text(p.memoryKeys[0].type, "");
             put_text(p.memoryKeys[0].number, "");
             put_text(b.memoryKeys[0].type, "C");
             put_text(b.memoryKeys[0].number, "1");
         },
         1},
        {"unused key read back as another channel", "310",
         [](RadioRecord& p, RadioRecord& b) {
             // The unused key stands for "C" and "1", so a "2" coming back is a real difference
             // and must not be excused because the programmed key is empty.
             put_text(p.memoryKeys[0].type, "");
             put_text(p.memoryKeys[0].number, "");
             put_text(b.memoryKeys[0].type, "C");
             put_text(b.memoryKeys[0].number, "2");
         },
         0},
        {"unused key read back as a group key", "310",
         [](RadioRecord& p, RadioRecord& b) {
             // The number that comes back is the one an unused key stands for, but the type "G" is
             // not "C", so the type has to be checked as well as the number.
             put_text(p.memoryKeys[0].type, "");
             put_text(b.memoryKeys[0].type, "G");
             put_text(b.memoryKeys[0].number, "1");
         },
         0},
        {"number with a leading zero read back as its value", "310",
         [](RadioRecord& p, RadioRecord&) { put_text(p.memoryKeys[0].number, "005"); }, 1},
        {"number with a leading zero read back as another value", "310",
         [](RadioRecord& p, RadioRecord& b) {
             // By value "016" is 16, which differs from 15. Ignoring leading zeros must not make
             // unequal numbers pass. The selcall code in the next row is different: there a
             // leading zero is part of the text and counts.
             put_text(p.memoryKeys[1].number, "016");
             put_text(b.memoryKeys[1].number, "15");
         },
         0},
        {"selcall code compared as text", "310",
         [](RadioRecord& p, RadioRecord&) { put_text(p.memoryKeys[2].number, "012345"); }, 0},
        {"control head name", "310", rb([](RadioRecord& b) { put_text(b.controlHeadName, "KEYPAD"); }), 0},
        {"control head", "310", rb([](RadioRecord& b) { b.controlHead = 1; }), 0},
        // option flags, in order
        {"memory key enabled", "310", rb([](RadioRecord& b) { b.memKeyEnabled = 1; }), 0},
        {"selcall mute", "310", rb([](RadioRecord& b) { b.selcallMute = 1; }), 0},
        {"transmit inhibit on busy", "310", rb([](RadioRecord& b) { b.txInhibitOnBusy = 0; }), 0},
        {"aux key emergency", "310", rb([](RadioRecord& b) { b.auxKeyEmergency = 0; }), 0},
        // never compared
        {"remote reset and reserved fields", "310", rb([](RadioRecord& b) {
             // These fields are changed together in one row: if the comparison looked at even one
             // of them, the expected 1 would turn into 0.
             put_text(b.remoteReset, "12345");
             b.reservedWord = 7;
             b.reservedBlock[0] = 1;
             b.reservedFlags[1] = 1;
             b.reservedOptions[3] = 1;
             b.reservedChannelArea[5] = 1;
         }),
         1},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Both records are made anew for each row, so a change made by one row can't leak into the
        // next.
        RadioRecord programmed = large_record();
        RadioRecord readBack = programmed;
        c.change(programmed, readBack);
        RadioData = programmed;
        ReadbackData = readBack;
        // The version goes in after the change and only into the programmed record, because that
        // is the one that decides the level. The read-back record's own version plays no part, as
        // the row that sets it to "999" shows.
        put_text(RadioData.radioVersion, c.version);
        // Taken after the version is set, so that the check below sees only what the comparison
        // itself might alter.
        const RadioRecord before = RadioData;
        // An empty list of differences becomes 1, the table's value for a match.
        EXPECT_EQ((compare_readback(RadioData, ReadbackData).empty() ? 1 : 0), c.result);
        EXPECT_EQ(differing_fields(RadioData, before, {1, 2, 3, 4, 5, 6}), std::vector<std::string>{});
    }
}

// The rows all run at level 3 and cover two things: the tolerance on the defer hold time, and the
// switches that decide whether a dependent field counts. A dependent field is typically tried with
// its switch on, where a change must be reported, and with it off, where the same field may hold
// anything.
TEST(CompareReadback, SelcallSettings) {
    // Passes both records straight on, unlike rb in the test above, which hides the programmed
    // one.
    auto both = [](auto f) { return [f](RadioRecord& p, RadioRecord& b) { f(p, b); }; };
    const CompareCase cases[] = {
        {"defer hold 300 read back as 302", "310", both([](RadioRecord& p, RadioRecord& b) {
             // Both values are set here so the distance is known: 302 is 2 away from 300, within
             // the tolerance of 5. The rows below try its edges, where 5 in either direction still
             // matches and 6 does not.
             p.deferHoldSec = 300;
             b.deferHoldSec = 302;
         }),
         1},
        {"defer hold 5 above", "310", both([](RadioRecord&, RadioRecord& b) { b.deferHoldSec += 5; }), 1},
        {"defer hold 5 below", "310", both([](RadioRecord&, RadioRecord& b) { b.deferHoldSec -= 5; }), 1},
        {"defer hold 6 above", "310", both([](RadioRecord&, RadioRecord& b) { b.deferHoldSec += 6; }), 0},
        {"defer hold 6 below", "310", both([](RadioRecord&, RadioRecord& b) { b.deferHoldSec -= 6; }), 0},
        {"defer hold without defer call", "310", both([](RadioRecord& p, RadioRecord& b) {
             // The switch is cleared in both records, leaving the hold time as the only thing
             // changed between them. With defer call off it is not compared, so its distance no
             // longer matters.
             p.deferCall = b.deferCall = 0;
             b.deferHoldSec = 30;
         }),
         1},
        {"group display hold without group call", "310",
         both([](RadioRecord&, RadioRecord& b) { b.groupDisplayHoldSec = 0; }), 1},
        {"group display hold with group call", "310", both([](RadioRecord& p, RadioRecord& b) {
             // Group calls have to be switched on here, because large_record has them off: the row
             // before changes the hold time to 0 and still matches.
             p.groupCalls = b.groupCalls = 1;
             b.groupDisplayHoldSec = 600;
         }),
         0},
        {"alert duration", "310", both([](RadioRecord&, RadioRecord& b) { b.alertDurationSec = 11; }), 0},
        {"ext alert delay with beeps", "310", both([](RadioRecord&, RadioRecord& b) { b.extAlertDelaySec = 11; }), 0},
        {"ext alert duration with beeps", "310", both([](RadioRecord&, RadioRecord& b) { b.extAlertDurationSec = 26; }),
         0},
        {"ext alert times without beeps", "310", both([](RadioRecord& p, RadioRecord& b) {
             // Without beeps neither the delay nor the duration is compared, though with beeps on
             // the two rows above report a change to either.
             p.extAlertBeeps = b.extAlertBeeps = 0;
             b.extAlertDelaySec = 100;
             b.extAlertDurationSec = 100;
         }),
         1},
        {"auto quiet", "310", both([](RadioRecord&, RadioRecord& b) { b.autoQuiet = 0; }), 0},
        {"quiet delay", "310", both([](RadioRecord&, RadioRecord& b) { b.quietDelaySec = 36; }), 0},
        {"quiet delay without auto quiet", "310", both([](RadioRecord& p, RadioRecord& b) {
             // The quiet delay depends on auto quiet in the same way: the row above reports a
             // changed delay while the switch is on.
             p.autoQuiet = b.autoQuiet = 0;
             b.quietDelaySec = 0;
         }),
         1},
        {"ANI enabled", "310", both([](RadioRecord&, RadioRecord& b) { b.aniEnabled = 0; }), 0},
        {"ANI code", "310", both([](RadioRecord&, RadioRecord& b) { put_text(b.aniCode, "1234568"); }), 0},
        {"ANI position", "310", both([](RadioRecord&, RadioRecord& b) { put_text(b.aniPosition, "LTR"); }), 0},
        {"ANI suppress", "310", both([](RadioRecord&, RadioRecord& b) { b.aniSuppressSec = 6; }), 0},
        {"ANI fields without ANI", "310", both([](RadioRecord& p, RadioRecord& b) {
             // With ANI off its code, position and suppress time are skipped together, even when
             // the texts come back empty.
             p.aniEnabled = b.aniEnabled = 0;
             put_text(b.aniCode, "");
             put_text(b.aniPosition, "");
             b.aniSuppressSec = 100;
         }),
         1},
        {"status digit", "310", both([](RadioRecord&, RadioRecord& b) { b.maxStatusDigit = 9; }), 0},
        {"tone set name", "310", both([](RadioRecord&, RadioRecord& b) { put_text(b.toneSetName, " ZVEI-I"); }), 0},
        {"tone period", "310", both([](RadioRecord&, RadioRecord& b) { b.tonePeriod = 2; }), 0},
        {"lead-in tone", "310", both([](RadioRecord&, RadioRecord& b) { put_text(b.leadInTone, "X"); }), 0},
        {"lead-in delay", "310", both([](RadioRecord&, RadioRecord& b) { b.leadInDelayMs = 2520; }), 0},
        {"group format name", "310",
         both([](RadioRecord&, RadioRecord& b) { put_text(b.groupFormatName, "  SIGTEC"); }), 0},
        {"reserved code, which nothing writes", "310",
         both([](RadioRecord& p, RadioRecord&) { put_text(p.reservedCode, "12"); }), 0},
        {"emergency code", "310", both([](RadioRecord&, RadioRecord& b) { put_text(b.emergencyCode, ""); }), 0},
        {"auxcall code", "310", both([](RadioRecord&, RadioRecord& b) { put_text(b.auxcallCode, "5555"); }), 0},
        {"auto ack code without auto ack", "310",
         both([](RadioRecord&, RadioRecord& b) { put_text(b.autoAckCode, "BEEP"); }), 1},
        {"auto ack code with auto ack", "310", both([](RadioRecord& p, RadioRecord& b) {
             // Auto ack is off in large_record, so the changed code in the row before passes.
             // Switching it on in both records makes that same change a difference.
             p.autoAckEnabled = b.autoAckEnabled = 1;
             put_text(b.autoAckCode, "BEEP");
         }),
         0},
        {"fleet prefix", "310", both([](RadioRecord&, RadioRecord& b) { put_text(b.fleetPrefix, "1"); }), 0},
        {"selcall fields without selcall", "310", both([](RadioRecord& p, RadioRecord& b) {
             // This switch stands above the others: with selcall off, the ANI code is skipped
             // although ANI itself is left as it was. The reserved code "12", which is reported as
             // a difference while selcall is active, is ignored here too.
             p.selcallActive = b.selcallActive = 0;
             put_text(b.aniCode, "");
             put_text(b.fleetPrefix, "");
             put_text(p.reservedCode, "12");
             b.alertDurationSec = 100;
         }),
         1},
    };
    // Follows the same steps as the loop in the test above, with a fresh pair of records for each
    // row, but without checking that the programmed record is left unchanged.
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.what);
        RadioRecord programmed = large_record();
        RadioRecord readBack = programmed;
        c.change(programmed, readBack);
        // RadioData and ReadbackData are shared working records that outlive the row, so both are
        // overwritten completely before the comparison.
        RadioData = programmed;
        ReadbackData = readBack;
        put_text(RadioData.radioVersion, c.version);
        EXPECT_EQ((compare_readback(RadioData, ReadbackData).empty() ? 1 : 0), c.result);
    }
}

}  // namespace
