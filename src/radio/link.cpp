// The command exchange with the radio: echoed bytes, replies ending with
// CR ".", the radio's "*ERR", and the progress steps of a run.
#include "radio/link.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "radio/com.h"
#include "radio/port_address.h"

// Carries a command to the radio one byte at a time, each byte held to its echo, then lets the
// reply gather in the receive ring until CR and "." close it. Sending has to come before awaiting,
// since it empties the ring of the previous reply. Errors travel through shared link state:
// lineError is cleared for each byte sent, while the failure keeps the first cause and its notice.
// Settling discards stray input until the line is quiet.
RadioLink::RadioLink(DeviceFactory factory_, Notifier& notifier_, Clock* clock_)
    : notifier(notifier_), clock(clock_ ? *clock_ : clock_now()), factory(std::move(factory_)) {}

// The lambda holds its own copy of path and ignores the port number, so each opening uses the same
// address.
RadioLink::RadioLink(const std::string& path, Notifier& notifier_, Clock* clock_)
    : RadioLink([path](int) { return make_port_device(path); }, notifier_, clock_) {}

RadioLink::~RadioLink() { com_close(*this); }

void RadioLink::fail(LinkFailure kind, std::string_view text) {
    // Later failures are usually consequences, so neither the kind nor its text is replaced.
    if (failure != LinkFailure::None) return;
    failure = kind;
    failureText = std::string(text);
}

void link_pause(RadioLink& link, int64_t ms) {
    if (ms > 0) link.clock.sleep_ms(ms);
}

bool ReceiveRing::store(uint8_t byte) {
    // head_ equals tail_ both when empty and when full; only count_ tells them apart.
    if (count_ >= RING_SIZE) return false;
    bytes_[head_] = byte;
    head_ = static_cast<uint16_t>((head_ + 1) % RING_SIZE);
    count_++;
    return true;
}

bool ReceiveRing::take(uint8_t* byte) {
    if (count_ == 0) return false;
    *byte = bytes_[tail_];
    // The byte itself stays in its slot, which ends_with_reply_end relies on.
    tail_ = static_cast<uint16_t>((tail_ + 1) % RING_SIZE);
    count_--;
    return true;
}

void ReceiveRing::clear() {
    head_ = tail_ = count_ = 0;
    // With head_ at 0 the reply-end check looks at slots 254 and 255, so an old CR and "." left
    // there would pass as a new reply end.
    std::memset(bytes_, 0, sizeof bytes_);
}

bool ReceiveRing::ends_with_reply_end() const {
    // Adding RING_SIZE keeps the index from going negative: with head_ at 1 the slots are 255 and
    // 0.
    return bytes_[(head_ + RING_SIZE - 2) % RING_SIZE] == 0x0D && bytes_[(head_ + RING_SIZE - 1) % RING_SIZE] == 0x2E;
}

LinkStatus link_send_byte(RadioLink& link, uint8_t byte) {
    link.lineError = 0;
    // A hang-up ends here too, as LINK_QUEUE_FULL, before lineError is looked at.
    if (com_put(link, byte) != DeviceStatus::Ok) return LINK_QUEUE_FULL;
    const int64_t deadline = link.clock.now_ms() + ECHO_WAIT_MS;
    int got = com_get(link);
    // The deadline is looked at on every pass: a line that keeps bringing
    // 0x7F bytes (which read as nothing) must not hold the wait.
    while (got == NO_BYTE && link.clock.now_ms() < deadline) {
        if (!com_wait(link, deadline)) {
            got = com_get(link);
            break;
        }
        got = com_get(link);
    }
    // Checked before the byte, so even a matching echo is refused after a line error.
    if (link.lineError) return LINK_LINE_ERROR;
    if (got == NO_BYTE) return LINK_NO_ECHO;
    if (got != byte) return LINK_WRONG_ECHO;
    link_pause(link, BYTE_PAUSE_MS);
    return LINK_OK;
}

