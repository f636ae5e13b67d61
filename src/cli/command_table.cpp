/*
 * Describes each subcommand as a constant row and builds the CLI11 parser from those rows, so that
 * parsing, usage checks and dispatch read one table. add_commands binds options to fields of the
 * CliRequest, or to a row's own option struct held in OptionSlots. Both must therefore stay in
 * place until the parse is over. take_command then writes the chosen words into the request and
 * moves that row's options into it; row_usage_error and the handlers come after this. A row's
 * address is its identity: lookups return pointers into the static tables, and the slots are keyed
 * by them.
 */
#include "cli/command_table.h"

#include <CLI/CLI.hpp>

#include "cli/cmd_formats.h"
#include "cli/commands.h"
#include "cli/fleet_units.h"
#include "cli/history.h"
#include "cli/output.h"
#include "platform/text_escape.h"

namespace {

// ---------------------------------------------------------------- options of several rows

// Options every subcommand has.
void add_common(CLI::App* sub, CliRequest& r) {
    // Options are bound by reference: CLI11 writes into r during the parse, not here. Call this
    // after the row's own options are added, because the lookup of --force below must find a row's
    // own flag; adding the same name twice makes CLI11 throw.
    sub->add_flag("--json", r.json, "print one JSON object with the result on standard output");
    sub->add_flag("-q,--quiet", r.quiet, "print only errors on standard error");
    sub->add_option("--log", r.log, "write a transcript of the serial line to FILE")->type_name("FILE");
    sub->add_option("--store", r.storeUrl,
                    "the store of runs and fleets: sqlite:PATH or a PostgreSQL connection string")
        ->type_name("URL");
    // The transcript is an output like any other.
    if (!sub->get_option_no_throw("--force")) sub->add_flag("--force", r.force, "let --log replace an existing FILE");
}

// --port DEVICE | --demo, one of them required (checked after the parse).
void add_port_or_demo(CLI::App* sub, CliRequest& r) {
    auto* port = sub->add_option("--port", r.ports,
                                 "the radio's port: a serial device, rfc2217://HOST:PORT or tcp://HOST:PORT; "
                                 "given several times, every radio at once")
                     ->type_name("DEVICE");
    auto* demo = sub->add_flag("--demo", r.demo, "use the built-in simulated radio");
    // CLI11 records an exclusion on both options, so one call refuses the pair in either order.
    // Giving neither is no parse error.
    port->excludes(demo);
    auto* repeat =
        sub->add_flag("--repeat", r.repeat, "a bench: after each radio, go on with the next one connected to the port");
    repeat->excludes(demo);
    sub->add_flag("--no-history", r.noHistory, "do not add the run to the history");
}

// A text of at most max bytes (a name typed by a person, for the records).
CLI::Validator at_most(size_t max) {
    return CLI::Validator(
        [max](std::string& text) {
            // An empty string accepts the value, any other is the error message. The count is of
            // bytes, not characters: ten two-byte UTF-8 letters count as 20. A text of exactly max
            // bytes passes. max is captured by value because the validator runs long after at_most
            // has returned.
            return text.size() > max ? "longer than " + std::to_string(max) + " bytes" : std::string();
        },
        std::string());
}

// Who runs a radio command and where: the names its records carry.
void add_record_options(CLI::App* sub, CliRequest& r) {
    sub->add_option("--station", r.station, "the station's name in the records (default: the settings', the host's)")
        ->type_name("NAME")
        ->check(at_most(STATION_NAME_LIMIT));
    sub->add_option("--operator", r.operatorName, "who runs it, for the records (default: the settings')")
        ->type_name("NAME")
        ->check(at_most(OPERATOR_NAME_LIMIT));
    sub->add_option("--work-order", r.workOrder, "the work order the runs are for, for the records")
        ->type_name("TEXT")
        ->check(at_most(WORK_ORDER_LIMIT));
}

// ---------------------------------------------------------------- each row's own options

void read_options(CLI::App* read, CliRequest& r, OwnOptions&) {
    // required() makes sure the option is given; read_check turns away an empty name after the
    // parse.
    read->add_option("-o,--output", r.output, "the data file to write")->type_name("FILE")->required();
    // Registered here with its own help text, so add_common adds no second --force. The one flag
    // covers both -o and --log.
    read->add_flag("--force", r.force, "replace an existing file");
}

void program_options(CLI::App* program, CliRequest& r, OwnOptions& own) {
    // emplace makes the slot hold an opts::Program and returns a reference into it, to which the
    // options below are bound. Another emplace on the same slot before the parse would leave them
    // pointing at a destroyed object.
    auto& o = own.emplace<opts::Program>();
    // Not required(), unlike the FILE of verify, since a --fleet run has none. Code that looks at
    // r.file for this command has to expect it empty.
    program->add_option("FILE", r.file, "the data file to program (none with --fleet)");
    program->add_option("--backup", r.backup, "first read the radio and save what it held")->type_name("FILE");
    program->add_flag("--force", r.force, "let --backup and --log replace an existing file");
    program->add_flag("--plan", o.plan, "read the radio and print what programming would change; send nothing");
    // With --backup, the read made for the comparison also serves as the backup, and it is saved
    // before anything is sent.
    program->add_flag("--changed-only", o.changedOnly,
                      "read the radio, send only the commands whose settings differ, and verify them");
    add_fleet_program_options(program, r, o);
}

void verify_options(CLI::App* verify, CliRequest& r, OwnOptions&) {
    verify->add_option("FILE", r.file, "the data file to compare with")->required();
}

void validate_options(CLI::App* validate, CliRequest& r, OwnOptions&) {
    validate->add_option("FILE", r.file, "the data file to check")->required();
}

void report_options(CLI::App* report, CliRequest& r, OwnOptions& own) {
    auto& o = own.emplace<opts::Report>();
    report->add_option("FILE", r.file, "the data file")->required();
    // Without -o or --printer the text goes to standard output, or with --json into the object's
    // "report" member.
    auto* out = report->add_option("-o,--output", r.output, "write the report to OUT instead of standard output")
                    ->type_name("OUT");
    auto* printer = report->add_option("--printer", o.printer, "print it on a printer target")->type_name("TARGET");
    out->excludes(printer);
    report->add_flag("--force", r.force, "replace an existing OUT or --log FILE");
}

void ports_options(CLI::App* ports, CliRequest&, OwnOptions& own) {
    // The flag is bound to a member of the struct just placed in the slot; run_ports reads it back
    // through the request's options<opts::Ports>().
    ports->add_flag("--probe", own.emplace<opts::Ports>().probe, "also ask each free port whether a V400 answers");
}

void history_options(CLI::App* history, CliRequest& r, OwnOptions& own) {
    // A filter on recorded runs here, not a port to open: the row has no RadioPort trait, so
    // asks_a_radio answers false. r.ports can take several values for the radio commands;
    // expected(1) keeps it to one.
    history->add_option("--port", r.ports, "only the radios on this port")->type_name("DEVICE")->expected(1);
    history->add_option("--since", own.emplace<opts::History>().since, "only runs from this date (UTC) on")
        ->type_name("DATE");
    history->add_option("--fleet", r.fleet, "only the runs of this fleet")->type_name("NAME");
    auto* unit = history->add_option("--unit", r.unit, "only the runs of this unit")->type_name("UNIT");
    auto* run = history->add_option("--run", r.runId, "show this run whole: its images, differences and advice")
                    ->type_name("ID")
                    ->check(CLI::PositiveNumber);
    // get_option throws for a name that is not registered, so this loop has to follow the options
    // it names. An id already picks one run, which leaves the filters nothing to narrow.
    for (const char* other : {"--port", "--since", "--fleet"}) run->excludes(history->get_option(other));
    run->excludes(unit);
}

void store_copy_options(CLI::App* copy, CliRequest&, OwnOptions& own) {
    auto& o = own.emplace<opts::StoreCopy>();
    copy->add_option("--from", o.from, "the store to copy")->type_name("URL")->required();
    copy->add_option("--to", o.to, "the empty store to copy into")->type_name("URL")->required();
}

// ---------------------------------------------------------------- each row's own usage checks

std::string read_check(const CliRequest& r) { return r.output.empty() ? "-o needs a file name" : ""; }

std::string program_check(const CliRequest& r) {
    // The first message found is the one returned. The fleet rules come first, so a request that
    // breaks several rules gets the fleet message.
    if (std::string e = check_fleet_program(r); !e.empty()) return e;
    if (r.options<opts::Program>().plan && !r.backup.empty()) return "--plan sends nothing: it takes no --backup";
    // With --force, "program a.dat --backup a.dat" would write the radio's old contents over the
    // configuration being programmed. Both names may be empty here, hence the tests before
    // same_file.
    if (!r.backup.empty() && !r.file.empty() && same_file(r.backup, r.file))
        return "--backup must not name the file to be programmed";
    return {};
}

std::string report_check(const CliRequest& r) {
    // With --force the report text would replace the data file it was made from. r.file needs no
    // test for absence, as the parser requires it.
    if (!r.output.empty() && same_file(r.output, r.file)) return "-o must not name the input " + shown_name(r.file);
    return {};
}

void store_image_options(CLI::App* image, CliRequest& r, OwnOptions& own) {
    auto& o = own.emplace<opts::StoreImage>();
    image->add_option("SHA256", o.sha256, "the image's SHA-256, as history --run shows it")->required();
    image->add_option("-o,--output", r.output, "the file to write")->type_name("FILE")->required();
    // IsMember compares exactly, so "TOML" in capitals is refused. The option has no default set
    // here; left out, it selects the data file.
    image->add_option("--format", o.format, "write it as text: toml or json (default: the data file)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember(std::vector<std::string>{"toml", "json"}));
    image->add_flag("--force", r.force, "replace an existing FILE");
}

// ---------------------------------------------------------------- the handlers the rows share a shape for

int export_handler(const CliRequest& q, CliNotifier& n, const RunContext& c, CommandResult& r) {
    // The table's handler type passes the whole RunContext, while the export command wants only
    // its writer. c.out is dereferenced unchecked, so the caller must have set it.
    return run_export_command(*c.out, q, n, r);
}
int import_handler(const CliRequest& q, CliNotifier& n, const RunContext&, CommandResult& r) {
    return run_import_command(q, n, r);
}

// ---------------------------------------------------------------- the table

constexpr CommandRow STORE_ACTIONS[] = {
    {.name = "migrate", .help = "bring the store to this program's schema", .direct = store_migrate},
    {.name = "check", .help = "say what the store is and holds", .direct = store_check},
    {.name = "copy",
     .help = "copy every fleet, run and image into an empty store",
     .options = store_copy_options,
     .direct = store_copy},
    {.name = "flush",
     .help = "write the runs that wait in this station's journal into the store",
     .direct = store_flush},
    {.name = "image",
     .help = "write an image the store keeps as a data file, or as TOML or JSON",
     .options = store_image_options,
     .direct = store_image},
};

// These names need to be unique only within this array: "export" and "report" are top-level
// commands too. No row here has RadioPort or asksRadio. The checks below run before the fleet
// row's own check_fleet_name.
constexpr CommandRow FLEET_ACTIONS[] = {
    {.name = "create",
     .help = "make a fleet: plan version 1 and its units",
     .options = add_fleet_create_options,
     .traits = HelpBeforeCommon,
     .check = check_fleet_create,
     .run = fleet_create},
    {.name = "update",
     .help = "make the fleet's next plan version",
     .options = add_fleet_update_options,
     .traits = HelpBeforeCommon,
     .check = check_fleet_update,
     .run = fleet_update},
    {.name = "list", .help = "the fleets of the store", .traits = HelpBeforeCommon, .run = fleet_list},
    {.name = "show",
     .help = "a fleet's units: identity, state, version on the radio, last run",
     .options = add_fleet_show_options,
     .traits = HelpBeforeCommon,
     .run = fleet_show},
    {.name = "export",
     .help = "a unit's configuration as a data file or TOML",
     .options = add_fleet_export_options,
     .traits = HelpBeforeCommon,
     .run = fleet_export},
    {.name = "release",
     .help = "free a unit held by a dead claim or an interrupted run, telling what the store knows of it",
     .options = add_fleet_release_options,
     .traits = HelpBeforeCommon,
     .run = fleet_release},
    {.name = "rename",
     .help = "give a fleet a new name; its units, plan versions and runs go with it",
     .options = add_fleet_rename_options,
     .traits = HelpBeforeCommon,
     .check = check_fleet_rename,
     .run = fleet_rename},
    {.name = "delete",
     .help = "delete a fleet that has no runs (one made by mistake)",
     .options = add_fleet_delete_options,
     .traits = HelpBeforeCommon,
     .run = fleet_delete},
    {.name = "report",
     .help = "a fleet's units for the customer: text, CSV or JSON, to a file or a printer",
     .options = add_fleet_report_options,
     .traits = HelpBeforeCommon,
     .check = check_fleet_report,
     .run = fleet_report},
};

// The arrays of actions must be defined above, since the fleet and store rows refer to them. Those
// two rows carry no handler: handling_row goes on to the action's row. Keeping everything
// constexpr lets the static_assert below examine the table.
constexpr CommandRow COMMANDS[] = {
    {.name = "read",
     .help = "read a radio into a data file",
     .options = read_options,
     .traits = RadioPort | PortOrDemo | RadioRun | RecordsOutput,
     .check = read_check,
     .runAction = RunAction::Read,
     .run = command_read},
    {.name = "program",
     .help = "program a radio with a data file and verify it",
     .options = program_options,
     .traits = RadioPort | PortOrDemo | RadioRun | FileFirst | FileMustPass | Programs,
     .check = program_check,
     .runAction = RunAction::Program,
     .run = command_program},
    {.name = "verify",
     .help = "compare a radio with a data file (only queries are sent)",
     .options = verify_options,
     .traits = RadioPort | PortOrDemo | RadioRun | FileFirst,
     .runAction = RunAction::Verify,
     .run = command_verify},
    {.name = "validate",
     .help = "check a data file as programming would",
     .options = validate_options,
     .run = command_validate},
    {.name = "report",
     .help = "the printed report of a data file",
     .options = report_options,
     .check = report_check,
     .run = command_report},
    {.name = "ports",
     .help = "list the serial devices of this machine",
     .options = ports_options,
     .run = command_ports},
    {.name = "export",
     .help = "a data file as text: TOML, JSON, CSV or CHIRP CSV",
     .options = add_export_options,
     .check = check_export_request,
     .run = export_handler},
    {.name = "import",
     .help = "text into a data file: TOML, JSON, CSV or CHIRP CSV",
     .options = add_import_options,
     .check = check_import_request,
     .run = import_handler},
    {.name = "diff",
     .help = "what differs between two configurations, field by field",
     .options = add_diff_options,
     .asksRadio = diff_asks_radio,
     .runAction = RunAction::Verify,  // a radio compared with a configuration
     .run = run_diff_command},
    {.name = "fleet",
     .help = "fleets of units: one plan, a roster of radios, a record of each",
     .check = check_fleet_name,
     .actions = FLEET_ACTIONS,
     .action = &CliRequest::fleetAction},
    {.name = "audit",
     .help = "read radios and compare each with its unit's configuration",
     .options = add_audit_options,
     .traits = RadioPort | RadioRun,
     .runAction = RunAction::Audit,
     .run = run_audit_command},
    // Not a RadioRun: it records its run in the store itself (it is stopped
    // as every command that asks a radio is: radio_session.h).
    {.name = "restore",
     .help = "put a unit's radio back to a backup or a plan version",
     .options = add_restore_options,
     .traits = RadioPort,
     .check = check_restore_request,
     .runAction = RunAction::Restore,
     .run = run_restore_command},
    {.name = "history",
     .help = "the radios read, programmed and verified so far",
     .options = history_options,
     .direct = run_history},
    {.name = "store",
     .help = "look after the store of runs and fleets",
     .actions = STORE_ACTIONS,
     .action = &CliRequest::storeAction},
};

// Comparing the pointers would compare addresses, not text; string_view compares the characters
// and works in a constant expression.
constexpr bool same_name(const char* a, const char* b) { return std::string_view(a) == std::string_view(b); }

// Rows that can be parsed: each name once among its siblings, the traits
// that go together. (That each row can be dispatched, a test checks: a
// sanitizer build cannot compare a function's address here.)
constexpr bool rows_sound(std::span<const CommandRow> rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const CommandRow& row = rows[i];
        // Starting at i + 1 compares each pair once: for three rows, 0-1, 0-2 and 1-2.
        for (size_t j = i + 1; j < rows.size(); ++j)
            if (same_name(row.name, rows[j].name)) return false;
        // RadioPort is what asks_a_radio and add_row look at. A row that runs on radios without it
        // would count as asking none and would get no record options.
        if ((row.has(PortOrDemo) || row.has(RadioRun)) && !row.has(RadioPort)) return false;
        if (row.has(FileMustPass) && !row.has(FileFirst)) return false;
        if ((row.has(RecordsOutput) || row.has(Programs)) && !row.has(RadioRun)) return false;
        // Actions are checked by the same rules, with names compared only among themselves. An
        // empty span skips the loop and returns true, which ends the recursion.
        if (!rows_sound(row.actions)) return false;
    }
    return true;
}
static_assert(rows_sound(COMMANDS), "two rows of the command table have one name, or a row has traits that clash");

// The order of the calls is the order in which --help lists the options, and add_common relies on
// the row's own options being there already. A row with actions gets no common options itself;
// each of its actions does, through the recursion.
void add_row(CLI::App& parent, const CommandRow& row, CliRequest& r, OptionSlots& slots) {
    CLI::App* sub = parent.add_subcommand(row.name, row.help);
    if (row.has(PortOrDemo)) add_port_or_demo(sub, r);
    // Only a row with an options function gets a slot. For the others OptionSlots::take later
    // returns a default OwnOptions.
    if (row.options) row.options(sub, r, slots.slot(row));
    if (row.has(RadioPort)) add_record_options(sub, r);
    if (!row.actions.empty()) {
        sub->require_subcommand(1);
        for (const CommandRow& action : row.actions) add_row(*sub, action, r, slots);
    } else {
        // Setting the help flag again removes the one CLI11 made and adds it at this point of the
        // list: before the common options here, after them at the end of the function.
        if (row.has(HelpBeforeCommon)) sub->set_help_flag("-h,--help", "print this help and exit");
        add_common(sub, r);
    }
    if (!row.has(HelpBeforeCommon)) sub->set_help_flag("-h,--help", "print this help and exit");
}

}  // namespace

