// Data files: the load and save of a configuration's six-block image, on a
// record given by the caller. Neither draws nor asks: each returns what went
// wrong, and tells a Notifier (when one is given) what it is doing.
#pragma once

#include <string>

#include "config/record.h"

class Notifier;
struct FileFaults;

// Why a load failed, in the order the load finds out.
enum class LoadFailure {
    None,
    CannotOpen,       // no such file, no permission, or not a regular file
    TooShort,         // smaller than block 1
    ShortBlock,       // a block the file's size calls for came up short
    UnknownModel,     // modelName is none of the models
    WrongStep,        // synthStepKHz is neither of the model's steps
    WrongTxTimer,     // txTimerSec is not a multiple of 10 from 0 to 990
    BadChannelCount,  // channelCount outside 1..100
    BadGroupCount,    // groupCount outside 0..16
    BadControlHead,   // controlHead outside the table or not named by controlHeadName
};

struct LoadResult {
    LoadFailure failure = LoadFailure::None;
    int block = 0;        // ShortBlock: the block that came up short
    int blocksRead = 0;   // 1, 2, 3 or 6 when the load succeeded
    int modelIndex = -1;  // the row of ModelTable of the loaded modelName
    int error = 0;        // CannotOpen: the system's error number (0 when not a regular file)
    bool ok() const { return failure == LoadFailure::None; }
    // What went wrong in words ("block 4 is short", "unknown radio model"),
    // empty when the load succeeded.
    std::string reason() const;
};

// Load the file at `path` into `out`. The blocks the file holds replace
// those of `out`; the blocks an older, shorter file lacks keep what `out`
// held, so a caller that wants the defaults there resets `out` first
// (default_record; the interactive program's clear_new keeps block 3).
// On any failure `out` is left exactly as it was. The notifier, when given,
// is told "reading file from disk, please wait" once the file is open.
LoadResult load_data_file(const std::string& path, RadioRecord& out, Notifier* notifier = nullptr,
                          const FileFaults* faults = nullptr);

// The tests of a loaded configuration, in order: the model, its channel
// step, the transmit timer, then the counts and the control head that index
// the record's tables. Sets modelIndex on success.
LoadResult test_loaded_data(const RadioRecord& r);

struct SaveResult {
    bool opened = false;  // the temporary file beside the target could be made
    bool whole = false;   // every block was written in full
    bool closed = false;  // flushed, closed and renamed over the target
    int error = 0;        // the system's error number of the first step that failed
    bool ok() const { return opened && whole && closed; }
    // The system's reason for the first failure ("No space left on device"),
    // empty when the save succeeded.
    std::string reason() const;
};

// Save `r` to `path`, creating it or replacing it. The image goes to a
// temporary file in the target's directory, is flushed to disk and renamed
// over the target only when all of it went well; any failure removes the
// temporary file and leaves an old file as it was. While the temporary file
// exists an exit hook removes it if the program is ended. The notifier, when
// given, is told "writing to disk, please wait" once the temporary file is
// open.
SaveResult save_data_file(const std::string& path, const RadioRecord& r, Notifier* notifier = nullptr,
                          const FileFaults* faults = nullptr);

// 1 when the name holds none of the characters a data file's name may not hold.
int filename_is_legal(const char* name);

// Remove the temporary file of a save in progress, if there is one. A save
// registers it as an exit hook while its temporary file exists; it only
// calls unlink on a prepared buffer, so a signal handler may run it.
void files_remove_temporary();
