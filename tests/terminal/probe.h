// What the terminal probe (probe.cpp) shows, shared with the tests that read
// its screen.
#pragma once

#include <cstdint>

// Attribute bytes shown on row 11 of the probe, letter 'A' + i in column 2 i.
inline constexpr uint8_t PROBE_ATTRS[] = {
    0x07,  // A light grey on black
    0x01,  // B blue
    0x02,  // C green
    0x03,  // D cyan
    0x04,  // E red
    0x05,  // F magenta
    0x06,  // G brown
    0x0F,  // H bright white
    0x1E,  // I yellow on blue
    0x70,  // J black on light grey
    0x4F,  // K bright white on red
    0xF0,  // L black on light grey, blink bit set
    0x08,  // M dark grey
    0x2A,  // N bright green on green
};
inline constexpr int PROBE_ATTR_COUNT = sizeof PROBE_ATTRS / sizeof PROBE_ATTRS[0];
