#include "cli/fleet_context.h"
#include "cli/fleet_refit.h"

using namespace fleet;

// ---------------------------------------------------------------- the command line

int fleet_lease_seconds() {
    if (const char* e = std::getenv("ZEPRAD_LEASE_SECONDS")) {
        const int v = std::atoi(e);
        if (v >= 1 && v <= 3600) return v;
    }
    return 300;
}

void add_fleet_program_options(CLI::App* program, CliRequest& r) {
    program->add_option("--fleet", r.fleet, "program a unit of this fleet (its plan with the unit's values)")
        ->type_name("NAME");
    program->add_option("--unit", r.unit, "with --fleet: this unit")->type_name("UNIT");
    program->add_flag("--next", r.next,
                      "with --fleet: each radio its own unit again, or the next waiting unit in roster order");
    program->add_option("--label-printer", r.labelPrinter, "with --fleet: print a label per programmed radio")
        ->type_name("TARGET");
    program
        ->add_option("--label-template", r.labelTemplate,
                     "with --label-printer: the label's text, with {unit} {identity} {fleet} {plan_version} {date}")
        ->type_name("FILE");
}

void add_fleet_create_options(CLI::App* create, CliRequest& r) {
    create->add_option("NAME", r.fleet, "the fleet's name")->required();
    create->add_option("--plan", r.planFile, "the plan: a data file, or a TOML or JSON export")
        ->type_name("FILE")
        ->required();
    create->add_option("--roster", r.roster, "the units: a CSV file, unit and then catalogue keys")
        ->type_name("ROSTER")
        ->required();
    create->add_option("--identity", r.identity, "the key that tells the units apart (selcall.ani_code)")
        ->type_name("KEY");
    create->add_option("-m", r.message, "a note kept with the version")->type_name("TEXT");
}

void add_fleet_update_options(CLI::App* update, CliRequest& r) {
    update->add_option("NAME", r.fleet, "the fleet's name")->required();
    update->add_option("--plan", r.planFile, "the new plan (kept when not given)")->type_name("FILE");
    update->add_option("--roster", r.roster, "the new roster (kept when not given)")->type_name("ROSTER");
    update->add_option("-m", r.message, "a note kept with the version")->type_name("TEXT");
    update->add_flag("--retire", r.retire, "retire programmed units the roster lacks (else refused)");
}

void add_fleet_show_options(CLI::App* show, CliRequest& r) {
    show->add_option("NAME", r.fleet, "the fleet's name")->required();
}

void add_fleet_export_options(CLI::App* exp, CliRequest& r) {
    exp->add_option("NAME", r.fleet, "the fleet's name")->required();
    exp->add_option("UNIT", r.unit, "the unit")->required();
    exp->add_option("-o,--output", r.output, "FILE: a data file, or .toml / .json")->type_name("FILE")->required();
    exp->add_flag("--force", r.force, "replace an existing file");
}

void add_fleet_release_options(CLI::App* release, CliRequest& r) {
    release->add_option("NAME", r.fleet, "the fleet's name")->required();
    release->add_option("UNIT", r.unit, "the unit to free")->required();
    release->add_flag("--force", r.force, "free it even while its claim's lease is alive");
}

void add_fleet_rename_options(CLI::App* rename, CliRequest& r) {
    rename->add_option("OLD", r.fleet, "the fleet's name")->required();
    rename->add_option("NEW", r.newName, "its new name")->required();
}

void add_fleet_delete_options(CLI::App* del, CliRequest& r) {
    del->add_option("NAME", r.fleet, "the fleet's name (a fleet without runs)")->required();
}

void add_fleet_report_options(CLI::App* report, CliRequest& r) {
    report->add_option("NAME", r.fleet, "the fleet's name")->required();
    report->add_option("--format", r.format, "text (the default), csv or json")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"text", "csv", "json"}));
    auto* out = report->add_option("-o,--output", r.output, "write the report to FILE")->type_name("FILE");
    auto* printer =
        report->add_option("--printer", r.printer, "print the text report on a printer target")->type_name("TARGET");
    out->excludes(printer);
    report->add_flag("--force", r.force, "replace an existing FILE");
}

