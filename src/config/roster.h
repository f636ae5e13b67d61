// A roster: the radios of a fleet, one row per unit, each with the values
// that make it itself (its selcall identity, a display code, ...) on top of
// the fleet's plan. A CSV file (RFC 4180; a byte order mark and CRLF line
// ends are taken as a spreadsheet writes them):
//
//   unit,selcall.ani_code,selcall.rxdecode_code
//   UNIT-1,"""10001""",10001
//   UNIT-2,10002,
//
// The header is `unit` and then catalogue keys (as `diff --json` names
// them). A cell holds the value as the TOML export writes it (a text in
// quotes, which a plain text without quotes stands for too; a number;
// true or false; a list [1, 2, 5]); an empty cell keeps the plan's value.
//
// A unit's configuration is the plan with the unit's values set through
// the field catalogue, then tested as an import tests a configuration: each
// value against its field's rule, then the load test and the
// whole-configuration validation programming applies.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/catalogue.h"
#include "config/record.h"

// The key whose value tells the units apart unless another is named.
inline constexpr const char* DEFAULT_IDENTITY_KEY = "selcall.ani_code";
// The largest roster read (a few thousand units fit in far less).
inline constexpr size_t ROSTER_MAX_BYTES = 1024 * 1024;

// One refusal: "roster.csv:4:2: unit UNIT-3 selcall.ani_code \"1234\": ...".
struct RosterIssue {
    std::string input;
    int line = 0;    // 0: the roster (or plan) as a whole
    int column = 0;  // bytes from 1; 0: not known
    std::string text;
    std::string message() const;
};

struct RosterUnit {
    std::string name;
    int line = 0;
    // key -> value as the TOML export writes it (only the non-empty cells).
    std::map<std::string, std::string> overrides;
    std::string identity;  // the identity key's value in the unit's configuration
};

struct Roster {
    std::vector<std::string> keys;  // the header's catalogue keys, in order
    std::vector<RosterUnit> units;  // in roster order
    std::vector<RosterIssue> refusals;
    std::vector<std::string> warnings;
    bool ok() const { return refusals.empty(); }
};

// Read and test a whole roster against the plan: every refusal is listed
// (an unknown key, a key named twice, a value its rule refuses, a unit
// whose configuration fails the load test or the validation, two units
// with one name or one identity: both lines). Units are given only when ok.
Roster read_roster(std::string_view text, const std::string& inputName, const RadioRecord& plan,
                   const std::string& identityKey);

// The same tests on units kept from an earlier roster, against a new plan;
// the refusals name the unit (no line). Sets each unit's identity.
std::vector<RosterIssue> check_units(const RadioRecord& plan, std::vector<RosterUnit>& units,
                                     const std::string& identityKey, const std::string& inputName);

// Why key cannot tell units apart (unknown, a list of members), or empty.
std::string identity_key_problem(const std::string& key);

// What a plan lacks for the identity key to show on a radio (selcall off
// for a selcall key), or empty.
std::string identity_unshown(const RadioRecord& r, const std::string& key);

// A cell as a value of field f; nothing with *why when it is not one.
std::optional<FieldValue> parse_cell(const CatalogueField& f, std::string_view cell, std::string* why);
// A value as the TOML export writes it (the form the store keeps).
std::string cell_text(const CatalogueField& f, const FieldValue& v);

// The identity key's value in r as a person reads it (a text without
// quotes); empty when the key is unknown.
std::string identity_of(const RadioRecord& r, const std::string& key);

struct UnitValueIssue {
    std::string key;
    std::string value;
    std::string reason;
};

// The unit's configuration: plan with the overrides set through the
// catalogue and tested by their fields' rules (not the whole-configuration
// tests). out is written in any case; true when no value was refused.
bool unit_configuration(const RadioRecord& plan, const std::map<std::string, std::string>& overrides, RadioRecord& out,
                        std::vector<UnitValueIssue>* issues = nullptr);
