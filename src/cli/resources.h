// What a radio run needs from the system, made sure of before the first
// byte goes to a radio: the hash library started (it reads a file of the
// system when it starts, and ends the program when it cannot), and file
// descriptors held in reserve for what the run must still do once it has
// begun (its history line), so that a descriptor limit refuses a radio
// before it starts instead of cutting off one that is being programmed.
#pragma once

#include <string>
#include <vector>

// Start the hash library; false with the system's reason (for example "Too
// many open files") when it could not be started safely.
bool start_hash_library(std::string* why);

// Descriptors held in reserve (on /dev/null), given back one by one when
// the run needs them.
class DescriptorReserve {
public:
    DescriptorReserve() = default;
    ~DescriptorReserve() { release(); }
    DescriptorReserve(const DescriptorReserve&) = delete;
    DescriptorReserve& operator=(const DescriptorReserve&) = delete;
    // Hold n more; false (and none more held) with the system's reason.
    bool take(int n, std::string* why);
    // Give back n of them (all when n < 0).
    void release(int n = -1);
    int held() const { return static_cast<int>(fds_.size()); }

private:
    std::vector<int> fds_;
};
