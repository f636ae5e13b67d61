/*
 * Turns a CSV roster, one unit per line, into value overrides on a shared plan, and yields no
 * units at all when anything in the roster is refused. RosterReader splits the text into rows,
 * matches the header's keys to catalogue fields, then takes a line through its name, its cells,
 * the resulting configuration and its identity. A cell is parsed to a typed value, stored back as
 * text in one fixed spelling, and parsed again when unit_configuration lays the overrides over a
 * copy of the plan. Problems are gathered with their place in the input, so one run can report
 * many. check_units puts units already in memory through the same configuration and identity
 * checks.
 */
#include "config/roster.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include <toml++/toml.h>

#include "config/export_csv.h"
#include "config/export_text.h"
#include "config/validate.h"
#include "platform/number_text.h"
#include "platform/text_escape.h"

namespace {

// Changes ASCII letters alone, whatever the locale; the bytes of other UTF-8 characters pass
// through as they are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The one value of "v = CELL" as TOML; nothing when the cell is not one value.
std::optional<toml::node_view<const toml::node>> toml_cell(const toml::table& t) {
    // The view returned points into t, so the table must outlive it.
    if (t.size() != 1 || !t.contains("v")) return std::nullopt;
    return t["v"];
}

}  // namespace

std::string RosterIssue::message() const {
    std::string where = input;
    if (line > 0) {
        where.append(":").append(std::to_string(line));
        if (column > 0) where.append(":").append(std::to_string(column));
    }
    return where.append(": ").append(text);
}

// Reads a cell by the kind of its field: bare text and yes/no are handled here directly, the rest
// goes through the TOML parser. On refusal the result is empty and the reason goes to why, which
// may be null. Ranges and field rules are not looked at; unit_configuration applies those.
std::optional<FieldValue> parse_cell(const CatalogueField& f, std::string_view cell, std::string* why) {
    auto refuse = [&](std::string w) -> std::optional<FieldValue> {
        if (why) *why = std::move(w);
        return std::nullopt;
    };
    // Must come before the TOML parse: the cell is pasted after "v = ", and a line break in it
    // would start a further TOML statement.
    if (cell.find_first_of("\r\n") != std::string_view::npos) return refuse("a value holds no line break");
    // A text without quotes stands for itself (a spreadsheet drops them).
    if (f.kind == ValueKind::Text && (cell.empty() || (cell.front() != '"' && cell.front() != '\''))) {
        // Taking the bare text as it stands keeps codes made of digits intact: 00123 stays five
        // characters, where TOML refuses a number with leading zeros and would read 12345 as an
        // integer, not a text.
        auto t = utf8_to_text(cell);
        if (!t) return refuse("not a text this field can hold");
        return FieldValue{*t};
    }
    if (f.kind == ValueKind::YesNo) {
        // Any letter case is taken, since spreadsheets write TRUE and FALSE where TOML knows only
        // the lower-case words.
        const std::string w = lower(cell);
        if (w == "true") return FieldValue{true};
        if (w == "false") return FieldValue{false};
        return refuse("not true or false");
    }
    // Declared outside the try block because v below is a view into this table.
    toml::table t;
    try {
        t = toml::parse("v = " + std::string(cell));
    } catch (const toml::parse_error&) { return refuse("not a value as the TOML export writes it"); }
    const auto v = toml_cell(t);
    if (!v) return refuse("not one value");
    switch (f.kind) {
    case ValueKind::Real:
        if (auto d = v->value_exact<double>()) return FieldValue{*d};
        // value_exact does not convert between types, so a whole number in a Real field needs its
        // own step: 151 is an integer to TOML and becomes 151.0 here.
        if (auto i = v->value_exact<int64_t>()) return FieldValue{static_cast<double>(*i)};
        return refuse("not a number");
    case ValueKind::Whole:
        // A float is refused even when it has no fraction: 5.0 is not an exact integer node.
        if (auto i = v->value_exact<int64_t>()) return FieldValue{static_cast<long long>(*i)};
        return refuse("not a whole number");
    case ValueKind::Text:
        if (auto s = v->value_exact<std::string>()) {
            auto text = utf8_to_text(*s);
            if (!text) return refuse("not a text this field can hold");
            return FieldValue{*text};
        }
        return refuse("not a text");
    case ValueKind::Members:
        if (const toml::array* a = v->as_array()) {
            // One element that is not an integer refuses the whole list. The empty list [] passes
            // and gives an empty vector.
            std::vector<long long> list;
            for (const toml::node& e : *a) {
                auto i = e.value_exact<int64_t>();
                if (!i) return refuse("not a list of channel numbers");
                list.push_back(*i);
            }
            return FieldValue{list};
        }
        return refuse("not a list of channel numbers such as [1, 2, 5]");
    // Yes/no fields have returned before the TOML parse; the case is here so that the switch names
    // each kind.
    case ValueKind::YesNo: break;
    }
    return refuse("not a value of this field");
}

