/*
 * Escapes outside text for display and shortens text that is already escaped. shown_name and
 * escape_control share shown_characters and differ only in whether a backslash is doubled;
 * cut_shown works on their kind of output and does no escaping itself.
 */
#include "platform/text_escape.h"

#include <vector>

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0 when it is none.
size_t utf8_length(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t n;
    unsigned min;
    unsigned cp;
    // C0 and C1 could only begin overlong forms, and leads above F4 only values past U+10FFFF; a
    // lone continuation byte is no lead either.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, cp = c & 0x1Fu, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, cp = c & 0x0Fu, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, cp = c & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
        cp = (cp << 6) | (b(i + k) & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    // With 0 returned, the caller escapes the lead and then the continuation byte on its own: C2
    // 9B becomes "\xc2\x9b".
    if (cp >= 0x80 && cp <= 0x9F) return 0;  // a C1 control: escaped
    return n;
}

// The shown form of each character of name, in order (a backslash doubled
// when `backslash`).
std::vector<std::string> shown_characters(std::string_view name, bool backslash = true) {
    static const char hex[] = "0123456789abcdef";
    std::vector<std::string> out;
    for (size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        // When not doubled, a backslash falls through to the printable ASCII branch and is copied.
        if (c == '\\' && backslash) {
            out.emplace_back("\\\\");
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out.emplace_back(1, static_cast<char>(c));
            ++i;
        } else if (const size_t n = c >= 0x80 ? utf8_length(name, i) : 0; n > 0) {
            out.emplace_back(name.substr(i, n));
            i += n;
        } else {
            out.push_back({'\\', 'x', hex[c >> 4], hex[c & 15]});
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string shown_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const std::string& c : shown_characters(name)) out += c;
    return out;
}

// Text already escaped passes unchanged, but an ESC byte and a literal "\x1b" come out alike, so
// the original bytes cannot be told from the result.
std::string escape_control(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const std::string& c : shown_characters(text, false)) out += c;
    return out;
}

std::string cut_shown(std::string_view shown, size_t width) {
    // Characters of a shown text: ASCII, or a UTF-8 sequence (one column).
    std::vector<std::string_view> chars;
    for (size_t i = 0; i < shown.size();) {
        // Starting at 1 guarantees progress even on a stray continuation byte.
        size_t n = 1;
        while (i + n < shown.size() && (static_cast<unsigned char>(shown[i + n]) & 0xC0) == 0x80) ++n;
        chars.push_back(shown.substr(i, n));
        i += n;
    }
    // Compares characters, not bytes, so accented text is not cut too early.
    if (chars.size() <= width) return std::string(shown);
    if (width < 5) width = 5;
    const size_t keep = width - 3;
    // The end gets about two thirds: width 48 keeps 45 characters, 15 in front and 30 behind.
    const size_t head = keep / 3, tail = keep - head;
    std::string out;
    for (size_t i = 0; i < head; ++i) out += chars[i];
    out += "...";
    for (size_t i = chars.size() - tail; i < chars.size(); ++i) out += chars[i];
    return out;
}
