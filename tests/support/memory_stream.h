// A stdio stream whose bytes a test reads back: what a printer, a notifier
// or a transcript wrote to its FILE*, byte for byte (binary everywhere).
#pragma once

#include <cstdio>
#include <string>

class MemoryStream {
public:
    MemoryStream();
    ~MemoryStream();
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    std::FILE* file() const { return f_; }
    // Everything written so far.
    std::string text();

private:
    std::FILE* f_ = nullptr;
    char* buf_ = nullptr;
    size_t size_ = 0;
};
