// The command exchange with the radio: every byte of a command is sent and
// must come back as an echo, then the reply collects until it ends with CR
// and "." and is copied into replyText.
//
// All waits are time limits on the program clock (clock_now()); each one
// blocks in the OS (SerialDevice::wait_readable) until a byte arrives or its
// deadline passes. Nothing here spins.
#pragma once

#include <cstdint>

// Results of this layer (routines that return 1/0 say so).
enum LinkStatus : int {
    LINK_OK = 1,
    LINK_LINE_ERROR = -101,    // com_line_error was found set
    LINK_QUEUE_FULL = -102,    // com_put refused the byte
    LINK_NO_ECHO = -104,       // nothing came back within the echo wait
    LINK_WRONG_ECHO = -105,    // the byte that came back differs from the byte sent
    LINK_RADIO_ERROR = -106,   // the reply contains "*ERR"
    LINK_NO_END = -107,        // the reply end did not arrive within the reply wait
    LINK_STATUS_FAILED = -108, // the status probe of a run failed
};

// Time limits and pauses of the link, milliseconds. They are at least as long
// as the radio ever had with the original polling loops on a period PC.
constexpr int64_t ECHO_WAIT_MS = 200;          // echo of one byte
constexpr int64_t REPLY_WAIT_SHORT_MS = 1000;  // most read queries, channel programming
constexpr int64_t REPLY_WAIT_LONG_MS = 5000;   // login, channel/group reads, link_command
constexpr int64_t BYTE_PAUSE_MS = 1;           // after each echoed byte
constexpr int64_t COMMAND_PAUSE_MS = 2;        // after each complete command
constexpr int64_t LOGIN_PAUSE_MS = 100;        // settling time before the login byte

// The reply waits under the names the read and programming sequences use:
// the argument of link_await_reply and link_query.
constexpr int64_t ECHO_POLLS = ECHO_WAIT_MS;
constexpr int64_t REPLY_POLLS_SHORT = REPLY_WAIT_SHORT_MS;
constexpr int64_t REPLY_POLLS_LONG = REPLY_WAIT_LONG_MS;

constexpr int REPLY_TEXT_SIZE = 256;

// Process-wide state of the exchange.
struct LinkState {
    // The reply to the last command: the bytes after the echo, up to and
    // including the closing CR and "."; always NUL-terminated (one spare byte).
    char replyText[REPLY_TEXT_SIZE + 1];
    int16_t commandCount;    // commands sent in this run
    int16_t progressColumn;  // column of the next progress mark
    int errorNotices;        // error notices the link has shown (link_error_notice)
};
extern LinkState link_state;

inline char (&replyText)[REPLY_TEXT_SIZE + 1] = link_state.replyText;
inline int16_t& commandCount = link_state.commandCount;
inline int16_t& progressColumn = link_state.progressColumn;

// Pause for ms milliseconds (blocks in the OS; the fake clock just advances).
void link_pause(int64_t ms);

// Send one byte and wait for its echo: LINK_OK, LINK_QUEUE_FULL,
// LINK_LINE_ERROR, LINK_NO_ECHO or LINK_WRONG_ECHO. The echo is consumed.
int link_send_byte(uint8_t byte);

// Draw the progress mark (every fifth command), empty the receive ring, send
// every byte of text (which ends with CR) with its echo, pause. 1 sent and
// fully echoed, 0 failed (no notice: the caller shows its own).
int link_send_command(const char* text);

// Wait up to wait_ms for the reply end (CR "."); LINK_OK, LINK_LINE_ERROR,
// LINK_NO_END or LINK_RADIO_ERROR, each failure after a beep and its notice.
// On LINK_OK and LINK_RADIO_ERROR the reply is in replyText.
int link_await_reply(int64_t wait_ms);

// link_send_command, then link_await_reply(REPLY_POLLS_LONG) for a command
// whose reply is not parsed. 1 when both succeeded; a failed send shows
// "Error, Fail to send command to radio, try again".
int link_command(const char* text);

// Beep, then show text as a notice that waits for a key, and count it in
// link_state.errorNotices (so that a caller can tell whether a failed step
// has already told the user).
void link_error_notice(const char* text);

// Progress and reply state back to that of a fresh program.
void link_reset_state();
// The progress marks restart for a new run (commandCount 0, column 10).
void link_start_run();
