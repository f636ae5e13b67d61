// A simulated V400 radio: the radio's side of the serial protocol as a
// byte-in / bytes-out machine, with no notion of time (sim_line.h adds the
// line timing, sim_device.h puts it behind a SerialDevice, and the tool
// zeprad-radiosim serves it on a pseudo-terminal).
//
// The radio echoes every byte it receives, collects a command up to CR and
// answers it with a reply text followed by CR and ".". A query returns what
// the radio holds; a programming command changes it. What its software level
// lacks, and whatever it does not understand, is answered with "*ERR".
//
// The radio's memory is a table from query to the reply text that query
// gives (without the closing CR and "."), so that what a programming command
// stored comes back from the matching query character for character, and so
// that a test can put any reply it likes into the radio.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct RadioRecord;

// Fixed properties of the radio.
struct SimConfig {
    std::string model = "V460";   // "V" and three model characters
    std::string version = "310";  // reply to "V"; its first character is the software level
    int capacity = 100;           // channels the radio holds, told at position 6 of the "I" reply; 0: not told
    bool loginNeeded = false;     // starts silent until it receives the login byte "#"
};

// Faults for tests. A command "matches" a prefix when it begins with it
// (so "C0" matches "C00" to "C09" and every channel command for them).
struct SimFaults {
    bool noEcho = false;                   // received bytes are not echoed
    bool wrongEcho = false;                // every byte is echoed as a different byte
    std::vector<std::string> wrongEchoOn;  // the CR of matching commands is echoed wrong
    std::vector<std::string> errOn;        // matching commands are answered "*ERR" (and not carried out)
    std::vector<std::string> neverEndOn;   // matching commands get their reply text but never its end
    int garbleReply = 0;                   // the reply to command number n (from 1) gets a noise byte
    std::vector<std::string> garbleOn;     // the replies to these commands (whole) get a noise byte, every time
    int garbleAt = 0;                      // where a garbled reply has it (from 0; past its end: its last byte)
    uint8_t garbleByte = 0xB1;             // the noise byte (SIM_NOISE_BYTE)
    int disconnectAfter = 0;               // after answering n commands the line goes dead (0: never)
    bool wrongGreeting = false;            // the greeting after the login lacks its "#"
};

// The noise byte that a garbled reply carries in place of its first byte
// (unless the faults say another byte, or another place).
constexpr uint8_t SIM_NOISE_BYTE = 0xB1;
static_assert(SimFaults{}.garbleByte == SIM_NOISE_BYTE);

// The radio's memory: query text -> reply text. The "I" entry holds only the
// synthesiser step selector ("0" or "1"); the rest of that reply comes from
// the fixed properties.
class SimMemory {
public:
    SimMemory();  // a radio fresh from the factory

    // Every query of the protocol that the memory answers ("N", "C07", "G03,1", "K2", "LI", ...).
    static bool known_key(const std::string& key);
    const std::string& get(const std::string& key) const;  // empty for an unknown key
    void set(const std::string& key, const std::string& value);
    const std::map<std::string, std::string>& entries() const { return entries_; }

    // The memory file: one "KEY=VALUE" line per entry, "#" comment lines.
    // load replaces the whole memory (entries the file lacks take their
    // factory values) and changes nothing when the file is damaged.
    bool load_file(const std::string& path, std::string* error);
    bool save_file(const std::string& path, std::string* error) const;  // through a temporary file

private:
    std::map<std::string, std::string> entries_;
};

class SimRadio {
public:
    explicit SimRadio(SimConfig config = {});

    // One byte from the PC; returns the bytes the radio sends in answer
    // (echo, reply, greeting), in order.
    std::string receive(uint8_t byte);

    // Carry out one command (without its CR) as the radio does, its software
    // level included but no fault: sets *reply to the reply text (without
    // the closing CR and ".") and returns true, or returns false where the
    // radio answers "*ERR". *programmed tells whether the memory changed.
    // A bare text command ("LE") is the query, never "store an empty code".
    bool execute(const std::string& command, std::string* reply, bool* programmed = nullptr);

    // Give the radio a configuration directly, as if a program run had
    // written it (channels up to channelCount, groups up to groupCount,
    // everything else of a level "3" radio). The model and capacity stay.
    // false (memory unchanged) when a value does not fit its command field;
    // *error names it.
    bool load_record(const RadioRecord& record, std::string* error = nullptr);

    // Back to the power-on state: a radio that needs a login is silent
    // again, a half-received command is dropped, the line is alive again.
    void power_cycle();

    bool logged_in() const { return accepting_; }
    bool disconnected() const { return disconnected_; }
    char level() const;  // '1', '2' or '3' (any other first version character counts as '1')
    int channel_limit() const;

    SimConfig& config() { return config_; }
    SimFaults& faults() { return faults_; }
    SimMemory& memory() { return memory_; }
    const SimMemory& memory() const { return memory_; }

    // Transcript: every non-empty command received (without its CR), and
    // every byte received (probe CR and login byte included).
    const std::vector<std::string>& commands() const { return commands_; }
    const std::string& received() const { return received_; }
    void clear_transcript();

    // Called after every programming command that changed the memory.
    std::function<void()> on_programmed;

private:
    std::string answer(const std::string& command);
    std::string greeting() const;

    SimConfig config_;
    SimFaults faults_;
    SimMemory memory_;
    bool accepting_ = true;
    bool disconnected_ = false;
    std::string pending_;
    bool overflow_ = false;
    int answered_ = 0;
    std::vector<std::string> commands_;
    std::string received_;
};

// The programming commands (without CR) that give a radio of level "3" this
// configuration: the settings in the order a program run sends them, then
// the channels up to channelCount. An empty code gives the bare command
// ("LE"), which the radio on the line takes for the query. false when a
// value does not fit its command field; *error names it.
bool sim_commands_for_record(const RadioRecord& record, std::vector<std::string>* commands, std::string* error);

// The radio's count for a time in seconds (steps of 2.56 s).
int sim_timer_count(int seconds);
