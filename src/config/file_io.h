// A small layer of file operations under the data files: whole reads and
// writes that survive partial transfers and EINTR, and the steps of a safe
// save (a temporary file beside the target, renamed over it). What is the
// same on every system is in file_io.cpp; each system's own calls are in
// file_io_posix.cpp and file_io_windows.cpp (file_io_system.h).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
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
    // The file now holds total bytes, written by a stream of its own: false,
    // errno ENOSPC, when the faults' disk would have filled before.
    bool holds(size_t total) {
        if (faults_ && faults_->shortWriteAfter >= 0 && total > static_cast<size_t>(faults_->shortWriteAfter)) {
            errno = ENOSPC;
            return false;
        }
        if (total > written_) written_ = total;
        return true;
    }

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
// ended by a signal; temporaries that a save killed outright left in the
// folder (their process is gone) are removed by the next save there. A
// symbolic link as the target stays and the file it names is replaced,
// except a link that another user planted in a shared folder
// (fio_foreign_link), which is refused; a folder, FIFO, device or
// write-protected file is refused.
struct SaveOutcome {
    bool opened = false;       // a temporary file beside the target could be made
    bool whole = false;        // every byte reached it
    bool closed = false;       // flushed, closed and renamed over the target
    bool exists = false;       // refused: the target exists and may not be replaced
    bool foreignLink = false;  // refused: a link of another user in a shared folder
    int error = 0;             // the system's error number of the first step that failed
    bool ok() const { return opened && whole && closed; }
};

// The rule the kernel applies to protected links, for every output: in a
// sticky world-writable folder (/tmp) a symbolic link is followed only when
// its owner is the user running the program or the folder's owner. True
// for a link at path that this rule refuses.
bool fio_foreign_link(const std::string& path);

// The checks of an output before anything is written (the rules of every
// output: one that exists is replaced only when asked, never through a
// planted link, and only a regular file is replaced).
//
// Whether anything (a file, a folder, a link, even a dangling one) is at path.
bool fio_exists(const std::string& path);
// Whether a and b name one file, under two names or one.
bool fio_same_file(const std::string& a, const std::string& b);
// Why the existing output at path may not be replaced, as an errno value
// (EISDIR, EINVAL for a device or FIFO, EACCES); 0 when it may.
int fio_replace_error(const std::string& path);
// Why no file can be made in path's folder (the folder of the file a link
// names), as an errno value; 0 when one can.
int fio_folder_error(const std::string& path);
// A device or FIFO is at path: output goes straight to it, nothing is replaced.
bool fio_is_device(const std::string& path);
// The device or FIFO at path as a stream for writing, never waiting for a
// reader (ENXIO when none reads it); nullptr with errno set when it cannot be.
std::FILE* fio_open_device(const std::string& path);

struct SaveOptions {
    // false: the target must not exist; checked at the start and again by
    // the rename itself, so that a file that appears meanwhile is kept.
    bool mayReplace = true;
    const FileFaults* faults = nullptr;
    // Called once the temporary file is open, before the bytes are written.
    std::function<void()> opened;
};

SaveOutcome fio_save_atomic(const std::string& path, const void* data, size_t n, const SaveOptions& options = {});

// The same save written as it goes (a transcript): open() makes the
// temporary file beside the target, write() or stream() take the bytes, and
// commit() puts it in place whole or not at all. Destroyed without a
// commit (or after a failed one), the temporary is removed and an old file
// stays as it was.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    SaveOutcome open(const std::string& path, const SaveOptions& options = {});
    bool write(const void* data, size_t n);  // false once a write came up short
    std::FILE* stream();                     // a stdio stream over the temporary file
    SaveOutcome commit();
    void discard();
    const std::string& target() const { return target_; }

private:
    // The stream's bytes flushed and checked, the stream closed (the
    // descriptor stays open); a failure goes into out_.
    void finish_stream();

    SaveOptions options_;
    FileIo io_{nullptr};
    SaveOutcome out_;
    std::string target_, tempPath_;
    int fd_ = -1;
    int slot_ = -1;
    std::FILE* stream_ = nullptr;
};

// Remove the temporary files of saves in progress. Only unlink on prepared
// buffers, so that a signal handler may run it.
void fio_remove_temporaries();
