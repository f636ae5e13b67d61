/*
 * Turns a radio configuration into TOML or JSON text and back, and into and out of the binary data
 * file's blocks; the CSV formats are passed on to their own functions. An export builds a JSON
 * tree from the field catalogue, imports that tree into a scratch record, and adds as raw bytes
 * whatever did not come back. An import parses the text into the same tree together with a map of
 * positions, so that a refusal can name its line and column. TablesInto then fills a default
 * record in a fixed order of passes, with the raw bytes last. The finished record must still pass
 * the load test and the validation before the caller's record is replaced.
 */
#include "config/export_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "config/catalogue.h"
#include "config/export_csv.h"
#include "config/files.h"
#include "config/layout.h"
#include "config/validate.h"
#include "platform/number_text.h"
#include "platform/text_escape.h"

using Json = nlohmann::ordered_json;

namespace {

// The order here is the order of the tables in an export. read_document and to_toml also recognise
// a table by walking this list, so a section missing from it would be neither written nor
// accepted.
constexpr Section SECTIONS[] = {Section::Radio,     Section::Channel, Section::Group,
                                Section::MemoryKey, Section::Selcall, Section::Options};
constexpr size_t RAW_GAP = 8;  // differing runs closer than this share one raw entry

// Where a value stood in the input: JSON pointer -> line, column.
using Positions = std::map<std::string, std::pair<int, int>>;

// Gives the end of the last block whose number is within `blocks`, and so the length of a file of
// that many blocks. The last match wins instead of the largest, which relies on record_layout()
// listing the blocks in file order.
size_t held_bytes(int blocks) {
    size_t n = 0;
    for (const auto& b : record_layout())
        if (b.number <= blocks) n = b.fileOffset + b.size;
    return n;
}

bool block_held(int block, int blocks) { return block <= blocks; }

// Text is converted to UTF-8 here because the JSON library throws when it dumps a string that is
// not valid UTF-8. from_json makes the opposite conversion.
Json to_json(const FieldValue& v) {
    if (const double* d = std::get_if<double>(&v)) return *d;
    if (const long long* i = std::get_if<long long>(&v)) return *i;
    if (const bool* b = std::get_if<bool>(&v)) return *b;
    if (const std::string* s = std::get_if<std::string>(&v)) return text_to_utf8(*s);
    return std::get<std::vector<long long>>(v);
}

// A JSON value as a field value; nothing for a kind no field has.
std::optional<FieldValue> from_json(const Json& j) {
    if (j.is_boolean()) return FieldValue{j.get<bool>()};
    if (j.is_number_integer()) {
        // An unsigned number above INT64_MAX would turn negative as a long long:
        // 18446744073709551615 would become -1. As a double it stays large and positive, so
        // set_value judges the size that was written.
        if (j.is_number_unsigned() && j.get<unsigned long long>() > static_cast<unsigned long long>(INT64_MAX))
            return FieldValue{static_cast<double>(j.get<unsigned long long>())};
        return FieldValue{j.get<long long>()};
    }
    if (j.is_number_float()) return FieldValue{j.get<double>()};
    if (j.is_string()) {
        auto t = utf8_to_text(j.get<std::string>());
        if (!t) return std::nullopt;
        return FieldValue{*t};
    }
    if (j.is_array()) {
        std::vector<long long> list;
        for (const auto& e : j) {
            // One element that is not an integer makes the whole list no value, while an empty
            // array gives an empty list.
            if (!e.is_number_integer()) return std::nullopt;
            list.push_back(e.get<long long>());
        }
        return FieldValue{list};
    }
    // Null and objects end here, among them the object from_toml makes of a date or time, so
    // assign refuses them as values the field cannot hold.
    return std::nullopt;
}

std::string json_value_text(const Json& j) {
    // Strings go between plain quotes, without the escapes dump() would add. ImportIssue::text
    // escapes the control bytes when the message is put together.
    if (j.is_string()) return "\"" + j.get<std::string>() + "\"";
    return j.dump();
}

// ---------------------------------------------------------------- tables of a record
// The key of an element's field, for leaving refused values out of the tables.
std::string drop_key(const CatalogueField& f, int index) { return field_key(f, index + 1); }

// Writes the fields that an import should accept: those in the blocks held, not in `dropped`, and
// not refused by their own rule. Anything left out is made good by build_document, which compares
// bytes afterwards and adds raw runs.
Json build_tables(const RadioRecord& r, int blocks, const std::set<std::string>& dropped) {
    Json doc = Json::object();
    for (Section s : SECTIONS) {
        // Numbered sections are written up to the count in use. Entries past it get no table, and
        // if their bytes differ from the defaults they turn up in the raw runs.
        const int count = section_numbered(s) ? section_in_use(r, s) : 1;
        Json entries = Json::array();
        for (int i = 0; i < count; ++i) {
            Json entry = Json::object();
            if (section_numbered(s)) entry["number"] = i + 1;
            bool any = false;
            for (const auto& f : field_catalogue()) {
                if (f.section != s || !block_held(f.block, blocks)) continue;
                if (dropped.count(drop_key(f, i))) continue;
                if (apply_rule(r, f, i).refused()) continue;
                FieldValue v = get_value(r, f, i);
                // A yes/no field whose stored value does not read as a bool has no true or false
                // to write, so it too is left to the raw bytes.
                if (f.kind == ValueKind::YesNo && !std::holds_alternative<bool>(v)) continue;
                // A list's entry goes without the blanks that pad it in the list.
                if (const std::string* t = std::get_if<std::string>(&v); t && f.list) v = list_entry_shown(*t);
                entry[f.name] = to_json(v);
                any = true;
            }
            // An entry with no field to show is left out. This leaves a gap in the list but shifts
            // nothing, because the import places entries by their `number` and not by their
            // position.
            if (!any) continue;
            if (section_numbered(s))
                entries.push_back(entry);
            else
                doc[section_name(s)] = entry;
        }
        if (section_numbered(s) && !entries.empty()) doc[section_name(s)] = entries;
    }
    // The six-block file is the default on import, so the key is written for shorter files alone.
    // Indexing creates the radio table if none of its fields were written.
    if (blocks != 6) doc["radio"]["file_blocks"] = blocks;
    return doc;
}

// ---------------------------------------------------------------- tables into a record
struct Applier {
    // The three members are borrowed: the input name, the positions and the result must outlive
    // the Applier.
    const std::string& input;
    const Positions& positions;
    ImportResult& result;