std::span<const CommandRow> command_table() { return COMMANDS; }

// Looks at top-level rows only, so "create" gives nullptr although it is a fleet action. The
// pointer refers to a static array and stays valid, so callers may keep and compare it.
const CommandRow* find_command(std::string_view name) {
    for (const CommandRow& row : COMMANDS)
        if (name == row.name) return &row;
    return nullptr;
}

const CommandRow* handling_row(const CliRequest& r) {
    const CommandRow* row = find_command(r.command);
    if (!row || row->actions.empty()) return row;
    // row->action says which member of the request holds the second word. For "fleet create" that
    // is fleetAction, and its value "create" matches the first row of FLEET_ACTIONS.
    for (const CommandRow& action : row->actions)
        if (r.*(row->action) == action.name) return &action;
    return nullptr;
}

std::string row_usage_error(const CliRequest& r) {
    const CommandRow* row = find_command(r.command);
    const CommandRow* action = handling_row(r);
    // For "fleet create" the action's check runs first, then the fleet row's. For "read" both
    // pointers are the same row, so the second becomes nullptr and the check runs once. An unknown
    // command gives two null pointers and no message.
    for (const CommandRow* rw : {action, row == action ? nullptr : row})
        if (rw && rw->check)
            if (std::string e = rw->check(r); !e.empty()) return e;
    return {};
}

