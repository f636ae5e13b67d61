/*
 * Converts a configuration's channels to and from two CSV layouts, this program's own and CHIRP's.
 * Export turns the channels in use into ChannelValues and prints one row per channel. Import runs
 * in stages: read_csv splits the text, Columns finds fields by header name, a row's values are
 * checked by the same field rules the forms use, and accepted rows wait in a list until the whole
 * text has been judged. The new record is built in a local copy, and the caller's record is
 * assigned as the last step, so a refused import leaves it untouched. For CHIRP, a first pass over
 * the rows must fix their Location order before the main pass can name channels in its messages.
 */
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

// Stops at the NUL or at the field's size, whichever comes first, so a field filled to its last
// byte without a NUL is still read within bounds.
std::string text_of(const char* field, size_t size) {
    size_t n = 0;
    while (n < size && field[n] != '\0') ++n;
    return std::string(field, n);
}

// Clears the whole field before copying, so no bytes of a longer earlier text remain behind the
// new one. At most size - 1 bytes are copied, which leaves the last byte as the NUL; size must be
// at least 1.
void set_text(char* field, size_t size, const std::string& value) {
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), std::min(value.size(), size - 1));
}

// The values of one channel, as a row gives them.
struct ChannelValues {
    double rx = 0, tx = 0, ctcssRx = 0, ctcssTx = 0;
    char power = 'H';
    std::string display;
};

// The reverse of channel_of; the two must cover the same fields, or a value would be lost when a
// channel is copied through ChannelValues. The index counts from 0 and is not checked here, so
// callers keep it below MAX_CHANNELS.
void put_channel(RadioRecord& r, int i, const ChannelValues& v) {
    r.rxFreqMHz[i] = v.rx;
    r.txFreqMHz[i] = v.tx;
    r.ctcssRxHz[i] = v.ctcssRx;
    r.ctcssTxHz[i] = v.ctcssTx;
    set_text(r.txPower[i], sizeof r.txPower[i], std::string(1, v.power));
    set_text(r.displayCode[i], sizeof r.displayCode[i], v.display);
}

// Takes just the first byte of the power text. An empty power text therefore arrives as a NUL
// character, which both exports turn into an empty field.
ChannelValues channel_of(const RadioRecord& r, int i) {
    ChannelValues v;
    v.rx = r.rxFreqMHz[i];
    v.tx = r.txFreqMHz[i];
    v.ctcssRx = r.ctcssRxHz[i];
    v.ctcssTx = r.ctcssTxHz[i];
    v.power = r.txPower[i][0];
    v.display = text_of(r.displayCode[i], sizeof r.displayCode[i]);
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

// Gathers the refusals of one row, so that a user sees every reason at once instead of the first.
// The row is accepted if issues is still empty after the checks.
struct RowCheck {
    const std::string& input;
    int line;
    // The start of the messages' field names. While it is empty the row's number has not been
    // refused, and the import then fills in the channel number.
    std::string channel;  // "channel 12"
    std::vector<ImportIssue> issues;
    void refuse(const std::string& field, const std::string& value, const std::string& rule) {
        issues.push_back({input, line, 0, channel + " " + field, value, rule});
    }
    // Passes on refusals alone; a verdict that merely warns has to be handled by the caller, as
    // the frequency check does.
    void verdict(const std::string& field, const std::string& value, const RuleVerdict& v) {
        if (v.refused()) refuse(field, value, v.reason);
    }
};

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
        // Field order here must follow CSV_HEADER, since the import finds values by the header's
        // names. Going through c_str() makes a NUL power an empty text instead of a NUL byte in
        // the output.
        out += std::to_string(i + 1) + "," + shortest_number(v.rx, true) + "," + shortest_number(v.tx, true) + "," +
               shortest_number(v.ctcssRx, true) + "," + shortest_number(v.ctcssTx, true) + "," +
               csv_field(text_to_utf8(std::string(1, v.power).c_str())) + "," + csv_field(text_to_utf8(v.display)) +
               "\r\n";
    }
    return out;
}

