// Every output of the command line under one set of rules, the transcript
// of --log included: refused when it exists without --force, never an input
// of the same command, written whole or not at all (a small file system
// that fills), never blocked by a FIFO nobody reads, never written through
// a link that another user planted in a shared folder; and what a save
// killed outright left behind is cleared by the next save in its folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli_run.h"
#include "support/radiosim_process.h"

namespace {

const std::string SIMULATOR = ZEPRAD_SIMULATOR;

// An empty part is found in any text, so a case with no expected message would pass whatever the
// run printed.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A tmpfs of a few pages mounted on a folder of dir, filled up to `room`
// bytes free. Empty path when mounting is not permitted here.
struct SmallDisk {
    // Set only once the mount has succeeded: after a failed mkdir or mount it stays empty, which
    // the test reads as a reason to skip and the destructor as nothing to unmount.
    std::string path;
    SmallDisk(const ScratchDir& dir, size_t room) {
        const std::string target = dir.file("small");
        if (::mkdir(target.c_str(), 0755) != 0) return;
        // The size option makes the file system run out of room after 64 KiB, so a test can fill
        // it in a few writes. Mounting normally needs root, and a refusal here leaves path empty.
        if (::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=64k") != 0) return;
        path = target;
        // Fill it, then free what the test wants free.
        const std::string filler = target + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
        const std::string block(4096, 'x');
        // The loop ends at the first write that stores nothing, which on a full tmpfs is the one
        // that fails with ENOSPC. A short write before it still counts as progress.
        while (::write(fd, block.data(), block.size()) > 0) {}
        const off_t full = ::lseek(fd, 0, SEEK_END);
        ::close(fd);
        // With full at 65536 and room at 2048, the filler is cut to 63488 bytes. A filler no
        // larger than room is cut to 0, because the difference would otherwise be negative and
        // truncate refuses a negative length.
        if (::truncate(filler.c_str(), full > static_cast<off_t>(room) ? full - static_cast<off_t>(room) : 0) != 0)
            path.clear();
    }
    ~SmallDisk() {
        // MNT_DETACH takes the mount out of the tree even if something still has it open. The disk
        // has to be declared after its ScratchDir, so that it is destroyed first and the folder is
        // no longer a mount point when the ScratchDir goes.
        if (!path.empty()) ::umount2(path.c_str(), MNT_DETACH);
    }
    // Leaves out just "." and "..", so hidden temporaries such as .zeprad-save-* are listed too.
    // The order is that of readdir, unsorted, and a folder that cannot be opened gives an empty
    // list.
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        if (DIR* d = ::opendir(path.c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") n.push_back(e->d_name);
            ::closedir(d);
        }
        return n;
    }
};

// A folder like /tmp (sticky, writable by all) in dir, and a link in it
// that the user nobody makes. False when this test cannot act as another user.
bool plant_as_nobody(const std::string& target, const std::string& link) {
    // Only root can have runuser take on another user without a password.
    if (::geteuid() != 0) return false;
    // The shell gets both paths in single quotes, so spaces are fine but a path must not hold a
    // single quote itself. ln fails when the link already exists, and that also comes back as
    // false.
    const std::string cmd = "runuser -u nobody -- ln -s '" + target + "' '" + link + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace

// The refused cases share one folder and each must leave it as it was, so the order of the table
// does not matter. The run that does replace old.log has to come after them.
TEST(CliLogFile, FollowsTheRulesOfEveryOutput) {
    ScratchDir dir;
    dir.write("fleet.dat", demo_data_file());
    dir.write("old.log", "old transcript");
    ::mkfifo(dir.file("nobody-reads").c_str(), 0644);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exit;
        std::string says;
    };
    // The cases with --force show that it permits replacing an old file but never lifts the ban on
    // naming an input. The name ./fleet.dat is the same file spelt differently, so comparing the
    // arguments as text would miss it.
    const Case cases[] = {
        {"an existing log without --force",
         {"read", "--demo", "-o", "a.dat", "--log", "old.log"},
         2,
         "Error, old.log already exists; give --force to replace it."},
        {"the data file programmed",
         {"program", "fleet.dat", "--demo", "--log", "fleet.dat"},
         2,
         "zeprad program: --log must not name the input fleet.dat"},
        {"the data file programmed, with --force",
         {"program", "fleet.dat", "--demo", "--log", "./fleet.dat", "--force"},
         2,
         "zeprad program: --log must not name the input fleet.dat"},
        {"the file verified",
         {"verify", "fleet.dat", "--demo", "--log", "fleet.dat", "--force"},
         2,
         "--log must not name the input"},
        {"the file the read writes",
         {"read", "--demo", "-o", "a.dat", "--log", "a.dat"},
         2,
         "--log must not name the output a.dat"},
        {"a report over its own input",
         {"report", "fleet.dat", "-o", "fleet.dat", "--force"},
         2,
         "zeprad report: -o must not name the input fleet.dat"},
        {"a FIFO nobody reads",
         {"read", "--demo", "-o", "a.dat", "--log", "nobody-reads"},
         2,
         "Error, Fail to write to nobody-reads: nothing reads it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opening a FIFO for writing normally blocks until a reader comes; the time limit turns
        // such a hang into a failed case.
        CliRun run = run_cli(c.args, {.timeoutMs = 30'000, .dir = dir.path});
        EXPECT_EQ(run.exit, c.exit) << run.err;
        EXPECT_TRUE(has(run.err, c.says)) << run.err;
        EXPECT_EQ(dir.read("fleet.dat"), demo_data_file());
        EXPECT_EQ(dir.read("old.log"), "old transcript");
        // The read cases name a.dat as their output, so its absence shows that the refusal came
        // before any data was saved.
        EXPECT_FALSE(dir.exists("a.dat"));
    }
    // With --force the old log is replaced by the whole transcript.
    CliRun forced = run_cli({"read", "--demo", "-o", "a.dat", "--log", "old.log", "--force"}, {.dir = dir.path});
    EXPECT_EQ(forced.exit, 0) << forced.err;
    // The transcript spells the carriage return as the four characters \x0D; only the \n is a real
    // control character.
    EXPECT_TRUE(has(dir.read("old.log"), " -> V\\x0D\n"));
}

TEST(CliLogFile, AFleetKeepsOldLogsWithoutForce) {
    RadiosimProcess a(SIMULATOR, {"--pty", "--demo-config"});
    RadiosimProcess b(SIMULATOR, {"--pty", "--demo-config"});
    ASSERT_FALSE(a.path.empty());
    ASSERT_FALSE(b.path.empty());
    ScratchDir dir;
    dir.write("fleet.dat", demo_data_file());
    ::mkdir(dir.file("logs").c_str(), 0755);
    // The log of a fleet radio is named after the last part of its port: /dev/pts/7 gives
    // logs/7.log.
    const std::string stem = a.path.substr(a.path.find_last_of('/') + 1);
    dir.write("logs/" + stem + ".log", "old transcript");
    const std::vector<std::string> args = {"verify", "fleet.dat", "--port", a.path, "--port", b.path, "--log", "logs"};
    CliRun kept = run_cli(args, {.dir = dir.path});
    // Only the first radio has an old log, yet that one conflict must end the whole run with
    // status 2.
    EXPECT_EQ(kept.exit, 2) << kept.err;
    EXPECT_TRUE(has(kept.err, "already exists; give --force to replace it.")) << kept.err;
    EXPECT_EQ(dir.read("logs/" + stem + ".log"), "old transcript");

    // The same command with nothing but --force added, so the different outcome can come from that
    // option alone.
    std::vector<std::string> forced = args;
    forced.push_back("--force");
    CliRun run = run_cli(forced, {.dir = dir.path});
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_TRUE(has(dir.read("logs/" + stem + ".log"), " -> V\\x0D\n"));
}

TEST(CliLogFile, WrittenWholeOrNotAtAllOnADiskThatFills) {
    ScratchDir dir;
    SmallDisk disk(dir, 2048);  // room for part of a transcript (a demo read's is some 4 kB)
    if (disk.path.empty()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exit;
        std::string says;
    };
    // The statuses differ on purpose: a lost transcript is a warning and ends with 1, while a data
    // file that cannot be saved ends with 2. In the first case a.dat goes to the roomy folder, so
    // only the log meets the full disk.
    const Case cases[] = {
        {"a transcript cut short",
         {"read", "--demo", "-o", "a.dat", "--log", disk.path + "/run.log"},
         1,
         "Warning, the transcript " + disk.path +
             "/run.log could not be written whole: No space left on device; it "
             "was not kept."},
        {"a data file that does not fit",
         {"read", "--demo", "-o", disk.path + "/a.dat"},
         2,
         "Error, Fail to write to " + disk.path + "/a.dat: No space left on device."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CliRun run = run_cli(c.args, {.dir = dir.path});
        EXPECT_EQ(run.exit, c.exit) << run.err;
        EXPECT_TRUE(has(run.err, c.says)) << run.err;
        EXPECT_EQ(disk.names(), std::vector<std::string>{"filler"}) << "no part of a file, no temporary";
        ::unlink(dir.file("a.dat").c_str());
    }
    // The loop removed a.dat after each case, so this run needs no --force for it.
    CliRun json =
        run_cli({"read", "--demo", "-o", "a.dat", "--log", disk.path + "/run.log", "--json"}, {.dir = dir.path});
    EXPECT_EQ(json.exit, 1);
    EXPECT_TRUE(has(json.out, "\"level\": \"warning\"")) << json.out;
}

TEST(CliOutputLinks, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
    ScratchDir dir;
    ::chmod(dir.path.c_str(), 0755);
    // Both folders are writable by all and differ only in the sticky bit. Their modes are set with
    // chmod because the umask would take bits away from the mode given to mkdir.
    const std::string shared = dir.file("shared"), mine = dir.file("mine");
    ::mkdir(shared.c_str(), 0755);
    ::chmod(shared.c_str(), 01777);  // as /tmp
    ::mkdir(mine.c_str(), 0755);
    ::chmod(mine.c_str(), 0777);  // writable by all, but not sticky
    dir.write("victim", "precious");
    dir.write("fleet.dat", demo_data_file());
    if (!plant_as_nobody(dir.file("victim"), shared + "/radio.dat") ||
        !plant_as_nobody(dir.file("victim"), shared + "/run.log") ||
        !plant_as_nobody(dir.file("victim"), shared + "/report.txt"))
        GTEST_SKIP() << "links of another user need root and runuser";
    // Every case carries --force, as the link already exists and would otherwise be refused for
    // that reason, before its owner mattered.
    const std::vector<std::string> cases[] = {
        {"read", "--demo", "-o", shared + "/radio.dat", "--force"},
        {"read", "--demo", "-o", "a.dat", "--log", shared + "/run.log", "--force"},
        {"report", "fleet.dat", "-o", shared + "/report.txt", "--force"},
        {"export", "fleet.dat", "-o", shared + "/radio.dat", "--format", "toml", "--force"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(joined_args(args));
        CliRun run = run_cli(args, {.dir = dir.path});
        EXPECT_EQ(run.exit, 2) << run.err;
        EXPECT_TRUE(has(run.err, "is a link another user made in a shared folder; it is not followed.")) << run.err;
        EXPECT_EQ(dir.read("victim"), "precious");
        ::unlink(dir.file("a.dat").c_str());
    }
    // Elsewhere --force on a link replaces the file it names, as before; so
    // does a link of the user's own in the shared folder.
    ASSERT_TRUE(plant_as_nobody(dir.file("victim"), mine + "/radio.dat"));
    // Made by the test process itself, so this link belongs to the same user as the run that
    // follows it.
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), (shared + "/own.dat").c_str()), 0);
    for (const std::string& link : {mine + "/radio.dat", shared + "/own.dat"}) {
        SCOPED_TRACE(link);
        // Put back for each link, so that the second pass cannot succeed on what the first one
        // wrote.
        dir.write("victim", "precious");
        CliRun run = run_cli({"read", "--demo", "-o", link, "--force"}, {.dir = dir.path});
        EXPECT_EQ(run.exit, 0) << run.err;
        EXPECT_EQ(dir.read("victim"), demo_data_file());
        // lstat looks at the link itself; stat would follow it and report a regular file even if
        // the link were still there.
        struct stat st;
        EXPECT_TRUE(::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << "the link stays";
    }
}

TEST(CliOutput, ASaveClearsTheTemporariesOfKilledSaves) {
    ScratchDir dir;
    // The number of a process that has ended.
    const pid_t child = ::fork();
    // _exit leaves at once, without running the exit handlers or flushing the buffers copied from
    // the test process. The parent then reaps the child, since an unreaped one would still hold
    // its process number.
    if (child == 0) _exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = ".zeprad-save-" + std::to_string(child) + "-0-00abcd";
    // The test's own number, which is sure to belong to a living process for as long as the run
    // lasts.
    const std::string alive = ".zeprad-save-" + std::to_string(::getpid()) + "-0-00abcd";
    const std::string notOurs = ".zeprad-save-x-0-00abcd";
    // All three get the same content, so only the name can decide which of them is cleared.
    for (const std::string& name : {dead, alive, notOurs}) dir.write(name, "part of a file");
    CliRun run = run_cli({"read", "--demo", "-o", "a.dat"}, {.dir = dir.path});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_FALSE(dir.exists(dead)) << "its process is gone";
    EXPECT_TRUE(dir.exists(alive)) << "its process still runs";
    EXPECT_TRUE(dir.exists(notOurs)) << "not a name a save gives";
    EXPECT_TRUE(dir.exists("a.dat"));
}

TEST(CliLogFile, AFifoThatIsReadTakesTheTranscriptAsTheRunGoes) {
    ScratchDir dir;
    const std::string fifo = dir.file("line.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The reader is there before the run (the pipe holds a demo read's transcript).
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Nothing drains the pipe during the run, so a transcript larger than its buffer would block
    // the writer until the time limit.
    CliRun run = run_cli({"read", "--demo", "-o", "a.dat", "--log", fifo}, {.timeoutMs = 30'000, .dir = dir.path});
    EXPECT_EQ(run.exit, 0) << run.err;
    std::string got;
    char buf[4096];
    // The data waits in the pipe because the reader stayed open. Once the run has closed its end,
    // read returns 0 after the last byte; were a writer still there, the non-blocking read would
    // fail instead of hanging, and the loop would end as well.
    for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(reader);
    EXPECT_TRUE(has(got, " -> V\\x0D\n")) << got;
    EXPECT_TRUE(dir.exists("a.dat"));
}

TEST(CliLogFile, NoOutputReplacesTheStoreOfRuns) {
    ScratchDir dir, state;
    // This run leaves out --no-history, so that it creates the store which the cases then try to
    // overwrite.
    ASSERT_EQ(run_cli({"read", "--demo", "-o", "a.dat"}, {.dir = dir.path, .stateHome = state.path}).exit, 0);
    const std::string store = state.file("zeprad/zeprad.sqlite");
    const std::string before = state.read("zeprad/zeprad.sqlite");
    // An empty copy would make the later comparisons prove nothing.
    ASSERT_FALSE(before.empty());
    const std::vector<std::string> cases[] = {
        {"read", "--demo", "-o", "b.dat", "--log", store, "--force"},
        {"read", "--demo", "-o", store, "--force"},
        {"report", "a.dat", "-o", store, "--force"},
        {"read", "--demo", "-o", "b.dat", "--log", state.file("zeprad/history.jsonl"), "--force"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(joined_args(args));
        CliRun run = run_cli(args, {.dir = dir.path, .stateHome = state.path});
        EXPECT_EQ(run.exit, 2) << run.err;
        EXPECT_TRUE(has(run.err, "is the store of runs; give another name")) << run.err;
        // Compared byte for byte, so a refused run may not even add a record of itself to this
        // file.
        EXPECT_EQ(state.read("zeprad/zeprad.sqlite"), before);
    }
}
