// The terminal's bytes as characters (see key_decoder.h).
#include "screen/key_decoder.h"

#include <clocale>
#include <cstdlib>
#include <cwchar>

namespace {

enum class Step { Char, Incomplete, Invalid };

struct Decoded {
    Step step = Step::Invalid;
    size_t length = 0;  // bytes taken (Char)
    char32_t ch = 0;
};

// The first character of `bytes` in locale `loc`, each time from the
// initial shift state (terminal encodings are stateless).
Decoded decode_first(locale_t loc, const std::string& bytes) {
    Decoded d;
    if (loc == nullptr || bytes.empty()) return d;
    const locale_t before = uselocale(loc);
    std::mbstate_t st{};
    wchar_t wc = 0;
    const size_t r = std::mbrtowc(&wc, bytes.data(), bytes.size(), &st);
    uselocale(before);
    if (r == static_cast<size_t>(-2)) {
        d.step = Step::Incomplete;
    } else if (r == static_cast<size_t>(-1)) {
        d.step = Step::Invalid;
    } else {
        d.step = Step::Char;
        d.length = r == 0 ? 1 : r;  // a NUL byte is one character
        d.ch = static_cast<char32_t>(wc);
    }
    return d;
}

bool locale_is_multibyte(locale_t loc) {
    if (loc == nullptr) return false;
    const locale_t before = uselocale(loc);
    const bool multi = MB_CUR_MAX > 1;
    uselocale(before);
    return multi;
}

}  // namespace

KeyDecoder::KeyDecoder() : KeyDecoder(std::setlocale(LC_CTYPE, nullptr)) {}

KeyDecoder::KeyDecoder(const char* locale_name) {
    locale_ = newlocale(LC_CTYPE_MASK, locale_name != nullptr ? locale_name : "C", nullptr);
    if (locale_ == nullptr) locale_ = newlocale(LC_CTYPE_MASK, "C", nullptr);
    multibyte_ = locale_is_multibyte(locale_);
    if (!multibyte_) utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
}

KeyDecoder::~KeyDecoder() {
    if (utf8_ != nullptr) freelocale(utf8_);
    if (locale_ != nullptr) freelocale(locale_);
}

void KeyDecoder::feed(unsigned char byte, std::u32string& out) {
    held_.push_back(static_cast<char>(byte));
    settle(out, false);
}

void KeyDecoder::flush(std::u32string& out) { settle(out, true); }

// Take every whole character off the front of the held bytes; keep an
// unfinished one unless `final`. Each pass takes at least one byte or stops.
void KeyDecoder::settle(std::u32string& out, bool final) {
    while (!held_.empty()) {
        const Decoded d = decode_first(locale_, held_);
        if (d.step == Step::Char) {
            out.push_back(d.ch);
            held_.erase(0, d.length);
            continue;
        }
        if (multibyte_) {
            if (d.step == Step::Incomplete && !final) return;
            held_.erase(0, 1);  // not a character of this locale: dropped
            continue;
        }
        // A single-byte locale that has no character for this byte.
        const Decoded u = decode_first(utf8_, held_);
        if (u.step == Step::Char) {
            out.push_back(u.ch);
            held_.erase(0, u.length);
            continue;
        }
        if (u.step == Step::Incomplete && !final) return;
        out.push_back(static_cast<char32_t>(static_cast<unsigned char>(held_[0])));
        held_.erase(0, 1);
    }
}
