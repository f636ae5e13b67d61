// A transcript of the serial line, for a technician to send when a cable or
// a radio misbehaves: one line per command sent and per reply received,
// with the milliseconds since the transcript began, the direction, and the
// bytes as text (anything unprintable as \xNN); line errors, time-outs and a
// line that went away are marked on lines of their own.
//
//        0 == /dev/ttyUSB0 opened, 4800 baud 8N2
//       12 -> V\x0D
//       15 <- V\x0D310\x0D.
//     1034 !! time-out waiting for the radio
//
// TranscriptDevice is a SerialDevice that passes everything to the device
// it wraps and writes what crosses it into a Transcript.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "radio/serial_device.h"

class Transcript {
public:
    // Writes to out (not closed here); now_ms gives the time, monotonic
    // milliseconds (the system's steady clock when empty).
    explicit Transcript(std::FILE* out, std::function<int64_t()> now_ms = {});
    ~Transcript();
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    // Bytes sent to the radio: a command's line ends with its CR.
    void sent(uint8_t byte);
    // Bytes received: a reply's line ends with CR "." (or when the next
    // command begins, or at a mark).
    void received(const uint8_t* bytes, int n);
    // A line of its own ("!!" marks trouble, "==" events of the line).
    void mark(std::string_view text);
    void event(std::string_view text);
    // Write out what is pending (at the end of a run).
    void flush();

    // The bytes as a transcript shows them: printable ASCII as it is, a
    // backslash doubled, anything else \xNN.
    static std::string escape(std::string_view bytes);

private:
    void write_line(int64_t at, const char* tag, std::string_view text);
    void end_sent();
    void end_received();
    int64_t elapsed();

    std::mutex mutex_;
    std::FILE* out_;
    std::function<int64_t()> now_;
    int64_t start_;
    std::string sent_, received_;
    int64_t sentAt_ = 0, receivedAt_ = 0;
    bool commandDone_ = false;  // the pending command ended with its CR
};

class TranscriptDevice : public SerialDevice {
public:
    TranscriptDevice(std::unique_ptr<SerialDevice> inner, Transcript& transcript);
    ~TranscriptDevice() override;

    DeviceStatus open(const LineParams& params, std::string* reason) override;
    void close() override;
    DeviceStatus write_byte(uint8_t byte) override;
    DeviceStatus wait_readable(int64_t deadline_ms) override;
    DeviceStatus wait_quiet(int64_t deadline_ms) override;
    DeviceStatus read_available(uint8_t* buf, int max, int* got) override;
    int take_line_errors() override;
    std::string name() const override;
    void use_clock(Clock& clock) override;

private:
    void trouble(DeviceStatus status, const char* during);

    std::unique_ptr<SerialDevice> inner_;
    Transcript& t_;
    bool open_ = false;
};
