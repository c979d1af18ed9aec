// The table kit's memory and handles: file slots, the kit heap for field
// tables and the page pool for index pages, all carved from one static arena
// (no heap allocator in the DOS build).
//
// Sizing, read from the environment at the first open while no kit file is
// open:
//   DBFILES  tables and indexes open at once          (default 8)
//   DBHEAP   KB of kit heap for field tables           (default 2 DOS, 32 host)
//   DBPOOL   KB of index page buffers, 2 pages per KB  (default 64 DOS, 8192 host, 10752 FOLDLOG's)
// The arena holds 11 KB in the DOS build (a .COM has one 64 KB segment for
// code, data and stack) and 32 MB on the host (kSizes, dbkit_internal.h); DBHEAP is served first, DBPOOL
// gets at most the rest. What DBPOOL asks beyond that (at most 64 KB more) is
// one block of DOS memory, taken at the first open and given back when the
// last kit file closes; without it the pool is the arena's part alone.
// DBFILES is at most 8 in the DOS build, 64 on the host. A field table takes
// 16 bytes per field (2 KB for 128 fields).
#include "dbkit_internal.h"

#include "realkey.h"
#include "text.h"

Status KitStatus = kKitOk;
KitCounters KitPageCounters = {0, 0};

namespace kit {

namespace {

const uint32_t kArenaBytes = kSizes.arenaBytes;
enum : uint16_t {
    kMaxSlots = kSizes.maxSlots,
    kDefaultHeapKB = kSizes.defaultHeapKB,
    kDefaultPoolKB = kSizes.defaultPoolKB,
};
enum : uint16_t { kDefaultFiles = 8, kMaxHeapKB = 60, kMaxFarFrames = 128 };

constexpr uint32_t MinOf(uint32_t a, uint32_t b) { return a < b ? a : b; }
constexpr uint32_t kMaxFrames = MinOf(kArenaBytes / kPageSize, 0xFFFE);
constexpr uint32_t HashBits(uint32_t n) {
    uint32_t bits = 1;
    while ((uint32_t(1) << bits) < n) ++bits;
    return bits;
}
constexpr uint32_t kHashBits = HashBits(kMaxFrames);

alignas(4) uint8_t gArena[kArenaBytes];  // field tables first: FieldInfo wants 2-byte alignment
FileSlot gSlots[kMaxSlots];
uint16_t gFileLimit = kDefaultFiles;
uint16_t gHeapBytes = 0, gHeapUsed = 0;

// Frame bookkeeping. Two use lists, most recent first: leaf pages (list 0)
// are evicted before branch pages (list 1), so a lookup in a tree whose
// branch pages fit the pool reads only its leaf.
enum : uint8_t { kDirty = 1, kBranch = 2 };
struct Frame {
    uint32_t page;
    uint16_t hashNext;
    uint16_t prev, next;  // in its use list; `next` also links the free frames
    uint8_t owner;        // slot number + 1, 0 = free
    uint8_t flags;
};
Frame gFrames[kMaxFrames];
uint16_t gBuckets[uint32_t(1) << kHashBits];
uint32_t gHashBits = 1;  // buckets in use: the power of two at or above the frame count
uint16_t gFrameCount = 0;
uint16_t gFreeFrames = kNoFrame;
uint16_t gHead[2] = {kNoFrame, kNoFrame}, gTail[2] = {kNoFrame, kNoFrame};
uint32_t gDirtyCount[kMaxSlots];

uint8_t* FrameData(uint16_t f) { return gArena + gHeapBytes + uint32_t(f) * kPageSize; }

// Far frames, in the block of DOS memory: copies of clean pages that left
// the frames above (so a page is in one or the other), each page in the one
// place its number and index pick. A leaf's copy does not take the place of
// a branch page's.
//   TAG BITS MEANING
//      0-22  page number (index files hold fewer than 2^22 pages)
//     23-29  owner: slot number + 1 (0: the place is empty)
//        31  a branch page
enum : uint32_t { kFarOwnerShift = 23, kFarBranch = uint32_t(1) << 31 };
static_assert(kMaxPages <= (uint32_t(1) << kFarOwnerShift) && kMaxSlots < 128, "far tags hold page and owner");
uint32_t gFarTag[kMaxFarFrames];
uint16_t gFarFrames = 0, gFarSegment = 0;
uint16_t gNearLimit = 0;
bool gLent = false;  // the frames are a sorted build's sort area

uint32_t FarTag(uint8_t owner, uint32_t page) { return page | uint32_t(owner) << kFarOwnerShift; }
uint16_t FarPlace(uint8_t owner, uint32_t page) { return uint16_t((page + owner * 37u) % gFarFrames); }
FarPtr FarFrame(uint16_t i) { return FarAt(gFarSegment, uint32_t(i) * kPageSize); }

void FreeFarFrames() {
    if (gFarFrames) (void)DosFree(gFarSegment);  // nothing to be done about a failed free
    gFarFrames = 0;
}

bool AnyOpen() {
    for (uint16_t s = 0; s < kMaxSlots; ++s)
        if (gSlots[s].kind != kSlotFree) return true;
    return false;
}

uint16_t EnvNumber(const char* name, uint16_t fallback) {
    char text[16];
    if (!DosGetEnv(name, text, sizeof text)) return fallback;
    uint32_t v = 0;
    uint16_t i = 0;
    while (text[i] == ' ') ++i;
    if (text[i] < '0' || text[i] > '9') return fallback;
    for (; text[i] >= '0' && text[i] <= '9'; ++i)
        if (v < 0xFFFF) v = v * 10 + uint32_t(text[i] - '0');
    return v > 0xFFFF ? 0xFFFF : uint16_t(v);
}

// Every frame free, none in a use list or a hash bucket.
void FreeAllFrames() {
    for (uint32_t i = 0; i < (uint32_t(1) << gHashBits); ++i) gBuckets[i] = kNoFrame;
    gFreeFrames = kNoFrame;
    for (uint16_t f = gFrameCount; f-- > 0;) {
        gFrames[f].owner = 0;
        gFrames[f].flags = 0;
        gFrames[f].next = gFreeFrames;
        gFreeFrames = f;
    }
    gHead[0] = gHead[1] = gTail[0] = gTail[1] = kNoFrame;
}

// Sizes everything afresh; only while no kit file is open.
void Configure() {
    uint16_t files = EnvNumber("DBFILES", kDefaultFiles);
    gFileLimit = files < 1 ? uint16_t(1) : (files > kMaxSlots ? uint16_t(kMaxSlots) : files);

    uint32_t heapKB = EnvNumber("DBHEAP", kDefaultHeapKB);
    uint32_t arenaKB = kArenaBytes >> 10;
    heapKB = MinOf(MinOf(heapKB < 1 ? 1 : heapKB, kMaxHeapKB), arenaKB - 1);
    uint32_t pages = EnvNumber("DBPOOL", kDefaultPoolKB) * (1024 / kPageSize);
    if (pages < 2) pages = 2;
    gHeapBytes = uint16_t(heapKB << 10);
    gHeapUsed = 0;
    uint32_t nearPages = MinOf(MinOf(pages, (arenaKB - heapKB) * (1024 / kPageSize)), kMaxFrames);
    if (gNearLimit) nearPages = MinOf(nearPages, gNearLimit);
    gFrameCount = uint16_t(nearPages);

    FreeFarFrames();
    uint16_t far = uint16_t(MinOf(pages - nearPages, kMaxFarFrames));
    for (uint16_t i = 0; i < kMaxFarFrames; ++i) gFarTag[i] = 0;
    if (far >= 2 && DosAllocate(uint16_t(far * (kPageSize / 16)), &gFarSegment, nullptr) == kDosOk)
        gFarFrames = far;

    gHashBits = HashBits(gFrameCount);
    FreeAllFrames();
    for (uint16_t s = 0; s < kMaxSlots; ++s) gDirtyCount[s] = 0;
}

uint32_t HashOf(uint8_t owner, uint32_t page) {
    return ((page + uint32_t(owner) * 0x9E37u) * 2654435761u) >> (32 - gHashBits);
}

uint16_t FindFrame(uint8_t owner, uint32_t page) {
    for (uint16_t f = gBuckets[HashOf(owner, page)]; f != kNoFrame; f = gFrames[f].hashNext)
        if (gFrames[f].owner == owner && gFrames[f].page == page) return f;
    return kNoFrame;
}

void HashInsert(uint16_t f) {
    uint32_t h = HashOf(gFrames[f].owner, gFrames[f].page);
    gFrames[f].hashNext = gBuckets[h];
    gBuckets[h] = f;
}

void HashRemove(uint16_t f) {
    uint16_t* link = &gBuckets[HashOf(gFrames[f].owner, gFrames[f].page)];
    while (*link != kNoFrame && *link != f) link = &gFrames[*link].hashNext;
    if (*link == f) *link = gFrames[f].hashNext;
}

uint8_t ListOf(uint16_t f) { return (gFrames[f].flags & kBranch) ? 1 : 0; }

void Unlink(uint16_t f) {
    uint8_t l = ListOf(f);
    Frame& fr = gFrames[f];
    if (fr.prev != kNoFrame) gFrames[fr.prev].next = fr.next; else gHead[l] = fr.next;
    if (fr.next != kNoFrame) gFrames[fr.next].prev = fr.prev; else gTail[l] = fr.prev;
}

void PushFront(uint16_t f) {
    uint8_t l = ListOf(f);
    Frame& fr = gFrames[f];
    fr.prev = kNoFrame;
    fr.next = gHead[l];
    if (gHead[l] != kNoFrame) gFrames[gHead[l]].prev = f; else gTail[l] = f;
    gHead[l] = f;
}

// A frame used again goes to the front of its use list; on the host not
// when it is there already (a lookup reads its leaf three times in a row).
void Touch(uint16_t f) {
#if !KIT_DOS_SIZES
    if (gHead[ListOf(f)] == f) return;
#endif
    Unlink(f);
    PushFront(f);
}

IndexSlot& OwnerIndex(uint8_t owner) { return gSlots[owner - 1].index; }

// One dirty frame to its place in the file, now clean.
Status WriteOne(IndexSlot& ix, uint16_t f) {
    Frame& fr = gFrames[f];
    fr.flags = uint8_t(fr.flags & ~kDirty);
    --gDirtyCount[fr.owner - 1];
    if (ix.failure) return ix.failure;  // a damaged index is not written further
    Status status = WriteAt(ix.file, fr.page * kPageSize, FrameData(f), kPageSize);
    CountWrite();
    if (status) MarkDamaged(ix, status);
    else if (fr.page >= ix.pagesOnDisk) ix.pagesOnDisk = fr.page + 1;
    return status;
}

// A dirty frame to disk, the file grown up to it first. Every page between
// the file's end and the next free page was made by PageNew and has not been
// written since, so it is in the pool and dirty: written now with what it
// holds, it costs no write that would not come anyway (unless it changes
// again before the close).
Status WriteFrame(uint16_t f) {
    uint8_t owner = gFrames[f].owner;
    IndexSlot& ix = OwnerIndex(owner);
    while (ix.failure == 0 && ix.pagesOnDisk < gFrames[f].page) {
        uint16_t g = FindFrame(owner, ix.pagesOnDisk);
        if (g == kNoFrame || !(gFrames[g].flags & kDirty)) MarkDamaged(ix, kKitBadIndex);
        else (void)WriteOne(ix, g);  // a failed write marks the index damaged
    }
    return WriteOne(ix, f);
}

void Release(uint16_t f) {
    HashRemove(f);
    Unlink(f);
    gFrames[f].owner = 0;
    gFrames[f].flags = 0;
    gFrames[f].next = gFreeFrames;
    gFreeFrames = f;
}

// A page leaving the frames keeps a copy in far memory once it is on disk.
void FarKeep(uint16_t f) {
    const Frame& fr = gFrames[f];
    if (!gFarFrames || OwnerIndex(fr.owner).failure) return;
    uint16_t i = FarPlace(fr.owner, fr.page);
    uint32_t branch = (fr.flags & kBranch) ? uint32_t(kFarBranch) : 0u;
    if (!branch && (gFarTag[i] & kFarBranch)) return;
    FarWrite(FarFrame(i), FrameData(f), kPageSize);
    gFarTag[i] = FarTag(fr.owner, fr.page) | branch;
}

// A frame to fill: a free one, else the least recently used leaf page, else
// the least recently used branch page (written back first when dirty).
// While a build has the pool, this ends the build first, which fills gWork:
// so every operation on an index takes its first frame before it puts
// anything in gWork, and nothing lends the pool again in the middle of one.
uint16_t TakeFrame() {
    if (gLent) BuildYieldPool();
    if (gFreeFrames == kNoFrame) {
        uint16_t victim = gTail[0] != kNoFrame ? gTail[0] : gTail[1];
        // a failed write marks the index damaged
        if (gFrames[victim].flags & kDirty) (void)WriteFrame(victim);
        FarKeep(victim);
        Release(victim);
    }
    uint16_t f = gFreeFrames;
    gFreeFrames = gFrames[f].next;
    return f;
}

void Install(uint16_t f, uint8_t owner, uint32_t page, uint8_t flags) {
    gFrames[f].owner = owner;
    gFrames[f].page = page;
    gFrames[f].flags = flags;
    HashInsert(f);
    PushFront(f);
}

// The far place that holds the page, or kNoFrame.
uint16_t FarFind(uint8_t owner, uint32_t page) {
    if (!gFarFrames) return kNoFrame;
    uint16_t i = FarPlace(owner, page);
    return (gFarTag[i] & ~kFarBranch) == FarTag(owner, page) ? i : uint16_t(kNoFrame);
}

// Every page read from the file is checked before anything uses it: the key
// count within the page's capacity; a leaf's entries have no child, a
// branch's entries and its extra rightmost entry all point at pages that
// exist; the counted keys stand in order. A page that fails is a damaged
// index, as a header that fails is.
bool CheckPage(const IndexSlot& ix, const uint8_t* p, bool* branch) {
    uint32_t count = Get32(p);
    *branch = false;
    if (count > ix.keysPerPage) return false;
    if (count == 0) return true;
    *branch = Get32(p + kPageHead) != 0;
    uint32_t last = *branch ? count : count - 1;
    for (uint32_t i = 0; i <= last; ++i) {
        const uint8_t* entry = EntryAt(ix, p, i);
        uint32_t child = Get32(entry + kEntryChildAt);
        if (*branch ? (child == 0 || child >= ix.nextFree) : child != 0) return false;
        if (i == 0 || i == count) continue;
        const uint8_t* key = entry + kEntryKeyAt;
        const uint8_t* before = key - ix.entrySize;
        if ((KIT_NUMERIC_KEYS && ix.numeric ? CompareReal(before, key) : CompareBytes(before, key, ix.keyLength)) > 0) return false;
    }
    return true;
}

#if !KIT_DOS_SIZES
// On the host a walk through an index read from disk page after page (the
// leaves of a sorted build lie in key order from page 1 on) reads the pages
// ahead of it with the one it needs: up to kAheadPages, forward or back as
// the walk goes, each only while it is on disk and not in the pool (a page
// in the pool may be newer than the disk's). Each is checked and kept as a
// clean page of the pool; one that fails is left out, to fail when it is
// read itself.
enum : uint16_t { kAheadPages = 64 };
uint8_t gAhead[kAheadPages * kPageSize];
uint32_t gLastRead[kMaxSlots];  // the page each index read from disk last, walk-wise

// The pages read with `page` into the pool, taking frames as PageRead does;
// `page` itself is not in any list yet, so no eviction can take its frame.
void KeepAhead(IndexSlot& ix, uint8_t slot, uint32_t first, uint16_t pages, uint32_t page) {
    uint8_t owner = uint8_t(slot + 1);
    for (uint16_t i = 0; i < pages; ++i) {
        uint32_t q = first + i;
        if (q == page) continue;
        bool branch = false;
        if (!CheckPage(ix, gAhead + uint32_t(i) * kPageSize, &branch)) continue;
        uint16_t g = TakeFrame();
        CopyBytes(FrameData(g), gAhead + uint32_t(i) * kPageSize, kPageSize);
        Install(g, owner, q, branch ? kBranch : 0);
        CountRead();
    }
}

// Reads `page` into `data`, and with it the pages a walk meets next.
Status ReadRun(IndexSlot& ix, uint8_t slot, uint32_t page, uint8_t* data, uint16_t* done) {
    uint8_t owner = uint8_t(slot + 1);
    uint32_t last = gLastRead[slot];
    int32_t step = page == last + 1 ? 1 : (last != 0 && page + 1 == last ? -1 : 0);
    uint16_t most = gFrameCount / 8 < kAheadPages ? uint16_t(gFrameCount / 8) : uint16_t(kAheadPages);
    uint16_t pages = 1;
    uint32_t first = page;
    while (step != 0 && pages < most) {
        uint32_t q = step > 0 ? page + pages : page - pages;
        if (q == 0 || q >= ix.nextFree || q >= ix.pagesOnDisk || FindFrame(owner, q) != kNoFrame ||
            FarFind(owner, q) != kNoFrame)
            break;
        ++pages;
        if (step < 0) first = q;
    }
    gLastRead[slot] = step < 0 ? first : first + pages - 1;
    CountRead();
    if (pages == 1) return ReadAt(ix.file, page * kPageSize, data, kPageSize, done);
    uint16_t got = 0;
    Status status = ReadAt(ix.file, first * kPageSize, gAhead, uint16_t(pages * kPageSize), &got);
    uint16_t at = uint16_t((page - first) * kPageSize);
    *done = status == 0 && got >= at + kPageSize ? uint16_t(kPageSize) : uint16_t(0);
    if (status || *done == 0) return status;
    CopyBytes(data, gAhead + at, kPageSize);
    KeepAhead(ix, slot, first, uint16_t(got / kPageSize), page);
    return kKitOk;
}
#endif

}  // namespace

// --------------------------------------------------------------- helpers

// The platform's memmove / memset (rep movsb / stosb in the DOS build).
void CopyBytes(void* dst, const void* src, uint16_t n) { __builtin_memmove(dst, src, n); }

void FillBytes(void* dst, uint8_t value, uint16_t n) { __builtin_memset(dst, value, n); }

// The platform's memcmp: the C library's on the host, repe cmpsb in DOS.
int16_t CompareBytes(const uint8_t* a, const uint8_t* b, uint16_t n) {
    int r = __builtin_memcmp(a, b, n);
    return int16_t(r < 0 ? -1 : (r > 0 ? 1 : 0));
}

bool SameName(const char* name, uint16_t nameLength, const char* text) {
    uint16_t n = 0;
    while (n < nameLength && name[n]) ++n;
    uint16_t a = 0, t = TextLength(text), b = 0;
    while (a < n && name[a] == ' ') ++a;
    while (n > a && name[n - 1] == ' ') --n;
    while (b < t && text[b] == ' ') ++b;
    while (t > b && text[t - 1] == ' ') --t;
    if (n - a != t - b) return false;
    for (; a < n; ++a, ++b)
        if (UpperChar(name[a]) != UpperChar(text[b])) return false;
    return true;
}

Status Done(Status status) {
    KitStatus = status;
    return status;
}

FileSlot* SlotFor(uint16_t handle, SlotKind kind) {
    if (handle == 0 || handle > kMaxSlots || gSlots[handle - 1].kind != kind) return nullptr;
    return &gSlots[handle - 1];
}

FileSlot* NewSlot(uint16_t* handle) {
    if (!AnyOpen()) Configure();
    for (uint16_t s = 0; s < gFileLimit; ++s) {
        if (gSlots[s].kind == kSlotFree) {
            *handle = uint16_t(s + 1);
            return &gSlots[s];
        }
    }
    return nullptr;
}

void FreeSlot(FileSlot* slot) {
    slot->kind = kSlotFree;
    if (!AnyOpen()) FreeFarFrames();
}

uint8_t SlotNumber(const FileSlot* slot) { return uint8_t(slot - gSlots); }

bool NameWithExtension(const char* name, const char* ext, char out[kMaxPath]) {
    uint16_t n = TextLength(name), e = TextLength(ext);
    if (n + e >= kMaxPath) return false;
    bool hasDot = false;
    for (uint16_t i = 0; i < n; ++i) {
        char c = name[i];
        if (c == '\\' || c == '/' || c == ':') hasDot = false;
        else if (c == '.') hasDot = true;
        out[i] = c;
    }
    if (!hasDot) CopyBytes(out + n, ext, e), n = uint16_t(n + e);
    out[n] = 0;
    return true;
}

// A seek that DOS moved elsewhere (DOSBox stops one past the end of a file
// on a FAT image at the end) reads nothing and writes nothing.
Status ReadAt(uint16_t file, uint32_t offset, void* buffer, uint16_t count, uint16_t* done) {
#if !KIT_DOS_SIZES
    // The host's seeks land where they are asked: one call does both.
    return DosReadAt(file, offset, buffer, count, done);
#else
    uint32_t pos = 0;
    Status status = DosSeek(file, kSeekSet, int32_t(offset), &pos);
    if (status == 0 && pos != offset) *done = 0;
    else if (status == 0) status = DosRead(file, buffer, count, done);
    return status;
#endif
}

Status WriteAt(uint16_t file, uint32_t offset, const void* buffer, uint16_t count) {
    uint32_t pos = 0;
    uint16_t done = 0;
    Status status = DosSeek(file, kSeekSet, int32_t(offset), &pos);
    if (status == 0 && pos != offset) status = kSeekMissed;
    if (status == 0) status = DosWrite(file, buffer, count, &done);
    if (status == 0 && done < count) status = kShortWrite;
    NoteWrite(file, offset, buffer, count, status == 0);
    return status;
}

Status FileSize(uint16_t file, uint32_t* size) { return DosSeek(file, kSeekEnd, 0, size); }

bool HeapAllocate(uint16_t bytes, uint16_t* offset) {
    if (uint32_t(gHeapUsed) + bytes > gHeapBytes) return false;
    *offset = gHeapUsed;
    gHeapUsed = uint16_t(gHeapUsed + bytes);
    return true;
}

void HeapFree(uint16_t offset, uint16_t bytes) {
    CopyBytes(gArena + offset, gArena + offset + bytes, uint16_t(gHeapUsed - offset - bytes));
    gHeapUsed = uint16_t(gHeapUsed - bytes);
    for (uint16_t s = 0; s < kMaxSlots; ++s)
        if (gSlots[s].kind == kSlotTable && gSlots[s].table.heapOffset > offset)
            gSlots[s].table.heapOffset = uint16_t(gSlots[s].table.heapOffset - bytes);
}

uint8_t* HeapAt(uint16_t offset) { return gArena + offset; }

namespace {

// A page that is not in the frames, read into one: on the host out of
// line, so that a page found in the frames costs only the lookup.
#if !KIT_DOS_SIZES
__attribute__((noinline))
#endif
uint8_t* PageLoad(IndexSlot& ix, uint8_t slot, uint8_t owner, uint32_t page, Status* status) {
    uint16_t f = TakeFrame();
    uint8_t* data = FrameData(f);
    uint16_t far = FarFind(owner, page);  // looked for once the eviction is done
    if (far != kNoFrame) {
        FarRead(FarFrame(far), data, kPageSize);
        Install(f, owner, page, (gFarTag[far] & kFarBranch) ? uint8_t(kBranch) : uint8_t(0));
        gFarTag[far] = 0;
        return data;
    }
    uint16_t done = 0;
#if KIT_DOS_SIZES
    *status = ReadAt(ix.file, page * kPageSize, data, kPageSize, &done);
    CountRead();
#else
    *status = ReadRun(ix, slot, page, data, &done);
#endif
    bool branch = false;
    if (*status == 0 && (done < kPageSize || !CheckPage(ix, data, &branch))) *status = kKitBadIndex;
    if (*status) {
        gFrames[f].next = gFreeFrames;
        gFreeFrames = f;
        return nullptr;
    }
    Install(f, owner, page, branch ? kBranch : 0);
    return data;
}

}  // namespace

uint8_t* PageRead(IndexSlot& ix, uint8_t slot, uint32_t page, Status* status) {
    if (page == 0 || page >= ix.nextFree) { *status = kKitBadIndex; return nullptr; }
    uint8_t owner = uint8_t(slot + 1);
    uint16_t f = FindFrame(owner, page);
    if (f != kNoFrame) {
        Touch(f);
        return FrameData(f);
    }
    return PageLoad(ix, slot, owner, page, status);
}

uint8_t* PageNew(uint8_t slot, uint32_t page) {
    uint8_t owner = uint8_t(slot + 1);
    uint16_t f = FindFrame(owner, page);
    if (f != kNoFrame) Release(f);  // a stale copy of a page number being reused
    uint16_t far = FarFind(owner, page);
    if (far != kNoFrame) gFarTag[far] = 0;  // and in far memory
    f = TakeFrame();
    FillBytes(FrameData(f), 0, kPageSize);
    Install(f, owner, page, kDirty);
    ++gDirtyCount[slot];
    return FrameData(f);
}

void PageDirty(const uint8_t* frame, bool branch) {
    uint16_t f = uint16_t(uint32_t(frame - FrameData(0)) / kPageSize);
    Frame& fr = gFrames[f];
    if (!(fr.flags & kDirty)) ++gDirtyCount[fr.owner - 1];
    Unlink(f);
    fr.flags = uint8_t(kDirty | (branch ? kBranch : 0));
    PushFront(f);
}

Status PageFlush(uint8_t slot) {
    Status first = kKitOk;
    uint8_t owner = uint8_t(slot + 1);
    for (uint16_t f = 0; f < gFrameCount && gDirtyCount[slot] > 0; ++f) {
        if (gFrames[f].owner == owner && (gFrames[f].flags & kDirty)) {
            Status status = WriteFrame(f);
            if (first == kKitOk) first = status;
        }
    }
    return first;
}

void PageDrop(uint8_t slot) {
    uint8_t owner = uint8_t(slot + 1);
    for (uint16_t f = 0; f < gFrameCount; ++f)
        if (gFrames[f].owner == owner) Release(f);
    for (uint16_t i = 0; i < gFarFrames; ++i)
        if (((gFarTag[i] & ~kFarBranch) >> kFarOwnerShift) == owner) gFarTag[i] = 0;
    gDirtyCount[slot] = 0;
#if !KIT_DOS_SIZES
    gLastRead[slot] = 0;
#endif
}

uint8_t* PoolLend(uint32_t* bytes) {
    for (uint16_t f = 0; f < gFrameCount; ++f)
        // a failed write marks the index damaged
        if (gFrames[f].owner && (gFrames[f].flags & kDirty)) (void)WriteFrame(f);
    for (uint16_t f = 0; f < gFrameCount; ++f)
        if (gFrames[f].owner) FarKeep(f);
    FreeAllFrames();
    gFreeFrames = kNoFrame;  // none to take while the build has them
    gLent = true;
    *bytes = uint32_t(gFrameCount) * kPageSize;
    return FrameData(0);
}

bool PoolLent() { return gLent; }

void PoolReturn() {
    gLent = false;
    FreeAllFrames();
}

#if !KIT_DOS_SIZES
// Pieces are leaf-like pages (they go first) and never dirty; without far
// frames (the host's pool is near) none of them is copied out.
uint8_t* PoolPiece(uint8_t slot, uint16_t file, uint32_t piece, uint16_t needed, uint32_t filePieces) {
    if (gLent || gFarFrames || gFrameCount < 16 || filePieces > gFrameCount) return nullptr;
    if (uint8_t* held = HeldPiece(slot, piece)) return held;
    uint16_t f = TakeFrame();
    uint16_t done = 0;
    Status status = ReadAt(file, piece * kPageSize, FrameData(f), kPageSize, &done);
    if (status || done < needed) {
        gFrames[f].next = gFreeFrames;
        gFreeFrames = f;
        return nullptr;
    }
    Install(f, uint8_t(slot + 1), piece, 0);
    return FrameData(f);
}

uint8_t* HeldPiece(uint8_t slot, uint32_t piece) {
    uint16_t f = FindFrame(uint8_t(slot + 1), piece);
    if (f == kNoFrame) return nullptr;
    Touch(f);
    return FrameData(f);
}

void ForgetPiece(uint8_t slot, uint32_t piece) {
    uint16_t f = FindFrame(uint8_t(slot + 1), piece);
    if (f != kNoFrame) Release(f);
}
#endif

uint16_t FarPoolPages() { return gFarFrames; }

void LimitNearPool(uint16_t pages) { gNearLimit = pages; }

void CountRead() { ++KitPageCounters.pageReads; }
void CountWrite() { ++KitPageCounters.pageWrites; }

}  // namespace kit
