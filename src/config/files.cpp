// Data files: the load and save of the configuration image (the six blocks
// of layout.h, one after the other, no header).
//
// A save never writes over the old file in place: the image goes to a
// temporary file in the target's directory, is flushed to disk, and is
// renamed over the target only when every byte was written and the file
// closed cleanly. Any failure removes the temporary file and leaves the old
// file as it was.
//
// A load never blocks on a FIFO or a device: only a regular file is opened,
// without waiting, and checked again once open.
#include "config/files.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "config/file_io.h"
#include "config/layout.h"
#include "platform/exit_hooks.h"
#include "platform/notify.h"

namespace {

const char ILLEGAL_FILENAME_CHARS[] = " !()*+,;<=>?[]`'{|}~";

// How many blocks a file of `size` bytes holds, by the version table:
// 0 (too short), 1, 2, 3 or all 6.
int blocks_for_size(long long size) {
    const long long end1 = static_cast<long long>(BLOCK1_SIZE);
    const long long end2 = end1 + static_cast<long long>(BLOCK2_SIZE);
    const long long end3 = end2 + static_cast<long long>(BLOCK3_SIZE);
    if (size < end1) return 0;
    if (size < end2) return 1;
    if (size < end3) return 2;
    if (size == end3) return 3;
    return 6;
}

std::string system_reason(int error) { return error != 0 ? std::generic_category().message(error) : std::string(); }

}  // namespace

void files_remove_temporary() { fio_remove_temporaries(); }

int filename_is_legal(const char* name) {
    for (const char* p = name; *p; ++p)
        if (std::strchr(ILLEGAL_FILENAME_CHARS, *p)) return 0;
    return 1;
}

std::string LoadResult::reason() const {
    switch (failure) {
    case LoadFailure::None: return {};
    case LoadFailure::CannotOpen:
        return error != 0 ? "cannot open the file: " + system_reason(error) : "not a regular file";
    case LoadFailure::TooShort: return "the file is shorter than block 1";
    case LoadFailure::ShortBlock: return "block " + std::to_string(block) + " is short";
    case LoadFailure::UnknownModel: return "unknown radio model";
    case LoadFailure::WrongStep: return "synthesiser step is not one of the model's steps";
    case LoadFailure::WrongTxTimer: return "transmit timer is not a multiple of 10 from 0 to 990";
    case LoadFailure::BadChannelCount: return "number of channels out of range";
    case LoadFailure::BadGroupCount: return "number of groups out of range";
    case LoadFailure::BadControlHead: return "unknown control head";
    }
    return {};
}

std::string SaveResult::reason() const { return system_reason(error); }

LoadResult test_loaded_data(const RadioRecord& r) {
    LoadResult res;
    const int model = model_index(r.modelName);
    const ModelRow* m = model_row(model);
    if (!m) {
        res.failure = LoadFailure::UnknownModel;
        return res;
    }
    if (!(r.synthStepKHz == m->step1KHz || r.synthStepKHz == m->step2KHz)) {
        res.failure = LoadFailure::WrongStep;
        return res;
    }
    const int t = r.txTimerSec;
    if (t < 0 || t > 990 || t % 10 != 0) {
        res.failure = LoadFailure::WrongTxTimer;
        return res;
    }
    // Counts and the control head index the record's tables everywhere: a
    // file whose values lie outside them is damaged, and is refused like one
    // that fails the tests above.
    if (r.channelCount < 1 || r.channelCount > MAX_CHANNELS) {
        res.failure = LoadFailure::BadChannelCount;
        return res;
    }
    if (r.groupCount < 0 || r.groupCount > MAX_GROUPS) {
        res.failure = LoadFailure::BadGroupCount;
        return res;
    }
    const int head = r.controlHead;
    if (head < 0 || head >= CONTROL_HEAD_COUNT ||
        std::strncmp(r.controlHeadName, ControlHeadTable[head].name, sizeof r.controlHeadName) != 0) {
        res.failure = LoadFailure::BadControlHead;
        return res;
    }
    res.modelIndex = model;
    return res;
}

LoadResult load_data_file(const std::string& path, RadioRecord& out, Notifier* notifier, const FileFaults* faults) {
    LoadResult res;
    FileIo io(faults);
    int fd = io.open_read(path.c_str());
    if (fd < 0) {
        res.failure = LoadFailure::CannotOpen;
        res.error = errno;
        return res;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        res.failure = LoadFailure::CannotOpen;
        return res;
    }
    if (notifier) notifier->busy("reading file from disk, please wait");

    // The size fixes the version once; a file that shrinks meanwhile gives a
    // short block read and fails, one that grows has its extra bytes ignored.
    const int blocks = blocks_for_size(static_cast<long long>(st.st_size));
    if (blocks == 0) res.failure = LoadFailure::TooShort;
    std::array<uint8_t, DATA_FILE_SIZE> image{};
    for (int b = 1; res.ok() && b <= blocks; ++b) {
        const BlockLayout& L = block_layout(b);
        ssize_t got = io.read_all(fd, image.data() + L.fileOffset, L.size);
        if (got < 0 || static_cast<size_t>(got) != L.size) {
            res.failure = LoadFailure::ShortBlock;
            res.block = b;
        }
    }
    ::close(fd);
    if (!res.ok()) return res;

    // The blocks the file lacks keep what `out` held.
    RadioRecord loaded = out;
    for (int b = 1; b <= blocks; ++b) decode_block(loaded, b, image.data() + block_layout(b).fileOffset);
    LoadResult tested = test_loaded_data(loaded);
    if (!tested.ok()) return tested;
    out = loaded;
    tested.blocksRead = blocks;
    return tested;
}

SaveResult save_data_file(const std::string& path, const RadioRecord& r, Notifier* notifier, const FileFaults* faults) {
    const auto image = encode_record(r);
    SaveOptions options;
    options.faults = faults;
    if (notifier) options.opened = [notifier] { notifier->busy("writing to disk, please wait"); };
    const SaveOutcome saved = fio_save_atomic(path, image.data(), image.size(), options);
    SaveResult res;
    res.opened = saved.opened;
    res.whole = saved.whole;
    res.closed = saved.closed;
    res.error = saved.error;
    return res;
}
