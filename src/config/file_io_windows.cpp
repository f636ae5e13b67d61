// The file operations under the data files on Windows (see file_io.h): the
// files are opened by their wide names in binary mode, a save is flushed
// with FlushFileBuffers and put in place with MoveFileExW, written through
// to the disk before it returns.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <random>

#include "config/file_io.h"
#include "config/file_io_system.h"
#include "platform/exit_hooks.h"
#include "platform/system_file.h"
#include "platform/wide_text.h"
#include "platform/windows_error.h"

namespace {

// The temporary files of saves in progress, for fio_remove_temporaries (as
// on Linux: a slot is claimed by one save, state 2 while the file exists).
constexpr int TEMPORARY_SLOTS = 32;
constexpr size_t TEMPORARY_PATH_MAX = 32768;
struct TemporarySlot {
    std::atomic<int> state{0};
    std::wstring path;
};
TemporarySlot temporaries[TEMPORARY_SLOTS];

int register_temporary(const std::wstring& path) {
    if (path.size() >= TEMPORARY_PATH_MAX) return -1;
    for (int i = 0; i < TEMPORARY_SLOTS; ++i) {
        int expected = 0;
        if (!temporaries[i].state.compare_exchange_strong(expected, 1)) continue;
        temporaries[i].path = path;
        temporaries[i].state.store(2);
        add_exit_hook(fio_remove_temporaries);
        return i;
    }
    return -1;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

int last_errno() { return errno_from_windows(GetLastError()); }

// Target of a save: a regular file or a name that does not exist yet; a
// folder, a device or a read-only file is refused.
struct SaveTarget {
    std::string path;
    bool exists = false;
};

int resolve_save_target(const std::string& name, SaveTarget& t) {
    if (name.empty()) return ENOENT;
    t.path = name;
    const DWORD attributes = GetFileAttributesW(widen(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : errno_from_windows(error);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EINVAL;
    if (attributes & FILE_ATTRIBUTE_READONLY) return EACCES;
    t.exists = true;
    return 0;
}

constexpr wchar_t TEMPORARY_PREFIX[] = L".zeprad-save-";

// Temporaries that saves killed outright left in dir: named after a process
// that no longer exists.
void remove_stale_temporaries(const std::string& dir) {
    const std::wstring wdir = widen(dir) + L"\\";
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((wdir + TEMPORARY_PREFIX + L"*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    const size_t prefix = std::wcslen(TEMPORARY_PREFIX);
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        wchar_t* end = nullptr;
        const unsigned long pid = std::wcstoul(found.cFileName + prefix, &end, 10);
        if (pid == 0 || end == found.cFileName + prefix || *end != L'-' || pid == GetCurrentProcessId()) continue;
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (process != nullptr) {
            const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
            CloseHandle(process);
            if (running) continue;
        } else if (GetLastError() != ERROR_INVALID_PARAMETER) {
            continue;  // a process we may not see: it may be alive
        }
        DeleteFileW((wdir + found.cFileName).c_str());
    } while (FindNextFileW(h, &found));
    FindClose(h);
}

// A new file beside the target under a name no other save uses.
int create_temporary(const std::string& dir, std::string& path, int& error) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[80];
        std::snprintf(name, sizeof name, ".zeprad-save-%lu-%u-%06lx", GetCurrentProcessId(), counter.fetch_add(1),
                      static_cast<unsigned long>(std::random_device{}()) & 0xFFFFFFUL);
        path = dir + "\\" + name;
        const int fd = ::_wopen(widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                _S_IREAD | _S_IWRITE);
        if (fd >= 0) return fd;
        if (errno != EEXIST) {
            error = errno;
            return -1;
        }
    }
    error = EEXIST;
    return -1;
}

bool move_file(const char* from, const char* to, bool replace) {
    DWORD flags = MOVEFILE_WRITE_THROUGH;
    if (replace) flags |= MOVEFILE_REPLACE_EXISTING;
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), flags)) return true;
    errno = last_errno();
    return false;
}

std::string absolute_path(const std::string& path) {
    const std::wstring w = widen(path);
    const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    if (got == 0 || got >= n) return path;
    full.resize(got);
    return narrow(full);
}

}  // namespace

namespace fio_system {

ssize_t read_some(int fd, void* buf, size_t n) {
    const unsigned want = n > 0x40000000u ? 0x40000000u : static_cast<unsigned>(n);
    return ::_read(fd, buf, want);
}

ssize_t write_some(int fd, const void* buf, size_t n) {
    const unsigned want = n > 0x40000000u ? 0x40000000u : static_cast<unsigned>(n);
    return ::_write(fd, buf, want);
}

int open_for_reading(const char* name) { return ::open_for_reading(name); }

int close_descriptor(int fd) { return ::_close(fd); }

int sync_descriptor(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) return EBADF;
    return FlushFileBuffers(handle) ? 0 : last_errno();
}

