// The fold's stop points, shared with its host tests.
#pragma once

#include <stdint.h>

// Points at which a host test may stop the program as if the machine had
// been switched off there (in a test build, FOLDSTOP=N stops at the N-th
// point reached, with exit code 100 + the step; see docs/host-environment.md).
enum FoldStep : uint8_t {
    kStepTableBuilt = 1,   // a new table written under its build name
    kStepTableInPlace,     // ... and renamed to DAVENOLK.DBF
    kStepMarkCleared,      // the mark cleared before a log is taken
    kStepLogTaken,         // QUARVEN.DAT renamed to the work file
    kStepJournalWritten,   // the journal's entries on disk, not yet closed
    kStepJournalClosed,    // the journal whole
    kStepIndexDeleted,     // DAVENOLK.NDX deleted before records are added
    kStepRecordWritten,    // one record of the journal in the table
    kStepHeaderWritten,    // the header (count, date, mark) and the end mark
    kStepJournalDeleted,   // the pass done
    kStepWorkFileDeleted,  // the whole work file in the table
};
enum : uint8_t { kStopExitBase = 100 };
