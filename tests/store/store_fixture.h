// A scratch folder for store tests, fresh stores of either kind in it (or
// on the shared test server), and small mounts that fill or refuse writes.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "store/store.h"
#include "support/pg_server.h"

class StoreFixture {
public:
    StoreFixture() {
        char tmpl[] = "/tmp/zeprad-store-XXXXXX";
        if (::mkdtemp(tmpl)) dir_ = tmpl;
    }
    ~StoreFixture() {
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
        if (!dir_.empty()) (void)!std::system(("rm -rf '" + dir_ + "'").c_str());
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

    // A tmpfs of bytes bytes (read-only when readOnly); empty with *why
    // when this machine lets no test mount one.
    std::string small_mount(long bytes, bool readOnly, std::string* why) {
        const std::string at = dir_ + "/mount" + std::to_string(mounts_.size());
        if (::mkdir(at.c_str(), 0700) != 0) {
            *why = "no folder for the mount";
            return std::string();
        }
        const std::string size = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", at.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, size.c_str()) != 0) {
            *why = "a tmpfs cannot be mounted here (needs root and a mount namespace that allows it)";
            return std::string();
        }
        mounts_.push_back(at);
        return at;
    }

private:
    std::string dir_, reason_;
    std::vector<std::string> mounts_;
    int count_ = 0;
};
