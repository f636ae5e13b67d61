// SHA-256 through Windows' own cryptography (CNG, bcrypt.dll): no library
// of its own in the Windows package.
#include <windows.h>

#include <bcrypt.h>

#include "store/store.h"

std::string store_sha256(std::string_view bytes) {
    unsigned char digest[32];
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return std::string();
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
    // BCryptHashData takes at most 4 GB a call.
    for (size_t at = 0; ok && at < bytes.size();) {
        const size_t n = bytes.size() - at > 0x40000000u ? 0x40000000u : bytes.size() - at;
        ok = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at)), static_cast<ULONG>(n),
                            0) == 0;
        at += n;
    }
    ok = ok && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok) return std::string();
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char d : digest) {
        out += hex[d >> 4];
        out += hex[d & 15];
    }
    return out;
}
