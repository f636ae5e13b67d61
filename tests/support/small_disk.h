// A small disk of a test's own on a folder (a tmpfs on Linux), to fill up
// or to turn read-only under a store. Where none can be had (no root, no
// mount namespace that allows it, Windows) the calls say why and the test
// is skipped with that reason.
#pragma once

#include <string>

// Mounts a disk of bytes bytes (read-only when readOnly) on the folder at;
// false with *why when this machine lets no test mount one.
bool mount_small_disk(const std::string& at, long bytes, bool readOnly, std::string* why);
// The mounted disk at turned read-only; false with *why.
bool remount_small_disk_read_only(const std::string& at, std::string* why);
// The disk at unmounted (at once, even while in use).
void unmount_small_disk(const std::string& at);
