// One radio link: the serial device of one port, its 256-byte receive ring,
// the reply to the last command, the line-error state, the command counter
// and the radio's software level. Every routine of the driver (com.h), the
// command exchange (below), reading, programming and the runs works on the
// RadioLink it is given, so two links can run side by side in one process.
//
// The command exchange: every byte of a command is sent and must come back as
// an echo, then the reply collects until it ends with CR and "." and is copied
// into replyText. All waits are time limits on the link's clock; each one
// blocks in the OS (SerialDevice::wait_readable) until a byte arrives or its
// deadline passes. Nothing here spins.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/notify.h"
#include "radio/serial_device.h"

constexpr uint8_t NO_BYTE = 0x7F;  // com_get: nothing received (or a 0x7F byte)
constexpr int RING_SIZE = 256;

// The receive ring of a link: the bytes the device has brought and the
// exchange has not yet taken, oldest first. A byte that finds it full is
// lost (the driver flags a line error).
class ReceiveRing {
public:
    bool store(uint8_t byte);  // false: the ring is full and the byte is lost
    bool take(uint8_t* byte);  // false: nothing there
    int count() const { return count_; }
    void clear();
    // The two bytes stored last (taken or not) are CR and ".".
    bool ends_with_reply_end() const;

private:
    uint8_t bytes_[RING_SIZE] = {};
    uint16_t head_ = 0, tail_ = 0, count_ = 0;
};

// Results of the exchange.
enum LinkStatus : int {
    LINK_OK = 1,
    LINK_LINE_ERROR = -101,     // the line error flag was found set
    LINK_QUEUE_FULL = -102,     // com_put refused the byte
    LINK_NO_ECHO = -104,        // nothing came back within the echo wait
    LINK_WRONG_ECHO = -105,     // the byte that came back differs from the byte sent
    LINK_RADIO_ERROR = -106,    // the reply contains "*ERR"
    LINK_NO_END = -107,         // the reply end did not arrive within the reply wait
    LINK_STATUS_FAILED = -108,  // the status probe of a run failed
};

// What sending a command came to: LINK_OK, or the status that ended it.
// True when it succeeded.
struct [[nodiscard]] LinkResult {
    LinkStatus status = LINK_OK;
    explicit operator bool() const { return status == LINK_OK; }
};

// What ended a step of a run, for callers that do not read notices.
enum class LinkFailure {
    None,
    OpenFailed,      // the port could not be opened (twice)
    StatusFailed,    // the probe got a wrong answer
    LoginFailed,     // the radio did not accept the login
    QueueFull,       // a byte could not be sent
    NoEcho,          // a byte was not echoed
    WrongEcho,       // a byte came back as another byte
    LineError,       // receive line error, dropped byte or a line that has gone
    NoEnd,           // a reply did not end with CR "."
    RadioError,      // the radio answered "*ERR"
    BadReply,        // a reply that does not parse, or a level the radio cannot have
    WrongModel,      // programming: another model is connected
    TooFewChannels,  // programming: the radio holds fewer channels
    ValuesDontFit,   // programming: a value no command can carry
    NoGroupScan,     // reading: scan or priority groups on a level 2 radio
    Differs,         // the read-back differs from what was programmed
    LevelChanged,    // changed-only: the radio's level is not the one its read found
    BackupRefused,   // changed-only: the backup of what the radio held was not kept
};

// Time limits and pauses of the link, milliseconds. They are at least as long
// as the radio ever had with the original polling loops on a period PC.
constexpr int64_t ECHO_WAIT_MS = 200;          // echo of one byte
constexpr int64_t REPLY_WAIT_SHORT_MS = 1000;  // most read queries, channel programming
constexpr int64_t REPLY_WAIT_LONG_MS = 5000;   // login, channel/group reads, link_command
constexpr int64_t BYTE_PAUSE_MS = 1;           // after each echoed byte
constexpr int64_t COMMAND_PAUSE_MS = 2;        // after each complete command
constexpr int64_t LOGIN_PAUSE_MS = 100;        // settling time before the login byte
// The opening of a run: after its carriage return the line must stay
// silent this long (the time a radio takes to begin a reply) before the
// first command; whatever comes meanwhile (the answer to a line an earlier
// run left half sent, the rest of a reply still on its way) is thrown away.
constexpr int64_t LINE_QUIET_MS = 200;
constexpr int64_t LINE_SETTLE_LIMIT_MS = 3000;  // a line that never falls silent: the run goes on

