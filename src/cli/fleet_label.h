// The label of a programmed radio: its unit, its identity as a person reads
// it ("ANI code 21003"), the fleet, the plan version and the date, laid out
// by a small text template (the default one, or --label-template FILE) and
// sent to the label printer (any target --printer takes).
#pragma once

#include <string>

#include "cli/cli.h"
#include "cli/notifier.h"

namespace fleet {

struct FleetContext;

// The template of a label when none is given.
inline constexpr const char* DEFAULT_LABEL_TEMPLATE =
    "{unit}\n{identity}\nfleet {fleet}, plan version {plan_version}\n{date}\n";

// The values a template's placeholders stand for.
struct LabelValues {
    std::string unit, identity, fleet, planVersion, date;
};

// "ANI code 21003": an identity's value after its field's label in the
// catalogue ("channel 3 Name ..." for a numbered field); the key itself for
// one the catalogue does not know.
std::string identity_label(const std::string& key, const std::string& value);

// Why text is no label template (an unknown placeholder, a brace left
// open), naming its line; empty when it is one. {{ and }} are braces.
std::string label_template_problem(const std::string& text);
// The label text of a sound template.
std::string fill_label(const std::string& text, const LabelValues& values);

// The template of a request: --label-template FILE read and checked, or the
// default. EXIT_DONE, or EXIT_USAGE with the reason told (before any radio).
int label_template(const CliRequest& r, CliNotifier& notifier, std::string* text);

// A label per programmed radio, to request's --label-printer. Empty when
// it was printed, else why not.
std::string print_label(const CliRequest& request, const FleetContext& ctx, const std::string& unit,
                        const std::string& identity);

// The label printer of a fleet's program (and its template) take labels
// before any radio is asked: EXIT_DONE, or EXIT_USAGE with its reason told.
int label_printer_ready(const CliRequest& r, CliNotifier& notifier);

}  // namespace fleet
