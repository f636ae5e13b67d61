// The parts of the file layer that are the same on every system: whole
// reads and writes, the injected faults, and the end of a safe save. The
// system's own calls are in file_io_posix.cpp and file_io_windows.cpp.
#include "config/file_io.h"

#include <cerrno>

#include "config/file_io_system.h"

// Loops over partial transfers on descriptors, and puts a finished temporary file in place of its
// target. A save runs open, write and commit in that order; commit closes the descriptor and then
// renames, and a failure there ends in discard. The injected faults are tested beside the system
// calls, and written_ adds up bytes across write_all calls for the short-write fault. The outcome
// in out_ carries a failure from one AtomicFile step to the next.
ssize_t FileIo::read_all(int fd, void* buf, size_t n) {
    auto* p = static_cast<unsigned char*>(buf);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = fio_system::read_some(fd, p + done, n - done);
        // Bytes already read win over the error: a failure after 100 of 300 bytes returns 100.
        if (r < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

size_t FileIo::write_all(int fd, const void* buf, size_t n) {
    const auto* p = static_cast<const unsigned char*>(buf);
    size_t done = 0;
    while (done < n) {
        size_t want = n - done;
        if (faults_ && faults_->shortWriteAfter >= 0) {
            const auto allowed = static_cast<size_t>(faults_->shortWriteAfter);
            if (written_ >= allowed) {
                errno = ENOSPC;
                break;
            }
            // With shortWriteAfter 10 and 8 bytes written, a request for 5 is cut to 2; the next
            // pass stops with ENOSPC and 2 is returned.
            if (want > allowed - written_) want = allowed - written_;
        }
        const ssize_t r = fio_system::write_some(fd, p + done, want);
        if (r < 0) break;
        // A write of nothing makes no progress, so retrying could loop forever.
        if (r == 0) {
            errno = ENOSPC;
            break;
        }
        done += static_cast<size_t>(r);
        written_ += static_cast<size_t>(r);
    }
    return done;
}

int FileIo::open_read(const char* name) {
    if (faults_ && faults_->openReadFails) {
        errno = EACCES;
        return -1;
    }
    return fio_system::open_for_reading(name);
}

bool FileIo::close(int fd) {
    const int r = fio_system::close_descriptor(fd);
    // The descriptor is really closed before the fault is reported, so an injected failure leaks
    // nothing.
    if (r == 0 && faults_ && faults_->closeFails) {
        errno = EIO;
        return false;
    }
    return r == 0;
}

bool FileIo::sync_close(int fd) {
    int error = fio_system::sync_descriptor(fd);
    if (error == 0 && faults_ && faults_->syncFails) error = EIO;
    const bool closed = close(fd);
    // The close may have changed errno; the flush failed first, so its error is the one reported.
    if (error != 0) errno = error;
    return error == 0 && closed;
}

bool FileIo::rename(const char* from, const char* to) {
    if (faults_ && faults_->renameFails) {
        errno = EXDEV;
        return false;
    }
    return fio_system::replace_file(from, to);
}

AtomicFile::~AtomicFile() { discard(); }

// Each member is reset once released, so a second call, such as the destructor's after a failed
// commit, does nothing.
void AtomicFile::discard() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (fd_ >= 0) {
        io_.close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        fio_system::remove_file(tempPath_);
        tempPath_.clear();
        fio_system::release_temporary(slot_);
        slot_ = -1;
    }
}

bool AtomicFile::write(const void* data, size_t n) {
    // After one short write later ones are refused, so no bytes can follow a gap.
    if (fd_ < 0 || !out_.whole) return false;
    if (io_.write_all(fd_, data, n) != n) {
        out_.whole = false;
        out_.error = errno != 0 ? errno : ENOSPC;
    }
    return out_.whole;
}

SaveOutcome AtomicFile::commit() {
    if (fd_ < 0 || tempPath_.empty()) return out_;
    if (stream_) finish_stream();
    // Closing covers the flush to disk and the rename over the target: the
    // old file is replaced only when all of it went well.
    errno = 0;
    bool closed = out_.whole ? io_.sync_close(fd_) : io_.close(fd_);
    // Cleared at once, so that discard cannot close a number the system may have reused.
    fd_ = -1;
    if (closed && out_.whole) {
        // The rename fault exists only in FileIo::rename, so it takes that branch even when
        // replacing is not allowed.
        if (options_.mayReplace || (options_.faults && options_.faults->renameFails)) {
            closed = io_.rename(tempPath_.c_str(), target_.c_str());
        } else {
            closed = fio_system::move_no_replace(tempPath_.c_str(), target_.c_str());
            if (!closed && errno == EEXIST) out_.exists = true;
        }
    }
    if (!closed && out_.whole) out_.error = errno != 0 ? errno : EIO;
    out_.closed = closed;
    if (!out_.ok()) {
        discard();
        return out_;
    }
    fio_system::release_temporary(slot_);
    slot_ = -1;
    // With the path empty, the destructor's discard has no file to remove.
    tempPath_.clear();
    out_.error = 0;
    fio_system::sync_folder(fio_dirname(target_));
    return out_;
}

SaveOutcome fio_save_atomic(const std::string& path, const void* data, size_t n, const SaveOptions& options) {
    AtomicFile file;
    SaveOutcome res = file.open(path, options);
    if (!res.opened) return res;
    file.write(data, n);
    return file.commit();
}
