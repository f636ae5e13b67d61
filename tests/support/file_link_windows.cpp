#include "support/file_link.h"

#include <windows.h>

namespace {

std::wstring wide(const std::string& s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

}  // namespace

bool make_file_link(const std::string& target, const std::string& at, std::string* why) {
    // Without the developer mode's flag a link needs an administrator.
    constexpr DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (!CreateSymbolicLinkW(wide(at).c_str(), wide(target).c_str(), unprivileged)) {
        *why = "no link can be made here (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // Wine says yes and makes nothing: the link must be in its folder.
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(wide(at).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        *why = "the system said the link was made, but there is none (Wine makes no links)";
        return false;
    }
    FindClose(h);
    return true;
}
