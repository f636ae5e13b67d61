// Any bytes as an import in this format: refused, or a configuration that
// keeps every record invariant and survives its own export.
#include "import_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_import(data, size, Format::Csv, true);
    return 0;
}
