#include "radio/demo_config.h"

#include <cstring>

#include "config/export_text.h"
#include "config/record.h"

void demo_record(RadioRecord& r) {
    // The file is part of the program and a test holds it to the record it
    // gives; were it ever refused, r would hold the default configuration.
    RadioRecord made{};
    default_record(made);
    (void)import_record(DEMO_CONFIG_TOML, Format::Toml, "demo_config.toml", nullptr, made);
    std::memcpy(&r, &made, sizeof r);
}
