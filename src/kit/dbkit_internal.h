// The table kit's own state, shared by its files: file slots, the kit heap
// (field tables) and the page pool (index pages), sized at the first open
// from DBFILES, DBHEAP and DBPOOL.
#pragma once

#include "bytes.h"
#include "dbkit.h"
#include "platform.h"

namespace kit {

// ------------------------------------------------------------ bytes on disk
using ::Get16;
using ::Get32;
using ::Put16;
using ::Put32;
void CopyBytes(void* dst, const void* src, uint16_t n);
void FillBytes(void* dst, uint8_t value, uint16_t n);
// Unsigned byte order over n bytes.
int16_t CompareBytes(const uint8_t* a, const uint8_t* b, uint16_t n);
// Case-blind comparison of a name (at most nameLength bytes, or up to a NUL)
// with NUL-terminated text, blanks around either ignored: key expressions
// name fields, and index headers name their key, this way.
bool SameName(const char* name, uint16_t nameLength, const char* text);

// Sets KitStatus and hands it back: every operation ends through this.
Status Done(Status status);

// ----------------------------------------------------------------- sizes
// One configuration per build: the DOS sizes (a .COM has one 64 KB segment
// for code, data and stack) or the host's. A host build with KIT_DOS_SIZES=1
// has the DOS sizes, so that the host tests reach what only they do (a
// record read alone when fewer than two fit the block, a pool mostly in DOS
// memory, eight files at most).
#ifndef KIT_DOS_SIZES
#define KIT_DOS_SIZES (!__STDC_HOSTED__)
#endif
struct KitSizes {
    uint32_t arenaBytes;     // the static arena: field tables, then index pages
    uint16_t blockBytes;     // records ReadRecord reads ahead at a time
    uint16_t maxSlots;       // DBFILES at most
    uint16_t defaultHeapKB;  // DBHEAP when unset
    uint16_t defaultPoolKB;  // DBPOOL when unset
};
constexpr KitSizes kDosSizes = {uint32_t(11) << 10, 1024, 8, 2, 64};
// The host's pool: 8 MB, and 10.5 MB in the fold's kit (kit_host_fold,
// src/kit/CMakeLists.txt), so that the name index of a pass over a log of
// 100,000 names (about 21,000 pages, as inserts in no order fill them) is
// held whole. Each program stays below 16 MB: Brisdal's walk of 1,000,000
// files holds 5 MB besides its pool.
#ifndef KIT_HOST_POOL_KB
#define KIT_HOST_POOL_KB 8192
#endif
constexpr KitSizes kHostSizes = {uint32_t(32) << 20, 32768, 64, 32, KIT_HOST_POOL_KB};
constexpr KitSizes kSizes = KIT_DOS_SIZES ? kDosSizes : kHostSizes;

// ----------------------------------------------------------------- parts
// Two parts of the kit that not every DOS program runs, left out of its
// library when it asks (add_dos_com KIT_WITHOUT_INSERTION, KIT_WITHOUT_NUMERIC):
// adding a key to an index outside a sorted build (the insertion path with
// its page splits), and numeric keys. A call that needs a part left out is
// refused: an added key with kDosInvalidFunction, a numeric key or index
// with kKitBadKey.
#ifndef KIT_INSERTION
#define KIT_INSERTION 1
#endif
#ifndef KIT_NUMERIC_KEYS
#define KIT_NUMERIC_KEYS 1
#endif

// ---------------------------------------------------------------- limits
enum : uint16_t {
    kPageSize = 512,
    kPageHead = 4,  // an index node page's key count, before its entries (ndx.cpp)
    kMaxFields = 128,
    kMaxPath = 128,
    // Deepest index tree: at least three children per branch below the root
    // and at most 2^22 pages (a 2 GB file) give 15 levels.
    kMaxDepth = 16,
};
// Index files stay below 2 GB, so page offsets fit a signed 32-bit seek.
const uint32_t kMaxPages = uint32_t(1) << 22;

// ------------------------------------------------------ tables (.DBF)
// Table header, little-endian:
//   OFFSET SIZE MEANING
//        0    1 version: 03h, with 80h (memo) and 10h allowed on top
//        1    3 last update: YY MM DD as binary bytes
//        4    4 record count
//        8    2 header length (records start here), at most 4130
//       10    2 record length = 1 + the field widths, at most 4096
//       12   20 reserved (16 to 27 may hold a producer's note: dbkit.h)
//       32   32 each field descriptor, at most 128, then 0Dh (some writers
//               leave a NUL after it, inside the header length)
// Field descriptor:
//        0   11 name, NUL-padded
//       11    1 type: C N L D M
//       12    4 internal to the writer (ignored: offsets are summed from 1)
//       16    1 width
//       17    1 decimals
//       18   14 reserved
// A record is the deletion mark (blank or "*") and the fields, unseparated;
// after the last record an end mark 1Ah may follow.
enum : uint16_t {
    kVersionAt = 0,
    kUpdatedAt = 1,
    kRecordCountAt = 4,
    kHeaderLengthAt = 8,
    kRecordLengthAt = 10,
    kTableHead = 32,  // the descriptors start here
    kDescriptorSize = 32,
    kFieldNameAt = 0,
    kFieldNameSize = 11,
    kFieldTypeAt = 11,
    kFieldWidthAt = 16,
    kFieldDecimalsAt = 17,
    kMinHeaderLength = kTableHead + kDescriptorSize + 1,
    // Every descriptor, the terminator and a NUL.
    kMaxHeaderLength = kTableHead + kMaxFields * kDescriptorSize + 2,
};
static_assert(kMaxHeaderLength == 4130, "128 descriptors, 0Dh and a NUL behind the 32-byte head");
enum : uint8_t {
    kDbase3Version = 0x03,
    kVersionMask = 0x6F,  // the memo (80h) and 10h bits masked off
    kHeaderEnd = 0x0D,
    kEndMark = 0x1A,
};

// A short write means the disk is full; the DOS code for that. A seek that
// lands elsewhere than asked gives DOS's seek error.
constexpr Status kShortWrite = kKitDiskFull, kSeekMissed = kDosSeekError;

// --------------------------------------------------------------- slots
struct FieldInfo {
    char name[kFieldNameSize];  // NUL-terminated, at most 10 characters
    char type;       // C N L D M
    uint8_t width;  // at most kMaxFieldWidth
    uint8_t decimals;
    uint16_t offset;  // from the start of the record buffer (mark at 0)
};
static_assert(sizeof(FieldInfo) == 16, "field table entries are 16 bytes of the kit heap");

struct TableSlot {
    uint16_t file;
    uint32_t recordCount;
    uint16_t headerLength;
    uint16_t recordLength;
    uint16_t fieldCount;
    uint16_t heapOffset;  // its field table in the kit heap
    TableDate updated;
    uint32_t lastRead;    // the record ReadRecord read last, 0 for none
};

// Where record `record` (from 1; count + 1 is where the next one goes)
// starts in the table file.
inline uint32_t RecordAt(const TableSlot& t, uint32_t record) {
    return t.headerLength + (record - 1) * uint32_t(t.recordLength);
}

// A place in an index: the page and the entry taken at each level, root first.
// For a branch, entry i means child i (i = key count is the rightmost child).
struct IndexPath {
    uint8_t depth;       // 0: no place
    uint32_t crossings;  // leaves entered since the walk began (bounds it)
    uint32_t page[kMaxDepth];
    uint16_t entry[kMaxDepth];
};

struct IndexSlot {
    uint16_t file;
    uint32_t root;
    uint32_t nextFree;
    uint32_t pagesOnDisk;  // whole pages the file holds: pages are written below it or right at it
    uint16_t keyLength;
    uint16_t keysPerPage;
    uint16_t entrySize;
    uint8_t numeric;
    uint8_t unique;
    uint8_t writeBack;   // created with mode 6: pages stay in the pool until closed
    uint8_t headerDirty;
    Status failure;    // status of the first failed write; the index is then damaged
    IndexPath place;     // the entry IndexLocate stands on
};

enum SlotKind : uint8_t { kSlotFree = 0, kSlotTable = 1, kSlotIndex = 2 };

struct FileSlot {
    SlotKind kind;
    union {
        TableSlot table;
        IndexSlot index;
    };
};

// The slot for a handle of the wanted kind, or null.
FileSlot* SlotFor(uint16_t handle, SlotKind kind);
// A free slot and its handle (DBFILES bounds how many are in use); null
// when all are taken. Reads the environment when no file is open.
FileSlot* NewSlot(uint16_t* handle);
void FreeSlot(FileSlot* slot);
uint8_t SlotNumber(const FileSlot* slot);

// Name with `ext` (".DBF") appended when its last part has no ".".
bool NameWithExtension(const char* name, const char* ext, char out[kMaxPath]);

// File helpers: 0 or a status (a DOS error code, 39 for a short write).
Status ReadAt(uint16_t file, uint32_t offset, void* buffer, uint16_t count, uint16_t* done);
Status WriteAt(uint16_t file, uint32_t offset, const void* buffer, uint16_t count);
Status FileSize(uint16_t file, uint32_t* size);

// ReadRecord holds a block of records read ahead (dbf.cpp). WriteAt tells
// it of every write: the held copy of the bytes written is brought up to
// date, or forgotten when the write failed. A table file written other than
// through WriteAt and the table's own handle would leave stale records.
void NoteWrite(uint16_t file, uint32_t offset, const void* data, uint16_t count, bool written);

// ---------------------------------------------------------------- heap
// Field tables live in the kit heap; a free moves the later blocks down and
// fixes the offsets of the tables that own them.
bool HeapAllocate(uint16_t bytes, uint16_t* offset);
void HeapFree(uint16_t offset, uint16_t bytes);
uint8_t* HeapAt(uint16_t offset);

// ----------------------------------------------------------- page pool
// Frames hold index pages of all open indexes. A frame pointer is good until
// the next PageRead / PageNew (which may evict); dirty frames are written back
// on eviction and by PageFlush.
enum : uint16_t { kNoFrame = 0xFFFF };
// The page, read and checked (key count, child pointers) when not in the
// pool; null with *status set when it cannot be had.
uint8_t* PageRead(IndexSlot& ix, uint8_t slot, uint32_t page, Status* status);
// A frame for a page that is being made: zeroed, dirty. Never fails (an
// eviction whose write fails marks its own index damaged).
uint8_t* PageNew(uint8_t slot, uint32_t page);
// A frame from PageRead / PageNew was changed: it is written back later
// (`branch` keeps it longer in the pool than leaf pages).
void PageDirty(const uint8_t* frame, bool branch);
// Writes back every dirty frame of the index; 0 or the first failure.
// Writes never seek past the end of the file (DOSBox's FAT images stop such
// a seek at the end): a page beyond the end goes after the pages between,
// which are all in the pool, dirty, and go first in ascending order.
Status PageFlush(uint8_t slot);
// Forgets every frame of the index (after PageFlush).
void PageDrop(uint8_t slot);
#if !KIT_DOS_SIZES
// On the host a table's file is read alone (a record out of record order)
// in 512-byte pieces kept in the pool as clean pages of the table's slot.
// PoolPiece: piece `piece` of `file` (bytes from piece x 512), read when not
// held, at least `needed` of its bytes; null when the pool cannot lend a
// frame now (a sorted build has it), when the file's `filePieces` would not
// fit the pool (each would be read for one record, 512 bytes for 65), or
// when the read fails or is short. The frame
// is good until the next frame is taken. HeldPiece: the piece if held, else
// null; ForgetPiece lets it go.
uint8_t* PoolPiece(uint8_t slot, uint16_t file, uint32_t piece, uint16_t needed, uint32_t filePieces);
uint8_t* HeldPiece(uint8_t slot, uint32_t piece);
void ForgetPiece(uint8_t slot, uint32_t piece);
#endif

// Pages of the pool in far memory (0: none was had from DOS).
uint16_t FarPoolPages();
// For tests: at most `pages` frames in the arena from the next sizing on,
// so that the far part of the pool is used (0: no limit).
void LimitNearPool(uint16_t pages);

// A write of the index failed: remember the status and mark the header
// damaged (root and next free page 0) so no later open accepts the file.
void MarkDamaged(IndexSlot& ix, Status status);

// The frames of the pool as one block of *bytes bytes for a sorted build
// (ndxbuild.cpp): every index's dirty pages are written back and all frames
// forgotten. While it is lent, any index that needs a frame first ends the
// build (BuildYieldPool). PoolReturn makes every frame free again.
uint8_t* PoolLend(uint32_t* bytes);
bool PoolLent();
void PoolReturn();

// The sorted build of an index created with mode 6 (ndxbuild.cpp).
// BuildStart: the index now gathers its keys (a build that was gathering
// for another index is finished first); any scratch file an earlier build
// of the same name left is removed. BuildAdd: one pair. BuildFinish: the
// tree written, the header's root and next free page too; the pool back.
// Gathering: the index was created with mode 6 and not read since, so
// AddKey gathers for its sorted build.
void BuildStart(IndexSlot& ix, uint8_t slot, const char* path);
bool Gathering(const IndexSlot& ix);
void ScratchNameOf(const char* indexPath, char out[kMaxPath]);
Status BuildAdd(IndexSlot& ix, const uint8_t* key, uint32_t record);
Status BuildFinish(IndexSlot& ix);
void BuildYieldPool();

// Index helpers shared with the sorted build (ndx.cpp): scratch for the
// header and for a page with one entry too many (a page and the largest
// entry); the root and next free page to the header (a failure marks the
// index damaged).
// A node page: the key count (kPageHead bytes), then the entries, each its
// child page, its record and its key, padded to the index's entry size.
enum : uint16_t { kEntryChildAt = 0, kEntryRecordAt = 4, kEntryKeyAt = 8 };
inline uint8_t* EntryAt(const IndexSlot& ix, uint8_t* page, uint32_t i) {
    return page + kPageHead + i * ix.entrySize;
}
inline const uint8_t* EntryAt(const IndexSlot& ix, const uint8_t* page, uint32_t i) {
    return page + kPageHead + i * ix.entrySize;
}
enum : uint16_t { kWorkSize = kPageSize + ((kMaxKeyLength + kEntryKeyAt + 3) & ~3) };
extern uint8_t gWork[kWorkSize];
Status WriteHeaderTop(IndexSlot& ix);

// Page counters for the benchmark and tests.
void CountRead();
void CountWrite();

}  // namespace kit
