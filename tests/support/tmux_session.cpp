/*
 * Drives a terminal program through the tmux command line: the session methods build arguments,
 * tmux() adds the session's own socket name, and run_command() runs the command and collects its
 * output. The constructor wraps the program in a shell line that reports its exit status and the
 * stty settings, and exit_status() and terminal_restored() search the captured screen for that
 * report. Waiting is done by polling, with a fresh capture each round. The functions at the end
 * turn captured text into code points, rows of characters or styled cells.
 */
#include "support/tmux_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

// Runs argv with the output collected; returns the exit status (-1 if it
// could not run).
int run_command(const std::vector<std::string>& argv, std::string* out) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        // Only standard output is collected; error messages are dropped and the command finds an
        // empty input.
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        close(fds[0]);
        close(fds[1]);
        // tmux reads and writes UTF-8 whatever the caller's locale is.
        setenv("LC_ALL", "C.UTF-8", 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent has to close its own write end, or read would not see the end of the output.
    close(fds[1]);
    std::string text;
    char buf[4096];
    // The output is read to its end before waitpid, because a child blocked on a full pipe would
    // not exit.
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (out != nullptr) *out = text;
    // A program that execvp cannot start comes back as 127 from the child's _exit; one ended by a
    // signal comes back as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Together with the process id this keeps socket names apart, both between sessions of one test
// program and between test programs running at the same time.
std::atomic<int> session_counter{0};

}  // namespace

bool tmux_available() {
    std::string out;
    return run_command({"tmux", "-V"}, &out) == 0;
}

std::string self_executable() {
    std::error_code ec;
    // On an error the path is empty, and so is the result; nothing is thrown.
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

ScratchDir::ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zeprad-term-XXXXXX").string();
    // mkdtemp writes the final name into its argument, so it needs a writable buffer that ends in
    // a NUL. If it fails, path stays empty and the destructor removes nothing.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) path = buf.data();
}

ScratchDir::~ScratchDir() {
    if (!path.empty()) {
        // With an error code given, a failed removal is reported there and not thrown out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

// Within single quotes the shell takes each character literally except the quote itself. That one
// is written as end quote, escaped quote, new quote, so it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

TmuxSession::TmuxSession(int cols, int rows, const std::vector<std::string>& argv, const std::string& dir,
                         const std::string& term, const std::string& locale, const std::vector<std::string>& env,
                         bool ignore_hangup) {
    socket_ = "zeprad-test-" + std::to_string(getpid()) + "-" + std::to_string(session_counter++);
    std::string envs = "TERM=" + shell_quote(term) + " LC_ALL=" + shell_quote(locale) + " LANG=" + shell_quote(locale);
    // The sanitizers' settings of the test run hold in the pane too.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* v = std::getenv(name)) envs += " " + shell_quote(std::string(name) + "=" + v);
    for (const std::string& e : env) envs += " " + shell_quote(e);
    std::string program;
    for (const std::string& a : argv) program += (program.empty() ? "" : " ") + shell_quote(a);
    // Linux keeps at most 15 characters of a process's name, and program_pid() compares with that
    // name, so it is cut to the same length here. With an empty argv it stays empty and
    // program_pid() gives 0.
    if (!argv.empty()) program_name_ = std::filesystem::path(argv[0]).filename().string().substr(0, 15);
    // No core files from the crash-signal tests.
    const std::string run = "env " + envs + " " + program;
    // An ignored SIGHUP stays ignored across exec, and the parentheses keep the trap out of the
    // pane's own shell. The report follows a semicolon, so it also appears when cd fails. The last
    // sleep keeps the pane alive, as tmux would otherwise close it before the screen could be
    // read.
    const std::string command = "ulimit -c 0; cd " + shell_quote(dir) + " && " +
                                (ignore_hangup ? "(trap '' HUP; exec " + run + ")" : run) +
                                "; echo \"EXITED $?\"; stty -a; exec sleep 600";
    int status = -1;
    // Reading /dev/null as the configuration keeps the user's own tmux settings out of the tests.
    tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows),
          "/bin/sh -c " + shell_quote(command)},
         &status);
    ok_ = status == 0;
}

TmuxSession::~TmuxSession() { close(); }

// This reaches only the server on this session's socket. The destructor calls it again after an
// explicit close(); the failure of that second call is ignored.
void TmuxSession::close() const { tmux({"kill-server"}); }

