// What installing brings besides the programs: the man pages built from
// doc/ name every option that the programs' --help lists, and the bash
// completion offers the subcommands and each one's options.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_table.h"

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
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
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
        const std::string help = output_of(std::string(ZEPRAD_TOOLS_DIR) + "/" + c.program + " --help 2>&1");
        const auto options = long_options(help);
        ASSERT_FALSE(options.empty()) << help;
        for (const std::string& o : options)
            EXPECT_NE(page.find("\\fB" + o + "\\fR"), std::string::npos) << o << " is missing from " << c.page;
    }
}

TEST(ManPages, TheZepradPageNamesTheSettingsFileAndTheDialoutGroup) {
    const std::string page = read_all(std::string(ZEPRAD_TOOLS_DIR) + "/man/zeprad.1");
    for (const char* words : {"zeprad/config.", "dialout", "cups:", "\\fBcom1\\fR"})
        EXPECT_NE(page.find(words), std::string::npos) << words;
    for (const CommandRow& row : command_table())
        EXPECT_NE(page.find("\\fB" + std::string(row.name) + "\\fR"), std::string::npos) << row.name;
}

// The words of a command line as bash hands them to a completion function:
// split at blanks, and ':' and '=' each a word of its own.
std::vector<std::string> completion_words(const std::string& line) {
    std::vector<std::string> words(1);
    for (char c : line) {
        if (c == ' ') {
            if (!words.back().empty()) words.emplace_back();
        } else if (c == ':' || c == '=') {
            if (!words.back().empty()) words.emplace_back();
            words.back() = std::string(1, c);
            words.emplace_back();
        } else {
            words.back() += c;
        }
    }
    return words;
}

// The completion functions run in bash with the bash-completion package
// loaded, in an empty folder, with a print spooler that has the queue
// "office"; the candidates for the last word of the line.
std::set<std::string> complete(const std::string& line) {
    std::string words;
    for (const std::string& w : completion_words(line)) words += " '" + w + "'";
    const std::string script = "source /usr/share/bash-completion/bash_completion || exit 1\n"
                               "lpstat() { [[ $1 == -e ]] && echo office; }\n"
                               "source '" +
                               source_dir +
                               "/tools/completion/zeprad.bash'\n"
                               "d=$(mktemp -d) && cd \"$d\" || exit 1\n"
                               "COMP_LINE='" +
                               line +
                               "'\n"
                               "COMP_POINT=${#COMP_LINE}\n"
                               "COMP_WORDS=(" +
                               words +
                               " )\n"
                               "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                               "f=$(complete -p \"${COMP_WORDS[0]}\" | sed 's/.*-F \\([^ ]*\\).*/\\1/')\n"
                               "$f\n"
                               "cd / && rmdir \"$d\"\n"
                               "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const fs::path file = fs::temp_directory_path() / ("zeprad-completion-" + std::to_string(getpid()) + ".sh");
    std::ofstream(file) << script;
    std::istringstream out(output_of("bash " + file.string() + " 2>&1"));
    fs::remove(file);
    std::set<std::string> found;
    for (std::string w; std::getline(out, w);)
        if (!w.empty()) found.insert(w);
    return found;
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
        {"zeprad program fleet.dat --",
         {"--port", "--backup", "--plan", "--repeat", "--json", "--quiet", "--log", "--force"},
         {"--printer"}},
        {"zeprad read -", {"--port", "--demo", "-o", "--force"}, {"--backup"}},
        {"zeprad export fleet.dat --format c", {"csv", "chirp-csv"}, {"toml"}},
        {"zeprad import plan.csv --model V4", {"V410", "V460", "V480"}, {}},
        {"zeprad --printer cu", {"cups"}, {}},
        {"zeprad ports --", {"--probe"}, {"--port"}},
        // bash puts in place of the word after the colon
        {"zeprad diff fleet.dat port:/dev/tt", {"/dev/tty"}, {"port:/dev/tty"}},
        {"zeprad report fleet.dat --printer cups:of", {"office"}, {"cups:office"}},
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

// One option as a --help text lists it: its names and whether it takes a
// value.
struct HelpOption {
    std::vector<std::string> names;  // "-o", "--output"
    bool takes_value = false;
};

// The options of a help text: every line that starts with blanks and a
// dash. The names are the first word (several joined by commas); a value
// follows after one blank in capitals (FILE, DEVICE, TEXT:{...}), where the
// description is set off by more blanks and starts in lower case.
std::vector<HelpOption> help_options(const std::string& help) {
    std::vector<HelpOption> found;
    std::istringstream lines(help);
    static const std::regex line_re("^ +(-[^ ]+)( ([A-Z][^ ]*))?");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, line_re)) continue;
        HelpOption o;
        std::istringstream names(m[1].str());
        for (std::string n; std::getline(names, n, ',');) o.names.push_back(n);
        const std::string value = m[3].str();
        o.takes_value =
            !value.empty() && value != "REQUIRED" && value.rfind("Excludes", 0) != 0 && value.rfind("Needs", 0) != 0;
        found.push_back(o);
    }
    return found;
}

