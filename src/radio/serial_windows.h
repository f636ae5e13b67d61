// The serial device on a Windows COM port (Win32 serial calls).
#pragma once

#include <string>

#include "radio/serial_device.h"

class WindowsSerialDevice : public SerialDevice {
public:
    // "COM3", "com3" or "\\.\COM12".
    explicit WindowsSerialDevice(std::string path);
    ~WindowsSerialDevice() override;
    WindowsSerialDevice(const WindowsSerialDevice&) = delete;
    WindowsSerialDevice& operator=(const WindowsSerialDevice&) = delete;

    DeviceStatus open(const LineParams& params, std::string* reason) override;
    void close() override;
    DeviceStatus write_byte(uint8_t byte) override;
    DeviceStatus wait_readable(int64_t deadline_ms) override;
    DeviceStatus read_available(uint8_t* buf, int max, int* got) override;
    int take_line_errors() override;
    std::string name() const override { return path_; }
    void use_clock(Clock& clock) override { clock_ = &clock; }

    // The device name CreateFile takes for a port's text: "\\.\COM3".
    static std::string device_name(const std::string& path);

private:
    DeviceStatus fail(DeviceStatus status, const std::string& why, std::string* reason);
    // A read of what is there, or of the first byte to come within wait_ms.
    DeviceStatus read_into_pending(unsigned long wait_ms);
    bool set_read_wait(unsigned long wait_ms);
    void note_errors();
    bool end_line();

    std::string path_;
    Clock* clock_;
    void* handle_ = nullptr;         // HANDLE; nullptr when closed
    void* token_ = nullptr;          // the port's semaphore while it is open
    unsigned char saved_[128] = {};  // the DCB found, given back at close
    bool have_saved_ = false;
    bool hung_up_ = false;
    bool mid_line_ = false;
    long read_wait_set_ = -2;  // the read time-out the port has (ms), -2 none yet
    int line_errors_ = 0;
    unsigned char pending_[256] = {};
    int pending_count_ = 0;
    struct WindowsHeldPort* held_ = nullptr;
};
