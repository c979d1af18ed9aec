// The table kit: dBASE III tables (.DBF) and single-key indexes (.NDX) for
// the reporting programs, in both builds.
//
// Every operation returns the kit's 16-bit status word (also kept in
// KitStatus) and never stops the program; results come back through the
// pointer arguments and are written only on success unless a comment says
// otherwise. Handles are nonzero; a close sets the caller's handle to 0.
// Record numbers count from 1.
#pragma once

#include <stdint.h>

enum KitStatusCode : uint16_t {
    kKitOk = 0,
    kKitNotOpen = 104,        // handle not open
    kKitNoRecord = 113,       // record number 0 or past the record count
    kKitBadBuffer = 114,      // record buffer not one record long
    kKitBadTable = 115,       // not a table the kit accepts
    kKitNoField = 119,        // field number past the last field
    kKitBadIndex = 120,       // not an index the kit accepts
    kKitKeyNotFound = 122,    // IndexLocate mode 0: no such key
    kKitNoMoreEntries = 123,  // IndexLocate: no entry in that direction
    kKitBadKey = 125,         // key of the wrong length / expression unknown
    kKitDiskFull = 39,        // a write came back short (DOS error 27h, disk full)
    // DOS error codes (1..88) pass through unchanged.
};

// Status of the last kit operation.
extern uint16_t KitStatus;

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

// Longest key the kit holds: a character key of up to 100 bytes; a numeric
// key is 8 bytes (IEEE real, little-endian).
enum : uint16_t { kMaxKeyLength = 100 };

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
uint16_t OpenTable(const char* name, int16_t kind, int16_t mode, uint16_t* table);
uint16_t TableInfo(uint16_t table, uint32_t* recordCount, uint16_t* fieldCount,
                   uint16_t* recordLength, TableDate* updated);
// Fills `buffer` (at least the record length) with the deletion mark and the
// fields as stored. 113 for 0 or past the count: buffer unchanged.
uint16_t ReadRecord(uint16_t table, uint32_t record, char* buffer);
// Field `field` (from 1) of a record buffer of `bufferLength` bytes (must be
// the record length, else 114): `name` gets the NUL-terminated field name
// (11 bytes), `text` the field's stored bytes at full width, *width their count.
uint16_t GetField(uint16_t table, uint16_t field, const char* buffer, uint16_t bufferLength,
                  char name[11], char* text, uint16_t* width);
uint16_t CloseTable(uint16_t* table, int16_t closeMode);

// Indexes.
uint16_t OpenIndex(const char* name, int16_t kind, int16_t unique, const char* expression,
                   int16_t keyLength, int16_t keyType, int16_t mode, uint16_t* index);
uint16_t CompileKey(uint16_t table, const char* expression, CompiledKey* key);
// The key of a record buffer: a character field's stored bytes unchanged; a
// numeric field's value as an 8-byte IEEE real.
uint16_t EvalKey(const CompiledKey* key, uint32_t record, const char* buffer, KeyText* out);
uint16_t AddKey(uint16_t index, const KeyText* key, uint32_t record);
// Modes kLocateFirst/Last/Next/Previous/Find. On 122 and 123 *key and
// *record are left as they were. For kLocateFind, *key is the key sought.
uint16_t IndexLocate(uint16_t index, KeyText* key, int16_t mode, uint32_t* record);
uint16_t CloseIndex(uint16_t* index);
