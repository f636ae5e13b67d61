// The printer on Linux, made from its target (a path):
//  - a character device of the parallel printer driver (lp, /dev/lp0) or of
//    the USB printer driver (usblp, /dev/usb/lp0): its status comes from
//    the driver's LPGETSTATUS request and is turned into the PC printer
//    status byte, and initialising it asks the driver for a reset;
//  - any other character device (a serial printer, /dev/null): ready when
//    it can be opened for writing;
//  - "cups" or "cups:NAME": the CUPS print spooler (report/printer_cups.h);
//  - anything else is a file, created if missing (never under /dev), to
//    which each report is appended; ready when it can be opened.
// Every open is non-blocking, so a FIFO without a reader or a stuck device
// never holds the program; a FIFO found ready stays open for the report, so
// that its reader sees one stream. Writes wait for a stalled printer in
// short sleeps and give up after a minute without progress.
#include "report/printer.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/errno_text.h"
#include "report/printer_cups.h"

namespace {

constexpr unsigned PARALLEL_PRINTER_MAJOR = 6;  // lp
constexpr unsigned USB_CLASS_MAJOR = 180;       // usblp and the other USB class drivers
// usblp's soft reset request (class request SOFT_RESET on the interface).
constexpr unsigned long USB_PRINTER_SOFT_RESET = _IOC(_IOC_NONE, 'P', 7, 0);

constexpr int64_t WRITE_RETRY_MS = 50;     // pause while the printer takes no data
constexpr int64_t WRITE_STALL_MS = 60000;  // give up after this long without progress

enum class Target { ParallelPrinter, UsbPrinter, OtherDevice, File };

Target target_of(const struct stat& st) {
    if (!S_ISCHR(st.st_mode)) return Target::File;
    if (major(st.st_rdev) == PARALLEL_PRINTER_MAJOR) return Target::ParallelPrinter;
    if (major(st.st_rdev) == USB_CLASS_MAJOR) return Target::UsbPrinter;
    return Target::OtherDevice;
}

bool under_dev(const std::string& path) { return path.rfind("/dev/", 0) == 0; }

// Opens the target for writing without ever blocking. A missing path is
// created as a file, except under /dev, where a missing printer device
// must not turn into a plain file. -1 when it cannot be opened.
int open_target(const std::string& path, struct stat* st) {
    if (path.empty()) return -1;
    int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (!under_dev(path)) flags |= O_CREAT;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);  // the umask applies
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (fstat(fd, st) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int driver_status(int fd) {
    int reg = 0;
    int r;
    do { r = ioctl(fd, LPGETSTATUS, &reg); } while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : reg;
}

// Keeps a SIGPIPE (a FIFO whose reader went away) from ending the program
// while a report is written: blocked for the writes, any raised one
// discarded before the old mask comes back. The write then fails with EPIPE.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SigpipeGuard() {
        if (!sigismember(&old_, SIGPIPE)) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGPIPE);
            const timespec zero{0, 0};
            while (sigtimedwait(&set, nullptr, &zero) > 0) {}
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t old_;
};

class LinuxPrinter : public Printer {
public:
    explicit LinuxPrinter(std::string target) : target_(std::move(target)) {}

    int status() override {
        release_held();
        struct stat st {};
        int fd = open_target(target_, &st);
        if (fd < 0) return -1;
        int result = PRINTER_READY_STATUS;
        switch (target_of(st)) {
        case Target::ParallelPrinter: {
            int reg = driver_status(fd);
            result = reg < 0 ? -1 : pc_status_from_parallel(reg);
            break;
        }
        case Target::UsbPrinter: {
            int port = driver_status(fd);
            result = port < 0 ? -1 : pc_status_from_usb(port);
            break;
        }
        case Target::OtherDevice:
        case Target::File: break;
        }
        if (S_ISFIFO(st.st_mode)) {
            // Closing would hand the reader an end of file before the report
            // comes: the FIFO stays open for the report that follows.
            held_ = fd;
            held_path_ = target_;
        } else {
            ::close(fd);
        }
        return result;
    }

    void initialise() override {
        const std::string& path = target_;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return;  // nothing to reset
        int fd = open_target(path, &st);
        if (fd < 0) return;
        switch (target_of(st)) {
        case Target::ParallelPrinter: (void)ioctl(fd, LPRESET); break;
        case Target::UsbPrinter: (void)ioctl(fd, USB_PRINTER_SOFT_RESET); break;
        case Target::OtherDevice:
        case Target::File: break;
        }
        ::close(fd);
    }

