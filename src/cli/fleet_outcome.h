// What came of one radio of a fleet: the data the summary, the JSON result
// and the lines of a run share.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/result.h"
#include "cli/notifier.h"

struct Outcome {
    size_t port = 0;       // index into the ports
    int number = 1;        // the radio's number on its port (a bench counts them)
    CommandResult result;  // its verdict in result.outcome
    std::vector<CliMessage> messages;
    bool stopped = false;
    std::string reason;
};

// The outcomes in the order of their ports, a port's radios by number (they
// come in as the radios end).
std::vector<const Outcome*> in_port_order(const std::vector<Outcome>& outcomes);
