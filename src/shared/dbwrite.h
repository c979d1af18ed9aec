// The write side of the table kit: what the program that folds the access
// log into the usage table needs, and nothing more. Brisdal and Morwinge
// never call these (tests/host/fold/write_side_users.sh checks their link
// maps).
//
// Every operation sets KitStatus and returns it, as the rest of the kit does.
// The table is one that OpenTable opened; the writes go through its handle.
// No operation here changes more than it names: a record write leaves the
// header's count alone, a header update writes no record.
#pragma once

#include <stdint.h>

#include "dbkit.h"
#include "usage.h"

// Bytes 16..27 of a table header: dBASE III keeps them for its network
// version and every reader here ignores them. A producer may keep a note of
// its own there, written in the same header write as the record count.
enum : uint16_t { kTableNoteAt = 16, kTableNoteSize = 12 };

// Creates `name` (".DBF" added when its last part has no ".") as an empty
// usage table: FILE_NAME C 50, HITS N 6, DATE D 8, no records, last update
// `today`, an empty note; the header is followed by the end mark 1Ah. A file
// of that name is replaced. Written with one DOS write.
uint16_t CreateUsageTable(const char* name, const TableDate& today);

// Where record `record` (from 1) starts in the table file; past the count is
// allowed (count + 1 is where the next record goes).
uint16_t RecordOffset(uint16_t table, uint32_t record, uint32_t* offset);

// Writes record `record` from `buffer` (the record length: the deletion mark
// and the fields as stored). Record 1 to the count rewrites; beyond it the
// record is written where it will stand once the header's count includes it.
uint16_t WriteRecord(uint16_t table, uint32_t record, const char* buffer);

// The header's record count, last update date and note (kTableNoteSize
// bytes, or null to keep the stored one), in one write of header bytes 1 to
// 27; the kit reads records up to the new count from then on.
uint16_t UpdateTableHeader(uint16_t table, uint32_t recordCount, const TableDate& updated,
                           const uint8_t* note);

// The note as stored in the header.
uint16_t ReadTableNote(uint16_t table, uint8_t note[kTableNoteSize]);

// The end mark 1Ah right after the last record of the header's count.
uint16_t WriteEndMark(uint16_t table);

// Everything written to the table reaches the disk before this returns
// (DosCommit), so that what a later step does elsewhere never lands before it.
uint16_t CommitTable(uint16_t table);