void add_audit_options(CLI::App* audit, CliRequest& r) {
    audit->add_option("--fleet", r.fleet, "the fleet")->type_name("NAME")->required();
    audit->add_option("--port", r.ports, "a radio's serial device; given several times, every radio at once")
        ->type_name("DEVICE");
    audit->add_flag("--repeat", r.repeat, "a bench: after each radio, go on with the next one connected to the port");
}

void add_restore_options(CLI::App* restore, CliRequest& r) {
    restore->add_option("--fleet", r.fleet, "the fleet")->type_name("NAME")->required();
    restore->add_option("--unit", r.unit, "the unit")->type_name("UNIT")->required();
    restore->add_option("--port", r.ports, "the radio's serial device")->type_name("DEVICE")->expected(1);
    restore->add_flag("--force", r.force,
                      "restore onto a radio that holds another unit's identity; let --log replace a FILE");
    auto* run =
        restore->add_option("--run", r.runId, "the run whose backup (what it read first) to program")->type_name("ID");
    auto* version = restore->add_option("--version", r.version, "the plan version to program")->type_name("N");
    run->excludes(version);
}

int check_fleet_request(const CliRequest& r, std::string* error) {
    const std::string which = "zeprad " + r.command + ": ";
    auto usage = [&](const std::string& text) {
        *error = which + text;
        return static_cast<int>(EXIT_USAGE);
    };
    if (r.command == "program") {
        if (r.fleet.empty()) {
            if (!r.unit.empty() || r.next || !r.labelPrinter.empty() || !r.labelTemplate.empty())
                return usage("--unit, --next, --label-printer and --label-template go with --fleet NAME");
            if (r.file.empty()) return usage("FILE is required");
            return -1;
        }
        if (!r.file.empty()) return usage("--fleet programs the fleet's plan with the unit's values: it takes no FILE");
        if (r.unit.empty() == !r.next) return usage("--fleet needs one of --unit UNIT and --next");
        if (!r.backup.empty()) return usage("--fleet keeps each radio's backup in the store: it takes no --backup");
        if (const std::string why = refit_usage(r); !why.empty()) return usage(why);
        if (!r.labelTemplate.empty() && r.labelPrinter.empty())
            return usage("--label-template goes with --label-printer TARGET");
        if (!r.unit.empty() && (r.ports.size() > 1 || r.repeat))
            return usage("--unit programs one radio: one --port, no --repeat (--next takes a unit per radio)");
        return -1;
    }
    if (r.command == "restore") {
        if (r.runId == 0 && r.version == 0) return usage("give --run ID or --version N");
        if (r.runId < 0 || r.version < 0) return usage("--run and --version are numbers from 1");
        if (r.ports.size() > 1 || r.repeat) return usage("restore puts one radio back: one --port, no --repeat");
        return -1;
    }
    if (r.command == "fleet") {
        if (r.fleetAction == "update" && r.planFile.empty() && r.roster.empty())
            return usage("update needs --plan FILE, --roster ROSTER or both");
        if (r.fleetAction == "create" && r.fleet.empty()) return usage("the fleet needs a name");
        if (r.fleetAction == "rename" && r.newName.empty()) return usage("the fleet's new name is empty");
        if (r.fleetAction == "report" && !r.printer.empty() && !r.format.empty() && r.format != "text")
            return usage("--printer prints the text report: it takes no --format " + r.format);
        for (const std::string* name : {&r.fleet, &r.newName}) {
            for (char c : *name)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    return usage("a fleet's name holds no control bytes: " + escape_control(*name));
            if (name->size() > 64) return usage("a fleet's name is at most 64 characters");
        }
    }
    return -1;
}

int fleet_ready(const CliRequest& r, std::string* error) {
    CliNotifier quiet(nullptr, CliNotifier::kept_only());
    FleetContext ctx;
    int e = open_fleet(r, quiet, ctx);
    if (e == EXIT_DONE && r.command == "program") e = label_printer_ready(r, quiet);
    if (e == EXIT_DONE) return -1;
    for (const CliMessage& m : quiet.messages())
        if (m.kind == NoticeKind::Error) *error = m.text;
    return e;
}
