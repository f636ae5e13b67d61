// The serial device on a POSIX terminal device (termios): an on-board port,
// a USB serial adapter or a pseudo-terminal. Raw mode with the link's line
// parameters, taken exclusively, settings restored on close.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "radio/serial_posix.h"
#include "platform/exit_hooks.h"
#include "platform/clock.h"

namespace {

speed_t speed_for(int baud) {
    switch (baud) {
    case 110: return B110;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    default: return B4800;  // any other rate: the link's own
    }
}

DeviceStatus status_for_errno(int err) {
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR: return DeviceStatus::NoDevice;
    case EACCES:
    case EPERM:
    case EROFS: return DeviceStatus::NoPermission;
    case EBUSY:
    case EWOULDBLOCK: return DeviceStatus::Busy;
    default: return DeviceStatus::IoError;
    }
}

// Sum of the receive error counters the driver keeps.
bool line_error_total(int fd, long* total) {
    serial_icounter_struct ic;
    std::memset(&ic, 0, sizeof ic);
    if (ioctl(fd, TIOCGICOUNT, &ic) != 0) return false;
    *total = static_cast<long>(ic.frame) + ic.parity + ic.overrun + ic.brk + ic.buf_overrun;
    return true;
}

// The ports held open, with the settings to give back. An exit hook puts
// them back when the program is ended by a signal (or exit) while a run has
// a port: plain system calls on data prepared here, nothing else.
//
// Any number of ports, from any number of threads: the table is a list of
// slots that only ever grows (a slot is reused once its port is released,
// never freed), so the hook can walk it at any moment without a lock. Taking
// and releasing slots is serialised by a mutex; a slot's fd is published
// last and withdrawn first.
}  // namespace

struct PosixHeldPort {
    std::atomic<int> fd{-1};
    termios saved{};
    bool exclusive = false;
    std::atomic<bool> midLine{false};  // a command's bytes went out without its CR
    std::atomic<PosixHeldPort*> next{nullptr};
};

namespace {

std::atomic<PosixHeldPort*> held_head{nullptr};
std::mutex held_mutex;
int held_count = 0;  // ports held, under held_mutex

void put_held_ports_back() {
    for (PosixHeldPort* h = held_head.load(std::memory_order_acquire); h; h = h->next.load(std::memory_order_acquire)) {
        int fd = h->fd.exchange(-1, std::memory_order_acq_rel);
        if (fd < 0) continue;
        // The radio is not left holding half a command line.
        if (h->midLine.load(std::memory_order_acquire)) (void)!::write(fd, "\r", 1);
        (void)tcsetattr(fd, TCSANOW, &h->saved);
        if (h->exclusive) (void)ioctl(fd, TIOCNXCL);
    }
}

PosixHeldPort* hold_port(int fd, const termios& saved, bool exclusive) {
    std::lock_guard<std::mutex> lock(held_mutex);
    PosixHeldPort* slot = nullptr;
    for (PosixHeldPort* h = held_head.load(std::memory_order_acquire); h; h = h->next.load(std::memory_order_acquire)) {
        if (h->fd.load(std::memory_order_acquire) < 0) {
            slot = h;
            break;
        }
    }
    if (!slot) {
        slot = new PosixHeldPort;  // kept for the life of the process (see above)
        slot->next.store(held_head.load(std::memory_order_relaxed), std::memory_order_relaxed);
        held_head.store(slot, std::memory_order_release);
    }
    slot->saved = saved;
    slot->exclusive = exclusive;
    slot->midLine.store(false, std::memory_order_relaxed);
    slot->fd.store(fd, std::memory_order_release);
    held_count++;
    // Again at every hold: running the hooks takes them out.
    add_exit_hook(put_held_ports_back);
    return slot;
}

void release_port(int fd) {
    std::lock_guard<std::mutex> lock(held_mutex);
    for (PosixHeldPort* h = held_head.load(std::memory_order_acquire); h; h = h->next.load(std::memory_order_acquire)) {
        int expected = fd;
        if (h->fd.compare_exchange_strong(expected, -1, std::memory_order_acq_rel)) {
            if (--held_count == 0) remove_exit_hook(put_held_ports_back);
            break;
        }
    }
}

// Whether the system's table of file locks (/proc/locks) shows a lock on
// the file at path: ours is an flock on the port, so a port refused as busy
// with no lock on it was left exclusive by a run that was killed. true
// when it cannot be told (the port is then said to be in use, as the
// system says).
bool lock_table_shows(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true;  // cannot tell: say what the system said
    std::FILE* f = std::fopen("/proc/locks", "re");
    if (!f) return true;
    char want[64];
    std::snprintf(want, sizeof want, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    char line[256];
    bool found = false;
    for (int n = 0; !found && n < 100000 && std::fgets(line, sizeof line, f); ++n)
        found = std::strstr(line, want) != nullptr;
    std::fclose(f);
    return found;
}

}  // namespace

PosixSerialDevice::PosixSerialDevice(std::string path) : path_(std::move(path)), clock_(&clock_now()) {}

PosixSerialDevice::~PosixSerialDevice() { close(); }

std::string PosixSerialDevice::name() const { return path_; }

DeviceStatus PosixSerialDevice::fail(DeviceStatus status, const std::string& why, std::string* reason) {
    if (reason) *reason = why;
    close();
    return status;
}

DeviceStatus PosixSerialDevice::open(const LineParams& params, std::string* reason) {
    close();
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        DeviceStatus st = status_for_errno(err);
        // A terminal in exclusive mode refuses every open but root's; no
        // lock on it means that no run of ours holds it any more.
        if (err == EBUSY && !lock_table_shows(path_)) return fail(st, std::string(PORT_LEFT_EXCLUSIVE), reason);
        if (st == DeviceStatus::Busy) return fail(st, "in use by another program", reason);
        return fail(st, errno_text(err), reason);
    }
    fd_ = fd;
    if (!isatty(fd_)) return fail(DeviceStatus::NotATerminal, "not a serial port", reason);

