// The serial device on a line behind a network serial server, on gensio.
#include "radio/serial_network.h"

#include <gensio/gensio.h>
#include <gensio/gensio_os_funcs_public.h>
#include <gensio/gensio_unix.h>
#include <gensio/selector.h>
#include <gensio/sergensio.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

// Received bytes held before the connection is read no further (the link
// reads far less between two looks; a server that floods is held off).
constexpr size_t HELD_MAX = 64 * 1024;
// How long a close may take to tell the server.
constexpr int64_t CLOSE_WAIT_MS = 1000;

int on_event(struct gensio*, void* data, int event, int err, unsigned char* buf, gensiods* len, const char* const*) {
    return static_cast<NetworkSerialDevice*>(data)->on_event(event, err, buf, len);
}
void on_open(struct gensio*, int err, void* data) { static_cast<NetworkSerialDevice*>(data)->on_open(err); }
void on_closed(struct gensio*, void* data) { static_cast<NetworkSerialDevice*>(data)->on_closed(); }
void on_setting(struct sergensio*, int err, unsigned int value, void* data) {
    static_cast<NetworkSerialDevice*>(data)->on_setting(err, value);
}

// gensio's words for its errors, in the program's.
std::string error_words(int err) {
    switch (err) {
    case GE_CONNREFUSE: return "connection refused";
    case GE_HOSTDOWN: return "host unreachable";
    case GE_TIMEDOUT: return "the server does not answer";
    case GE_REMCLOSE: return "the server closed the connection";
    case GE_NOTFOUND:
    case GE_UNKNOWN_NAME_ERROR:
    case GE_NAME_ERROR:
    case GE_NAME_INVALID: return "unknown host";
    case GE_NAME_SERVER_FAILURE:
    case GE_NAME_NET_NOT_UP: return "the host's name cannot be looked up";
    default: return gensio_err_to_str(err);
    }
}

// gensio sets up its process-wide parts (its types, their locks) the first
// time they are used, behind flags that other threads read without a lock,
// and it keeps the functions of the first user for them. The first use
// happens here, once, before any device's: every thread that opens a device
// afterwards has seen all of it. The selector and the functions of that
// first use stay for the life of the process (freeing them leaves gensio's
// process-wide parts pointing at freed memory).
void set_up_gensio_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        static selector_s* sel = nullptr;
        if (sel_alloc_selector_nothread(&sel) != 0) return;
        static gensio_os_funcs* os = nullptr;
        if (gensio_unix_funcs_alloc(sel, 0, &os) == 0 && os) {
            if (gensio_waiter* w = gensio_os_funcs_alloc_waiter(os)) gensio_os_funcs_free_waiter(os, w);
            struct gensio* io = nullptr;
            if (str_to_gensio("telnet(rfc2217=true),tcp(nodelay=true),127.0.0.1,1", os, nullptr, nullptr, &io) == 0)
                gensio_free(io);
        }
    });
}

