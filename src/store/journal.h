// The station's journal of runs: every record of a run (with its images)
// is first made safe here, then written to the store, and taken out of the
// journal once the store has it. A record that waits (the store locked,
// full, read-only, its server gone) stays until a later command that opens
// the same store writes it.
//
// The journal of a store is a folder of its own in the state folder
// ($XDG_STATE_HOME/zeprad/journal/KEY, KEY from the store's URL; mode 0700),
// one file per record: RUN-UUID.SEQ.json, written whole (a temporary file,
// flushed, renamed, the folder flushed) or not at all. A run's later record
// (its end after its start) is a file with a higher SEQ, written before the
// older one goes; a reader takes the highest of each run. So a record is
// never half there, and two processes that write the same record to the
// store (the run and a command that empties the journal) keep it once: the
// store keeps a run by its uuid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/store.h"

// What a record of a fleet's run does to its unit when it reaches the store.
struct ClaimEnd {
    Claim claim;
    bool programmed = false;  // complete_claim; else fail_claim
    bool touched = false;     // programming began (fail_claim: the unit is interrupted)
    int planVersion = 0;
};

struct JournalEntry {
    RunRecord run;                // its uuid is set
    std::optional<ClaimEnd> end;  // a fleet run's end
    std::string store;            // the store it waits for, as shown
    std::string reason;           // why it waits (the store's last answer)
    int leaseSeconds = 0;         // a run's start ("running"): its lease
    int64_t seq = 0;              // the run's record number (put sets it)
    std::string file;             // where it is (put and entries set it)
};

class RunJournal {
public:
    // The journal folder of the store at url on this station.
    static std::string folder_for(const std::string& url);

    explicit RunJournal(std::string folder);
    const std::string& folder() const { return folder_; }

    // Make e safe: written whole and flushed as the run's next record (the
    // earlier one of the run then removed). False with *why (nothing of e
    // is in the journal then; an earlier record of the run stays).
    bool put(JournalEntry& e, std::string* why);
    // Take e out (the store has it): its file and any earlier of its run.
    void remove(const JournalEntry& e);
    // The records that wait, the newest of each run, oldest run first.
    // *damaged: files that are no record (kept, named).
    std::vector<JournalEntry> entries(std::vector<std::string>* damaged = nullptr) const;

    // Write e into store: a fleet run's end through its claim, any other
    // record as a run. *stillHeld (may be null): what complete_claim says.
    static StoreStatus write(Store& store, JournalEntry& e, bool* stillHeld = nullptr);

    // Write every record that waits into store, each taken out once it is
    // there. *written: how many went in. The records still waiting (with
    // the store's reason).
    std::vector<JournalEntry> flush(Store& store, int* written = nullptr);

private:
    std::string folder_;
};

// One record as JSON text and back (the journal's file).
std::string journal_text(const JournalEntry& e);
bool journal_entry_of(const std::string& text, JournalEntry* out);

// A record's time as a line says when it began to wait: "13:02:11" today
// (UTC), else "2027-01-03 13:02:11".
std::string journal_since(const std::string& utcTime, const std::string& nowUtc);
