// What installing brings besides the programs: the man pages built from
// doc/ name every option that the programs' --help lists, and the bash
// completion offers the subcommands and each one's options.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Standard output of a shell command.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    pclose(p);
    return out;
}

std::set<std::string> long_options(const std::string& text) {
    std::set<std::string> found;
    static const std::regex option("(^|[\\s\\[|(])(--[a-z][a-z0-9-]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        found.insert((*it)[2].str());
    return found;
}

const std::string source_dir = fs::path(__FILE__).parent_path().parent_path().parent_path();

TEST(ManPages, NameEveryOptionOfTheProgramsHelp) {
    struct Case {
        const char* program;
        const char* page;
    };
    for (const Case& c : {Case{"zeprad", "zeprad.1"}, Case{"zeprad-radiosim", "zeprad-radiosim.1"}}) {
        SCOPED_TRACE(c.program);
        const std::string page = read_all(std::string(ZEPRAD_TOOLS_DIR) + "/man/" + c.page);
        ASSERT_FALSE(page.empty()) << "the man page was not built";
        EXPECT_NE(page.find(".SH EXIT STATUS"), std::string::npos);
        EXPECT_NE(page.find(".SH EXAMPLES"), std::string::npos);
        const std::string help =
            output_of(std::string(ZEPRAD_TOOLS_DIR) + "/" + c.program + " --help 2>&1");
        const auto options = long_options(help);
        ASSERT_FALSE(options.empty()) << help;
        for (const std::string& o : options)
            EXPECT_NE(page.find("\\fB" + o + "\\fR"), std::string::npos)
                << o << " is missing from " << c.page;
    }
}

TEST(ManPages, TheZepradPageNamesTheSettingsFileAndTheDialoutGroup) {
    const std::string page = read_all(std::string(ZEPRAD_TOOLS_DIR) + "/man/zeprad.1");
    for (const char* words : {"zeprad/config.", "dialout", "cups:", "\\fBcom1\\fR"})
        EXPECT_NE(page.find(words), std::string::npos) << words;
    for (const char* sub : {"read", "program", "verify", "validate", "report", "ports", "export",
                            "import", "diff", "history"})
        EXPECT_NE(page.find("\\fB" + std::string(sub) + "\\fR"), std::string::npos) << sub;
}

// The completion functions run in bash with the few helpers of the
// bash-completion package they use replaced by plain ones; the candidates
// for the last word of the line.
std::set<std::string> complete(const std::string& line) {
    const std::string script =
        "_init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]};"
        " words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD; }\n"
        "_filedir() { :; }\n"
        "lpstat() { return 1; }\n"
        "source '" + source_dir + "/tools/completion/zeprad.bash'\n"
        "COMP_LINE='" + line + "'\n"
        "read -ra COMP_WORDS <<<\"$COMP_LINE\"\n"
        "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "f=$(complete -p \"${COMP_WORDS[0]}\" | sed 's/.*-F \\([^ ]*\\).*/\\1/')\n"
        "$f\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const fs::path file = fs::temp_directory_path() / ("zeprad-completion-" +
                                                       std::to_string(getpid()) + ".sh");
    std::ofstream(file) << script;
    std::istringstream out(output_of("bash " + file.string() + " 2>&1"));
    fs::remove(file);
    std::set<std::string> words;
    for (std::string w; std::getline(out, w);)
        if (!w.empty()) words.insert(w);
    return words;
}

TEST(BashCompletion, OffersSubcommandsOptionsAndValues) {
    struct Case {
        const char* line;
        std::set<std::string> expected;  // all of these among the candidates
        std::set<std::string> not_expected;
    };
    const Case cases[] = {
        {"zeprad re", {"read", "report"}, {"verify"}},
        {"zeprad --sh", {"--show-settings"}, {}},
        {"zeprad report fleet.dat --p", {"--printer"}, {"--port", "--probe"}},
        {"zeprad program fleet.dat --", {"--port", "--backup", "--plan", "--repeat", "--json",
                                         "--quiet", "--log", "--force"}, {"--printer"}},
        {"zeprad read -", {"--port", "--demo", "-o", "--force"}, {"--backup"}},
        {"zeprad export fleet.dat --format c", {"csv", "chirp-csv"}, {"toml"}},
        {"zeprad import plan.csv --model V4", {"V410", "V460", "V480"}, {}},
        {"zeprad --printer cu", {"cups"}, {}},
        {"zeprad ports --", {"--probe"}, {"--port"}},
        {"zeprad-radiosim --timing ", {"real", "none"}, {}},
        {"zeprad-radiosim --no-", {"--no-echo", "--no-login"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto words = complete(c.line);
        for (const auto& w : c.expected) EXPECT_TRUE(words.count(w)) << w;
        for (const auto& w : c.not_expected) EXPECT_FALSE(words.count(w)) << w;
    }
}

}  // namespace

namespace {

// cmake --install of this build into a scratch folder holds both programs,
// which run, both man pages, which man reads, and the completion.
TEST(Install, PutsProgramsManPagesAndCompletionInPlace) {
    char tmpl[] = "/tmp/zeprad-install-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dest = tmpl;
    const std::string log = dest + "/install.log";
    const int status = std::system(("DESTDIR=" + dest + " cmake --install " ZEPRAD_TOOLS_DIR
                                    " --prefix /usr >" + log + " 2>&1")
                                       .c_str());
    ASSERT_EQ(status, 0) << read_all(log);
    for (const char* file : {"usr/bin/zeprad", "usr/bin/zeprad-radiosim",
                             "usr/share/man/man1/zeprad.1", "usr/share/man/man1/zeprad-radiosim.1",
                             "usr/share/bash-completion/completions/zeprad",
                             "usr/share/bash-completion/completions/zeprad-radiosim"})
        EXPECT_TRUE(fs::exists(dest + "/" + file)) << file;
    EXPECT_EQ(output_of(dest + "/usr/bin/zeprad --version").rfind("zeprad ", 0), 0u);
    EXPECT_NE(output_of(dest + "/usr/bin/zeprad-radiosim --help").find("Usage: zeprad-radiosim"),
              std::string::npos);
    if (access("/usr/bin/man", X_OK) == 0) {
        const std::string page =
            output_of("MANPAGER=cat MANWIDTH=80 man -l " + dest + "/usr/share/man/man1/zeprad.1 2>&1");
        EXPECT_NE(page.find("--show-settings"), std::string::npos) << page;
    }
    std::error_code ec;
    fs::remove_all(dest, ec);
}

}  // namespace
