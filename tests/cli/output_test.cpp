// Output files: whole or not at all, and an existing file only with --force.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "cli/output.h"
#include "config/file_io.h"
#include "scratch_dir.h"
#include "support/file_link.h"

namespace fs = std::filesystem;

// The tests work on real files in a scratch folder and compare the returned status, the bytes left
// under the final name and the folder's listing. The first two call check_output and then
// write_output on the same path, the way a run asks early and writes late. The last two hand in
// FileFaults so that one step of a save fails on purpose. LogOutput goes through open, writing to
// its stream and finish, and only finish tells whether the file was put in place.
TEST(CliOutput, WrittenWholeRefusedWhenThereUnlessForced) {
    struct Case {
        const char* what;
        std::function<bool(ScratchDir&, std::string*)> make;  // false: the case cannot be made here
        const char* name;
        bool force;
        // What check_output must answer, then what write_output must answer. Nothing touches the
        // path between the two calls, so both hold the same status in every row.
        OutputStatus check, write;
        const char* after;  // the file's bytes afterwards ("" none)
    };
    auto nothing = [](ScratchDir&, std::string*) { return true; };
    auto old = [](ScratchDir& d, std::string*) {
        d.write("out.dat", "old bytes");
        return true;
    };
    // The link points to "nowhere", which does not exist, yet the link itself must count as an
    // existing file. Force replaces a file but not a folder, so that row expects Failed, not
    // Written.
    const Case cases[] = {
        {"new file", nothing, "out.dat", false, OutputStatus::Written, OutputStatus::Written, "new bytes"},
        {"existing, no force", old, "out.dat", false, OutputStatus::Exists, OutputStatus::Exists, "old bytes"},
        {"existing, force", old, "out.dat", true, OutputStatus::Written, OutputStatus::Written, "new bytes"},
        {"dangling link, no force",
         [](ScratchDir& d, std::string* why) { return make_file_link("nowhere", d.file("out.dat"), why); }, "out.dat",
         false, OutputStatus::Exists, OutputStatus::Exists, ""},
        {"folder of that name, force",
         [](ScratchDir& d, std::string*) { return fs::create_directory(d.file("out.dat")); }, "out.dat", true,
         OutputStatus::Failed, OutputStatus::Failed, ""},
        {"missing folder", nothing, "no/such/out.dat", false, OutputStatus::Failed, OutputStatus::Failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir d;
        std::string why;
        if (!c.make(d, &why)) {
            std::printf("[  SKIPPED ] the case %s: %s\n", c.what, why.c_str());
            continue;
        }
        const std::string path = d.file(c.name);
        // The check must leave nothing behind: a file created here would make the unforced write
        // of the "new file" row return Exists.
        OutputResult checked = check_output(path, c.force);
        EXPECT_EQ(checked.status, c.check) << checked.message;
        OutputResult written = write_output(path, "new bytes", c.force);
        EXPECT_EQ(written.status, c.write) << written.message;
        if (written.status == OutputStatus::Exists) {
            EXPECT_NE(written.message.find("--force"), std::string::npos) << written.message;
        }
        if (written.status == OutputStatus::Failed) {
            EXPECT_NE(written.message.find(path), std::string::npos) << written.message;
        }
        std::error_code ec;
        // An empty after means there are no bytes to compare. fs::exists follows links, so the
        // dangling link and the missing folder both give false and end here; only the folder row
        // goes on, to show that the folder was not replaced.
        if (*c.after) {
            EXPECT_EQ(d.read(c.name), c.after);
        } else if (fs::exists(path, ec)) {
            EXPECT_TRUE(fs::is_directory(path, ec));
        }
        // No temporary file is left beside it.
        for (const std::string& n : d.names()) EXPECT_EQ(n.find(".zeprad-save"), std::string::npos) << n;
    }
}

TEST(CliOutput, AFileThatAppearsDuringTheRunIsNotReplacedWithoutForce) {
    // A long read checks its output first and writes it at the end; a file
    // made in between (another run, the user) is kept.
    ScratchDir d;
    const std::string path = d.file("radio.dat");
    ASSERT_EQ(check_output(path, false).status, OutputStatus::Written);
    d.write("radio.dat", "made meanwhile");
    // write_output has to look again for itself; relying on the earlier Written answer would
    // overwrite the newer file.
    EXPECT_EQ(write_output(path, "read from the radio", false).status, OutputStatus::Exists);
    EXPECT_EQ(d.read("radio.dat"), "made meanwhile");
    EXPECT_EQ(d.names(), std::vector<std::string>{"radio.dat"});
}

TEST(CliOutput, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    ScratchDir d;
    d.write("out.txt", "old report");
    // All three rounds share one folder, so each also depends on the one before having left the
    // old report alone. Force is on, because otherwise the existing file would give Exists before
    // any fault could matter.
    for (int fault = 0; fault < 3; ++fault) {
        SCOPED_TRACE(fault);
        FileFaults f;
        // The write stops after 3 of the 10 bytes of "new report".
        if (fault == 0) f.shortWriteAfter = 3;
        if (fault == 1) f.syncFails = true;
        if (fault == 2) f.renameFails = true;
        OutputResult r = write_output(d.file("out.txt"), "new report", true, &f);
        EXPECT_EQ(r.status, OutputStatus::Failed);
        EXPECT_EQ(d.read("out.txt"), "old report");
        EXPECT_EQ(d.names(), std::vector<std::string>{"out.txt"});
    }
}

TEST(CliOutput, ATranscriptIsPutInPlaceWholeOrNotAtAll) {
    struct Case {
        const char* what;
        int shortWriteAfter;  // -1: the disk takes every byte
        bool syncFails;
        OutputStatus finished;
        const char* says;   // part of the warning
        const char* after;  // the file's bytes afterwards
    };
    const Case cases[] = {
        {"every byte written", -1, false, OutputStatus::Written, "", "new transcript\n"},
        {"the disk fills", 5, false, OutputStatus::Failed, "No space left on device; it was not kept.", "old log"},
        {"the flush to disk fails", -1, true, OutputStatus::Failed, "Input/output error", "old log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("run.log", "old log");
        FileFaults faults;
        faults.shortWriteAfter = c.shortWriteAfter;
        faults.syncFails = c.syncFails;
        LogOutput log;
        // Written from open only means that the transcript can be started. Force is needed since
        // run.log is already there.
        ASSERT_EQ(log.open(dir.file("run.log"), true, &faults).status, OutputStatus::Written);
        // The result is not checked here: stdio may still hold these 15 bytes in its buffer, so a
        // full disk need not show before finish.
        std::fputs("new transcript\n", log.stream());
        EXPECT_EQ(dir.read("run.log"), "old log") << "nothing in place while the run goes";
        const OutputResult r = log.finish();
        EXPECT_EQ(r.status, c.finished);
        // The first row's empty text is found in any message, so only the failing rows test the
        // wording.
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
        EXPECT_EQ(dir.read("run.log"), c.after);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"run.log"}) << "no temporary left";
    }
}
