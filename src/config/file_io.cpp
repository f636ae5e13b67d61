#include "config/file_io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

ssize_t FileIo::read_all(int fd, void* buf, size_t n) {
    auto* p = static_cast<unsigned char*>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::read(fd, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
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
            size_t allowed = static_cast<size_t>(faults_->shortWriteAfter);
            if (written_ >= allowed) {
                errno = ENOSPC;
                break;
            }
            if (want > allowed - written_) want = allowed - written_;
        }
        ssize_t r = ::write(fd, p + done, want);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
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
    int fd;
    do {
        fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool FileIo::close(int fd) {
    // close() is not retried on EINTR: on Linux the descriptor is gone then.
    int r = ::close(fd);
    if (r == 0 && faults_ && faults_->closeFails) {
        errno = EIO;
        return false;
    }
    return r == 0;
}

bool FileIo::sync_close(int fd) {
    bool synced = true;
    int error = 0;
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        synced = false;
        error = errno;
        break;
    }
    if (synced && faults_ && faults_->syncFails) {
        synced = false;
        error = EIO;
    }
    bool closed = close(fd);
    if (!synced) errno = error;
    return synced && closed;
}

bool FileIo::rename(const char* from, const char* to) {
    if (faults_ && faults_->renameFails) {
        errno = EXDEV;
        return false;
    }
    return ::rename(from, to) == 0;
}

std::string fio_dirname(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
