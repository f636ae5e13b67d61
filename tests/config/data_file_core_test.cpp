// Loading and saving a configuration as plain functions on a record, with no
// screen: what each failure returns, that a failed load leaves the record
// alone, that two records load and save independently, and the reasons a
// save gives.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "config/file_io.h"
#include "config/files.h"
#include "config/layout.h"
#include "config/record.h"
#include "platform/notify.h"
#include "support/tmux_session.h"

namespace {

std::string image_of(const RadioRecord& r) {
    auto a = encode_record(r);
    return std::string(a.begin(), a.end());
}

RadioRecord defaults() {
    RadioRecord r{};
    default_record(r);
    return r;
}

// A valid V460 configuration with something of its own in every block.
RadioRecord v460() {
    RadioRecord r = defaults();
    std::strcpy(r.modelName, "V460");
    r.synthStepKHz = 6.25;
    r.txTimerSec = 120;
    r.channelCount = 3;
    r.rxFreqMHz[0] = 146.0125;
    r.groupCount = 2;
    r.groupMembers[0][0] = 1;
    std::memset(r.reservedBlock, 0xA5, sizeof r.reservedBlock);
    std::strcpy(r.memoryKeys[0].type, "G");
    std::strcpy(r.controlHeadName, "ENHANCED");
    r.controlHead = 1;
    r.selcallActive = 1;
    return r;
}

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Each way a file can fail names itself (and the short block), leaves the
// record it was loaded into exactly as it was, and has a reason in words.
TEST(DataFileLoad, EachFailureIsNamedAndLeavesTheRecordAlone) {
    struct Case {
        const char* what;
        void (*damage)(RadioRecord&);
        size_t size;  // bytes of the image kept (the whole image: 9643)
        LoadFailure failure;
        int block;
    };
    auto none = [](RadioRecord&) {};
    const Case cases[] = {
        {"empty", none, 0, LoadFailure::TooShort, 0},
        {"one byte short of block 1", none, 8136, LoadFailure::TooShort, 0},
        {"blocks 4 to 6 short", none, 9212, LoadFailure::ShortBlock, 4},
        {"one byte short of the whole", none, 9642, LoadFailure::ShortBlock, 6},
        {"unknown model", [](RadioRecord& r) { std::strcpy(r.modelName, "V470"); }, 9643, LoadFailure::UnknownModel, 0},
        {"model in lower case", [](RadioRecord& r) { std::strcpy(r.modelName, "v460"); }, 9643,
         LoadFailure::UnknownModel, 0},
        {"step of another model", [](RadioRecord& r) { r.synthStepKHz = 12.5; }, 9643, LoadFailure::WrongStep, 0},
        {"timer 995", [](RadioRecord& r) { r.txTimerSec = 995; }, 9643, LoadFailure::WrongTxTimer, 0},
        {"timer 15", [](RadioRecord& r) { r.txTimerSec = 15; }, 9643, LoadFailure::WrongTxTimer, 0},
        {"timer 1000", [](RadioRecord& r) { r.txTimerSec = 1000; }, 9643, LoadFailure::WrongTxTimer, 0},
        {"no channels", [](RadioRecord& r) { r.channelCount = 0; }, 9643, LoadFailure::BadChannelCount, 0},
        {"101 channels", [](RadioRecord& r) { r.channelCount = 101; }, 9643, LoadFailure::BadChannelCount, 0},
        {"17 groups", [](RadioRecord& r) { r.groupCount = 17; }, 9643, LoadFailure::BadGroupCount, 0},
        {"control head 3", [](RadioRecord& r) { r.controlHead = 3; }, 9643, LoadFailure::BadControlHead, 0},
        {"head name of another head", [](RadioRecord& r) { std::strcpy(r.controlHeadName, "STANDARD"); }, 9643,
         LoadFailure::BadControlHead, 0},
    };
    ScratchDir dir;
    const std::string path = dir.path + "/radio.dat";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RadioRecord file = v460();
        c.damage(file);
        std::string bytes = image_of(file);
        bytes.resize(c.size);
        write_file(path, bytes);

        RadioRecord target = defaults();
        target.channelCount = 7;
        std::memset(target.reservedBlock, 0x3C, sizeof target.reservedBlock);
        const std::string before = image_of(target);
        RecordingNotifier notes;
        const LoadResult res = load_data_file(path, target, &notes);
        EXPECT_FALSE(res.ok());
        EXPECT_EQ(res.failure, c.failure);
        EXPECT_EQ(res.block, c.block);
        EXPECT_FALSE(res.reason().empty());
        if (c.block) { EXPECT_NE(res.reason().find(std::to_string(c.block)), std::string::npos) << res.reason(); }
        EXPECT_EQ(image_of(target), before);
        // The file was opened: the notifier heard that it is being read, and nothing else.
        ASSERT_EQ(notes.notices.size(), 1u);
        EXPECT_EQ(notes.notices[0].text, "reading file from disk, please wait");
        EXPECT_FALSE(notes.notices[0].wait);
    }
}