    std::pair<int, int> where(const std::string& pointer) const {
        auto it = positions.find(pointer);
        return it == positions.end() ? std::pair<int, int>{0, 0} : it->second;
    }
    void refuse(const std::string& pointer, std::string field, std::string value, std::string rule) {
        auto [line, col] = where(pointer);
        result.refusals.push_back({input, line, col, std::move(field), std::move(value), std::move(rule)});
    }
    void warn(const std::string& pointer, const std::string& field, const std::string& value, const std::string& rule) {
        auto [line, col] = where(pointer);
        ImportIssue i{input, line, col, field, value, rule};
        // Warnings are stored as finished text in the order they are met. Refusals stay
        // structured, since import_record sorts them by position at the end.
        result.warnings.push_back(i.text());
    }
};

struct Assigned {
    // A value that set_value has accepted, remembered so that the later passes can judge it once
    // the whole document is in the record. `index` counts from 0, while messages show index + 1;
    // `value` is the text as the input gave it.
    const CatalogueField* field;
    int index;
    std::string pointer;
    std::string value;
};

std::string field_words(const CatalogueField& f, int number) {
    std::string w = section_label(f.section);
    if (section_numbered(f.section)) w += " " + std::to_string(number);
    return w + " " + f.name;
}

// The numbered section whose count a field gives (the channel and group
// counts, the control head with its memory keys).
std::optional<Section> counted_section(const CatalogueField& f) {
    if (f.section != Section::Radio) return std::nullopt;
    const std::string_view name = f.name;
    if (name == "channel_count") return Section::Channel;
    if (name == "group_count") return Section::Group;
    if (name == "control_head") return Section::MemoryKey;
    return std::nullopt;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // apply_raw uses the -1 to refuse a run before it computes a byte from it.
    return -1;
}

// Fill `out` (default configuration first) from the tables of `doc`, in
// steps: each value set through the catalogue as the walk of the document
// meets it, then what a shorter file does not hold, the entries beyond the
// counts, every value against its field's rule, and the raw byte runs.
// `collectDropped` gathers the keys of refused values instead of reporting them.
class TablesInto {
public:
    TablesInto(Applier& a, RadioRecord& out, std::set<std::string>* collectDropped)
        : a_(a), out_(out), collectDropped_(collectDropped) {}

    // The order of the passes matters. `file_blocks` and the counts may stand after the values
    // they govern, so nothing is judged until the document is read. check_counts comes before
    // check_rules, which silently skips entries past the count. The raw runs go last so that their
    // bytes win over the tables.
    void run(const Json& doc) {
        out_ = RadioRecord{};
        // Fields the document does not mention keep these defaults, which is also what lets
        // build_document find by comparison the bytes that the tables failed to give.
        default_record(out_);
        if (!doc.is_object()) {
            a_.refuse("", "", "", "not a table of sections");
            return;
        }
        read_document(doc);
        a_.result.blocks = blocks_;
        if (blocks_ != 6) keep_held_blocks();
        check_counts();
        check_rules();
        if (!raws_.empty()) apply_raw();
    }

private:
    Applier& a_;
    RadioRecord& out_;
    // Null in a real import, where problems are reported through the Applier. build_document
    // passes a set, and refused values then go into it as keys.
    std::set<std::string>* collectDropped_;
    std::vector<Assigned> assigned_;
    int blocks_ = 6;
    // The sections whose count came from a refused value: their entries are
    // not refused as lying beyond it (one refusal, at its root).
    std::set<Section> refusedCounts_;
    // Pointers into the document given to run(), each with its JSON pointer for messages; the
    // document must stay alive and unchanged until apply_raw has finished.
    std::vector<std::pair<const Json*, std::string>> raws_;

    // Must be called only when collectDropped_ is set, as it is dereferenced without a test.
    void drop(const CatalogueField& f, int index) { collectDropped_->insert(drop_key(f, index)); }

    void read_document(const Json& doc);
    void read_single(Section s, const Json& table, const std::string& pointer);
    void read_numbered(Section s, const Json& list, const std::string& pointer);
    void assign(Section s, int index, const std::string& name, const Json& value, const std::string& pointer);
    void keep_held_blocks();
    void check_counts();
    void check_rules();
    void apply_raw();
};

// The document's tables in its order: the sections, and the raw runs kept for the end.
void TablesInto::read_document(const Json& doc) {
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string key = it.key();
        const std::string pointer = "/" + key;
        if (key == "raw") {
            if (!it->is_array()) {
                a_.refuse(pointer, "raw", "", "not a list of byte runs");
                continue;
            }
            // The runs are only noted here. Applying them at once would let tables further down
            // overwrite their bytes, and the number of blocks may not be known yet.
            for (size_t n = 0; n < it->size(); ++n) raws_.push_back({&(*it)[n], pointer + "/" + std::to_string(n)});
            continue;
        }
        const Section* section = nullptr;
        for (const Section& s : SECTIONS)
            if (key == section_name(s)) section = &s;
        if (!section) {
            a_.refuse(pointer, key, "", "no such table");
            continue;
        }
        if (section_numbered(*section))
            read_numbered(*section, *it, pointer);
        else
            read_single(*section, *it, pointer);
    }
}

