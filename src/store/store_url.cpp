// Where a store is: its URL, the default, and the URL as it may be shown.
//
// A PostgreSQL connection string is read by libpq's own parser
// (PQconninfoParse: key=value strings and URIs alike), and shown rebuilt
// from what it parsed, with every secret field (libpq marks them: the
// password) given as ***. A string libpq cannot parse is never shown, and
// libpq's texts about one are shown without the parts they quote from it.
#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "platform/system_paths.h"
#include "store/connection.h"
#include "store/store.h"

namespace {

// Matches only at index 0 and is case-sensitive, so "SQLITE:a" is not taken for the sqlite scheme.
bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool is_uri(const std::string& s) { return starts(s, "postgresql://") || starts(s, "postgres://"); }

// "key=value ..." (a libpq connection string): a word of letters and
// underscores, then '=' (libpq allows white space of any kind between).
bool is_conninfo(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    const size_t start = i;
    while (i < s.size() && (std::isalpha(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
    if (i == start) return false;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return i < s.size() && s[i] == '=';
}

// A dbname that is itself a connection string (libpq expands it).
bool nested(const std::string& keyword, const std::string& value) {
    return keyword == "dbname" && (is_uri(value) || value.find('=') != std::string::npos);
}

struct Option {
    std::string keyword, value;
    bool secret = false;
};

struct Parsed {
    bool ok = false;
    std::vector<Option> options;  // those the string gives, in libpq's order
    std::string error;            // libpq's reason when it does not parse
};

Parsed parse_conninfo(const std::string& conninfo) {
    Parsed p;
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> options(PQconninfoParse(conninfo.c_str(), &error),
                                                                           PQconninfoFree);
    if (!options) {
        p.error = error ? error : "out of memory";
        while (!p.error.empty() && (p.error.back() == '\n' || p.error.back() == ' ')) p.error.pop_back();
        if (error) PQfreemem(error);
        return p;
    }
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
        if (!o->val) continue;
        p.options.push_back({o->keyword, o->val, o->dispchar && std::strchr(o->dispchar, '*') != nullptr});
    }
    // libpq ends a URI's user and password at its first @ or /: a password
    // with one of them written as it is would be read as a host, a port or
    // a database, and shown as one.
    if (is_uri(conninfo)) {
        const size_t from = conninfo.find("://") + 3;
        const size_t end = std::min(conninfo.find_first_of("@/", from), conninfo.size());
        const bool userinfo = end < conninfo.size() && conninfo[end] == '@';
        const size_t host = userinfo ? end + 1 : from;
        const size_t hostEnd = std::min(conninfo.find_first_of("/?", host), conninfo.size());
        const size_t query = std::min(conninfo.find('?', hostEnd), conninfo.size());
        if (conninfo.find('@', host) < (userinfo ? hostEnd : query)) {
            p.error = "a URI's user name or password holds an @ or a / (write them %40 and %2F)";
            p.options.clear();
            return p;
        }
    }
    p.ok = true;
    return p;
}

// The keywords libpq knows (they may be shown from any text).
const std::set<std::string>& keywords() {
    static const std::set<std::string> words = [] {
        std::set<std::string> w;
        std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)> d(PQconndefaults(), PQconninfoFree);
        for (const PQconninfoOption* o = d.get(); o && o->keyword; ++o) w.insert(o->keyword);
        return w;
    }();
    return words;
}

std::string percent_encoded(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string quoted(const std::string& v) {
    bool plain = !v.empty();
    for (const unsigned char c : v)
        if (std::isspace(c) || c == '\'' || c == '\\') plain = false;
    if (plain) return v;
    std::string out = "'";
    for (const char c : v) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at = s.find(','); at != std::string::npos; at = s.find(',', from)) {
        parts.push_back(s.substr(from, at - from));
        from = at + 1;
    }
    parts.push_back(s.substr(from));
    return parts;
}

// A host that may stand in a URI's authority as it is.
bool plain_host(const std::string& h) {
    if (h.empty()) return false;
    for (const unsigned char c : h)
        if (!std::isalnum(c) && c != '.' && c != '-' && c != ':') return false;
    return true;
}

std::string shown_value(const Option& o);

// The options in the order the string gives them (as far as a look for
// "keyword =" finds them; the rest after, in libpq's order).
std::vector<Option> as_written(const std::string& conninfo, std::vector<Option> options) {
    auto at = [&](const Option& o) {
        for (size_t i = conninfo.find(o.keyword); i != std::string::npos; i = conninfo.find(o.keyword, i + 1)) {
            if (i > 0 && !std::isspace(static_cast<unsigned char>(conninfo[i - 1]))) continue;
            size_t j = i + o.keyword.size();
            while (j < conninfo.size() && std::isspace(static_cast<unsigned char>(conninfo[j]))) ++j;
            if (j < conninfo.size() && conninfo[j] == '=') return i;
        }
        return std::string::npos;
    };
    std::stable_sort(options.begin(), options.end(), [&](const Option& a, const Option& b) { return at(a) < at(b); });
    return options;
}

std::string rebuilt_keywords(const std::string& conninfo, const Parsed& p) {
    std::string out;
    for (const Option& o : as_written(conninfo, p.options)) {
        if (!out.empty()) out += ' ';
        out += o.keyword + "=" + (o.secret ? std::string("***") : quoted(shown_value(o)));
    }
    return out;
}

std::string rebuilt_uri(const std::string& scheme, const Parsed& p) {
    const Option* user = nullptr;
    const Option* host = nullptr;
    const Option* port = nullptr;
    const Option* dbname = nullptr;
    bool secret = false;
    for (const Option& o : p.options) {
        if (o.keyword == "user") user = &o;
        if (o.keyword == "host") host = &o;
        if (o.keyword == "port") port = &o;
        if (o.keyword == "dbname") dbname = &o;
        if (o.keyword == "password") secret = true;
    }
    // The hosts (and their ports) in the authority when each is a plain
    // name or address; otherwise they go with the other options.
    std::string authority;
    bool hostsInAuthority = false;
    if (host) {
        const std::vector<std::string> hosts = split(host->value);
        const std::vector<std::string> ports = port ? split(port->value) : std::vector<std::string>{};
        hostsInAuthority = ports.empty() || ports.size() == hosts.size();
        for (const std::string& h : hosts) hostsInAuthority = hostsInAuthority && plain_host(h);
        for (size_t i = 0; hostsInAuthority && i < hosts.size(); ++i) {
            if (i) authority += ',';
            authority += hosts[i].find(':') != std::string::npos ? "[" + hosts[i] + "]" : hosts[i];
            if (!ports.empty() && !ports[i].empty()) authority += ":" + percent_encoded(ports[i]);
        }
    }
    std::string out = scheme;
    if (user) out += percent_encoded(user->value) + (secret ? ":***" : "") + "@";
    out += authority;
    if (dbname && !nested(dbname->keyword, dbname->value)) out += "/" + percent_encoded(dbname->value);
    std::string query;
    for (const Option& o : p.options) {
        if (&o == user || (hostsInAuthority && (&o == host || &o == port))) continue;
        if (&o == dbname && !nested(o.keyword, o.value)) continue;
        if (o.secret && user && o.keyword == "password") continue;
        query += query.empty() ? "?" : "&";
        query += o.keyword + "=" + (o.secret ? std::string("***") : percent_encoded(shown_value(o)));
    }
    return out + query;
}

std::string shown_value(const Option& o) { return nested(o.keyword, o.value) ? shown_conninfo(o.value) : o.value; }

// Every secret a connection string holds, as libpq reads them (a dbname
// that is a connection string itself too).
void secrets_of(const std::string& conninfo, std::vector<std::string>* out, int depth) {
    const Parsed p = parse_conninfo(conninfo);
    for (const Option& o : p.options) {
        if (o.secret && !o.value.empty()) out->push_back(o.value);
        if (depth < 4 && nested(o.keyword, o.value)) secrets_of(o.value, out, depth + 1);
    }
}

// libpq's words about a string it cannot parse, without what they quote
// from it (which may be the password), but for its keywords and signs.
std::string unquoted(const std::string& why) {
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t open = why.find('"', at);
        if (open == std::string::npos) return out + why.substr(at);
        out += why.substr(at, open - at);
        const size_t close = why.find('"', open + 1);
        // Past a quote left open nothing is shown.
        if (close == std::string::npos) return out + "\"...\"";
        const std::string inside = why.substr(open + 1, close - open - 1);
        // The signs libpq's words name ("missing "=" after", "matching "]"").
        const bool sign = inside.size() == 1 && std::strchr("=]:/", inside[0]);
        out += sign || keywords().count(inside) ? "\"" + inside + "\"" : std::string("\"...\"");
        at = close + 1;
    }
}

}  // namespace

