/*
 * Declares the options of the fleet commands, checks the combinations a parser cannot express, and
 * tries a fleet before its run. The add_ functions bind options to the shared request or to the
 * command's own options; the check_ functions then read those values and return the usage error as
 * text, empty when there is none. fleet_ready goes further and opens the fleet itself, with its
 * messages kept instead of shown.
 */
#include "cli/fleet_context.h"
#include "cli/fleet_refit.h"

using namespace fleet;

// ---------------------------------------------------------------- the command line

int fleet_lease_seconds() {
    // atoi gives 0 for text that starts with no number, so such a value falls back to 300 like one
    // outside 1 to 3600. Digits before other text count: 45x is 45 seconds.
    if (const char* e = std::getenv("ZEPRAD_LEASE_SECONDS")) {
        const int v = std::atoi(e);
        if (v >= 1 && v <= 3600) return v;
    }
    return 300;
}

// CLI11 keeps references to r and o and writes to them while it parses, so both must outlive the
// parse. Nothing is required here because program also works without a fleet; check_fleet_program
// sorts out which options go together.
void add_fleet_program_options(CLI::App* program, CliRequest& r, opts::Program& o) {
    program->add_option("--fleet", r.fleet, "program a unit of this fleet (its plan with the unit's values)")
        ->type_name("NAME");
    program->add_option("--unit", r.unit, "with --fleet: this unit")->type_name("UNIT");
    program->add_flag("--next", o.next,
                      "with --fleet: each radio its own unit again, or the next waiting unit in roster order");
    program->add_option("--label-printer", o.labelPrinter, "with --fleet: print a label per programmed radio")
        ->type_name("TARGET");
    program
        ->add_option("--label-template", o.labelTemplate,
                     "with --label-printer: the label's text, with {unit} {identity} {fleet} {plan_version} {date}")
        ->type_name("FILE");
}

void add_fleet_create_options(CLI::App* create, CliRequest& r, OwnOptions& own) {
    auto& o = own.emplace<opts::FleetPlan>();
    create->add_option("NAME", r.fleet, "the fleet's name")->required();
    create->add_option("--plan", o.planFile, "the plan: a data file, or a TOML or JSON export")
        ->type_name("FILE")
        ->required();
    create->add_option("--roster", o.roster, "the units: a CSV file, unit and then catalogue keys")
        ->type_name("ROSTER")
        ->required();
    create->add_option("--identity", o.identity, "the key that tells the units apart (selcall.ani_code)")
        ->type_name("KEY");
    create->add_option("-m", o.message, "a note kept with the version")->type_name("TEXT");
}

// Plan and roster are both optional here, unlike in create, and check_fleet_update asks for at
// least one. The identity key has no option: it is given at create.
void add_fleet_update_options(CLI::App* update, CliRequest& r, OwnOptions& own) {
    auto& o = own.emplace<opts::FleetPlan>();
    update->add_option("NAME", r.fleet, "the fleet's name")->required();
    update->add_option("--plan", o.planFile, "the new plan (kept when not given)")->type_name("FILE");
    update->add_option("--roster", o.roster, "the new roster (kept when not given)")->type_name("ROSTER");
    update->add_option("-m", o.message, "a note kept with the version")->type_name("TEXT");
    update->add_flag("--retire", o.retire, "retire programmed units the roster lacks (else refused)");
}

void add_fleet_show_options(CLI::App* show, CliRequest& r, OwnOptions&) {
    show->add_option("NAME", r.fleet, "the fleet's name")->required();
}

void add_fleet_export_options(CLI::App* exp, CliRequest& r, OwnOptions&) {
    exp->add_option("NAME", r.fleet, "the fleet's name")->required();
    exp->add_option("UNIT", r.unit, "the unit")->required();
    exp->add_option("-o,--output", r.output, "FILE: a data file, or .toml / .json")->type_name("FILE")->required();
    exp->add_flag("--force", r.force, "replace an existing file");
}

void add_fleet_release_options(CLI::App* release, CliRequest& r, OwnOptions&) {
    release->add_option("NAME", r.fleet, "the fleet's name")->required();
    release->add_option("UNIT", r.unit, "the unit to free")->required();
    release->add_flag("--force", r.force, "free it even while its claim's lease is alive");
}

void add_fleet_rename_options(CLI::App* rename, CliRequest& r, OwnOptions& own) {
    // The old name goes into r.fleet, as in the other fleet commands, so check_fleet_name covers
    // both names.
    rename->add_option("OLD", r.fleet, "the fleet's name")->required();
    rename->add_option("NEW", own.emplace<opts::FleetRename>().newName, "its new name")->required();
}

void add_fleet_delete_options(CLI::App* del, CliRequest& r, OwnOptions&) {
    del->add_option("NAME", r.fleet, "the fleet's name (a fleet without runs)")->required();
}

void add_fleet_report_options(CLI::App* report, CliRequest& r, OwnOptions& own) {
    auto& o = own.emplace<opts::FleetReport>();
    report->add_option("NAME", r.fleet, "the fleet's name")->required();
    report->add_option("--format", o.format, "text (the default), csv or json")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"text", "csv", "json"}));
    auto* out = report->add_option("-o,--output", r.output, "write the report to FILE")->type_name("FILE");
    auto* printer =
        report->add_option("--printer", o.printer, "print the text report on a printer target")->type_name("TARGET");
    // The exclusion works both ways in CLI11: giving both options is refused at the parse, in
    // either order.
    out->excludes(printer);
    report->add_flag("--force", r.force, "replace an existing FILE");
}

