// Any bytes as a data file: the load either succeeds with a configuration
// that passes the load tests, or leaves the default configuration.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/files.h"
#include "config/record.h"
#include "fuzz_support.h"
#include "shell/app.h"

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
    int ok = read_data_file("radio.dat");
    if (ok) {
        check_record_invariants("a file load");
    } else if (cfg.selectedModel != -1 || RadioData.modelName[0] != '\0') {
        std::fprintf(stderr, "a failed load left a model selected\n");
        std::abort();
    }
    return 0;
}
