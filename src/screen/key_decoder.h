// Characters from the bytes a terminal sends for typed keys, in the
// encoding of a locale (LC_CTYPE).
//
// The decoder owns its state: no byte sequence can leave it waiting for
// more than the rest of one character.
//   - A multibyte locale (UTF-8): a sequence the locale cannot decode is
//     dropped one byte at a time, and decoding goes on at the next byte, so
//     that a lone lead byte followed by "a" gives "a".
//   - A single-byte locale (C, POSIX): a byte the locale cannot decode
//     comes from a terminal that speaks another encoding. A whole UTF-8
//     sequence is taken as the character it encodes (a UTF-8 terminal
//     under LANG=C); any other such byte as the ISO 8859-1 character of the
//     same value (an 8-bit terminal).
// A character left unfinished when the input pauses (flush) or when a key
// that is no character arrives is decided at once: dropped, or in a
// single-byte locale taken byte by byte as ISO 8859-1.
#pragma once

#include <locale.h>

#include <string>

class KeyDecoder {
public:
    // For the locale of LC_CTYPE as it is now (the program sets it from the
    // environment before reading keys), or for the named locale.
    KeyDecoder();
    explicit KeyDecoder(const char* locale_name);
    ~KeyDecoder();
    KeyDecoder(const KeyDecoder&) = delete;
    KeyDecoder& operator=(const KeyDecoder&) = delete;

    // One byte in; the characters it completes are appended to `out`.
    void feed(unsigned char byte, std::u32string& out);
    // The input paused: decide an unfinished character now.
    void flush(std::u32string& out);
    // Bytes of an unfinished character are held.
    bool pending() const { return !held_.empty(); }
    // Whether the locale encodes characters in more than one byte.
    bool multibyte() const { return multibyte_; }

private:
    locale_t locale_ = nullptr;  // the terminal's locale
    locale_t utf8_ = nullptr;    // UTF-8, for a single-byte locale's foreign bytes
    bool multibyte_ = false;
    std::string held_;

    void settle(std::u32string& out, bool final);
};
