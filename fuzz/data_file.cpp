// Any bytes as a data file: the load either succeeds with a configuration
// that passes the load tests, or leaves the default configuration.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/files.h"
#include "config/record.h"
#include "fuzz_support.h"
#include "shell/app.h"
#include "forms/working.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Enough keys for every message's key wait.
    static const uint8_t spaces[64] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    FuzzBackend backend(spaces, 8);
    fuzz_fresh_program(&backend);
    startup_environment();
    if (FILE* f = std::fopen("radio.dat", "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    clear_new();
    const RadioRecord before = RadioData;
    const LoadResult res = load_data_file("radio.dat", RadioData);
    if (res.ok()) {
        cfg.selectedModel = static_cast<int16_t>(res.modelIndex);
        check_record_invariants("a file load");
    } else if (std::memcmp(&before, &RadioData, sizeof before) != 0) {
        std::fprintf(stderr, "a failed load changed the record\n");
        std::abort();
    }
    return 0;
}
