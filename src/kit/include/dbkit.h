// The table kit: dBASE III tables (.DBF) and single-key indexes (.NDX) for
// the reporting programs, in both builds. This header is the kit's one way
// in: the programs see nothing else of src/kit.
//
// Every operation returns a Status (status.h; also kept in
// KitStatus) and never stops the program; results come back through the
// pointer arguments and are written only on success unless a comment says
// otherwise. Handles are nonzero; a close sets the caller's handle to 0.
// Record numbers count from 1. A mode or kind the kit does not know gives 1
// (invalid function), 115 or 120; more open files than DBFILES give 4, a
// field table that does not fit DBHEAP gives 8.
//
// Environment, read at an open while no kit file is open (DOS / host):
//   DBFILES  tables and indexes open at once, default 8 (at most 8 / 64)
//   DBHEAP   KB for field tables (16 bytes a field), default 2 / 32
//   DBPOOL   KB of 512-byte index page buffers, default 64 / 8192 (FOLDLOG: 10752)
// DBHEAP and DBPOOL share one arena of 11 KB in the DOS build, 32 MB on the
// host; what DBPOOL asks beyond the arena (at most 64 KB more) is one block
// of DOS memory, held from the first open until the last kit file closes,
// for pages on their way out of the arena (none when DOS has not the block
// to give: the arena's part serves alone). An index created with mode 6
// gathers its keys in the arena's part of the pool and is built by sorting
// them at its first read or close (runs through a "~" scratch file beside
// it when they do not fit); keys added after that are inserted, and its
// changed pages stay in the pool until it is closed (or until it is full:
// then the least recently used leaf pages go back to disk first). The pool
// caches pages read through an index opened with mode 0, which writes every
// change at once.
#pragma once

#include <stdint.h>

#include "status.h"  // the kit's codes (104 and up); DOS codes pass through

// Status of the last kit operation.
extern Status KitStatus;

// Index pages (512 bytes, header page included) the kit has read from and
// written to disk since the program started; for benchmarks and tests.
struct KitCounters {
    uint32_t pageReads;
    uint32_t pageWrites;
};
extern KitCounters KitPageCounters;

enum : int16_t { kKitDbase3 = 3 };                  // table / index kind
enum : int16_t { kOpenExisting = 0, kCreateNew = 6 };  // OpenTable / OpenIndex modes
enum : int16_t { kKeyCharacter = 0, kKeyNumeric = 1 };

// IndexLocate modes.
enum : int16_t {
    kLocateFirst = -2,
    kLocateLast = 2,
    kLocateNext = 1,
    kLocatePrevious = -1,
    kLocateFind = 0,
};

// Longest record the kit reads: a buffer of this many bytes holds any record
// of any table it opens.
enum : uint16_t { kMaxRecordLength = 4096 };
// Widest field: a field's width is one byte of its entry in the table header.
enum : uint16_t { kMaxFieldWidth = 255 };

// Longest key the kit holds: a character key of up to 100 bytes; a numeric
// key is 8 bytes (IEEE real, little-endian).
enum : uint16_t { kMaxKeyLength = 100, kNumericKeyLength = 8 };

struct KeyText {
    uint16_t length;
    char bytes[kMaxKeyLength];
};

// A compiled key expression: a bare field name of the table.
struct CompiledKey {
    uint16_t table;     // table handle it was compiled against
    uint16_t field;     // field number, from 1; 0 = not compiled
    uint16_t offset;    // field's offset in the record buffer
    uint16_t width;     // field's width
    char type;          // 'C', 'N', 'D', 'L', 'M'
};

struct TableDate {
    uint8_t year;   // YY as stored (year % 100)
    uint8_t month;
    uint8_t day;
};

// Tables.
// Mode 0 only: opens for reading and writing (a read-only file fails with
// its DOS code); ".DBF" is added when the name's last part has no ".".
// A header outside the limits (version 3 with 80h/10h masked off, header at
// most 4130 bytes, 1 to 128 fields of type C N L D M, record length at most
// kMaxRecordLength and 1 + the widths) or more records than the file holds: 115.
Status OpenTable(const char* name, int16_t kind, int16_t mode, uint16_t* table);
// Any result pointer may be null.
Status TableInfo(uint16_t table, uint32_t* recordCount, uint16_t* fieldCount,
                 uint16_t* recordLength, TableDate* updated);
// Fills `buffer` (at least the record length) with the deletion mark and the
// fields as stored. 113 for 0 or past the count: buffer unchanged. Records
// read in order, forward or backward, come from disk a block at a time (1 KB
// in the DOS build, 32 KB on the host); on the host others come through the
// page pool when the table fits it, 512 bytes of the file at a time kept
// there as clean pages while the table is open (none while a sorted build
// has the pool). Writes through
// the kit keep both up to date.
Status ReadRecord(uint16_t table, uint32_t record, char* buffer);
// Field `field` (from 1) of a record buffer of `bufferLength` bytes (must be
// the record length, else 114): `name` gets the NUL-terminated field name
// (11 bytes), `text` the field's stored bytes at full width (no NUL added),
// *width their count. Any of the three may be null.
Status GetField(uint16_t table, uint16_t field, const char* buffer, uint16_t bufferLength,
                char name[11], char* text, uint16_t* width);