    bool open() override {
        close_quietly();
        struct stat st {};
        if (held_ >= 0 && held_path_ == target_ && fstat(held_, &st) == 0) {
            fd_ = held_;
            held_ = -1;
        } else {
            release_held();
            fd_ = open_target(target_, &st);
        }
        if (fd_ < 0) {
            failure_ = errno_text(errno);
            return false;
        }
        failure_.clear();
        regular_ = S_ISREG(st.st_mode);
        start_size_ = st.st_size;
        return true;
    }

    bool write(const char* data, size_t size) override {
        if (fd_ < 0) return false;
        SigpipeGuard guard;
        size_t done = 0;
        int64_t last_progress = clock_now().now_ms();
        while (done < size) {
            ssize_t n = ::write(fd_, data + done, size - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                last_progress = clock_now().now_ms();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
                if (clock_now().now_ms() - last_progress >= WRITE_STALL_MS) {
                    failure_ = "the printer took nothing for a minute";
                    break;
                }
                clock_now().sleep_ms(WRITE_RETRY_MS);
                continue;
            }
            failure_ = errno_text(errno);
            break;
        }
        if (done == size) return true;
        // A report cut short is taken back out of a file, so that the file
        // keeps only whole reports.
        if (regular_ && ftruncate(fd_, start_size_) != 0) {}
        return false;
    }

    bool close() override {
        if (fd_ < 0) return false;
        int r = ::close(fd_);
        fd_ = -1;
        if (r == 0 || errno == EINTR) return true;  // after EINTR the descriptor is gone all the same
        failure_ = errno_text(errno);
        return false;
    }

    std::string failure() const override { return failure_; }

    ~LinuxPrinter() override {
        close_quietly();
        release_held();
    }

private:
    void close_quietly() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void release_held() {
        if (held_ >= 0) ::close(held_);
        held_ = -1;
    }

    std::string target_;
    int fd_ = -1;
    int held_ = -1;  // a FIFO kept open from the readiness check
    std::string held_path_;
    bool regular_ = false;
    off_t start_size_ = 0;
    std::string failure_;
};

}  // namespace

std::unique_ptr<Printer> make_printer(const std::string& target) {
    if (is_cups_target(target)) return std::make_unique<CupsPrinter>(cups_queue_of(target));
    return std::make_unique<LinuxPrinter>(target);
}

std::string printer_target_problem(const std::string& target) {
    if (target.empty()) return "no printer is named";
    if (is_cups_target(target)) {
        CupsPrinter printer(cups_queue_of(target));
        if (printer.status() == PRINTER_READY_STATUS) return std::string();
        return printer.last_error().empty() ? std::string("the destination is not ready") : printer.last_error();
    }
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return errno_text(errno);
        if (under_dev(target)) return "there is no such device";
        // A file made by the first report: its folder must take it.
        const size_t slash = target.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        struct stat dir {};
        if (::stat(folder.c_str(), &dir) != 0)
            return errno == ENOENT ? "the folder " + folder + " does not exist"
                                   : "the folder " + folder + ": " + errno_text(errno);
        if (!S_ISDIR(dir.st_mode)) return folder + " is not a folder";
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            return "no file can be made in the folder " + folder + ": " + errno_text(errno);
        return std::string();
    }
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (S_ISFIFO(st.st_mode)) return std::string();
    int fd;
    do {
        fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno_text(errno);
    std::string problem;
    if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
        const Target kind = target_of(st);
        if (kind == Target::ParallelPrinter || kind == Target::UsbPrinter) {
            const int reg = driver_status(fd);
            const int pc = reg < 0                           ? -1
                           : kind == Target::ParallelPrinter ? pc_status_from_parallel(reg)
                                                             : pc_status_from_usb(reg);
            if (pc != PRINTER_READY_STATUS) problem = "the printer is not ready";
        }
    }
    ::close(fd);
    return problem;
}

int pc_status_from_parallel(int reg) {
    // The BIOS reports the acknowledge and error lines inverted, so that a
    // set bit always means "acknowledging" or "error"; the low three bits
    // (timeout, unused) are never set by a status read.
    return ((reg & 0xF8) ^ 0x48) & 0xFF;
}

int pc_status_from_usb(int port_status) {
    // No busy line: a USB printer that answers is not busy; no acknowledge
    // line: the acknowledge bit stays clear.
    return pc_status_from_parallel(0x80 | 0x40 | (port_status & 0x38));
}