std::string export_chirp_csv(const RadioRecord& r) {
    std::string out = std::string(CHIRP_HEADER) + "\r\n";
    const int n = section_in_use(r, Section::Channel);
    // A step of zero or less cannot be written as a tuning step, so a fixed 5.00 takes its place
    // in the column.
    const std::string step = r.synthStepKHz > 0 ? fixed(r.synthStepKHz, 2) : "5.00";
    for (int i = 0; i < n; ++i) {
        const ChannelValues v = channel_of(r, i);
        std::string duplex, offset = fixed(0, 6);
        // This test must come first: with Power X and Tx 146.34 under Rx 146.94, the last branch
        // would write "split", and the row would look like a channel that transmits. A channel
        // with both frequencies 0 meets none of the branches and keeps an empty Duplex.
        if (v.power == 'X' && v.tx != 0.0) {
            // Transmitter off: CHIRP shows it as not transmitting, and the
            // Tx frequency it keeps goes in Offset (read back with Power X).
            duplex = "off";
            offset = fixed(v.tx, 6);
        } else if (v.tx == 0.0 && v.rx != 0.0) {
            duplex = "off";  // receive only
        } else if (v.tx != v.rx) {
            // Tx is written whole and not as a shift, so no sum has to be rounded when it is read
            // back: Rx 146.94 with Tx 146.34 gives split and 146.340000.
            duplex = "split";
            offset = fixed(v.tx, 6);
        }
        // Values for tone columns the channel does not use; the Tone column tells a reader which
        // of them count. The import falls back on the same 88.5 and Tone->Tone when a column is
        // absent.
        std::string tone, rTone = "88.5", cTone = "88.5", cross = "Tone->Tone";
        // From the simplest case to the most general: Tx tone alone is Tone, equal tones are TSQL,
        // two different tones are Cross with Tone->Tone, and an Rx tone alone is Cross with
        // ->Tone. Tx 100.0 and Rx 123.0, for example, give Cross, 100.0 and 123.0. Equal tones
        // must be tested before the general Tx case, or they would be written as Cross.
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
        const std::string power = v.power ? std::string(1, v.power) : std::string();
        out += std::to_string(i + 1) + "," + csv_field(text_to_utf8(v.display)) + "," + fixed(v.rx, 6) + "," + duplex +
               "," + offset + "," + tone + "," + rTone + "," + cTone + ",023,NN,023," + cross + ",FM," + step + ",," +
               csv_field(text_to_utf8(power)) + ",,,,,\r\n";
    }
    return out;
}

