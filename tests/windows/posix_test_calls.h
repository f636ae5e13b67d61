// The few POSIX calls the shared tests make for their scratch folders and
// environment, on Windows (included first in every Windows test file).
#pragma once

#include <direct.h>
#include <io.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>

// A folder of its own from a template ending in XXXXXX.
inline char* mkdtemp(char* tmpl) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const size_t n = std::strlen(tmpl);
        if (n < 6) return nullptr;
        std::memcpy(tmpl + n - 6, "XXXXXX", 6);
        if (_mktemp_s(tmpl, n + 1) != 0) return nullptr;
        if (_mkdir(tmpl) == 0) return tmpl;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name)) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

inline int mkdir(const char* path, int) { return _mkdir(path); }
