// The serial device on a Windows COM port: CreateFile on \\.\COMn (never
// shared: a port another program holds is refused as in use), the line set
// through a DCB (4800 8N2 for the radios, no flow control of either kind),
// and every wait a read with COMMTIMEOUTS of the time left: the call
// returns at the first byte or at the deadline, blocked in the system, so
// nothing spins. A USB adapter pulled out makes the calls fail with the
// device gone: a pulled cable, as on Linux.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <utility>

#include "platform/exit_hooks.h"
#include "radio/serial_windows.h"

namespace {

static_assert(sizeof(DCB) <= 128, "the saved DCB fits its buffer");

HANDLE as_handle(void* h) { return static_cast<HANDLE>(h); }

// Errors that tell the port (the adapter) is gone.
bool device_gone(DWORD error) {
    switch (error) {
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_OPERATION_ABORTED:
    case ERROR_NOT_READY: return true;
    default: return false;
    }
}

std::string system_words(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    for (DWORD i = 0; i < n; ++i) {
        const wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') continue;
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    if (out.empty()) out = "Windows error " + std::to_string(error);
    return out;
}

// The ports held open, with the settings to give back: an exit hook puts
// them back when the program is ended (Ctrl-C, the console closed) while a
// run has a port. A fixed table of slots, walked without a lock.
}  // namespace

struct WindowsHeldPort {
    std::atomic<HANDLE> handle{nullptr};
    DCB saved{};
    std::atomic<bool> midLine{false};
};

namespace {

constexpr int HELD_SLOTS = 64;
WindowsHeldPort held_ports[HELD_SLOTS];
std::atomic<int> held_count{0};

void put_held_ports_back() {
    for (WindowsHeldPort& h : held_ports) {
        HANDLE handle = h.handle.load();
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;  // free, or being filled
        if (!h.handle.compare_exchange_strong(handle, nullptr)) continue;
        // The radio is not left holding half a command line.
        if (h.midLine.load()) {
            DWORD n = 0;
            WriteFile(handle, "\r", 1, &n, nullptr);
        }
        SetCommState(handle, &h.saved);
    }
}

WindowsHeldPort* hold_port(HANDLE handle, const DCB& saved) {
    for (WindowsHeldPort& h : held_ports) {
        HANDLE expected = nullptr;
        // Claimed with a mark that the hook passes by, then filled.
        if (h.handle.compare_exchange_strong(expected, INVALID_HANDLE_VALUE)) {
            h.saved = saved;
            h.midLine.store(false);
            h.handle.store(handle);
            held_count.fetch_add(1);
            add_exit_hook(put_held_ports_back);
            return &h;
        }
    }
    return nullptr;  // every slot taken: only an ending program would miss the restore
}

void release_port(WindowsHeldPort* h, HANDLE handle) {
    if (h == nullptr) return;
    HANDLE expected = handle;
    if (h->handle.compare_exchange_strong(expected, nullptr) && held_count.fetch_sub(1) == 1)
        remove_exit_hook(put_held_ports_back);
}

}  // namespace

std::string WindowsSerialDevice::device_name(const std::string& path) {
    if (path.rfind("\\\\.\\", 0) == 0) return path;
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.size() > 3 && upper.compare(0, 3, "COM") == 0) return "\\\\.\\" + upper;
    return path;
}

WindowsSerialDevice::WindowsSerialDevice(std::string path) : path_(std::move(path)), clock_(&clock_now()) {}

WindowsSerialDevice::~WindowsSerialDevice() { close(); }

DeviceStatus WindowsSerialDevice::fail(DeviceStatus status, const std::string& why, std::string* reason) {
    if (reason) *reason = why;
    close();
    return status;
}

