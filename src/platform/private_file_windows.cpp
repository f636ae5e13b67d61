// On Windows a new folder or file under the user's profile
// (%LOCALAPPDATA%) takes the profile's permissions: the user's own.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/private_file.h"
#include "platform/wide_text.h"
#include "platform/windows_error.h"

PathType path_type(const std::string& path) {
    const DWORD a = GetFileAttributesW(widen(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return PathType::Missing;
    if (a & FILE_ATTRIBUTE_DIRECTORY) return PathType::Folder;
    if (a & FILE_ATTRIBUTE_DEVICE) return PathType::Other;
    return PathType::Regular;
}

bool may_only_read(const std::string& path) {
    // A read-only file in a folder that takes no new files: Windows keeps
    // both in the attributes and the folder's permissions; the attribute is
    // what can be told without trying a write.
    const DWORD a = GetFileAttributesW(widen(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

bool file_size(const std::string& path, int64_t* bytes) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) return false;
    *bytes = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return true;
}

MadeFile make_private_file(const std::string& path) {
    MadeFile made;
    const size_t last = path.find_last_of("\\/");
    const std::string dir = last == std::string::npos ? std::string() : path.substr(0, last);
    // From the first folder below the drive or share ("C:\", "\\server\share\").
    for (size_t at = 1; !dir.empty() && at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '\\' && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (part.size() <= 2 && part.back() == ':') continue;
        if (part.rfind("\\\\", 0) == 0 && part.find_first_of("\\/", 2) == std::string::npos) continue;
        if (CreateDirectoryW(widen(part).c_str(), nullptr)) continue;
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
            if (path_type(part) == PathType::Folder) continue;
        }
        made.error = errno_from_windows(error);
        made.part = part;
        return made;
    }
    const int fd =
        ::_wopen(widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0 && errno != EEXIST) made.error = errno;
    if (fd >= 0) ::_close(fd);
    return made;
}

int make_folder(const std::string& path) {
    return CreateDirectoryW(widen(path).c_str(), nullptr) ? 0 : errno_from_windows(GetLastError());
}