// The positionals of a CLI11 help: the words under "Positionals:".
std::vector<std::string> help_positionals(const std::string& help) {
    std::vector<std::string> found;
    std::istringstream lines(help);
    bool in = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Positionals:", 0) == 0) {
            in = true;
        } else if (line.empty() || line[0] != ' ') {
            in = false;
        } else if (in) {
            std::istringstream words(line);
            std::string w;
            words >> w;
            found.push_back(w);
        }
    }
    return found;
}

// The part of a built man page under a heading (.SH or .SS) up to the next
// heading of the same or a higher level.
std::string man_section(const std::string& page, const std::string& heading) {
    const std::string mark = heading.rfind(".SS", 0) == 0 ? ".S" : ".SH";
    size_t at = page.find("\n" + heading + "\n");
    if (at == std::string::npos) return {};
    at += heading.size() + 2;
    size_t end = at;
    while ((end = page.find("\n" + mark, end)) != std::string::npos) {
        if (page.compare(end + 1, 3, ".SH") == 0 || page.compare(end + 1, 3, ".SS") == 0) break;
        ++end;
    }
    return page.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string help_of(const std::string& command) {
    return output_of(std::string(ZEPRAD_TOOLS_DIR) + "/" + command + " --help 2>&1 </dev/null");
}

// The words a completion offers that are no option.
std::set<std::string> words_of(const std::set<std::string>& offered) {
    std::set<std::string> words;
    for (const std::string& w : offered)
        if (w.rfind("-", 0) != 0) words.insert(w);
    return words;
}

// The headings of a built man page's sections (.SS) under one of its parts (.SH).
std::set<std::string> man_subsections(const std::string& page, const std::string& part) {
    std::set<std::string> found;
    std::istringstream lines(man_section(page, part));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(".SS ", 0) == 0) found.insert(line.substr(4));
    return found;
}