// The reply waits under the names the read and programming sequences use:
// the argument of link_await_reply and link_query.
constexpr int64_t ECHO_POLLS = ECHO_WAIT_MS;
constexpr int64_t REPLY_POLLS_SHORT = REPLY_WAIT_SHORT_MS;
constexpr int64_t REPLY_POLLS_LONG = REPLY_WAIT_LONG_MS;

constexpr int REPLY_TEXT_SIZE = 256;

class RadioLink {
public:
    // factory makes the device of a port (1 the first, 2 the second) each
    // time the port is opened; clock nullptr: the program clock in use at construction.
    RadioLink(DeviceFactory factory, Notifier& notifier, Clock* clock = nullptr);
    // The device of a port address (port_address.h), whatever port is asked for.
    RadioLink(const std::string& path, Notifier& notifier, Clock* clock = nullptr);
    ~RadioLink();
    RadioLink(const RadioLink&) = delete;
    RadioLink& operator=(const RadioLink&) = delete;

    Notifier& notifier;
    Clock& clock;
    DeviceFactory factory;

    // The serial driver (com.h).
    ReceiveRing rx;
    int16_t lineError = 0;                       // 1 after a receive line error, a dropped byte or a gone line
    std::unique_ptr<SerialDevice> device;        // while open
    bool hungUp = false;                         // the device reported a hang-up or I/O error
    DeviceStatus openStatus = DeviceStatus::Ok;  // why the last com_open failed
    std::string openReason;                      // the system's words for it
    std::string deviceName;                      // the device tried last
    long savedTimerSlack = -1;                   // the thread's timer slack (ns) before com_open, -1 none kept

    // The exchange. The reply to the last command: the bytes after the
    // echo, up to and including the closing CR and "."; always
    // NUL-terminated (one spare byte).
    char replyText[REPLY_TEXT_SIZE + 1] = {};
    int replyLength = 0;                      // its bytes (a NUL among them included)
    int commandCount = 0;                     // commands sent in this run
    RunPhase phase = RunPhase::Reading;       // of the progress steps
    int totalCommands = 0;                    // of the progress steps, 0 unknown
    int errorNotices = 0;                     // error notices the link has shown (link_error_notice)
    LinkFailure failure = LinkFailure::None;  // the first failure of this run
    std::string failureText;                  // its notice

    // The radio's software version as its "V" reply gave it ('1'..'3' first);
    // empty until asked.
    char version[4] = {};
    char level() const { return version[0]; }
    // A programming command has been sent in this run: the radio may now
    // hold part of a configuration.
    bool programmingBegan = false;

    // Record the failure of a step (the first one of a run counts).
    void fail(LinkFailure kind, std::string_view text = {});
};

// Pause for ms milliseconds on the link's clock (blocks in the OS).
void link_pause(RadioLink& link, int64_t ms);

// Send one byte and wait for its echo: LINK_OK, LINK_QUEUE_FULL,
// LINK_LINE_ERROR, LINK_NO_ECHO or LINK_WRONG_ECHO. The echo is consumed.
LinkStatus link_send_byte(RadioLink& link, uint8_t byte);

// Count the command as a progress step, empty the receive ring, send every
// byte of text (which ends with CR) with its echo, pause. LINK_OK sent and
// fully echoed, else the status of the byte that failed (no notice: the
// caller shows its own).
LinkResult link_send_command(RadioLink& link, const char* text);

// Wait up to wait_ms for the reply end (CR "."); LINK_OK, LINK_LINE_ERROR,
// LINK_NO_END or LINK_RADIO_ERROR, each failure after its notice (with a
// beep). On LINK_OK and LINK_RADIO_ERROR the reply is in replyText.
LinkStatus link_await_reply(RadioLink& link, int64_t wait_ms);

// link_send_command, then link_await_reply(REPLY_POLLS_LONG) for a command
// whose reply is not parsed. LINK_OK when both succeeded, else the status
// of the step that failed; a failed send shows "Error, Fail to send command
// to radio, try again".
LinkResult link_command(RadioLink& link, const char* text);

// An error notice (with its beep and key wait), counted in errorNotices (so
// that a caller can tell whether a failed step has already told the user).
void link_error_notice(RadioLink& link, std::string_view text);

// Throw away what the line brings until it has been silent for quiet_ms
// (at most limit_ms in all); true when it fell silent. The time-out that
// ends it is the hoped-for end, not trouble (SerialDevice::wait_quiet).
bool link_settle(RadioLink& link, int64_t quiet_ms = LINE_QUIET_MS, int64_t limit_ms = LINE_SETTLE_LIMIT_MS);

// The progress steps restart for a new run.
void link_start_run(RadioLink& link, RunPhase phase = RunPhase::Reading);