std::string unknown_action_message(int argc, char** argv) {
    if (argc < 2) return {};
    // Works on the raw words, as a failed parse leaves no command in a request to rely on. When
    // the first word is an option or an unknown name, the result is empty.
    const CommandRow* row = find_command(argv[1]);
    if (!row || row->actions.empty()) return {};
    std::string names;
    for (const CommandRow& action : row->actions) names += (names.empty() ? "" : ", ") + std::string(action.name);
    const std::string which = "zeprad " + std::string(row->name) + ": ";
    // argc == 2 is tested first, so argv[2] is read only when it exists. "zeprad store" and
    // "zeprad store --json" both get this message, listing migrate, check, copy, flush, image.
    if (argc == 2 || argv[2][0] == '-') return which + "A subcommand is required; the actions are " + names;
    // A known action means the parse failed for another reason, so nothing is said about actions.
    for (const CommandRow& action : row->actions)
        if (std::string_view(argv[2]) == action.name) return {};
    return which + shown_name(argv[2]) + " is no action of " + row->name + "; the actions are " + names;
}

bool asks_a_radio(const CliRequest& r) {
    const CommandRow* row = find_command(r.command);
    // Traits settle it for commands that are bound to a radio; asksRadio is for a row such as
    // diff, where the answer depends on the request.
    return row && (row->has(RadioPort) || (row->asksRadio && row->asksRadio(r)));
}

