#include "config/file_io.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exit_hooks.h"

namespace {

// The temporary files of saves in progress, for fio_remove_temporaries: a
// slot is claimed by one save (state 1 while its path is written, 2 while the
// file exists), so that saves on several threads never share one, and a
// signal handler reads only paths that are complete.
constexpr int TEMPORARY_SLOTS = 32;
struct TemporarySlot {
    std::atomic<int> state{0};
    char path[PATH_MAX + 32];
};
TemporarySlot temporaries[TEMPORARY_SLOTS];

// The slot now holding `path`, or -1 when every slot is in use (the save
// goes on; only an ending signal would then leave its temporary file).
int register_temporary(const std::string& path) {
    if (path.size() >= sizeof temporaries[0].path) return -1;
    for (int i = 0; i < TEMPORARY_SLOTS; ++i) {
        int expected = 0;
        if (!temporaries[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
        temporaries[i].state.store(2);
        add_exit_hook(fio_remove_temporaries);
        return i;
    }
    return -1;
}

void release_temporary(int slot) {
    if (slot >= 0) temporaries[slot].state.store(0);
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

int resolve_save_target(const std::string& name, SaveTarget& t) {
    if (name.empty()) return ENOENT;
    t.path = name;
    struct stat lst;
    if (::lstat(name.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char* real = ::realpath(name.c_str(), nullptr);
        if (!real) return errno != 0 ? errno : ENOENT;  // dangling or looping link
        t.path = real;
        std::free(real);
    }
    if (::stat(t.path.c_str(), &t.st) == 0) {
        if (S_ISDIR(t.st.st_mode)) return EISDIR;
        if (!S_ISREG(t.st.st_mode)) return EINVAL;  // FIFO, device
        if (::access(t.path.c_str(), W_OK) != 0) return errno;
        t.exists = true;
        return 0;
    }
    return errno == ENOENT ? 0 : errno;
}

// A new file beside the target, created with mode 0666 less the umask (the
// system applies it), under a name no other save uses.
int create_temporary(const std::string& dir, std::string& path, int& error) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        char name[80];
        std::snprintf(name, sizeof name, ".zeprad-save-%ld-%u-%06lx", static_cast<long>(::getpid()),
                      counter.fetch_add(1), static_cast<unsigned long>(ts.tv_nsec) & 0xFFFFFFUL);
        path = (dir == "/" ? std::string("/") : dir + "/") + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST && errno != EINTR) {
            error = errno;
            return -1;
        }
    }
    error = EEXIST;
    return -1;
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

}  // namespace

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

void fio_remove_temporaries() {
    for (auto& slot : temporaries) {
        int expected = 2;
        if (slot.state.compare_exchange_strong(expected, 3)) {
            ::unlink(slot.path);
            slot.state.store(0);
        }
    }
}

SaveOutcome fio_save_atomic(const std::string& path, const void* data, size_t n, const SaveOptions& options) {
    SaveOutcome res;
    FileIo io(options.faults);
    SaveTarget target;
    res.error = resolve_save_target(path, target);
    if (res.error != 0) return res;
    if (target.exists && !options.mayReplace) {
        res.exists = true;
        res.error = EEXIST;
        return res;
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
    std::string tempPath;
    const int fd = create_temporary(dir, tempPath, res.error);
    if (fd < 0) return res;
    const int slot = register_temporary(tempPath);
    res.opened = true;
    auto discard = [&] {
        ::unlink(tempPath.c_str());
        release_temporary(slot);
    };
    if (target.exists) {
        ::fchmod(fd, target.st.st_mode & 07777);
        if (::fchown(fd, target.st.st_uid, target.st.st_gid) != 0) {
            // Not the owner: the new file keeps this user's ownership.
        }
    }
    if (options.opened) options.opened();

    res.whole = io.write_all(fd, data, n) == n;
    if (!res.whole) res.error = errno != 0 ? errno : ENOSPC;

    // Closing covers the flush to disk and the rename over the target: the
    // old file is replaced only when all of it went well.
    errno = 0;
    bool closed = res.whole ? io.sync_close(fd) : io.close(fd);
    if (closed && res.whole) {
        if (options.mayReplace || (options.faults && options.faults->renameFails)) {
            closed = io.rename(tempPath.c_str(), target.path.c_str());
        } else {
            closed = rename_no_replace(tempPath.c_str(), target.path.c_str());
            if (!closed && errno == EEXIST) res.exists = true;
        }
    }
    if (!closed && res.whole) res.error = errno != 0 ? errno : EIO;
    res.closed = closed;
    if (!res.ok()) {
        discard();
        return res;
    }
    release_temporary(slot);
    res.error = 0;

    // Make the rename itself durable; a failure here loses nothing.
    int dfd = ::open(fio_dirname(target.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return res;
}