StoreStatus parse_store_url(const std::string& url, StoreLocation* out) {
    if (url.empty()) return StoreStatus::fail(StoreCode::Invalid, "the store's URL is empty");
    if (url.size() > 4096) return StoreStatus::fail(StoreCode::Invalid, "the store's URL is too long");
    if (is_uri(url) || is_conninfo(url)) {
        const Parsed p = parse_conninfo(url);
        if (!p.ok)
            return StoreStatus::fail(StoreCode::Invalid, std::string("no store can be opened with ") +
                                                             UNPARSED_CONNINFO + ": " + unquoted(p.error));
        out->kind = StoreKind::Postgres;
        out->target = url;
        return StoreStatus::good();
    }
    std::string path = url;
    if (starts(url, "sqlite://"))
        path = url.substr(9);
    else if (starts(url, "sqlite:"))
        path = url.substr(7);
    else if (const size_t scheme = url.find("://"); scheme != std::string::npos)
        return StoreStatus::fail(StoreCode::Invalid,
                                 "a store is sqlite:PATH or postgresql://...; not a URL of " +
                                     std::string(scheme <= 16 ? url.substr(0, scheme) : "another kind"));
    if (path.empty()) return StoreStatus::fail(StoreCode::Invalid, "sqlite: needs the store file's path");
    out->kind = StoreKind::Sqlite;
    out->target = path;
    return StoreStatus::good();
}