// A file that cannot be opened says why in the system's words.
TEST(DataFileLoad, AFileThatCannotBeOpenedGivesTheSystemsReason) {
    ScratchDir dir;
    RadioRecord r = defaults();
    const LoadResult missing = load_data_file(dir.path + "/none.dat", r);
    EXPECT_EQ(missing.failure, LoadFailure::CannotOpen);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_NE(missing.reason().find("No such file"), std::string::npos) << missing.reason();

    FileFaults refuse;
    refuse.openReadFails = true;
    write_file(dir.path + "/a.dat", image_of(v460()));
    const LoadResult refused = load_data_file(dir.path + "/a.dat", r, nullptr, &refuse);
    EXPECT_EQ(refused.failure, LoadFailure::CannotOpen);
    EXPECT_EQ(refused.error, EACCES);
}

// What a shorter file lacks keeps what the record held; what it holds
// replaces it; the model row and the blocks read come back.
TEST(DataFileLoad, ShorterFilesReplaceOnlyTheirBlocks) {
    struct Case {
        size_t size;
        int blocks;
    };
    const Case cases[] = {{8137, 1}, {8909, 2}, {9211, 3}, {9643, 6}, {9700, 6}};
    ScratchDir dir;
    const std::string path = dir.path + "/radio.dat";
    const RadioRecord file = v460();
    std::string bytes = image_of(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string cut = bytes;
        cut.resize(c.size, '\x5A');
        write_file(path, cut);
        RadioRecord target = defaults();
        std::memset(target.reservedBlock, 0x3C, sizeof target.reservedBlock);
        const std::string before = image_of(target);
        const LoadResult res = load_data_file(path, target);
        ASSERT_TRUE(res.ok()) << res.reason();
        EXPECT_EQ(res.blocksRead, c.blocks);
        EXPECT_EQ(res.modelIndex, 1);
        const std::string now = image_of(target);
        for (int b = 1; b <= 6; ++b) {
            SCOPED_TRACE("block " + std::to_string(b));
            const BlockLayout& L = block_layout(b);
            const std::string& want = b <= c.blocks ? bytes : before;
            EXPECT_EQ(now.substr(L.fileOffset, L.size), want.substr(L.fileOffset, L.size));
        }
    }
}

// Two records saved and loaded one after the other under two names come
// back each as it was: nothing of one leaks into the other.
TEST(DataFileSave, TwoRecordsRoundTripIndependently) {
    ScratchDir dir;
    RadioRecord a = v460();
    RadioRecord b = defaults();
    std::strcpy(b.modelName, "V480");
    b.synthStepKHz = 12.5;
    b.channelCount = 40;
    b.rxFreqMHz[39] = 450.0125;
    std::memset(b.reservedBlock, 0x11, sizeof b.reservedBlock);
    RecordingNotifier notes;
    ASSERT_TRUE(save_data_file(dir.path + "/a.dat", a, &notes).ok());
    ASSERT_TRUE(save_data_file(dir.path + "/b.dat", b).ok());
    ASSERT_EQ(notes.notices.size(), 1u);
    EXPECT_EQ(notes.notices[0].text, "writing to disk, please wait");
    EXPECT_EQ(read_file(dir.path + "/a.dat"), image_of(a));
    EXPECT_EQ(read_file(dir.path + "/b.dat"), image_of(b));

    RadioRecord la = defaults(), lb = defaults();
    ASSERT_TRUE(load_data_file(dir.path + "/a.dat", la).ok());
    const LoadResult rb = load_data_file(dir.path + "/b.dat", lb);
    ASSERT_TRUE(rb.ok());
    EXPECT_EQ(rb.modelIndex, 2);
    EXPECT_EQ(image_of(la), image_of(a));
    EXPECT_EQ(image_of(lb), image_of(b));
}

// A save that fails says which step failed and the system's reason, and
// leaves the old file as it was.
TEST(DataFileSave, FailuresNameTheStepAndTheReason) {
    struct Case {
        const char* what;
        const char* name;
        FileFaults faults;
        bool opened, whole, closed;
        int error;
    };
    FileFaults full;
    full.shortWriteAfter = 100;
    FileFaults syncFails;
    syncFails.syncFails = true;
    FileFaults renameFails;
    renameFails.renameFails = true;
    const Case cases[] = {
        {"no such directory", "nodir/x.dat", {}, false, false, false, ENOENT},
        {"a directory", "sub", {}, false, false, false, EISDIR},
        {"disk full", "keep.dat", full, true, false, true, ENOSPC},
        {"flush fails", "keep.dat", syncFails, true, true, false, EIO},
        {"rename fails", "keep.dat", renameFails, true, true, false, EXDEV},
    };
    ScratchDir dir;
    ::mkdir((dir.path + "/sub").c_str(), 0755);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.path + "/keep.dat", "the good file");
        const SaveResult res = save_data_file(dir.path + "/" + c.name, v460(), nullptr, &c.faults);
        EXPECT_FALSE(res.ok());
        EXPECT_EQ(res.opened, c.opened);
        EXPECT_EQ(res.whole, c.whole);
        EXPECT_EQ(res.closed, c.closed);
        EXPECT_EQ(res.error, c.error);
        EXPECT_FALSE(res.reason().empty());
        EXPECT_EQ(read_file(dir.path + "/keep.dat"), "the good file");
    }
}