// A single section's table; the radio's may say how many blocks its file holds.
void TablesInto::read_single(Section s, const Json& table, const std::string& pointer) {
    if (!table.is_object()) {
        a_.refuse(pointer, section_name(s), "", "not a table");
        return;
    }
    for (auto f = table.begin(); f != table.end(); ++f) {
        // file_blocks describes the file and is not a field of the record, so it is taken out
        // before assign could look it up in the catalogue. A refused number leaves blocks_ as it
        // was.
        if (s == Section::Radio && f.key() == "file_blocks") {
            const Json& b = f.value();
            if (!b.is_number_integer() || (b != 1 && b != 2 && b != 3 && b != 6))
                a_.refuse(pointer + "/file_blocks", "radio file_blocks", json_value_text(b), "not 1, 2, 3 or 6");
            else
                blocks_ = b.get<int>();
            continue;
        }
        assign(s, 0, f.key(), f.value(), pointer + "/" + f.key());
    }
}

// A numbered section's list of entries, each with its number.
void TablesInto::read_numbered(Section s, const Json& list, const std::string& pointer) {
    const std::string key = section_name(s);
    if (!list.is_array()) {
        a_.refuse(pointer, key, "", "not a list of tables");
        return;
    }
    std::set<long long> seen;
    for (size_t n = 0; n < list.size(); ++n) {
        const Json& entry = list[n];
        const std::string ep = pointer + "/" + std::to_string(n);
        if (!entry.is_object() || !entry.contains("number") || !entry["number"].is_number_integer()) {
            a_.refuse(ep, key, "", "an entry without its number");
            continue;
        }
        // The range is tested on the long long, before the number is narrowed to an int index.
        // Number 1 becomes index 0, and the highest number allowed equals the count of slots.
        const long long number = entry["number"].get<long long>();
        if (number < 1 || number > section_slots(s)) {
            a_.refuse(ep + "/number", std::string(section_label(s)), std::to_string(number),
                      "not 1 to " + std::to_string(section_slots(s)));
            continue;
        }
        // The first entry with a number stands and a second one is refused whole, so that two
        // entries cannot mix their fields in one slot.
        if (!seen.insert(number).second) {
            a_.refuse(ep + "/number", std::string(section_label(s)), std::to_string(number), "given twice");
            continue;
        }
        for (auto f = entry.begin(); f != entry.end(); ++f) {
            if (f.key() == "number") continue;
            assign(s, static_cast<int>(number - 1), f.key(), f.value(), ep + "/" + f.key());
        }
    }
}

// One value into its field through the catalogue (set_value); its rule comes later.
void TablesInto::assign(Section s, int index, const std::string& name, const Json& value, const std::string& pointer) {
    // Looks the field up, converts the value, and stores it in the record. Only values that get
    // through all three are added to assigned_, so the later passes do not report a value a second
    // time.
    const CatalogueField* f = find_field(s, name);
    const std::string words =
        std::string(section_label(s)) + (section_numbered(s) ? " " + std::to_string(index + 1) : "") + " " + name;
    if (!f) {
        a_.refuse(pointer, words, "", "no such field");
        return;
    }
    auto v = from_json(value);
    // A list's entry is taken as people write it: any case, with or
    // without its padding blanks; the list's own text is stored.
    if (const std::string* t = v ? std::get_if<std::string>(&*v) : nullptr)
        if (const char* entry = list_entry_named(*f, *t)) v = FieldValue{std::string(entry)};
    // Stays empty when set_value succeeds; otherwise it holds the reason shown to the user.
    std::optional<std::string> why;
    if (!v)
        why = "not a value this field can hold";
    else
        why = set_value(out_, *f, index, *v);
    if (why) {
        if (collectDropped_)
            drop(*f, index);
        else
            a_.refuse(pointer, words, json_value_text(value), *why);
        // A refused count leaves the default count in the record. With channel_count = 500, the
        // channels above the default would each be refused as well, so the section is marked and
        // check_counts passes over them.
        if (const auto counted = counted_section(*f)) refusedCounts_.insert(*counted);
        return;
    }
    assigned_.push_back({f, index, pointer, json_value_text(value)});
}

// A shorter file holds only its first blocks; the others keep the defaults.
void TablesInto::keep_held_blocks() {
    // A refused value is not taken back out of the record. That does no harm, because
    // import_record discards the record as soon as there is a refusal.
    std::vector<Assigned> held;
    for (const Assigned& x : assigned_) {
        if (block_held(x.field->block, blocks_)) {
            held.push_back(x);
            continue;
        }
        if (collectDropped_) continue;
        a_.refuse(x.pointer, field_words(*x.field, x.index + 1), x.value,
                  "not held by a data file of " + std::to_string(blocks_) + (blocks_ == 1 ? " block" : " blocks"));
    }
    assigned_ = std::move(held);
}

