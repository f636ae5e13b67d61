// The whole-configuration test run before a radio is programmed.
#pragma once

#include <string>

#include "config/record.h"

class Notifier;

// The rule a configuration broke, in the order they are tested.
enum class ValidationRule {
    None,
    ChannelCount,        // channelCount outside 1..100 (only a damaged file holds one)
    GroupCount,          // groupCount outside 0..16
    NoModel,             // a frequency is set but no model is named
    RxUnprogrammable,    // an Rx frequency no command can carry (under 10, 1000 and up, negative)
    TxUnprogrammable,    // a Tx frequency no command can carry
    RxStep,              // an Rx frequency on neither of the model's steps
    TxStep,              // a Tx frequency on neither of the model's steps
    GroupMember,         // a group member past the channel count
    GroupDefaultTx,      // a group's default Tx channel is not one of its members
    KeyChannel,          // a memory key's channel past the channel count
    KeyGroup,            // a memory key's group past the group count
    KeySelcallInactive,  // a memory key holds a selcall code but selcall is off
    KeySelcallPrefix,    // a memory key's selcall code lacks the fleet prefix
};

struct ValidationResult {
    ValidationRule rule = ValidationRule::None;
    // The channel, group or memory key at fault (counted from 1), or for
    // the count rules the count itself.
    int index = 0;
    std::string message;  // the message the user is shown ("Error, ...")
    bool ok() const { return rule == ValidationRule::None; }
};

// Test every rule in order and stop at the first broken one; r is not
// changed. The model comes from r.modelName.
ValidationResult check_record(const RadioRecord& r);

// check_record with its notices: "Validating all data..." first, then the
// message of the broken rule as an error. true when every rule holds.
bool validate_all_data(const RadioRecord& r, Notifier& notifier);
