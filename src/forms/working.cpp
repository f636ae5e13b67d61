#include "forms/working.h"

#include <cstring>

#include "config/layout.h"

ConfigState cfg;

namespace {
// A static initialiser cannot run config_reset_state before main, but the
// zero bytes of a static object are what a fresh program has; only
// selectedModel needs its initial value.
struct InitialState {
    InitialState() { cfg.selectedModel = -1; }
} initial_state;
}  // namespace

void config_reset_state() {
    cfg = ConfigState{};
    cfg.selectedModel = -1;
    cfg.groupMembersSpecified = 0;
}

void load_defaults() { default_record(ReadbackData); }

void clear_new() {
    cfg.selectedModel = -1;
    load_defaults();
    for (int block : {1, 2, 5, 4, 6}) copy_block(RadioData, ReadbackData, block);
}

bool find_model(const char* name) {
    const int i = model_index(name);
    if (i < 0) return false;
    cfg.selectedModel = static_cast<int16_t>(i);
    return true;
}

bool find_control_head(const char* name) {
    const int i = control_head_index(name);
    if (i < 0) return false;
    RadioData.controlHead = static_cast<int16_t>(i);
    return true;
}

const ModelRow* selected_model_row() { return model_row(cfg.selectedModel); }

int memory_key_count() { return memory_key_count(RadioData); }