DeviceStatus WindowsSerialDevice::open(const LineParams& params, std::string* reason) {
    close();
    const std::string device = device_name(path_);
    std::wstring wide(device.begin(), device.end());
    // No sharing: the port is this program's alone while it is open.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY: return fail(DeviceStatus::Busy, "in use by another program", reason);
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_INVALID_NAME: return fail(DeviceStatus::NoDevice, errno_text(ENOENT), reason);
        default: return fail(DeviceStatus::IoError, system_words(error), reason);
        }
    }
    handle_ = h;
    // A semaphore per port, named after it, taken while the port is open:
    // two runs of this program never share a port, also where the system
    // lets a second open through (Wine). The system drops it with the last
    // program that has it, however that program ended.
    std::wstring token = L"Local\\zeprad-port-";
    for (char c : device) token += c == '\\' ? L'_' : static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(c)));
    HANDLE held = CreateSemaphoreW(nullptr, 1, 1, token.c_str());
    if (held == nullptr || WaitForSingleObject(held, 0) != WAIT_OBJECT_0) {
        if (held) CloseHandle(held);
        return fail(DeviceStatus::Busy, "in use by another program", reason);
    }
    token_ = held;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &dcb))
        return fail(DeviceStatus::NotATerminal, "not a serial port", reason);
    std::memcpy(saved_, &dcb, sizeof dcb);
    have_saved_ = true;

    dcb.BaudRate = static_cast<DWORD>(params.baud);
    dcb.ByteSize = static_cast<BYTE>(params.dataBits == 7 ? 7 : 8);
    dcb.StopBits = params.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.Parity = params.parity == 1 ? ODDPARITY : params.parity == 2 ? EVENPARITY : NOPARITY;
    dcb.fParity = params.parity != 0;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(h, &dcb)) return fail(DeviceStatus::IoError, system_words(GetLastError()), reason);
    read_wait_set_ = -2;
    if (!set_read_wait(0)) return fail(DeviceStatus::IoError, system_words(GetLastError()), reason);

    // Whatever an earlier run left in the queues is not for this one.
    PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    DWORD errors = 0;
    ClearCommError(h, &errors, nullptr);
    held_ = hold_port(h, *reinterpret_cast<const DCB*>(saved_));
    mid_line_ = false;
    hung_up_ = false;
    line_errors_ = 0;
    pending_count_ = 0;
    return DeviceStatus::Ok;
}

void WindowsSerialDevice::close() {
    if (handle_ == nullptr) return;
    HANDLE h = as_handle(handle_);
    const bool ended = end_line();
    if (have_saved_) {
        // Pending output is dropped rather than drained: a stuck line must
        // not hold the program.
        if (!ended) PurgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR);
        SetCommState(h, reinterpret_cast<DCB*>(saved_));
    }
    release_port(held_, h);
    held_ = nullptr;
    CloseHandle(h);
    handle_ = nullptr;
    if (token_ != nullptr) {
        ReleaseSemaphore(as_handle(token_), 1, nullptr);
        CloseHandle(as_handle(token_));
        token_ = nullptr;
    }
    have_saved_ = false;
    pending_count_ = 0;
}

bool WindowsSerialDevice::set_read_wait(unsigned long wait_ms) {
    if (read_wait_set_ == static_cast<long>(wait_ms)) return true;
    // MAXDWORD, MAXDWORD, wait: a read returns at once with what is there,
    // else at the first byte to come, else after wait ms with nothing.
    // MAXDWORD, 0, 0: at once, with what is there.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = wait_ms == 0 ? 0 : MAXDWORD;
    t.ReadTotalTimeoutConstant = wait_ms;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = static_cast<DWORD>(WRITE_WAIT_MS);
    if (!SetCommTimeouts(as_handle(handle_), &t)) return false;
    read_wait_set_ = static_cast<long>(wait_ms);
    return true;
}

void WindowsSerialDevice::note_errors() {
    DWORD errors = 0;
    if (!ClearCommError(as_handle(handle_), &errors, nullptr)) {
        if (device_gone(GetLastError())) hung_up_ = true;
        return;
    }
    for (DWORD bit : {static_cast<DWORD>(CE_FRAME), static_cast<DWORD>(CE_RXPARITY), static_cast<DWORD>(CE_OVERRUN),
                      static_cast<DWORD>(CE_BREAK), static_cast<DWORD>(CE_RXOVER)})
        if (errors & bit) ++line_errors_;
}

