/*
 * Both mount calls fail with a reason to skip with, so unmounting has nothing to undo.
 */
#include "support/small_disk.h"

bool mount_small_disk(const std::string&, long, bool, std::string* why) {
    *why = "no test can mount a small disk of its own on Windows";
    return false;
}

bool remount_small_disk_read_only(const std::string&, std::string* why) {
    *why = "no test can mount a small disk of its own on Windows";
    return false;
}

void unmount_small_disk(const std::string&) {}
