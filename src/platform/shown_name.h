// A name from outside (a file name, a port, a by-id link) shown in a
// message, a table or a JSON string: escaped so that a newline cannot split
// a message line, an ESC sequence cannot act on the terminal and bytes that
// are not UTF-8 stay recoverable instead of becoming U+FFFD; cut to a width
// in tables so that one huge name cannot widen every row.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Every byte below 0x20, 0x7F, a C1 control (U+0080..U+009F) and every byte
// that is not part of valid UTF-8 as "\xHH" (lower-case hex); a backslash as
// "\\"; everything else (valid UTF-8 included) as it is. The result is valid
// UTF-8 and printable, and the bytes can be read back from it.
std::string shown_name(std::string_view name);

// A message's text made safe to print: control bytes and bytes that are not
// UTF-8 escaped as in shown_name, a backslash left as it is, so that a text
// already shown stays as it is.
std::string shown_text(std::string_view text);

// A text already shown, cut to at most `width` columns for a table cell: its
// start and its end kept with "..." between them (the end of a file name
// says most). Cut only between characters.
std::string cut_shown(std::string_view shown, size_t width);

// The widest a name may make a table's column.
constexpr size_t NAME_COLUMN = 48;
