// A program running in a detached tmux pane of a given size: keys go in with
// send-keys, the screen comes back with capture-pane. Each session has its own
// tmux server (a unique socket), killed when the session ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

bool tmux_available();

// The path of the running test program (for the terminal probe).
std::string self_executable();

// A fresh scratch directory, removed with everything in it by the destructor.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path;
};

// Quote for the shell.
std::string shell_quote(const std::string& s);

class TmuxSession {
public:
    // Starts the program `argv` in a pane of cols x rows, in directory `dir`, with
    // TERM=`term`, the locale `locale` and the extra `env` ("NAME=value").
    // When the program ends, the pane's shell prints "EXITED <status>" and
    // the terminal settings (stty -a), then waits. With `ignore_hangup` the
    // program starts with SIGHUP ignored, as under nohup.
    TmuxSession(int cols, int rows, const std::vector<std::string>& argv, const std::string& dir,
                const std::string& term = "tmux-256color", const std::string& locale = "C.UTF-8",
                const std::vector<std::string>& env = {}, bool ignore_hangup = false);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool ok() const { return ok_; }
    // Ends the tmux server now: the pane's terminal goes away.
    void close() const;

    // The visible pane as text lines (UTF-8); with `escapes`, with the SGR
    // sequences of the cells' attributes.
    std::string capture(bool escapes = false) const;
    // Polls the pane until it contains `text` (up to `timeout_ms`); true if
    // it did.
    bool wait_for(const std::string& text, int timeout_ms = 10000) const;
    // Polls until `pred(capture())` holds.
    template <class P>
    bool wait_until(P pred, int timeout_ms = 10000) const;

    // tmux send-keys with these arguments (key names, or -H and hex bytes,
    // or -l and literal text).
    void send(const std::vector<std::string>& args) const;
    void resize(int cols, int rows) const;
    // tmux display-message -p with a format, e.g. "#{cursor_x}".
    std::string display(const std::string& format) const;

    // The program's process id (a process of the program's name under the
    // pane's shell), 0 if none.
    pid_t program_pid(int timeout_ms = 10000) const;

    // The exit status the pane's shell reported, -1 if it has not (yet).
    int exit_status(int timeout_ms = 10000) const;
    // Terminal settings after the program ended: whether stty shows the
    // canonical mode and echo on again.
    bool terminal_restored() const;

private:
    std::string socket_;
    std::string program_name_;
    bool ok_ = false;
    std::string tmux(const std::vector<std::string>& args, int* status = nullptr) const;
    static bool sleep_step();
};

// The screen with every run of blanks and line ends made one blank.
std::string flatten(const std::string& screen);
// Waits until the pane shows the notice for a terminal of cols x rows that is
// too small (in one piece or wrapped).
bool shows_notice(const TmuxSession& s, int cols, int rows);

// One cell of a captured pane.
struct StyledCell {
    char32_t ch = U' ';
    int fg = -1;  // colour number 0-15 (or 0-255), -1 the terminal's default
    int bg = -1;
    bool bold = false;
    bool reverse = false;
    bool blink = false;
    bool line_drawing = false;  // in the terminal's alternate (VT100 line-drawing) set
};
std::vector<char32_t> utf8_decode(const std::string& s);
// capture(true) output as rows of styled cells.
std::vector<std::vector<StyledCell>> parse_styled(const std::string& text);
// capture() output as rows of characters.
std::vector<std::u32string> lines_of(const std::string& text);

#define REQUIRE_TMUX()                                                                                                 \
    do {                                                                                                               \
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";                                                \
    } while (0)

template <class P>
bool TmuxSession::wait_until(P pred, int timeout_ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (pred(capture())) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        sleep_step();
    }
}
