/*
 * Turns the bytes crossing a serial line into timed text lines, and wraps a serial device so that
 * this happens as a side effect of its ordinary use. The wrapper forwards each call to the inner
 * device, returns its result unchanged and reports bytes, failures and opening or closing to the
 * transcript. The transcript gathers each direction in its own buffer and writes a buffer out as
 * one line when a command or reply ends, or when a mark, event or flush forces it. One mutex
 * guards both buffers, so the public methods lock it and the private helpers rely on it being
 * held. The wrapper keeps only a reference to the transcript and still writes to it when
 * destroyed, so the transcript must outlive it.
 */
#include "radio/transcript.h"

#include <chrono>
#include <cinttypes>
#include <utility>

namespace {

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* status_text(DeviceStatus s) {
    switch (s) {
    case DeviceStatus::Ok: return "ok";
    case DeviceStatus::Timeout: return "time-out";
    case DeviceStatus::Busy: return "in use by another program";
    case DeviceStatus::NoDevice: return "no such device";
    case DeviceStatus::NoPermission: return "no permission";
    case DeviceStatus::NotATerminal: return "not a serial port";
    case DeviceStatus::Hangup: return "the line went away";
    case DeviceStatus::IoError: return "input/output error";
    }
    return "unknown failure";
}

}  // namespace

// ---------------------------------------------------------------- Transcript

Transcript::Transcript(std::FILE* out, std::function<int64_t()> now_ms)
    : out_(out), now_(now_ms ? std::move(now_ms) : std::function<int64_t()>(steady_ms)) {
    // Times count from here, so the clock has to be in place first; an empty now_ms has been
    // replaced by steady_ms by now.
    start_ = now_();
}

// Pending bytes are still written here, so the output file must stay open until the transcript is
// gone.
Transcript::~Transcript() { flush(); }

int64_t Transcript::elapsed() { return now_() - start_; }

std::string Transcript::escape(std::string_view bytes) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(bytes.size());
    for (char ch : bytes) {
        // Without the unsigned cast a byte such as 0xB1 could be negative where char is signed,
        // and b >> 4 would index outside HEX. As it is, 0xB1 gives 11 and 1, hence "\xB1".
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\\') {
            s += "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            s += static_cast<char>(b);
        } else {
            s += "\\x";
            s += HEX[b >> 4];
            s += HEX[b & 0x0F];
        }
    }
    return s;
}

// The text is a view without a guaranteed closing NUL, so its length is passed as the precision.
// With no output file the line is dropped.
void Transcript::write_line(int64_t at, const char* tag, std::string_view text) {
    if (!out_) return;
    std::fprintf(out_, "%8" PRId64 " %s %.*s\n", at, tag, static_cast<int>(text.size()), text.data());
    // Each line reaches the file at once: a run that is killed or hangs
    // still leaves what crossed the line so far.
    std::fflush(out_);
}

// Does not lock: the callers hold the mutex, which is not recursive. The line carries the time of
// the command's first byte, not of its end.
void Transcript::end_sent() {
    if (sent_.empty()) return;
    write_line(sentAt_, "->", escape(sent_));
    sent_.clear();
}

void Transcript::end_received() {
    if (received_.empty()) return;
    write_line(receivedAt_, "<-", escape(received_));
    received_.clear();
}

void Transcript::sent(uint8_t byte) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Waiting for the next command keeps echo and reply together on one line, even when the reply
    // never reached its CR and ".".
    if (commandDone_) {
        // A new command: what came back for the last one is complete.
        end_received();
        commandDone_ = false;
    }
    if (sent_.empty()) sentAt_ = elapsed();
    sent_ += static_cast<char>(byte);
    // A "#" counts as the login byte only as the first byte of a line; later in a command it is
    // ordinary text.
    if (byte == 0x0D || (byte == '#' && sent_.size() == 1)) {
        // The end of a command (or the login byte, which has no CR).
        end_sent();
        commandDone_ = true;
    }
}

