// A fleet's radios re-fitted by what differs: program --fleet with
// --changed-only sends a radio only the commands in which its unit's
// configuration (for the current plan version) differs from what the first
// read found, and --plan sends nothing and lists them per radio.
//
// The first read of every fleet radio is its backup, kept in the store; a
// re-fit plans from that read (so the radio is read once), opens the line
// again only when there is something to send, and then compares the whole
// record: the first read with the read-back of what was sent. A radio that
// holds its unit's configuration already gets no programming command and is
// recorded "unchanged", its unit programmed on the current plan version.
#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/notifier.h"
#include "cli/result.h"
#include "config/record.h"
#include "radio/read.h"
#include "radio/run.h"

class ResultWriter;
class RadioSession;
namespace fleet {
struct FleetContext;
}
struct RunRecord;
struct Claim;

// What the first read of a fleet's radio found: its configuration, the
// replies that gave it, the radio's software version.
struct FirstRead {
    RadioRecord held{};
    ReadLog log;
    std::string version;
};

// Program target (the unit's configuration) into the radio of `radio`,
// sending only what differs from the first read; the radio's identity is
// asked again in the read-back, so that a radio put on the line since the
// read is not taken for the one read. The plan's commands go into the
// result's outcome, with whether nothing differed.
RunResult refit_radio(RadioSession& radio, const fleet::FleetContext& ctx, RadioRecord& target, const FirstRead& first,
                      RadioRecord& readback, CommandResult& result);

// --plan: what a re-fit of unit would send the radio (target against the
// first read), listed (one line per command and field, after the unit's
// name) and in result ("commands", "changes"); the claim is let go, nothing
// is sent, and the run is recorded as a plan of the unit. The exit status.
int plan_refit(ResultWriter& out, fleet::FleetContext& ctx, const CliRequest& request, const Claim& claim,
               RadioRecord& target, const FirstRead& first, RunRecord& run, CliNotifier& notifier,
               CommandResult& result, double t0);

// program --fleet's usage with --changed-only and --plan: empty, or what is
// wrong ("--plan sends nothing: it takes no --label-printer").
std::string refit_usage(const CliRequest& r);
