// A serial line over the network tells why a wait ended: a connection that
// takes no more bytes within the time is a time-out, and a name lookup that
// took the connection's time is named, not taken for a server that does not
// answer. The clock here leaps, so that no test waits the real time.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "radio/port_address.h"
#include "radio/serial_network.h"

namespace {

// A clock that moves on by `step` every time it is read.
class LeapingClock : public Clock {
public:
    explicit LeapingClock(int64_t step) : step_(step) {}
    int64_t now_ms() override { return now_ += step_; }
    void sleep_ms(int64_t ms) override { now_ += ms; }
    CalendarDate today() override { return clock_now().today(); }

private:
    int64_t now_ = 0;
    int64_t step_;
};

// A TCP server on the loopback that accepts and never reads, its receive
// buffer as small as the system allows.
struct DeafServer {
    int fd = -1;
    int port = 0;
    DeafServer() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 1024;
        (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~DeafServer() {
        if (fd >= 0) ::close(fd);
    }
    std::string address() const { return "tcp://127.0.0.1:" + std::to_string(port); }
    // The client's end of a connection to it, in this process, made to
    // hold little, so that it is full soon.
    void shrink_client() const {
        for (int c = 3; c < 1024; ++c) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            if (c == fd || ::getpeername(c, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
                peer.sin_family != AF_INET || ntohs(peer.sin_port) != port)
                continue;
            const int small = 4096;
            (void)::setsockopt(c, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        }
    }
};

}  // namespace

TEST(NetworkDevice, ALookupThatTookTheConnectionsTimeIsNamed) {
    DeafServer server;
    ASSERT_NE(server.port, 0);
    // The clock outlives the device, whose close still asks it.
    LeapingClock clock(NetworkSerialDevice::CONNECT_WAIT_MS + 1000);
    NetworkSerialDevice device(PortAddress::parse(server.address()));
    device.use_clock(clock);
    std::string reason;
    EXPECT_EQ(device.open(LineParams{}, &reason), DeviceStatus::IoError);
    EXPECT_EQ(reason, "looking up 127.0.0.1 took 6.0 s, longer than a connection may take");
}

TEST(NetworkDevice, AConnectionThatTakesNoMoreBytesIsATimeOut) {
    DeafServer server;
    ASSERT_NE(server.port, 0);
    // Each wait for room finds its time gone at once. The clock outlives
    // the device, whose close still asks it.
    LeapingClock clock(NetworkSerialDevice::WRITE_WAIT_MS + 1);
    NetworkSerialDevice device(PortAddress::parse(server.address()));
    std::string reason;
    ASSERT_EQ(device.open(LineParams{}, &reason), DeviceStatus::Ok) << reason;
    server.shrink_client();
    device.use_clock(clock);
    DeviceStatus st = DeviceStatus::Ok;
    long i = 0;
    for (; i < 64L * 1024 * 1024 && st == DeviceStatus::Ok; ++i) st = device.write_byte('x');
    EXPECT_EQ(st, DeviceStatus::Timeout) << i;
}
