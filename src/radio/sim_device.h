// The simulated radio behind the serial device interface, in-process: what
// the program writes goes over a SimLine to a SimRadio, and what the radio
// sends becomes readable at the device's clock's time (the link's clock, or
// the program clock in use when the device was made). Waiting never sleeps
// for real under a fake clock: wait_readable advances that clock to the
// moment the next byte is due, or to the deadline.
//
// Opened with line parameters other than the radio's 4800 baud 8N2, both
// sides hear only noise, with framing errors.
//
// The radio belongs to the caller and outlives the device, so that a test
// can open the port for several runs against the same radio.
#pragma once

#include <memory>
#include <string>

#include "radio/serial_device.h"
#include "radio/sim_line.h"
#include "radio/sim_radio.h"

// What a test can see of the device after the link layer has dropped it.
struct SimDeviceLog {
    int opens = 0;        // successful opens
    int failedOpens = 0;  // opens refused by an injected status
    int closes = 0;       // closes of an open device
    bool isOpen = false;
    LineParams params;  // line parameters of the last open
};

struct SimDeviceOptions {
    bool timing = false;                           // real 4800-baud 8N2 timing
    DeviceStatus openStatus = DeviceStatus::Ok;    // what open() gives
    std::string openReason = "simulated failure";  // its text
    int failOpens = -1;                            // with openStatus: how many opens fail (-1: all)
    int lineErrorAtByte = 0;                       // the n-th byte read (from 1) comes with a receive line error
    std::string name = "simulated radio";
    SimDeviceLog* log = nullptr;  // optional; shared with the test
};

class SimDevice : public SerialDevice {
public:
    explicit SimDevice(SimRadio& radio, SimDeviceOptions options = {});
    ~SimDevice() override;

    DeviceStatus open(const LineParams& params, std::string* reason) override;
    void close() override;
    DeviceStatus write_byte(uint8_t byte) override;
    DeviceStatus wait_readable(int64_t deadline_ms) override;
    DeviceStatus read_available(uint8_t* buf, int max, int* got) override;
    int take_line_errors() override;
    std::string name() const override { return options_.name; }
    void use_clock(Clock& clock) override { clock_ = &clock; }

    // Line errors the next take_line_errors reports.
    void add_line_errors(int count) { lineErrors_ += count; }
    SimRadio& radio() { return radio_; }

private:
    int64_t now_ns_() const { return clock_->now_ms() * 1'000'000; }
    bool dead();  // the radio has dropped the line and nothing is left on it
    SimRadio& radio_;
    SimDeviceOptions options_;
    Clock* clock_;
    SimLine line_;
    bool open_ = false;
    bool mismatch_ = false;  // opened with other line parameters than the radio's
    int openAttempts_ = 0;
    int lineErrors_ = 0;
    long bytesRead_ = 0;
};

// A device factory for a link: every open of COM1 or COM2 gets a
// new SimDevice on the same radio. When options.failOpens is n, the first n
// opens through this factory fail, later ones succeed.
DeviceFactory sim_device_factory(SimRadio& radio, SimDeviceOptions options = {});