// ---------------------------------------------------------------- import
ImportResult import_channels(std::string_view text, bool chirp, const std::string& inputName, const RadioRecord* base,
                             RadioRecord& out, const ImportOptions& options) {
    ImportResult result;
    auto whole_refusal = [&](int line, const std::string& rule, bool readable = true) {
        result.readable = readable;
        result.refusals.push_back({inputName, line, 0, "", "", rule});
        return result;
    };

    // Work goes on in this copy. With a base, everything the CSV does not speak of stays as the
    // base has it and options.model is not looked at; without one, the defaults are used and the
    // model must be named, because the band check depends on it.
    RadioRecord made{};
    if (base) {
        made = *base;
    } else {
        default_record(made);
        if (options.model.empty()) return whole_refusal(0, "a new configuration needs a model (--model)");
        const int m = model_index(options.model.c_str());
        if (m < 0) return whole_refusal(0, "model " + options.model + ": not a model V410, V460 or V480");
        set_text(made.modelName, sizeof made.modelName, options.model);
        made.synthStepKHz = model_row(m)->step2KHz;
    }
    // Looked up again from the record, since a base brings its own model name. The frequency
    // checks below dereference this pointer, so the import cannot go on without it.
    const ModelRow* model = model_row(model_index(made.modelName));
    if (!model) return whole_refusal(0, "the base configuration has no radio model");

    const CsvText csv = read_csv(text);
    if (!csv.error.empty()) return whole_refusal(csv.errorLine, csv.error, false);

    // The header: the first record that is neither blank nor a comment.
    size_t first = 0;
    // The # is looked for in the first byte of the untrimmed first field, so a blank before it
    // makes the row an ordinary one. The same test is used for the header search and both passes;
    // they must agree, or places and rows would no longer match.
    auto skipped = [&](const CsvRecord& r) {
        return blank_record(r) || (!r.fields.empty() && !r.fields[0].empty() && r.fields[0][0] == '#');
    };
    while (first < csv.records.size() && skipped(csv.records[first])) ++first;
    if (first == csv.records.size()) return whole_refusal(0, "no header line", false);
    Columns cols;
    const CsvRecord& header = csv.records[first];
    // emplace keeps the first of two columns with the same name. Columns may stand in any order,
    // and unknown ones are stored but not read.
    for (size_t c = 0; c < header.fields.size(); ++c) cols.at.emplace(trim(header.fields[c]), c);
    if (chirp ? !cols.has("Frequency") : !(cols.has("channel") && cols.has("rx_mhz")))
        return whole_refusal(
            header.line,
            chirp ? "no Frequency column: not a CHIRP CSV header" : std::string("not the header ") + CSV_HEADER, false);

    // Rows per unusable text, so that a hundred rows with ordinary station names do not give a
    // hundred warnings when they share a name or power.
    std::map<std::string, int> unknownNames, unknownPowers;
    // A row that passed: the channel (from 0) it gives, or for CHIRP its
    // place in Location order; whether its Name and Power keep the channel's.
    struct Taken {
        int index;
        ChannelValues values;
        long location;
        bool keepName, keepPower;
    };
    std::vector<Taken> channels;
    // Channel numbers already seen in this program's own layout; it serves both to refuse repeats
    // and, at the end, to find the gaps. CHIRP rows do not enter it.
    std::set<long> numbers;

    // CHIRP: channels follow the Location order. Each row's place in it (the
    // channel it gets when every row is taken), from a first pass; a row
    // whose Location is no whole number from 0, or repeats one, has none.
    const bool located = chirp && cols.has("Location");
    // Keyed by the record's position in csv.records, which both passes share. A record is either
    // in locationOf and placeOf or in locationFault, not in both.
    std::map<size_t, long> locationOf;  // record -> Location
    std::map<size_t, int> placeOf;      // record -> place in Location order (from 0)
    std::map<size_t, std::string> locationFault;
    if (chirp) {
        std::map<long, size_t> byLocation;
        int order = 0;
        for (size_t k = first + 1; k < csv.records.size(); ++k) {
            if (skipped(csv.records[k])) continue;
            cols.row = &csv.records[k];
            // Without a Location column the row order itself serves as the location, so the rest
            // of the code needs no second path.
            long location = order++;
            if (located) {
                const auto n = parse_whole(cols.get("Location"));
                if (!n || *n < 0) {
                    locationFault[k] = "not a whole number from 0";
                    continue;
                }
                // The first row with a Location keeps its place; the later one is refused.
                if (byLocation.count(*n)) {
                    locationFault[k] = "given twice";
                    continue;
                }
                location = *n;
            }
            byLocation[location] = k;
            locationOf[k] = location;
        }
        // The map is sorted by Location, so counting through it gives the places: Locations 5, 0
        // and 12 in that row order get places 1, 0 and 2.
        int place = 0;
        for (const auto& [location, k] : byLocation) placeOf[k] = place++;
    }

    int rows = 0;
    for (size_t k = first + 1; k < csv.records.size(); ++k) {
        const CsvRecord& rec = csv.records[k];
        if (skipped(rec)) continue;
        cols.row = &rec;
        ++rows;
        RowCheck check{inputName, rec.line, "", {}};
        // A stand-by index for a row whose number is refused: the row is still checked to the end,
        // so its other faults are reported in the same run.
        int index = rows - 1;
        if (!chirp) {
            const auto n = parse_whole(cols.get("channel"));
            if (!n || *n < 1 || *n > MAX_CHANNELS) {
                check.channel = "channel";
                check.refuse("number", cols.get("channel"), "not 1 to 100");
            } else if (!numbers.insert(*n).second) {
                check.channel = "channel";
                check.refuse("number", cols.get("channel"), "given twice");
            } else {
                index = static_cast<int>(*n - 1);
            }
        } else if (auto fault = locationFault.find(k); fault != locationFault.end()) {
            check.channel = "row " + std::to_string(rows);
            check.refuse("Location", cols.get("Location"), fault->second);
        } else {
            // Places count rows that later turn out to be refused as well, so the limit of 100
            // applies to the rows given and not to those accepted.
            index = placeOf[k];
            if (index >= MAX_CHANNELS) {
                check.channel = "row " + std::to_string(rows);
                check.refuse("Location", cols.get("Location"), "more than 100 channels");
            }
        }
        if (check.channel.empty()) check.channel = "channel " + std::to_string(index + 1);

        ChannelValues v;
        {
            RadioRecord defaults{};
            default_record(defaults);
            // Starting values for columns the CSV lacks. The default display code follows the
            // channel number, so channel 12 starts with "12"; an index past the last channel,
            // possible on a refused row, reads channel 0 to stay inside the arrays.
            v = channel_of(defaults, index < MAX_CHANNELS ? index : 0);
        }
        // Reads one number column. On failure it records a refusal under `field` and leaves the
        // target as it was; the result tells the caller whether the value may be used.
        auto real = [&](const char* column, const char* field, double& into, const char* otherwise) {
            const std::string t = cols.get(column, otherwise);
            const auto d = parse_real(t);
            if (!d) {
                check.refuse(field, t, "not a number");
                return false;
            }
            into = *d;
            return true;
        };
        bool keepName = false, keepPower = false;

        if (!chirp) {
            real("rx_mhz", "rx_mhz", v.rx, "0");
            real("tx_mhz", "tx_mhz", v.tx, "0");
            real("ctcss_rx_hz", "ctcss_rx_hz", v.ctcssRx, "0");
            real("ctcss_tx_hz", "ctcss_tx_hz", v.ctcssTx, "0");
            if (cols.has("power")) {
                const auto p = utf8_to_text(cols.get("power"));
                if (!p || p->size() != 1 || tx_power_rule((*p)[0]).refused())
                    check.refuse("power", cols.get("power"), "not a power letter H, M, L or X");
                else
                    v.power = (*p)[0];
            }
            if (cols.has("display")) {
                const auto d = utf8_to_text(cols.get("display"));
                // The length is tested before the rule, and the rule is given the size with its
                // closing NUL, as if the text lay in a record field.
                if (!d || d->size() > 3 || display_code_rule(d->c_str(), d->size() + 1).refused())
                    check.refuse("display", cols.get("display"),
                                 "not two display characters of 0..9, A, b, c, h, E, _");
                else
                    v.display = *d;
            }
        } else {
            // Name and Power that this radio has no use for keep the channel's
            // value, which is known once the rows are numbered.
            if (cols.has("Name")) {
                const std::string name = cols.get("Name");
                const auto d = utf8_to_text(name);
                if (d && d->size() <= 3 && !display_code_rule(d->c_str(), d->size() + 1).refused()) {
                    v.display = *d;
                } else {
                    keepName = true;
                    ++unknownNames[name];
                }
            }
            // Power has to be read before Duplex, because "off" means something different with
            // Power X.
            if (cols.has("Power")) {
                const std::string p = cols.get("Power");
                if (const char letter = chirp_power_letter(p)) {
                    v.power = letter;
                } else {
                    keepPower = true;
                    ++unknownPowers[p];
                }
            }

            real("Frequency", "rx_mhz", v.rx, "");
            double offset = 0;
            const std::string offsetText = cols.get("Offset");
            if (!offsetText.empty()) real("Offset", "Offset", offset, "0");
            const std::string duplex = cols.get("Duplex");
            if (duplex.empty()) {
                v.tx = v.rx;
            } else if (duplex == "split") {
                // An Offset of 0 would become Tx 0, which means receive only, so a split row
                // without a real Tx frequency is refused instead of silently losing its
                // transmitter.
                if (offsetText.empty() || offset == 0.0)
                    check.refuse("Duplex", duplex, "split needs the Tx frequency in Offset");
                v.tx = offset;
            } else if (duplex == "+") {
                // Here Offset is a distance and not a frequency: Rx 146.94 with "-" and 0.6 gives
                // Tx 146.34.
                v.tx = v.rx + offset;
            } else if (duplex == "-") {
                v.tx = v.rx - offset;
            } else if (duplex == "off") {
                // Not transmitting: receive only (Tx 0), or with Power X the
                // transmitter off and the Tx frequency it keeps in Offset.
                v.tx = !keepPower && v.power == 'X' ? offset : 0.0;
            } else {
                check.refuse("Duplex", duplex, "not \"\", split, +, - or off");
            }
            // "+"/"-" sums carry binary noise; the raster is whole hertz.
            if (duplex == "+" || duplex == "-") v.tx = std::round(v.tx * 1e6) / 1e6;

            const std::string tone = cols.get("Tone");
            const std::string cross = cols.get("CrossMode", "Tone->Tone");
            double rTone = 0, cTone = 0;
            // Both tone columns are parsed whatever the Tone column says, so an unreadable number
            // in either refuses the row even when the tone is not used.
            const bool rOk = real("rToneFreq", "rToneFreq", rTone, "88.5");
            const bool cOk = real("cToneFreq", "cToneFreq", cTone, "88.5");
            // Clears the defaults, so that an empty Tone leaves the channel without tones and each
            // mode below sets just the ones it needs.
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
            const std::string mode = cols.get("Mode", "FM");
            // NFM is accepted but not stored; ChannelValues has no field for the mode.
            if (mode != "FM" && mode != "NFM") check.refuse("Mode", mode, "not FM or NFM");
        }

        // The field rules of the channel form, the model's band, and what
        // the radio's commands carry.
        for (auto [field, f] : {std::pair<const char*, double>{"rx_mhz", v.rx}, {"tx_mhz", v.tx}}) {
            // The checks run in order, and a field gets at most one refusal from them: the form's
            // rule, then the band, then the wire form. A frequency of 0 means none and passes the
            // band test. 146.1250001 can pass the first two and fail the third, because the radio
            // would hold 146.125.
            const RuleVerdict rv = channel_frequency_rule(f, model);
            check.verdict(field, shortest_number(f, true), rv);
            if (!rv.refused() && f != 0.0 && (f < model->bandMinMHz || f > model->bandMaxMHz))
                check.refuse(field, shortest_number(f, true), "outside the " + std::string(model->name) + " band");
            else if (!rv.refused())
                check.verdict(field, shortest_number(f, true), wire_rule(*find_field(Section::Channel, field), f));
            if (!rv.refused() && rv.outcome == RuleOutcome::Warn && (f >= model->bandMinMHz && f <= model->bandMaxMHz))
                result.warnings.push_back(ImportIssue{inputName, rec.line, 0, check.channel + " " + field,
                                                      shortest_number(f, true), rv.reason}
                                              .text());
        }
        for (auto [field, t] : {std::pair<const char*, double>{"ctcss_rx_hz", v.ctcssRx}, {"ctcss_tx_hz", v.ctcssTx}}) {
            // The wire form is tried on a tone the rule accepts, so one bad tone gives one
            // message. 67.04, for instance, would be held as 67.0 and is refused for it.
            // find_field is dereferenced unchecked, so the names in these two loops must be names
            // in the catalogue.
            const RuleVerdict tv = ctcss_tone_rule(t);
            check.verdict(field, shortest_number(t, true),
                          tv.refused() ? tv : wire_rule(*find_field(Section::Channel, field), t));
        }

        // One issue is enough to drop the row. With skipRefused its issues become warnings and the
        // import can still succeed; otherwise they are refusals, and the loop goes on so that the
        // remaining rows are reported too.
        if (!check.issues.empty()) {
            for (auto& issue : check.issues) {
                if (options.skipRefused)
                    result.warnings.push_back(issue.text() + " (row left out)");
                else
                    result.refusals.push_back(std::move(issue));
            }
            continue;
        }
        // A CHIRP row that gets here has an entry in locationOf, since a row with a Location fault
        // has been refused above.
        channels.push_back({index, v, chirp ? locationOf[k] : 0, keepName, keepPower});
    }
    for (const auto& [name, count] : unknownNames)
        result.warnings.push_back(escape_control(inputName) + ": Name \"" + escape_control(name) +
                                  "\" is no display code of this radio; " +
                                  (base ? "the channel keeps its display code" : "the default display code is kept") +
                                  " (" + std::to_string(count) + (count == 1 ? " row)" : " rows)"));
    for (const auto& [power, count] : unknownPowers)
        result.warnings.push_back(escape_control(inputName) + ": Power \"" + escape_control(power) +
                                  "\" is not High, Med, Low, H, M, L or X; " +
                                  (base ? "the channel keeps its power" : "the default power H is kept") + " (" +
                                  std::to_string(count) + (count == 1 ? " row)" : " rows)"));
    // Judged after the last row, so the caller gets the full list of refusals with nothing
    // applied. With skipRefused this list is empty, and the next line catches the case where every
    // row was left out.
    if (!result.refusals.empty()) return result;
    if (channels.empty()) return whole_refusal(0, "no channel rows");

    if (chirp) {
        // Numbered 1, 2, ... in Location order; a refused row left out
        // moves the later ones up, and the warning says so.
        std::stable_sort(channels.begin(), channels.end(),
                         [](const Taken& a, const Taken& b) { return a.index < b.index; });
        RadioRecord defaults{};
        default_record(defaults);
        // Where kept names and powers come from. They can be filled in just now, because they
        // belong to the channel's final number, which is known after the refused rows have dropped
        // out.
        const RadioRecord& keeper = base ? *base : defaults;
        std::vector<std::string> moved;
        size_t differing = 0;
        for (size_t n = 0; n < channels.size(); ++n) {
            Taken& t = channels[n];
            t.index = static_cast<int>(n);
            const ChannelValues kept = channel_of(keeper, t.index);
            if (t.keepName) t.values.display = kept.display;
            if (t.keepPower) t.values.power = kept.power;
            // Locations may start at 0 while channels start at 1, so Locations 0, 1, 2 become
            // channels 1, 2, 3 and all three differ. Locations 1, 2, 5 give one difference:
            // Location 5 is channel 3. Without a Location column there is nothing to compare.
            if (located && t.location != t.index + 1) {
                ++differing;
                // Three examples are enough for the warning; differing still counts them all, and
                // the list ends in "..." when there are more.
                if (moved.size() < 3)
                    moved.push_back("Location " + std::to_string(t.location) + " is channel " +
                                    std::to_string(t.index + 1));
            }
        }
        if (differing > 0) {
            std::string list;
            for (const std::string& m : moved) list += (list.empty() ? "" : ", ") + m;
            if (differing > moved.size()) list += ", ...";
            result.warnings.push_back(escape_control(inputName) + ": channels numbered 1 to " +
                                      std::to_string(channels.size()) + " in the order of their Locations; " +
                                      std::to_string(differing) + (differing == 1 ? " differs" : " differ") +
                                      " from its Location (" + list + ")");
        }
    }

    int count = 0;
    for (const Taken& t : channels) {
        put_channel(made, t.index, t.values);
        // The count is the highest channel number and not the number of rows: rows for channels 1,
        // 2 and 5 give 5, and channels 3 and 4 are then filled below.
        count = std::max(count, t.index + 1);
    }
    if (!chirp) {
        // channels the CSV leaves out between its rows take the defaults
        RadioRecord defaults{};
        default_record(defaults);
        // A number stays in the set even if its row was refused later and left out; such a channel
        // is not reset here and keeps what the copy held before.
        for (int i = 0; i < count; ++i)
            if (!numbers.count(i + 1)) put_channel(made, i, channel_of(defaults, i));
    }
    made.channelCount = static_cast<int16_t>(count);
    // The one place where the caller's record changes. The base is not read after this, so out may
    // be the same record as the base.
    out = made;
    return result;
}
