#include "config/export_csv.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "config/catalogue.h"
#include "config/field_rules.h"
#include "platform/number_text.h"
#include "platform/text_escape.h"

namespace {

// Fixed-point text with the given number of decimals: fixed(146.34, 6) gives "146.340000".
// snprintf cuts a result longer than the buffer instead of running past it.
std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Strips blanks and tabs at both ends and nothing else, so a line end kept inside a quoted field
// stays. A text of blanks alone gives an empty one.
std::string trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return std::string(s.substr(a, b - a));
}

// The whole trimmed text must be the number: "146.5 MHz" gives nothing because parsing stops
// before the unit. from_chars takes no leading plus, so it is stepped over first. It does accept
// "inf" and "nan", which is why the result is also tested for being finite.
std::optional<double> parse_real(const std::string& text) {
    const std::string t = trim(text);
    double v = 0;
    const char* begin = t.data();
    if (!t.empty() && t[0] == '+') ++begin;
    auto res = std::from_chars(begin, t.data() + t.size(), v);
    if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Like parse_real, it wants the whole text used up, so "5.0" and "12a" give nothing, as does a
// number too large for long. A leading plus is not taken here.
std::optional<long> parse_whole(const std::string& text) {
    const std::string t = trim(text);
    long v = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

const CatalogueField& channel_field(const char* name) { return *find_field(Section::Channel, name); }

double real_in(const RadioRecord& r, const char* name, int i) {
    return std::get<double>(get_value(r, channel_field(name), i));
}
std::string text_in(const RadioRecord& r, const char* name, int i) {
    return std::get<std::string>(get_value(r, channel_field(name), i));
}

// The values of one channel, as a row gives them (the texts as far as their
// NUL, or their whole field when it holds none).
struct ChannelValues {
    double rx = 0, tx = 0, ctcssRx = 0, ctcssTx = 0;
    std::string power = "H";
    std::string display;
    char power_letter() const { return power.empty() ? '\0' : power[0]; }
};

// A text into its field through the catalogue, cut to what the field holds.
std::optional<std::string> set_text(RadioRecord& r, const char* name, int i, const std::string& text) {
    const CatalogueField& f = channel_field(name);
    return set_value(r, f, i, text.substr(0, f.bytes - 1));
}

// Channel i of r to v through the catalogue: the first value a field cannot
// hold, or nothing.
std::optional<std::string> put_channel(RadioRecord& r, int i, const ChannelValues& v) {
    for (auto [name, value] : {std::pair<const char*, double>{"rx_mhz", v.rx},
                               {"tx_mhz", v.tx},
                               {"ctcss_rx_hz", v.ctcssRx},
                               {"ctcss_tx_hz", v.ctcssTx}})
        if (auto why = set_value(r, channel_field(name), i, value)) return why;
    if (auto why = set_text(r, "power", i, v.power)) return why;
    return set_text(r, "display", i, v.display);
}

ChannelValues channel_of(const RadioRecord& r, int i) {
    ChannelValues v;
    v.rx = real_in(r, "rx_mhz", i);
    v.tx = real_in(r, "tx_mhz", i);
    v.ctcssRx = real_in(r, "ctcss_rx_hz", i);
    v.ctcssTx = real_in(r, "ctcss_tx_hz", i);
    v.power = text_in(r, "power", i);
    v.display = text_in(r, "display", i);
    return v;
}

// A CHIRP power as this radio's letter: the words High, Med, Mid and Low and
// the letters H, M, L and X, in any case; 0 for anything else (watts).
char chirp_power_letter(std::string_view p) {
    // Upper-cased through unsigned char, because toupper is undefined for negative char values. A
    // power such as "50W" matches none of the words and gives 0, on which the import keeps the
    // channel's power and adds a warning.
    std::string up;
    for (char c : p) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (up == "HIGH" || up == "H") return 'H';
    if (up == "MED" || up == "MID" || up == "M") return 'M';
    if (up == "LOW" || up == "L") return 'L';
    if (up == "X") return 'X';
    return 0;
}

// Columns found by their header names.
struct Columns {
    // Header name to field position, counted from 0. Names are matched exactly, including case.
    std::map<std::string, size_t> at;
    // The record that get reads from. It must be set before the first get of a row; has works
    // without it, since it looks at the header names alone.
    const CsvRecord* row = nullptr;
    bool has(const char* name) const { return at.count(name) != 0; }
    // The row's field of a column, or `otherwise` when the column or the field is absent.
    std::string get(const char* name, const char* otherwise = "") const {
        // The fallback covers a missing column or a row too short to reach it. A field that is
        // there but empty gives an empty text, not the fallback, so an empty rx_mhz is refused as
        // no number while a missing tx_mhz column reads as 0.
        auto it = at.find(name);
        if (it == at.end() || it->second >= row->fields.size()) return otherwise;
        return trim(row->fields[it->second]);
    }
};

// A row of separators alone, such as ",,,", counts as blank too, as spreadsheets often leave such
// rows at the end of a sheet.
bool blank_record(const CsvRecord& r) {
    for (const auto& f : r.fields)
        if (!trim(f).empty()) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- CSV text
CsvText read_csv(std::string_view text) {
    // A scanner over bytes: i is the next byte to read, line the current line from 1, and
    // lineStart the index where that line begins. On an error it returns the records finished so
    // far together with the message and its line; the record being read is dropped.
    CsvText out;
    int line = 1;
    size_t i = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // a byte order mark from a spreadsheet
    size_t lineStart = i;
    while (i < text.size()) {
        CsvRecord rec;
        rec.line = line;
        std::string field;
        bool done = false;
        while (!done) {
            rec.fieldLines.push_back(line);
            // Columns count bytes from 1: in "1,146.5" the second field starts at index 2 and gets
            // column 3. When a quoted field spans lines, lineStart has moved on, so the next
            // field's column belongs to the line it really starts on.
            rec.fieldColumns.push_back(static_cast<int>(i - lineStart) + 1);
            if (i < text.size() && text[i] == '"') {
                ++i;
                // Remembered because an unclosed quote is noticed at the end of the text, perhaps
                // many lines below; the message should point to where the field was opened.
                const int opened = line;
                for (;;) {
                    if (i >= text.size()) {
                        out.error = "a quoted field is not closed";
                        out.errorLine = opened;
                        return out;
                    }
                    if (text[i] == '"') {
                        // A doubled quote stands for one quote character and does not close the
                        // field, so "a""b" in quotes reads as a"b. Both bytes must be skipped
                        // together, or the second would be taken as the closing quote.
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    // Separators and line ends inside quotes belong to the value. The line count
                    // still advances, so later records report their true line, while rec.line
                    // stays at the line where this record began.
                    if (text[i] == '\n') {
                        ++line;
                        lineStart = i + 1;
                    }
                    field += text[i++];
                }
                // after the closing quote: a separator, a line end or the end
                if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                    out.error = "text after a closing quote";
                    out.errorLine = line;
                    return out;
                }
            }
            // The unquoted run. After a quoted field it ends at once, because the check above has
            // left a separator, a line end or the end of the text as the next position.
            while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                if (text[i] == '"') {
                    out.error = "a quote inside an unquoted field";
                    out.errorLine = line;
                    return out;
                }
                field += text[i++];
            }
            rec.fields.push_back(field);
            field.clear();
            // The end of the text closes the last record even without a line end. After a trailing
            // comma the loop runs once more and adds the empty last field; after a trailing line
            // end the outer loop stops, so no empty record appears.
            if (i >= text.size()) {
                done = true;
            } else if (text[i] == ',') {
                ++i;
            } else {
                // CR LF, a lone LF and a lone CR each end one record. An empty line becomes a
                // record with one empty field, which the import skips as blank.
                if (text[i] == '\r') ++i;
                if (i < text.size() && text[i] == '\n') ++i;
                ++line;
                lineStart = i;
                done = true;
            }
        }
        out.records.push_back(std::move(rec));
    }
    return out;
}

// Quotes a value just when it holds a comma, a quote or a line end, and doubles the quotes inside
// it; read_csv undoes exactly this.
std::string csv_field(std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// ---------------------------------------------------------------- export
std::string export_channels_csv(const RadioRecord& r) {
    std::string out = std::string(CSV_HEADER) + "\r\n";
    const int n = section_in_use(r, Section::Channel);
    for (int i = 0; i < n; ++i) {
        const ChannelValues v = channel_of(r, i);
        out += std::to_string(i + 1) + "," + shortest_number(v.rx, true) + "," + shortest_number(v.tx, true) + "," +
               shortest_number(v.ctcssRx, true) + "," + shortest_number(v.ctcssTx, true) + "," +
               csv_field(text_to_utf8(std::string(1, v.power_letter()).c_str())) + "," +
               csv_field(text_to_utf8(v.display)) + "\r\n";
    }
    return out;
}

std::string export_chirp_csv(const RadioRecord& r) {
    std::string out = std::string(CHIRP_HEADER) + "\r\n";
    const int n = section_in_use(r, Section::Channel);
    const std::string step = r.synthStepKHz > 0 ? fixed(r.synthStepKHz, 2) : "5.00";
    for (int i = 0; i < n; ++i) {
        const ChannelValues v = channel_of(r, i);
        std::string duplex, offset = fixed(0, 6);
        if (v.power_letter() == 'X' && v.tx != 0.0) {
            // Transmitter off: CHIRP shows it as not transmitting, and the
            // Tx frequency it keeps goes in Offset (read back with Power X).
            duplex = "off";
            offset = fixed(v.tx, 6);
        } else if (v.tx == 0.0 && v.rx != 0.0) {
            duplex = "off";  // receive only
        } else if (v.tx != v.rx) {
            duplex = "split";
            offset = fixed(v.tx, 6);
        }
        std::string tone, rTone = "88.5", cTone = "88.5", cross = "Tone->Tone";
        if (v.ctcssTx != 0 && v.ctcssRx == 0) {
            tone = "Tone";
            rTone = fixed(v.ctcssTx, 1);
        } else if (v.ctcssTx != 0 && v.ctcssTx == v.ctcssRx) {
            tone = "TSQL";
            cTone = fixed(v.ctcssTx, 1);
        } else if (v.ctcssTx != 0) {
            tone = "Cross";
            rTone = fixed(v.ctcssTx, 1);
            cTone = fixed(v.ctcssRx, 1);
        } else if (v.ctcssRx != 0) {
            tone = "Cross";
            cross = "->Tone";
            cTone = fixed(v.ctcssRx, 1);
        }
        const std::string power = v.power_letter() ? std::string(1, v.power_letter()) : std::string();
        out += std::to_string(i + 1) + "," + csv_field(text_to_utf8(v.display)) + "," + fixed(v.rx, 6) + "," + duplex +
               "," + offset + "," + tone + "," + rTone + "," + cTone + ",023,NN,023," + cross + ",FM," + step + ",," +
               csv_field(text_to_utf8(power)) + ",,,,,\r\n";
    }
    return out;
}

// ---------------------------------------------------------------- import
namespace {

// What a power or display cell is told when its field does not take it.
constexpr const char* POWER_REFUSED = "not a power letter H, M, L or X";
constexpr const char* DISPLAY_REFUSED = "not two display characters of 0..9, A, b, c, h, E, _";

// A row that passed: the channel (from 0) it gives, or for CHIRP its place
// in Location order; whether its Name and Power keep the channel's.
struct Taken {
    int index;
    ChannelValues values;
    long location;
    bool keepName, keepPower;
};

// One row's refusals, and its channel built in the scratch configuration
// (`slot`) through the catalogue, whose rules then judge it.
struct RowCheck {
    const std::string& input;
    int line;
    RadioRecord& scratch;
    int slot = 0;
    std::string channel;  // "channel 12"
    std::vector<ImportIssue> issues;
    void refuse(const std::string& field, const std::string& value, const std::string& rule) {
        issues.push_back({input, line, 0, channel + " " + field, value, rule});
    }
    void verdict(const std::string& field, const std::string& value, const RuleVerdict& v) {
        if (v.refused()) refuse(field, value, v.reason);
    }
    // Whether the channel's text field takes `text`: its field holds it and its rule passes.
    bool takes(const char* name, const std::string& text) {
        const CatalogueField& f = channel_field(name);
        return !set_value(scratch, f, slot, text) && !apply_rule(scratch, f, slot).refused();
    }
};

// The channel table of a CSV or CHIRP CSV into a configuration, in steps:
// the configuration it starts from, the header, (CHIRP) the rows' places in
// Location order, each row read and judged, then the channels stored.
class ChannelImport {
public:
    ChannelImport(bool chirp, const std::string& input, const RadioRecord* base, const ImportOptions& options,
                  ImportResult& result)
        : chirp_(chirp), input_(input), base_(base), options_(options), result_(result) {
        default_record(defaults_);
    }

    void run(std::string_view text, RadioRecord& out) {
        if (!start()) return;
        const CsvText csv = read_csv(text);
        if (!csv.error.empty()) return refuse_whole(csv.errorLine, csv.error, false);
        if (!read_header(csv)) return;
        if (chirp_) locate(csv);
        read_rows(csv);
        report_unknown();
        if (!result_.refusals.empty()) return;
        if (channels_.empty()) return refuse_whole(0, "no channel rows");
        if (chirp_) number_by_location();
        store(out);
    }

private:
    bool chirp_;
    const std::string& input_;
    const RadioRecord* base_;
    const ImportOptions& options_;
    ImportResult& result_;
    RadioRecord defaults_{};
    RadioRecord made_{};
    RadioRecord scratch_{};  // where each row's channel is judged
    const ModelRow* model_ = nullptr;
    Columns cols_;
    size_t first_ = 0;  // the header's record

    std::map<std::string, int> unknownNames_, unknownPowers_;
    std::vector<Taken> channels_;
    std::set<long> numbers_;  // CSV: the channel numbers given
    // CHIRP: channels follow the Location order. Each row's place in it (the
    // channel it gets when every row is taken); a row whose Location is no
    // whole number from 0, or repeats one, has none.
    bool located_ = false;
    std::map<size_t, long> locationOf_;  // record -> Location
    std::map<size_t, int> placeOf_;      // record -> place in Location order (from 0)
    std::map<size_t, std::string> locationFault_;

    void refuse_whole(int line, const std::string& rule, bool readable = true) {
        result_.readable = readable;
        result_.refusals.push_back({input_, line, 0, "", "", rule});
    }
    static bool skipped(const CsvRecord& r) {
        return blank_record(r) || (!r.fields.empty() && !r.fields[0].empty() && r.fields[0][0] == '#');
    }

    bool start();
    bool read_header(const CsvText& csv);
    void locate(const CsvText& csv);
    void read_rows(const CsvText& csv);
    int row_channel(size_t k, int rows, RowCheck& check);
    bool real(RowCheck& check, const char* column, const char* field, double& into, const char* otherwise) const;
    void read_plain(RowCheck& check, ChannelValues& v) const;
    void read_chirp(RowCheck& check, ChannelValues& v, bool& keepName, bool& keepPower);
    void read_chirp_tx(RowCheck& check, ChannelValues& v, bool keepPower) const;
    void read_chirp_tones(RowCheck& check, ChannelValues& v) const;
    void judge(RowCheck& check, const ChannelValues& v);
    void check_frequency(RowCheck& check, const char* field, double mhz);
    void report_unknown();
    void number_by_location();
    void store(RadioRecord& out);
};

// The configuration the channels go into: the base, or a new one of the model.
bool ChannelImport::start() {
    if (base_) {
        made_ = *base_;
    } else {
        made_ = defaults_;
        if (options_.model.empty()) {
            refuse_whole(0, "a new configuration needs a model (--model)");
            return false;
        }
        const int m = model_index(options_.model.c_str());
        if (m < 0) {
            refuse_whole(0, "model " + options_.model + ": not a model V410, V460 or V480");
            return false;
        }
        (void)set_value(made_, *find_field(Section::Radio, "model"), 0, options_.model);
        (void)set_value(made_, *find_field(Section::Radio, "synth_step_khz"), 0, model_row(m)->step2KHz);
    }
    model_ = model_row(model_index(made_.modelName));
    if (!model_) {
        refuse_whole(0, "the base configuration has no radio model");
        return false;
    }
    scratch_ = made_;
    return true;
}

// The header: the first record that is neither blank nor a comment.
bool ChannelImport::read_header(const CsvText& csv) {
    while (first_ < csv.records.size() && skipped(csv.records[first_])) ++first_;
    if (first_ == csv.records.size()) {
        refuse_whole(0, "no header line", false);
        return false;
    }
    const CsvRecord& header = csv.records[first_];
    for (size_t c = 0; c < header.fields.size(); ++c) cols_.at.emplace(trim(header.fields[c]), c);
    if (chirp_ ? !cols_.has("Frequency") : !(cols_.has("channel") && cols_.has("rx_mhz"))) {
        refuse_whole(header.line,
                     chirp_ ? "no Frequency column: not a CHIRP CSV header"
                            : std::string("not the header ") + CSV_HEADER,
                     false);
        return false;
    }
    located_ = chirp_ && cols_.has("Location");
    return true;
}

// CHIRP: each row's Location and its place in Location order, ahead of the rows.
void ChannelImport::locate(const CsvText& csv) {
    std::map<long, size_t> byLocation;
    int order = 0;
    for (size_t k = first_ + 1; k < csv.records.size(); ++k) {
        if (skipped(csv.records[k])) continue;
        cols_.row = &csv.records[k];
        long location = order++;
        if (located_) {
            const auto n = parse_whole(cols_.get("Location"));
            if (!n || *n < 0) {
                locationFault_[k] = "not a whole number from 0";
                continue;
            }
            if (byLocation.count(*n)) {
                locationFault_[k] = "given twice";
                continue;
            }
            location = *n;
        }
        byLocation[location] = k;
        locationOf_[k] = location;
    }
    int place = 0;
    for (const auto& [location, k] : byLocation) placeOf_[k] = place++;
}

void ChannelImport::read_rows(const CsvText& csv) {
    int rows = 0;
    for (size_t k = first_ + 1; k < csv.records.size(); ++k) {
        const CsvRecord& rec = csv.records[k];
        if (skipped(rec)) continue;
        cols_.row = &rec;
        ++rows;
        RowCheck check{input_, rec.line, scratch_, 0, "", {}};
        const int index = row_channel(k, rows, check);
        check.slot = index < MAX_CHANNELS ? index : 0;
        ChannelValues v = channel_of(defaults_, check.slot);
        bool keepName = false, keepPower = false;
        if (chirp_)
            read_chirp(check, v, keepName, keepPower);
        else
            read_plain(check, v);
        judge(check, v);
        if (!check.issues.empty()) {
            for (auto& issue : check.issues) {
                if (options_.skipRefused)
                    result_.warnings.push_back(issue.text() + " (row left out)");
                else
                    result_.refusals.push_back(std::move(issue));
            }
            continue;
        }
        channels_.push_back({index, v, chirp_ ? locationOf_[k] : 0, keepName, keepPower});
    }
}

// The channel (from 0) of the `rows`th row, record k; a refusal in check when
// it has none (and then the row's count or place stands in).
int ChannelImport::row_channel(size_t k, int rows, RowCheck& check) {
    int index = rows - 1;
    if (!chirp_) {
        const auto n = parse_whole(cols_.get("channel"));
        if (!n || *n < 1 || *n > MAX_CHANNELS) {
            check.channel = "channel";
            check.refuse("number", cols_.get("channel"), "not 1 to 100");
        } else if (!numbers_.insert(*n).second) {
            check.channel = "channel";
            check.refuse("number", cols_.get("channel"), "given twice");
        } else {
            index = static_cast<int>(*n - 1);
        }
    } else if (auto fault = locationFault_.find(k); fault != locationFault_.end()) {
        check.channel = "row " + std::to_string(rows);
        check.refuse("Location", cols_.get("Location"), fault->second);
    } else {
        index = placeOf_[k];
        if (index >= MAX_CHANNELS) {
            check.channel = "row " + std::to_string(rows);
            check.refuse("Location", cols_.get("Location"), "more than 100 channels");
        }
    }
    if (check.channel.empty()) check.channel = "channel " + std::to_string(index + 1);
    return index;
}

// A number of the row's column into `into`; false (and a refusal) when the cell is none.
bool ChannelImport::real(RowCheck& check, const char* column, const char* field, double& into,
                         const char* otherwise) const {
    const std::string t = cols_.get(column, otherwise);
    const auto d = parse_real(t);
    if (!d) {
        check.refuse(field, t, "not a number");
        return false;
    }
    into = *d;
    return true;
}

// A row of the plain CSV: the channel's fields by their own names.
void ChannelImport::read_plain(RowCheck& check, ChannelValues& v) const {
    real(check, "rx_mhz", "rx_mhz", v.rx, "0");
    real(check, "tx_mhz", "tx_mhz", v.tx, "0");
    real(check, "ctcss_rx_hz", "ctcss_rx_hz", v.ctcssRx, "0");
    real(check, "ctcss_tx_hz", "ctcss_tx_hz", v.ctcssTx, "0");
    for (auto [column, into, refused] :
         {std::tuple<const char*, std::string*, const char*>{"power", &v.power, POWER_REFUSED},
          {"display", &v.display, DISPLAY_REFUSED}}) {
        if (!cols_.has(column)) continue;
        const std::string cell = cols_.get(column);
        const auto text = utf8_to_text(cell);
        if (text && check.takes(column, *text))
            *into = *text;
        else
            check.refuse(column, cell, refused);
    }
}

// A row of a CHIRP CSV. A Name and a Power that this radio has no use for
// keep the channel's value, which is known once the rows are numbered.
void ChannelImport::read_chirp(RowCheck& check, ChannelValues& v, bool& keepName, bool& keepPower) {
    if (cols_.has("Name")) {
        const std::string name = cols_.get("Name");
        const auto d = utf8_to_text(name);
        if (d && check.takes("display", *d)) {
            v.display = *d;
        } else {
            keepName = true;
            ++unknownNames_[name];
        }
    }
    if (cols_.has("Power")) {
        const std::string p = cols_.get("Power");
        if (const char letter = chirp_power_letter(p)) {
            v.power = std::string(1, letter);
        } else {
            keepPower = true;
            ++unknownPowers_[p];
        }
    }
    real(check, "Frequency", "rx_mhz", v.rx, "");
    read_chirp_tx(check, v, keepPower);
    read_chirp_tones(check, v);
    const std::string mode = cols_.get("Mode", "FM");
    if (mode != "FM" && mode != "NFM") check.refuse("Mode", mode, "not FM or NFM");
}

// CHIRP's Duplex and Offset as the Tx frequency.
void ChannelImport::read_chirp_tx(RowCheck& check, ChannelValues& v, bool keepPower) const {
    double offset = 0;
    const std::string offsetText = cols_.get("Offset");
    if (!offsetText.empty()) real(check, "Offset", "Offset", offset, "0");
    const std::string duplex = cols_.get("Duplex");
    if (duplex.empty()) {
        v.tx = v.rx;
    } else if (duplex == "split") {
        if (offsetText.empty() || offset == 0.0)
            check.refuse("Duplex", duplex, "split needs the Tx frequency in Offset");
        v.tx = offset;
    } else if (duplex == "+") {
        v.tx = v.rx + offset;
    } else if (duplex == "-") {
        v.tx = v.rx - offset;
    } else if (duplex == "off") {
        // Not transmitting: receive only (Tx 0), or with Power X the
        // transmitter off and the Tx frequency it keeps in Offset.
        v.tx = !keepPower && v.power == "X" ? offset : 0.0;
    } else {
        check.refuse("Duplex", duplex, "not \"\", split, +, - or off");
    }
    // "+"/"-" sums carry binary noise; the raster is whole hertz.
    if (duplex == "+" || duplex == "-") v.tx = std::round(v.tx * 1e6) / 1e6;
}

// CHIRP's Tone, rToneFreq, cToneFreq and CrossMode as the CTCSS tones.
void ChannelImport::read_chirp_tones(RowCheck& check, ChannelValues& v) const {
    const std::string tone = cols_.get("Tone");
    const std::string cross = cols_.get("CrossMode", "Tone->Tone");
    double rTone = 0, cTone = 0;
    const bool rOk = real(check, "rToneFreq", "rToneFreq", rTone, "88.5");
    const bool cOk = real(check, "cToneFreq", "cToneFreq", cTone, "88.5");
    v.ctcssRx = v.ctcssTx = 0;
    if (tone.empty()) {
    } else if (tone == "Tone") {
        if (rOk) v.ctcssTx = rTone;
    } else if (tone == "TSQL") {
        if (cOk) v.ctcssRx = v.ctcssTx = cTone;
    } else if (tone == "Cross") {
        if (cross == "Tone->Tone") {
            if (rOk) v.ctcssTx = rTone;
            if (cOk) v.ctcssRx = cTone;
        } else if (cross == "->Tone") {
            if (cOk) v.ctcssRx = cTone;
        } else {
            check.refuse("CrossMode", cross, "DTCS is not a feature of this radio");
        }
    } else if (tone == "DTCS" || tone == "DTCS-R") {
        check.refuse("Tone", tone, "DTCS is not a feature of this radio");
    } else {
        check.refuse("Tone", tone, "not a tone mode of this radio (\"\", Tone, TSQL, Cross)");
    }
}

// The channel's frequencies and tones through the catalogue: each field's
// rule and wire form, and the model's band.
void ChannelImport::judge(RowCheck& check, const ChannelValues& v) {
    check_frequency(check, "rx_mhz", v.rx);
    check_frequency(check, "tx_mhz", v.tx);
    for (auto [field, hz] : {std::pair<const char*, double>{"ctcss_rx_hz", v.ctcssRx}, {"ctcss_tx_hz", v.ctcssTx}}) {
        const CatalogueField& f = channel_field(field);
        if (auto why = set_value(check.scratch, f, check.slot, hz))
            check.refuse(field, shortest_number(hz, true), *why);
        else
            check.verdict(field, shortest_number(hz, true), apply_rule(check.scratch, f, check.slot));
    }
}

// A frequency outside the model's band (which the validation refuses in the
// whole configuration) is refused at its row; its field rule's warning (the
// normal band) goes with the row, whether the row is taken or not.
void ChannelImport::check_frequency(RowCheck& check, const char* field, double mhz) {
    const CatalogueField& f = channel_field(field);
    const std::string shown = shortest_number(mhz, true);
    if (auto why = set_value(check.scratch, f, check.slot, mhz)) return check.refuse(field, shown, *why);
    const RuleVerdict own = f.rule(check.scratch, check.slot);
    const bool inBand = mhz >= model_->bandMinMHz && mhz <= model_->bandMaxMHz;
    if (!own.refused() && mhz != 0.0 && !inBand)
        check.refuse(field, shown, "outside the " + std::string(model_->name) + " band");
    else
        check.verdict(field, shown, apply_rule(check.scratch, f, check.slot));
    if (!own.refused() && own.outcome == RuleOutcome::Warn && inBand)
        result_.warnings.push_back(
            ImportIssue{input_, check.line, 0, check.channel + " " + field, shown, own.reason}.text());
}

// Names and powers this radio has no use for, once each with their count.
void ChannelImport::report_unknown() {
    auto rows = [](int count) { return std::to_string(count) + (count == 1 ? " row)" : " rows)"); };
    for (const auto& [name, count] : unknownNames_)
        result_.warnings.push_back(
            escape_control(input_) + ": Name \"" + escape_control(name) + "\" is no display code of this radio; " +
            (base_ ? "the channel keeps its display code" : "the default display code is kept") + " (" + rows(count));
    for (const auto& [power, count] : unknownPowers_)
        result_.warnings.push_back(
            escape_control(input_) + ": Power \"" + escape_control(power) + "\" is not High, Med, Low, H, M, L or X; " +
            (base_ ? "the channel keeps its power" : "the default power H is kept") + " (" + rows(count));
}

// CHIRP: channels numbered 1, 2, ... in Location order; a refused row left
// out moves the later ones up, and the warning says so.
void ChannelImport::number_by_location() {
    std::stable_sort(channels_.begin(), channels_.end(),
                     [](const Taken& a, const Taken& b) { return a.index < b.index; });
    const RadioRecord& keeper = base_ ? *base_ : defaults_;
    std::vector<std::string> moved;
    size_t differing = 0;
    for (size_t n = 0; n < channels_.size(); ++n) {
        Taken& t = channels_[n];
        t.index = static_cast<int>(n);
        const ChannelValues kept = channel_of(keeper, t.index);
        if (t.keepName) t.values.display = kept.display;
        if (t.keepPower) t.values.power = kept.power;
        if (located_ && t.location != t.index + 1) {
            ++differing;
            if (moved.size() < 3)
                moved.push_back("Location " + std::to_string(t.location) + " is channel " +
                                std::to_string(t.index + 1));
        }
    }
    if (differing == 0) return;
    std::string list;
    for (const std::string& m : moved) list += (list.empty() ? "" : ", ") + m;
    if (differing > moved.size()) list += ", ...";
    result_.warnings.push_back(escape_control(input_) + ": channels numbered 1 to " + std::to_string(channels_.size()) +
                               " in the order of their Locations; " + std::to_string(differing) +
                               (differing == 1 ? " differs" : " differ") + " from its Location (" + list + ")");
}

// The taken channels into the configuration; in a plain CSV, the channels
// it leaves out between its rows take the defaults.
void ChannelImport::store(RadioRecord& out) {
    int count = 0;
    for (const Taken& t : channels_) {
        // Every value passed set_value when its row was judged.
        (void)put_channel(made_, t.index, t.values);
        count = std::max(count, t.index + 1);
    }
    if (!chirp_)
        for (int i = 0; i < count; ++i)
            if (!numbers_.count(i + 1)) (void)put_channel(made_, i, channel_of(defaults_, i));
    (void)set_value(made_, *find_field(Section::Radio, "channel_count"), 0, static_cast<long long>(count));
    out = made_;
}

}  // namespace

ImportResult import_channels(std::string_view text, bool chirp, const std::string& inputName, const RadioRecord* base,
                             RadioRecord& out, const ImportOptions& options) {
    ImportResult result;
    ChannelImport(chirp, inputName, base, options, result).run(text, out);
    return result;
}
