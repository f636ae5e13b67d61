// The command exchange with the radio: echoed bytes, replies ending with
// CR ".", the radio's "*ERR", and the progress marks of a run.
#include "radio/link.h"

#include <cstring>
#include <string_view>

#include "radio/com.h"
#include "screen/kit.h"
#include "platform/clock.h"
#include "shell/message.h"

LinkState link_state;

namespace {
constexpr int FIRST_PROGRESS_COLUMN = 10;
constexpr int MESSAGE_COLUMNS = 78;
}  // namespace

void link_pause(int64_t ms) {
    if (ms > 0) clock_now().sleep_ms(ms);
}

int link_send_byte(uint8_t byte) {
    com_line_error = 0;
    if (!com_put(byte)) return LINK_QUEUE_FULL;
    const int64_t deadline = clock_now().now_ms() + ECHO_WAIT_MS;
    int got = com_get();
    // The deadline is looked at on every pass: a line that keeps bringing
    // 0x7F bytes (which read as nothing) must not hold the wait.
    while (got == NO_BYTE && clock_now().now_ms() < deadline) {
        if (!com_wait(deadline)) {
            got = com_get();
            break;
        }
        got = com_get();
    }
    if (com_line_error) return LINK_LINE_ERROR;
    if (got == NO_BYTE) return LINK_NO_ECHO;
    if (got != byte) return LINK_WRONG_ECHO;
    link_pause(BYTE_PAUSE_MS);
    return LINK_OK;
}

int link_send_command(const char* text) {
    if (commandCount % 5 == 0) {
        // Marks that would fall outside the message window are not drawn.
        if (progressColumn < MESSAGE_COLUMNS) {
            win_putc_at(message_window(), 1, progressColumn, '*');
            scr_update();  // the marks show that a long run is moving
        }
        progressColumn++;
    }
    commandCount++;
    com_flush_rx();
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n; i++) {
        if (link_send_byte(static_cast<uint8_t>(text[i])) != LINK_OK) return 0;
    }
    link_pause(COMMAND_PAUSE_MS);
    return 1;
}

int link_await_reply(int64_t wait_ms) {
    const int64_t deadline = clock_now().now_ms() + wait_ms;
    bool complete = com_reply_complete();
    // Noise that never ends the reply ends the wait at its limit.
    while (!complete && clock_now().now_ms() < deadline) {
        if (!com_wait(deadline)) {
            complete = com_reply_complete();
            break;
        }
        complete = com_reply_complete();
    }
    if (com_line_error) {
        link_error_notice("Error, PC radio communication error detected, try again.");
        return LINK_LINE_ERROR;
    }
    if (!complete) {
        link_error_notice("Error, End of message from radio not found, try again.");
        return LINK_NO_END;
    }
    std::memset(replyText, 0, sizeof replyText);
    const int n = com_take_all(replyText, REPLY_TEXT_SIZE);
    // The whole reply is searched, also past a NUL byte the radio may send.
    if (std::string_view(replyText, static_cast<size_t>(n)).find("*ERR") != std::string_view::npos) {
        link_error_notice("Error, Received error message from radio.");
        return LINK_RADIO_ERROR;
    }
    return LINK_OK;
}

int link_command(const char* text) {
    if (!link_send_command(text)) {
        link_error_notice("Error, Fail to send command to radio, try again");
        return 0;
    }
    return link_await_reply(REPLY_POLLS_LONG) == LINK_OK ? 1 : 0;
}

void link_error_notice(const char* text) {
    scr_beep();
    link_state.errorNotices++;
    show_message(1, "%s", text);
}

void link_start_run() {
    commandCount = 0;
    progressColumn = FIRST_PROGRESS_COLUMN;
}

void link_reset_state() {
    std::memset(replyText, 0, sizeof replyText);
    link_state.errorNotices = 0;
    link_start_run();
}