void Transcript::received(const uint8_t* bytes, int n) {
    if (n <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Going byte by byte lets one read that holds the end of a reply and the start of another be
    // split into two lines.
    for (int i = 0; i < n; ++i) {
        if (received_.empty()) receivedAt_ = elapsed();
        received_ += static_cast<char>(bytes[i]);
        const size_t len = received_.size();
        if (len >= 2 && received_[len - 2] == '\r' && received_[len - 1] == '.') {
            // The command being sent is over too: a reply cannot come before.
            end_sent();
            end_received();
        }
    }
}

void Transcript::mark(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sent before received, so that a command stands above its answer, and both above the mark
    // that interrupted them.
    end_sent();
    end_received();
    write_line(elapsed(), "!!", text);
}

void Transcript::event(std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    end_sent();
    end_received();
    write_line(elapsed(), "==", text);
}

void Transcript::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    end_sent();
    end_received();
}

// ---------------------------------------------------------------- TranscriptDevice

TranscriptDevice::TranscriptDevice(std::unique_ptr<SerialDevice> inner, Transcript& transcript)
    : inner_(std::move(inner)), t_(transcript) {}

TranscriptDevice::~TranscriptDevice() { close(); }

std::string TranscriptDevice::name() const { return inner_->name(); }

// Only the inner device gets this clock; transcript times go on coming from now_.
void TranscriptDevice::use_clock(Clock& clock) { inner_->use_clock(clock); }

DeviceStatus TranscriptDevice::open(const LineParams& params, std::string* reason) {
    std::string why;
    // A local string takes the reason, so the transcript can show it even when the caller passes a
    // null pointer.
    DeviceStatus st = inner_->open(params, &why);
    if (reason) *reason = why;
    if (st == DeviceStatus::Ok) {
        open_ = true;
        const char parity = params.parity == 1 ? 'O' : params.parity == 2 ? 'E' : 'N';
        t_.event(inner_->name() + " opened, " + std::to_string(params.baud) + " baud " +
                 std::to_string(params.dataBits) + parity + std::to_string(params.stopBits));
    } else {
        t_.mark(inner_->name() + " cannot be opened: " + (why.empty() ? status_text(st) : why));
    }
    return st;
}

void TranscriptDevice::close() {
    inner_->close();
    // The destructor closes again after an explicit close; the flag keeps that from writing a
    // second "closed" line, or one for a device that never opened.
    if (open_) {
        open_ = false;
        t_.event(inner_->name() + " closed");
    }
}

void TranscriptDevice::trouble(DeviceStatus status, const char* during) {
    t_.mark(std::string(status_text(status)) + " " + during);
}

DeviceStatus TranscriptDevice::write_byte(uint8_t byte) {
    DeviceStatus st = inner_->write_byte(byte);
    // Recorded only once the device took the byte, so a failed byte appears as trouble and not as
    // sent.
    if (st == DeviceStatus::Ok) {
        t_.sent(byte);
    } else {
        trouble(st, "while sending");
    }
    return st;
}

DeviceStatus TranscriptDevice::wait_readable(int64_t deadline_ms) {
    DeviceStatus st = inner_->wait_readable(deadline_ms);
    if (st == DeviceStatus::Timeout) {
        t_.mark("time-out, nothing more from the radio");
    } else if (st != DeviceStatus::Ok) {
        trouble(st, "while waiting for the radio");
    }
    return st;
}

DeviceStatus TranscriptDevice::wait_quiet(int64_t deadline_ms) {
    // The line settling: its time-out is what was hoped for.
    DeviceStatus st = inner_->wait_quiet(deadline_ms);
    if (st != DeviceStatus::Ok && st != DeviceStatus::Timeout) trouble(st, "while waiting for the radio");
    return st;
}

DeviceStatus TranscriptDevice::read_available(uint8_t* buf, int max, int* got) {
    *got = 0;
    DeviceStatus st = inner_->read_available(buf, max, got);
    // Before the status check: bytes that arrived along with a failure then come out above its
    // mark.
    if (*got > 0) t_.received(buf, *got);
    if (st != DeviceStatus::Ok) trouble(st, "while receiving");
    return st;
}

int TranscriptDevice::take_line_errors() {
    int n = inner_->take_line_errors();
    if (n > 0) t_.mark("line error: " + std::to_string(n) + " byte(s) damaged (framing, parity, overrun or break)");
    return n;
}
