// The serial device on a line of another machine, behind a network serial
// server (ser2net and the like): Telnet with COM port control (RFC 2217), in
// which this program sets the line (4800 baud, 8 data bits, no parity, 2
// stop bits, no flow control), or raw TCP, in which the server sets it.
//
// Built on gensio, the library ser2net is built on: the Telnet protocol
// (0xFF doubled in data), the RFC 2217 options and the TCP connection
// (TCP_NODELAY: every byte goes out at once, as the link waits for its echo;
// TCP_QUICKACK after every read: what comes in is acknowledged at once, so
// that a server without nodelay sends its next small packet without delay).
// Each device has a gensio event loop of its own that runs only inside its
// calls, in the calling thread: no thread, no signal of its own, and every
// wait blocks in the OS with a deadline. A connection the server or the
// network closes is a pulled cable (Hangup): the write to it fails with
// EPIPE, as the program ignores SIGPIPE from its start (shell/main.cpp; the
// test and bench programs do the same).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "radio/port_address.h"
#include "radio/serial_device.h"

struct gensio;
struct gensio_os_funcs;
struct gensio_waiter;
struct selector_s;
struct sergensio;

class NetworkSerialDevice : public SerialDevice {
public:
    explicit NetworkSerialDevice(PortAddress address);
    ~NetworkSerialDevice() override;
    NetworkSerialDevice(const NetworkSerialDevice&) = delete;
    NetworkSerialDevice& operator=(const NetworkSerialDevice&) = delete;

    DeviceStatus open(const LineParams& params, std::string* reason) override;
    void close() override;
    DeviceStatus write_byte(uint8_t byte) override;
    DeviceStatus wait_readable(int64_t deadline_ms) override;
    DeviceStatus read_available(uint8_t* buf, int max, int* got) override;
    int take_line_errors() override;
    std::string name() const override { return address_.text(); }
    void use_clock(Clock& clock) override { clock_ = &clock; }
    void acknowledge_at_once(bool on) override { quickAck_ = on; }

    // How long the connection (the host's name looked up, TCP and the
    // Telnet options) may take, and how long the server may take to confirm
    // each line setting; a byte waits for room in the connection's output as
    // on any line (WRITE_WAIT_MS).
    static constexpr int64_t CONNECT_WAIT_MS = 5000;
    static constexpr int64_t SETTING_WAIT_MS = 3000;
    // A lookup of the host's name this slow is named when the server then
    // does not answer in the time left.
    static constexpr int64_t SLOW_LOOKUP_MS = 1000;

    // The event handlers of gensio (internal).
    int on_event(int event, int err, unsigned char* buf, unsigned long* len);
    void on_open(int err);
    void on_closed();
    void on_setting(int err, unsigned int value);

private:
    DeviceStatus fail(DeviceStatus status, const std::string& why, std::string* reason);
    // Run the event loop until done() or the deadline (ms on the clock);
    // a wait that failed leaves its error in waitError_.
    template <class Done>
    bool run_until(Done done, int64_t deadline_ms);
    // Why a wait for the server ended without its answer: the wait's own
    // failure, else `timedOut`.
    std::string wait_failure(const char* timedOut) const;
    // Set one line parameter through RFC 2217 and wait for the server's word.
    bool set_line(const char* what,
                  int (*setter)(sergensio*, unsigned int, void (*)(sergensio*, int, unsigned int, void*), void*),
                  unsigned int value, std::string* reason);
    void wake();
    void service_once();
    // Acknowledge what was received at once (TCP_QUICKACK): a server whose
    // accepter holds small packets back until the last one is acknowledged
    // (Nagle's rule, ser2net's default) then never waits on this side's
    // delayed acknowledgement.
    void acknowledge_now();

    PortAddress address_;
    Clock* clock_;
    selector_s* sel_ = nullptr;
    gensio_os_funcs* os_ = nullptr;
    gensio_waiter* waiter_ = nullptr;
    gensio* io_ = nullptr;
    bool waiting_ = false;
    int waitError_ = 0;    // the last failed wait's error (gensio's), 0 when none
    bool opened_ = false;  // the open finished (openError_ tells how)
    int openError_ = 0;
    bool closedDone_ = false;  // the close finished
    bool gone_ = false;        // the connection ended (read or write failed)
    bool reading_ = true;      // the read callback is on
    bool writable_ = false;    // the connection took the last write
    bool settingDone_ = false;
    int settingError_ = 0;
    unsigned int settingValue_ = 0;
    std::deque<uint8_t> in_;  // bytes received, not yet read
    int lineErrors_ = 0;
    int socket_ = -1;       // the connection's TCP socket (gensio's), -1 when not known
    bool quickAck_ = true;  // acknowledge_now acknowledges (acknowledge_at_once)
};
