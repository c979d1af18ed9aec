// Writing, checking and applying the fold's journal (journal.h).
#include "journal.h"

#include "bytes.h"
#include "infile.h"
#include "platform.h"

namespace {

// Layout, numbers little-endian:
//   OFFSET SIZE MEANING
//        0    8 "FOLDJNL1"
//        8    2 header length of the table it was made for
//       10    2 record length of that table
//       12    4 record count of the table before the pass
//       16      entries, each starting with its kind:
// Record entry 'R':
//        0    1 'R'
//        1    4 record number (past the old count: a new record)
//        5    L the whole record, L = the record length
// Header entry 'H', the last but one:
//        0    1 'H'
//        1    4 record count after the pass
//        5    3 last update, YY MM DD
//        8   12 the table note (the fold's mark, see foldlog.cpp)
// Closing entry 'E', the last:
//        0    1 'E'
//        1    4 sum of every byte before this entry, modulo 2^32
// Every entry starts with its kind and a 32-bit number (a record number, a
// record count, the sum).
const char kMagic[8] = {'F', 'O', 'L', 'D', 'J', 'N', 'L', '1'};
enum : uint16_t {
    kMagicAt = 0,
    kHeaderLengthAt = 8,
    kRecordLengthAt = 10,
    kOldCountAt = 12,
    kHeadSize = 16,

    kKindAt = 0,
    kNumberAt = 1,
    kRecordAt = 5,  // record entry: the record
    kDateAt = 5,    // header entry: YY MM DD
    kNoteAt = 8,    // header entry: the table note
    kHeaderEntrySize = kNoteAt + kTableNoteSize,
    kClosingEntrySize = 5,
};
enum : char { kRecordEntry = 'R', kHeaderEntry = 'H', kClosingEntry = 'E' };
static_assert(kMagicAt + sizeof kMagic == kHeaderLengthAt && kOldCountAt + 4 == kHeadSize,
              "the head: magic, two lengths, the old count");
static_assert(kNumberAt + 4 == kRecordAt && kNumberAt + 4 == kDateAt && kDateAt + 3 == kNoteAt &&
                  kNumberAt + 4 == kClosingEntrySize,
              "each entry's fields follow its number");
static_assert(kHeaderEntrySize == 20, "the header entry as the layout gives it");

// The sum of the bytes, four at a time: the two bytes of each 16-bit half
// of a double word go into that half's lane, and 128 double words (at most
// 128 x 510 per lane) never carry out of it.
uint32_t Sum(const uint8_t* bytes, uint16_t length) {
    uint32_t sum = 0;
    while (length >= 4) {
        uint16_t words = length / 4 < 128 ? uint16_t(length / 4) : 128;
        length = uint16_t(length - words * 4);
        uint32_t lanes = 0;
        for (; words > 0; --words, bytes += 4) {
            uint32_t w;
            __builtin_memcpy(&w, bytes, 4);
            lanes += (w & 0x00FF00FFu) + ((w >> 8) & 0x00FF00FFu);
        }
        sum += (lanes & 0xFFFFu) + (lanes >> 16);
    }
    for (; length > 0; --length) sum += *bytes++;
    return sum;
}

void Flush(JournalWriter& j) {
    if (j.used == 0) return;
    uint16_t done = 0;
    Status status = DosWrite(j.file, j.buffer, j.used, &done);
    if (status == 0 && done < j.used) status = kKitDiskFull;
    if (j.status == 0) j.status = status;
    j.used = 0;
}

// Adds the bytes to the buffer as far as it has room, not byte by byte.
void Put(JournalWriter& j, const void* bytes, uint16_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        if (j.used == sizeof j.buffer) Flush(j);
        uint16_t n = uint16_t(sizeof j.buffer - j.used);
        if (n > length) n = length;
        __builtin_memcpy(j.buffer + j.used, p, n);
        j.sum += Sum(p, n);
        j.used = uint16_t(j.used + n);
        p += n;
        length = uint16_t(length - n);
    }
}

