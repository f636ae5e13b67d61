#include "config/file_io.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/exit_hooks.h"

namespace {
FileFaults faults;
size_t bytesWritten = 0;  // since the faults were last set, for shortWriteAfter

// The temporary file of a save in progress, for fio_remove_temporary.
char temporaryPath[PATH_MAX + 32];
volatile sig_atomic_t temporaryActive = 0;

// While a save writes its temporary file, a signal that ends the program
// removes it (exit_hooks.h).
void register_temporary(const std::string& path) {
    temporaryActive = 0;
    std::snprintf(temporaryPath, sizeof temporaryPath, "%s", path.c_str());
    temporaryActive = 1;
    add_exit_hook(fio_remove_temporary);
}

void drop_temporary(bool remove) {
    remove_exit_hook(fio_remove_temporary);
    if (temporaryActive && remove) ::unlink(temporaryPath);
    temporaryActive = 0;
}

// Target of a save: a symbolic link is followed so that the link stays and
// the file it names is replaced. Fails for anything but a regular file or a
// name that does not exist yet, and for a file this user may not write: the
// rename would otherwise replace a write-protected file that opening it for
// writing refuses.
struct SaveTarget {
    std::string path;
    bool exists = false;
    struct stat st{};
};

bool resolve_save_target(const std::string& name, SaveTarget& t, int* err) {
    *err = 0;
    if (name.empty()) {
        *err = ENOENT;
        return false;
    }
    t.path = name;
    struct stat lst;
    if (::lstat(name.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char* real = ::realpath(name.c_str(), nullptr);
        if (!real) {  // dangling or looping link
            *err = errno;
            return false;
        }
        t.path = real;
        std::free(real);
    }
    if (::stat(t.path.c_str(), &t.st) == 0) {
        t.exists = true;
        if (S_ISDIR(t.st.st_mode)) {
            *err = EISDIR;
            return false;
        }
        if (!S_ISREG(t.st.st_mode)) {  // FIFO, device
            *err = EINVAL;
            return false;
        }
        if (::access(t.path.c_str(), W_OK) != 0) {
            *err = errno;
            return false;
        }
        return true;
    }
    *err = errno;
    return errno == ENOENT;
}

mode_t current_umask() {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

// Rename without replacing an existing target: EEXIST when there is one.
bool rename_no_replace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link fails on an existing name.
    if (::link(from, to) != 0) return false;
    ::unlink(from);
    return true;
}

// The temporary file of one save: closed and removed unless the save
// committed it, whatever way the save ends.
struct TemporaryFile {
    int fd = -1;
    std::string path;
    bool committed = false;
    ~TemporaryFile() {
        if (fd >= 0) ::close(fd);
        if (!committed) drop_temporary(true);
    }
};

}  // namespace

void fio_remove_temporary() {
    if (temporaryActive) {
        ::unlink(temporaryPath);
        temporaryActive = 0;
    }
}

SaveOutcome fio_save_atomic(const std::string& name, const void* data, size_t n, bool may_replace,
                            const std::function<void(const SaveOutcome&)>& written) {
    SaveOutcome out;
    SaveTarget target;
    TemporaryFile temp;
    int err = 0;
    if (!resolve_save_target(name, target, &err)) {
        out.error = err;
        return out;
    }
    if (target.exists && !may_replace) {
        out.exists = true;
        out.error = EEXIST;
        return out;
    }
    // An absolute name, so that the exit hook finds the file whatever the
    // current directory is by then.
    std::string dir = fio_dirname(target.path);
    if (dir[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) {
            std::string absolute(cwd);
            if (dir != ".") {
                absolute += '/';
                absolute += dir;
            }
            dir = std::move(absolute);
        }
    }
    std::string pattern = dir;
    if (pattern != "/") pattern += '/';
    pattern += ".zeprad-save-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    temp.fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (temp.fd < 0) {
        out.error = errno;
        return out;
    }
    temp.path = buf.data();
    register_temporary(temp.path);
    out.opened = true;
    if (target.exists) {
        ::fchmod(temp.fd, target.st.st_mode & 07777);
        if (::fchown(temp.fd, target.st.st_uid, target.st.st_gid) != 0) {
            // Not the owner: the new file keeps this user's ownership.
        }
    } else {
        ::fchmod(temp.fd, 0666 & ~current_umask());
    }

    out.whole = fio_write_all(temp.fd, data, n) == n;
    if (!out.whole) out.error = errno ? errno : EIO;
    if (written) written(out);

    // Closing covers the flush to disk and the rename over the target: the
    // old file is replaced only when all of it went well.
    const int fd = temp.fd;
    temp.fd = -1;
    bool closed = out.whole ? fio_sync_close(fd) : fio_close(fd);
    if (closed && out.whole) {
        if (may_replace || faults.renameFails) {
            closed = fio_rename(temp.path.c_str(), target.path.c_str());
        } else {
            closed = rename_no_replace(temp.path.c_str(), target.path.c_str());
            if (!closed && errno == EEXIST) out.exists = true;
        }
        if (!closed && out.error == 0) out.error = errno;
    } else if (!closed && out.error == 0) {
        out.error = errno ? errno : EIO;
    }
    out.closed = closed;
    if (!closed || !out.whole) return out;  // the temporary file goes with temp
    temp.committed = true;
    drop_temporary(false);

    // Make the rename itself durable; a failure here loses nothing.
    int dfd = ::open(fio_dirname(target.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return out;
}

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