namespace {
LinkFailure failure_of(int status) {
    switch (status) {
    case LINK_LINE_ERROR: return LinkFailure::LineError;
    case LINK_QUEUE_FULL: return LinkFailure::QueueFull;
    case LINK_NO_ECHO: return LinkFailure::NoEcho;
    case LINK_WRONG_ECHO: return LinkFailure::WrongEcho;
    case LINK_RADIO_ERROR: return LinkFailure::RadioError;
    case LINK_NO_END: return LinkFailure::NoEnd;
    case LINK_STATUS_FAILED: return LinkFailure::StatusFailed;
    default: return LinkFailure::None;
    }
}
}  // namespace

LinkResult link_send_command(RadioLink& link, const char* text) {
    link.commandCount++;
    link.notifier.progress({link.phase, link.commandCount, link.totalCommands});
    // A leftover byte would otherwise be taken for the first echo and give LINK_WRONG_ECHO.
    com_flush_rx(link);
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n; i++) {
        const LinkStatus r = link_send_byte(link, static_cast<uint8_t>(text[i]));
        if (r != LINK_OK) {
            // No text is given, so the caller's notice can still supply it.
            link.fail(failure_of(r));
            return {r};
        }
    }
    link_pause(link, COMMAND_PAUSE_MS);
    return {LINK_OK};
}

LinkStatus link_await_reply(RadioLink& link, int64_t wait_ms) {
    const int64_t deadline = link.clock.now_ms() + wait_ms;
    // Bytes already taken count too: after the echoed CR of a command, a lone "." completes the
    // reply.
    bool complete = com_reply_complete(link);
    // Noise that never ends the reply ends the wait at its limit.
    while (!complete && link.clock.now_ms() < deadline) {
        if (!com_wait(link, deadline)) {
            complete = com_reply_complete(link);
            break;
        }
        complete = com_reply_complete(link);
    }
    // Tested before completeness, because a reply that lost a byte may still end properly. This
    // return and the next leave the previous replyText in place.
    if (link.lineError) {
        link.fail(LinkFailure::LineError);
        link_error_notice(link, "Error, PC radio communication error detected, try again.");
        return LINK_LINE_ERROR;
    }
    if (!complete) {
        link.fail(LinkFailure::NoEnd);
        link_error_notice(link, "Error, End of message from radio not found, try again.");
        return LINK_NO_END;
    }
    std::memset(link.replyText, 0, sizeof link.replyText);
    const int n = com_take_all(link, link.replyText, REPLY_TEXT_SIZE);
    link.replyLength = n;
    // The whole reply is searched, also past a NUL byte the radio may send.
    if (std::string_view(link.replyText, static_cast<size_t>(n)).find("*ERR") != std::string_view::npos) {
        link.fail(LinkFailure::RadioError);
        link_error_notice(link, "Error, Received error message from radio.");
        return LINK_RADIO_ERROR;
    }
    return LINK_OK;
}

LinkResult link_command(RadioLink& link, const char* text) {
    const LinkResult sent = link_send_command(link, text);
    if (!sent) {
        link_error_notice(link, "Error, Fail to send command to radio, try again");
        return sent;
    }
    return {link_await_reply(link, REPLY_POLLS_LONG)};
}

bool link_settle(RadioLink& link, int64_t quiet_ms, int64_t limit_ms) {
    const int64_t limit = link.clock.now_ms() + limit_ms;
    bool quiet = false;
    for (;;) {
        com_flush_rx(link);
        const int64_t window = link.clock.now_ms() + quiet_ms;
        // Stops when a full window no longer fits: with 200 and 3000 ms, none starts later than
        // 2800 ms in. Each arrival starts a new window.
        if (link.hungUp || window > limit) break;
        if (!com_wait(link, window, true)) {
            quiet = !link.hungUp;  // silent for the whole window, or the line has gone
            break;
        }
    }
    com_flush_rx(link);
    // The errors of the bytes thrown away are not the next command's.
    if (!link.hungUp) link.lineError = 0;
    return quiet;
}

void link_error_notice(RadioLink& link, std::string_view text) {
    link.errorNotices++;
    // Needs the failure recorded first, so callers run fail before the notice.
    if (link.failureText.empty() && link.failure != LinkFailure::None) link.failureText = std::string(text);
    link.notifier.error(text);
}

// Resets progress only; the recorded failure and errorNotices stay.
void link_start_run(RadioLink& link, RunPhase phase) {
    link.commandCount = 0;
    link.phase = phase;
    link.totalCommands = 0;
}
