// Whole runs over one radio link: open the port (two tries), probe the radio
// and log in when it does not answer, then read, program (and read back and
// compare) or verify, and close the port in every case. What happens is told
// through the link's Notifier; what came of it is returned.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/record.h"
#include "radio/link.h"
#include "radio/verify.h"

struct RunResult {
    bool ok = false;
    LinkFailure failure = LinkFailure::None;
    std::string message;                       // the notice of the failure, empty on success
    std::vector<FieldDifference> differences;  // program and verify: what the read-back did not give back
    std::vector<FieldChange> changes;          // ... in the users' terms: a is what was sent, b what the radio holds
    std::string model;                         // the radio's model as it answered ("V460"), if asked
    std::string version;                       // its software version ("307"), if asked
    int commandsSent = 0;
    int totalCommands = 0;   // 0 when not known
    bool opened = false;     // the port opened
    bool connected = false;  // ... and the radio accepted commands (the run's steps began)
    bool unchanged = false;  // changed-only: the radio held the file already, nothing was sent after the read
    // program: the run ended after its first programming command and before
    // the last one was answered; the radio holds part of the data.
    bool partlyProgrammed = false;
};

struct ChangePlan;
struct ReadReply;

int probe_radio(RadioLink& link);  // 1 echoes, 0 silent (login needed), LINK_STATUS_FAILED
int login_radio(RadioLink& link);  // 1 logged in, 0 failed
// Open port (1 COM1, 2 COM2) with the link's line parameters, once more after
// a failure, then probe and log in: 1 the radio accepts commands, 0 failed
// (notices shown, link.failure set).
int open_link(RadioLink& link, int port);

// The notice after a port that could not be opened: the device and the
// system's reason, within one message line.
std::string open_failure_notice(const RadioLink& link);

// Read the whole radio into out (not reset first: what the radio is not
// asked keeps its value). working is the configuration the read replaces
// (its groups are checked on a level 2 radio). out is complete only when ok.
// log (when given) gets every reply of the read.
RunResult run_read(RadioLink& link, int port, const RadioRecord& working, RadioRecord& out,
                   std::vector<ReadReply>* log = nullptr);
// Program data, read the radio back into readback (reset to the defaults
// first) and compare. data.radioVersion and data.aniPosition are refreshed as
// the radio keeps them.
RunResult run_program(RadioLink& link, int port, RadioRecord& data, RadioRecord& readback);
// Read the radio into readback (reset to the defaults first) and compare it
// with data; only queries are sent.
RunResult run_verify(RadioLink& link, int port, const RadioRecord& data, RadioRecord& readback);

// Program only what differs: read the whole radio into held (not reset
// first; it is the run's backup), plan the commands of data that the radio
// needs (plan.h), and when there are any: the model test and the level
// refresh, those commands, then the query of each command sent. readback is
// what the first read and the read-back give together, compared with data
// as a whole verification compares: ok only when they agree. With nothing to
// send, nothing is sent after the read (result.unchanged). *plan (when
// given) gets the plan.
// afterRead (when given) is told what the first read found before anything
// is sent; false from it ends the run there (the caller has told why).
RunResult run_program_changed(RadioLink& link, int port, RadioRecord& data, RadioRecord& held, RadioRecord& readback,
                              ChangePlan* plan = nullptr,
                              const std::function<bool(const RadioRecord&)>& afterRead = {});
// The same after a read made before on a link since closed: held is what it
// found, firstRead its replies, version the radio's software version it
// gave. With nothing to send the port is not opened again; else it is
// opened, the level checked against version's, and the read-back asks,
// beside what was sent, the queries of vouch (query, index): replies that
// must come again from this radio (its identity), so that another radio put
// on the line meanwhile is told by the comparison.
RunResult run_program_changed_after(RadioLink& link, int port, RadioRecord& data, const RadioRecord& held,
                                    const std::vector<ReadReply>& firstRead, const std::string& version,
                                    RadioRecord& readback, ChangePlan* plan = nullptr,
                                    const std::vector<std::pair<int, int>>& vouch = {});
