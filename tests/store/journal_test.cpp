// The station's journal of runs: records written whole, the newest of a
// run read back, taken out once the store has them, and written into a real
// store (SQLite in a scratch folder) once however often they are flushed.
#include <gtest/gtest.h>

#include <fstream>

#include "store/journal.h"
#include "store/store.h"
#include "store_fixture.h"

namespace {

RunRecord a_run(const std::string& result) {
    RunRecord r;
    r.uuid = new_run_uuid();
    r.time = "2027-01-04T13:02:11Z";
    r.station = "bench-1";
    r.port = "/dev/ttyUSB0";
    r.command = "program";
    r.result = result;
    r.sentImage = std::string("sent\0bytes", 10);
    r.backupImage = std::string(300, '\xA5');
    return r;
}

}  // namespace

TEST(RunJournal, ARecordComesBackWholeAndItsNewestStands) {
    StoreFixture fixture;
    RunJournal journal(fixture.dir() + "/journal/k");
    JournalEntry start;
    start.run = a_run("running");
    start.run.port = "/dev/serial/by-id/usb-\xff\xfe-port0";  // not UTF-8: every byte kept
    start.reason = "locked\x80";
    std::string why;
    ASSERT_TRUE(journal.put(start, &why)) << why;
    JournalEntry end = start;
    end.run.result = "verified";
    end.run.readBackImage = std::string("\x00\xFF", 2);
    end.end = ClaimEnd{};
    end.end->claim.unitId = 7;
    end.end->claim.token = "t0k";
    end.end->programmed = true;
    end.end->planVersion = 3;
    ASSERT_TRUE(journal.put(end, &why)) << why;
    EXPECT_GT(end.seq, start.seq);

    const auto entries = journal.entries();
    ASSERT_EQ(entries.size(), 1u);
    const JournalEntry& e = entries[0];
    EXPECT_EQ(e.run.uuid, start.run.uuid);
    EXPECT_EQ(e.run.result, "verified");
    EXPECT_EQ(e.run.port, start.run.port);
    EXPECT_EQ(e.reason, start.reason);
    EXPECT_EQ(e.run.sentImage, start.run.sentImage);
    EXPECT_EQ(e.run.backupImage, start.run.backupImage);
    EXPECT_EQ(e.run.readBackImage, end.run.readBackImage);
    ASSERT_TRUE(e.end);
    EXPECT_EQ(e.end->claim.unitId, 7);
    EXPECT_EQ(e.end->claim.token, "t0k");
    EXPECT_EQ(e.end->planVersion, 3);
    journal.remove(e);
    EXPECT_TRUE(journal.entries().empty());
}

TEST(RunJournal, ADamagedFileIsToldAndKeptAndAnUnwritableFolderRefuses) {
    StoreFixture fixture;
    RunJournal journal(fixture.dir() + "/j");
    JournalEntry e;
    e.run = a_run("read");
    std::string why;
    ASSERT_TRUE(journal.put(e, &why)) << why;
    const std::string bad = fixture.dir() + "/j/" + new_run_uuid() + ".000001.json";
    std::ofstream(bad) << "{\"journal\": 1, \"run\": {\"uu";
    std::vector<std::string> damaged;
    EXPECT_EQ(journal.entries(&damaged).size(), 1u);
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0], bad);

    // Under a file no folder can be made, root or not.
    RunJournal nowhere("/dev/null/journal");
    JournalEntry f;
    f.run = a_run("read");
    EXPECT_FALSE(nowhere.put(f, &why));
    EXPECT_NE(why.find("/dev/null"), std::string::npos) << why;
}

// A store that refuses (full, read-only, gone) leaves the record in the
// journal; two flushes of the same journal (a run and another command)
// leave one run in the store.
TEST(RunJournal, ARecordThatWaitsGoesInOnceWhenTheStoreAnswers) {
    StoreFixture fixture;
    const std::string url = fixture.fresh_url(StoreKind::Sqlite);
    RunJournal journal(fixture.dir() + "/j");
    RunRecorder nothing(nullptr, &journal);
    RunRecord run = a_run("verified");
    EXPECT_FALSE(nothing.record(run).ok());
    ASSERT_EQ(nothing.waiting().size(), 1u);
    EXPECT_TRUE(nothing.waiting()[0].journaled);

    StoreStatus s;
    auto store = Store::open(url, {}, &s);
    ASSERT_TRUE(store) << s.message;
    RunJournal second(journal.folder());
    const auto entries = second.entries();
    ASSERT_EQ(entries.size(), 1u);
    JournalEntry copy = entries[0];
    ASSERT_TRUE(RunJournal::write(*store, copy));  // another command wrote it, its answer lost
    int written = 0;
    EXPECT_TRUE(journal.flush(*store, &written).empty());
    EXPECT_EQ(written, 1);
    EXPECT_TRUE(journal.entries().empty());
    std::vector<RunRecord> runs;
    ASSERT_TRUE(store->runs({}, &runs));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].uuid, run.uuid);
    EXPECT_EQ(runs[0].sentSha256, store_sha256(*run.sentImage));

    // Neither store nor journal: the record is kept in memory, not journaled.
    RunJournal nowhere("/dev/null/journal");
    RunRecorder lost(nullptr, &nowhere);
    EXPECT_FALSE(lost.record(a_run("read")).ok());
    ASSERT_EQ(lost.waiting().size(), 1u);
    EXPECT_FALSE(lost.waiting()[0].journaled);
    EXPECT_NE(lost.waiting()[0].reason.find("journal"), std::string::npos) << lost.waiting()[0].reason;
}

TEST(RunJournal, TheTimeARecordWaitsSinceIsTheClockTodayElseTheDate) {
    EXPECT_EQ(journal_since("2027-01-04T13:02:11Z", "2027-01-04T15:00:00Z"), "13:02:11");
    EXPECT_EQ(journal_since("2027-01-03T13:02:11Z", "2027-01-04T15:00:00Z"), "2027-01-03 13:02:11");
}
