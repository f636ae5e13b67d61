// Every test program, and whatever it starts (the built program, tmux and
// the shells in its panes), runs with a settings folder and a state folder
// of the build's own: a settings file of the machine's user can change no
// test, and no test's run goes into that user's history. Tests that need a
// settings file or a history of their own set these again. As the program
// does, a test program ignores SIGPIPE: a write to a closed connection fails.
#include <csignal>
#include <cstdlib>

namespace {
const bool test_home = [] {
    setenv("XDG_CONFIG_HOME", ZEPRAD_TOOLS_DIR "/test-home/config", 1);
    setenv("XDG_STATE_HOME", ZEPRAD_TOOLS_DIR "/test-home/state", 1);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();
}  // namespace