// The TCP socket under a connection's layers, found by its two ends (our
// port, the server's address, as gensio tells them) among the process's
// descriptors, as gensio gives no other way to it; -1 when none is found.
int socket_of(gensio* io) {
    char text[32] = "0";
    gensiods length = sizeof text - 1;
    // The first layer that knows (the TCP one, under the Telnet one).
    if (gensio_control(io, GENSIO_CONTROL_DEPTH_FIRST, GENSIO_CONTROL_GET, GENSIO_CONTROL_LPORT, text, &length) != 0)
        return -1;
    text[std::min<gensiods>(length, sizeof text - 1)] = '\0';
    const long localPort = std::strtol(text, nullptr, 10);
    sockaddr_storage server{};
    gensiods serverLength = sizeof server;
    if (localPort <= 0 || gensio_control(io, GENSIO_CONTROL_DEPTH_FIRST, GENSIO_CONTROL_GET, GENSIO_CONTROL_RADDR_BIN,
                                         reinterpret_cast<char*>(&server), &serverLength) != 0)
        return -1;
    auto port_of = [](const sockaddr_storage& a) -> long {
        if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
        if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
        return -1;
    };
    auto same_host = [](const sockaddr_storage& a, const sockaddr_storage& b) {
        if (a.ss_family != b.ss_family) return false;
        if (a.ss_family == AF_INET)
            return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
                   reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
        return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                           &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
    };
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return -1;
    int found = -1;
    while (const dirent* e = ::readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd < 0 || fd == ::dirfd(fds)) continue;
        int type = 0;
        socklen_t size = sizeof type;
        sockaddr_storage ours{}, theirs{};
        socklen_t oursLength = sizeof ours, theirsLength = sizeof theirs;
        if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM ||
            ::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&ours), &oursLength) != 0 ||
            ::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&theirs), &theirsLength) != 0)
            continue;
        if (port_of(ours) == localPort && port_of(theirs) == port_of(server) && same_host(theirs, server)) {
            found = static_cast<int>(fd);
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// "1.2 s"
std::string seconds_text(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

gensio_time time_of(int64_t ms) {
    gensio_time t;
    t.secs = ms / 1000;
    t.nsecs = static_cast<int32_t>((ms % 1000) * 1000000);
    return t;
}

}  // namespace

NetworkSerialDevice::NetworkSerialDevice(PortAddress address) : address_(std::move(address)), clock_(&clock_now()) {}

NetworkSerialDevice::~NetworkSerialDevice() { close(); }

DeviceStatus NetworkSerialDevice::fail(DeviceStatus status, const std::string& why, std::string* reason) {
    if (reason) *reason = why;
    close();
    return status;
}

void NetworkSerialDevice::wake() {
    if (waiting_) gensio_os_funcs_wake(os_, waiter_);
}

void NetworkSerialDevice::service_once() {
    gensio_time zero = time_of(0);
    (void)gensio_os_funcs_service(os_, &zero);
}

template <class Done>
bool NetworkSerialDevice::run_until(Done done, int64_t deadline_ms) {
    waitError_ = 0;
    while (!done()) {
        const int64_t left = deadline_ms - clock_->now_ms();
        if (left <= 0) {
            service_once();  // what is there already counts
            return done();
        }
        gensio_time t = time_of(left);
        waiting_ = true;
        const int r = gensio_os_funcs_wait_intr(os_, waiter_, 1, &t);
        waiting_ = false;
        if (r != 0 && r != GE_TIMEDOUT && r != GE_INTERRUPTED) {
            // The wait itself failed: that is the cause, not the server.
            waitError_ = r;
            return done();
        }
    }
    return true;
}

std::string NetworkSerialDevice::wait_failure(const char* timedOut) const {
    if (waitError_ != 0) return "the wait for the server failed: " + error_words(waitError_);
    return timedOut;
}

int NetworkSerialDevice::on_event(int event, int err, unsigned char* buf, unsigned long* len) {
    switch (event) {
    case GENSIO_EVENT_READ:
        if (err) {
            gone_ = true;
            gensio_set_read_callback_enable(io_, false);
            reading_ = false;
        } else {
            acknowledge_now();
            in_.insert(in_.end(), buf, buf + *len);
            if (in_.size() >= HELD_MAX) {
                gensio_set_read_callback_enable(io_, false);
                reading_ = false;
            }
        }
        wake();
        return 0;
    case GENSIO_EVENT_WRITE_READY:
        writable_ = true;
        gensio_set_write_callback_enable(io_, false);
        wake();
        return 0;
    case GENSIO_EVENT_SER_LINESTATE:
        if (buf && len && *len >= sizeof(int)) {
            int state = 0;
            __builtin_memcpy(&state, buf, sizeof state);
            constexpr int ERRORS = SERGENSIO_LINESTATE_OVERRUN_ERR | SERGENSIO_LINESTATE_PARITY_ERR |
                                   SERGENSIO_LINESTATE_FRAMING_ERR | SERGENSIO_LINESTATE_BREAK;
            if (state & ERRORS) lineErrors_++;
        }
        return 0;
    default: return GE_NOTSUP;
    }
}

void NetworkSerialDevice::acknowledge_now() {
    if (socket_ < 0 || !quickAck_) return;
    // Linux leaves quick acknowledgement by itself: set again after each read.
    const int on = 1;
    (void)::setsockopt(socket_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

void NetworkSerialDevice::on_open(int err) {
    opened_ = true;
    openError_ = err;
    wake();
}

void NetworkSerialDevice::on_closed() {
    closedDone_ = true;
    wake();
}

void NetworkSerialDevice::on_setting(int err, unsigned int value) {
    settingDone_ = true;
    settingError_ = err;
    settingValue_ = value;
    wake();
}

bool NetworkSerialDevice::set_line(const char* what,
                                   int (*setter)(sergensio*, unsigned int,
                                                 void (*)(sergensio*, int, unsigned int, void*), void*),
                                   unsigned int value, std::string* reason) {
    sergensio* sio = gensio_to_sergensio(io_);
    if (!sio) {
        *reason = "no COM port control on this connection";
        return false;
    }
    settingDone_ = false;
    settingError_ = 0;
    const int err = setter(sio, value, ::on_setting, this);
    if (err == GE_NOTSUP) {
        // The server said nothing, or refused the COM port option: either
        // way it is no RFC 2217 server (a raw TCP one is a tcp:// port).
        *reason = "no RFC 2217 answer from the server";
        return false;
    }
    if (err) {
        *reason = std::string("the line's ") + what + " cannot be set: " + error_words(err);
        return false;
    }
    if (!run_until([&] { return settingDone_ || gone_; }, clock_->now_ms() + SETTING_WAIT_MS) || !settingDone_) {
        *reason = gone_ ? "the server closed the connection" : wait_failure("the server does not answer");
        return false;
    }
    if (settingError_) {
        *reason = std::string("the line's ") + what + " cannot be set: " + error_words(settingError_);
        return false;
    }
    if (settingValue_ != value) {
        *reason = std::string("the server set the line's ") + what + " to " + std::to_string(settingValue_) + ", not " +
                  std::to_string(value);
        return false;
    }
    return true;
}

DeviceStatus NetworkSerialDevice::open(const LineParams& params, std::string* reason) {
    close();
    if (!address_.remote()) return fail(DeviceStatus::NoDevice, "not a network port", reason);

    set_up_gensio_once();
    // The selector's own descriptor can fail for the system's reasons (no
    // descriptor left): they are told as they are.
    if (const int err = sel_alloc_selector_nothread(&sel_); err != 0) {
        sel_ = nullptr;
        return fail(DeviceStatus::IoError, errno_text(err), reason);
    }
    if (gensio_unix_funcs_alloc(sel_, 0, &os_) != 0 || !os_) {
        os_ = nullptr;
        return fail(DeviceStatus::IoError, "out of memory", reason);
    }
    waiter_ = gensio_os_funcs_alloc_waiter(os_);
    if (!waiter_) return fail(DeviceStatus::IoError, "out of memory", reason);

    const bool rfc2217 = address_.kind() == PortKind::Rfc2217;
    const std::string spec = std::string(rfc2217 ? "telnet(rfc2217=true)," : "") + "tcp(nodelay=true)," +
                             address_.host() + "," + std::to_string(address_.tcp_port());
    // The connection's time runs from here: gensio looks the host's name up
    // as it makes the connection, then TCP and the Telnet options follow.
    const int64_t start = clock_->now_ms();
    int err = str_to_gensio(spec.c_str(), os_, ::on_event, this, &io_);
    if (err) {
        io_ = nullptr;
        return fail(DeviceStatus::NoDevice, error_words(err), reason);
    }
    // A name server that took the connection's time is no server that does not answer.
    const int64_t lookup = clock_->now_ms() - start;
    const std::string looked = "looking up " + address_.host() + " took " + seconds_text(lookup);
    if (lookup >= CONNECT_WAIT_MS)
        return fail(DeviceStatus::IoError, looked + ", longer than a connection may take", reason);
    opened_ = false;
    openError_ = 0;
    err = gensio_open(io_, ::on_open, this);
    if (err) return fail(DeviceStatus::NoDevice, error_words(err), reason);
    if (!run_until([&] { return opened_; }, start + CONNECT_WAIT_MS))
        return fail(DeviceStatus::IoError,
                    wait_failure("the server does not answer") +
                        (lookup >= SLOW_LOOKUP_MS ? " (" + looked + " of the connection's time)" : std::string()),
                    reason);
    if (openError_) return fail(DeviceStatus::NoDevice, error_words(openError_), reason);
    socket_ = socket_of(io_);
    quickAck_ = true;
    acknowledge_now();
    // Reading is on from here: the Telnet layer reads the server's answers
    // to the line settings only while it reads data.
    reading_ = true;
    gensio_set_read_callback_enable(io_, true);

    if (rfc2217) {
        const unsigned int parity = params.parity == 1   ? SERGENSIO_PARITY_ODD
                                    : params.parity == 2 ? SERGENSIO_PARITY_EVEN
                                                         : SERGENSIO_PARITY_NONE;
        std::string why;
        if (!set_line("speed", sergensio_baud, static_cast<unsigned int>(params.baud), &why) ||
            !set_line("data bits", sergensio_datasize, static_cast<unsigned int>(params.dataBits), &why) ||
            !set_line("parity", sergensio_parity, parity, &why) ||
            !set_line("stop bits", sergensio_stopbits, static_cast<unsigned int>(params.stopBits), &why) ||
            !set_line("flow control", sergensio_flowcontrol, SERGENSIO_FLOWCONTROL_NONE, &why))
            return fail(DeviceStatus::IoError, why, reason);
        // Receive line errors are told as they happen (where the server can).
        (void)sergensio_linestate(gensio_to_sergensio(io_),
                                  SERGENSIO_LINESTATE_OVERRUN_ERR | SERGENSIO_LINESTATE_PARITY_ERR |
                                      SERGENSIO_LINESTATE_FRAMING_ERR | SERGENSIO_LINESTATE_BREAK);
    }
    if (gone_) return fail(DeviceStatus::NoDevice, "the server closed the connection", reason);
    // Nothing the line sent before it was set is data of this run.
    in_.clear();
    lineErrors_ = 0;
    return DeviceStatus::Ok;
}

void NetworkSerialDevice::close() {
    if (io_) {
        if (opened_ && openError_ == 0 && !gone_) {
            closedDone_ = false;
            if (gensio_close(io_, ::on_closed, this) == 0)
                (void)run_until([&] { return closedDone_; }, clock_->now_ms() + CLOSE_WAIT_MS);
        }
        gensio_free(io_);
        io_ = nullptr;
        socket_ = -1;
        // What the free left to the event loop (its deferred work) runs now.
        for (int i = 0; i < 4; i++) service_once();
    }
    if (waiter_) {
        gensio_os_funcs_free_waiter(os_, waiter_);
        waiter_ = nullptr;
    }
    if (os_) {
        gensio_os_funcs_free(os_);
        os_ = nullptr;
    }
    if (sel_) {
        sel_free_selector(sel_);
        sel_ = nullptr;
    }
    opened_ = false;
    gone_ = false;
    in_.clear();
    lineErrors_ = 0;
}

DeviceStatus NetworkSerialDevice::write_byte(uint8_t byte) {
    if (!io_) return DeviceStatus::IoError;
    if (gone_) return DeviceStatus::Hangup;
    const int64_t deadline = clock_->now_ms() + WRITE_WAIT_MS;
    for (;;) {
        gensiods count = 0;
        const int err = gensio_write(io_, &count, &byte, 1, nullptr);
        if (err) {
            gone_ = true;
            return DeviceStatus::Hangup;
        }
        if (count == 1) return DeviceStatus::Ok;
        // No room: wait until the connection takes more.
        writable_ = false;
        gensio_set_write_callback_enable(io_, true);
        if (!run_until([&] { return writable_ || gone_; }, deadline)) {
            gensio_set_write_callback_enable(io_, false);
            // No room within the time is a time-out; a wait that failed is an error.
            return waitError_ != 0 ? DeviceStatus::IoError : DeviceStatus::Timeout;
        }
        if (gone_) return DeviceStatus::Hangup;
    }
}

DeviceStatus NetworkSerialDevice::wait_readable(int64_t deadline_ms) {
    if (!io_) return DeviceStatus::IoError;
    if (!in_.empty()) return DeviceStatus::Ok;
    if (gone_) return DeviceStatus::Hangup;
    run_until([&] { return !in_.empty() || gone_; }, deadline_ms);
    if (!in_.empty()) return DeviceStatus::Ok;
    if (gone_) return DeviceStatus::Hangup;
    // A wait that failed is no silent line.
    return waitError_ != 0 ? DeviceStatus::IoError : DeviceStatus::Timeout;
}

DeviceStatus NetworkSerialDevice::read_available(uint8_t* buf, int max, int* got) {
    *got = 0;
    if (!io_) return DeviceStatus::IoError;
    if (max <= 0) return DeviceStatus::Ok;
    if (in_.empty() && !gone_) service_once();
    int n = 0;
    while (n < max && !in_.empty()) {
        buf[n++] = in_.front();
        in_.pop_front();
    }
    *got = n;
    if (!reading_ && !gone_ && in_.size() < HELD_MAX / 2) {
        reading_ = true;
        gensio_set_read_callback_enable(io_, true);
    }
    if (n == 0 && gone_) return DeviceStatus::Hangup;
    return DeviceStatus::Ok;
}

int NetworkSerialDevice::take_line_errors() {
    const int n = lineErrors_;
    lineErrors_ = 0;
    return n;
}
