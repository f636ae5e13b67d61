#include "radio/ports.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "config/record.h"
#include "platform/notify.h"
#include "radio/com.h"
#include "radio/link.h"
#include "radio/port_address.h"
#include "radio/protocol.h"
#include "radio/read.h"
#include "radio/run.h"

// ---------------------------------------------------------------- probe

namespace {
constexpr int64_t PROBE_GREETING_MS = 600;  // a radio's greeting after "#"
constexpr int64_t PROBE_REPLY_MS = 400;     // "V" and "I" are short replies
// A remote line's identity query asked this often without and with quick
// acknowledgement (the fastest of each counts); a reply slower by more than
// this without it was held back by the server (a delayed acknowledgement
// takes 40 ms or more, a byte at 4800 baud 2.3 ms).
constexpr int PACKET_PROBES = 5;
constexpr double SMALL_PACKET_HOLD_MS = 15;

// The device with the time from each byte written to the first byte read
// after it (its echo, as the link sends the next byte only after that).
struct EchoTimes {
    std::vector<double> ms;
};
class EchoTimer : public SerialDevice {
public:
    EchoTimer(std::unique_ptr<SerialDevice> inner, EchoTimes& times)
        : inner_(std::move(inner)), times_(times), clock_(&clock_now()) {}
    void acknowledge_at_once(bool on) override { inner_->acknowledge_at_once(on); }
    DeviceStatus open(const LineParams& p, std::string* r) override { return inner_->open(p, r); }
    void close() override { inner_->close(); }
    DeviceStatus write_byte(uint8_t b) override {
        sentUs_ = clock_->now_us();
        pending_ = true;
        return inner_->write_byte(b);
    }
    DeviceStatus wait_readable(int64_t d) override { return inner_->wait_readable(d); }
    DeviceStatus wait_quiet(int64_t d) override { return inner_->wait_quiet(d); }
    DeviceStatus read_available(uint8_t* buf, int max, int* got) override {
        const DeviceStatus s = inner_->read_available(buf, max, got);
        if (*got > 0 && pending_) {
            pending_ = false;
            times_.ms.push_back(static_cast<double>(clock_->now_us() - sentUs_) / 1000.0);
        }
        return s;
    }
    int take_line_errors() override { return inner_->take_line_errors(); }
    std::string name() const override { return inner_->name(); }
    void use_clock(Clock& c) override {
        clock_ = &c;
        inner_->use_clock(c);
    }

private:
    std::unique_ptr<SerialDevice> inner_;
    EchoTimes& times_;
    Clock* clock_;  // the link's, once it has opened the device
    int64_t sentUs_ = 0;
    bool pending_ = false;
};

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The probe on a link whose port is not open yet.
PortProbe probe_link(RadioLink& link, bool remote) {
    PortProbe p;
    if (com_open(link, 1) != DeviceStatus::Ok) {
        p.reason = open_failure_notice(link);
        return p;
    }
    struct Closer {
        RadioLink& link;
        ~Closer() { com_close(link); }
    } closer{link};
    com_flush_rx(link);
    // The opening of a run: whatever line the radio held is ended and its
    // answer waited out (1 echoed, 0 silent).
    const int echo = probe_radio(link);
    if (echo == 0) {
        // A radio that waits for its login greets after "#" instead of
        // echoing it.
        com_flush_rx(link);
        const bool greeted = link_send_byte(link, '#') == LINK_WRONG_ECHO &&
                             link_await_reply(link, PROBE_GREETING_MS) == LINK_OK &&
                             std::strchr(link.replyText, '#') != nullptr;
        if (!greeted) {
            p.reason = "silent";
            return p;
        }
    } else if (echo != 1) {
        p.reason = "something answers, not a V400";
        return p;
    }
    auto ask = [&](const char* command, std::string* reply) {
        if (!link_send_command(link, command)) return false;
        if (link_await_reply(link, PROBE_REPLY_MS) != LINK_OK) return false;
        std::string r(link.replyText);
        *reply = r.substr(0, r.find('\r'));
        return true;
    };
    std::string version, identity;
    // Held to their forms, as a read holds them: no noise is shown as a model or a version.
    if (!ask("V\r", &version) || !ask("I\r", &identity) || !is_form(version, VERSION_REPLY) ||
        identity_reply_fits(identity + "\r.") != ReplyTaken::Taken ||
        model_index(("V" + identity.substr(0, 3)).c_str()) < 0) {
        p.reason = "something answers, not a V400";
        return p;
    }
    p.answered = true;
    p.model = "V" + identity.substr(0, 3);
    p.version = version.substr(0, 3);
    if (remote) {
        // The identity's reply is a few bytes the radio sends one by one: a
        // server that holds each small packet back until the one before is
        // acknowledged makes it wait on every delayed acknowledgement.
        auto reply_ms = [&](bool quick) {
            link.device->acknowledge_at_once(quick);
            double best = -1;
            for (int i = 0; i < PACKET_PROBES; i++) {
                const int64_t t0 = link.clock.now_us();
                std::string ignored;
                if (!ask("I\r", &ignored)) return -1.0;
                const double ms = static_cast<double>(link.clock.now_us() - t0) / 1000.0;
                if (best < 0 || ms < best) best = ms;
            }
            return best;
        };
        const double held = reply_ms(false), quick = reply_ms(true);
        p.holdsSmallPackets = held >= 0 && quick >= 0 && held - quick > SMALL_PACKET_HOLD_MS;
    }
    return p;
}

}  // namespace

PortProbe probe_port(const std::string& port) {
    SilentNotifier quiet;
    EchoTimes times;
    PortProbe p;
    {
        RadioLink link(
            [&times, address = PortAddress::parse(port)](int) -> std::unique_ptr<SerialDevice> {
                return std::make_unique<EchoTimer>(make_port_device(address), times);
            },
            quiet);
        p = probe_link(link, PortAddress::parse(port).remote());
    }
    p.echoMs = median(times.ms);
    return p;
}
