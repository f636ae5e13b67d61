/*
 * Turns what the file layer reports into a status with a finished sentence for the user, for files
 * saved in one go, for a transcript that grows during a run and for standard output. check_output
 * can be asked before a long run; write_output looks again at the write, since the name can be
 * taken in between. A LogOutput is opened, written through its stream and then finished, which
 * commits an ordinary file but only flushes and closes a device. ResultWriter holds its first
 * error until checked_exit turns it into an exit status.
 */
#include "cli/output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/file_io.h"
#include "cli/result.h"
#include "platform/errno_text.h"
#include "platform/text_escape.h"

namespace {

std::string system_words(int err) {
    // A failure can arrive with no errno, and the system's text for 0 would read like a success.
    if (err == 0) return "the file system refused it";
    return errno_text(err);
}

OutputResult exists_result(const std::string& path) {
    return {OutputStatus::Exists, "Error, " + shown_name(path) + " already exists; give --force to replace it."};
}

OutputResult failed_result(const std::string& path, int err) {
    return {OutputStatus::Failed, "Error, Fail to write to " + shown_name(path) + ": " + system_words(err) + "."};
}

OutputResult foreign_link_result(const std::string& path) {
    return {OutputStatus::Failed, "Error, " + shown_name(path) +
                                      " is a link another user made in a shared folder; it is not followed. "
                                      "Give another name."};
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) { return fio_same_file(a, b); }

OutputResult check_output(const std::string& path, bool force) {
    if (path.empty()) return failed_result(path, ENOENT);
    if (fio_exists(path)) {
        if (!force) return exists_result(path);
        if (fio_foreign_link(path)) return foreign_link_result(path);
        if (const int err = fio_replace_error(path)) return failed_result(path, err);
    }
    if (const int err = fio_folder_error(path)) return failed_result(path, err);
    return {OutputStatus::Written, {}};
}

OutputResult write_output(const std::string& path, std::string_view bytes, bool force, const FileFaults* faults) {
    if (!force && fio_exists(path)) return exists_result(path);
    SaveOptions options;
    options.mayReplace = force;
    options.faults = faults;
    const SaveOutcome saved = fio_save_atomic(path, bytes.data(), bytes.size(), options);
    if (saved.ok()) return {OutputStatus::Written, {}};
    // The save looks for the file itself, so one that appeared after the check above is refused
    // here and not replaced.
    if (saved.exists && !force) return exists_result(path);
    if (saved.foreignLink) return foreign_link_result(path);
    return failed_result(path, saved.error);
}

LogOutput::LogOutput() = default;

LogOutput::~LogOutput() {
    // Only a device's stream is closed here; an ordinary file's stream came from file_ and is left
    // to it.
    if (direct_ && stream_) std::fclose(stream_);
}

OutputResult LogOutput::open(const std::string& path, bool force, const FileFaults* faults) {
    path_ = path;
    if (!path.empty() && fio_is_device(path)) {
        // Nothing is replaced on a FIFO or a device: no --force needed.
        if (fio_foreign_link(path)) return foreign_link_result(path);
        stream_ = fio_open_device(path);
        if (!stream_) {
            // Opening a FIFO for writing without waiting gives ENXIO when no process has it open
            // for reading.
            if (errno == ENXIO)
                return {OutputStatus::Failed, "Error, Fail to write to " + shown_name(path) + ": nothing reads it."};
            return failed_result(path, errno);
        }
        direct_ = true;
        return {OutputStatus::Written, {}};
    }
    OutputResult ready = check_output(path, force);
    if (ready.status != OutputStatus::Written) return ready;
    file_ = std::make_unique<AtomicFile>();
    SaveOptions options;
    options.mayReplace = force;
    options.faults = faults;
    const SaveOutcome opened = file_->open(path, options);
    if (!opened.opened) {
        if (opened.exists && !force) return exists_result(path);
        if (opened.foreignLink) return foreign_link_result(path);
        return failed_result(path, opened.error);
    }
    stream_ = file_->stream();
    if (!stream_) return failed_result(path, errno);
    return {OutputStatus::Written, {}};
}

OutputResult LogOutput::finish() {
    auto warning = [&](int err) {
        return OutputResult{OutputStatus::Failed, "Warning, the transcript " + shown_name(path_) +
                                                      " could not be written whole: " + system_words(err) +
                                                      "; it was not kept."};
    };
    if (direct_) {
        if (!stream_) return {OutputStatus::Written, {}};
        // Cleared so that an error left by some earlier call is not reported. When ferror alone
        // shows an old write failure, errno can still be 0 and the message falls back to EIO.
        errno = 0;
        const bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
        // Taken before fclose, which may set errno itself.
        const int err = errno != 0 ? errno : EIO;
        std::fclose(stream_);
        stream_ = nullptr;
        if (ok) return {OutputStatus::Written, {}};
        return {OutputStatus::Failed, "Warning, the transcript " + shown_name(path_) +
                                          " could not be written whole: " + system_words(err) + "."};
    }
    if (!file_) return {OutputStatus::Written, {}};
    stream_ = nullptr;
    const SaveOutcome saved = file_->commit();
    file_.reset();
    if (saved.ok()) return {OutputStatus::Written, {}};
    if (saved.exists) return exists_result(path_);
    return warning(saved.error);
}

bool ResultWriter::put(std::string_view text) {
    // After one failure later text is dropped, so error_ keeps the first cause and no output
    // follows a gap.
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

// A put can succeed while its bytes have only reached the stdio buffer; a full disk then shows up
// here. Until the flush, a command cannot know that its results were written.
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

int checked_exit(ResultWriter& out, int status, std::FILE* err) {
    // The flush decides: a command that ended with EXIT_DONE still returns EXIT_USAGE when its
    // last buffered bytes were lost.
    if (out.flush()) return status;
    if (out.told()) return EXIT_USAGE;  // one message for one failure
    out.mark_told();
    std::fprintf(err, "%s\n", out.message().c_str());
    std::fflush(err);
    return EXIT_USAGE;
}