    // Exclusive use: an advisory lock that other careful programs honour,
    // and the terminal's own exclusive mode against plain opens.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        if (err == EWOULDBLOCK) return fail(DeviceStatus::Busy, "in use by another program", reason);
        return fail(status_for_errno(err), errno_text(err), reason);
    }
    locked_ = true;
    if (ioctl(fd_, TIOCEXCL) == 0) exclusive_ = true;

    if (tcgetattr(fd_, &saved_) != 0) {
        int err = errno;
        return fail(status_for_errno(err), errno_text(err), reason);
    }
    have_saved_ = true;

    termios tio = saved_;
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS | HUPCL);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag |= params.dataBits == 7 ? CS7 : CS8;
    if (params.stopBits == 2) tio.c_cflag |= CSTOPB;
    if (params.parity == 1) tio.c_cflag |= PARENB | PARODD;
    if (params.parity == 2) tio.c_cflag |= PARENB;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | IGNPAR | PARMRK | IGNBRK | BRKINT);
    if (params.parity == 1 || params.parity == 2) tio.c_iflag |= INPCK;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    speed_t sp = speed_for(params.baud);
    cfsetispeed(&tio, sp);
    cfsetospeed(&tio, sp);
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
        int err = errno;
        return fail(status_for_errno(err), errno_text(err), reason);
    }

    // USB adapters otherwise hold each received byte for milliseconds.
    serial_struct ss;
    std::memset(&ss, 0, sizeof ss);
    if (ioctl(fd_, TIOCGSERIAL, &ss) == 0) {
        ss.flags |= ASYNC_LOW_LATENCY;
        (void)ioctl(fd_, TIOCSSERIAL, &ss);
    }

    // Whatever an earlier run left in the input queue is not for this one.
    tcflush(fd_, TCIOFLUSH);
    held_ = hold_port(fd_, saved_, exclusive_);
    mid_line_ = false;
    have_counters_ = line_error_total(fd_, &error_base_);
    hung_up_ = false;
    hangup_seen_ = false;
    return DeviceStatus::Ok;
}

void PosixSerialDevice::close() {
    if (fd_ < 0) return;
    // Once the carriage return has gone out there is nothing to drop: on a
    // pseudo-terminal a flush would take it from the other side unread.
    const bool ended = end_line();
    if (have_saved_) {
        // Pending output is dropped rather than drained: a stuck line must
        // not hold the program.
        if (!ended) tcflush(fd_, TCOFLUSH);
        (void)tcsetattr(fd_, TCSANOW, &saved_);
    }
    if (exclusive_) (void)ioctl(fd_, TIOCNXCL);
    release_port(fd_);
    held_ = nullptr;
    if (locked_) (void)flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    have_saved_ = false;
    exclusive_ = false;
    locked_ = false;
    have_counters_ = false;
}

