// UTF-8 texts to and from the UTF-16 of Windows' wide calls: every file
// name, environment value and console text crosses here, so that a name in
// any script round-trips. Used by the Windows files only.
#pragma once

#include <string>
#include <string_view>

// The UTF-16 of utf8; an invalid byte becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// The UTF-8 of wide; a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view wide);
// The UTF-8 value of environment variable name; empty when it is unset.
std::string environment_value(const char* name);
