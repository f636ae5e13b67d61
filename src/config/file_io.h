// A small layer of POSIX file operations under the data files: whole reads
// and writes that survive partial transfers and EINTR, and the steps of a
// safe save (a temporary file beside the target, renamed over it).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

// Read up to n bytes, looping over partial reads and EINTR; returns the bytes
// read (less than n at end of file) or -1 on an error before any byte.
ssize_t fio_read_all(int fd, void* buf, size_t n);
// Write n bytes, looping over partial writes and EINTR; returns the bytes
// written (less than n when the device refused more).
size_t fio_write_all(int fd, const void* buf, size_t n);

// Open a file for reading without ever waiting (a FIFO or a device never
// blocks the open); -1 on failure.
int fio_open_read(const char* name);

// Flush the file to disk and close it; false when either step failed (the
// descriptor is closed in every case).
bool fio_sync_close(int fd);
bool fio_close(int fd);
// Rename a written temporary file over its target.
bool fio_rename(const char* from, const char* to);

// The directory part of a path ("." when there is none, "/" for "/x").
std::string fio_dirname(const std::string& path);

// A safe save: the bytes go to a temporary file beside the target (with the
// target's permissions and owner when it exists), are flushed to disk, and
// the temporary file is renamed over the target only when every byte was
// written and the file closed cleanly; then the rename is flushed too. Any
// failure removes the temporary file and leaves an old file as it was. While
// the temporary file exists, an exit hook removes it if the program is ended
// by a signal. A symbolic link as the target stays and the file it names is
// replaced; a directory, FIFO, device or write-protected file is refused.
struct SaveOutcome {
    bool opened = false;  // a temporary file could be made for the target
    bool whole = false;   // every byte reached the temporary file
    bool closed = false;  // flushed, closed and renamed over the target
    bool exists = false;  // refused: the target exists and may not be replaced
    int error = 0;        // errno of the first failure, 0 when not known
    bool ok() const { return opened && whole && closed; }
};
// may_replace false: the target must not exist, checked at the start and
// again by the rename itself, so a file that appears meanwhile is kept.
// written, when given, is called once the bytes have gone to the temporary
// file (whole or not) and before it is closed and renamed.
SaveOutcome fio_save_atomic(const std::string& path, const void* data, size_t n,
                            bool may_replace = true,
                            const std::function<void(const SaveOutcome&)>& written = {});

// Remove the temporary file of a save in progress, if there is one. It only
// calls unlink on a prepared buffer, so a signal handler may run it.
void fio_remove_temporary();

// Injected faults, off in a normal run: they let the failure paths of a load
// (a file that cannot be opened) and of a save (a write that comes up short,
// a flush or close that fails, a rename that fails) be exercised on a
// healthy disk and by any user.
struct FileFaults {
    bool openReadFails = false;
    int shortWriteAfter = -1;  // >= 0: writes stop after this many bytes in total
    bool syncFails = false;
    bool closeFails = false;
    bool renameFails = false;
};
FileFaults& file_faults();