// The counterpart of parse_cell: writes a value in the one spelling that the overrides are kept
// in. Text goes through toml_quoted so that parse_cell reads it back by its TOML route and not as
// bare text.
std::string cell_text(const CatalogueField&, const FieldValue& v) {
    if (const double* d = std::get_if<double>(&v)) return shortest_number(*d, true);
    if (const long long* i = std::get_if<long long>(&v)) return std::to_string(*i);
    if (const bool* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
    if (const std::string* s = std::get_if<std::string>(&v)) return toml_quoted(text_to_utf8(*s), false);
    // What is left is the member list; std::get throws if the variant holds anything else. The
    // values 1, 2 and 5 give "[1, 2, 5]".
    std::string out = "[";
    const auto& list = std::get<std::vector<long long>>(v);
    for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + std::to_string(list[i]);
    return out + "]";
}

// Gives the value as it is compared between units: text comes back without the TOML quoting of
// cell_text, other kinds in cell_text's spelling. An unknown key and an empty text both give an
// empty string, which the callers here refuse as no identity.
std::string identity_of(const RadioRecord& r, const std::string& key) {
    int number = 0;
    const CatalogueField* f = find_field(key, &number);
    if (!f) return std::string();
    // Keys count from 1 and get_value from 0, so channel[12] reads element 11. A key without a
    // number leaves 0 and reads element 0.
    const FieldValue v = get_value(r, *f, number > 0 ? number - 1 : 0);
    if (const std::string* s = std::get_if<std::string>(&v)) return text_to_utf8(*s);
    return cell_text(*f, v);
}

// Returns an empty string when the key can serve as an identity, which leaves the text, whole and
// real fields. The unknown key is escaped for the message because it may hold any bytes; past that
// check the key is one find_field knows.
std::string identity_key_problem(const std::string& key) {
    int number = 0;
    const CatalogueField* f = find_field(key, &number);
    if (!f) return "the identity key " + escape_control(key) + " is no field of a configuration";
    if (f->kind == ValueKind::Members || f->kind == ValueKind::YesNo)
        return "the identity key " + key + " cannot tell radios apart";
    return std::string();
}

// Returns an empty string when there is nothing to object to. Only keys of the selcall section
// depend on the switch, and any switch value other than 1 counts as off. An unknown key also
// passes here, as identity_key_problem reports it.
std::string identity_unshown(const RadioRecord& r, const std::string& key) {
    int number = 0;
    const CatalogueField* f = find_field(key, &number);
    if (!f || f->section != Section::Selcall || r.selcallActive == 1) return std::string();
    return "selcall is off (radio.selcall_active), so the radio shows no " + key +
           ": a plan without selcall has no identity the radio can show; turn selcall on, or name "
           "another key with --identity";
}

// Copies the plan into out and lays the overrides over it in two passes: first set the values,
// then test them against the finished whole. A bad value does not stop the run, so issues can
// receive several entries; it may be null when the result alone matters. After a return of false,
// out may hold some of the overrides and must not be used as a unit's configuration.
bool unit_configuration(const RadioRecord& plan, const std::map<std::string, std::string>& overrides, RadioRecord& out,
                        std::vector<UnitValueIssue>* issues) {
    out = plan;
    bool good = true;
    auto refuse = [&](const std::string& key, const std::string& value, std::string reason) {
        good = false;
        if (issues) issues->push_back({key, value, std::move(reason)});
    };
    // The pointers refer to the entries of overrides, which stay in place for the length of the
    // call.
    struct Set {
        const CatalogueField* f;
        int index;
        const std::string* key;
        const std::string* value;
    };
    // Holds just the overrides that were set, so one refused in the first pass is not reported
    // again by the second.
    std::vector<Set> set;
    for (const auto& [key, value] : overrides) {
        int number = 0;
        const CatalogueField* f = find_field(key, &number);
        if (!f) {
            refuse(key, value, "no such field");
            continue;
        }
        const int index = number > 0 ? number - 1 : 0;
        std::string why;
        const auto v = parse_cell(*f, value, &why);
        if (!v) {
            refuse(key, value, why);
            continue;
        }
        // A result that tests true is the reason for a refusal; an empty one means the value was
        // taken.
        if (auto no = set_value(out, *f, index, *v)) {
            refuse(key, value, *no);
            continue;
        }
        set.push_back({f, index, &key, &value});
    }
    // The rules on the configuration as a whole, once every value is set
    // (a rule may look at another field: ANI enabled, the counts).
    for (const Set& s : set) {
        // The count is read from out and not from the plan, so an override that changes it decides
        // here as well. The index starts at 0: channel[12] is index 11, which passes with 12
        // channels in use and is refused with 11.
        if (section_numbered(s.f->section) && s.index >= section_in_use(out, s.f->section)) {
            const char* what = s.f->section == Section::Channel ? "beyond the channel count"
                               : s.f->section == Section::Group ? "beyond the group count"
                                                                : "beyond the control head's memory keys";
            refuse(*s.key, *s.value, what);
            continue;
        }
        const RuleVerdict v = apply_rule(out, *s.f, s.index);
        // A rule may refuse without giving a reason; the fallback keeps the message from ending in
        // nothing.
        if (v.refused()) refuse(*s.key, *s.value, v.reason.empty() ? "refused by its field's rule" : v.reason);
    }
    return good;
}

namespace {

// A roster read in steps: its text and header, then each unit's line (its
// name, its cells, its configuration, its identity).
class RosterReader {
public:
    // The reader keeps references to its arguments, not copies, so they must outlive it. Results
    // and refusals go straight into out.
    RosterReader(const std::string& inputName, const RadioRecord& plan, const std::string& identityKey, Roster& out)
        : input_(inputName), plan_(plan), identityKey_(identityKey), out_(out) {}

    void run(std::string_view text) {
        const std::vector<const CsvRecord*> rows = read_rows(text);
        // An empty row list means that read_rows has already recorded why, so nothing is added
        // here.
        if (rows.empty() || !read_header(*rows.front())) return;
        if (rows.size() == 1) return refuse(rows.front()->line, 0, "the roster names no unit");
        // Can be settled only after read_header, which fills keyColumn_.
        identityColumn_ = keyColumn_.count(identityKey_) > 0;
        // With selcall off in the plan and no column to turn it on, every unit would fail alike,
        // so one refusal for the plan replaces one per line. When the column exists, the question
        // is left to unit_identity, which sees the unit's own setting.
        const bool selcallColumn = keyColumn_.count("radio.selcall_active") > 0;
        if (std::string p = identity_unshown(plan_, identityKey_); !p.empty() && !selcallColumn)
            return refuse(0, 0, "the plan: " + p);
        for (size_t n = 1; n < rows.size(); ++n) read_unit(*rows[n]);
        // All or nothing: a single refusal drops the units that passed too, so a caller cannot go
        // on with part of a roster. The keys of the header stay in out_.
        if (!out_.refusals.empty()) out_.units.clear();
    }

private:
    const std::string& input_;
    const RadioRecord& plan_;
    const std::string& identityKey_;
    Roster& out_;
    // Owns the records that header_ and the row pointers refer to, so it must not change once
    // read_rows has returned.
    CsvText csv_;
    const CsvRecord* header_ = nullptr;
    std::map<std::string, size_t> keyColumn_;  // key -> its column
    // Runs parallel to the header's columns; entry 0, the unit name, stays null.
    std::vector<const CatalogueField*> fields_;
    bool identityColumn_ = false;
    std::map<std::string, int> names_;       // name -> line
    std::map<std::string, int> identities_;  // identity -> line

    void refuse(int line, int column, std::string t) { out_.refusals.push_back({input_, line, column, std::move(t)}); }

    std::vector<const CsvRecord*> read_rows(std::string_view text);
    bool read_header(const CsvRecord& header);
    void read_unit(const CsvRecord& row);
    bool unit_name(const CsvRecord& row, const RosterUnit& unit);
    bool unit_cells(const CsvRecord& row, RosterUnit& unit, std::map<std::string, size_t>& cellOf);
    bool unit_passes(const CsvRecord& row, const RosterUnit& unit, const std::map<std::string, size_t>& cellOf,
                     RadioRecord& config);
    bool unit_identity(const CsvRecord& row, RosterUnit& unit, const RadioRecord& config);
    std::string who(const RosterUnit& unit) const { return "unit " + escape_control(unit.name); }
};

// The roster's lines that hold something (blank lines, a spreadsheet's
// trailing ones, hold no unit); none when it is refused as a whole.
std::vector<const CsvRecord*> RosterReader::read_rows(std::string_view text) {
    if (text.size() > ROSTER_MAX_BYTES) {
        refuse(0, 0, "the roster is larger than " + std::to_string(ROSTER_MAX_BYTES / 1024) + " KiB");
        return {};
    }
    // A bad identity key makes any roster useless, so it is reported before the text is parsed.
    if (std::string p = identity_key_problem(identityKey_); !p.empty()) {
        refuse(0, 0, p);
        return {};
    }
    csv_ = read_csv(text);
    if (!csv_.error.empty()) {
        refuse(csv_.errorLine, 0, csv_.error);
        return {};
    }
    std::vector<const CsvRecord*> rows;
    // A blank line is a record of one empty field. A line of bare commas has several fields, so it
    // is kept and later refused for its empty unit name.
    for (const CsvRecord& r : csv_.records)
        if (!(r.fields.size() == 1 && r.fields[0].empty())) rows.push_back(&r);
    if (rows.empty()) refuse(0, 0, "the roster is empty: it needs a header line \"unit,KEY,...\" and a line per unit");
    return rows;
}

// The header: "unit" and then catalogue keys, each once.
bool RosterReader::read_header(const CsvRecord& header) {
    // Wrong or repeated keys are all gathered before the method gives up, but a wrong first cell
    // ends it at once, since the remaining columns then have no sure meaning.
    header_ = &header;
    if (header.fields[0] != "unit") {
        refuse(header.fieldLines[0], header.fieldColumns[0],
               "the header starts with \"" + escape_control(header.fields[0]) + "\", not \"unit\"");
        return false;
    }
    fields_.assign(header.fields.size(), nullptr);
    for (size_t c = 1; c < header.fields.size(); ++c) {
        const std::string& key = header.fields[c];
        const int line = header.fieldLines[c], col = header.fieldColumns[c];
        const CatalogueField* f = find_field(key);
        if (!f) {
            refuse(line, col,
                   "\"" + escape_control(key) +
                       "\" is no field of a configuration (keys as diff --json names them, such as selcall.ani_code)");
            continue;
        }
        // emplace leaves an existing entry alone, so a repeated key is reported against the column
        // that named it first.
        if (auto [it, fresh] = keyColumn_.emplace(key, c); !fresh) {
            refuse(line, col,
                   "the key " + key + " is named twice (also in column " +
                       std::to_string(header.fieldColumns[it->second]) + ")");
            continue;
        }
        fields_[c] = f;
        out_.keys.push_back(key);
    }
    // A refused column leaves a null in fields_. Returning false then keeps run from reading
    // units, whose cells would go through that pointer.
    return out_.refusals.empty();
}

// One unit's line: taken when its name, its cells, its configuration and
// its identity all pass.
void RosterReader::read_unit(const CsvRecord& row) {
    // Equal counts let the later steps use a header column as an index into the row's fields,
    // lines and columns without checking again.
    if (row.fields.size() != header_->fields.size()) {
        refuse(row.line, 0,
               "the line has " + std::to_string(row.fields.size()) + " cells, the header " +
                   std::to_string(header_->fields.size()));
        return;
    }
    RosterUnit unit;
    unit.name = row.fields[0];
    unit.line = row.line;
    // The result is set aside, not acted on, so that a line with a bad name still has its cells
    // and identity checked and reported.
    const bool nameGood = unit_name(row, unit);
    std::map<std::string, size_t> cellOf;  // key -> the column of the unit's value
    RadioRecord config;
    // The order matters: unit_cells fills the overrides and cellOf, unit_passes builds config from
    // them, and unit_identity reads config. The first failure ends the chain.
    if (!unit_cells(row, unit, cellOf) || !unit_passes(row, unit, cellOf, config) || !unit_identity(row, unit, config))
        return;
    if (nameGood) out_.units.push_back(std::move(unit));
}

// A name of 1 to 64 characters without control bytes, no other unit's.
bool RosterReader::unit_name(const CsvRecord& row, const RosterUnit& unit) {
    const int nameCol = row.fieldColumns[0];
    if (unit.name.empty() || unit.name.size() > 64 || std::any_of(unit.name.begin(), unit.name.end(), [](char ch) {
            // Without the cast, bytes from 0x80 up would be negative where char is signed and
            // would count as control bytes, refusing names with accented letters.
            return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F;
        })) {
        refuse(row.line, nameCol,
               "the unit name \"" + escape_control(unit.name) + "\" is not 1 to 64 characters without control bytes");
        return false;
    }
    // The name is recorded before the cells are checked, so a second use is found even when the
    // first unit fails later on.
    if (auto [it, fresh] = names_.emplace(unit.name, row.line); !fresh) {
        refuse(row.line, nameCol,
               "the unit " + unit.name + " is named twice: on line " + std::to_string(it->second) + " and on line " +
                   std::to_string(row.line));
        return false;
    }
    return true;
}

// Each cell on its own first, as a value of its column's field: its column is named.
bool RosterReader::unit_cells(const CsvRecord& row, RosterUnit& unit, std::map<std::string, size_t>& cellOf) {
    bool cellsGood = true;
    for (size_t c = 1; c < row.fields.size(); ++c) {
        const std::string& cell = row.fields[c];
        // An empty cell sets no override, so the unit keeps the plan's value.
        if (cell.empty()) continue;
        std::string why;
        const auto v = parse_cell(*fields_[c], cell, &why);
        if (!v) {
            refuse(row.fieldLines[c], row.fieldColumns[c],
                   who(unit) + " " + header_->fields[c] + " " + escape_control(cell) + ": " + why);
            cellsGood = false;
            continue;
        }
        // Stores the value in cell_text's spelling, not as typed: TRUE becomes true and [1,2,5]
        // becomes [1, 2, 5]. cellOf remembers the column, so later refusals can still point at the
        // cell and quote it as typed.
        unit.overrides[header_->fields[c]] = cell_text(*fields_[c], *v);
        cellOf[header_->fields[c]] = c;
    }
    return cellsGood;
}

// The unit's configuration: its values by their fields' rules, then the
// load test and the validation programming applies.
bool RosterReader::unit_passes(const CsvRecord& row, const RosterUnit& unit,
                               const std::map<std::string, size_t>& cellOf, RadioRecord& config) {
    std::vector<UnitValueIssue> issues;
    if (!unit_configuration(plan_, unit.overrides, config, &issues)) {
        for (const UnitValueIssue& i : issues) {
            const auto at = cellOf.find(i.key);
            // Issues carry keys of the overrides, which unit_cells entered in cellOf as well;
            // column 0, the unit name, is the fallback for a key not found.
            const size_t c = at == cellOf.end() ? 0 : at->second;
            refuse(row.fieldLines[c], row.fieldColumns[c],
                   who(unit) + " " + i.key + " " + escape_control(row.fields[c]) + ": " + i.reason);
        }
        return false;
    }
    const int nameCol = row.fieldColumns[0];
    // From here on a failure concerns the configuration as a whole, so it is placed at the unit's
    // name. The first load test failure is reported, and the validation runs only when there is
    // none.
    if (const auto failures = load_test_failures(config); !failures.empty()) {
        refuse(row.line, nameCol, who(unit) + ": its configuration fails the load test: " + failures.front());
        return false;
    }
    if (const ValidationResult v = check_record(config); !v.ok()) {
        refuse(row.line, nameCol, who(unit) + ": its configuration fails the validation: " + v.message);
        return false;
    }
    return true;
}

// The identity the radio shows, which no other unit of the roster has.
bool RosterReader::unit_identity(const CsvRecord& row, RosterUnit& unit, const RadioRecord& config) {
    const int nameCol = row.fieldColumns[0];
    // operator[] would add a missing key to the map, so it is used only when identityColumn_ says
    // the key is there. Without such a column the refusal points at the unit's line and name.
    const int idLine = identityColumn_ ? row.fieldLines[keyColumn_[identityKey_]] : row.line;
    const int idCol = identityColumn_ ? row.fieldColumns[keyColumn_[identityKey_]] : nameCol;
    // Asked of the unit's configuration, not the plan's, because a cell may have turned selcall on
    // or off for this unit.
    if (std::string p = identity_unshown(config, identityKey_); !p.empty()) {
        refuse(row.line, nameCol, who(unit) + ": " + p);
        return false;
    }
    unit.identity = identity_of(config, identityKey_);
    if (unit.identity.empty()) {
        refuse(idLine, idCol, who(unit) + " has no " + identityKey_ + " to tell it from the other units");
        return false;
    }
    // The first unit with an identity keeps the entry, so later ones are reported against its
    // line. Without an identity column this often means that the units share the plan's value,
    // hence the added advice.
    if (auto [it, fresh] = identities_.emplace(unit.identity, row.line); !fresh) {
        refuse(idLine, idCol,
               who(unit) + " has the identity " + identityKey_ + " " + escape_control(unit.identity) + " of line " +
                   std::to_string(it->second) + ": lines " + std::to_string(it->second) + " and " +
                   std::to_string(row.line) + " name one identity" +
                   (identityColumn_ ? "" : " (the plan's: give each unit its own in a " + identityKey_ + " column)"));
        return false;
    }
    return true;
}

}  // namespace

// Callers should look at the refusals first: units is empty whenever there are any.
Roster read_roster(std::string_view text, const std::string& inputName, const RadioRecord& plan,
                   const std::string& identityKey) {
    Roster out;
    RosterReader(inputName, plan, identityKey, out).run(text);
    return out;
}

// Returns an empty list when the units all pass, and writes the identity found into the caller's
// units. A unit refused before that step keeps the identity it came with. Names are not checked
// again, and issues carry line and column 0 because there is no text to point into.
std::vector<RosterIssue> check_units(const RadioRecord& plan, std::vector<RosterUnit>& units,
                                     const std::string& identityKey, const std::string& inputName) {
    std::vector<RosterIssue> out;
    auto refuse = [&](std::string t) { out.push_back({inputName, 0, 0, std::move(t)}); };
    std::map<std::string, std::string> identities;  // identity -> unit
    for (RosterUnit& unit : units) {
        const std::string who = "unit " + escape_control(unit.name);
        RadioRecord config;
        std::vector<UnitValueIssue> issues;
        if (!unit_configuration(plan, unit.overrides, config, &issues)) {
            // There is no cell as typed here, so the message quotes the override's stored text.
            for (const UnitValueIssue& i : issues)
                refuse(who + " " + i.key + " " + escape_control(i.value) + ": " + i.reason);
            continue;
        }
        if (const auto failures = load_test_failures(config); !failures.empty()) {
            refuse(who + ": its configuration fails the load test: " + failures.front());
            continue;
        }
        if (const ValidationResult v = check_record(config); !v.ok()) {
            refuse(who + ": its configuration fails the validation: " + v.message);
            continue;
        }
        if (std::string p = identity_unshown(config, identityKey); !p.empty()) {
            refuse(who + ": " + p);
            continue;
        }
        unit.identity = identity_of(config, identityKey);
        if (unit.identity.empty()) {
            refuse(who + " has no " + identityKey + " to tell it from the other units");
            continue;
        }
        // The map holds the unit's name in place of a line number, so the message can name both
        // units that clash.
        if (auto [it, fresh] = identities.emplace(unit.identity, unit.name); !fresh)
            refuse("units " + escape_control(it->second) + " and " + escape_control(unit.name) +
                   " have one identity, " + identityKey + " " + escape_control(unit.identity));
    }
    return out;
}
