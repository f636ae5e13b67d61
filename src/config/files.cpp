// Data files: the load and save of the configuration image (the six blocks
// of layout.h, one after the other, no header).
//
// A save never writes over the old file in place: the image goes to a
// temporary file in the target's directory, is flushed to disk, and is
// renamed over the target only when every byte was written and the file
// closed cleanly. Any failure removes the temporary file and leaves the old
// file as it was.
//
// A load never blocks on a FIFO or a device: only a regular file is opened,
// without waiting, and checked again once open.
#include "config/files.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "config/file_io.h"
#include "config/layout.h"
#include "platform/exit_hooks.h"
#include "platform/notify.h"

namespace {

const char ILLEGAL_FILENAME_CHARS[] = " !()*+,;<=>?[]`'{|}~";

// The temporary files of saves in progress, for files_remove_temporary: a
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
        add_exit_hook(files_remove_temporary);
        return i;
    }
    return -1;
}

void release_temporary(int slot) {
    if (slot >= 0) temporaries[slot].state.store(0);
}

// How many blocks a file of `size` bytes holds, by the version table:
// 0 (too short), 1, 2, 3 or all 6.
int blocks_for_size(long long size) {
    const long long end1 = static_cast<long long>(BLOCK1_SIZE);
    const long long end2 = end1 + static_cast<long long>(BLOCK2_SIZE);
    const long long end3 = end2 + static_cast<long long>(BLOCK3_SIZE);
    if (size < end1) return 0;
    if (size < end2) return 1;
    if (size < end3) return 2;
    if (size == end3) return 3;
    return 6;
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

std::string system_reason(int error) {
    return error != 0 ? std::generic_category().message(error) : std::string();
}

}  // namespace

void files_remove_temporary() {
    for (auto& slot : temporaries) {
        int expected = 2;
        if (slot.state.compare_exchange_strong(expected, 3)) {
            ::unlink(slot.path);
            slot.state.store(0);
        }
    }
}

int filename_is_legal(const char* name) {
    for (const char* p = name; *p; ++p)
        if (std::strchr(ILLEGAL_FILENAME_CHARS, *p)) return 0;
    return 1;
}

std::string LoadResult::reason() const {
    switch (failure) {
    case LoadFailure::None: return {};
    case LoadFailure::CannotOpen:
        return error != 0 ? "cannot open the file: " + system_reason(error) : "not a regular file";
    case LoadFailure::TooShort: return "the file is shorter than block 1";
    case LoadFailure::ShortBlock: return "block " + std::to_string(block) + " is short";
    case LoadFailure::UnknownModel: return "unknown radio model";
    case LoadFailure::WrongStep: return "synthesiser step is not one of the model's steps";
    case LoadFailure::WrongTxTimer: return "transmit timer is not a multiple of 10 from 0 to 990";
    case LoadFailure::BadChannelCount: return "number of channels out of range";
    case LoadFailure::BadGroupCount: return "number of groups out of range";
    case LoadFailure::BadControlHead: return "unknown control head";
    }
    return {};
}

std::string SaveResult::reason() const { return system_reason(error); }

LoadResult test_loaded_data(const RadioRecord& r) {
    LoadResult res;
    const int model = model_index(r.modelName);
    const ModelRow* m = model_row(model);
    if (!m) {
        res.failure = LoadFailure::UnknownModel;
        return res;
    }
    if (!(r.synthStepKHz == m->step1KHz || r.synthStepKHz == m->step2KHz)) {
        res.failure = LoadFailure::WrongStep;
        return res;
    }
    const int t = r.txTimerSec;
    if (t < 0 || t > 990 || t % 10 != 0) {
        res.failure = LoadFailure::WrongTxTimer;
        return res;
    }
    // Counts and the control head index the record's tables everywhere: a
    // file whose values lie outside them is damaged, and is refused like one
    // that fails the tests above.
    if (r.channelCount < 1 || r.channelCount > MAX_CHANNELS) {
        res.failure = LoadFailure::BadChannelCount;
        return res;
    }
    if (r.groupCount < 0 || r.groupCount > MAX_GROUPS) {
        res.failure = LoadFailure::BadGroupCount;
        return res;
    }
    const int head = r.controlHead;
    if (head < 0 || head >= CONTROL_HEAD_COUNT ||
        std::strncmp(r.controlHeadName, ControlHeadTable[head].name, sizeof r.controlHeadName) != 0) {
        res.failure = LoadFailure::BadControlHead;
        return res;
    }
    res.modelIndex = model;
    return res;
}

