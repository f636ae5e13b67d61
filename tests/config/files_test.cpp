// The file dialogue end to end: names typed into the headless screen, the
// messages read back from the message line, files compared byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "config/file_io.h"
#include "config/files.h"
#include "forms/file_dialog.h"
#include "config/layout.h"
#include "config/record.h"
#include "message_waits.h"
#include "screen/backend.h"
#include "platform/exit_hooks.h"
#include "platform/notify.h"
#include "screen/kit.h"
#include "support/harness.h"
#include "forms/working.h"

namespace {

// Goes through encode_record so that records are compared as file bytes and not as structs, and
// returns a string because the tests cut it with substr, resize it and write it out as a file.
std::string image_of(const RadioRecord& r) {
    auto a = encode_record(r);
    return std::string(a.begin(), a.end());
}

// Blocks count from 1, as in the loops below. The cut relies on the image reaching the block's
// offset: substr throws beyond the end, and quietly gives a shorter string when only the tail is
// missing.
std::string block_of(const std::string& image, int b) {
    const BlockLayout& L = block_layout(b);
    return image.substr(L.fileOffset, L.size);
}

// A valid configuration that differs from the defaults in every block.
RadioRecord distinct_config(const RadioRecord& defaults) {
    // Starts from the caller's defaults, so every field not set here stays valid. The values must
    // go on passing the tests made on loading, because the load tests expect this record to be
    // accepted as model 1 and then spoil one field at a time.
    RadioRecord r = defaults;
    std::strcpy(r.modelName, "V460");
    r.synthStepKHz = 6.25;
    r.txTimerSec = 120;
    r.channelCount = 3;
    // On the 6.25 kHz raster: 146012.5 kHz is 23362 steps of 6.25.
    r.rxFreqMHz[0] = 146.0125;
    r.groupCount = 2;
    r.groupMembers[0][0] = 1;
    // A pattern no default would hold by accident, so it shows whether the reserved bytes came
    // from the file or were left alone.
    std::memset(r.reservedBlock, 0xA5, sizeof r.reservedBlock);
    std::strcpy(r.memoryKeys[0].type, "G");
    // Name and index go together: ENHANCED belongs to index 1, and a record where the two disagree
    // is refused on loading.
    std::strcpy(r.controlHeadName, "ENHANCED");
    r.controlHead = 1;
    r.selcallActive = 1;
    return r;
}

// Type a name into the prompt (clearing what the field showed) and Enter.
Harness& enter_name(Harness& h, const std::string& name) { return h.key(KEY_F3).type(name).key(KEY_ENTER_CODE); }

// Looks for directory entries that begin with the 13 characters of the save's temporary name;
// whatever follows the prefix is ignored. A directory that cannot be opened gives false, so
// callers pass directories they made themselves.
bool temporary_left(const std::string& dir) {
    bool found = false;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, ".zeprad-save-", 13) == 0) found = true;
        closedir(d);
    }
    return found;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits, so results
// compare directly with octal modes. A symbolic link is followed. When stat fails the zeroed
// struct gives 0.
mode_t mode_of(const std::string& name) {
    struct stat st {};
    stat(name.c_str(), &st);
    return st.st_mode & 07777;
}

// The two messages of a load that fails on the contents of the file. Each needs a key to go on, so
// tests that expect this pair queue two 'x' keys and then Esc to leave the prompt that comes back.
const std::vector<MessageWait> LOAD_FAILED(const std::string& name) {
    return {{"Error, fail to read file", 0}, {"Error, Can not read " + name + ".", 1}};
}

}  // namespace

// ---------------------------------------------------------------- loading

