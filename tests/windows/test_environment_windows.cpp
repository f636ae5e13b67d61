// Every Windows test program runs with settings and state folders of the
// build's own (%APPDATA% and %LOCALAPPDATA%), as the Linux ones do with the
// XDG folders: no settings file of the machine's user changes a test. A
// crash ends the program with the exception's code, whatever debugger the
// system (Wine's AeDebug) would start: it never passes for a test that ran.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

LONG WINAPI on_crash(EXCEPTION_POINTERS* e) {
    const DWORD code = e && e->ExceptionRecord ? e->ExceptionRecord->ExceptionCode : 1;
    std::fprintf(stderr, "crash: exception 0x%08lx\n", static_cast<unsigned long>(code));
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), code != 0 ? code : 1);
    return EXCEPTION_CONTINUE_SEARCH;
}

const bool test_home = [] {
    _putenv_s("APPDATA", ZEPRAD_TOOLS_DIR "/test-home/config");
    _putenv_s("LOCALAPPDATA", ZEPRAD_TOOLS_DIR "/test-home/state");
    SetUnhandledExceptionFilter(on_crash);
    return true;
}();

}  // namespace