// Numbered entries must lie within the counts the configuration gives.
// A count whose rule refuses it is such a root too.
void TablesInto::check_counts() {
    // This needs a pass of its own before the entries are looked at, because a count may stand
    // after the entries it governs and its rule can depend on other values.
    for (const Assigned& x : assigned_)
        if (const auto counted = counted_section(*x.field); counted && apply_rule(out_, *x.field, x.index).refused())
            refusedCounts_.insert(*counted);
    // Holds the entries already reported, so that a channel past the count with seven fields gives
    // one refusal, placed at its first field, and not seven.
    std::set<std::pair<Section, int>> beyond;
    for (const Assigned& x : assigned_) {
        const Section s = x.field->section;
        if (!section_numbered(s) || x.index < section_in_use(out_, s)) continue;
        if (refusedCounts_.count(s) && !collectDropped_) continue;
        // An export whose count the tables cannot give (it went to the raw
        // bytes) gives the entries past the count there too.
        if (collectDropped_) {
            // The next round of build_document then leaves this field out of the tables.
            drop(*x.field, x.index);
            continue;
        }
        if (!beyond.insert({s, x.index}).second) continue;
        const char* what = s == Section::Channel ? "beyond the channel count"
                           : s == Section::Group ? "beyond the group count"
                                                 : "beyond the control head's memory keys";
        a_.refuse(x.pointer, std::string(section_label(s)) + " " + std::to_string(x.index + 1), "", what);
    }
}

// Every value against its field's rule, on the configuration as a whole.
void TablesInto::check_rules() {
    for (const Assigned& x : assigned_) {
        // Entries past the count have been dealt with by check_counts, either by a refusal of
        // their own or by the refusal of the count.
        if (section_numbered(x.field->section) && x.index >= section_in_use(out_, x.field->section)) continue;
        const RuleVerdict v = apply_rule(out_, *x.field, x.index);
        if (v.refused()) {
            if (collectDropped_)
                drop(*x.field, x.index);
            else
                a_.refuse(x.pointer, field_words(*x.field, x.index + 1), x.value, v.reason);
        } else if (v.outcome == RuleOutcome::Warn && !collectDropped_) {
            a_.warn(x.pointer, field_words(*x.field, x.index + 1), x.value, v.reason);
        }
    }
}

// The raw byte runs, over the image of the blocks held.
void TablesInto::apply_raw() {
    // Encodes the record as the tables left it, overwrites the given bytes, and decodes the whole
    // image back, so bytes outside the runs keep the values from the tables. The field rules have
    // run by now; values that come from raw bytes are judged by the checks at the end of
    // import_record.
    const size_t size = held_bytes(blocks_);
    auto image = encode_record(out_);
    for (const auto& [run, pointer] : raws_) {
        if (!run->is_object() || !(*run).contains("offset") || !(*run)["offset"].is_number_integer() ||
            !(*run).contains("bytes") || !(*run)["bytes"].is_string()) {
            a_.refuse(pointer, "raw", "", "not an offset and its bytes");
            continue;
        }
        const long long offset = (*run)["offset"].get<long long>();
        const std::string hex = (*run)["bytes"].get<std::string>();
        // An empty string passes, since zero digits are an even number. build_document depends on
        // this for its raw run of no bytes.
        bool good = hex.size() % 2 == 0;
        for (char c : hex) good = good && hex_digit(c) >= 0;
        if (!good) {
            a_.refuse(pointer + "/bytes", "raw", "", "not pairs of hex digits");
            continue;
        }
        // The negative test must come first, as the cast would turn -1 into a huge offset. With a
        // size of 100, two bytes at offset 98 fit exactly, and at 99 they are refused.
        if (offset < 0 || static_cast<size_t>(offset) + hex.size() / 2 > size) {
            a_.refuse(pointer + "/offset", "raw", std::to_string(offset),
                      "outside the " + std::to_string(size) + " bytes of the data file");
            continue;
        }
        // The high digit comes first: "0aff" at offset 16 sets byte 16 to 10 and byte 17 to 255.
        // Where runs overlap, the later one wins.
        for (size_t i = 0; i < hex.size() / 2; ++i)
            image[static_cast<size_t>(offset) + i] =
                static_cast<uint8_t>(hex_digit(hex[2 * i]) * 16 + hex_digit(hex[2 * i + 1]));
    }
    decode_record(out_, image.data());
}

void apply_tables(const Json& doc, Applier& a, RadioRecord& out, std::set<std::string>* collectDropped) {
    TablesInto(a, out, collectDropped).run(doc);
}

// The raw runs where `want` differs from `got` over the first `size` bytes.
Json raw_runs(const std::array<uint8_t, DATA_FILE_SIZE>& want, const std::array<uint8_t, DATA_FILE_SIZE>& got,
              size_t size) {
    Json runs = Json::array();
    size_t i = 0;
    static const char* digits = "0123456789abcdef";
    while (i < size) {
        if (want[i] == got[i]) {
            ++i;
            continue;
        }
        // `last` is the last differing byte found and `end` looks ahead of it. Differences at 10
        // and 18 share one run, because 18 - 10 is within RAW_GAP; differences at 10 and 19 give
        // two runs.
        size_t end = i + 1, last = i;
        while (end < size && end - last <= RAW_GAP) {
            if (want[end] != got[end]) last = end;
            ++end;
        }
        std::string hex;
        // The run stops at `last`, so the equal bytes scanned after it are not written. Equal
        // bytes inside the run are, which changes nothing on import.
        for (size_t k = i; k <= last; ++k) {
            hex += digits[want[k] >> 4];
            hex += digits[want[k] & 15];
        }
        Json run = Json::object();
        run["offset"] = i;
        run["bytes"] = hex;
        runs.push_back(run);
        i = last + 1;
    }
    return runs;
}

