// A result's rows, read by their columns' names.
#include <charconv>
#include <limits>
#include <system_error>

#include "platform/text_escape.h"
#include "store/connection.h"

// Gives -1 for a name that is absent or appears twice, which find() turns into a damaged status.
int SqlResult::column(std::string_view name) const {
    int found = -1;
    for (size_t c = 0; c < columns.size(); ++c) {
        if (columns[c] != name) continue;
        if (found >= 0) return -1;  // two of that name: neither is the one meant
        found = static_cast<int>(c);
    }
    return found;
}

SqlCells SqlResult::row(size_t i) const { return SqlCells(*this, i); }

// Takes an optional minus and decimal digits only: a plus sign, a space or a lone "-" is refused,
// and *out is then left as it was.
bool parse_sql_integer(std::string_view text, int64_t* out) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    if (i == text.size()) return false;
    // Gathered as a negative number, so that INT64_MIN fits.
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        // Checks before multiplying, since signed overflow is undefined. With v at
        // -922337203685477580, a digit 8 still fits and gives INT64_MIN; for 9 the limit is
        // -922337203685477579, so it is refused.
        if (v < (std::numeric_limits<int64_t>::min() + digit) / 10) return false;
        v = v * 10 - digit;
    }
    if (!negative) {
        // "9223372036854775808" without a minus gets here as INT64_MIN, which has no positive
        // counterpart in int64_t.
        if (v == std::numeric_limits<int64_t>::min()) return false;
        v = -v;
    }
    *out = v;
    return true;
}

void SqlCells::damaged(std::string_view column, const std::string& why) {
    if (!status_.ok()) return;  // the first one says it
    status_ = StoreStatus::fail(StoreCode::Damaged, "the store is damaged: a row's " + std::string(column) + " " + why);
}

// A null pointer means no such cell, with the damage noted; a NULL in the store is a valid pointer
// to an empty optional.
const std::optional<std::string>* SqlCells::find(std::string_view column) {
    const int c = result_.column(column);
    if (c < 0 || row_ >= result_.rows.size() || static_cast<size_t>(c) >= result_.rows[row_].size()) {
        damaged(column, "is not among the columns read");
        return nullptr;
    }
    return &result_.rows[row_][static_cast<size_t>(c)];
}

std::optional<std::string> SqlCells::cell(std::string_view column) {
    const std::optional<std::string>* v = find(column);
    return v ? *v : std::nullopt;
}

// NULL reads as empty text without marking damage, unlike in integer() and real(); cell() keeps
// the two apart.
std::string SqlCells::text(std::string_view column) {
    const std::optional<std::string>* v = find(column);
    return v && *v ? **v : std::string();
}

namespace {
std::string shown_cell(const std::string& v) {
    return "\"" + escape_control(v.substr(0, 40)) + (v.size() > 40 ? "...\"" : "\"");
}
}  // namespace

// On damage it returns 0, which looks like a real value, so status() has to be checked after the
// reads.
int64_t SqlCells::integer(std::string_view column) {
    const std::optional<std::string>* v = find(column);
    if (!v) return 0;
    if (!*v) {
        damaged(column, "is empty (NULL), where a whole number belongs");
        return 0;
    }
    int64_t n = 0;
    if (!parse_sql_integer(**v, &n)) {
        damaged(column, "is " + shown_cell(**v) + ", which is not a whole number");
        return 0;
    }
    return n;
}

double SqlCells::real(std::string_view column) {
    const std::optional<std::string>* v = find(column);
    if (!v) return 0;
    if (!*v) {
        damaged(column, "is empty (NULL), where a number belongs");
        return 0;
    }
    // In any locale: a decimal point, never a comma.
    const std::string& t = **v;
    double d = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), d);
    // from_chars stops at the first character it cannot use: "1,5" gives 1 and ends at the comma.
    // Only a parse that reaches the end of the text counts.
    if (t.empty() || error != std::errc() || end != t.data() + t.size()) {
        damaged(column, "is " + shown_cell(t) + ", which is not a number");
        return 0;
    }
    return d;
}
