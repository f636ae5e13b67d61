// The --json result of a fleet: one object with the fleet's own command,
// ok, exit and messages, and a `radios` array of the one-port result
// objects (each with why it failed, when it did) in the order of the ports.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/fleet_outcome.h"

nlohmann::ordered_json fleet_json(const std::string& command, int exit, const std::vector<CliMessage>& messages,
                                  const std::vector<Outcome>& outcomes);
