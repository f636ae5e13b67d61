#include "platform/text_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/system_file.h"

namespace {

std::string error_words(int err) { return std::error_code(err, std::generic_category()).message(); }

TextInput failed(TextInputStatus status, int err = 0) {
    TextInput t;
    t.status = status;
    t.errno_value = err;
    return t;
}

// Everything from fd up to limit bytes; TooLarge as soon as one byte more comes.
TextInput read_all(int fd, size_t limit) {
    TextInput t;
    char buf[65536];
    for (;;) {
        const auto n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(TextInputStatus::Failed, errno);
        if (t.text.size() + static_cast<size_t>(n) > limit) return failed(TextInputStatus::TooLarge);
        t.text.append(buf, static_cast<size_t>(n));
    }
    t.status = TextInputStatus::Read;
    return t;
}

}  // namespace

std::string TextInput::reason() const {
    switch (status) {
    case TextInputStatus::Read: return {};
    case TextInputStatus::Missing: return error_words(ENOENT);
    case TextInputStatus::NotRegular: return "is not a regular file (a pipe is read only as -)";
    case TextInputStatus::TooLarge:
        return "is larger than " + std::to_string(TEXT_INPUT_LIMIT / (1024 * 1024)) +
               " MB, more than any configuration";
    case TextInputStatus::Failed: return error_words(errno_value);
    }
    return {};
}

TextInput read_text_input(const std::string& path, size_t limit) {
    if (path == "-") return read_all(standard_input_bytes(), limit);
    // A FIFO without a writer must not hold the open; the type is tested
    // before anything is read.
    const int fd = open_for_reading(path);
    if (fd < 0) return failed(errno == ENOENT ? TextInputStatus::Missing : TextInputStatus::Failed, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return failed(TextInputStatus::Failed, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed(TextInputStatus::NotRegular);
    }
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        ::close(fd);
        return failed(TextInputStatus::TooLarge);
    }
    // A regular file reads the same with or without O_NONBLOCK; the limit
    // still holds if it grows while it is read.
    TextInput t = read_all(fd, limit);
    ::close(fd);
    return t;
}
