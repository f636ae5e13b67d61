// The command line through its entry, called in this program (no process
// of its own, no terminal, no radio): what it writes to files and the exit
// statuses, on every system the program is built for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli.h"
#include "config/layout.h"
#include "config/record.h"
#include "radio/demo_config.h"

namespace fs = std::filesystem;

namespace {

// A scratch folder of the test's own, removed with what it holds.
class EntryScratch {
public:
    EntryScratch() {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec) base = ".";
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (int i = 0; i < 1000 && path_.empty(); ++i) {
            const fs::path at = base / ("zeprad-entry-" + test + "-" + std::to_string(i));
            if (fs::create_directory(at, ec)) path_ = at.generic_string();
        }
    }
    ~EntryScratch() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    EntryScratch(const EntryScratch&) = delete;
    EntryScratch& operator=(const EntryScratch&) = delete;

    bool ok() const { return !path_.empty(); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }

private:
    std::string path_;
};

// cli_main with these arguments after the program's name.
int entry(std::vector<std::string> args) {
    args.insert(args.begin(), "zeprad");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return cli_main(static_cast<int>(args.size()), argv.data());
}

std::string demo_bytes() {
    RadioRecord r;
    demo_record(r);
    const auto image = encode_record(r);
    return std::string(image.begin(), image.end());
}

}  // namespace

// An output that exists is replaced only with --force; refused, it is
// kept as it was.
TEST(CliEntry, AnOutputThatExistsIsReplacedOnlyWithForce) {
    EntryScratch dir;
    ASSERT_TRUE(dir.ok());
    dir.write("in.dat", demo_bytes());
    dir.write("in.toml", "not to be replaced");
    EXPECT_EQ(entry({"export", "--quiet", dir.file("in.dat"), "-o", dir.file("in.toml")}), 2);
    EXPECT_EQ(dir.read("in.toml"), "not to be replaced");
    ASSERT_EQ(entry({"export", "--quiet", "--force", dir.file("in.dat"), "-o", dir.file("in.toml")}), 0);
    ASSERT_EQ(entry({"import", "--quiet", dir.file("in.toml"), "-o", dir.file("back.dat")}), 0);
    EXPECT_EQ(dir.read("back.dat"), demo_bytes());
    const std::string report = dir.file("report.txt");
    ASSERT_EQ(entry({"report", "--quiet", dir.file("in.dat"), "-o", report}), 0);
    const std::string printed = dir.read("report.txt");
    EXPECT_FALSE(printed.empty());
    EXPECT_EQ(entry({"report", "--quiet", dir.file("back.dat"), "-o", report}), 2);
    EXPECT_EQ(dir.read("report.txt"), printed);
}

// A data file through the text formats and back, and what the entry
// refuses: an output that names its input, a damaged file, a usage error.
TEST(CliEntry, AFileGoesThroughTheFormatsAndBadRequestsAreRefused) {
    EntryScratch dir;
    ASSERT_TRUE(dir.ok());
    dir.write("in.dat", demo_bytes());
    EXPECT_EQ(entry({"validate", "--quiet", dir.file("in.dat")}), 0);
    for (const char* ext : {"json", "toml"}) {
        const std::string text = dir.file(std::string("in.") + ext);
        const std::string back = dir.file(std::string("back-") + ext + ".dat");
        ASSERT_EQ(entry({"export", "--quiet", dir.file("in.dat"), "-o", text}), 0) << ext;
        EXPECT_EQ(dir.read(std::string("in.") + ext).find('\r'), std::string::npos) << ext << ": written as is";
        ASSERT_EQ(entry({"import", "--quiet", text, "-o", back}), 0) << ext;
        EXPECT_EQ(dir.read(std::string("back-") + ext + ".dat"), demo_bytes()) << ext;
    }
    struct Case {
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {{"export", "--quiet", "--format", "json", dir.file("in.dat"), "-o", dir.file("in.dat"), "--force"}, 2},
        {{"validate", "--quiet", dir.file("short.dat")}, 2},
        {{"validate", "--quiet", dir.file("missing.dat")}, 2},
        {{"no-such-command", "--json"}, 2},
    };
    dir.write("short.dat", demo_bytes().substr(0, 100));
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(entry(c.args), c.exit) << shown;
    }
    EXPECT_EQ(dir.read("in.dat"), demo_bytes()) << "an input is never written";
}