// The man page and the completion follow the command table: each
// subcommand (and each action of fleet and store) is offered by the
// completion and has its section in the page, and neither names a
// subcommand the table lacks. Every option that a subcommand's --help
// (built from its row) lists is described in the page (in the subcommand's
// own section, or with the options of every subcommand when all of them
// have it), with a value exactly where the option takes one, and is
// offered by the completion for that subcommand, which then asks for a
// value or goes on offering options as the option needs.
TEST(CommandLineDocs, FollowEverySubcommandsHelp) {
    struct Sub {
        std::string name;     // "read", "fleet create"
        std::string section;  // its section of the page: "fleet"
    };
    std::vector<Sub> subs;
    std::set<std::string> table_names;
    const std::string page = read_all(std::string(ZEPRAD_TOOLS_DIR) + "/man/zeprad.1");
    ASSERT_FALSE(page.empty()) << "the man page was not built";
    const auto subcommand_words = complete("zeprad ");
    for (const CommandRow& row : command_table()) {
        SCOPED_TRACE(row.name);
        table_names.insert(row.name);
        EXPECT_TRUE(subcommand_words.count(row.name)) << "the completion does not offer it";
        EXPECT_NE(man_section(page, ".SH SYNOPSIS").find(std::string("\\fBzeprad\\fR \\fB") + row.name + "\\fR"),
                  std::string::npos)
            << "the man page's synopsis lacks it";
        if (row.actions.empty()) {
            subs.push_back({row.name, row.name});
            continue;
        }
        std::set<std::string> actions;
        for (const CommandRow& action : row.actions) {
            actions.insert(action.name);
            subs.push_back({std::string(row.name) + " " + action.name, row.name});
        }
        EXPECT_EQ(words_of(complete(std::string("zeprad ") + row.name + " ")), actions)
            << "the completion offers other actions";
    }
    // The interactive program's options aside, the completion's first words are the table's.
    EXPECT_EQ(words_of(subcommand_words), table_names) << "the completion offers other subcommands";
    EXPECT_EQ(man_subsections(page, ".SH SUBCOMMANDS"), table_names) << "the man page has other sections";

    const std::string every = man_section(page, ".SH OPTIONS OF EVERY SUBCOMMAND");
    ASSERT_FALSE(every.empty());
    const std::string synopsis = man_section(page, ".SH SYNOPSIS");

    struct Known {
        std::string name;
        std::string section;
        std::vector<HelpOption> options;
        std::vector<std::string> positionals;
    };
    std::vector<Known> known;
    for (const Sub& s : subs) {
        SCOPED_TRACE(s.name);
        EXPECT_FALSE(man_section(page, ".SS " + s.section).empty()) << "the man page has no section for it";
        const std::string help = help_of("zeprad " + s.name);
        if (help.find("Usage: zeprad " + s.name) == std::string::npos) {
            ADD_FAILURE() << "not a subcommand of the program:\n" << help;
            continue;
        }
        known.push_back({s.name, s.section, help_options(help), help_positionals(help)});
        EXPECT_FALSE(known.back().options.empty()) << help;
    }

    // An option that every subcommand has.
    auto everywhere = [&](const std::string& name) {
        for (const Known& k : known) {
            bool has = false;
            for (const HelpOption& o : k.options)
                for (const std::string& n : o.names) has = has || n == name;
            if (!has) return false;
        }
        return true;
    };

    for (const Known& k : known) {
        SCOPED_TRACE(k.name);
        std::set<std::string> names, in_section;
        for (const HelpOption& o : k.options) names.insert(o.names.begin(), o.names.end());
        // The actions of fleet share its section.
        for (const Known& other : known)
            if (other.section == k.section)
                for (const HelpOption& o : other.options) in_section.insert(o.names.begin(), o.names.end());
        // Nothing stale: what the page's section lists as an option (a line
        // that starts with it) and what the completion offers, the program
        // has.
        const std::string own = man_section(page, ".SS " + k.section);
        // Its synopsis lines (in the page's synopsis and atop its section)
        // name none either.
        std::istringstream entries(own + "\n" + synopsis);
        static const std::regex entry_option(R"re(\\fB(-[^\\]*)\\fR)re");
        for (std::string line; std::getline(entries, line);) {
            const bool usage = line.rfind("\\fBzeprad " + k.section + "\\fR", 0) == 0 ||
                               line.rfind("\\fBzeprad " + k.name + "\\fR", 0) == 0 ||
                               line.rfind("\\fBzeprad\\fR \\fB" + k.section + "\\fR", 0) == 0;
            if (line.rfind("\\fB-", 0) != 0 && !usage) continue;
            for (auto it = std::sregex_iterator(line.begin(), line.end(), entry_option); it != std::sregex_iterator();
                 ++it)
                EXPECT_TRUE(in_section.count((*it)[1])) << (*it)[1] << " is in the man page but not in the program";
        }
        for (const std::string& w : complete("zeprad " + k.name + " x -"))
            EXPECT_TRUE(names.count(w)) << w << " is offered by the completion but not in the program";

        for (const std::string& p : k.positionals)
            EXPECT_NE(own.find("\\fI" + p + "\\fR"), std::string::npos) << p << " is not named in the page's section";
        const auto offered = complete("zeprad " + k.name + " x -");
        for (const HelpOption& o : k.options) {
            for (const std::string& n : o.names) {
                SCOPED_TRACE(n);
                const std::string& text = everywhere(n) ? every : own;
                EXPECT_NE(text.find("\\fB" + n + "\\fR"), std::string::npos) << "missing from the man page";
                EXPECT_TRUE(offered.count(n)) << "the completion does not offer it";
                // A word that starts with a dash after it: its value, or
                // the next option.
                const auto after = complete("zeprad " + k.name + " x " + n + " -");
                if (o.takes_value)
                    EXPECT_FALSE(after.count("--help")) << "the completion offers options for its value";
                else
                    EXPECT_TRUE(after.count("--help")) << "the completion stops offering options after it";
            }
            // The value is shown with the option's last (long) name.
            const std::string& shown = o.names.back();
            const std::string& text = everywhere(shown) ? every : own;
            const bool with_value = text.find("\\fB" + shown + "\\fR \\fI") != std::string::npos;
            EXPECT_EQ(with_value, o.takes_value)
                << shown << (o.takes_value ? " is shown without its value" : " is shown with a value it does not take");
        }
    }
}

