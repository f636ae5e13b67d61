/*
 * Makes the link with symlink and turns a failure's errno into the text in *why.
 */
#include "support/file_link.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

bool make_file_link(const std::string& target, const std::string& at, std::string* why) {
    if (::symlink(target.c_str(), at.c_str()) == 0) return true;
    *why = std::string("no link can be made here: ") + std::strerror(errno);
    return false;
}