LoadResult load_data_file(const std::string& path, RadioRecord& out, Notifier* notifier,
                          const FileFaults* faults) {
    LoadResult res;
    FileIo io(faults);
    int fd = io.open_read(path.c_str());
    if (fd < 0) {
        res.failure = LoadFailure::CannotOpen;
        res.error = errno;
        return res;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        res.failure = LoadFailure::CannotOpen;
        return res;
    }
    if (notifier) notifier->status("reading file from disk, please wait");

    // The size fixes the version once; a file that shrinks meanwhile gives a
    // short block read and fails, one that grows has its extra bytes ignored.
    const int blocks = blocks_for_size(static_cast<long long>(st.st_size));
    if (blocks == 0) res.failure = LoadFailure::TooShort;
    std::array<uint8_t, DATA_FILE_SIZE> image{};
    for (int b = 1; res.ok() && b <= blocks; ++b) {
        const BlockLayout& L = block_layout(b);
        ssize_t got = io.read_all(fd, image.data() + L.fileOffset, L.size);
        if (got < 0 || static_cast<size_t>(got) != L.size) {
            res.failure = LoadFailure::ShortBlock;
            res.block = b;
        }
    }
    ::close(fd);
    if (!res.ok()) return res;

    // The blocks the file lacks keep what `out` held.
    RadioRecord loaded = out;
    for (int b = 1; b <= blocks; ++b) decode_block(loaded, b, image.data() + block_layout(b).fileOffset);
    LoadResult tested = test_loaded_data(loaded);
    if (!tested.ok()) return tested;
    out = loaded;
    tested.blocksRead = blocks;
    return tested;
}

SaveResult save_data_file(const std::string& path, const RadioRecord& r, Notifier* notifier,
                          const FileFaults* faults) {
    SaveResult res;
    FileIo io(faults);
    SaveTarget target;
    int fd = -1;
    std::string tempPath;
    int slot = -1;
    res.error = resolve_save_target(path, target);
    if (res.error == 0) {
        // An absolute name, so that the exit hook finds the file whatever
        // the current directory is by then.
        std::string dir = fio_dirname(target.path);
        if (dir[0] != '/') {
            char cwd[PATH_MAX];
            if (::getcwd(cwd, sizeof cwd)) dir = std::string(cwd) + (dir == "." ? "" : "/" + dir);
        }
        fd = create_temporary(dir, tempPath, res.error);
        if (fd >= 0) slot = register_temporary(tempPath);
    }
    if (fd < 0) return res;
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

    if (notifier) notifier->status("writing to disk, please wait");

    res.whole = true;
    std::array<uint8_t, DATA_FILE_SIZE> image{};
    for (int b = 1; b <= 6; ++b) {  // every block is attempted
        const BlockLayout& L = block_layout(b);
        encode_block(r, b, image.data() + L.fileOffset);
        if (io.write_all(fd, image.data() + L.fileOffset, L.size) != L.size) {
            if (res.whole) res.error = errno != 0 ? errno : ENOSPC;
            res.whole = false;
        }
    }

    // Closing covers the flush to disk and the rename over the target: the
    // old file is replaced only when all of it went well.
    errno = 0;
    bool closed = res.whole ? io.sync_close(fd) : io.close(fd);
    if (closed && res.whole) closed = io.rename(tempPath.c_str(), target.path.c_str());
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
