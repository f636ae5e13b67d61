// File names between the screen and the file system. The screen and the
// name typed into the file dialogue are code page 437; the file system
// takes and gives names in the encoding of the locale (LC_CTYPE of the
// calling thread: UTF-8, or ASCII in the C locale). Only names are
// converted; the contents of data files never are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The code page 437 character that a listed name shows in place of a
// character or byte that code page 437 has no place for (0xFE, a small
// square). It never goes to the file system: a typed name that holds it
// reaches no file.
inline constexpr unsigned char FILENAME_STAND_IN = 0xFE;

// The file system's name for `cp437` (up to its first NUL); none when a
// character has no place in the locale's encoding or is the stand-in.
std::optional<std::string> filename_to_system(std::string_view cp437);

// `native`, a name from the file system, as code page 437 for the screen.
// Each character that the locale decodes and code page 437 holds exactly
// is that byte; an undecodable byte, a control character and a character
// without a code page 437 glyph each become FILENAME_STAND_IN. Whenever the
// result holds no stand-in, filename_to_system gives `native` back.
std::string filename_from_system(std::string_view native);