OwnOptions& OptionSlots::slot(const CommandRow& row) {
    for (auto& [r, own] : slots_)
        if (r == &row) return *own;
    // Each OwnOptions lives on the heap because the parser holds references into it: slots_ may
    // grow and move its pairs, but the objects stay where they are.
    return *slots_.emplace_back(&row, std::make_unique<OwnOptions>()).second;
}

OwnOptions OptionSlots::take(const CommandRow* row) {
    for (auto& [r, own] : slots_)
        if (r == row) return std::move(*own);
    // Reached for a row that adds no options of its own and for nullptr, which is never a key.
    return {};
}

void add_commands(CLI::App& app, CliRequest& r, OptionSlots& slots) {
    for (const CommandRow& row : COMMANDS) add_row(app, row, r, slots);
}

void take_command(const CLI::App& app, CliRequest& r, OptionSlots& slots) {
    // Called without arguments, get_subcommands gives the subcommands that were parsed, not all
    // that were added.
    for (const CLI::App* sub : app.get_subcommands()) {
        r.command = sub->get_name();
        const CommandRow* row = find_command(r.command);
        for (const CLI::App* action : sub->get_subcommands())
            if (row && row->action) r.*(row->action) = action->get_name();
    }
    // Must follow the loop, since handling_row reads the command and action set there. Until this
    // line r.own lacks the parsed values, so checks that read r.options<...>() belong after it.
    // The slot is moved from, so a second call would not find the values again.
    r.own = slots.take(handling_row(r));
}

std::vector<std::string> CliRequest::own_inputs() const {
    std::vector<std::string> in;
    std::visit(
        [&in](const auto& o) {
            // Decided at compile time for each type the variant can hold: one without an inputs()
            // member adds nothing, so a new option struct joins in simply by having one. Empty
            // names, for inputs not given, are left out; duplicates are kept.
            if constexpr (requires { o.inputs(); })
                for (const std::string& name : o.inputs())
                    if (!name.empty()) in.push_back(name);
        },
        own);
    return in;
}
