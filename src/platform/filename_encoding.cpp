// File names between code page 437 and the locale's encoding (see
// filename_encoding.h). The locale's own converters do the work: wcrtomb
// and mbrtowc of the calling thread's locale, wchar_t being Unicode.
#include "platform/filename_encoding.h"

#include <climits>
#include <cwchar>

#include "platform/cp437.h"

std::optional<std::string> filename_to_system(std::string_view cp437) {
    std::string out;
    std::mbstate_t st{};
    for (char ch : cp437) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == 0) break;
        if (b == FILENAME_STAND_IN) return std::nullopt;
        char bytes[MB_LEN_MAX];
        const size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(cp437_to_unicode(b)), &st);
        if (n == static_cast<size_t>(-1)) return std::nullopt;
        out.append(bytes, n);
    }
    return out;
}

std::string filename_from_system(std::string_view native) {
    std::string out;
    size_t at = 0;
    while (at < native.size() && native[at] != '\0') {
        std::mbstate_t st{};
        wchar_t wc = 0;
        const size_t n = std::mbrtowc(&wc, native.data() + at, native.size() - at, &st);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
            out.push_back(static_cast<char>(FILENAME_STAND_IN));  // not a character here
            ++at;
            continue;
        }
        const int b = unicode_to_cp437_exact(static_cast<char32_t>(wc));
        out.push_back(static_cast<char>(b < 0 || b == FILENAME_STAND_IN ? FILENAME_STAND_IN : b));
        at += n;
    }
    return out;
}
