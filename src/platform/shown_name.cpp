/*
 * Turns a name of arbitrary bytes into printable UTF-8, whole or cut to a column width.
 * shown_characters splits the name into units (an ASCII character, a valid UTF-8 sequence or an
 * escape), asking utf8_length about bytes from 0x80 up. shown_name joins the units, while
 * shown_name_cut leaves some out of the middle, so a cut never falls inside an escape or a
 * sequence.
 */
#include "platform/shown_name.h"

#include <vector>

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0 when it is none.
size_t utf8_length(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t n;
    unsigned min;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, cp = c & 0x1Fu, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, cp = c & 0x0Fu, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, cp = c & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop, so a sequence broken off by the end of the name is refused without
    // reading past it.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3Fu);
    }
    // Refuses overlong forms, surrogates and values past Unicode's end: E0 80 AF decodes to 0x2F,
    // below the 0x800 that three bytes must reach.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (cp >= 0x80 && cp <= 0x9F) return 0;  // a C1 control: escaped
    return n;
}

// The shown form of each character of name, in order.
std::vector<std::string> shown_characters(std::string_view name) {
    static const char hex[] = "0123456789abcdef";
    std::vector<std::string> out;
    for (size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '\\') {
            out.emplace_back("\\\\");
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out.emplace_back(1, static_cast<char>(c));
            ++i;
        } else if (const size_t n = c >= 0x80 ? utf8_length(name, i) : 0; n > 0) {
            out.emplace_back(name.substr(i, n));
            i += n;
        } else {
            // Takes one byte only, so a valid sequence right after a bad byte is still recognised.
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

std::string shown_name_cut(std::string_view name, size_t width) {
    const std::vector<std::string> chars = shown_characters(name);
    // Columns: an escape takes its four, a UTF-8 character one.
    auto columns = [](const std::string& c) { return static_cast<unsigned char>(c[0]) < 0x80 ? c.size() : 1; };
    size_t total = 0;
    for (const std::string& c : chars) total += columns(c);
    std::string out;
    if (total <= width) {
        for (const std::string& c : chars) out += c;
        return out;
    }
    // Leaves at least two columns beside the dots; a smaller width is therefore exceeded.
    if (width < 5) width = 5;
    const size_t keep = width - 3;
    size_t headRoom = keep / 3, tailRoom = keep - headRoom;
    // Units before first and from last on are kept. Each side stops at the first unit that does
    // not fit, so the result can be narrower than width: ten ESC bytes at width 10 give room for 2
    // and 5 columns, hence "..." and one four-column escape.
    size_t first = 0, last = chars.size();
    while (first < chars.size() && columns(chars[first]) <= headRoom) headRoom -= columns(chars[first++]);
    while (last > first && columns(chars[last - 1]) <= tailRoom) tailRoom -= columns(chars[--last]);
    for (size_t i = 0; i < first; ++i) out += chars[i];
    out += "...";
    for (size_t i = last; i < chars.size(); ++i) out += chars[i];
    return out;
}
