// Reading a text input whole (a configuration to import, the settings file):
// a regular file, or standard input when the name is "-", and never more
// than TEXT_INPUT_LIMIT bytes. A FIFO, a device or a folder is refused at
// once without waiting for a writer; an endless or huge input is refused at
// the limit instead of filling the memory.
#pragma once

#include <cstddef>
#include <string>

// Far above any configuration (an export of a full radio is some 40 kB).
constexpr size_t TEXT_INPUT_LIMIT = 4u * 1024u * 1024u;

enum class TextInputStatus {
    Read,        // text holds the whole input
    Missing,     // no such file (errno ENOENT)
    NotRegular,  // a FIFO, device, socket or folder given by name
    TooLarge,    // more than the limit
    Failed,      // open or read failed otherwise (errno_value says why)
};

struct TextInput {
    TextInputStatus status = TextInputStatus::Failed;
    int errno_value = 0;
    std::string text;
    // What went wrong in a few words, after the input's name:
    // "is not a regular file", "is larger than 4 MB", "No such file or directory".
    std::string reason() const;
};

// Reads `path` ("-": standard input) whole, up to `limit` bytes.
TextInput read_text_input(const std::string& path, size_t limit = TEXT_INPUT_LIMIT);
