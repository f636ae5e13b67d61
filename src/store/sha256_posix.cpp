// SHA-256 through libgcrypt (which the CUPS library already brings into the
// process).
#include <gcrypt.h>

#include <mutex>

#include "store/store.h"

std::string store_sha256(std::string_view bytes) {
    static std::once_flag started;
    // libgcrypt wants the version check before its other calls; call_once runs both steps a single
    // time, even when several threads hash at once.
    std::call_once(started, [] {
        (void)gcry_check_version(nullptr);
        (void)gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
    const unsigned int length = gcry_md_get_algo_dlen(GCRY_MD_SHA256);
    unsigned char digest[64];
    // Without a usable digest length the caller gets an empty string, not a hash.
    if (length == 0 || length > sizeof digest) return std::string();
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest, bytes.data(), bytes.size());
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High four bits first: 0x3f becomes "3f".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}
