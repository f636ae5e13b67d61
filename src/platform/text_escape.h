// Text from outside (a channel plan, a file name, a radio's reply) shown in a
// message: control bytes written as escapes, so that an ESC sequence or a
// BEL in a shared plan cannot act on the technician's terminal.
#pragma once

#include <string>
#include <string_view>

// Every byte below 0x20 and 0x7F as "\xHH" (lower-case hex: ESC is "\x1b",
// NUL "\x00"), and a C1 control in UTF-8 (U+0080..U+009F) as its two
// bytes so; everything else (UTF-8 included) as it is.
std::string escape_control(std::string_view text);