bool replace_file(const char* from, const char* to) { return move_file(from, to, true); }

bool move_no_replace(const char* from, const char* to) { return move_file(from, to, false); }

// MOVEFILE_WRITE_THROUGH has made the rename durable before it returned.
void sync_folder(const std::string&) {}

void remove_file(const std::string& path) { DeleteFileW(widen(path).c_str()); }

void release_temporary(int slot) {
    if (slot >= 0) temporaries[slot].state.store(0);
}

}  // namespace fio_system

std::string fio_dirname(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    // "C:name" and "C:\name": the drive's folder.
    const bool drive = path.size() >= 2 && path[1] == ':';
    if (slash == std::string::npos) return drive ? path.substr(0, 2) : ".";
    if (slash == 0 || (drive && slash == 2)) return path.substr(0, slash + 1);
    while (slash > 0 && is_separator(path[slash - 1])) --slash;
    return path.substr(0, slash);
}

void fio_remove_temporaries() {
    for (auto& slot : temporaries) {
        int expected = 2;
        if (slot.state.compare_exchange_strong(expected, 3)) {
            DeleteFileW(slot.path.c_str());
            slot.state.store(0);
        }
    }
}

// Windows has no sticky shared folders whose links another user plants.
bool fio_foreign_link(const std::string&) { return false; }

bool fio_exists(const std::string& path) { return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool fio_same_file(const std::string& a, const std::string& b) {
    auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
        HANDLE h = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetFileInformationByHandle(h, info) != 0;
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (identity(a, &ia) && identity(b, &ib))
        return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
               ia.nFileIndexLow == ib.nFileIndexLow;
    return a == b;
}

int fio_replace_error(const std::string& path) {
    const DWORD a = GetFileAttributesW(widen(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return last_errno();
    if (a & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
    if ((a & FILE_ATTRIBUTE_DEVICE) || fio_is_device(path)) return EINVAL;
    if (a & FILE_ATTRIBUTE_READONLY) return EACCES;
    return 0;
}

int fio_folder_error(const std::string& path) {
    const DWORD a = GetFileAttributesW(widen(fio_dirname(path)).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return last_errno();
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
    return 0;
}

bool fio_is_device(const std::string& path) {
    if (path.rfind("\\\\.\\", 0) == 0) return true;  // \\.\COM1, \\.\pipe\name
    // The reserved names: NUL, CON, PRN, AUX, COM1-9, LPT1-9 (any extension).
    std::string name = path.substr(path.find_last_of("\\/:") == std::string::npos ? 0 : path.find_last_of("\\/:") + 1);
    name = name.substr(0, name.find('.'));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "NUL" || name == "CON" || name == "PRN" || name == "AUX") return true;
    return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) && name[3] >= '1' &&
           name[3] <= '9';
}

std::FILE* fio_open_device(const std::string& path) { return ::_wfopen(widen(path).c_str(), L"wb"); }

SaveOutcome AtomicFile::open(const std::string& path, const SaveOptions& options) {
    discard();
    out_ = SaveOutcome{};
    options_ = options;
    io_ = FileIo(options.faults);
    SaveTarget target;
    out_.error = resolve_save_target(path, target);
    if (out_.error != 0) return out_;
    if (target.exists && !options.mayReplace) {
        out_.exists = true;
        out_.error = EEXIST;
        return out_;
    }
    target_ = target.path;
    // An absolute name, so that the exit hook finds the file whatever the
    // current folder is by then.
    const std::string dir = absolute_path(fio_dirname(target.path));
    remove_stale_temporaries(dir);
    fd_ = create_temporary(dir, tempPath_, out_.error);
    if (fd_ < 0) {
        tempPath_.clear();
        return out_;
    }
    slot_ = register_temporary(widen(tempPath_));
    out_.opened = true;
    out_.whole = true;
    if (options.opened) options.opened();
    return out_;
}

std::FILE* AtomicFile::stream() {
    if (stream_ || fd_ < 0) return stream_;
    // A stream of its own over a second descriptor of the same file, in
    // binary mode; the commit flushes it and checks its error.
    const int copy = ::_dup(fd_);
    if (copy < 0) return nullptr;
    stream_ = ::_fdopen(copy, "wb");
    if (!stream_) ::_close(copy);
    return stream_;
}

void AtomicFile::finish_stream() {
    errno = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) {
        if (out_.whole) out_.error = errno != 0 ? errno : EIO;
        out_.whole = false;
    } else if (const long long at = ::_ftelli64(stream_); at < 0 || !io_.holds(static_cast<size_t>(at))) {
        // The stream wrote past write(): its bytes are counted here, so
        // that a disk that fills under it is told as under write().
        if (out_.whole) out_.error = at < 0 ? EIO : errno;
        out_.whole = false;
    }
    std::fclose(stream_);  // its own descriptor: commit closes the save's
    stream_ = nullptr;
}
