// What the fuzz targets share: a backend whose keys come from the fuzz
// input, a scratch directory, and the record's invariants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "screen/headless.h"

// Keys from fuzz bytes: each byte picks a key from a table of the keys the
// program knows (function keys, arrows, Enter, Esc, letters, digits, ...).
// When the bytes run out the backend throws KeysExhausted.
class FuzzBackend : public HeadlessBackend {
public:
    FuzzBackend(const uint8_t* data, size_t size);
};

// A fresh program state on `backend`, the current directory a scratch
// directory made once per process and emptied on each call.
void fuzz_fresh_program(Backend* backend);
const std::string& fuzz_scratch_dir();

// The invariants that the forms and the load tests keep; aborts (a finding)
// with a description when one is broken.
void check_record_invariants(const char* where);