// Reads `length` bytes, adding them to *sum; false at the end of the file.
// They are taken as the buffer holds them, not byte by byte.
bool Take(InputFile& in, uint8_t* out, uint16_t length, uint32_t* sum) {
    while (length > 0) {
        const uint8_t* held = PeekInput(in, 1);
        if (!held) return false;
        uint16_t n = uint16_t(in.filled - in.at);
        if (n > length) n = length;
        __builtin_memcpy(out, held, n);
        *sum += Sum(out, n);
        SkipInput(in, n);
        out += n;
        length = uint16_t(length - n);
    }
    return true;
}

void HeaderFromEntry(const uint8_t* e, JournalHeader* header) {
    header->newCount = Get32(e + kNumberAt);
    header->updated.year = e[kDateAt];
    header->updated.month = e[kDateAt + 1];
    header->updated.day = e[kDateAt + 2];
    for (uint16_t i = 0; i < kTableNoteSize; ++i) header->note[i] = e[kNoteAt + i];
}

// Most records a table file holds: its size stays below 2 GB.
uint32_t MostRecords(const JournalHead& head) {
    return (0x7FFFFFFFu - head.headerLength) / head.recordLength;
}

// The head: the magic and a record length that a table can have.
bool TakeHead(InputFile& in, JournalHead* head, uint32_t* sum) {
    uint8_t bytes[kHeadSize];
    if (!Take(in, bytes, kHeadSize, sum)) return false;
    for (uint16_t i = 0; i < sizeof kMagic; ++i)
        if (bytes[kMagicAt + i] != uint8_t(kMagic[i])) return false;
    head->headerLength = Get16(bytes + kHeaderLengthAt);
    head->recordLength = Get16(bytes + kRecordLengthAt);
    head->oldCount = Get32(bytes + kOldCountAt);
    return head->recordLength >= 2 && head->recordLength <= kMaxRecordLength;
}

// A record number that a pass can have written: one of the old records, or
// the next new one (then *nextNew moves on).
bool PossibleRecord(const JournalHead& head, uint32_t r, uint32_t* nextNew) {
    if (r == *nextNew) {
        ++*nextNew;
        return true;
    }
    return r != 0 && r <= head.oldCount;
}

// A header entry that a pass can have written after the new records up to
// `nextNew`.
bool PossibleHeader(const JournalHead& head, const JournalHeader& header, uint32_t nextNew) {
    return header.newCount == nextNew - 1 && header.newCount - head.oldCount <= kMostPassRecords &&
           header.newCount <= MostRecords(head);
}

// One walk over the journal for both reading and applying: every entry is
// checked (also against what a pass can write: `possible`); with a table,
// the entries are also applied as they come. The records go to the table
// only after the whole journal has been read once (ReadJournal), so a
// journal that is not whole, or not possible, is never applied.
bool WalkJournal(const char* path, JournalHead* head, JournalHeader* header, uint16_t table,
                 void (*reached)(JournalStep), char* record, InputFile& in, Status* status) {
    uint16_t file = 0;
    *status = DosOpen(path, kOpenRead, &file);
    if (*status) return false;
    StartInput(in, file, 0);
    uint32_t sum = 0;
    bool whole = TakeHead(in, head, &sum);
    bool possible = whole && head->oldCount <= MostRecords(*head);
    // New records come one after another behind the old ones.
    uint32_t nextNew = head->oldCount + 1;
    bool headerSeen = false;
    uint8_t entry[kHeaderEntrySize];
    while (whole && *status == 0) {
        uint32_t before = sum;
        // The kind and the number every entry starts with, taken together.
        if (!Take(in, entry, kClosingEntrySize, &sum)) { whole = false; break; }
        uint8_t kind = entry[kKindAt];
        uint32_t number = Get32(entry + kNumberAt);
        if (kind == kClosingEntry) {
            whole = number == before && headerSeen && NextByte(in) < 0 && in.error == 0;
            break;
        }
        if (kind == kRecordEntry && !headerSeen) {
            whole = Take(in, reinterpret_cast<uint8_t*>(record), head->recordLength, &sum);
            if (!PossibleRecord(*head, number, &nextNew)) possible = false;
            if (whole && table) {
                *status = WriteRecord(table, number, record);
                if (*status == 0) reached(kJournalRecordWritten);
            }
            continue;
        }
        if (kind == kHeaderEntry && !headerSeen) {
            whole = Take(in, entry + kDateAt, kHeaderEntrySize - kDateAt, &sum);
            if (!whole) break;
            HeaderFromEntry(entry, header);
            headerSeen = true;
            possible = possible && PossibleHeader(*head, *header, nextNew);
            if (table) {
                *status = UpdateTableHeader(table, header->newCount, header->updated, header->note);
                if (*status == 0) *status = WriteEndMark(table);
                if (*status == 0) reached(kJournalHeaderWritten);
            }
            continue;
        }
        whole = false;
    }
    if (*status == 0 && in.error) *status = in.error;
    (void)DosClose(file);  // nothing to be done about a failed close
    if (whole && !possible && *status == 0) *status = kKitBadTable;
    return whole;
}

}  // namespace