void add_audit_options(CLI::App* audit, CliRequest& r, OwnOptions&) {
    audit->add_option("--fleet", r.fleet, "the fleet")->type_name("NAME")->required();
    audit->add_option("--port", r.ports, "a radio's serial device; given several times, every radio at once")
        ->type_name("DEVICE");
    audit->add_flag("--repeat", r.repeat, "a bench: after each radio, go on with the next one connected to the port");
}

void add_restore_options(CLI::App* restore, CliRequest& r, OwnOptions& own) {
    auto& o = own.emplace<opts::Restore>();
    restore->add_option("--fleet", r.fleet, "the fleet")->type_name("NAME")->required();
    restore->add_option("--unit", r.unit, "the unit")->type_name("UNIT")->required();
    restore->add_option("--port", r.ports, "the radio's serial device")->type_name("DEVICE")->expected(1);
    restore->add_flag("--force", r.force,
                      "restore onto a radio that holds another unit's identity; let --log replace a FILE");
    auto* run =
        restore->add_option("--run", r.runId, "the run whose backup (what it read first) to program")->type_name("ID");
    auto* version = restore->add_option("--version", o.version, "the plan version to program")->type_name("N");
    run->excludes(version);
}

std::string check_fleet_program(const CliRequest& r) {
    const opts::Program& o = r.options<opts::Program>();
    if (r.fleet.empty()) {
        // Told before the missing FILE, so that someone who forgot --fleet hears about that and
        // not about a file.
        if (!r.unit.empty() || o.next || !o.labelPrinter.empty() || !o.labelTemplate.empty())
            return "--unit, --next, --label-printer and --label-template go with --fleet NAME";
        if (r.file.empty()) return "FILE is required";
        return {};
    }
    if (!r.file.empty()) return "--fleet programs the fleet's plan with the unit's values: it takes no FILE";
    // True when both or neither are given. With only --unit it compares false with true and
    // passes; with neither, true with true, and with both, false with false, are refused.
    if (r.unit.empty() == !o.next) return "--fleet needs one of --unit UNIT and --next";
    if (!r.backup.empty()) return "--fleet keeps each radio's backup in the store: it takes no --backup";
    if (const std::string why = refit_usage(r); !why.empty()) return why;
    if (!o.labelTemplate.empty() && o.labelPrinter.empty()) return "--label-template goes with --label-printer TARGET";
    // A unit belongs to one radio, so several ports or a bench would ask for the same unit again
    // and again.
    if (!r.unit.empty() && (r.ports.size() > 1 || r.repeat))
        return "--unit programs one radio: one --port, no --repeat (--next takes a unit per radio)";
    return {};
}

std::string check_restore_request(const CliRequest& r) {
    const opts::Restore& o = r.options<opts::Restore>();
    // Zero stands for an option that was not given, so --run 0 alone gets this message, while
    // --run -1 passes here and is refused by the next line. Both given at once is already refused
    // by the parser.
    if (r.runId == 0 && o.version == 0) return "give --run ID or --version N";
    if (r.runId < 0 || o.version < 0) return "--run and --version are numbers from 1";
    if (r.ports.size() > 1 || r.repeat) return "restore puts one radio back: one --port, no --repeat";
    return {};
}

std::string check_fleet_name(const CliRequest& r) {
    // Null for the commands other than rename, which leaves only r.fleet to check. An empty name
    // passes here; check_fleet_create and check_fleet_rename refuse it.
    const opts::FleetRename* rename = r.own_if<opts::FleetRename>();
    for (const std::string* name : {&r.fleet, rename ? &rename->newName : nullptr}) {
        if (!name) continue;
        // The cast matters where char is signed: the bytes of a UTF-8 letter such as é would be
        // negative there, fall below 0x20 and be refused as control bytes.
        for (char c : *name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return "a fleet's name holds no control bytes: " + escape_control(*name);
        // The limit counts bytes, so 32 letters of two bytes each fill it.
        if (name->size() > 64) return "a fleet's name is at most 64 characters";
    }
    return {};
}

std::string check_fleet_rename(const CliRequest& r) {
    // A required positional may still be given as an empty string, which the parser takes as
    // present.
    return r.options<opts::FleetRename>().newName.empty() ? "the fleet's new name is empty" : "";
}

std::string check_fleet_report(const CliRequest& r) {
    const opts::FleetReport& o = r.options<opts::FleetReport>();
    // An empty format means text, so only an explicit csv or json clashes with the printer.
    if (!o.printer.empty() && !o.format.empty() && o.format != "text")
        return "--printer prints the text report: it takes no --format " + o.format;
    return {};
}

std::string check_fleet_create(const CliRequest& r) { return r.fleet.empty() ? "the fleet needs a name" : ""; }

std::string check_fleet_update(const CliRequest& r) {
    const opts::FleetPlan& o = r.options<opts::FleetPlan>();
    return o.planFile.empty() && o.roster.empty() ? "update needs --plan FILE, --roster ROSTER or both" : "";
}

int fleet_ready(const CliRequest& r, CliStore* records, std::string* error) {
    // Keeps the messages without showing them; the caller gets the reason through *error.
    CliNotifier quiet(nullptr, CliNotifier::kept_only());
    FleetContext ctx;
    // The same two steps, in the same order, as at the start of run_fleet_program. ctx is dropped
    // on return, so the run opens the fleet again for itself.
    int e = open_fleet(r, records, quiet, ctx);
    if (e == EXIT_DONE) e = label_printer_ready(r, quiet);
    // Ready is -1 and not EXIT_DONE, so a caller can tell "go on" from an exit status to end with.
    if (e == EXIT_DONE) return -1;
    // The last error wins, as each one overwrites *error; without any error message *error stays
    // as the caller set it.
    for (const CliMessage& m : quiet.messages())
        if (m.kind == NoticeKind::Error) *error = m.text;
    return e;
}
