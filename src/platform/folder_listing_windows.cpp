/*
 * Splits a typed pattern at its last separator and lists a folder's matching files, leaving the
 * wildcard matching to the Win32 search. Names go to the system as wide text and come back
 * narrowed before they are sorted.
 */
#include <windows.h>

#include <algorithm>

#include "platform/folder_listing.h"
#include "platform/wide_text.h"

SplitPattern split_pattern(const std::string& pattern) {
    // Either separator counts, whichever comes last: "C:\radios/v4*" gives "C:\radios" and "v4*".
    const size_t slash = pattern.find_last_of("\\/");
    if (slash == std::string::npos) return {std::string(1, '.'), pattern};
    return {slash == 0 ? pattern.substr(0, 1) : pattern.substr(0, slash), pattern.substr(slash + 1)};
}

std::vector<std::string> matching_files(const std::string& dir, const std::string& base) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(widen(dir + "\\" + base).c_str(), &found);
    // Also the result when nothing matches, so an empty list does not tell a missing folder from
    // one without matches.
    if (h == INVALID_HANDLE_VALUE) return names;
    // The opening call has already filled in the first match, so it is handled before asking for
    // the next.
    do {
        if (found.cFileName[0] == L'.') continue;
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DEVICE))
            continue;
        names.push_back(narrow(found.cFileName));
    } while (FindNextFileW(h, &found));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

bool is_regular_file(const char* name) {
    const DWORD a = GetFileAttributesW(widen(name).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}
