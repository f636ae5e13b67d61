// The serial device on a POSIX terminal device (termios).
#pragma once

#include <termios.h>

#include <string>

#include "radio/serial_device.h"

class PosixSerialDevice : public SerialDevice {
public:
    explicit PosixSerialDevice(std::string path);
    ~PosixSerialDevice() override;
    PosixSerialDevice(const PosixSerialDevice&) = delete;
    PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

    DeviceStatus open(const LineParams& params, std::string* reason) override;
    void close() override;
    DeviceStatus write_byte(uint8_t byte) override;
    DeviceStatus wait_readable(int64_t deadline_ms) override;
    DeviceStatus read_available(uint8_t* buf, int max, int* got) override;
    int take_line_errors() override;
    std::string name() const override;
    void use_clock(Clock& clock) override { clock_ = &clock; }

private:
    DeviceStatus fail(DeviceStatus status, const std::string& why, std::string* reason);
    bool end_line();  // a command sent without its CR gets it before the port goes; true when it went out

    std::string path_;
    Clock* clock_;
    int fd_ = -1;
    termios saved_{};
    bool have_saved_ = false;
    bool locked_ = false;
    bool exclusive_ = false;
    bool hung_up_ = false;
    bool hangup_seen_ = false;  // the last wait saw a hang-up
    bool have_counters_ = false;
    long error_base_ = 0;
    bool mid_line_ = false;                 // bytes of a command went out without its CR
    struct PosixHeldPort* held_ = nullptr;  // this port's entry in the table of the exit hook
};