TEST(FileLoad, VersionIsToldByTheFileSize) {
    // Each case cuts or pads one valid image to a size, loads it, and then checks block by block
    // whether the bytes came from the file or from the defaults.
    struct Case {
        size_t size;
        int blocks;  // blocks taken from the file; 0: the load fails
    };
    // The sizes sit on both sides of each limit. Block 1 is complete at 8137 bytes, block 2 at
    // 8909 and block 3 at 9211. One byte less than a limit falls back to the blocks before it, as
    // 8908 gives 1, but 9212 and 9642 fail outright because they lie between the three-block and
    // the six-block form. Bytes beyond 9643 are ignored.
    const Case cases[] = {
        {8136, 0}, {8137, 1}, {8908, 1}, {8909, 2}, {9210, 2},
        {9211, 3}, {9212, 0}, {9642, 0}, {9643, 6}, {9643 + 57, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("file size " + std::to_string(c.size));
        Harness h;
        h.start();
        // Taken after start, when the record holds the defaults, and before the load changes it.
        const std::string defaults = image_of(RadioData);
        std::string file = image_of(distinct_config(RadioData));
        // Cuts the image for the sizes below 9643; only the last case grows, by 57 bytes of 0x5A
        // that must not reach the record.
        file.resize(c.size, '\x5A');
        h.write_file("radio.dat", file);

        enter_name(h, "radio.dat").key('x');
        // Keys are queued before the dialogue runs. A good load waits once, on its success
        // message; a bad one waits twice and then asks for a name again, which Esc ends.
        if (c.blocks == 0) h.key('x').key(KEY_ESC_CODE);
        int result = -1;
        ASSERT_TRUE(h.call([&] { result = file_dialog(1); }));

        const std::string now = image_of(RadioData);
        if (c.blocks == 0) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(message_waits(h), LOAD_FAILED("radio.dat"));
            EXPECT_EQ(now, defaults);  // reserved block included: the bad file left nothing
            // A failed load must not leave a model chosen, and -1 stands for none.
            EXPECT_EQ(cfg.selectedModel, -1);
            continue;
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(message_waits(h), (std::vector<MessageWait>{{"file has been successfully read", 0}}));
        EXPECT_EQ(cfg.selectedModel, 1);
        // Group members lie in block 2, so a file of one block must not count as having specified
        // them.
        EXPECT_EQ(cfg.groupMembersSpecified, c.blocks >= 2 ? 1 : 0);
        for (int b = 1; b <= 6; ++b) {
            SCOPED_TRACE("block " + std::to_string(b));
            // Blocks the file is too short to hold must show the defaults, not bytes left over
            // from reading.
            const bool fromFile = b <= c.blocks;
            EXPECT_EQ(block_of(now, b), block_of(fromFile ? file : defaults, b));
        }
    }
}

// Every file here has the full size, so only the contents decide. Each case makes one change to a
// record that loads; the first case changes nothing and proves the starting point good. A refused
// record must also leave the defaults behind, although its bytes had already been read.
TEST(FileLoad, LoadedDataIsTested) {
    struct Case {
        const char* what;
        std::function<void(RadioRecord&)> change;
        bool loads;
        int model;
    };
    // The timer rows show the rule from both sides: 0, 120 and 990 load, while 15, 995, 1000 and
    // -10 do not, which fits steps of 10 from 0 to 990. The model name must match in full and in
    // case, and the seven letters of V460XYZ fill the field and leave no room for a NUL. The step
    // is compared closely enough that 6.2500001 is not taken for 6.25.
    const Case cases[] = {
        {"V460, 6.25 kHz, 120 s", [](RadioRecord&) {}, true, 1},
        {"V410 first row", [](RadioRecord& r) { std::strcpy(r.modelName, "V410"); }, true, 0},
        {"V480 10 kHz",
         [](RadioRecord& r) {
             // Model and step change together because the step must be one the model offers: 12.5
             // kHz is refused for the V460 below but loads with a V480 in
             // LoadThenSaveGivesBackEveryByte.
             std::strcpy(r.modelName, "V480");
             r.synthStepKHz = 10.0;
         },
         true, 2},
        {"timer 0", [](RadioRecord& r) { r.txTimerSec = 0; }, true, 1},
        {"timer 990", [](RadioRecord& r) { r.txTimerSec = 990; }, true, 1},
        {"step 5", [](RadioRecord& r) { r.synthStepKHz = 5.0; }, true, 1},
        {"no model", [](RadioRecord& r) { r.modelName[0] = '\0'; }, false, -1},
        {"unknown model", [](RadioRecord& r) { std::strcpy(r.modelName, "V999"); }, false, -1},
        {"lower case", [](RadioRecord& r) { std::strcpy(r.modelName, "v460"); }, false, -1},
        {"prefix only", [](RadioRecord& r) { std::strcpy(r.modelName, "V46"); }, false, -1},
        {"name without NUL", [](RadioRecord& r) { std::memcpy(r.modelName, "V460XYZ", 7); }, false, -1},
        {"step of another model", [](RadioRecord& r) { r.synthStepKHz = 12.5; }, false, -1},
        {"step nearly 6.25", [](RadioRecord& r) { r.synthStepKHz = 6.2500001; }, false, -1},
        {"timer 995", [](RadioRecord& r) { r.txTimerSec = 995; }, false, -1},
        {"timer 15", [](RadioRecord& r) { r.txTimerSec = 15; }, false, -1},
        {"timer 1000", [](RadioRecord& r) { r.txTimerSec = 1000; }, false, -1},
        {"timer -10", [](RadioRecord& r) { r.txTimerSec = -10; }, false, -1},
        // damaged counts and control heads would index past the tables
        {"100 channels", [](RadioRecord& r) { r.channelCount = 100; }, true, 1},
        {"no channel", [](RadioRecord& r) { r.channelCount = 0; }, false, -1},
        {"101 channels", [](RadioRecord& r) { r.channelCount = 101; }, false, -1},
        {"16 groups", [](RadioRecord& r) { r.groupCount = 16; }, true, 1},
        {"17 groups", [](RadioRecord& r) { r.groupCount = 17; }, false, -1},
        {"negative groups", [](RadioRecord& r) { r.groupCount = -1; }, false, -1},
        {"keypad head",
         [](RadioRecord& r) {
             // The two leading blanks are part of the name; without them the same index is
             // refused, as the last case shows.
             std::strcpy(r.controlHeadName, "  KEYPAD");
             r.controlHead = 2;
         },
         true, 1},
        {"head index off its name",
         [](RadioRecord& r) {
             // Both values are good by themselves, since 2 is the index of the keypad head; only
             // the pair is wrong.
             std::strcpy(r.controlHeadName, "ENHANCED");
             r.controlHead = 2;
         },
         false, -1},
        {"head index out of range", [](RadioRecord& r) { r.controlHead = 3; }, false, -1},
        {"unknown head name",
         [](RadioRecord& r) {
             std::strcpy(r.controlHeadName, "KEYPAD");
             r.controlHead = 2;
         },
         false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.start();
        const std::string defaults = image_of(RadioData);
        RadioRecord src = distinct_config(RadioData);
        c.change(src);
        h.write_file("t.dat", image_of(src));
        enter_name(h, "t.dat").key('x');
        // A refused load needs a second 'x' for its second message and Esc for the prompt that
        // follows.
        if (!c.loads) h.key('x').key(KEY_ESC_CODE);
        int result = -1;
        ASSERT_TRUE(h.call([&] { result = file_dialog(1); }));
        EXPECT_EQ(result, c.loads ? 1 : 0);
        EXPECT_EQ(cfg.selectedModel, c.model);
        if (!c.loads) {
            EXPECT_EQ(message_waits(h), LOAD_FAILED("t.dat"));
            EXPECT_EQ(image_of(RadioData), defaults);
        }
    }
}

// The dialogue looks at the name before it clears anything, so these failures keep the user's
// edits, unlike the later failures, which end in the defaults.
TEST(FileLoad, FailuresBeforeReadingLeaveTheDataAlone) {
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> make;
    };
    // A name must lead to an existing normal file. Links are followed, so a link to a device
    // counts as the device and a dangling link as nothing. The last case has the directory but not
    // the file in it.
    const Case cases[] = {
        {"nofile.dat", [](const std::string&) {}},
        {"a+b.dat", [](const std::string&) {}},  // no character test when loading
        {"sub", [](const std::string& d) { mkdir((d + "/sub").c_str(), 0755); }},
        {"fifo", [](const std::string& d) { mkfifo((d + "/fifo").c_str(), 0644); }},
        {"null", [](const std::string& d) { symlink("/dev/null", (d + "/null").c_str()); }},
        {"dangling", [](const std::string& d) { symlink("nowhere.dat", (d + "/dangling").c_str()); }},
        {"sub/inner.dat", [](const std::string& d) { mkdir((d + "/sub").c_str(), 0755); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.start();
        c.make(h.dir);
        // Any value other than the default will do: it would be lost if the record were cleared.
        RadioData.channelCount = 7;  // an edit in progress
        // One 'x' only, because this failure has a single message; a second one would be left
        // waiting and shift the keys after it.
        enter_name(h, c.name).key('x').key(KEY_ESC_CODE);
        int result = -1;
        ASSERT_TRUE(h.call([&] { result = file_dialog(1); }));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(
            message_waits(h),
            (std::vector<MessageWait>{{std::string("Error, ") + c.name + " does not exist in current directory.", 1}}));
        EXPECT_EQ(RadioData.channelCount, 7);
    }
}

// A normal file that cannot be opened (no read permission, or gone by the
// time it is opened): the data is already cleared, the table's message.
TEST(FileLoad, FileThatCannotBeOpenedEndsInTheDefaults) {
    // The injected fault covers the case where the tests run as root and the permission case is
    // skipped.
    for (bool permissionBits : {false, true}) {
        SCOPED_TRACE(permissionBits ? "mode 000" : "open refused");
        if (permissionBits && geteuid() == 0) continue;  // permission bits do not stop root
        Harness h;
        h.start();
        const std::string defaults = image_of(RadioData);
        h.write_file("locked.dat", image_of(distinct_config(RadioData)));
        if (permissionBits)
            chmod((h.dir + "/locked.dat").c_str(), 0);
        else
            file_faults().openReadFails = true;
        // Makes the record differ from the defaults, so the comparison at the end proves that it
        // was cleared and not merely untouched.
        RadioData.channelCount = 7;
        enter_name(h, "locked.dat").key('x').key(KEY_ESC_CODE);
        ASSERT_TRUE(h.call([] { EXPECT_EQ(file_dialog(1), 0); }));
        // The faults are not part of the harness and would otherwise stay set for the next round
        // and the next test.
        file_faults() = FileFaults{};
        EXPECT_EQ(message_waits(h), (std::vector<MessageWait>{{"Error, Can not read locked.dat.", 1}}));
        EXPECT_EQ(image_of(RadioData), defaults);
    }
}

// The name was a normal file when the dialogue looked, but by the time it is
// opened it is gone or has become a FIFO: the load fails without a message
// of its own, without waiting for a writer, and leaves the record alone.
TEST(FileLoad, ReadRefusesWhatIsNoLongerANormalFile) {
    // Calls load_data_file directly, which passes over the dialogue's own look at the name and so
    // gives the same situation as a file that changed between the look and the open.
    Harness h;
    h.start();
    mkfifo((h.dir + "/fifo").c_str(), 0644);
    mkdir((h.dir + "/sub").c_str(), 0755);
    for (const char* name : {"vanished.dat", "fifo", "sub"}) {
        SCOPED_TRACE(name);
        // A record full of values that are not defaults, so that a clearing before the failed open
        // would show.
        RadioRecord r = distinct_config(RadioData);
        const std::string before = image_of(r);
        RecordingNotifier notes;
        LoadResult result;
        ASSERT_TRUE(h.call([&] { result = load_data_file(name, r, &notes); }));
        EXPECT_EQ(result.failure, LoadFailure::CannotOpen);
        EXPECT_FALSE(result.reason().empty());
        EXPECT_EQ(image_of(r), before);
        EXPECT_TRUE(notes.notices.empty());
    }
    EXPECT_TRUE(message_waits(h).empty());
}

// ---------------------------------------------------------------- saving

TEST(FileSave, NewFileIsTheImageOfTheConfiguration) {
    // New names raise no overwrite question and a successful save shows no message, so each round
    // needs only the name and Enter. F3 in enter_name clears the name that the prompt kept from
    // the round before.
    Harness h;
    h.start();
    mkdir((h.dir + "/sub").c_str(), 0755);
    // With this mask a new file made with 0666 ends up as 0640. The saved file has to get those
    // bits although it starts as a temporary file; a private mode such as 0600 would fail the
    // check.
    const mode_t oldMask = umask(027);
    for (const char* name : {"new.dat", "sub/inner.dat", "x:y\\z.#1"}) {
        SCOPED_TRACE(name);
        enter_name(h, name);
        int result = -1;
        ASSERT_TRUE(h.call([&] { result = file_dialog(2); }));
        EXPECT_EQ(result, 1);
        EXPECT_EQ(h.read_file(name), image_of(RadioData));
        EXPECT_EQ(mode_of(h.dir + "/" + name), 0640u);
    }
    // The mask belongs to the whole process, so it is put back for the tests that follow.
    umask(oldMask);
    const std::string saved = h.read_file("new.dat");
    ASSERT_EQ(saved.size(), 9643u);
    // The escape \000 takes three octal digits, so the literal is C, NUL, the digit 1 and NUL. The
    // length 4 is given because the string would otherwise end at the first NUL.
    EXPECT_EQ(saved.substr(9211, 4), std::string("C\0001\0", 4));  // first memory key
    EXPECT_EQ(saved.substr(9485, 2), std::string(2, '\0'));        // selcallActive
    EXPECT_TRUE(message_waits(h).empty());
    EXPECT_EQ(h.beeps(), 0);
    EXPECT_FALSE(temporary_left(h.dir));
    EXPECT_FALSE(temporary_left(h.dir + "/sub"));
}

// Every byte of the six blocks survives a load and a save, also bytes that
// no form would produce: texts without a NUL, yes/no words holding 7, bytes
// after a text's NUL, the reserved areas.
TEST(FileSave, LoadThenSaveGivesBackEveryByte) {
    // Fills a file with random bytes and then sets just the fields that loading tests, so that the
    // load succeeds while all other bytes stay arbitrary. The loaded record is saved at once, and
    // the two files must be equal.
    Harness h;
    h.start();
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(4711);
    std::string file(DATA_FILE_SIZE, '\0');
    for (char& ch : file) ch = static_cast<char>(rng() & 0xFF);
    // Seven bytes, the whole name field: four letters, the NUL that ends the name, and two bytes
    // behind it.
    std::memcpy(&file[0], "V480\0\x7F\x80", 7);  // bytes after the NUL kept
    const double step = 12.5;
    uint64_t bits;
    std::memcpy(&bits, &step, 8);
    // The step is stored low byte first at offsets 7 to 14, whatever the byte order of the
    // machine. For 12.5, which is 0x4029000000000000, offset 13 gets 0x29, offset 14 gets 0x40 and
    // the rest are zero.
    for (int i = 0; i < 8; ++i) file[7 + i] = static_cast<char>(bits >> (8 * i));
    file[15] = static_cast<char>(0xDA);  // txTimerSec 730 = 0x02DA
    file[16] = 0x02;
    // Low byte first, like the timer: 42 and then 0. A random high byte would push the count past
    // 100 and the load would be refused.
    file[19] = 42;  // channelCount 42
    file[20] = 0;
    // The first word of block 2, which starts at 8137; 5 is within the 16 groups allowed.
    file[8137] = 5;  // groupCount 5
    file[8138] = 0;
    // Copies the eight letters and one NUL, so the random bytes behind them stay in the file.
    std::memcpy(&file[9310], "ENHANCED\0", 9);  // control head 1, bytes after the NUL kept
    file[9324] = 1;
    file[9325] = 0;
    h.write_file("in.dat", file);

    // The load waits for 'x' on its success message; the save to a new name waits for nothing.
    enter_name(h, "in.dat").key('x');
    enter_name(h, "out.dat");
    ASSERT_TRUE(h.call([] {
        EXPECT_EQ(file_dialog(1), 1);
        EXPECT_EQ(file_dialog(2), 1);
    }));
    EXPECT_EQ(h.read_file("out.dat"), file);

    // clear/new keeps the reserved block, and the next save writes it back.
    clear_new();
    enter_name(h, "after-clear.dat");
    ASSERT_TRUE(h.call([] { EXPECT_EQ(file_dialog(2), 1); }));
    // The reserved bytes still come from the loaded file, while block 1 is back to the cleared
    // record.
    EXPECT_EQ(block_of(h.read_file("after-clear.dat"), 3), block_of(file, 3));
    EXPECT_EQ(block_of(h.read_file("after-clear.dat"), 1), block_of(image_of(RadioData), 1));
}

// Only Y in either case means yes. Enter and F10 count as no, so a key pressed from habit cannot
// destroy a file.
TEST(FileSave, ExistingFileIsOverwrittenOnlyOnYes) {
    struct Case {
        int key;
        bool overwrites;
    };
    const Case cases[] = {{'Y', true},     {'y', true},           {'n', false},
                          {'N', false},    {KEY_ESC_CODE, false}, {KEY_ENTER_CODE, false},
                          {KEY_F10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("answer " + std::to_string(c.key));
        Harness h;
        h.start();
        h.write_file("old.dat", "old contents");
        // An unusual mode, so it shows whether the overwritten file keeps the old permissions or
        // gets those of a new file.
        chmod((h.dir + "/old.dat").c_str(), 0604);
        enter_name(h, "old.dat").key(c.key);
        // After a no the dialogue asks for a name again and needs Esc; after a yes it saves and
        // returns by itself.
        if (!c.overwrites) h.key(KEY_ESC_CODE);
        int result = -1;
        ASSERT_TRUE(h.call([&] { result = file_dialog(2); }));
        EXPECT_TRUE(h.ever_showed("file already exists, overwrite ?  y/n :"));
        EXPECT_EQ(result, c.overwrites ? 1 : 0);
        EXPECT_EQ(h.read_file("old.dat"), c.overwrites ? image_of(RadioData) : "old contents");
        EXPECT_EQ(mode_of(h.dir + "/old.dat"), 0604u);
        EXPECT_EQ(h.beeps(), 0);
        EXPECT_TRUE(message_waits(h).empty());
    }
}

// Saving through a symbolic link replaces the file it names; the link stays.
TEST(FileSave, SymbolicLinkStaysALink) {
    Harness h;
    h.start();
    mkdir((h.dir + "/real").c_str(), 0755);
    h.write_file("real/target.dat", "old");
    symlink("real/target.dat", (h.dir + "/link.dat").c_str());
    enter_name(h, "link.dat").key('Y');
    ASSERT_TRUE(h.call([] { EXPECT_EQ(file_dialog(2), 1); }));
    // lstat looks at the link itself; stat would follow it and report the normal file even if the
    // link were intact.
    struct stat st {};
    ASSERT_EQ(lstat((h.dir + "/link.dat").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(h.read_file("real/target.dat"), image_of(RadioData));
    // Looks beside the target, in the directory whose entry the save replaces.
    EXPECT_FALSE(temporary_left(h.dir + "/real"));
}

TEST(FileSave, IllegalCharactersAreRefused) {
    const std::string illegal = " !()+,;<=>?[]`'{|}~";  // '*' makes a pattern instead
    for (char bad : illegal) {
        const std::string name = std::string("a") + bad + "b.dat";
        SCOPED_TRACE(name);
        Harness h;
        h.start();
        // The name is refused before anything is created: one message, then the prompt again,
        // which Esc ends.
        enter_name(h, name).key('x').key(KEY_ESC_CODE);
        int result = -1;
        ASSERT_TRUE(h.call([&] { result = file_dialog(2); }));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(message_waits(h), (std::vector<MessageWait>{{"Error, Illegal character used in filename.", 1}}));
        EXPECT_FALSE(h.file_exists(name));
    }
    // Asks the function directly, because the dialogue would take a name with '*' as a pattern and
    // list files. Colons, backslashes and hyphens are legal, so a DOS path passes.
    EXPECT_EQ(filename_is_legal("*.dat"), 0);
    EXPECT_EQ(filename_is_legal("C:\\DATA\\RADIO-1.DAT"), 1);
}

// The failure rows of a save, each with its messages in order; the old file
// is never harmed and no temporary file is left behind.
TEST(FileSave, FailedSaveKeepsTheOldFile) {
    // make prepares the directory, fault sets the injected error, and waits holds the messages in
    // the order they must come. The number of waits also decides how many keys are queued.
    struct Case {
        const char* what;
        const char* name;
        std::function<void(const std::string& dir)> make;
        std::function<void()> fault;
        std::vector<MessageWait> waits;
    };
    auto nothing = [](const std::string&) {};
    auto healthy = [] {};
    // The pair shared by all names that cannot be opened for writing: first the cause, then the
    // general failure.
    auto cantOpen = [](const std::string& n) {
        return std::vector<MessageWait>{{"Error, Can not open " + n, 1}, {"Error, Fail to write to " + n + ".", 2}};
    };
    const std::vector<MessageWait> shortWrite = {{"Error, Fail to save data to file.", 1},
                                                 {"Error, Fail to write to keep.dat.", 2}};
    // A failed flush and a failed rename are told with the same words as a failed close, so the
    // three faults share this list.
    const std::vector<MessageWait> closeFails = {{"Error, Fail to close keep.dat.", 1},
                                                 {"Error, Fail to write to keep.dat.", 2}};
    // The first five names fail before any byte is written. The short writes then stop early in
    // block 1, after 100 bytes, and at 9642, one byte before the end of the 9643, so even the last
    // byte missing must count as a failure.
    const Case cases[] = {
        {"directory does not exist", "nodir/x.dat", nothing, healthy, cantOpen("nodir/x.dat")},
        {"name is a directory", "sub", [](const std::string& d) { mkdir((d + "/sub").c_str(), 0755); }, healthy,
         cantOpen("sub")},
        {"name is a FIFO", "fifo", [](const std::string& d) { mkfifo((d + "/fifo").c_str(), 0644); }, healthy,
         cantOpen("fifo")},
        {"name is a link to a device", "full",
         [](const std::string& d) { symlink("/dev/full", (d + "/full").c_str()); }, healthy, cantOpen("full")},
        {"dangling link", "dangling", [](const std::string& d) { symlink("nodir/none", (d + "/dangling").c_str()); },
         healthy, cantOpen("dangling")},
        {"write short in block 1", "keep.dat", nothing, [] { file_faults().shortWriteAfter = 100; }, shortWrite},
        {"write short in block 6", "keep.dat", nothing, [] { file_faults().shortWriteAfter = 9642; }, shortWrite},
        {"flush fails", "keep.dat", nothing, [] { file_faults().syncFails = true; }, closeFails},
        {"close fails", "keep.dat", nothing, [] { file_faults().closeFails = true; }, closeFails},
        {"rename fails", "keep.dat", nothing, [] { file_faults().renameFails = true; }, closeFails},
        {"write short and close fails",
         "keep.dat",
         nothing,
         [] {
             // Two errors in one save: the write stops at the first byte and the close fails too.
             // Both are told, followed by the general message, so three waits are expected.
             file_faults().shortWriteAfter = 0;
             file_faults().closeFails = true;
         },
         {{"Error, Fail to save data to file.", 1},
          {"Error, Fail to close keep.dat.", 2},
          {"Error, Fail to write to keep.dat.", 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.start();
        h.write_file("keep.dat", "the good file");
        c.make(h.dir);
        c.fault();
        enter_name(h, c.name);
        // Only keep.dat exists as a normal file and raises the overwrite question. For the other
        // names a Y would be taken as the answer to a message and shift the keys.
        if (std::string(c.name) == "keep.dat") h.key('Y');
        for (size_t i = 0; i < c.waits.size(); ++i) h.key('x');
        h.key(KEY_ESC_CODE);
        int result = -1;
        ASSERT_TRUE(h.call([&] { result = file_dialog(2); }));
        // Cleared before the checks, so that neither they nor the next case run with the fault
        // still set.
        file_faults() = FileFaults{};
        EXPECT_EQ(result, 0);
        EXPECT_EQ(message_waits(h), c.waits);
        // Checked for every case, also those that saved under another name.
        EXPECT_EQ(h.read_file("keep.dat"), "the good file");
        EXPECT_FALSE(temporary_left(h.dir));
    }
}

// Permission bits do not stop root: when the tests run as root, fn runs in a
// child process as the unprivileged user "nobody" (who is given `dir`).
// Returns fn's verdict.
bool as_unprivileged(const std::string& dir, const std::function<bool()>& fn) {
    // Without root there is nothing to give up, and fn runs in this process. Otherwise only its
    // verdict comes back from the child: failed EXPECTs and changed variables would stay there, so
    // fn has to check everything itself and return a bool.
    if (geteuid() != 0) return fn();
    const uid_t nobody = 65534;
    // The child has to be able to create files in the directory, which belongs to root until now.
    if (chown(dir.c_str(), nobody, nobody) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        const bool ok = setgid(nobody) == 0 && setuid(nobody) == 0 && fn();
        // Leaves without the exit handlers and stream flushes inherited from the parent, which
        // would otherwise run twice.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // A child ended by a signal counts as a failure, as does any exit code but 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file the user may not write is not replaced, even after "Y" to the
// overwrite question: the save fails as a file that cannot be opened.
TEST(FileSave, WriteProtectedFileIsNotReplaced) {
    Harness h;
    h.start();
    // Queued before the fork, so a child has its own copy of the keys. The Y answers the overwrite
    // question, the two 'x' the messages and Esc the prompt.
    enter_name(h, "locked.dat").key('Y').key('x').key('x').key(KEY_ESC_CODE);
    const bool ok = as_unprivileged(h.dir, [&] {
        // Written inside fn, so the file belongs to the user who then saves; he owns it and the
        // directory, and only the mode 0444 speaks against writing.
        h.write_file("locked.dat", "the protected file");
        if (chmod((h.dir + "/locked.dat").c_str(), 0444) != 0) return false;
        int result = -1;
        if (!h.call([&] { result = file_dialog(2); })) return false;
        const std::vector<MessageWait> expected = {{"Error, Can not open locked.dat", 1},
                                                   {"Error, Fail to write to locked.dat.", 2}};
        return result == 0 && message_waits(h) == expected && h.read_file("locked.dat") == "the protected file" &&
               mode_of(h.dir + "/locked.dat") == 0444u && !temporary_left(h.dir);
    });
    EXPECT_TRUE(ok);
}

// A real short write: the file size limit stops the writes part-way, as a
// full disk would, even for root.
TEST(FileSave, FullDiskPartWayKeepsTheOldFile) {
    Harness h;
    h.start();
    h.write_file("keep.dat", "the good file");
    enter_name(h, "keep.dat").key('Y').key('x').key('x').key(KEY_ESC_CODE);

    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // Less than the 9643 bytes of a data file, so the save cannot finish. Only the soft limit is
    // lowered, which lets a process without root raise it again afterwards.
    small.rlim_cur = 9000;  // inside block 2
    // By default this signal ends the process; when it is ignored, the write fails with an error
    // that the save can report.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = -1;
    bool ran = h.call([&] { result = file_dialog(2); });
    // Limit and handler are restored before any assertion, since a failed ASSERT leaves the test
    // at once and both apply to the whole process.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(ran);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(message_waits(h), (std::vector<MessageWait>{{"Error, Fail to save data to file.", 1},
                                                          {"Error, Fail to write to keep.dat.", 2}}));
    EXPECT_EQ(h.read_file("keep.dat"), "the good file");
    EXPECT_FALSE(temporary_left(h.dir));
}

// A program ended by a signal while a save is in progress (here: while the
// save tells that it is writing, its temporary file open) runs the exit
// hooks, and they remove the temporary file; the old file stays.
TEST(FileSave, ExitHooksRemoveTheTemporaryFile) {
    // Keeps the recording of its base and then calls back into the test, which gives a place to
    // act in the middle of a save.
    struct HookingNotifier : RecordingNotifier {
        std::function<void()> onNotice;
        void notice(const Notice& n) override {
            RecordingNotifier::notice(n);
            onNotice();
        }
    };
    Harness h;
    h.start();
    h.write_file("keep.dat", "the good file");
    HookingNotifier notes;
    bool sawTemporary = false, goneAfterHooks = false;
    notes.onNotice = [&] {
        // Waits for the first notice at which the temporary file exists. The flag is set before
        // the hooks run, so they run once even if more notices follow.
        if (!sawTemporary && temporary_left(h.dir)) {
            sawTemporary = true;
            // Runs the hooks without ending the process, so the save goes on afterwards and finds
            // its file gone.
            run_exit_hooks();
            goneAfterHooks = !temporary_left(h.dir);
        }
    };
    const SaveResult res = save_data_file(h.dir + "/keep.dat", RadioData, &notes);
    EXPECT_TRUE(sawTemporary);
    EXPECT_TRUE(goneAfterHooks);
    // The file was taken away under the save: the rename fails, and says so.
    EXPECT_FALSE(res.ok());
    EXPECT_FALSE(res.reason().empty());
    // The old file was never touched, because the new contents only take its place at the rename.
    EXPECT_EQ(h.read_file("keep.dat"), "the good file");
    EXPECT_FALSE(temporary_left(h.dir));
}

// ---------------------------------------------------------------- the dialogue

TEST(FileDialog, EscOrEmptyNameLeavesEverythingAlone) {
    Harness h;
    h.start();
    // A file that would load, so that a load started by mistake would change the record and show
    // in the comparison.
    h.write_file("a.dat", image_of(distinct_config(RadioData)));
    RadioData.channelCount = 7;
    const std::string before = image_of(RadioData);

    // Esc while a name is being typed puts the previous name back.
    enter_name(h, "first.dat");  // saved: remembered as the last name
    h.key(KEY_F3).type("a.dat").key(KEY_ESC_CODE);
    // F3 clears the remembered name, so Enter gives an empty one; this is for the third dialogue.
    h.key(KEY_F3).key(KEY_ENTER_CODE);
    ASSERT_TRUE(h.call([] {
        EXPECT_EQ(file_dialog(2), 1);
        EXPECT_EQ(file_dialog(1), 0);
        // The prompt already held a.dat when Esc came; the buffer must be back at the name that
        // was last entered.
        EXPECT_STREQ(filename_buffer(), "first.dat");
        EXPECT_EQ(file_dialog(1), 0);
    }));
    EXPECT_EQ(image_of(RadioData), before);
    EXPECT_EQ(h.beeps(), 0);
    EXPECT_TRUE(message_waits(h).empty());
}

TEST(FileDialog, PromptShowsTheLastName) {
    Harness h;
    h.start();
    enter_name(h, "keepme.dat");
    h.key(KEY_ESC_CODE);
    ASSERT_TRUE(h.call([] {
        file_dialog(2);
        file_dialog(2);
    }));
    // The last screen recorded is the one at Esc, when the second dialogue had drawn its prompt
    // with the name kept from the first.
    const Screen& atEsc = h.backend.screens_at_keys().back();
    EXPECT_NE(atEsc.row_text(13).find("Enter filename: keepme.dat"), std::string::npos) << atEsc.text();
    EXPECT_NE(atEsc.row_text(22).find("Enter a filename,   *.* for directory  or   ESC to main menu"),
              std::string::npos);
}

TEST(FileDialog, PatternInAnEmptyDirectory) {
    {
        // When loading, a pattern without a match is an error with its own message, which takes
        // the 'x'.
        Harness h;
        h.start();
        enter_name(h, "*.*").key('x').key(KEY_ESC_CODE);
        ASSERT_TRUE(h.call([] { EXPECT_EQ(file_dialog(1), 0); }));
        EXPECT_EQ(message_waits(h), (std::vector<MessageWait>{{"Error, No files match this criteria.", 1}}));
    }
    {
        // When saving, an empty directory is nothing unusual: no message, so Esc goes straight to
        // the prompt.
        Harness h;
        h.start();
        enter_name(h, "*.*").key(KEY_ESC_CODE);
        ASSERT_TRUE(h.call([] { EXPECT_EQ(file_dialog(2), 0); }));
        EXPECT_TRUE(message_waits(h).empty());
        EXPECT_EQ(h.beeps(), 0);
    }
}

TEST(FileDialog, DirectoryListsNormalFilesByName) {
    struct Case {
        const char* pattern;
        const char* firstLine;  // the directory window's first row
    };
    // The expected rows show the rules: names sorted by byte value, so README comes before the
    // small letters; names with a leading dot, directories and FIFOs left out; a link to a normal
    // file kept. As in DOS, *.* also matches a name without a dot. A pattern with a directory
    // lists the bare names.
    const Case cases[] = {
        {"*.dat", "a.dat        b.dat        link.dat"},
        {"*.*", "README       a.dat        b.dat        c.txt        link.dat"},
        {"*", "README       a.dat        b.dat        c.txt        link.dat"},
        {"?.*", "a.dat        b.dat        c.txt"},
        {"sub/*.dat", "inner.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Loading and saving must list alike, so each pattern runs in both modes.
        for (int mode : {1, 2}) {
            Harness h;
            h.start();
            for (const char* n : {"b.dat", "a.dat", "c.txt", "README", ".hidden.dat", "sub/inner.dat"}) {
                if (std::string(n) == "sub/inner.dat") mkdir((h.dir + "/sub").c_str(), 0755);
                h.write_file(n, "x");
            }
            mkdir((h.dir + "/dir.dat").c_str(), 0755);
            mkfifo((h.dir + "/fifo.dat").c_str(), 0644);
            symlink("a.dat", (h.dir + "/link.dat").c_str());
            enter_name(h, c.pattern).key(KEY_ESC_CODE);
            ASSERT_TRUE(h.call([&] { EXPECT_EQ(file_dialog(mode), 0); }));
            // The listing stays on the screen while the next name is typed.
            const Screen& s = h.backend.screens_at_keys().back();
            // The row inside the window's frame is 65 characters wide, which is five columns of
            // 13; README, for example, is followed by seven blanks. Trimming removes the blanks
            // behind the last name.
            EXPECT_EQ(trimmed(s.row_text(3).substr(7, 65)), c.firstLine) << s.text();
            EXPECT_NE(s.row_text(2).find(std::string("< DIR ") + c.pattern + " >"), std::string::npos);
            EXPECT_EQ(h.beeps(), 0);
        }
    }
}

TEST(FileDialog, LongListingScrolls) {
    Harness h;
    h.start();
    for (int i = 0; i < 40; ++i) {
        char n[16];
        // The leading zero makes the order by name the same as the order by number, so f39.dat is
        // surely the last one listed.
        std::snprintf(n, sizeof n, "f%02d.dat", i);
        h.write_file(n, "x");
    }
    enter_name(h, "*.dat").key(KEY_ESC_CODE);
    ASSERT_TRUE(h.call([] { file_dialog(1); }));
    const std::string s = h.backend.screens_at_keys().back().text();
    // Forty names at five to a row take eight rows. The last name visible and the first one gone
    // proves that the window scrolled to the end.
    EXPECT_NE(s.find("f39.dat"), std::string::npos) << s;
    EXPECT_EQ(s.find("f00.dat"), std::string::npos) << s;
}

TEST(FileDialog, FormWindowIsCurrentAfterwards) {
    Harness h;
    h.start();
    // Keys for two dialogues: the first ends by saving, the second by Esc. Both ways out must give
    // the caller its window back.
    enter_name(h, "saved.dat");
    h.key(KEY_ESC_CODE);
    ASSERT_TRUE(h.call([] {
        int formWindow = win_create(5, 40, 17, 1);
        win_show(formWindow, 1, 1);
        EXPECT_EQ(file_dialog(2), 1);
        EXPECT_EQ(win_current(-1), formWindow);
        EXPECT_EQ(file_dialog(1), 0);
        EXPECT_EQ(win_current(-1), formWindow);
    }));
}

// The whole program: load from the Disk menu, save under another name, and
// "program radio" stopping at the validation of the loaded data.
TEST(FileDialog, FromTheMainMenu) {
    Harness run;
    clear_new();  // the defaults, to build the file from (start-up clears again)
    RadioRecord src = distinct_config(RadioData);
    src.groupCount = 0;
    // 146012 kHz is 29202.4 steps of 5 and 23361.92 steps of 6.25. Loading does not look at this,
    // so the file loads and the fault only appears on programming the radio.
    src.rxFreqMHz[0] = 146.012;  // off the raster: only validation notices
    const std::string file = image_of(src);
    run.write_file("in.dat", file);
    run.key('x');                                           // banner
    run.key(KEY_ENTER_CODE);                                // Disk / load a file
    enter_name(run, "in.dat").key('x');                     // loaded
    run.key(KEY_DOWN_CODE).key(KEY_ENTER_CODE);             // Disk / save a file
    enter_name(run, "out.dat");                             // saved
    run.key(KEY_RIGHT_CODE).type("p").key(KEY_ENTER_CODE);  // Radio / program radio
    run.key('x');                                           // the validation message
    run.key(KEY_ESC_CODE).key(KEY_ENTER_CODE);              // Quit / exit
    EXPECT_EQ(run.run(), 0);
    // Equal to the file that was loaded, so passing through the menus changed nothing in the
    // record.
    EXPECT_EQ(run.read_file("out.dat"), file);
    EXPECT_EQ(message_waits(run),
              (std::vector<MessageWait>{{"", 0},
                                        {"file has been successfully read", 0},
                                        {"Error, Rx frequency of channel 1 not divisible by 5 or 6.25 kHz.", 1}}));
}

// F7 inside a running form saves the configuration and the form goes on:
// it keeps the keyboard and the key line is back on the message line.
TEST(FileDialog, SaveKeyInsideAForm) {
    Harness run;
    run.key('x');                                                    // banner
    run.key(KEY_RIGHT_CODE).key(KEY_RIGHT_CODE).key(KEY_DOWN_CODE);  // Edit / options
    run.key(KEY_ENTER_CODE);
    run.key(KEY_F7);
    enter_name(run, "f7.dat");
    run.type("N");                              // typed into the form, not the dialogue
    run.key(KEY_F10);                           // the form ends
    run.key(KEY_ESC_CODE).key(KEY_ENTER_CODE);  // Quit / exit
    EXPECT_EQ(run.run(), 0);
    const auto& screens = run.backend.screens_at_keys();
    // The last three keys are F10, Esc and Enter, so the third screen from the end is the one at
    // F10, with the N already typed. It must show the form's key line again and no trace of the
    // file prompt.
    ASSERT_GE(screens.size(), 3u);
    const std::string atN = screens[screens.size() - 3].text();
    EXPECT_NE(atN.find("F7 save data"), std::string::npos) << atN;
    EXPECT_EQ(atN.find("Enter filename:"), std::string::npos) << atN;
    EXPECT_EQ(run.read_file("f7.dat").size(), DATA_FILE_SIZE);
    EXPECT_EQ(run.beeps(), 0);
}