// The whole export tree: the tables, then the raw runs that the tables do not give.
Json build_document(const RadioRecord& r, int blocks) {
    // Repeats export and import until the import refuses nothing new. Several rounds can be needed
    // because leaving out one value may change the verdict on others: without a refused channel
    // count, for instance, the default count applies and channels above it must go too. run()
    // resets `back` each time, so what remains after the loop is the import of the very `doc` that
    // is returned.
    std::set<std::string> dropped;
    Json doc;
    RadioRecord back{};
    Positions none;
    for (int round = 0; round < 8; ++round) {
        doc = build_tables(r, blocks, dropped);
        ImportResult scratch;
        // The braces matter: aggregate initialisation keeps the temporary string alive as long as
        // `a`. Passed through a constructor, it would die at the end of this statement and leave
        // `input` dangling.
        Applier a{std::string(), none, scratch};
        const size_t before = dropped.size();
        apply_tables(doc, a, back, &dropped);
        if (dropped.size() == before) break;
    }
    // Compares encoded bytes and not fields, so differences that no catalogue field covers are
    // found as well. The comparison ends where the file's last held block ends.
    Json runs = raw_runs(encode_record(r), encode_record(back), held_bytes(blocks));
    // An import refuses tables that programming would refuse, unless they
    // come with a data file's raw bytes: so a file saved with a rule broken
    // always carries its raw section, if need be one of no bytes, and comes
    // back from its export as it was.
    if (runs.empty() && !check_record(r).ok()) runs.push_back(Json{{"offset", 0}, {"bytes", ""}});
    // ordered_json keeps the order of insertion, so `raw` comes after the tables.
    if (!runs.empty()) doc["raw"] = runs;
    return doc;
}

// ---------------------------------------------------------------- TOML text
std::string toml_real(double d) { return shortest_number(d, true); }

std::string toml_value(const Json& j) {
    if (j.is_boolean()) return j.get<bool>() ? "true" : "false";
    if (j.is_number_integer()) return j.dump();
    if (j.is_number_float()) return toml_real(j.get<double>());
    if (j.is_string()) return toml_quoted(j.get<std::string>());
    std::string out = "[";
    // The separator goes before each element but the first: 1, 2, 3 gives "[1, 2, 3]" and an empty
    // list gives "[]".
    for (size_t i = 0; i < j.size(); ++i) out += (i ? ", " : "") + toml_value(j[i]);
    return out + "]";
}

void toml_table(std::string& out, Section s, const Json& table) {
    // The widest "key = value" of the table, where the 3 is the length of " = ". It is found first
    // so that the notes line up in one column. Widths count bytes, so text outside ASCII moves its
    // note to the left.
    size_t width = 0;
    for (auto it = table.begin(); it != table.end(); ++it)
        width = std::max(width, it.key().size() + 3 + toml_value(it.value()).size());
    for (auto it = table.begin(); it != table.end(); ++it) {
        std::string line = it.key() + " = " + toml_value(it.value());
        const CatalogueField* f = find_field(s, it.key());
        if (f) {
            // With a width of 14, a line of 10 characters is filled up to 16, which leaves at
            // least two blanks before the note.
            line.resize(std::max(line.size(), width) + 2, ' ');
            line += std::string("# ") + f->label;
            if (f->unit[0]) line += std::string(" [") + f->unit + "]";
        }
        out += line + "\n";
    }
}

std::string to_toml(const Json& doc) {
    std::string out = "# ZEPRAD radio configuration\n";
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (it.key() == "raw") {
            out += "\n# Bytes of the data file that the tables above do not give\n";
            // The single empty run that build_document adds for a refused configuration looks like
            // a mistake in a file read by people, so it gets a line of explanation.
            if (it->size() == 1 && (*it)[0]["bytes"] == "")
                out += "# (none; it says that the tables are a data file that programming refuses)\n";
            for (const auto& run : *it)
                out += "[[raw]]\noffset = " + run["offset"].dump() +
                       "\nbytes = " + toml_quoted(run["bytes"].get<std::string>()) + "\n";
            continue;
        }
        // The fallback to Radio is not reached for a tree from build_document, whose keys other
        // than `raw` are section names.
        Section s = Section::Radio;
        for (Section x : SECTIONS)
            if (it.key() == section_name(x)) s = x;
        if (it->is_array()) {
            for (const auto& entry : *it) {
                out += "\n[[" + it.key() + "]]\n";
                toml_table(out, s, entry);
            }
        } else {
            out += "\n[" + it.key() + "]\n";
            toml_table(out, s, *it);
        }
    }
    return out;
}

// A parsed TOML document as the JSON shape, with where each value stood.
Json from_toml(const toml::node& node, const std::string& pointer, Positions& pos) {
    const auto& src = node.source();
    pos[pointer] = {static_cast<int>(src.begin.line), static_cast<int>(src.begin.column)};
    if (const toml::table* t = node.as_table()) {
        Json o = Json::object();
        // toml++ keeps a table sorted by key, so the order of the text is lost here. That is one
        // reason why import_record sorts the refusals by position.
        for (const auto& [k, v] : *t) {
            const std::string key(k.str());
            o[key] = from_toml(v, pointer + "/" + key, pos);
            // Must follow the recursive call, which has stored the position of the value under the
            // same pointer. The key's position replaces it, so a message points to the start of
            // the "key = value" line.
            pos[pointer + "/" + key] = {static_cast<int>(k.source().begin.line),
                                        static_cast<int>(k.source().begin.column)};
        }
        return o;
    }
    if (const toml::array* a = node.as_array()) {
        Json arr = Json::array();
        for (size_t i = 0; i < a->size(); ++i)
            arr.push_back(from_toml((*a)[i], pointer + "/" + std::to_string(i), pos));
        return arr;
    }
    // value<bool>() can also convert an integer; the is_boolean() test keeps a 1 from being read
    // as true.
    if (auto v = node.value<bool>(); node.is_boolean()) return *v;
    if (node.is_integer()) return node.as_integer()->get();
    if (node.is_floating_point()) return node.as_floating_point()->get();
    if (node.is_string()) return node.as_string()->get();
    // dates and times: no field holds one
    return Json::object({{"unsupported", "a date or time"}});
}

