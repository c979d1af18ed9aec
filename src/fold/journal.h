// The fold's journal: every change one fold pass makes to the usage table,
// written down and closed before the first change is made. A run that is cut
// short while it applies them leaves the journal behind, and the next run
// applies all of it again (each entry says what bytes a record or the header
// must hold, so applying twice is applying once). A journal cut short while
// it was written has no closing entry and is thrown away: nothing of it had
// been applied. Its layout is in journal.cpp.
#pragma once

#include <stdint.h>

#include "dbkit.h"
#include "infile.h"

// Most records one pass adds (one per distinct name its hit counters hold:
// 65,536 in DOS, 131,072 on the host; a journal either wrote is good for both).
enum : uint32_t { kMostPassRecords = 131072 };

struct JournalHead {
    uint16_t headerLength;
    uint16_t recordLength;
    uint32_t oldCount;
};

// What a closed journal says about the table once applied.
struct JournalHeader {
    uint32_t newCount;
    TableDate updated;
    uint8_t note[kTableNoteSize];
};

// Bytes a journal gathers before each write: 512 in DOS, 32 KB on the host
// (fewer system calls; the journal is committed whole before it counts).
enum : uint16_t { kJournalBufferSize = __STDC_HOSTED__ ? 32768 : 512 };

struct JournalWriter {
    uint16_t file;
    Status status;  // first failure, 0 while every write worked
    uint16_t used;    // bytes waiting in buffer
    uint32_t sum;
    uint8_t buffer[kJournalBufferSize];
};

// Creates the journal `path` (replacing one) and writes its head.
Status BeginJournal(JournalWriter& j, const char* path, const JournalHead& head);
// Adds entries; failures are kept in j.status.
void JournalRecord(JournalWriter& j, uint32_t record, const char* bytes, uint16_t length);
void JournalTableHeader(JournalWriter& j, const JournalHeader& header);
// The entries so far reach the file (not yet a whole journal).
Status FlushJournal(JournalWriter& j);
// Everything before the closing entry reaches the file, then the closing
// entry, then the commit (the whole journal on the disk) and the close: 0 or
// the first failure of the whole journal.
Status CloseJournal(JournalWriter& j);

// Reads the journal `path`: *whole tells whether it is whole (head, entries,
// header entry, closing entry with the right sum, nothing after it). 0, or
// the DOS error that kept it from being read, or kKitBadTable for a whole
// journal that no pass can have written: a record number that is neither
// one of the old records nor the next new one, a new count other than the
// old count and the new records, more new records than a pass adds, or a
// count of records that the table's file cannot hold. `record` is room for
// one record of up to kMaxRecordLength bytes and `in` room for the reading,
// both used only while the journal is read.
Status ReadJournal(const char* path, JournalHead* head, JournalHeader* header, char* record,
                   InputFile& in, bool* whole);

// Applies a whole journal to the open table, whose header and record
// lengths must be the journal's: each record entry with WriteRecord, then
// the header entry with UpdateTableHeader and the end mark. `reached` is
// told after each record and after the header. 0 or the first failure.
enum JournalStep : uint8_t { kJournalRecordWritten, kJournalHeaderWritten };
Status ApplyJournal(const char* path, uint16_t table, void (*reached)(JournalStep), char* record,
                    InputFile& in);