DeviceStatus WindowsSerialDevice::read_into_pending(unsigned long wait_ms) {
    if (pending_count_ >= static_cast<int>(sizeof pending_)) return DeviceStatus::Ok;
    // A wait reads one byte: a read of more would (under Wine) wait for all
    // of them up to the time-out. What else is there comes without waiting.
    for (const unsigned long wait : {wait_ms, 0ul}) {
        if (!set_read_wait(wait)) {
            if (device_gone(GetLastError())) {
                hung_up_ = true;
                return DeviceStatus::Hangup;
            }
            return DeviceStatus::IoError;
        }
        const DWORD room = wait > 0 ? 1 : static_cast<DWORD>(sizeof pending_) - pending_count_;
        DWORD n = 0;
        if (!ReadFile(as_handle(handle_), pending_ + pending_count_, room, &n, nullptr)) {
            const DWORD error = GetLastError();
            note_errors();
            if (device_gone(error)) {
                hung_up_ = true;
                return DeviceStatus::Hangup;
            }
            return DeviceStatus::IoError;
        }
        pending_count_ += static_cast<int>(n);
        if (wait == 0 || n == 0) break;
    }
    return DeviceStatus::Ok;
}

DeviceStatus WindowsSerialDevice::write_byte(uint8_t byte) {
    if (handle_ == nullptr) return DeviceStatus::IoError;
    if (hung_up_) return DeviceStatus::Hangup;
    // The write time-out (WRITE_WAIT_MS) bounds a queue that does not take
    // the byte: flow held, or the adapter gone.
    DWORD n = 0;
    if (!WriteFile(as_handle(handle_), &byte, 1, &n, nullptr)) {
        if (device_gone(GetLastError())) {
            hung_up_ = true;
            return DeviceStatus::Hangup;
        }
        return DeviceStatus::IoError;
    }
    if (n != 1) return DeviceStatus::IoError;
    // A lone "#" is the login byte, no part of a command line.
    mid_line_ = byte != '\r' && (mid_line_ || byte != '#');
    if (held_) held_->midLine.store(mid_line_);
    return DeviceStatus::Ok;
}

DeviceStatus WindowsSerialDevice::wait_readable(int64_t deadline_ms) {
    if (handle_ == nullptr) return DeviceStatus::IoError;
    if (hung_up_) return DeviceStatus::Hangup;
    if (pending_count_ > 0) return DeviceStatus::Ok;
    int64_t left = deadline_ms - clock_->now_ms();
    if (left < 0) left = 0;
    // The first byte, or the deadline; a wait of 0 looks only.
    const unsigned long wait = left >= static_cast<int64_t>(MAXDWORD - 1) ? MAXDWORD - 1 : static_cast<DWORD>(left);
    const DeviceStatus st = read_into_pending(wait);
    if (st != DeviceStatus::Ok) return st;
    return pending_count_ > 0 ? DeviceStatus::Ok : DeviceStatus::Timeout;
}

DeviceStatus WindowsSerialDevice::read_available(uint8_t* buf, int max, int* got) {
    *got = 0;
    if (handle_ == nullptr) return DeviceStatus::IoError;
    if (max <= 0) return DeviceStatus::Ok;
    if (pending_count_ == 0) {
        if (hung_up_) return DeviceStatus::Hangup;
        const DeviceStatus st = read_into_pending(0);
        if (st != DeviceStatus::Ok) return st;
    }
    const int n = pending_count_ < max ? pending_count_ : max;
    std::memcpy(buf, pending_, static_cast<size_t>(n));
    std::memmove(pending_, pending_ + n, static_cast<size_t>(pending_count_ - n));
    pending_count_ -= n;
    *got = n;
    return DeviceStatus::Ok;
}

bool WindowsSerialDevice::end_line() {
    if (!mid_line_ || hung_up_ || !have_saved_) return false;
    // The exit hook has let the port go, and ended the line, already.
    if (held_ && held_->handle.load() != as_handle(handle_)) return true;
    if (write_byte('\r') != DeviceStatus::Ok) return false;
    const int64_t deadline = clock_->now_ms() + DRAIN_WAIT_MS;
    COMSTAT status{};
    DWORD errors = 0;
    while (ClearCommError(as_handle(handle_), &errors, &status) && status.cbOutQue > 0 && clock_->now_ms() < deadline)
        clock_->sleep_ms(2);
    return status.cbOutQue == 0;
}

int WindowsSerialDevice::take_line_errors() {
    if (handle_ == nullptr) return 0;
    note_errors();
    const int n = line_errors_;
    line_errors_ = 0;
    return n;
}