// The deepest nesting of arrays and objects in a JSON text (outside strings),
// and where it first goes past `limit`: the parser recurses once per level.
size_t json_too_deep(std::string_view text, int limit) {
    // Runs on the text before parsing, and so also bounds the recursion of JsonPositions::value,
    // which calls itself once for each level.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string and brackets after
            // it are still taken as text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return i;
        } else if (c == ']' || c == '}') {
            // The text may be malformed at this point. A closing bracket too many just makes the
            // depth negative and is left for the parser to refuse.
            --depth;
        }
    }
    return std::string_view::npos;
}

// Where each member and element of a JSON text (already parsed, so well
// formed) stands: the JSON parser keeps no positions of its own.
class JsonPositions {
public:
    // keys (if given) gets where each member's key stands, in the text's order.
    JsonPositions(std::string_view text, Positions& out, std::vector<std::pair<int, int>>* keys = nullptr)
        : text_(text), out_(out), keys_(keys) {}
    void run() {
        skip();
        value("");
    }

private:
    std::string_view text_;
    Positions& out_;
    // Repeated keys are listed each time they occur. The entry at n therefore belongs to the nth
    // key event of the parser, counted from 0, which is how import_record locates a key given
    // twice.
    std::vector<std::pair<int, int>>* keys_;
    size_t at_ = 0;
    int line_ = 1, col_ = 1;

    void step() {
        // Moves the cursor by one byte and keeps line and column in step. All movement goes
        // through here; advancing at_ directly would put later positions out. Columns count bytes,
        // not characters.
        if (at_ < text_.size() && text_[at_] == '\n') {
            ++line_;
            col_ = 1;
        } else {
            ++col_;
        }
        ++at_;
    }
    // strchr also finds the terminating zero of its list, so a zero byte in the text would count
    // as a blank without the separate test.
    void skip() {
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) && text_[at_] != '\0') step();
    }
    // Four hex digits at the cursor (after "\\u"), stepping over them; -1 when they are not.
    long hex4() {
        long v = 0;
        for (int k = 0; k < 4; ++k) {
            if (at_ >= text_.size()) return -1;
            const char c = text_[at_];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) return -1;
            // Each digit shifts the earlier ones up by four bits: "00e9" gives 0xE9, which is 233.
            v = v * 16 + d;
            step();
        }
        return v;
    }
    static void put_utf8(std::string& s, long cp) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // Two bytes hold 5 and 6 bits of the code point: 0xE9 becomes C3 A9. The longer forms
            // below add further groups of 6 bits.
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // A string as the parser decodes it, so that a key written with escapes
    // names the same member.
    std::string string() {
        std::string s;
        step();  // the opening quote
        while (at_ < text_.size() && text_[at_] != '"') {
            if (text_[at_] != '\\') {
                s += text_[at_];
                step();
                continue;
            }
            step();
            if (at_ >= text_.size()) break;
            const char e = text_[at_];
            step();
            switch (e) {
            case 'n': s += '\n'; break;
            case 't': s += '\t'; break;
            case 'r': s += '\r'; break;
            case 'b': s += '\b'; break;
            case 'f': s += '\f'; break;
            case 'u': {
                long cp = hex4();
                if (cp >= 0xD800 && cp < 0xDC00 && at_ + 1 < text_.size() && text_[at_] == '\\' &&
                    text_[at_ + 1] == 'u') {
                    step();
                    step();
                    const long low = hex4();
                    if (low >= 0xDC00 && low < 0xE000) cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                if (cp >= 0) put_utf8(s, cp);
                break;
            }
            default: s += e; break;  // \" \\ \/
            }
        }
        step();  // the closing quote
        return s;
    }
    void value(const std::string& pointer) {
        if (at_ >= text_.size()) return;
        // emplace does not replace an entry that exists. A member's key position, set before this
        // call, therefore stands, while the root and the elements of arrays get the place where
        // their value starts.
        out_.emplace(pointer, std::pair<int, int>{line_, col_});
        const char c = text_[at_];
        if (c == '{') {
            step();
            skip();
            while (at_ < text_.size() && text_[at_] != '}') {
                // Commas are simply stepped over. Their placement needs no check because the
                // parser has already accepted the text.
                if (text_[at_] == ',') {
                    step();
                    skip();
                    continue;
                }
                const std::pair<int, int> where{line_, col_};
                if (keys_) keys_->push_back(where);
                const std::string key = string();
                out_[pointer + "/" + key] = where;
                skip();
                if (at_ < text_.size() && text_[at_] == ':') step();
                skip();
                value(pointer + "/" + key);
                out_[pointer + "/" + key] = where;  // a member is named where its key stands
                skip();
            }
            step();
        } else if (c == '[') {
            step();
            skip();
            size_t n = 0;
            while (at_ < text_.size() && text_[at_] != ']') {
                if (text_[at_] == ',') {
                    step();
                    skip();
                    continue;
                }
                value(pointer + "/" + std::to_string(n++));
                skip();
            }
            step();
        } else if (c == '"') {
            // The decoded text is not needed for a value; the call just moves the cursor past the
            // string, escapes included.
            string();
        } else {
            while (at_ < text_.size() && !std::strchr(",]} \t\r\n", text_[at_])) step();
        }
    }
};

