// The terminal probe: when this test program is started with
// ZEPRAD_TERMINAL_PROBE=1 in its environment, it runs no tests but shows a
// fixed screen through the real TerminalBackend and echoes every key code it
// reads. The tmux tests start it in a pane to look at what the backend draws
// and which key codes come back. Layout (rows from 0):
//   row 0      "TERMINAL PROBE"
//   rows 2-9   all 256 code page 437 bytes, 32 per row from column 0
//   row 11     PROBE_ATTRS[i] shown as the letter 'A' + i in column 2 * i
//   row 13     a single-line box (rows 13-15, columns 0-9)
//   row 20     "KEYS n=<count> last=<code in 4 hex digits>"
//   row 21     the codes of the last keys, newest last
//   row 24     '\xD9' (a bottom-right corner) in the bottom-right cell
//   cursor     row 22, column 10; the key 'c' turns it off and on
// The key 'q' ends the probe (exit status 0); so does the end of the
// terminal's input (with the status the backend gives). With ZEPRAD_PROBE_HOOK_FILE
// set, an exit hook writes "hook ran" to that file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "probe.h"
#include "platform/exit_hooks.h"
#include "screen/kit.h"
#include "screen/screen.h"
#include "screen/terminal_ncurses.h"

namespace {

char hook_file[512];

void probe_hook() {
    int fd = open(hook_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        static const char text[] = "hook ran\n";
        ssize_t ignored = write(fd, text, sizeof text - 1);
        (void)ignored;
        close(fd);
    }
}

void put(Screen& s, int row, int col, const std::string& text, uint8_t attr = 0x07) {
    for (size_t i = 0; i < text.size() && col + static_cast<int>(i) < SCREEN_COLS; ++i)
        s.cells[row][col + i] = Cell{static_cast<uint8_t>(text[i]), attr};
}

[[noreturn]] void run_probe() {
    if (const char* f = std::getenv("ZEPRAD_PROBE_HOOK_FILE")) {
        std::snprintf(hook_file, sizeof hook_file, "%s", f);
        add_exit_hook(probe_hook);
    }
    try {
        TerminalBackend term;
        Screen s;
        put(s, 0, 0, "TERMINAL PROBE");
        for (int b = 0; b < 256; ++b) s.cells[2 + b / 32][b % 32] = Cell{static_cast<uint8_t>(b), 0x07};
        for (int i = 0; i < PROBE_ATTR_COUNT; ++i)
            s.cells[11][2 * i] = Cell{static_cast<uint8_t>('A' + i), PROBE_ATTRS[i]};
        put(s, 13, 0, "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
        put(s, 14, 0, "\xB3        \xB3");
        put(s, 15, 0, "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
        s.cells[24][79] = Cell{0xD9, 0x07};
        s.cursor_on = true;
        s.cursor_row = 22;
        s.cursor_col = 10;
        int count = 0;
        int last = -1;
        std::string history;
        for (;;) {
            char line[80];
            if (last < 0)
                std::snprintf(line, sizeof line, "KEYS n=%d", count);
            else
                std::snprintf(line, sizeof line, "KEYS n=%d last=%04x", count, last);
            put(s, 20, 0, std::string(80, ' '));
            put(s, 20, 0, line);
            put(s, 21, 0, std::string(80, ' '));
            put(s, 21, 0, history);
            term.present(s);
            const int key = term.read_key();
            if (key == 'q') break;
            if (key == 'c') s.cursor_on = !s.cursor_on;
            ++count;
            last = key;
            char code[8];
            std::snprintf(code, sizeof code, "%04x ", key);
            history += code;
            if (history.size() > 75) history.erase(0, history.size() - 75);
        }
    } catch (const ProgramExit& e) { std::exit(e.code); }
    std::exit(0);
}

// Runs before the test framework starts.
const bool probe_started = [] {
    const char* v = std::getenv("ZEPRAD_TERMINAL_PROBE");
    if (v != nullptr && std::strcmp(v, "1") == 0) run_probe();
    return false;
}();

}  // namespace
