/*
 * Answers what a path names, whether it can be written and how large it is, and creates private
 * files and ordinary folders. Each function asks the system afresh and keeps no state; failures
 * come back as a plain result or as an errno value.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/private_file.h"

PathType path_type(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return PathType::Missing;
    if (S_ISDIR(st.st_mode)) return PathType::Folder;
    if (S_ISREG(st.st_mode)) return PathType::Regular;
    return PathType::Other;
}

bool may_only_read(const std::string& path) {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) return true;
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // Both tests must fail: a file that cannot be written in a writable folder still gives false.
    return ::access(path.c_str(), W_OK) != 0 && ::access(dir.c_str(), W_OK) != 0;
}

bool file_size(const std::string& path, int64_t* bytes) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    *bytes = static_cast<int64_t>(st.st_size);
    return true;
}

MadeFile make_private_file(const std::string& path) {
    MadeFile made;
    // Empty for a bare name and for a file directly under the root; the loop then makes no folder.
    std::string dir = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    // Starting at 1 passes over a leading slash. For "/a/b/f" the folder is "/a/b", and the loop
    // makes "/a", then "/a/b", parents first.
    for (size_t at = 1; !dir.empty() && at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            made.error = errno;
            made.part = part;
            return made;
        }
    }
    // O_EXCL leaves an existing file untouched, and the resulting EEXIST counts as success.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) made.error = errno;
    if (fd >= 0) ::close(fd);
    return made;
}

int make_folder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }
