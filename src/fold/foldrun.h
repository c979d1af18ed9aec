// FOLDLOG's run state and the steps its files share: foldlog.cpp runs the
// fold and its recovery, foldnames.cpp gathers a pass's names and their hit
// counters, foldpass.cpp matches them with the table, makes the new records
// and journals and applies the pass.
#pragma once

#include <stdint.h>

#include "dbkit.h"
#include "foldsteps.h"
#include "journal.h"
#include "logreader.h"
#include "platform.h"
#include "runerror.h"
#include "sysfile.h"
#include "text.h"
#include "usage.h"

typedef Text<kDataDirSize + 16> PathText;
typedef Text<kDataDirSize + 100> ScreenLine;

const uint32_t kMostHits = 999999;  // what HITS, six columns, holds

// Hit counters of one pass, one per distinct name, in a block of DOS memory:
// 32 bits each, the count below the top bit; the top bit says the name has
// been matched with a record of the table.
const uint32_t kMatched = 0x80000000u;

struct RunState {
    char dataDirectory[kDataDirSize] = {};
    PathText tableName, buildName, indexName, logName, workName, journalName, scratchName;
    uint16_t table = 0;    // kit handle of the usage table
    uint16_t scratch = 0;  // kit handle of the pass's name index ~FOLDLOG.NDX
    uint16_t work = 0;     // DOS handle of the work file
    bool journalOpen = false;  // a journal being written (not yet whole)
    bool changed = false;      // something on disk changed in this run

    // The table as it stands.
    uint32_t recordCount = 0;
    uint16_t recordLength = 0, headerLength = 0;
    uint16_t nameOffset = 0, hitsOffset = 0, dateOffset = 0;
    TableDate updated = {};
    uint32_t workDone = 0;  // the mark

    TableDate today = {};
    char dateText[kDateWidth + 1] = {};  // DATE as stored, YYYYMMDD

    uint16_t slotSegment = 0;
    uint32_t slotCapacity = 0;

    uint32_t namesFolded = 0, newRecords = 0, damagedLines = 0;
    bool logFound = false, created = false, recovered = false;
    bool partialKept = false, partialDropped = false;
    bool workInUse = false;  // another program still writes to the work file

    uint16_t stopAt = 0, stepsReached = 0;
};

extern RunState run;
extern char record[kMaxRecordLength];
extern JournalWriter journal;
// The work file's reader; between passes, the journal's (the fold reads one
// file at a time).
extern LogReader reader;

// ---------------------------------------------------------- foldlog.cpp

// Ends the run with its message line, leaving every file as a later run
// expects it: a journal not yet whole is deleted, a whole one stays.
[[noreturn]] void Stop(const ScreenLine& line, RunFailure failure);
// " Run FOLDLOG again." or " Nothing changed.", as the run left the files.
const char* Outcome();
// "<path>: <what went wrong>." and the outcome.
[[noreturn]] void Fail(const PathText& path, Status status);
// A stop point reached (foldsteps.h).
void Reached(FoldStep step);
void JournalReached(JournalStep step);
// A number from the environment in test builds, else 0.
uint16_t TestNumber(const char* name);
// Closes and deletes the pass's name index, if open.
void DropScratch();
// Opens (kOpenExisting) or creates (kCreateNew) an index of the file names.
Status OpenNameIndex(const PathText& path, int16_t mode, uint16_t* index);
// Commits the table, opens it again and reads its state afresh.
void ReopenTable();
// The table note that marks the work file as in the table up to `offset`.
void MakeMark(uint32_t offset, uint8_t note[kTableNoteSize]);

// -------------------------------------------------------- foldnames.cpp

enum PassEnd : uint8_t { kPassEnd, kPassPartial, kPassFull };

// The names of one pass: lines read, and those among them that were damaged.
struct PassNames {
    uint32_t names;
    uint32_t damaged;
};

uint32_t SlotValue(uint32_t slot);
void SetSlot(uint32_t slot, uint32_t value);
// The pass's name index from its first entry to its last, in name order.
struct NameWalk {
    KeyText key;
    uint32_t slot = 0;      // the entry's counter
    bool started = false;
    bool again = false;     // the entry has the name of the one before
    char previous[kFileNameWidth];
};
// The next entry into `walk`; false after the last (a failed locate ends
// the run).
bool NextName(NameWalk& walk);
// A locate on the pass's name index that ended neither well nor as `expected`
// ends the run.
void CheckLocate(Status status, uint16_t expected);
// Reads the work file from `from` into the pass's name index, each distinct
// name with its counter, as far as the counters go.
PassEnd GatherNames(uint32_t from, PassNames* names);

// --------------------------------------------------------- foldpass.cpp

// Applies a whole journal to the table (the usage index goes first when it
// adds records), and deletes the journal.
void ApplyPass(const JournalHead& head, const JournalHeader& header);
// One pass over the work file from `from`; *to gets where the next starts.
PassEnd FoldPass(uint32_t from, uint32_t* to);
