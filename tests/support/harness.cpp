/*
 * Runs the program against a headless screen, a fake clock and a scratch directory. Keys are
 * queued first with type() and key(); run() then plays them through zeprad_main, and the screen
 * queries read what was drawn. The current directory, backend and clock are set for the whole
 * process, so two harnesses cannot usefully live at once.
 */
#include "support/harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "screen/backend.h"
#include "screen/kit.h"
#include "shell/app.h"
#include "platform/options.h"

Harness::Harness(bool colour) : backend(colour) {
    reset_program_state();
    kit_set_backend(&backend);
    set_clock(&clock);
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) old_cwd_ = cwd;
    std::string base = std::filesystem::temp_directory_path().string() + "/zeprad-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a null.
    std::vector<char> tmpl(base.begin(), base.end());
    tmpl.push_back('\0');
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir = tmpl.data();
    if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir to scratch directory failed");
    // A test never reaches the machine's own serial ports or printer unless
    // it names them: the defaults point into the scratch directory.
    program_options().com1 = dir + "/no-port-1";
    program_options().com2 = dir + "/no-port-2";
    program_options().printer = dir + "/printer.txt";
    // Nor does a settings file of the machine's user name them.
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
}

Harness::~Harness() {
    // Leaves the scratch directory before it is removed; a destructor has no good way to report a
    // failure here.
    if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) {}
    std::error_code ec;
    // Owner rights come back first, so a test that made the directory read-only does not block its
    // removal.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir, ec);
    // Both pointers lead to members of this object, which are about to be destroyed.
    kit_set_backend(nullptr);
    set_clock(nullptr);
}

Harness& Harness::type(const std::string& text) {
    backend.push_text(text);
    return *this;
}

Harness& Harness::key(int code, int times) {
    for (int i = 0; i < times; ++i) backend.push_key(code);
    return *this;
}

void Harness::note_exhausted() {
    exhausted_ = true;
    // ADD_FAILURE records the failure without leaving the function, so run() can still return -1.
    ADD_FAILURE() << "the key script ran out; last screen:\n" << screen();
}

int Harness::run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"zeprad"};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers lead into the strings of `all`, which must not change after this loop. The
    // closing null is not counted: one argument gives argc 2.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    try {
        return zeprad_main(static_cast<int>(all.size()), argv.data(), &backend);
    } catch (const KeysExhausted&) {
        note_exhausted();
        return -1;
    }
}

void Harness::start() { startup_environment(); }

std::string Harness::screen() const { return kit_screen().text(); }

std::string Harness::row(int r) const { return kit_screen().row_text(r); }

bool Harness::shows(const std::string& text) const { return screen().find(text) != std::string::npos; }

bool Harness::ever_showed(const std::string& text) const {
    for (const auto& s : backend.screens_at_keys())
        if (s.text().find(text) != std::string::npos) return true;
    // The recorded screens stop at the last key read, so anything drawn after it is looked for
    // here.
    return shows(text);
}

void Harness::write_file(const std::string& name, const std::string& bytes) const {
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Harness::read_file(const std::string& name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Harness::file_exists(const std::string& name) const { return std::filesystem::exists(dir + "/" + name); }
