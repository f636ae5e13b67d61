#include "config/file_io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
FileFaults faults;
size_t bytesWritten = 0;  // since the faults were last set, for shortWriteAfter
}  // namespace

FileFaults& file_faults() {
    bytesWritten = 0;
    return faults;
}

ssize_t fio_read_all(int fd, void* buf, size_t n) {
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

size_t fio_write_all(int fd, const void* buf, size_t n) {
    const auto* p = static_cast<const unsigned char*>(buf);
    size_t done = 0;
    while (done < n) {
        size_t want = n - done;
        if (faults.shortWriteAfter >= 0) {
            size_t allowed = static_cast<size_t>(faults.shortWriteAfter);
            if (bytesWritten >= allowed) break;
            if (want > allowed - bytesWritten) want = allowed - bytesWritten;
        }
        ssize_t r = ::write(fd, p + done, want);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
        bytesWritten += static_cast<size_t>(r);
    }
    return done;
}

int fio_open_read(const char* name) {
    if (faults.openReadFails) {
        errno = EACCES;
        return -1;
    }
    int fd;
    do {
        fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool fio_close(int fd) {
    // close() is not retried on EINTR: on Linux the descriptor is gone then.
    int r = ::close(fd);
    return r == 0 && !faults.closeFails;
}

bool fio_sync_close(int fd) {
    bool synced = true;
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        synced = false;
        break;
    }
    if (faults.syncFails) synced = false;
    bool closed = fio_close(fd);
    return synced && closed;
}

bool fio_rename(const char* from, const char* to) {
    if (faults.renameFails) return false;
    return ::rename(from, to) == 0;
}

std::string fio_dirname(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