// The interactive program's --help names every subcommand of the command
// table, in lines that fit 80 columns.
TEST(ManPages, TheProgramsHelpNamesEverySubcommand) {
    const std::string help = output_of(std::string(ZEPRAD_TOOLS_DIR) + "/zeprad --help 2>&1");
    const size_t at = help.find("For scripts, without the screen:");
    ASSERT_NE(at, std::string::npos) << help;
    const std::string scripts = help.substr(at);
    std::string words = scripts;
    std::replace(words.begin(), words.end(), '\n', ' ');
    for (const CommandRow& row : command_table())
        EXPECT_TRUE(words.find(" " + std::string(row.name) + ",") != std::string::npos ||
                    words.find(" " + std::string(row.name) + " (") != std::string::npos)
            << row.name;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

// The same for the interactive program's options and for the simulated
// radio's.
TEST(CommandLineDocs, FollowTheProgramsOwnHelp) {
    const std::string page = read_all(std::string(ZEPRAD_TOOLS_DIR) + "/man/zeprad.1");
    const std::string interactive = man_section(page, ".SH OPTIONS OF THE INTERACTIVE PROGRAM");
    ASSERT_FALSE(interactive.empty());
    const auto options = help_options(help_of("zeprad"));
    ASSERT_FALSE(options.empty());
    const auto offered = complete("zeprad -");
    for (const HelpOption& o : options) {
        for (const std::string& n : o.names) {
            SCOPED_TRACE(n);
            EXPECT_NE(interactive.find("\\fB" + n + "\\fR"), std::string::npos);
            EXPECT_EQ(interactive.find("\\fB" + n + "\\fR \\fI") != std::string::npos, o.takes_value);
            EXPECT_TRUE(offered.count(n)) << "the completion does not offer it";
            if (o.takes_value) {
                EXPECT_FALSE(complete("zeprad " + n + " -").count("--help"))
                    << "the completion offers options for its value";
            }
        }
    }

    const auto sim_options = long_options(help_of("zeprad-radiosim"));
    ASSERT_FALSE(sim_options.empty());
    const auto sim_offered = complete("zeprad-radiosim -");
    for (const std::string& o : sim_options)
        EXPECT_TRUE(sim_offered.count(o)) << o << " is not offered for zeprad-radiosim";
    for (const HelpOption& o : help_options(help_of("zeprad-radiosim"))) {
        if (!o.takes_value) continue;
        SCOPED_TRACE(o.names.back());
        EXPECT_FALSE(complete("zeprad-radiosim " + o.names.back() + " -").count("--help"))
            << "the completion offers options for its value";
    }
}

}  // namespace

