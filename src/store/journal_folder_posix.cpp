/*
 * Keeps the journal's folder through plain POSIX calls: creation, listing, removal and flushing.
 * Removal and flushing are separate steps, so a caller can take out several files and flush once;
 * neither reports a failure.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "platform/errno_text.h"
#include "store/journal_folder.h"

bool journal_make_folders(const std::string& path, std::string* why) {
    std::string at;
    std::stringstream parts(path);
    std::string part;
    // Expects an absolute path, since each step starts from "/": "/a/b" makes "/a", then "/a/b".
    // Doubled slashes give empty parts, which are skipped.
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        at += "/" + part;
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) {
            *why = "the journal's folder " + at + " cannot be made: " + errno_text(errno);
            return false;
        }
    }
    // EEXIST is also the answer when a plain file has the name, so the final path is checked here.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = "the journal's folder " + path + " is not a folder";
        return false;
    }
    return true;
}

std::vector<std::string> journal_file_names(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
}

void journal_remove_file(const std::string& folder, const std::string& name) {
    (void)::unlink((folder + "/" + name).c_str());
}

void journal_sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}