DeviceStatus PosixSerialDevice::write_byte(uint8_t byte) {
    if (fd_ < 0) return DeviceStatus::IoError;
    if (hung_up_) return DeviceStatus::Hangup;
    // The output queue drains at line speed; a queue that does not take one
    // byte within this time is stuck (flow held, adapter gone).
    const int64_t deadline = clock_->now_ms() + WRITE_WAIT_MS;
    // Bounded also in tries, whatever the clock does.
    for (int attempt = 0; attempt < 1000; attempt++) {
        ssize_t n = ::write(fd_, &byte, 1);
        if (n == 1) {
            // A lone "#" is the login byte, no part of a command line.
            mid_line_ = byte != '\r' && (mid_line_ || byte != '#');
            if (held_) held_->midLine.store(mid_line_, std::memory_order_release);
            return DeviceStatus::Ok;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int64_t left = deadline - clock_->now_ms();
            if (left <= 0) return DeviceStatus::IoError;
            pollfd p{fd_, POLLOUT, 0};
            int r = poll(&p, 1, static_cast<int>(left));
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) return DeviceStatus::IoError;
            if (r < 0) return DeviceStatus::IoError;
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
                hung_up_ = true;
                return DeviceStatus::Hangup;
            }
            continue;
        }
        if (n < 0 && (errno == EIO || errno == ENXIO || errno == ENODEV)) {
            hung_up_ = true;
            return DeviceStatus::Hangup;
        }
        return DeviceStatus::IoError;
    }
    return DeviceStatus::IoError;
}

DeviceStatus PosixSerialDevice::wait_readable(int64_t deadline_ms) {
    if (fd_ < 0) return DeviceStatus::IoError;
    if (hung_up_) return DeviceStatus::Hangup;
    for (;;) {
        int64_t left = deadline_ms - clock_->now_ms();
        if (left < 0) left = 0;
        if (left > INT32_MAX) left = INT32_MAX;
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0) {
            if (errno == EINTR) continue;
            return DeviceStatus::IoError;
        }
        if (r == 0) return DeviceStatus::Timeout;
        if (p.revents & POLLNVAL) {
            hung_up_ = true;
            return DeviceStatus::Hangup;
        }
        // After a hang-up the device may still hold bytes: the reader takes
        // them, and an empty read then tells the hang-up.
        if (p.revents & (POLLHUP | POLLERR)) hangup_seen_ = true;
        return DeviceStatus::Ok;
    }
}

DeviceStatus PosixSerialDevice::read_available(uint8_t* buf, int max, int* got) {
    *got = 0;
    if (fd_ < 0) return DeviceStatus::IoError;
    if (max <= 0) return DeviceStatus::Ok;
    for (;;) {
        ssize_t n = ::read(fd_, buf, static_cast<size_t>(max));
        if (n > 0) {
            *got = static_cast<int>(n);
            return DeviceStatus::Ok;
        }
        if (n == 0) {
            // Nothing there (VMIN 0), or the end of a line that hung up.
            if (hangup_seen_) {
                hung_up_ = true;
                return DeviceStatus::Hangup;
            }
            return DeviceStatus::Ok;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return DeviceStatus::Ok;
        if (errno == EIO || errno == ENXIO || errno == ENODEV) {
            hung_up_ = true;
            return DeviceStatus::Hangup;
        }
        return DeviceStatus::IoError;
    }
}

bool PosixSerialDevice::end_line() {
    if (!mid_line_ || hung_up_ || !have_saved_) return false;
    // The exit hook has let the port go, and ended the line, already.
    if (held_ && held_->fd.load(std::memory_order_acquire) != fd_) return true;
    // A run that ends in the middle of a command (an echo that did not
    // come or came wrong) ends the radio's line, and gives the carriage
    // return its time on the line before pending output is dropped.
    if (write_byte('\r') != DeviceStatus::Ok) return false;
    const int64_t deadline = clock_->now_ms() + DRAIN_WAIT_MS;
    int queued = 0;
    while (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && clock_->now_ms() < deadline) clock_->sleep_ms(2);
    return queued == 0;
}

int PosixSerialDevice::take_line_errors() {
    if (fd_ < 0 || !have_counters_) return 0;
    long total = 0;
    if (!line_error_total(fd_, &total)) return 0;
    long delta = total - error_base_;
    error_base_ = total;
    return delta > 0 ? static_cast<int>(delta) : 0;
}
