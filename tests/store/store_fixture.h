// A scratch folder for store tests, fresh stores of either kind in it (or
// on the shared test server), and small mounts that fill or refuse writes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "store/store.h"
#include "support/pg_server.h"
#include "support/small_disk.h"

class StoreFixture {
public:
    StoreFixture() {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        std::string tmpl = ((ec ? std::filesystem::path("/tmp") : base) / "zeprad-store-XXXXXX").generic_string();
        if (::mkdtemp(tmpl.data())) dir_ = tmpl;
    }
    ~StoreFixture() {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) unmount_small_disk(*it);
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    StoreFixture(const StoreFixture&) = delete;
    StoreFixture& operator=(const StoreFixture&) = delete;

    const std::string& dir() const { return dir_; }
    const std::string& reason() const { return reason_; }

    // A URL of a new, empty store; empty (see reason()) when there is no server.
    std::string fresh_url(StoreKind kind) {
        if (kind == StoreKind::Sqlite) return "sqlite:" + dir_ + "/store" + std::to_string(++count_) + ".sqlite";
        PgServer* pg = PgServer::shared();
        if (!pg->ok()) {
            reason_ = pg->reason();
            return std::string();
        }
        std::string url = pg->fresh_database();
        if (url.empty()) reason_ = pg->reason();
        return url;
    }

    // A small disk of bytes bytes (read-only when readOnly) in the scratch
    // folder; empty with *why when this machine lets no test mount one.
    std::string small_mount(long bytes, bool readOnly, std::string* why) {
        const std::string at = dir_ + "/mount" + std::to_string(mounts_.size());
        std::error_code ec;
        if (!std::filesystem::create_directory(at, ec)) {
            *why = "no folder for the mount";
            return std::string();
        }
        if (!mount_small_disk(at, bytes, readOnly, why)) return std::string();
        mounts_.push_back(at);
        return at;
    }

private:
    std::string dir_, reason_;
    std::vector<std::string> mounts_;
    int count_ = 0;
};
