// Windows has no memory stream: a temporary file (binary, removed when
// closed), read back from its start.
#include "support/memory_stream.h"

MemoryStream::MemoryStream() : f_(std::tmpfile()) {}

MemoryStream::~MemoryStream() {
    if (f_) std::fclose(f_);
}

std::string MemoryStream::text() {
    std::string s;
    if (!f_) return s;
    std::fflush(f_);
    const long end = std::ftell(f_);
    std::rewind(f_);
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f_)) > 0) s.append(chunk, n);
    std::fseek(f_, end, SEEK_SET);
    return s;
}
