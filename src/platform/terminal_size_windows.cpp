/*
 * Turns a C descriptor into its console handle and asks the console about it.
 */
#include <windows.h>

#include <io.h>

#include "platform/terminal_size.h"

bool is_terminal(int fd) {
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &mode) != 0;
}

bool terminal_size(int fd, int* columns, int* rows) {
    // srWindow is the visible window with inclusive edges: Left 0 and Right 119 make 120 columns.
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &info)) return false;
    *columns = info.srWindow.Right - info.srWindow.Left + 1;
    *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return true;
}