namespace {

// One example of a man page: the shell lines and the words before them.
struct Example {
    std::string text;
    std::string lines;
};

// The examples of a page's source: the blocks under EXAMPLES, either
// between ``` lines or a single line set in by a tab.
std::vector<Example> examples(const std::string& source) {
    std::vector<Example> found;
    std::istringstream in(source.substr(source.find("\n# EXAMPLES") + 1));
    std::string line, text;
    std::getline(in, line);
    while (std::getline(in, line)) {
        if (line.rfind("# ", 0) == 0) break;
        if (line == "```") {
            Example e{text, {}};
            while (std::getline(in, line) && line != "```") e.lines += line + "\n";
            found.push_back(e);
            text.clear();
        } else if (line.rfind("\t", 0) == 0) {
            found.push_back({text, line.substr(1) + "\n"});
            text.clear();
        } else {
            text += line + " ";
        }
    }
    return found;
}

// The examples of both pages run, one after the other in one scratch
// folder, with a simulated radio on the cable. Those for a
// printer, the screen, a settings file or several cables at once are left
// out. An example ends with status 0 unless its text says otherwise.
TEST(ManPages, TheExamplesRun) {
    char tmpl[] = "/tmp/zeprad-examples-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // The cable's radio: a simulated one without line timing.
    const std::string cable_out = dir + "/cable.out";
    const pid_t sim = fork();
    ASSERT_GE(sim, 0);
    if (sim == 0) {
        freopen(cable_out.c_str(), "w", stdout);
        const std::string program = std::string(ZEPRAD_TOOLS_DIR) + "/zeprad-radiosim";
        execl(program.c_str(), program.c_str(), "--demo-config", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string cable;
    for (int i = 0; i < 500 && cable.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string out = read_all(cable_out);
        if (out.find('\n') != std::string::npos) cable = out.substr(0, out.find('\n'));
    }
    ASSERT_FALSE(cable.empty()) << "the simulated radio did not start";
    int ran = 0;
    for (const char* page : {"zeprad", "zeprad-radiosim"}) {
        const std::string source = read_all(source_dir + "/doc/" + page + ".1.scd");
        for (Example e : examples(source)) {
            std::string first = e.lines.substr(0, e.lines.find_first_of(" \n"));
            if (first != "zeprad" && first != "zeprad-radiosim" && first != "for") continue;
            if (e.lines.rfind("zeprad -", 0) == 0 || e.lines.find("\nzeprad -") != std::string::npos ||
                e.lines.find("cups") != std::string::npos)
                continue;
            static const std::regex several_cables("--port [^\n]*--port");
            if (std::regex_search(e.lines, several_cables)) continue;
            e.lines = std::regex_replace(e.lines, std::regex("/dev/ttyUSB0"), cable);
            if (std::regex_search(e.lines, std::regex("/dev/(?!pts/)"))) continue;
            SCOPED_TRACE(e.lines);
            const int expected = e.text.find("status 1") != std::string::npos ? 1 : 0;
            const std::string script = dir + "/example.sh";
            std::ofstream(script) << "cd '" << dir << "' || exit 99\nPATH='" << ZEPRAD_TOOLS_DIR << "':$PATH\n"
                                  << e.lines << "s=$?\nkill $(jobs -p) 2>/dev/null\nwait\nexit $s\n";
            const int status =
                std::system(("timeout 60 bash " + script + " >" + dir + "/example.log 2>&1 </dev/null").c_str());
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), expected) << read_all(dir + "/example.log");
            ++ran;
        }
    }
    EXPECT_GT(ran, 0);
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    std::error_code ec;
    fs::remove_all(dir, ec);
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
    const int status = std::system(
        ("DESTDIR=" + dest + " cmake --install " ZEPRAD_TOOLS_DIR " --prefix /usr >" + log + " 2>&1").c_str());
    ASSERT_EQ(status, 0) << read_all(log);
    for (const char* file : {"usr/bin/zeprad", "usr/bin/zeprad-radiosim", "usr/share/man/man1/zeprad.1",
                             "usr/share/man/man1/zeprad-radiosim.1", "usr/share/bash-completion/completions/zeprad",
                             "usr/share/bash-completion/completions/zeprad-radiosim"})
        EXPECT_TRUE(fs::exists(dest + "/" + file)) << file;
    EXPECT_EQ(output_of(dest + "/usr/bin/zeprad --version").rfind("zeprad ", 0), 0u);
    EXPECT_NE(output_of(dest + "/usr/bin/zeprad-radiosim --help").find("Usage: zeprad-radiosim"), std::string::npos);
    if (access("/usr/bin/man", X_OK) == 0) {
        const std::string page =
            output_of("MANPAGER=cat MANWIDTH=80 man -l " + dest + "/usr/share/man/man1/zeprad.1 2>&1");
        EXPECT_NE(page.find("--show-settings"), std::string::npos) << page;
    }
    std::error_code ec;
    fs::remove_all(dest, ec);
}

}  // namespace
