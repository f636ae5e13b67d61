/*
 * open_memstream grows the buffer, and the flush in text() brings buf_ and size_ up to date.
 */
#include "support/memory_stream.h"

#include <cstdlib>

MemoryStream::MemoryStream() : f_(open_memstream(&buf_, &size_)) {}

MemoryStream::~MemoryStream() {
    if (f_) std::fclose(f_);
    std::free(buf_);
}

std::string MemoryStream::text() {
    std::fflush(f_);
    return std::string(buf_, size_);
}
