/*
 * Makes a uniquely named folder under the system's temporary directory, gives tests whole-file
 * access to it in binary mode, and deletes the tree when the object goes.
 */
#include "scratch_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Removes path and what it holds, first letting its owner into every
// folder of it.
void remove_tree(const fs::path& path) {
    std::error_code ec;
    // Does not follow links, so a link to a folder is itself removed and its target stays
    // untouched.
    const fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st)) return;
    if (fs::is_directory(st)) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
        // Listed in full before anything is removed, so the iterator never walks a folder that is
        // changing.
        std::vector<fs::path> inside;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) inside.push_back(it->path());
        for (const fs::path& p : inside) remove_tree(p);
    }
    // Removes a folder only once it is empty, hence after its entries.
    fs::remove(path, ec);
}

}  // namespace

ScratchDir::ScratchDir() {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    std::string tmpl = ((ec ? fs::path("/tmp") : base) / "zeprad-cli-test-XXXXXX").generic_string();
    // mkdtemp fills in the X's in place; if it fails, path stays empty and the destructor removes
    // nothing.
    if (mkdtemp(tmpl.data())) path = tmpl;
}

ScratchDir::~ScratchDir() {
    if (!path.empty()) remove_tree(path);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(file(name), std::ios::binary);
    f << bytes;
}

std::string ScratchDir::read(const std::string& name) const {
    // A file that cannot be opened reads as "".
    std::ifstream f(file(name), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool ScratchDir::exists(const std::string& name) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(file(name), ec));
}

std::vector<std::string> ScratchDir::names() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
