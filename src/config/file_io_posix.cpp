#include "config/file_io.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/file_io_system.h"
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

// Target of a save: a symbolic link is followed so that the link stays and
// the file it names is replaced, unless another user planted it in a shared
// folder (see fio_foreign_link). Fails for anything but a regular file or a
// name that does not exist yet, and for a file this user may not write: the
// rename would otherwise replace a write-protected file that opening it for
// writing refuses.
struct SaveTarget {
    std::string path;
    bool exists = false;
    struct stat st {};
};

int resolve_save_target(const std::string& name, SaveTarget& t, bool* foreignLink) {
    if (name.empty()) return ENOENT;
    t.path = name;
    struct stat lst;
    if (::lstat(name.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        if (fio_foreign_link(name)) {
            *foreignLink = true;
            return EPERM;
        }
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

constexpr char TEMPORARY_PREFIX[] = ".zeprad-save-";

// Temporaries that saves killed outright (kill -9, a power cut) left in dir:
// this user's, named after a process that no longer exists. A live process
// of that number keeps its file, whoever it is.
void remove_stale_temporaries(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const size_t prefix = sizeof TEMPORARY_PREFIX - 1;
    while (dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, TEMPORARY_PREFIX, prefix) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(e->d_name + prefix, &end, 10);
        if (pid <= 0 || end == e->d_name + prefix || *end != '-' || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

// A new file beside the target, created with mode 0666 less the umask (the
// system applies it), under a name no other save uses.
int create_temporary(const std::string& dir, std::string& path, int& error) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[80];
        std::snprintf(name, sizeof name, "%s%ld-%u-%06lx", TEMPORARY_PREFIX, static_cast<long>(::getpid()),
                      counter.fetch_add(1), static_cast<unsigned long>(std::random_device{}()) & 0xFFFFFFUL);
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

}  // namespace

namespace fio_system {

ssize_t read_some(int fd, void* buf, size_t n) {
    ssize_t r;
    do { r = ::read(fd, buf, n); } while (r < 0 && errno == EINTR);
    return r;
}

ssize_t write_some(int fd, const void* buf, size_t n) {
    ssize_t r;
    do { r = ::write(fd, buf, n); } while (r < 0 && errno == EINTR);
    return r;
}

int open_for_reading(const char* name) {
    int fd;
    do { fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC); } while (fd < 0 && errno == EINTR);
    return fd;
}

// close() is not tried again on EINTR: on Linux the descriptor is gone then.
int close_descriptor(int fd) { return ::close(fd); }

int sync_descriptor(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

bool replace_file(const char* from, const char* to) { return ::rename(from, to) == 0; }

// EEXIST when the target is there.
bool move_no_replace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link fails on an existing name.
    if (::link(from, to) != 0) return false;
    ::unlink(from);
    return true;
}

void sync_folder(const std::string& dir) {
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

void release_temporary(int slot) {
    if (slot >= 0) temporaries[slot].state.store(0);
}

}  // namespace fio_system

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

bool fio_foreign_link(const std::string& path) {
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
    struct stat dir;
    if (::stat(fio_dirname(path).c_str(), &dir) != 0) return false;
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    return shared && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid;
}

bool fio_exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool fio_same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return a == b;
}

int fio_replace_error(const std::string& path) {
    struct stat target;
    if (::stat(path.c_str(), &target) != 0) return errno;
    if (S_ISDIR(target.st_mode)) return EISDIR;
    if (!S_ISREG(target.st_mode)) return EINVAL;
    if (::access(path.c_str(), W_OK) != 0) return errno;
    return 0;
}

int fio_folder_error(const std::string& path) {
    // A link stays and the file it names is replaced, in that file's folder.
    std::string dir = fio_dirname(path);
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        dir = fio_dirname(real);
        std::free(real);
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return errno;
    return 0;
}

bool fio_is_device(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

std::FILE* fio_open_device(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* stream = ::fdopen(fd, "w");
    if (!stream) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return nullptr;
    }
    // A reader that goes away fails the writes, not the program.
    std::signal(SIGPIPE, SIG_IGN);
    return stream;
}

SaveOutcome AtomicFile::open(const std::string& path, const SaveOptions& options) {
    discard();
    out_ = SaveOutcome{};
    options_ = options;
    io_ = FileIo(options.faults);
    SaveTarget target;
    out_.error = resolve_save_target(path, target, &out_.foreignLink);
    if (out_.error != 0) return out_;
    if (target.exists && !options.mayReplace) {
        out_.exists = true;
        out_.error = EEXIST;
        return out_;
    }
    target_ = target.path;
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
    remove_stale_temporaries(dir);
    fd_ = create_temporary(dir, tempPath_, out_.error);
    if (fd_ < 0) {
        tempPath_.clear();
        return out_;
    }
    slot_ = register_temporary(tempPath_);
    out_.opened = true;
    out_.whole = true;
    if (target.exists) {
        ::fchmod(fd_, target.st.st_mode & 07777);
        if (::fchown(fd_, target.st.st_uid, target.st.st_gid) != 0) {
            // Not the owner: the new file keeps this user's ownership.
        }
    }
    if (options.opened) options.opened();
    return out_;
}

std::FILE* AtomicFile::stream() {
    if (stream_ || fd_ < 0) return stream_;
    // The stream's writes go through write(), so that a failure keeps its
    // cause (a full disk) for the commit.
    cookie_io_functions_t functions{};
    functions.write = [](void* self, const char* buf, size_t n) -> ssize_t {
        auto* file = static_cast<AtomicFile*>(self);
        return file->write(buf, n) ? static_cast<ssize_t>(n) : -1;
    };
    functions.close = [](void*) { return 0; };
    stream_ = ::fopencookie(this, "w", functions);
    return stream_;
}

void AtomicFile::finish_stream() {
    errno = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) {
        if (out_.whole) out_.error = errno != 0 ? errno : EIO;
        out_.whole = false;
    }
    std::fclose(stream_);  // the descriptor stays open: commit closes it
    stream_ = nullptr;
}
