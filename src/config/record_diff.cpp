#include "config/record_diff.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

std::string shortest(double v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

bool same(const FieldValue& x, const FieldValue& y) {
    if (x.index() != y.index()) return false;
    if (const double* d = std::get_if<double>(&x)) {
        const double e = std::get<double>(y);
        return std::memcmp(d, &e, sizeof e) == 0 || *d == e;  // 0.0 and -0.0 alike
    }
    return x == y;
}

std::string label_of(const CatalogueField& f, int number) {
    std::string l;
    if (section_numbered(f.section)) l = std::string(section_label(f.section)) + " " + std::to_string(number) + " ";
    else if (f.section == Section::Selcall || f.section == Section::Options)
        l = std::string(section_label(f.section)) + " ";
    return l + f.label;
}

}  // namespace

std::string FieldChange::line() const { return label + ": " + a + " -> " + b; }
std::string FieldChange::verification_line() const { return label + ": sent " + a + ", radio holds " + b; }

std::vector<FieldChange> diff_records(const RadioRecord& a, const RadioRecord& b, bool all) {
    std::vector<FieldChange> out;
    for (Section s : {Section::Radio, Section::Channel, Section::Group, Section::MemoryKey, Section::Selcall,
                      Section::Options}) {
        const int count = all ? section_slots(s) : std::max(section_in_use(a, s), section_in_use(b, s));
        for (int i = 0; i < count; ++i) {
            for (const auto& f : field_catalogue()) {
                if (f.section != s) continue;
                const FieldValue va = get_value(a, f, i), vb = get_value(b, f, i);
                if (same(va, vb)) continue;
                FieldChange c{field_key(f, i + 1), label_of(f, i + 1), value_text(f, va), value_text(f, vb)};
                if (c.a == c.b && std::holds_alternative<double>(va)) {  // apart only in the last digits
                    c.a = shortest(std::get<double>(va)) + " " + f.unit;
                    c.b = shortest(std::get<double>(vb)) + " " + f.unit;
                }
                out.push_back(std::move(c));
            }
        }
    }
    return out;
}

std::string difference_notice(const std::vector<FieldChange>& changes, size_t width) {
    if (changes.empty()) return {};
    const std::string count = changes.size() == 1 ? std::string() : " (" + std::to_string(changes.size()) + " fields differ)";
    std::string first = changes.front().verification_line();
    if (first.size() + count.size() > width) {
        // keep the field's name, shorten the values
        first = changes.front().label + " differs";
        if (first.size() + count.size() > width) first.resize(width > count.size() ? width - count.size() : 0);
    }
    return (first + count).substr(0, width);
}
