// What every importer's fuzz target checks: an accepted import passes the
// record's invariants, and its export imports again to the same bytes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "config/export_text.h"
#include "config/layout.h"
#include "config/record.h"
#include "forms/working.h"
#include "radio/program_values.h"
#include "fuzz_support.h"

inline void fuzz_import(const uint8_t* data, size_t size, Format format, bool withBase) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RadioRecord base{};
    default_record(base);
    std::snprintf(base.modelName, sizeof base.modelName, "%s", "V460");
    base.synthStepKHz = 6.25;
    ImportOptions options;
    options.skipRefused = size > 0 && (data[0] & 1) != 0;
    options.model = "V480";
    RadioRecord out{};
    const ImportResult result = import_record(text, format, "fuzz", withBase ? &base : nullptr, out, options);
    // Control bytes of the input are shown escaped in every message.
    auto escaped = [](const std::string& message) {
        for (char c : message)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                std::fprintf(stderr, "a message shows a control byte of the input raw\n");
                std::abort();
            }
    };
    for (const ImportIssue& i : result.refusals) escaped(i.text());
    for (const std::string& w : result.warnings) escaped(w);
    if (!result.ok()) return;
    config_reset_state();
    RadioData = out;
    cfg.selectedModel = static_cast<int16_t>(model_index(out.modelName));
    check_record_invariants("an import");
    if (!load_test_failures(out).empty()) {
        std::fprintf(stderr, "an accepted import fails the load test\n");
        std::abort();
    }
    // A configuration that programming refuses comes in only as a data
    // file's export, and the import says so.
    if (!check_imported_configuration(out).empty()) {
        bool said = false;
        for (const std::string& w : result.warnings) said = said || w.find(PROGRAMMING_REFUSES) != std::string::npos;
        if (!said) {
            std::fprintf(stderr, "an accepted import fails the validation without a warning\n");
            std::abort();
        }
    }
    // A configuration that passes the validation holds only values its
    // commands carry as they are, so that programming can verify them;
    // except where a data file's own bytes come back (its raw section),
    // which may hold anything a file does.
    const bool rawBytes =
        (format == Format::Toml || format == Format::Json) && text.find("raw") != std::string_view::npos;
    if (!rawBytes && check_imported_configuration(out).empty()) {
        std::string what;
        if (!program_values_fit(out, &what)) {
            std::fprintf(stderr, "an accepted import does not fit the commands: %s\n", what.c_str());
            std::abort();
        }
    }
    // What came in goes out and back without a change.
    for (Format again : {Format::Toml, Format::Json}) {
        RadioRecord back{};
        const std::string exported = export_record(out, again, result.blocks);
        const ImportResult second = import_record(exported, again, "export", nullptr, back);
        if (!second.ok() || std::memcmp(encode_record(back).data(), encode_record(out).data(), DATA_FILE_SIZE) != 0) {
            std::fprintf(stderr, "export of an accepted import does not come back:\n%s\n", exported.c_str());
            std::abort();
        }
    }
}
