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

// The name shown, cut to at most `width` characters for a table cell: the
// start and the end kept with "..." between them (the end says most about a
// file). Cut only between characters, never inside a UTF-8 sequence.
std::string shown_name_cut(std::string_view name, size_t width);
