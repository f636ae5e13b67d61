// Any key sequence into the whole program, from the banner on.
#include "fuzz_support.h"
#include "screen/kit.h"
#include "shell/app.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBackend backend(data, size);
    // Then whatever key came next: a refused field holds what was typed
    // until its next key (after its message's) clears it, so the record is
    // looked at after two keys that do nothing else.
    backend.push_key(KEY_F2);
    backend.push_key(KEY_F2);
    fuzz_fresh_program(&backend);
    char arg0[] = "zeprad";
    char* argv[] = {arg0, nullptr};
    try {
        zeprad_main(1, argv, &backend);
    } catch (const KeysExhausted&) {}
    check_record_invariants("a key script into the main menu");
    return 0;
}
