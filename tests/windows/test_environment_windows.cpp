// Every Windows test program runs with settings and state folders of the
// build's own (%APPDATA% and %LOCALAPPDATA%), as the Linux ones do with the
// XDG folders: no settings file of the machine's user changes a test.
#include <cstdlib>

namespace {
const bool test_home = [] {
    _putenv_s("APPDATA", ZEPRAD_TOOLS_DIR "/test-home/config");
    _putenv_s("LOCALAPPDATA", ZEPRAD_TOOLS_DIR "/test-home/state");
    return true;
}();
}  // namespace
