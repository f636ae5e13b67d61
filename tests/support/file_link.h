// A symbolic link for a test (a planted or a dangling link), where the
// system lets the test make one.
#pragma once

#include <string>

// A link at at naming target (which need not exist); false with *why when
// no link can be made here.
bool make_file_link(const std::string& target, const std::string& at, std::string* why);