std::string TmuxSession::tmux(const std::vector<std::string>& args, int* status) const {
    std::vector<std::string> argv = {"tmux", "-u", "-L", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    int st = run_command(argv, &out);
    if (status != nullptr) *status = st;
    return out;
}

bool TmuxSession::sleep_step() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
}

std::string TmuxSession::capture(bool escapes) const {
    // -N keeps the blanks at the ends of rows, which matter here because they can carry a
    // background colour or reverse video.
    if (escapes) return tmux({"capture-pane", "-p", "-e", "-N"});
    return tmux({"capture-pane", "-p"});
}

bool TmuxSession::wait_for(const std::string& text, int timeout_ms) const {
    return wait_until([&](const std::string& screen) { return screen.find(text) != std::string::npos; }, timeout_ms);
}

void TmuxSession::send(const std::vector<std::string>& args) const {
    std::vector<std::string> a = {"send-keys", "-t", "0"};
    a.insert(a.end(), args.begin(), args.end());
    tmux(a);
}

void TmuxSession::resize(int cols, int rows) const {
    tmux({"resize-window", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

std::string TmuxSession::display(const std::string& format) const {
    std::string out = tmux({"display-message", "-p", format});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

namespace {

struct ProcInfo {
    long pid = 0;
    long ppid = 0;
    std::string comm;
};

std::vector<ProcInfo> processes() {
    std::vector<ProcInfo> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can end between the listing and this read; it is then left out.
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...
        const size_t open_paren = line.find('(');
        // The name may itself contain parentheses, so its end is the last one on the line: "12 (a)
        // b) S 1" gives the name "a) b" and the parent 1.
        const size_t close_paren = line.rfind(')');
        if (open_paren == std::string::npos || close_paren == std::string::npos) continue;
        ProcInfo p;
        p.pid = std::atol(name.c_str());
        p.comm = line.substr(open_paren + 1, close_paren - open_paren - 1);
        std::istringstream rest(line.substr(close_paren + 1));
        std::string state;
        rest >> state >> p.ppid;
        out.push_back(p);
    }
    return out;
}

}  // namespace

pid_t TmuxSession::program_pid(int timeout_ms) const {
    const long shell = std::atol(display("#{pane_pid}").c_str());
    if (shell <= 0 || program_name_.empty()) return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // The program may not have started yet, so each round takes a new snapshot of the
        // processes until the deadline.
        const std::vector<ProcInfo> all = processes();
        for (const ProcInfo& p : all) {
            if (p.comm != program_name_) continue;
            // Is the pane's shell among its ancestors?
            long up = p.ppid;
            // Climbs from parent to parent: with shell 100, a process 101 between and the program
            // 102, `up` is 101, then 100, which matches. The limit of 8 steps ends the climb even
            // if the snapshot is inconsistent, and a parent that is not found makes `up` 0.
            for (int depth = 0; depth < 8 && up > 1; ++depth) {
                if (up == shell) return static_cast<pid_t>(p.pid);
                long next = 0;
                for (const ProcInfo& q : all)
                    if (q.pid == up) next = q.ppid;
                up = next;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) return 0;
        sleep_step();
    }
}

// Polls until the report is on the screen; -1 remains if the time runs out first.
int TmuxSession::exit_status(int timeout_ms) const {
    static const std::regex exited("EXITED ([0-9]+)");
    int status = -1;
    wait_until(
        [&](const std::string& screen) {
            std::smatch m;
            if (!std::regex_search(screen, m, exited)) return false;
            status = std::atoi(m[1].str().c_str());
            return true;
        },
        timeout_ms);
    return status;
}

bool TmuxSession::terminal_restored() const {
    // stty -a prints "icanon" / "-icanon" and "echo" / "-echo" as words.
    static const std::regex icanon("(^|\\s)icanon(\\s|$)");
    // The blanks around the word matter: neither "-echo" nor "echoe" may count as "echo".
    static const std::regex echo("(^|\\s)echo(\\s|$)");
    return wait_until(
        [&](const std::string& screen) {
            // Only the text after the report is searched, since the program's own output may stand
            // above it. Missing words can also mean that stty has not printed yet, so the answer
            // is false only after the 5 seconds.
            size_t at = screen.find("EXITED");
            if (at == std::string::npos) return false;
            const std::string after = screen.substr(at);
            return std::regex_search(after, icanon) && std::regex_search(after, echo);
        },
        5000);
}

std::string flatten(const std::string& screen) {
    std::string out;
    for (char c : screen) {
        const bool blank = c == ' ' || c == '\n' || c == '\r';
        if (blank) {
            // Blanks at the very start are dropped and a run at the end leaves one: "  a \n b  "
            // becomes "a b ".
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Flattening lets the notice match when it is wrapped between words, as "80 x" on one row and "25"
// on the next.
bool shows_notice(const TmuxSession& s, int cols, int rows) {
    const std::string notice = "ZEPRAD needs a terminal of at least 80 x 25; this one is " + std::to_string(cols) +
                               " x " + std::to_string(rows) + ".";
    return s.wait_until([&](const std::string& screen) { return flatten(screen).find(notice) != std::string::npos; });
}

std::vector<char32_t> utf8_decode(const std::string& s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The first byte gives the length, and each further byte adds six bits. E2 94 80 has
        // length 3 and starts as 0x2, becomes 0x94 and then 0x2500, the glyph ─. The input is
        // expected to be well-formed; a sequence cut off at the end gives the bits read so far.
        int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t u = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len && i + k < s.size(); ++k) u = (u << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(u);
        i += len;
    }
    return out;
}

// capture-pane -e output as rows of styled cells. The attributes carry on
// from line to line, as tmux writes only their changes.
std::vector<std::vector<StyledCell>> parse_styled(const std::string& text) {
    // There is a row from the start and each newline opens another, so text that ends in a newline
    // gives an empty last row.
    std::vector<std::vector<StyledCell>> rows(1);
    StyledCell style;
    const std::vector<char32_t> u = utf8_decode(text);
    for (size_t i = 0; i < u.size(); ++i) {
        if (u[i] == '\n') {
            rows.emplace_back();
            continue;
        }
        if (u[i] == 0x0E || u[i] == 0x0F) {  // shift out / in
            style.line_drawing = u[i] == 0x0E;
            continue;
        }
        if (u[i] == 0x1B && i + 1 < u.size() && u[i + 1] == '[') {
            size_t j = i + 2;
            std::string params;
            while (j < u.size() && ((u[j] >= '0' && u[j] <= '9') || u[j] == ';'))
                params.push_back(static_cast<char>(u[j++]));
            if (j < u.size() && u[j] == 'm') {
                std::vector<int> p;
                std::stringstream ss(params);
                std::string item;
                while (std::getline(ss, item, ';')) p.push_back(item.empty() ? 0 : std::stoi(item));
                // A sequence without parameters, ESC [ m, means the same as a reset with 0.
                if (p.empty()) p.push_back(0);
                for (size_t k = 0; k < p.size(); ++k) {
                    // Codes 30-37 become colours 0-7 and the bright codes 90-97 become 8-15, so 91
                    // sets fg to 9. Backgrounds work the same way from 40 and 100.
                    const int v = p[k];
                    if (v == 0) {
                        // The line-drawing set is switched by shift out and shift in, not by these
                        // attributes, so a reset must leave it as it is.
                        const bool keep = style.line_drawing;
                        style = StyledCell{};
                        style.line_drawing = keep;
                    } else if (v == 1)
                        style.bold = true;
                    else if (v == 22)
                        style.bold = false;
                    else if (v == 5)
                        style.blink = true;
                    else if (v == 25)
                        style.blink = false;
                    else if (v == 7)
                        style.reverse = true;
                    else if (v == 27)
                        style.reverse = false;
                    else if (v >= 30 && v <= 37)
                        style.fg = v - 30;
                    else if (v == 39)
                        style.fg = -1;
                    else if (v >= 40 && v <= 47)
                        style.bg = v - 40;
                    else if (v == 49)
                        style.bg = -1;
                    else if (v >= 90 && v <= 97)
                        style.fg = v - 90 + 8;
                    else if (v >= 100 && v <= 107)
                        style.bg = v - 100 + 8;
                    else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
                        (v == 38 ? style.fg : style.bg) = p[k + 2];
                        // Steps over the 5 and the colour number, which would otherwise be read as
                        // attributes: in 38;5;1 they would turn on blink and bold.
                        k += 2;
                    }
                }
            }
            // j is on the character that ended the parameters, the m of an attribute sequence, and
            // the loop's own ++i then steps past it.
            i = j;
            continue;
        }
        StyledCell cell = style;
        cell.ch = u[i];
        rows.back().push_back(cell);
    }
    return rows;
}

std::vector<std::u32string> lines_of(const std::string& text) {
    // As in parse_styled(), empty text gives one empty row, and "a\n" gives two rows.
    std::vector<std::u32string> out(1);
    for (char32_t c : utf8_decode(text)) {
        if (c == '\n')
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}
