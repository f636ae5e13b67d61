/*
 * Fills a small text template with a radio's values and sends the result to a printer. One
 * scanner, walk, serves both the check and the filling, so the two agree on what a sound template
 * is. label_printer_ready tries template and target before a run; print_label reads the template
 * again for each label, so a file changed in between is caught there and comes back as a reason in
 * words.
 */
#include "cli/fleet_label.h"

#include <array>
#include <string_view>

#include "cli/fleet_context.h"

namespace fleet {

namespace {

// The placeholders of a label template, each once.
constexpr std::array<std::string_view, 5> PLACEHOLDERS = {"unit", "identity", "fleet", "plan_version", "date"};

// The date is what is left over, not a match. walk passes on names found in PLACEHOLDERS only, so
// a name added there without a branch here would print the date.
std::string value_of(std::string_view name, const LabelValues& v) {
    if (name == "unit") return v.unit;
    if (name == "identity") return v.identity;
    if (name == "fleet") return v.fleet;
    if (name == "plan_version") return v.planVersion;
    return v.date;
}

bool known(std::string_view name) {
    for (std::string_view p : PLACEHOLDERS)
        if (p == name) return true;
    return false;
}

std::string placeholder_list() {
    std::string s;
    for (std::string_view p : PLACEHOLDERS) s += (s.empty() ? "{" : ", {") + std::string(p) + "}";
    return s;
}

// Walk a template: each piece of text and each placeholder in turn; false
// with *why at the first fault.
template <class Text, class Placeholder>
bool walk(const std::string& t, Text text, Placeholder placeholder, std::string* why) {
    int line = 1;
    auto fault = [&](const std::string& what) {
        if (why) *why = "line " + std::to_string(line) + ": " + what;
        return false;
    };
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '\n') ++line;
        // Doubled braces are tested before single ones, and the extra ++i skips the second of the
        // pair. So {{{unit}}} gives a brace, the unit and a brace.
        if (c == '{' && i + 1 < t.size() && t[i + 1] == '{') {
            text('{');
            ++i;
        } else if (c == '}' && i + 1 < t.size() && t[i + 1] == '}') {
            text('}');
            ++i;
        } else if (c == '{') {
            // Stopping at a newline too keeps a placeholder on one line, and a fault names the
            // line of its opening brace. For {unit} at 0, end is 5, the name is the 4 characters
            // from 1, and the scan goes on at 6.
            const size_t end = t.find_first_of("{}\n", i + 1);
            if (end == std::string::npos || t[end] != '}')
                return fault("a brace is left open (write {{ for a brace of the label)");
            const std::string name = t.substr(i + 1, end - i - 1);
            if (!known(name))
                return fault("{" + escape_control(name) + "} is no placeholder; there are " + placeholder_list());
            placeholder(name);
            i = end;
        } else if (c == '}') {
            return fault("a brace closes nothing (write }} for a brace of the label)");
        } else {
            text(c);
        }
    }
    return true;
}

}  // namespace

std::string identity_label(const std::string& key, const std::string& value) {
    int number = 0;
    const CatalogueField* f = find_field(key, &number);
    if (!f) return key + " " + value;
    std::string label = f->label;
    if (section_numbered(f->section))
        label = std::string(section_label(f->section)) + " " + std::to_string(number) + " " + label;
    return label + " " + value;
}

std::string label_template_problem(const std::string& text) {
    std::string why;
    // Each fault begins with its line number, so an empty why means a sound template.
    walk(
        text, [](char) {}, [](const std::string&) {}, &why);
    return why;
}

std::string fill_label(const std::string& text, const LabelValues& values) {
    std::string out;
    // The result of walk is dropped, so the template must have been checked first: at a fault the
    // label would just end there.
    walk(
        text, [&](char c) { out += c; }, [&](const std::string& name) { out += value_of(name, values); }, nullptr);
    return out;
}

int label_template(const CliRequest& r, CliNotifier& notifier, std::string* text) {
    if (r.labelTemplate.empty()) {
        *text = DEFAULT_LABEL_TEMPLATE;
        return EXIT_DONE;
    }
    std::string read;
    if (int e = read_text(r.labelTemplate, read, notifier)) return e;
    if (const std::string why = label_template_problem(read); !why.empty()) {
        notifier.say(NoticeKind::Error,
                     "Error, the label template " + shown_name(r.labelTemplate) + ": " + why + "; no radio was asked.");
        return EXIT_USAGE;
    }
    *text = std::move(read);
    return EXIT_DONE;
}

std::string print_label(const CliRequest& request, const FleetContext& ctx, const std::string& unit,
                        const std::string& identity) {
    KeptNotifier quiet;
    std::string tmpl;
    if (label_template(request, *quiet, &tmpl) != EXIT_DONE) {
        for (const CliMessage& m : quiet.messages())
            if (m.kind == NoticeKind::Error) return "its template can no longer be read (" + m.text + ")";
        return "its template can no longer be read";
    }
    LabelValues v;
    // Values are escaped because a raw control character in a name or identity would reach the
    // printer and could upset the layout.
    v.unit = escape_control(unit);
    v.identity = escape_control(identity_label(ctx.fleet.identityKey, identity));
    v.fleet = escape_control(ctx.fleet.name);
    v.planVersion = std::to_string(ctx.current.version);
    v.date = utc_time_now().substr(0, 10);
    // The form feed ends the page, so the next label starts on a new one.
    const std::string text = fill_label(tmpl, v) + "\f";
    std::lock_guard<std::mutex> lock(g_labelMutex);
    std::unique_ptr<Printer> printer = make_printer(request.labelPrinter);
    printer->set_job_title("zeprad label " + unit);
    if (!printer->open()) return printer->failure().empty() ? "it cannot be opened" : printer->failure();
    const bool sent = printer->write(text.data(), text.size());
    // The reason of a failed write is taken before close, which runs either way, and is not
    // replaced by one from close. A close that fails after a good write still counts as a label
    // not printed.
    std::string why = sent ? std::string() : printer->failure();
    const bool closed = printer->close();
    if (sent && !closed) why = printer->failure();
    if (sent && closed) return std::string();
    return why.empty() ? "it stopped taking the label" : why;
}

int label_printer_ready(const CliRequest& r, CliNotifier& notifier) {
    // Without a printer no label is made, so the template is not read either.
    if (r.labelPrinter.empty()) return EXIT_DONE;
    std::string tmpl;
    if (int e = label_template(r, notifier, &tmpl)) return e;
    const std::string why = printer_target_problem(r.labelPrinter);
    if (why.empty()) return EXIT_DONE;
    notifier.say(NoticeKind::Error, "Error, the label printer " + shown_name(r.labelPrinter) +
                                        " cannot take labels: " + why + "; no radio was asked.");
    return EXIT_USAGE;
}

}  // namespace fleet
