// Any bytes as the colour file: start-up loads at most 16 of them.
#include <cstdio>

#include "fuzz_support.h"
#include "screen/kit.h"
#include "shell/app.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBackend backend(nullptr, 0);
    fuzz_fresh_program(&backend);
    if (FILE* f = std::fopen("ZEPRAD.CNF", "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    startup_environment();
    // Entry i of the table goes to its slot; bytes past the file are 0.
    static const int slots[8] = {17, 18, 19, 20, 23, 24, 21, 22};
    for (size_t i = 0; i < 8; ++i) {
        int low = 2 * i < size ? data[2 * i] : 0;
        if (scr_get_attr(slots[i]) != low) __builtin_trap();
    }
    return 0;
}
