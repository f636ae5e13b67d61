// What the screen kit needs of a display and keyboard. Two backends: the
// terminal (ncursesw, terminal_ncurses.cpp) and the headless one for tests
// (headless.h).
#pragma once

#include <stdexcept>

#include "screen/screen.h"

class Backend {
public:
    virtual ~Backend() = default;
    // Show the composed screen (the cursor is in the Screen).
    virtual void present(const Screen& screen) = 0;
    // Block until a key arrives; return its PC key code (kit.h).
    virtual int read_key() = 0;
    virtual void beep() = 0;
    virtual bool is_colour() = 0;
    // Put the terminal back as it was found (idempotent).
    virtual void shutdown() = 0;
};

// The backend the kit uses; the kit does not own it. Until one is set the
// kit draws into its screen only, and key_read throws NoBackend.
void kit_set_backend(Backend* backend);
Backend* kit_backend();

// Thrown by key_read / key_get when no backend is set.
struct NoBackend : std::runtime_error {
    NoBackend() : std::runtime_error("no backend") {}
};