std::string default_store_url() { return "sqlite:" + state_file_path("zeprad.sqlite"); }

std::string store_url_in_force(const std::string& commandLine, const std::string& settingsFile) {
    // The choice goes by emptiness alone; a malformed URL is returned as it is, with no fallback
    // to the next source.
    if (!commandLine.empty()) return commandLine;
    if (!settingsFile.empty()) return settingsFile;
    return default_store_url();
}

std::string shown_conninfo(const std::string& conninfo) {
    const Parsed p = parse_conninfo(conninfo);
    if (!p.ok) return UNPARSED_CONNINFO;
    if (is_uri(conninfo)) return rebuilt_uri(conninfo.substr(0, conninfo.find("://") + 3), p);
    return rebuilt_keywords(conninfo, p);
}

std::string mask_store_url(const std::string& url) {
    if (is_uri(url) || is_conninfo(url)) return shown_conninfo(url);
    if (starts(url, "sqlite:") || url.find("://") == std::string::npos) return url;
    return "a URL of another kind";
}

std::string shown_setting(const char* key, const std::string& value) {
    return std::string_view(key) == "store" ? mask_store_url(value) : value;
}

std::string without_secrets(std::string text, const std::string& conninfo) {
    std::vector<std::string> secrets;
    secrets_of(conninfo, &secrets, 0);
    if (!parse_conninfo(conninfo).ok) {
        // Nothing of the string is known: nothing libpq quotes from it, nor
        // any piece of it, is shown.
        text = unquoted(text);
        if (text.find(conninfo) != std::string::npos) return "(not shown: it would show the connection string)";
        return text;
    }
    const std::string shown = shown_conninfo(conninfo);
    for (size_t at = text.find(conninfo); !conninfo.empty() && at != std::string::npos;
         at = text.find(conninfo, at + shown.size()))
        text.replace(at, conninfo.size(), shown);
    for (const std::string& s : secrets) {
        if (text.find(s) == std::string::npos) continue;
        // A short secret would take every word that holds its letters:
        // such a text is not shown at all.
        if (s.size() < 4) return "(not shown: it would show the password)";
        for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 3))
            text.replace(at, s.size(), "***");
    }
    return text;
}
