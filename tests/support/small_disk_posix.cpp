/*
 * Mounts, remounts and detaches a tmpfs through the Linux mount calls. The two calls that report
 * failure write the reason to *why, so why must not be null, and leave it untouched on success.
 */
#include "support/small_disk.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

bool mount_small_disk(const std::string& at, long bytes, bool readOnly, std::string* why) {
    const std::string size = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", at.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, size.c_str()) != 0) {
        *why = "a tmpfs cannot be mounted here (needs root and a mount namespace that allows it)";
        return false;
    }
    return true;
}

bool remount_small_disk_read_only(const std::string& at, std::string* why) {
    // MS_REMOUNT changes the flags of the existing mount, so the files on it stay.
    if (::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        *why = std::string("the tmpfs cannot be made read-only: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void unmount_small_disk(const std::string& at) { ::umount2(at.c_str(), MNT_DETACH); }
