/*
 * Splits a typed pattern at its last slash and lists the regular files of a folder that match the
 * name part. The folder is read entry by entry, filtered by name first and by file type second,
 * then sorted.
 */
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/folder_listing.h"

SplitPattern split_pattern(const std::string& pattern) {
    const size_t slash = pattern.rfind('/');
    if (slash == std::string::npos) return {std::string(1, '.'), pattern};
    // A slash at position 0 is the root folder itself; "radios/v4*" gives "radios" and "v4*".
    return {slash == 0 ? std::string(1, '/') : pattern.substr(0, slash), pattern.substr(slash + 1)};
}

std::vector<std::string> matching_files(const std::string& dir, const std::string& base) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    const bool every = base == "*.*";
    int dfd = ::dirfd(d);
    while (struct dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.') continue;  // hidden (also "." and "..")
        if (!every && ::fnmatch(base.c_str(), n, 0) != 0) continue;
        struct stat st;
        // The name is looked up relative to the open folder, so no path is joined. Flag 0 follows
        // symbolic links: a link to a regular file is listed.
        if (::fstatat(dfd, n, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        names.emplace_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool is_regular_file(const char* name) {
    struct stat st;
    return ::stat(name, &st) == 0 && S_ISREG(st.st_mode);
}
