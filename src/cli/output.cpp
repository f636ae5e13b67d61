#include "cli/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/file_io.h"
#include "cli/result.h"
#include "platform/errno_text.h"

namespace {

std::string system_words(int err) {
    if (err == 0) return "the file system refused it";
    return errno_text(err);
}

OutputResult exists_result(const std::string& path) {
    return {OutputStatus::Exists, "Error, " + path + " already exists; give --force to replace it."};
}

OutputResult failed_result(const std::string& path, int err) {
    return {OutputStatus::Failed, "Error, Fail to write to " + path + ": " + system_words(err) + "."};
}

}  // namespace

OutputResult check_output(const std::string& path, bool force) {
    if (path.empty()) return failed_result(path, ENOENT);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (!force) return exists_result(path);
        struct stat target;
        if (::stat(path.c_str(), &target) != 0) return failed_result(path, errno);
        if (S_ISDIR(target.st_mode)) return failed_result(path, EISDIR);
        if (!S_ISREG(target.st_mode)) return failed_result(path, EINVAL);
        if (::access(path.c_str(), W_OK) != 0) return failed_result(path, errno);
    }
    // A link stays and the file it names is replaced, in that file's folder.
    std::string dir = fio_dirname(path);
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        dir = fio_dirname(real);
        std::free(real);
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return failed_result(path, errno);
    return {OutputStatus::Written, {}};
}

OutputResult write_output(const std::string& path, std::string_view bytes, bool force,
                          const FileFaults* faults) {
    struct stat st;
    if (!force && ::lstat(path.c_str(), &st) == 0) return exists_result(path);
    SaveOptions options;
    options.mayReplace = force;
    options.faults = faults;
    const SaveOutcome saved = fio_save_atomic(path, bytes.data(), bytes.size(), options);
    if (saved.ok()) return {OutputStatus::Written, {}};
    if (saved.exists && !force) return exists_result(path);
    return failed_result(path, saved.error);
}

bool ResultWriter::put(std::string_view text) {
    if (failed_) return false;
    if (text.empty()) return true;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) {
        failed_ = true;
        error_ = errno != 0 ? errno : EIO;
    }
    return !failed_;
}

bool ResultWriter::line(std::string_view text) { return put(text) && put("\n"); }

bool ResultWriter::flush() {
    errno = 0;
    if (std::fflush(out_) != 0 || std::ferror(out_)) {
        if (!failed_) error_ = errno != 0 ? errno : EIO;
        failed_ = true;
    }
    return !failed_;
}

std::string ResultWriter::message() const {
    return "Error, Fail to write to standard output: " + system_words(error_) + ".";
}

ResultWriter& standard_output() {
    static ResultWriter writer(stdout);
    return writer;
}

int checked_exit(ResultWriter& out, int status, std::FILE* err) {
    if (out.flush()) return status;
    std::fprintf(err, "%s\n", out.message().c_str());
    std::fflush(err);
    return EXIT_USAGE;
}
