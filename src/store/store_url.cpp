// Where a store is: its URL, the default, and the URL as it may be shown.
#include <cctype>
#include <cstdlib>

#include "store/store.h"

#include "platform/settings.h"
#include "platform/system_paths.h"

namespace {

bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// "key=value ..." (a libpq connection string): a word of letters and
// underscores, then '='.
bool is_conninfo(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    const size_t start = i;
    while (i < s.size() && (std::isalpha(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
    if (i == start) return false;
    while (i < s.size() && s[i] == ' ') ++i;
    return i < s.size() && s[i] == '=';
}

}  // namespace

StoreStatus parse_store_url(const std::string& url, StoreLocation* out) {
    if (url.empty()) return StoreStatus::fail(StoreCode::Invalid, "the store's URL is empty");
    if (url.size() > 4096) return StoreStatus::fail(StoreCode::Invalid, "the store's URL is too long");
    if (starts(url, "postgresql://") || starts(url, "postgres://") || is_conninfo(url)) {
        out->kind = StoreKind::Postgres;
        out->target = url;
        return StoreStatus::good();
    }
    std::string path = url;
    if (starts(url, "sqlite://"))
        path = url.substr(9);
    else if (starts(url, "sqlite:"))
        path = url.substr(7);
    else if (url.find("://") != std::string::npos)
        return StoreStatus::fail(StoreCode::Invalid,
                                 "a store is sqlite:PATH or postgresql://...; not " + mask_store_url(url));
    if (path.empty()) return StoreStatus::fail(StoreCode::Invalid, "sqlite: needs the store file's path");
    out->kind = StoreKind::Sqlite;
    out->target = path;
    return StoreStatus::good();
}

std::string default_store_url() { return "sqlite:" + state_file_path("zeprad.sqlite"); }

std::string store_url_in_force(const std::string& commandLine, const std::string& settingsFile) {
    if (!commandLine.empty()) return commandLine;
    if (!settingsFile.empty()) return settingsFile;
    return default_store_url();
}

std::string mask_store_url(const std::string& url) { return mask_url_password(url); }
