/*
 * Turns a radio's configuration into text and back, compares two configurations and shows what
 * programming a file would change. The option functions bind the parser to the request, the check
 * functions refuse combinations the parser cannot judge, and the run functions then rely on those
 * checks having passed. Files, text exports and radios are all brought into a RadioRecord, which
 * is what gets compared or written out. Messages go through the notifier, the facts for the JSON
 * result into CommandResult, and a nonzero status from a step ends the command at once.
 */
#include "cli/cmd_formats.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/radio_session.h"
#include "config/layout.h"
#include "config/record.h"
#include "config/record_diff.h"
#include "config/validate.h"
#include "platform/options.h"
#include "platform/text_escape.h"
#include "radio/plan.h"
#include "radio/port_address.h"
#include "radio/program.h"
#include "radio/run.h"
#include "radio/verify.h"

namespace {

using json = nlohmann::ordered_json;

// An unknown name returns false and leaves *format as it was.
bool parse_format(const std::string& name, Format* format) {
    if (name == "toml")
        *format = Format::Toml;
    else if (name == "json")
        *format = Format::Json;
    else if (name == "csv")
        *format = Format::Csv;
    else if (name == "chirp-csv")
        *format = Format::ChirpCsv;
    else
        return false;
    return true;
}

// Only s is lowered, and only its ASCII letters, so tail must be given in lower case: "PLAN.TOML"
// ends with ".toml", but nothing ends with ".TOML".
bool ends_with(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = s[s.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// These two hold channels and no whole configuration, so a diff does not import them and an import
// needs a base or a model for the rest.
bool is_channel_table(Format f) { return f == Format::Csv || f == Format::ChirpCsv; }

// The format of an export (--format, the name of OUT, else TOML) or of an
// import (--format, else the name of INPUT).
bool export_format(const CliRequest& r, Format* f) {
    const std::string& format = r.options<opts::Export>().format;
    if (!format.empty()) return parse_format(format, f);
    // Without OUT the text goes to standard output and TOML is the default. A named OUT with an
    // unknown extension does not fall back to it: "-o radio.txt" returns false, which
    // check_export_request turns into a usage error.
    if (r.output.empty()) {
        *f = Format::Toml;
        return true;
    }
    return format_of_name(r.output, f);
}

// There is no default here, unlike export: an input whose name tells nothing must come with
// --format.
bool import_format(const CliRequest& r, Format* f) {
    const std::string& format = r.options<opts::Import>().format;
    if (!format.empty()) return parse_format(format, f);
    return format_of_name(r.file, f);
}

json issue_json(const ImportIssue& i) {
    return {{"text", i.text()}, {"input", i.input}, {"line", i.line}, {"column", i.column},
            {"field", i.field}, {"value", i.value}, {"rule", i.rule}};
}

// What an import said: every refusal as an error, every warning; the exit
// status it calls for (EXIT_DONE when it was taken).
int tell_import(const ImportResult& imported, CliNotifier& notifier, CommandResult& result) {
    json refusals = json::array();
    for (const ImportIssue& i : imported.refusals) {
        notifier.say(NoticeKind::Error, i.text());
        refusals.push_back(issue_json(i));
    }
    for (const std::string& w : imported.warnings) notifier.say(NoticeKind::Warning, w);
    if (!imported.refusals.empty()) result.extra["refusals"] = std::move(refusals);
    // The order decides the status: an input that could not be read as its format is EXIT_USAGE
    // even when refusals were listed, and only a readable one that is not ok becomes EXIT_FAILED.
    if (!imported.readable) return EXIT_USAGE;
    return imported.ok() ? EXIT_DONE : EXIT_FAILED;
}

// One side of a diff: a data file, a TOML or JSON export, or port:DEVICE.
int diff_input(const CliRequest& request, const std::string& spec, CliNotifier& notifier, const RunContext& context,
               RadioRecord& out, CommandResult& result) {
    // rfind with position 0 can match only at the very start, so a file name that holds the prefix
    // further in is still taken as a file.
    if (spec.rfind(DIFF_PORT_PREFIX, 0) == 0) {
        const std::string device = spec.substr(std::string(DIFF_PORT_PREFIX).size());
        if (device.empty()) {
            notifier.say(NoticeKind::Error, "zeprad diff: port: needs a device");
            return EXIT_USAGE;
        }
        // An address that is none is a mistake in the command, as with --port.
        if (const PortAddress a = PortAddress::parse(device); !a.valid()) {
            notifier.say(NoticeKind::Error, "zeprad diff: port:" + escape_control(device) + ": " + a.error());
            return EXIT_USAGE;
        }
        // Each side opens its own session with its own device, so both sides of a diff may be
        // radios. device is declared before the session and therefore outlives the pointer given
        // to it.
        RadioSession session(session_run(request), notifier, context, result, &device);
        // A radio that fails is a failed operation, as in verify.
        return radio_status(session.read(out));
    }
    Format f;
    // Only names ending in .toml or .json are imported as text. Any other name, .csv included,
    // goes to load_input below as a data file.
    if (format_of_name(spec, &f) && !is_channel_table(f)) {
        std::string text;
        if (int e = read_text(spec, text, notifier)) return e;
        const ImportResult imported = import_record(text, f, spec, nullptr, out);
        // A diff only reads: what would keep the input from being imported
        // makes it no configuration to compare.
        return tell_import(imported, notifier, result) == EXIT_DONE ? EXIT_DONE : EXIT_USAGE;
    }
    return load_input(spec, out, notifier, result);
}

json changes_json(const std::vector<FieldChange>& changes) { return field_changes_json(changes); }

void print_lines(ResultWriter& out, const std::vector<FieldChange>& changes, bool json) {
    if (json) return;  // standard output holds the JSON object
    for (const FieldChange& c : changes) out.line(c.line());
    out.flush();
}

}  // namespace

json field_changes_json(const std::vector<FieldChange>& changes) {
    json list = json::array();
    // field may be null, and the unit is then an empty string, so each object keeps the same five
    // keys. "a" and "b" are built from va and vb, not from the texts a and b.
    for (const FieldChange& c : changes)
        list.push_back({{"field", c.key},
                        {"label", c.label},
                        {"unit", c.field ? c.field->unit : ""},
                        {"a", field_value_json(c.va)},
                        {"b", field_value_json(c.vb)}});
    return list;
}

json change_plan_json(const ChangePlan& plan) {
    json list = json::array();
    for (const PlannedCommand& p : plan.commands) {
        // A copy, so that the carriage returns at its end can be cut for the JSON while the plan
        // keeps the command as it is sent.
        std::string text = p.command.text;
        while (!text.empty() && text.back() == '\r') text.pop_back();
        list.push_back({{"command", command_name(p.command)},
                        {"text", text},
                        {"why", plan_reason_text(p.why)},
                        {"fields", field_changes_json(p.fields)}});
    }
    return list;
}

// A name never gives ChirpCsv: ".csv" means the plain table, and a CHIRP file needs --format
// chirp-csv. On false *format is left as it was.
bool format_of_name(const std::string& path, Format* format) {
    if (ends_with(path, ".toml"))
        *format = Format::Toml;
    else if (ends_with(path, ".json"))
        *format = Format::Json;
    else if (ends_with(path, ".csv"))
        *format = Format::Csv;
    else
        return false;
    return true;
}

namespace {
// The formats --format names.
CLI::IsMember format_names() { return CLI::IsMember(std::vector<std::string>{"toml", "json", "csv", "chirp-csv"}); }
}  // namespace

// The parser keeps references to r and to the options made in own and writes through them while
// parsing, so both must still exist then. The same holds for the two functions below.
void add_export_options(CLI::App* exp, CliRequest& r, OwnOptions& own) {
    exp->add_option("FILE", r.file, "the data file")->required();
    exp->add_option("-o,--output", r.output, "write to OUT instead of standard output")->type_name("OUT");
    exp->add_option("--format", own.emplace<opts::Export>().format,
                    "toml, json, csv or chirp-csv (else from OUT's name; TOML)")
        ->check(format_names());
    exp->add_flag("--force", r.force, "replace an existing OUT");
}

// The parser takes --into, --model and --skip-refused with every format; whether they fit the one
// in force is decided in check_import_request, once the format is known.
void add_import_options(CLI::App* imp, CliRequest& r, OwnOptions& own) {
    auto& o = own.emplace<opts::Import>();
    imp->add_option("INPUT", r.file, "the text to import")->required();
    imp->add_option("-o,--output", r.output, "the data file to write")->type_name("FILE")->required();
    imp->add_option("--into", o.into, "CSV, CHIRP CSV: replace the channel table of this data file")->type_name("BASE");
    imp->add_option("--format", o.format, "toml, json, csv or chirp-csv (else from INPUT's name)")
        ->check(format_names());
    imp->add_option("--model", o.model, "CSV, CHIRP CSV without --into: the radio model")->type_name("M");
    imp->add_flag("--skip-refused", o.skipRefused, "CSV, CHIRP CSV: take the rows that pass, list the others");
    imp->add_flag("--force", r.force, "replace an existing FILE");
}

// The first side shares r.file with the other commands and the second has its own field, so code
// that handles both sides must look in two places.
void add_diff_options(CLI::App* diff, CliRequest& r, OwnOptions& own) {
    auto& o = own.emplace<opts::Diff>();
    diff->add_option("A", r.file, "a data file, a TOML or JSON export, or port:DEVICE")->required();
    diff->add_option("B", o.second, "the same for the other side")->required();
    diff->add_flag("--all", o.all, "also channels, groups and keys beyond the counts");
}

// An OUT that is the input itself is refused whatever --force says; otherwise --force would let
// the export replace the data file it was made from.
std::string check_export_request(const CliRequest& r) {
    Format f;
    if (!export_format(r, &f))
        return "cannot tell the format from " + r.output + "; give --format toml, json, csv or chirp-csv";
    if (!r.output.empty() && same_file(r.file, r.output)) return "-o must not name the input " + r.file;
    return {};
}

// The format is settled before the options are judged, because it decides which of them mean
// anything. With TOML, any of the three table options is an error; with CSV, exactly one of --into
// and --model must be given.
std::string check_import_request(const CliRequest& r) {
    if (!r.output.empty() && same_file(r.file, r.output)) return "-o must not name the input " + r.file;
    Format f;
    if (!import_format(r, &f))
        return "cannot tell the format from " + r.file + "; give --format toml, json, csv or chirp-csv";
    const opts::Import& o = r.options<opts::Import>();
    if (!is_channel_table(f) && (!o.into.empty() || !o.model.empty() || o.skipRefused))
        return "--into, --model and --skip-refused are for CSV and CHIRP CSV; TOML and JSON make a "
               "whole configuration";
    if (is_channel_table(f)) {
        if (!o.into.empty() && !o.model.empty())
            return "--model is the model of a new configuration; with --into the model is BASE's";
        if (o.into.empty() && o.model.empty())
            return "a channel table alone needs --into BASE or --model V410|V460|V480";
        // Reached with an empty model when --into is used, hence the first test; a negative index
        // means the name is not a known model.
        if (!o.model.empty() && model_index(o.model.c_str()) < 0)
            return "--model " + o.model + ": not a model V410, V460 or V480";
    }
    return {};
}

// Uses the same prefix test as diff_input, and the two must stay alike, or a diff would open a
// radio this function did not announce.
bool diff_asks_radio(const CliRequest& r) {
    for (const std::string* side : {&r.file, &r.options<opts::Diff>().second})
        if (side->rfind(DIFF_PORT_PREFIX, 0) == 0) return true;
    return false;
}

// ---------------------------------------------------------------- export

int run_export_command(ResultWriter& out, const CliRequest& request, CliNotifier& notifier, CommandResult& result) {
    Format format = Format::Toml;
    // The result can be ignored because check_export_request has already refused a format that
    // cannot be told.
    export_format(request, &format);
    if (!request.output.empty()) {
        result.extra["output"] = request.output;
        // Tested before the input is loaded, so an OUT that may not be written ends the command
        // before any other work.
        if (int e = tell_output(check_output(request.output, request.force), notifier)) return e;
    }
    RadioRecord data;
    // load_input gets its address and may change it; the value it has afterwards goes to
    // export_record.
    int blocks = 6;
    if (int e = load_input(request.file, data, notifier, result, &blocks)) return e;
    return deliver_text(out, request, export_record(data, format, blocks), "text", notifier, result);
}

// ---------------------------------------------------------------- import

int run_import_command(const CliRequest& request, CliNotifier& notifier, CommandResult& result) {
    Format format = Format::Toml;
    import_format(request, &format);
    result.extra["input"] = request.file;
    result.extra["output"] = request.output;
    // Comes before BASE and INPUT are read, so a FILE that may not be replaced is told first.
    if (int e = tell_output(check_output(request.output, request.force), notifier)) return e;
    RadioRecord base;
    const opts::Import& own = request.options<opts::Import>();
    const bool based = !own.into.empty();
    if (based) {
        if (int e = load_input(own.into, base, notifier, result)) return e;
        result.extra["into"] = own.into;
    }
    // The result names its files as input, output and into, so a "file" entry must not stay beside
    // them. Erasing a key that is absent does nothing, which covers an import without BASE.
    result.extra.erase("file");
    std::string text;
    if (int e = read_text(request.file, text, notifier)) return e;

    ImportOptions options;
    options.skipRefused = own.skipRefused;
    options.model = own.model;
    RadioRecord made;
    // The import fills a record of its own, started fresh, and gets BASE only as a separate
    // argument; a null there means that no base was given.
    fresh_record(made);
    const ImportResult imported = import_record(text, format, request.file, based ? &base : nullptr, made, options);
    // Nothing has been written up to here, so an import that is not taken leaves an existing FILE
    // as it was, even with --force.
    if (int e = tell_import(imported, notifier, result)) return e;

    const std::vector<uint8_t> image = data_file_image(made, imported.blocks);
    notifier.busy("writing to disk, please wait");
    // The view carries the image's size, so zero bytes do not cut it short, and it points into
    // image, which must live until the call returns. force is passed again because FILE may have
    // appeared since the test at the start.
    return tell_output(write_output(request.output,
                                    std::string_view(reinterpret_cast<const char*>(image.data()), image.size()),
                                    request.force),
                       notifier);
}

// ---------------------------------------------------------------- diff

int run_diff_command(const CliRequest& request, CliNotifier& notifier, const RunContext& context,
                     CommandResult& result) {
    RadioRecord a, b;
    // A is read to its end before B is touched, and a failure on A means B is never opened.
    if (int e = diff_input(request, request.file, notifier, context, a, result)) return e;
    if (int e = diff_input(request, request.options<opts::Diff>().second, notifier, context, b, result)) return e;
    result.extra.erase("file");
    result.extra["a"] = request.file;
    result.extra["b"] = request.options<opts::Diff>().second;
    const std::vector<FieldChange> changes = diff_records(a, b, request.options<opts::Diff>().all);
    print_lines(*context.out, changes, request.json);
    result.extra["same"] = changes.empty();
    result.outcome.set_differences(changes);
    return changes.empty() ? EXIT_DONE : EXIT_FAILED;
}

// ---------------------------------------------------------------- program --plan

int run_plan_command(const CliRequest& request, CliNotifier& notifier, const RunContext& context,
                     CommandResult& result) {
    // Loads the file and puts it through programming's own tests, reads the radio, then works out
    // two views of the same read: the fields that would change and the commands a changed-only run
    // would send. The radio is asked only after the file has passed.
    RadioRecord data;
    if (int e = load_input(request.file, data, notifier, result)) return e;
    // What programming would refuse is no plan.
    if (!programming_accepts(data, notifier, result)) return EXIT_FAILED;

    RadioRecord held;
    // Filled by the read below and used by plan_changes, so the log and held must come from the
    // same read.
    ReadLog log;
    // A plan is recorded as one, with its own time and what it compared.
    result.outcome.action = RunAction::Plan;
    result.extra["plan"] = true;
    RadioSession session(session_run(request), notifier, context, result);
    if (!session.ok()) return EXIT_FAILED;
    const double t0 = now_seconds();
    const RunResult run = session.read(held, &data, &log);
    // Set before the result is tested, so a failed read also has its time. Loading and testing the
    // file are not counted.
    result.seconds = now_seconds() - t0;
    if (!run.ok) return radio_status(run);
    // In a plan, sentImage holds the file's configuration although nothing was sent; the Plan
    // action set above tells the two cases apart.
    result.outcome.sentImage = image_of(data);
    result.outcome.readBackImage = image_of(held);

    // As the verification after programming would compare them (with the
    // file as programming makes it), from the radio's value to the file's.
    const char level = run.version.empty() ? '3' : run.version[0];
    // compare_as_programmed fills this with the file as programming would make it, and the steps
    // below use it in place of data. level is the first character of the radio's version, so
    // "5.01" gives '5', and an empty version counts as '3'.
    RadioRecord programmed;
    const std::vector<FieldDifference> diffs = compare_as_programmed(data, held, level, &programmed);
    std::vector<FieldChange> changes = difference_changes(programmed, held, diffs);
    // The changes come with the file's value in a and the radio's in b. With 25 in the file and 10
    // in the radio, a=25, b=10 becomes a=10, b=25. Texts and values must be swapped together, or
    // the printed lines and the JSON would run in opposite directions.
    for (FieldChange& c : changes) {
        std::swap(c.a, c.b);
        std::swap(c.va, c.vb);
    }
    // And the commands a changed-only run would send, each with its fields.
    const ChangePlan plan = plan_changes(programmed, held, log, level);
    // With --json the other branch is taken, where print_lines writes nothing, so standard output
    // holds only the JSON object.
    if (request.options<opts::Program>().changedOnly && !request.json) {
        for (const PlannedCommand& p : plan.commands) {
            const std::string name = command_name(p.command);
            // A command without fields prints its reason, so it still shows in the list. One with
            // three fields prints three lines, each under the command's name.
            if (p.fields.empty()) context.out->line(name + ": " + plan_reason_text(p.why));
            for (const FieldChange& f : p.fields) context.out->line(name + ": " + f.line());
        }
        context.out->flush();
    } else {
        print_lines(*context.out, changes, request.json);
    }
    // The JSON result gets both the changes and the commands, whether or not --changed-only was
    // given; the option only picks the printed lines.
    result.extra["changes"] = changes_json(changes);
    result.outcome.note_differences(changes);
    result.extra["commands"] = change_plan_json(plan);
    // This counts commands, and the status below counts fields. The two can differ: one command
    // with three fields and one with none make 2 commands and 3 fields.
    if (request.options<opts::Program>().changedOnly)
        notifier.status("--changed-only would send " + std::to_string(plan.commands.size()) +
                        (plan.commands.size() == 1 ? " command" : " commands") + " after its read.");
    if (changes.empty())
        notifier.status("The radio already holds " + request.file + "; nothing was sent.");
    else
        notifier.status("Programming " + request.file + " would change " + std::to_string(changes.size()) +
                        (changes.size() == 1 ? " field" : " fields") + "; nothing was sent.");
    // Unlike run_diff_command, differences do not change the status, since finding them is what a
    // plan is for.
    return EXIT_DONE;
}
