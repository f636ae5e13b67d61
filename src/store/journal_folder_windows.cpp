// On Windows a folder made under the user's profile (%LOCALAPPDATA%) takes
// the profile's permissions: the user's own. Names cross as UTF-16.
#include <windows.h>

#include "platform/errno_text.h"
#include "platform/wide_text.h"
#include "platform/windows_error.h"
#include "store/journal_folder.h"

namespace {

bool is_folder(const std::string& path) {
    const DWORD a = GetFileAttributesW(widen(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool journal_make_folders(const std::string& path, std::string* why) {
    // From the first folder below the drive or share ("C:\", "\\server\share\").
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '\\' && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (part.size() <= 2 && part.back() == ':') continue;
        if (part.rfind("\\\\", 0) == 0 && part.find_first_of("\\/", 2) == std::string::npos) continue;
        if (CreateDirectoryW(widen(part).c_str(), nullptr) || is_folder(part)) continue;
        *why = "the journal's folder " + part + " cannot be made: " + errno_text(errno_from_windows(GetLastError()));
        return false;
    }
    if (!is_folder(path)) {
        *why = "the journal's folder " + path + " is not a folder";
        return false;
    }
    return true;
}

std::vector<std::string> journal_file_names(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(widen(folder + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(narrow(found.cFileName));
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
}

void journal_remove_file(const std::string& folder, const std::string& name) {
    (void)DeleteFileW(widen(folder + "\\" + name).c_str());
}

// A deletion on NTFS is journaled by the file system itself; a folder has
// no flush of its own here.
void journal_sync_folder(const std::string&) {}
