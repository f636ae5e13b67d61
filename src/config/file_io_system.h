// The calls of one system under the file layer (file_io_posix.cpp,
// file_io_windows.cpp); file_io.cpp builds the whole reads and writes, the
// injected faults and the steps of a save on them. Each call keeps the
// system's cause in errno.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace fio_system {

// One read or write of at most n bytes (the system may take fewer), an
// interrupted call tried again: the count, or -1 with errno.
ssize_t read_some(int fd, void* buf, size_t n);
ssize_t write_some(int fd, const void* buf, size_t n);
// A file opened for reading without ever waiting (a FIFO or a device never
// blocks the open): its descriptor, or -1 with errno.
int open_for_reading(const char* name);
// Close the descriptor (never tried again: the descriptor is gone): 0, or
// -1 with errno.
int close_descriptor(int fd);
// Flush the file to the disk: 0, or the error number.
int sync_descriptor(int fd);
// Rename from over to, replacing what is there; or only when nothing is
// (false, errno EEXIST, when something is).
bool replace_file(const char* from, const char* to);
bool move_no_replace(const char* from, const char* to);
// Make a rename in dir durable where the system needs it; a failure loses
// nothing and is not told.
void sync_folder(const std::string& dir);
// Remove a file (a save's temporary); a failure is not told.
void remove_file(const std::string& path);
// The temporary file of a save is in place: the exit hook no longer removes it.
void release_temporary(int slot);

}  // namespace fio_system
