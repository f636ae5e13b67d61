/*
 * Compares two configurations through the field catalogue and words the differences for people.
 * diff_records walks the sections and their slots, compares values with same, and has field_change
 * build an entry for each pair that differs. The entry carries both texts, and its line methods
 * and difference_notice only arrange those. In the verification wording the first record is the
 * one sent and the second the one read back, so the argument order matters.
 */
#include "config/record_diff.h"
#include "platform/number_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

bool same(const FieldValue& x, const FieldValue& y) {
    if (x.index() != y.index()) return false;
    if (const double* d = std::get_if<double>(&x)) {
        const double e = std::get<double>(y);
        // The byte comparison makes a NaN equal to an identical NaN, which == never does; without
        // it such a field would be listed as changed against itself.
        return std::memcmp(d, &e, sizeof e) == 0 || *d == e;  // 0.0 and -0.0 alike
    }
    return x == y;
}

std::string label_of(const CatalogueField& f, int number) {
    std::string l;
    if (section_numbered(f.section))
        l = std::string(section_label(f.section)) + " " + std::to_string(number) + " ";
    else if (f.section == Section::Selcall || f.section == Section::Options)
        l = std::string(section_label(f.section)) + " ";
    return l + f.label;
}

}  // namespace

std::string FieldChange::line() const { return label + ": " + a + " -> " + b; }
std::string FieldChange::verification_line() const { return label + ": sent " + a + ", radio holds " + b; }

FieldChange field_change(const CatalogueField& f, int index, const RadioRecord& a, const RadioRecord& b) {
    const FieldValue va = get_value(a, f, index), vb = get_value(b, f, index);
    // Slots count from 0 here and from 1 in keys and labels: index 11 of a channel field becomes
    // "channel[12]" and "channel 12".
    FieldChange c{field_key(f, index + 1), label_of(f, index + 1), value_text(f, va), value_text(f, vb), &f, va, vb};
    if (c.a == c.b && !same(va, vb) && std::holds_alternative<double>(va)) {
        // Apart only in digits the usual text does not show: each side with
        // all the digits it needs, or the usual text where that has more.
        for (auto [text, v] : {std::pair{&c.a, std::get<double>(va)}, std::pair{&c.b, std::get<double>(vb)}}) {
            const std::string exact = shortest_number(v) + " " + f.unit;
            if (exact.size() > text->size()) *text = exact;
        }
    }
    return c;
}

std::vector<FieldChange> diff_records(const RadioRecord& a, const RadioRecord& b, bool all) {
    std::vector<FieldChange> out;
    for (Section s :
         {Section::Radio, Section::Channel, Section::Group, Section::MemoryKey, Section::Selcall, Section::Options}) {
        // The larger count is taken so that a channel on one side only still shows: with 10
        // channels in a and 12 in b, slots 0 to 11 are compared.
        const int count = all ? section_slots(s) : std::max(section_in_use(a, s), section_in_use(b, s));
        for (int i = 0; i < count; ++i) {
            for (const auto& f : field_catalogue()) {
                if (f.section != s) continue;
                if (same(get_value(a, f, i), get_value(b, f, i))) continue;
                out.push_back(field_change(f, i, a, b));
            }
        }
    }
    return out;
}

std::string difference_notice(const std::vector<FieldChange>& changes, size_t width) {
    if (changes.empty()) return {};
    const std::string count =
        changes.size() == 1 ? std::string() : " (" + std::to_string(changes.size()) + " fields differ)";
    std::string first = changes.front().verification_line();
    if (first.size() + count.size() > width) {
        // keep the field's name, shorten the values
        first = changes.front().label + " differs";
        // The count is kept whole and the name is cut: at width 78, " (3 fields differ)" takes 18
        // columns and leaves 60. If the count alone fills the width, the name goes and the final
        // substr trims the rest.
        if (first.size() + count.size() > width) first.resize(width > count.size() ? width - count.size() : 0);
    }
    return (first + count).substr(0, width);
}
