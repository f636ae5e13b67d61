// A small layer of POSIX file operations under the data files: whole reads
// and writes that survive partial transfers and EINTR, and the steps of a
// safe save (a temporary file beside the target, renamed over it).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

// Injected faults, off in a normal run: they let the failure paths of a load
// (a file that cannot be opened) and of a save (a write that comes up short,
// a flush or close that fails, a rename that fails) be exercised on a
// healthy disk and by any user.
struct FileFaults {
    bool openReadFails = false;
    int shortWriteAfter = -1;  // >= 0: writes stop after this many bytes of one save
    bool syncFails = false;
    bool closeFails = false;
    bool renameFails = false;
};

// The file operations of one load or one save, with the faults given (none
// when faults is nullptr).
class FileIo {
public:
    explicit FileIo(const FileFaults* faults) : faults_(faults) {}

    // Read up to n bytes, looping over partial reads and EINTR; returns the
    // bytes read (less than n at end of file) or -1 on an error before any byte.
    ssize_t read_all(int fd, void* buf, size_t n);
    // Write n bytes, looping over partial writes and EINTR; returns the bytes
    // written (less than n when the device refused more; errno tells why).
    size_t write_all(int fd, const void* buf, size_t n);
    // Open a file for reading without ever waiting (a FIFO or a device never
    // blocks the open); -1 on failure.
    int open_read(const char* name);
    // Flush the file to disk and close it; false when either step failed (the
    // descriptor is closed in every case).
    bool sync_close(int fd);
    bool close(int fd);
    // Rename a written temporary file over its target.
    bool rename(const char* from, const char* to);

private:
    const FileFaults* faults_;
    size_t written_ = 0;  // by this object, for shortWriteAfter
};

// The directory part of a path ("." when there is none, "/" for "/x").
std::string fio_dirname(const std::string& path);

// A safe save: the bytes go to a temporary file beside the target (with the
// target's permissions and owner when it exists), are flushed to disk, and
// the temporary file is renamed over the target only when every byte was
// written and the file closed cleanly; then the rename itself is flushed.
// Any failure removes the temporary file and leaves an old file as it was.
// While the temporary file exists an exit hook removes it if the program is
// ended by a signal. A symbolic link as the target stays and the file it
// names is replaced; a folder, FIFO, device or write-protected file is
// refused.
struct SaveOutcome {
    bool opened = false;  // a temporary file beside the target could be made
    bool whole = false;   // every byte reached it
    bool closed = false;  // flushed, closed and renamed over the target
    bool exists = false;  // refused: the target exists and may not be replaced
    int error = 0;        // the system's error number of the first step that failed
    bool ok() const { return opened && whole && closed; }
};

struct SaveOptions {
    // false: the target must not exist; checked at the start and again by
    // the rename itself, so that a file that appears meanwhile is kept.
    bool mayReplace = true;
    const FileFaults* faults = nullptr;
    // Called once the temporary file is open, before the bytes are written.
    std::function<void()> opened;
};

SaveOutcome fio_save_atomic(const std::string& path, const void* data, size_t n,
                            const SaveOptions& options = {});

// Remove the temporary files of saves in progress. Only unlink on prepared
// buffers, so that a signal handler may run it.
void fio_remove_temporaries();
