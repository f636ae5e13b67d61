/*
 * Asks the terminal driver for its size; when the ioctl fails, the caller's columns and rows stay
 * untouched.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/terminal_size.h"

bool is_terminal(int fd) { return ::isatty(fd) != 0; }

bool terminal_size(int fd, int* columns, int* rows) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return false;
    *columns = ws.ws_col;
    *rows = ws.ws_row;
    return true;
}
