// Any bytes as a data file: when a load would take it, its TOML and JSON
// exports import again to the very same bytes of every block it holds.
#include <cstdio>
#include <cstdlib>
#include <span>

#include "config/export_text.h"
#include "config/record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RadioRecord loaded{};
    int blocks = 0;
    if (!record_from_data_file(std::span<const uint8_t>(data, size), loaded, blocks)) return 0;
    if (!check_imported_configuration(loaded).empty()) return 0;  // the load test refuses it
    const auto held = data_file_image(loaded, blocks);
    for (Format format : {Format::Toml, Format::Json}) {
        const std::string text = export_record(loaded, format, blocks);
        RadioRecord back{};
        const ImportResult result = import_record(text, format, "export", nullptr, back);
        if (!result.ok() || data_file_image(back, result.blocks) != held) {
            for (const auto& r : result.refusals) std::fprintf(stderr, "%s\n", r.text().c_str());
            std::fprintf(stderr, "the export does not come back:\n%s\n", text.c_str());
            std::abort();
        }
    }
    return 0;
}