Status CloseTable(uint16_t* table, int16_t closeMode);

// Indexes.
// ".NDX" is added when the name's last part has no ".". Mode 6 creates the
// file anew (keyType nonzero: 8-byte numeric keys whatever keyLength says;
// character keys 1..100 bytes, else 125). Mode 0 opens an existing index for
// reading and writing; 120 when its header does not fit the page or, when
// given, its expression (blanks and case aside), key length (character
// keys) or key type differ from the arguments.
Status OpenIndex(const char* name, int16_t kind, int16_t unique, const char* expression,
                 int16_t keyLength, int16_t keyType, int16_t mode, uint16_t* index);
// A field name, blanks around it and case ignored; 125 for no such field.
Status CompileKey(uint16_t table, const char* expression, CompiledKey* key);
// The key of a record buffer: a character field's stored bytes unchanged; a
// numeric field's value as an 8-byte IEEE real.
Status EvalKey(const CompiledKey* key, uint32_t record, const char* buffer, KeyText* out);
// A key of the index's key length (8 for numeric), else 125; placed after
// the equal keys already there (a unique index keeps only the first).
Status AddKey(uint16_t index, const KeyText* key, uint32_t record);
// Modes kLocateFirst/Last/Next/Previous/Find. On 122 and 123 *key and
// *record are left as they were, and so is the entry the index stands on
// (Next after the last entry gives 123 and stays there). Next / Previous
// before any other locate (or after an AddKey) start from the first / last
// entry. For kLocateFind, *key is the key sought: its leading bytes are
// compared (a numeric key must be 8 bytes; a longer key than the index's:
// 125); on success *key gets the whole stored key. A damaged page: 120.
Status IndexLocate(uint16_t index, KeyText* key, int16_t mode, uint32_t* record);
// Reads every page of the index, as a walk from the first entry to the last
// does: 0 when each is sound, 120 for a damaged one, or the read's DOS code.
Status CheckIndex(uint16_t index);
Status CloseIndex(uint16_t* index);
// A new index is built at its first read or close by sorting its keys, in
// runs through a scratch file beside it, named "~" and the first seven
// characters of the index's name, when they do not all fit the pool. A run
// cut short leaves that file behind; the next build of the index removes
// it, and so does this (0 also when there is none).
Status DropBuildScratch(const char* name);

// The one reading of number text that numeric keys and the shown numbers
// share: leading blanks (or tabs), an optional sign, digits with an optional
// decimal point, an optional exponent (E or e, an optional sign, digits).
// Reading stops at the first byte that does not fit; an exponent counts only
// after a digit, and only with a digit of its own.
struct NumberParts {
    bool negative;     // "-" before the digits
    bool anyDigit;     // false: the text is no number, its value is 0
    uint16_t first;    // index of the first digit or point
    uint16_t point;    // index of the decimal point; `end` when there is none
    uint16_t end;      // one past the last digit or point
    int32_t exponent;  // 0 without one; its size is cut near 10^6
};
void ScanNumberText(const char* text, uint16_t length, NumberParts* parts);

// ------------------------------------------------------------ writing
// The write side of the kit: what the program that folds the access
// log into the usage table needs, and nothing more. Brisdal and Morwinge
// never call these (tests/host/fold/write_side_users.sh checks their link
// maps).
//
// Every operation sets KitStatus and returns it, as the rest of the kit does.
// The table is one that OpenTable opened; the writes go through its handle.
// No operation here changes more than it names: a record write leaves the
// header's count alone, a header update writes no record.

// Bytes 16..27 of a table header: dBASE III keeps them for its network
// version and every reader here ignores them. A producer may keep a note of
// its own there, written in the same header write as the record count.
enum : uint16_t { kTableNoteAt = 16, kTableNoteSize = 12 };

// Creates `name` (".DBF" added when its last part has no ".") as an empty
// usage table: FILE_NAME C 50, HITS N 6, DATE D 8, no records, last update
// `today`, an empty note; the header is followed by the end mark 1Ah. A file
// of that name is replaced. Written with one DOS write.
Status CreateUsageTable(const char* name, const TableDate& today);

// Where record `record` (from 1) starts in the table file; past the count is
// allowed (count + 1 is where the next record goes).
Status RecordOffset(uint16_t table, uint32_t record, uint32_t* offset);

// Writes record `record` from `buffer` (the record length: the deletion mark
// and the fields as stored). Record 1 to the count rewrites; beyond it the
// record is written where it will stand once the header's count includes it.
Status WriteRecord(uint16_t table, uint32_t record, const char* buffer);

// The header's record count, last update date and note (kTableNoteSize
// bytes, or null to keep the stored one), in one write of header bytes 1 to
// 27; the kit reads records up to the new count from then on.
Status UpdateTableHeader(uint16_t table, uint32_t recordCount, const TableDate& updated,
                         const uint8_t* note);

// The note as stored in the header.
Status ReadTableNote(uint16_t table, uint8_t note[kTableNoteSize]);

// The end mark 1Ah right after the last record of the header's count.
Status WriteEndMark(uint16_t table);

// Everything written to the table reaches the disk before this returns
// (DosCommit), so that what a later step does elsewhere never lands before it.
Status CommitTable(uint16_t table);