std::pair<int, int> line_column(std::string_view text, size_t at) {
    int line = 1, col = 1;
    for (size_t i = 0; i < at && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return {line, col};
}

}  // namespace

Json field_value_json(const FieldValue& v) { return to_json(v); }

std::string toml_quoted(std::string_view text, bool shortEscapes) {
    std::string out = "\"";
    // The bytes are taken as unsigned. As signed chars, the bytes of UTF-8 sequences would be
    // negative, fall under the c < 0x20 test and be escaped as control characters.
    for (unsigned char c : text) {
        const char* escape = nullptr;
        if (c == '"') escape = "\\\"";
        if (c == '\\') escape = "\\\\";
        if (shortEscapes && c == '\n') escape = "\\n";
        if (shortEscapes && c == '\t') escape = "\\t";
        if (shortEscapes && c == '\r') escape = "\\r";
        if (escape) {
            out += escape;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string ImportIssue::text() const {
    // Every part may hold bytes of the input (a value, a key, the parser's
    // quote of it): control bytes are shown escaped.
    std::string t = escape_control(input);
    // Builds "input:line:column: field value: rule", leaving out the parts that are missing. A
    // value is shown only together with a field.
    if (line > 0) {
        t += ":" + std::to_string(line);
        if (column > 0) t += ":" + std::to_string(column);
    }
    t += ": ";
    if (!field.empty()) t += escape_control(field) + (value.empty() ? "" : " " + escape_control(value)) + ": ";
    return t + escape_control(rule);
}

int data_file_blocks(size_t size) {
    // A file of one or two blocks may have bytes to spare, up to the size of the next block. Three
    // blocks must match exactly: one byte more gives 0, until the full size is reached. Anything
    // of the full size or longer counts as 6.
    if (size < BLOCK1_SIZE) return 0;
    if (size < BLOCK1_SIZE + BLOCK2_SIZE) return 1;
    if (size < BLOCK1_SIZE + BLOCK2_SIZE + BLOCK3_SIZE) return 2;
    if (size == BLOCK1_SIZE + BLOCK2_SIZE + BLOCK3_SIZE) return 3;
    if (size < DATA_FILE_SIZE) return 0;
    return 6;
}

std::vector<uint8_t> data_file_image(const RadioRecord& r, int blocks) {
    // Encodes the whole record and cuts the image after the last block held, so a shorter file is
    // a prefix of the full one.
    const auto image = encode_record(r);
    return std::vector<uint8_t>(image.begin(), image.begin() + static_cast<long>(held_bytes(blocks)));
}

bool record_from_data_file(std::span<const uint8_t> bytes, RadioRecord& out, int& blocks) {
    // On failure `blocks` is 0 and `out` is left untouched. On success, blocks that the file does
    // not hold have the defaults.
    blocks = data_file_blocks(bytes.size());
    if (blocks == 0) return false;
    out = RadioRecord{};
    default_record(out);
    for (const auto& b : record_layout())
        if (b.number <= blocks) decode_block(out, b.number, bytes.data() + b.fileOffset);
    return true;
}

std::string export_record(const RadioRecord& r, Format format, int blocks) {
    // Any other number means the whole file. The CSV formats ignore `blocks`, as they take the
    // record alone.
    if (blocks != 1 && blocks != 2 && blocks != 3) blocks = 6;
    switch (format) {
    case Format::Toml: return to_toml(build_document(r, blocks));
    case Format::Json: return build_document(r, blocks).dump(2) + "\n";
    case Format::Csv: return export_channels_csv(r);
    case Format::ChirpCsv: return export_chirp_csv(r);
    }
    return {};
}

ImportResult import_record(std::string_view text, Format format, const std::string& inputName, const RadioRecord* base,
                           RadioRecord& out, const ImportOptions& options) {
    ImportResult result;
    // The import works on this record; `out` is assigned at the very end and keeps its old
    // contents after a refusal.
    RadioRecord made{};
    bool verbatim = false;  // the input carries a data file's bytes as they were
    if (format == Format::Csv || format == Format::ChirpCsv) {
        result = import_channels(text, format == Format::ChirpCsv, inputName, base, made, options);
    } else {
        Json doc;
        Positions pos;
        if (format == Format::Toml) {
            try {
                toml::table t = toml::parse(text, inputName);
                doc = from_toml(t, "", pos);
            } catch (const toml::parse_error& e) {
                // Not readable means the text itself could not be parsed, as opposed to values
                // that were understood and then refused. Nothing has been applied at this point,
                // so the import ends here.
                result.readable = false;
                result.refusals.push_back({inputName, static_cast<int>(e.source().begin.line),
                                           static_cast<int>(e.source().begin.column), "", "",
                                           std::string(e.description())});
                return result;
            }
        } else if (const size_t deep = json_too_deep(text, 32); deep != std::string_view::npos) {
            result.readable = false;
            auto [line, col] = line_column(text, deep);
            result.refusals.push_back({inputName, line, col, "", "", "nested deeper than any configuration"});
            return result;
        } else {
            try {
                // A key given twice in one object: TOML refuses it, and so
                // does this (the parser would keep the last one).
                std::vector<std::set<std::string>> open;
                // `keys` numbers the key events from 0 and `twice` keeps the number of the first
                // repeat. In {"a":1,"b":{"a":2},"a":3} the inner a belongs to another object and
                // is no repeat; the last a is, so twice is 3 and keyPlaces[3] gives its place.
                long keys = 0, twice = -1;
                std::string twiceKey;
                const Json::parser_callback_t seen = [&](int, Json::parse_event_t event, Json& parsed) {
                    if (event == Json::parse_event_t::object_start) {
                        open.emplace_back();
                    } else if (event == Json::parse_event_t::object_end) {
                        if (!open.empty()) open.pop_back();
                    } else if (event == Json::parse_event_t::key) {
                        const std::string key = parsed.get<std::string>();
                        if (!open.empty() && !open.back().insert(key).second && twice < 0) {
                            twice = keys;
                            twiceKey = key;
                        }
                        ++keys;
                    }
                    // Returning false would make the parser discard the value.
                    return true;
                };
                doc = Json::parse(text, seen);
                std::vector<std::pair<int, int>> keyPlaces;
                JsonPositions(text, pos, &keyPlaces).run();
                if (twice >= 0) {
                    result.readable = false;
                    const auto [line, col] = static_cast<size_t>(twice) < keyPlaces.size()
                                                 ? keyPlaces[static_cast<size_t>(twice)]
                                                 : std::pair(0, 0);
                    result.refusals.push_back(
                        {inputName, line, col, "", "", "the key \"" + twiceKey + "\" is given twice in one object"});
                    return result;
                }
            } catch (const Json::parse_error& e) {
                result.readable = false;
                // The library counts the byte from 1 and gives 0 when it knows no place, while
                // line_column expects an offset from 0.
                auto [line, col] = line_column(text, e.byte > 0 ? e.byte - 1 : 0);
                std::string what = e.what();
                // Cuts off the library's own prefix, which repeats a position that the refusal
                // already carries.
                if (auto at = what.find("syntax error"); at != std::string::npos) what = what.substr(at);
                result.refusals.push_back({inputName, line, col, "", "", what});
                return result;
            } catch (const Json::out_of_range& e) {
                // A number no double can hold ("1e9999"); the parser names it
                // in quotes but not where it stands.
                result.readable = false;
                const std::string what = e.what();
                const size_t open = what.find('\''), close = what.rfind('\'');
                const std::string number =
                    open != std::string::npos && close > open ? what.substr(open + 1, close - open - 1) : "";
                // The first occurrence of the same digits in the text is taken as the place. If
                // the message holds no quoted number, the refusal goes without a position.
                const size_t at = number.empty() ? std::string_view::npos : text.find(number);
                auto [line, col] = at == std::string_view::npos ? std::pair(0, 0) : line_column(text, at);
                result.refusals.push_back(
                    {inputName, line, col, "", "", "a number too large for any field: " + number});
                return result;
            }
        }
        Applier a{inputName, pos, result};
        // The null pointer selects reporting: refused values become refusals with their positions
        // instead of keys in a set.
        apply_tables(doc, a, made, nullptr);
        verbatim = doc.is_object() && doc.contains("raw");
    }
    // These checks see the finished record, raw bytes included, and run only if nothing was
    // refused before, so that one wrong value is not reported again in other words.
    if (result.ok()) {
        // What a load would refuse is never made.
        for (const std::string& why : load_test_failures(made))
            result.refusals.push_back({inputName, 0, 0, "", "", why});
    }
    if (result.ok()) {
        // Nor what programming would refuse; but an export that brings a
        // data file's own bytes back gives that file back as it was, and
        // only says what programming will say of it.
        const ValidationResult v = check_record(made);
        if (!v.ok() && verbatim)
            result.warnings.push_back(escape_control(inputName) + ": " + v.message + PROGRAMMING_REFUSES);
        else if (!v.ok())
            result.refusals.push_back({inputName, 0, 0, "", "", v.message});
    }
    std::stable_sort(result.refusals.begin(), result.refusals.end(), [](const ImportIssue& x, const ImportIssue& y) {
        return std::pair(x.line, x.column) < std::pair(y.line, y.column);
    });
    if (result.ok()) out = made;
    return result;
}

std::vector<std::string> load_test_failures(const RadioRecord& r) {
    // The test gives a single failure, so the list has at most one entry, and an empty list means
    // the record would load. The failures tied to one radio field are worded like the refusals of
    // an import.
    const LoadResult loaded = test_loaded_data(r);
    switch (loaded.failure) {
    case LoadFailure::None: return {};
    case LoadFailure::UnknownModel: return {"radio model: not a model V410, V460 or V480"};
    case LoadFailure::WrongStep: return {"radio synth_step_khz: not a step of the model"};
    case LoadFailure::WrongTxTimer: return {"radio tx_timer_sec: not 0 to 990 in steps of 10"};
    case LoadFailure::BadChannelCount: return {"radio channel_count: not 1 to 100"};
    case LoadFailure::BadGroupCount: return {"radio group_count: not 0 to 16"};
    case LoadFailure::BadControlHead: return {"radio control_head: not a control head of the list"};
    default: return {"data file: " + loaded.reason()};
    }
}

std::vector<std::string> check_imported_configuration(const RadioRecord& r) {
    std::vector<std::string> failed = load_test_failures(r);
    // A record that fails the load test is not validated further, so the caller gets one reason at
    // a time.
    if (!failed.empty()) return failed;
    const ValidationResult v = check_record(r);
    if (!v.ok()) failed.push_back(v.message);
    return failed;
}
