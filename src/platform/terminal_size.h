// The size of the terminal (console) on a descriptor, for progress lines.
#pragma once

// Whether fd is a terminal (a console on Windows).
bool is_terminal(int fd);
// Its columns and rows; false when fd is no terminal or does not tell.
bool terminal_size(int fd, int* columns, int* rows);
