// Code page 437, the character set of the screen and of the texts the
// program keeps, and Unicode: the glyph the PC shows for each byte, and the
// byte for a character.
#pragma once

#include <cstdint>

// The Unicode character that shows code page 437 byte `ch` (0x00 shows as a
// blank, U+0020; 0x01-0x1F and 0x7F are their PC glyphs: 0x18 is U+2191 ...).
char32_t cp437_to_unicode(uint8_t ch);
// The code page 437 byte for Unicode character `u`, or -1 when there is
// none. Every byte but 0x00 comes back from its own glyph (U+0020 gives
// 0x20). A few look-alikes that keyboards produce map to the same byte:
// U+03B2 beta -> 0xE1, U+03BC mu -> 0xE6, U+2126 ohm -> 0xEA,
// U+2205 empty set -> 0xED, U+2208 element of -> 0xEE.
int unicode_to_cp437(char32_t u);
// The byte whose own glyph is `u`, without look-alikes; -1 when there is
// none (control characters included). Names that must come back unchanged
// (file names) use this one.
int unicode_to_cp437_exact(char32_t u);