Status BeginJournal(JournalWriter& j, const char* path, const JournalHead& head) {
    j.status = kDosOk;
    j.used = 0;
    j.sum = 0;
    Status status = DosCreate(path, kAttrArchive, &j.file);
    if (status) return status;
    uint8_t bytes[kHeadSize];
    for (uint16_t i = 0; i < sizeof kMagic; ++i) bytes[kMagicAt + i] = uint8_t(kMagic[i]);
    Put16(bytes + kHeaderLengthAt, head.headerLength);
    Put16(bytes + kRecordLengthAt, head.recordLength);
    Put32(bytes + kOldCountAt, head.oldCount);
    Put(j, bytes, kHeadSize);
    return kDosOk;
}

void JournalRecord(JournalWriter& j, uint32_t record, const char* bytes, uint16_t length) {
    uint8_t entry[kRecordAt];
    entry[kKindAt] = kRecordEntry;
    Put32(entry + kNumberAt, record);
    Put(j, entry, sizeof entry);
    Put(j, bytes, length);
}

void JournalTableHeader(JournalWriter& j, const JournalHeader& header) {
    uint8_t entry[kHeaderEntrySize];
    entry[kKindAt] = kHeaderEntry;
    Put32(entry + kNumberAt, header.newCount);
    entry[kDateAt] = header.updated.year;
    entry[kDateAt + 1] = header.updated.month;
    entry[kDateAt + 2] = header.updated.day;
    for (uint16_t i = 0; i < kTableNoteSize; ++i) entry[kNoteAt + i] = header.note[i];
    Put(j, entry, sizeof entry);
}

Status FlushJournal(JournalWriter& j) {
    Flush(j);
    return j.status;
}

Status CloseJournal(JournalWriter& j) {
    Flush(j);
    uint8_t entry[kClosingEntrySize];
    entry[kKindAt] = kClosingEntry;
    Put32(entry + kNumberAt, j.sum);
    Put(j, entry, sizeof entry);
    Flush(j);
    // On disk before the first change to the table, past any write-behind
    // cache: a close alone does not promise that.
    if (j.status == 0) j.status = DosCommit(j.file);
    Status closed = DosClose(j.file);
    if (j.status == kDosOk) j.status = closed;
    return j.status;
}

Status ReadJournal(const char* path, JournalHead* head, JournalHeader* header, char* record,
                   InputFile& in, bool* whole) {
    Status status = kDosOk;
    *whole = WalkJournal(path, head, header, 0, nullptr, record, in, &status) && status == 0;
    return status;
}

Status ApplyJournal(const char* path, uint16_t table, void (*reached)(JournalStep), char* record,
                    InputFile& in) {
    JournalHead head;
    JournalHeader header;
    bool whole = false;
    Status status = ReadJournal(path, &head, &header, record, in, &whole);
    if (status) return status;
    if (!whole) return kKitBadTable;
    WalkJournal(path, &head, &header, table, reached, record, in, &status);
    return status;
}
