// Text from outside (a channel plan, a file name, a port, a radio's reply)
// shown in a message, a table or a JSON string: control bytes and bytes that
// are not UTF-8 written as escapes, so that an ESC sequence or a BEL in a
// shared plan cannot act on the technician's terminal, a newline in a name
// cannot split a message line, and a name that is not UTF-8 keeps its bytes
// instead of becoming U+FFFD; long names cut in tables so that one huge
// name cannot widen every row.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Every byte below 0x20 and 0x7F as "\xHH" (lower-case hex: ESC is "\x1b",
// NUL "\x00"), a C1 control in UTF-8 (U+0080..U+009F) as its two bytes so,
// and every byte that is not part of valid UTF-8 so; everything else (valid
// UTF-8 included) as it is. The result is valid, printable UTF-8, and text
// already escaped stays as it is.
std::string escape_control(std::string_view text);

// A name (a file, a port) as escape_control shows it, with a backslash
// written "\\" besides, so that the name's bytes can be read back.
std::string shown_name(std::string_view name);

// A text already shown, cut to at most `width` columns for a table cell: its
// start and its end kept with "..." between them (the end of a file name
// says most). Cut only between characters.
std::string cut_shown(std::string_view shown, size_t width);

// The widest a name may make a table's column.
constexpr size_t NAME_COLUMN = 48;
