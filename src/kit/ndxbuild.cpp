// The sorted build of a new index. An index created with mode 6 gathers the
// (key, record number) pairs that AddKey hands it instead of inserting them
// one by one. At the first read of the index, or at its close, the pairs
// are sorted and the tree is written bottom up: the leaf pages from left to
// right from page 1 on, each full but the last, then each branch level above
// them, the root last.
//
// The pairs are sorted in the frames of the page pool, lent to the build
// from its first key on (every index's pages go back to disk first; any
// other index that needs a frame meanwhile ends the gathering, and the build
// is made then). When the pairs do not all fit, each poolful is sorted and
// written as a run to a scratch file beside the index, named like the index
// with "~" in front of the first seven characters of its name, and the runs
// are merged. A build cut short leaves only that file, which the next build
// of the index removes.
//
// The order is the one inserting gives: by key, equal keys in the order
// they were added (sorts and merges keep the earlier of equal keys first);
// a unique index keeps the first of equal keys.
//
// Scratch file: runs of pairs, each run sorted; merge passes append their
// longer runs behind; after them, for each level of the tree, the largest
// key under each of its pages (keyLength bytes each). On DOS a pair is the
// key, then the record number in 4 bytes, little-endian, and every run but
// the last has the same length. On the host a run is its length in bytes,
// then its pairs, each without the key bytes it shares with the one before
// it and without its trailing blanks (RunPut).
#include "dbkit_internal.h"

#include "realkey.h"

namespace kit {

namespace {

// A pair's place in the sort area, and counts of what the area holds.
#if KIT_DOS_SIZES
typedef uint16_t Ref;  // the DOS pool lends less than 64 KB
#else
typedef uint32_t Ref;
#endif

enum : uint16_t { kChunk = 32768 };  // most bytes of one scratch read or write

// The build of the index created last with mode 6 (one at a time: a new
// one finishes the one before).
struct Build {
    IndexSlot* ix;       // null: no build
    uint8_t slot;
    uint8_t* area;
    uint32_t areaBytes;
    uint16_t pairSize;   // key length + 4
    Ref capacity;        // pairs the area holds, with two refs each (and a byte on the host)
    Ref held;            // pairs in the area
    uint32_t spilled;    // pairs in runs of the scratch file
    uint32_t runLength;  // pairs of each run but the last
    uint16_t scratch;    // DOS handle, 0 = not created
    uint32_t scratchEnd;
    char scratchName[kMaxPath];
#if !KIT_DOS_SIZES
    uint32_t runs;       // runs in the scratch file, of whatever length
#endif
};
Build gBuild;

#if !KIT_DOS_SIZES
// The host's buffer of kChunk bytes on their way to a file: the runs' pairs
// in order to the scratch file, then the pages of the tree to the index.
uint8_t gPages[kChunk];
#endif

// ------------------------------------------------------------- ordering

// The sort's inner steps, inlined where they are used.
#define KIT_INLINE inline __attribute__((always_inline))

// Below zero when a goes before b (the platform's memcmp for text keys).
KIT_INLINE int CompareKeys(bool numeric, uint16_t length, const uint8_t* a, const uint8_t* b) {
    return KIT_NUMERIC_KEYS && numeric ? CompareReal(a, b) : __builtin_memcmp(a, b, length);
}
KIT_INLINE int CompareKeys(const IndexSlot& ix, const uint8_t* a, const uint8_t* b) {
    return CompareKeys(ix.numeric, ix.keyLength, a, b);
}

// Copies that never overlap, inlined (rep movsb in the DOS build).
KIT_INLINE void Copy(void* to, const void* from, uint16_t n) { __builtin_memcpy(to, from, n); }

KIT_INLINE uint8_t* PairAt(Ref i) { return gBuild.area + i * gBuild.pairSize; }
// The refs lie behind the pairs, aligned.
uint32_t RefsAt() { return (uint32_t(gBuild.capacity) * gBuild.pairSize + 3) & ~uint32_t(3); }

// Stable merge sort of refs[0, n) by key, through aux. Most of the build's
// instructions are this loop's: it walks pointers and keeps the area, the
// pair size and the key length in locals rather than reading them again.
void SortRefs(const IndexSlot& ix, Ref* refs, Ref* aux, Ref n) {
    const uint8_t* area = gBuild.area;
    const uint16_t size = gBuild.pairSize, length = ix.keyLength;
    const bool numeric = ix.numeric;
    Ref* from = refs;
    Ref* to = aux;
    for (Ref width = 1; width < n; width = Ref(width * 2)) {
        Ref* out = to;
        for (Ref low = 0; low < n; low = Ref(low + 2 * width)) {
            Ref mid = n - low > width ? Ref(low + width) : n;
            Ref high = n - mid > width ? Ref(mid + width) : n;
            const Ref* a = from + low;
            const Ref* aEnd = from + mid;
            const Ref* b = aEnd;
            const Ref* bEnd = from + high;
            while (a != aEnd && b != bEnd) {
                const uint8_t* x = area + uint32_t(*a) * size;
                const uint8_t* y = area + uint32_t(*b) * size;
                *out++ = CompareKeys(numeric, length, y, x) < 0 ? *b++ : *a++;
            }
            while (a != aEnd) *out++ = *a++;
            while (b != bEnd) *out++ = *b++;
        }
        Ref* t = from;
        from = to;
        to = t;
    }
    if (from != refs)
        for (Ref i = 0; i < n; ++i) refs[i] = from[i];
}

#if !KIT_DOS_SIZES
// The pairs taken through refs lie all over the pool's megabytes: each pass
// asks for the one kAhead refs on while it takes this one.
enum : Ref { kAhead = 16 };

// The host's pool holds a hundred thousand pairs and more: character keys
// are sorted through an entry per pair, its ref and eight bytes of its key
// from `base` on as one big-endian number (zeros past the key's end), so
// that the sort's passes read the entries in order and go to the pairs,
// all over the area, only for the next eight bytes of a group whose keys
// agree on all eight.
struct __attribute__((packed)) Keyed {
    uint64_t bytes;
    Ref ref;
};
static_assert(sizeof(Keyed) == 12, "a pair's entry is its eight key bytes and its ref");

// Key bytes [at, at + 8) of a pair, at below the key's length.
KIT_INLINE uint64_t EightBytes(const uint8_t* pair, uint16_t at, uint16_t length) {
    uint64_t v = 0;
    if (at + 8u <= length + 4u) {  // the pair's record number follows its key
        __builtin_memcpy(&v, pair + at, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        v = __builtin_bswap64(v);
#endif
        if (at + 8u > length) v &= ~uint64_t(0) << (8 * (at + 8u - length));
    } else {
        for (uint16_t k = at; k < at + 8u; ++k) v = (v << 8) | (k < length ? pair[k] : 0u);
    }
    return v;
}

// The entries' bytes from `at` on.
void LoadBytes(Keyed* e, Ref n, uint16_t at, uint16_t length) {
    const uint8_t* area = gBuild.area;
    const uint16_t size = gBuild.pairSize;
    for (Ref i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(area + uint32_t(e[i + kAhead].ref) * size + at);
        e[i].bytes = EightBytes(area + uint32_t(e[i].ref) * size, at, length);
    }
}

// A group this small is sorted by insertion (equal keys keep their order),
// its keys compared by the entries' bytes and only past them in the pairs.
enum : Ref { kSmallGroup = 32 };

void SortSmall(const IndexSlot& ix, Keyed* e, Ref n, uint16_t depth, uint16_t base) {
    const uint8_t* area = gBuild.area;
    const uint16_t size = gBuild.pairSize, length = ix.keyLength;
    if (depth > base + 2) {  // the keys agree before depth: eight new bytes from there
        LoadBytes(e, n, depth, length);
        base = depth;
    }
    const uint16_t past = uint16_t(base + 8);
    for (Ref i = 1; i < n; ++i) {
        Keyed t = e[i];
        Ref j = i;
        for (; j > 0; --j) {
            uint64_t a = t.bytes, b = e[j - 1].bytes;
            if (a > b) break;
            if (a == b && (past >= length || __builtin_memcmp(area + uint32_t(t.ref) * size + past,
                                                              area + uint32_t(e[j - 1].ref) * size + past,
                                                              length - past) >= 0))
                break;
            e[j] = e[j - 1];
        }
        e[j] = t;
    }
}

// Sorts entries whose keys agree before `depth` (their bytes from `base`,
// depth at most base + 8) a byte at a time, each byte's groups kept in the
// order they had, so that the sort stays stable; small groups by SortSmall.
void RadixSortKeyed(const IndexSlot& ix, Keyed* e, Keyed* aux, Ref n, uint16_t depth, uint16_t base) {
    const uint16_t length = ix.keyLength;
    while (n > kSmallGroup && depth < length) {
        if (depth == base + 8) {
            LoadBytes(e, n, depth, length);
            base = depth;
        }
        const unsigned shift = 8u * (7u - unsigned(depth - base));
        const uint64_t first = e[0].bytes;
        uint64_t differ = 0;
        Ref count[257] = {};
        for (Ref i = 0; i < n; ++i) {
            uint64_t v = e[i].bytes;
            differ |= v ^ first;
            ++count[((v >> shift) & 0xFF) + 1];
        }
        if (count[((first >> shift) & 0xFF) + 1] == n) {
            // One byte for all: on to the first of the eight that is not
            // the same for all, or past them.
            depth = uint16_t(base + (differ ? unsigned(__builtin_clzll(differ)) / 8u : 8u));
            continue;
        }
        for (uint16_t c = 1; c <= 256; ++c) count[c] += count[c - 1];
        for (Ref i = 0; i < n; ++i) aux[count[(e[i].bytes >> shift) & 0xFF]++] = e[i];
        __builtin_memcpy(e, aux, uint32_t(n) * sizeof(Keyed));
        // count[c] is now where byte c's group ends.
        Ref from = 0;
        for (uint16_t c = 0; c < 256; ++c) {
            Ref groupSize = count[c] - from;
            if (groupSize > 1) RadixSortKeyed(ix, e + from, aux + from, groupSize, uint16_t(depth + 1), base);
            from = count[c];
        }
        return;
    }
    if (n > 1 && depth < length) SortSmall(ix, e, n, depth, base);
}

// The entries of the held pairs behind the pairs, and behind them the
// second row the radix sort deals them into.
Keyed* HeldKeyed() { return reinterpret_cast<Keyed*>(gBuild.area + RefsAt()); }
#endif

// Moves the held pairs into the order of their sorted refs in place, each
// pair moved once along the cycles of the permutation.
KIT_INLINE void PlaceHeld(Ref* refs, Ref n) {
    uint8_t spare[kMaxKeyLength + 4];
    for (Ref i = 0; i < n; ++i) {
        if (refs[i] == i) continue;
        Copy(spare, PairAt(i), gBuild.pairSize);
        Ref j = i;
        while (refs[j] != i) {
            Ref k = refs[j];
            Copy(PairAt(j), PairAt(k), gBuild.pairSize);
            refs[j] = j;
            j = k;
        }
        Copy(PairAt(j), spare, gBuild.pairSize);
        refs[j] = j;
    }
}

// The held pairs' refs, in the area behind the pairs (aligned), and the
// merge sort's second row of refs behind them; on the host a character
// key's pairs have their entries there instead (HeldKeyed).
Ref* HeldRefs() { return reinterpret_cast<Ref*>(gBuild.area + RefsAt()); }

// Sorts the refs of the held pairs, gives them back (a character key's on
// the host in the radix sort's second row, from the entries BuildAdd made)
// and, when `place`, moves the pairs into that order. On the host a run
// that goes to the scratch file takes its pairs through the refs where they
// lie; the pairs that make the tree without one are moved (the keys of its
// levels are put in the area in place of the pairs already taken), and so
// is every run on DOS.
const Ref* SortHeld(const IndexSlot& ix, bool place) {
    Ref n = gBuild.held;
    Ref* refs = HeldRefs();
#if !KIT_DOS_SIZES
    if (!ix.numeric) {
        Keyed* e = HeldKeyed();
        RadixSortKeyed(ix, e, e + gBuild.capacity, n, 0, 0);
        refs = reinterpret_cast<Ref*>(e + gBuild.capacity);
        for (Ref i = 0; i < n; ++i) refs[i] = e[i].ref;
    } else
#endif
    {
        Ref* aux = refs + gBuild.capacity;
        for (Ref i = 0; i < n; ++i) refs[i] = i;
        SortRefs(ix, refs, aux, n);
    }
    if (place) PlaceHeld(refs, n);
    return refs;
}

// ------------------------------------------------------------- scratch

Status ScratchWrite(const uint8_t* data, uint32_t bytes) {
    while (bytes > 0) {
        uint16_t n = uint16_t(bytes < kChunk ? bytes : uint32_t(kChunk));
        Status status = WriteAt(gBuild.scratch, gBuild.scratchEnd, data, n);
        if (status) return status;
        gBuild.scratchEnd += n;
        data += n;
        bytes -= n;
    }
    return kKitOk;
}

Status ScratchRead(uint32_t offset, uint8_t* data, uint32_t bytes) {
    while (bytes > 0) {
        uint16_t n = uint16_t(bytes < kChunk ? bytes : uint32_t(kChunk)), done = 0;
        Status status = ReadAt(gBuild.scratch, offset, data, n, &done);
        if (status == 0 && done < n) status = kKitBadIndex;
        if (status) return status;
        offset += n;
        data += n;
        bytes -= n;
    }
    return kKitOk;
}

#if !KIT_DOS_SIZES
// A run on the host is its length in bytes (4 bytes, little-endian) and
// then its pairs, each as the number of key bytes it shares with the pair
// before it in the run (one byte), the number of key bytes that follow up
// to its last byte that is not a blank (one byte), those bytes, and its
// record number (4 bytes): the key is the shared bytes, these, and blanks to
// its length. Runs go out through gPages (no page of the tree is written
// while they do).
enum : uint16_t { kPairHead = 2 };

// The run being written.
struct RunWriter {
    uint32_t lengthAt;  // file offset of its length
    uint32_t length;    // its bytes so far, without its length
    uint16_t filled;    // bytes in gPages
    uint16_t keyEnd;    // the last key's bytes to its last byte that is not a blank
    uint8_t key[kMaxKeyLength];  // the last key
};
RunWriter gRun;

void RunStart() {
    gRun.lengthAt = gBuild.scratchEnd;
    gRun.length = 0;
    gRun.filled = 4;
    gRun.keyEnd = 0;
    FillBytes(gRun.key, ' ', gBuild.ix->keyLength);
}

// The key's bytes to its last byte that is not a blank.
KIT_INLINE uint16_t KeyEnd(const uint8_t* key, uint16_t length) {
    const uint64_t blanks = 0x2020202020202020u;
    uint16_t end = length;
    for (; end >= 8; end = uint16_t(end - 8)) {
        uint64_t v;
        __builtin_memcpy(&v, key + end - 8, 8);
        if (v != blanks) break;
    }
    while (end > 0 && key[end - 1] == ' ') --end;
    return end;
}

Status RunPut(const uint8_t* pair) {
    const uint16_t length = gBuild.ix->keyLength;
    Status status = kKitOk;
    if (kChunk - gRun.filled < kPairHead + gBuild.pairSize) {
        status = ScratchWrite(gPages, gRun.filled);
        gRun.filled = 0;
    }
    uint16_t end = KeyEnd(pair, length);
    uint16_t same = SameLeadingBytes(pair, gRun.key, end);
    uint16_t rest = uint16_t(end - same);
    uint8_t* out = gPages + gRun.filled;
    out[0] = uint8_t(same);
    out[1] = uint8_t(rest);
    Copy(out + kPairHead, pair + same, rest);
    Copy(out + kPairHead + rest, pair + length, 4);
    Copy(gRun.key + same, pair + same, rest);
    if (end < gRun.keyEnd) FillBytes(gRun.key + end, ' ', uint16_t(gRun.keyEnd - end));
    gRun.keyEnd = end;
    uint16_t bytes = uint16_t(kPairHead + rest + 4);
    gRun.filled = uint16_t(gRun.filled + bytes);
    gRun.length += bytes;
    return status;
}

// The run's last bytes, and its length ahead of them (in gPages while its
// first bytes are still there).
Status RunEnd() {
    uint8_t length[4];
    Put32(length, gRun.length);
    bool held = gRun.lengthAt >= gBuild.scratchEnd;
    if (held) Copy(gPages + (gRun.lengthAt - gBuild.scratchEnd), length, 4);
    Status status = ScratchWrite(gPages, gRun.filled);
    gRun.filled = 0;
    if (status == 0 && !held) status = WriteAt(gBuild.scratch, gRun.lengthAt, length, 4);
    return status;
}
#endif

// The held pairs, sorted, as the next run of the scratch file.
Status SpillRun(const IndexSlot& ix) {
    if (!gBuild.scratch) {
        Status status = DosCreate(gBuild.scratchName, 0, &gBuild.scratch);
        if (status) {
            gBuild.scratch = 0;
            return status;
        }
        gBuild.scratchEnd = 0;
    }
#if KIT_DOS_SIZES
    SortHeld(ix, true);
    if (gBuild.spilled == 0) gBuild.runLength = gBuild.held;
    Status status = ScratchWrite(gBuild.area, uint32_t(gBuild.held) * gBuild.pairSize);
#else
    // The pairs go out in order from where they lie.
    const Ref* refs = SortHeld(ix, false);
    RunStart();
    Status status = kKitOk;
    for (Ref i = 0; i < gBuild.held && status == 0; ++i) {
        if (i + kAhead < gBuild.held) {
            const uint8_t* ahead = PairAt(refs[i + kAhead]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + gBuild.pairSize - 1);
        }
        status = RunPut(PairAt(refs[i]));
    }
    if (status == 0) status = RunEnd();
    ++gBuild.runs;
#endif
    gBuild.spilled += gBuild.held;
    gBuild.held = 0;
    return status;
}

// ------------------------------------------------------- the tree's levels

// The largest key under each page of the level just written, for the level
// above: in the sort area in place of the pairs already taken (stride of a
// pair) when the pairs all fitted there, else in the scratch file.
struct KeyStream {
    bool inFile;
    uint8_t* readBuffer;
    uint8_t* writeBuffer;
    Ref readKeys, writeKeys;       // keys the buffers hold
    Ref readAt, readCount;         // next key in the read buffer, keys in it
    uint32_t readNext, readLeft;   // file offset and keys still in the file
    Ref writeAt;                   // keys in the write buffer
    uint32_t levelStart;           // file offset of the level being written
    uint32_t written;              // keys put in this level
};
KeyStream gKeys;

uint16_t KeyBytes() { return gBuild.ix->keyLength; }

Status FlushKeys() {
    Status status = kKitOk;
    if (gKeys.inFile && gKeys.writeAt) status = ScratchWrite(gKeys.writeBuffer, uint32_t(gKeys.writeAt) * KeyBytes());
    gKeys.writeAt = 0;
    return status;
}

Status PutKey(const uint8_t* key) {
    Status status = kKitOk;
    if (!gKeys.inFile) {
        Copy(PairAt(Ref(gKeys.written)), key, KeyBytes());
    } else {
        if (gKeys.writeAt == gKeys.writeKeys) status = FlushKeys();
        Copy(gKeys.writeBuffer + gKeys.writeAt++ * KeyBytes(), key, KeyBytes());
    }
    ++gKeys.written;
    return status;
}

// The next key of the level below; good until the next GetKey.
const uint8_t* GetKey(Status* status) {
    if (!gKeys.inFile) return PairAt(gKeys.readAt++);
    if (gKeys.readAt == gKeys.readCount) {
        Ref n = gKeys.readLeft < gKeys.readKeys ? Ref(gKeys.readLeft) : gKeys.readKeys;
        *status = ScratchRead(gKeys.readNext, gKeys.readBuffer, uint32_t(n) * KeyBytes());
        gKeys.readNext += uint32_t(n) * KeyBytes();
        gKeys.readLeft -= n;
        gKeys.readAt = 0;
        gKeys.readCount = n;
    }
    return gKeys.readBuffer + gKeys.readAt++ * KeyBytes();
}

// The keys put become the ones to get; the next level starts empty.
Status NextLevel() {
    Status status = FlushKeys();
    gKeys.readAt = gKeys.readCount = 0;
    gKeys.readNext = gKeys.levelStart;
    gKeys.readLeft = gKeys.written;
    gKeys.levelStart = gBuild.scratchEnd;
    gKeys.written = 0;
    return status;
}

// Pages go to the file one after the other from page 1: none is written
// past the file's end.
struct TreeWriter {
    uint32_t nextPage;
    uint16_t inLeaf;      // entries in the leaf being filled (in gWork)
    uint32_t leaves;
    uint32_t entries;
};
TreeWriter gTree;

uint8_t* Entry(uint8_t* page, uint32_t i) { return EntryAt(*gBuild.ix, page, i); }

#if KIT_DOS_SIZES
Status WritePage(uint8_t* page) {
    IndexSlot& ix = *gBuild.ix;
    Status status = WriteAt(ix.file, gTree.nextPage * kPageSize, page, kPageSize);
    CountWrite();
    if (status) return status;
    if (++gTree.nextPage > ix.pagesOnDisk) ix.pagesOnDisk = gTree.nextPage;
    return kKitOk;
}
#else
// On the host the pages go out kChunk bytes at a time (one system call for
// 64 pages) through gPages: they follow one another in the file, and every
// one is written before the build ends (FlushPages, before the header names
// the root).
uint16_t gPagesHeld = 0;

Status FlushPages() {
    if (gPagesHeld == 0) return kKitOk;
    IndexSlot& ix = *gBuild.ix;
    uint32_t first = gTree.nextPage - gPagesHeld;
    Status status = WriteAt(ix.file, first * kPageSize, gPages, uint16_t(gPagesHeld * kPageSize));
    for (uint16_t i = 0; i < gPagesHeld; ++i) CountWrite();
    gPagesHeld = 0;
    if (status) return status;
    if (gTree.nextPage > ix.pagesOnDisk) ix.pagesOnDisk = gTree.nextPage;
    return kKitOk;
}

Status WritePage(uint8_t* page) {
    Copy(gPages + gPagesHeld * kPageSize, page, kPageSize);
    ++gPagesHeld;
    ++gTree.nextPage;
    return gPagesHeld * kPageSize == kChunk ? FlushPages() : kKitOk;
}
#endif

// Every leaf fills the same bytes of gWork (zeroed once before the first):
// only the entries a short last leaf leaves over are cleared.
Status FlushLeaf() {
    IndexSlot& ix = *gBuild.ix;
    Put32(gWork, gTree.inLeaf);
    if (gTree.inLeaf < ix.keysPerPage)
        FillBytes(Entry(gWork, gTree.inLeaf), 0, uint16_t((ix.keysPerPage - gTree.inLeaf) * ix.entrySize));
    Status status = WritePage(gWork);
    if (status == 0 && gTree.inLeaf) status = PutKey(Entry(gWork, gTree.inLeaf - 1u) + kEntryKeyAt);
    ++gTree.leaves;
    gTree.inLeaf = 0;
    return status;
}

Status AddToLeaf(const uint8_t* pair) {
    IndexSlot& ix = *gBuild.ix;
    // A unique index keeps the first of equal keys: the key added last is
    // the entry before in gWork, or the last of the full leaf written before.
    if (ix.unique && gTree.entries) {
        uint16_t before = gTree.inLeaf ? uint16_t(gTree.inLeaf - 1) : uint16_t(ix.keysPerPage - 1);
        if (CompareKeys(ix, Entry(gWork, before) + kEntryKeyAt, pair) == 0) return kKitOk;
    }
    Status status = kKitOk;
    if (gTree.inLeaf == ix.keysPerPage) status = FlushLeaf();
    uint8_t* entry = Entry(gWork, gTree.inLeaf++);
    Copy(entry + kEntryRecordAt, pair + ix.keyLength, 4);
    Copy(entry + kEntryKeyAt, pair, ix.keyLength);
    ++gTree.entries;
    return status;
}

// The branch levels over the leaves, each page with an even share of the
// children (so at least two); the root is the one page of the top level.
Status WriteBranches() {
    IndexSlot& ix = *gBuild.ix;
    Status status = kKitOk;
    if (gTree.inLeaf || gTree.leaves == 0) status = FlushLeaf();
    uint32_t children = gTree.leaves, childPage = 1;
    ix.root = 1;
    while (status == 0 && children > 1) {
        status = NextLevel();
        uint32_t fanout = uint32_t(ix.keysPerPage) + 1;
        uint32_t pages = (children + fanout - 1) / fanout;
        uint32_t share = children / pages, extra = children % pages;
        uint32_t levelPage = gTree.nextPage;
        for (uint32_t p = 0; p < pages && status == 0; ++p) {
            uint32_t m = share + (p < extra ? 1 : 0);
            FillBytes(gWork, 0, kPageSize);
            Put32(gWork, m - 1);
            for (uint32_t k = 0; k < m && status == 0; ++k) {
                const uint8_t* key = GetKey(&status);
                uint8_t* entry = Entry(gWork, k);
                Put32(entry + kEntryChildAt, childPage++);
                if (k + 1 < m) Copy(entry + kEntryKeyAt, key, ix.keyLength);
                else if (status == 0) status = PutKey(key);
            }
            if (status == 0) status = WritePage(gWork);
        }
        ix.root = levelPage;
        childPage = levelPage;
        children = pages;
    }
#if !KIT_DOS_SIZES
    Status flushed = FlushPages();
    if (status == 0) status = flushed;
#endif
    ix.nextFree = gTree.nextPage;
    return status;
}

// ---------------------------------------------------------------- merging

#if KIT_DOS_SIZES
struct Input {
    uint32_t next;  // file offset of its next pairs
    uint32_t left;  // pairs of its run still in the file
    uint8_t* buffer;
    const uint8_t* head;  // its least pair, null when it has run out
    const uint8_t* end;   // past the pairs in the buffer
};
#else
struct Input {
    uint32_t next;  // file offset of its next bytes
    uint32_t left;  // bytes of its run still in the file
    uint8_t* buffer;
    const uint8_t* head;  // its least pair (`pair`), null when it has run out
    const uint8_t* at;    // its next bytes in the buffer
    const uint8_t* end;   // past the bytes read into the buffer
    uint8_t* pair;        // its least pair, the key whole
    uint16_t keyEnd;      // that key's bytes to its last byte that is not a blank
};
#endif

// A tree of losers over the inputs: node n (1 .. ways-1) holds the input
// that lost the match there, its children are nodes 2n and 2n+1, input i is
// leaf ways + i, and node 0 holds the winner. Each pair taken costs one
// match per level.
struct Merge {
    Input* inputs;
    uint16_t* tree;  // 2 x ways entries
    uint16_t ways;
#if KIT_DOS_SIZES
    Ref bufferPairs;
#else
    uint32_t bufferBytes;
#endif
};

// Input a's pair goes before b's: by key, then the earlier run; an input
// that has run out goes after every other.
KIT_INLINE bool Before(const Merge& m, uint16_t a, uint16_t b) {
    const uint8_t* x = m.inputs[a].head;
    const uint8_t* y = m.inputs[b].head;
    if (!x) return false;
    if (!y) return true;
    int c = CompareKeys(*gBuild.ix, x, y);
    return c < 0 || (c == 0 && a < b);
}

// Before, called: the first matches are played once per merge.
__attribute__((noinline)) bool BeforeOnce(const Merge& m, uint16_t a, uint16_t b) { return Before(m, a, b); }

// The winners of every match from the leaves up, then each node keeps the
// one of its two children's winners that lost.
void PlayAll(Merge& m) {
    uint16_t* t = m.tree;
    for (uint16_t i = 0; i < m.ways; ++i) t[m.ways + i] = i;
    for (uint16_t n = uint16_t(m.ways - 1); n >= 1; --n)
        t[n] = BeforeOnce(m, t[2 * n + 1], t[2 * n]) ? t[2 * n + 1] : t[2 * n];
    t[0] = t[1];
    for (uint16_t n = 1; n < m.ways; ++n) t[n] = t[2 * n] == t[n] ? t[2 * n + 1] : t[2 * n];
}

// After the winner moved on: its new pair plays its way up.
void Replay(Merge& m) {
    uint16_t w = m.tree[0];
    for (uint16_t n = uint16_t((m.ways + w) / 2); n >= 1; n = uint16_t(n / 2)) {
        if (Before(m, m.tree[n], w)) {
            uint16_t t = m.tree[n];
            m.tree[n] = w;
            w = t;
        }
    }
    m.tree[0] = w;
}

#if KIT_DOS_SIZES
Status Refill(Merge& m, Input& in) {
    Ref n = in.left < m.bufferPairs ? Ref(in.left) : m.bufferPairs;
    uint32_t bytes = uint32_t(n) * gBuild.pairSize;
    Status status = ScratchRead(in.next, in.buffer, bytes);
    in.next += bytes;
    in.left -= n;
    in.head = n ? in.buffer : nullptr;
    in.end = in.buffer + bytes;
    return status;
}

// Runs of one pass: `count` pairs from file offset `start`, in runs of
// `length` pairs (the last may be shorter).
struct RunSet {
    uint32_t start, length, count;
    uint32_t Runs() const { return count ? (count - 1) / length + 1 : 0; }
};

// Bytes of the sort area one more way of a merge takes beyond its pairs.
const uint32_t kWayBytes = sizeof(Input) + 2 * sizeof(uint16_t);

// Merges runs [first, first + ways) of `runs`; each pair goes to the next
// run of the scratch file, or into the tree when `toTree`.
Status MergeRuns(const RunSet& runs, uint32_t first, uint16_t ways, uint32_t spare,
                 bool toTree) {
    Merge m;
    Ref pairs = Ref((gBuild.areaBytes - spare - ways * kWayBytes) / gBuild.pairSize);
    uint8_t* out = nullptr;
    Ref outPairs = 0, outAt = 0;
    if (!toTree) {
        outPairs = Ref(pairs / (ways + 1u));
        if (outPairs == 0) outPairs = 1;
        pairs = Ref(pairs - outPairs);
    }
    m.bufferPairs = Ref(pairs / ways);
    m.ways = ways;
    m.inputs = reinterpret_cast<Input*>(gBuild.area);
    m.tree = reinterpret_cast<uint16_t*>(gBuild.area + ways * sizeof(Input));
    uint8_t* buffers = gBuild.area + ways * kWayBytes;
    out = buffers + uint32_t(ways) * m.bufferPairs * gBuild.pairSize;
    Status status = kKitOk;
    for (uint16_t i = 0; i < ways && status == 0; ++i) {
        Input& in = m.inputs[i];
        uint32_t run = first + i;
        in.next = runs.start + run * runs.length * gBuild.pairSize;
        in.left = runs.count - run * runs.length < runs.length ? runs.count - run * runs.length : runs.length;
        in.buffer = buffers + uint32_t(i) * m.bufferPairs * gBuild.pairSize;
        status = Refill(m, in);
    }
    PlayAll(m);
    while (status == 0 && m.inputs[m.tree[0]].head) {
        Input& in = m.inputs[m.tree[0]];
        const uint8_t* pair = in.head;
        if (toTree) {
            status = AddToLeaf(pair);
        } else {
            Copy(out + outAt++ * gBuild.pairSize, pair, gBuild.pairSize);
            if (outAt == outPairs) {
                status = ScratchWrite(out, uint32_t(outAt) * gBuild.pairSize);
                outAt = 0;
            }
        }
        in.head += gBuild.pairSize;
        if (in.head == in.end && status == 0) {
            if (in.left) status = Refill(m, in);
            else in.head = nullptr;
        }
        Replay(m);
    }
    if (status == 0 && outAt) status = ScratchWrite(out, uint32_t(outAt) * gBuild.pairSize);
    return status;
}

#else
// Reads the input's next bytes in behind those it has not taken.
Status Refill(const Merge& m, Input& in) {
    uint32_t kept = uint32_t(in.end - in.at);
    __builtin_memmove(in.buffer, in.at, kept);
    uint32_t n = in.left < m.bufferBytes - kept ? in.left : m.bufferBytes - kept;
    Status status = ScratchRead(in.next, in.buffer + kept, n);
    in.next += n;
    in.left -= n;
    in.at = in.buffer;
    in.end = in.buffer + kept + n;
    return status;
}

// The input's next pair, whole, or none when its run has ended.
Status TakePair(const Merge& m, Input& in) {
    const uint16_t length = gBuild.ix->keyLength;
    if (uint32_t(in.end - in.at) < uint32_t(kPairHead + gBuild.pairSize) && in.left) {
        Status status = Refill(m, in);
        if (status) return status;
    }
    if (in.at == in.end) {
        in.head = nullptr;
        return kKitOk;
    }
    if (uint32_t(in.end - in.at) < kPairHead + 4u) return kKitBadIndex;
    uint16_t same = in.at[0], rest = in.at[1];
    uint16_t end = uint16_t(same + rest);
    if (end > length || uint32_t(in.end - in.at) < uint32_t(kPairHead + rest + 4)) return kKitBadIndex;
    Copy(in.pair + same, in.at + kPairHead, rest);
    if (end < in.keyEnd) FillBytes(in.pair + end, ' ', uint16_t(in.keyEnd - end));
    in.keyEnd = end;
    Copy(in.pair + length, in.at + kPairHead + rest, 4);
    in.at += kPairHead + rest + 4;
    in.head = in.pair;
    return kKitOk;
}

// Runs of one pass: `count` runs, one after the other from file offset
// `start`.
struct RunSet {
    uint32_t start, count;
};

// Bytes of the sort area one more way of a merge takes: its part of the
// tree, its pair taken whole, and at least the bytes of its longest pair.
uint32_t WayBytes() { return sizeof(Input) + 2 * sizeof(uint16_t) + 2u * gBuild.pairSize + kPairHead; }

// Merges `ways` runs from file offset *at (left past them); each pair goes
// to the next run of the scratch file, or into the tree when `toTree`.
Status MergeRuns(uint32_t* at, uint16_t ways, uint32_t spare, bool toTree) {
    Merge m;
    m.ways = ways;
    m.inputs = reinterpret_cast<Input*>(gBuild.area);
    m.tree = reinterpret_cast<uint16_t*>(gBuild.area + ways * sizeof(Input));
    uint8_t* pairs = gBuild.area + ways * (sizeof(Input) + 2 * sizeof(uint16_t));
    uint8_t* buffers = pairs + uint32_t(ways) * gBuild.pairSize;
    m.bufferBytes = (gBuild.areaBytes - spare - uint32_t(buffers - gBuild.area)) / ways;
    Status status = kKitOk;
    for (uint16_t i = 0; i < ways; ++i) {
        Input& in = m.inputs[i];
        in.head = nullptr;
        if (status) continue;
        uint8_t length[4];
        status = ScratchRead(*at, length, 4);
        in.next = *at + 4;
        in.left = Get32(length);
        *at = in.next + in.left;
        in.buffer = buffers + i * m.bufferBytes;
        in.at = in.end = in.buffer;
        in.pair = pairs + uint32_t(i) * gBuild.pairSize;
        FillBytes(in.pair, ' ', gBuild.ix->keyLength);
        in.keyEnd = 0;
        if (status == 0) status = TakePair(m, in);
    }
    if (!toTree) RunStart();
    PlayAll(m);
    while (status == 0 && m.inputs[m.tree[0]].head) {
        Input& in = m.inputs[m.tree[0]];
        status = toTree ? AddToLeaf(in.head) : RunPut(in.head);
        if (status == 0) status = TakePair(m, in);
        Replay(m);
    }
    if (status == 0 && !toTree) status = RunEnd();
    return status;
}

#endif

// Merges the runs, pass after pass, until one pass can feed the tree.
Status MergeIntoTree() {
    // The keys of the leaves go out through a buffer at the area's end.
    uint32_t keyBuffer = gBuild.areaBytes / 8;
    if (keyBuffer < KeyBytes()) keyBuffer = KeyBytes();
    gKeys.inFile = true;
    gKeys.writeBuffer = gBuild.area + gBuild.areaBytes - keyBuffer;
    gKeys.writeKeys = Ref(keyBuffer / KeyBytes());
    uint32_t room = gBuild.areaBytes - keyBuffer;
#if KIT_DOS_SIZES
    uint32_t mostWays = room / (kWayBytes + gBuild.pairSize);
    if (mostWays > 0xFFFF) mostWays = 0xFFFF;
    RunSet runs = {0, gBuild.runLength, gBuild.spilled};
    Status status = kKitOk;
    // A pass before the last writes its output to the scratch file through
    // one share of the area (the key buffer is the last pass's alone): each
    // group of that many runs becomes one run of the next pass.
    uint32_t ways = (gBuild.areaBytes / (kWayBytes + gBuild.pairSize)) - 1;
    if (ways > 0xFFFF) ways = 0xFFFF;
    if (ways < 2) ways = 2;
    while (status == 0 && runs.Runs() > mostWays) {
        RunSet next = {gBuild.scratchEnd, runs.length * ways, runs.count};
        for (uint32_t r = 0; r < runs.Runs() && status == 0; r += ways) {
            uint32_t n = runs.Runs() - r < ways ? runs.Runs() - r : ways;
            status = MergeRuns(runs, r, uint16_t(n), 0, false);
        }
        runs = next;
    }
    gKeys.levelStart = gBuild.scratchEnd;
    if (status == 0) status = MergeRuns(runs, 0, uint16_t(runs.Runs()), keyBuffer, true);
#else
    uint32_t mostWays = room / WayBytes();
    if (mostWays > 0xFFFF) mostWays = 0xFFFF;
    RunSet runs = {0, gBuild.runs};
    Status status = kKitOk;
    // A pass before the last has the whole area (its output goes through
    // gPages): each group of that many runs becomes one run of the next.
    uint32_t ways = gBuild.areaBytes / WayBytes();
    if (ways > 0xFFFF) ways = 0xFFFF;
    while (status == 0 && runs.count > mostWays) {
        RunSet next = {gBuild.scratchEnd, 0};
        uint32_t at = runs.start;
        for (uint32_t r = 0; r < runs.count && status == 0; r += ways, ++next.count) {
            uint32_t n = runs.count - r < ways ? runs.count - r : ways;
            status = MergeRuns(&at, uint16_t(n), 0, false);
        }
        runs = next;
    }
    gKeys.levelStart = gBuild.scratchEnd;
    uint32_t at = runs.start;
    if (status == 0) status = MergeRuns(&at, uint16_t(runs.count), keyBuffer, true);
#endif
    if (status == 0) status = FlushKeys();
    // The branch levels read and write their keys through the whole area.
    uint32_t half = gBuild.areaBytes / 2;
    gKeys.readBuffer = gBuild.area;
    gKeys.readKeys = Ref(half / KeyBytes());
    gKeys.writeBuffer = gBuild.area + half;
    gKeys.writeKeys = gKeys.readKeys;
    return status;
}

// --------------------------------------------------------------- the end

void GiveBack() {
    if (PoolLent()) PoolReturn();
}

Status MakeTree() {
    IndexSlot& ix = *gBuild.ix;
    gKeys = KeyStream();
    gTree.nextPage = 1;
#if !KIT_DOS_SIZES
    gPagesHeld = 0;  // a build that failed may have left some, for another file
#endif
    gTree.inLeaf = 0;
    gTree.leaves = 0;
    gTree.entries = 0;
    FillBytes(gWork, 0, kPageSize);
    Status status = kKitOk;
    if (gBuild.spilled == 0) {
        if (gBuild.held) SortHeld(ix, true);
        for (Ref i = 0; i < gBuild.held && status == 0; ++i) status = AddToLeaf(PairAt(i));
    } else {
        if (gBuild.held) status = SpillRun(ix);
        if (status == 0) status = MergeIntoTree();
    }
    if (status == 0) status = WriteBranches();
    return status;
}

}  // namespace

// "~" and the first seven characters of the index's name (its extension
// kept), in the index's directory.
void ScratchNameOf(const char* path, char out[kMaxPath]) {
    uint16_t n = 0, nameAt = 0;
    while (path[n]) {
        if (path[n] == '\\' || path[n] == '/' || path[n] == ':') nameAt = uint16_t(n + 1);
        ++n;
    }
    uint16_t k = 0;
    for (uint16_t i = 0; i < nameAt; ++i) out[k++] = path[i];
    out[k++] = '~';
    bool extension = false;
    for (uint16_t i = nameAt, taken = 0; i < n && k < kMaxPath - 1; ++i) {
        extension = extension || path[i] == '.';
        if (extension || taken++ < 7) out[k++] = path[i];
    }
    out[k] = 0;
}

void BuildStart(IndexSlot& ix, uint8_t slot, const char* path) {
    if (gBuild.ix) (void)BuildFinish(*gBuild.ix);  // its failure is kept in the index's failure
    gBuild.ix = &ix;
    gBuild.slot = slot;
    gBuild.pairSize = uint16_t(ix.keyLength + 4);
    gBuild.held = gBuild.spilled = gBuild.runLength = 0;
#if !KIT_DOS_SIZES
    gBuild.runs = 0;
#endif
    gBuild.scratch = 0;
    gBuild.scratchEnd = 0;
    ScratchNameOf(path, gBuild.scratchName);
    (void)DosDelete(gBuild.scratchName);  // what a build cut short left
}

bool Gathering(const IndexSlot& ix) { return gBuild.ix == &ix; }

Status BuildAdd(IndexSlot& ix, const uint8_t* key, uint32_t record) {
    if (!PoolLent()) {
        uint32_t bytes = 0;
        gBuild.area = PoolLend(&bytes);
        gBuild.areaBytes = bytes;
#if KIT_DOS_SIZES
        gBuild.capacity = Ref((bytes - 4) / (gBuild.pairSize + 2 * sizeof(Ref)));
#else
        uint32_t sorting = ix.numeric ? 2 * sizeof(Ref) : 2 * sizeof(Keyed);
        gBuild.capacity = Ref((bytes - 4) / (gBuild.pairSize + sorting));
#endif
    }
    Status status = kKitOk;
    if (gBuild.held == gBuild.capacity) status = SpillRun(ix);
    if (status) {
        MarkDamaged(ix, status);
        return status;
    }
    uint8_t* pair = PairAt(gBuild.held++);
    Copy(pair, key, ix.keyLength);
    Put32(pair + ix.keyLength, record);
#if !KIT_DOS_SIZES
    if (!ix.numeric) HeldKeyed()[gBuild.held - 1] = Keyed{EightBytes(pair, 0, ix.keyLength), Ref(gBuild.held - 1)};
#endif
    return kKitOk;
}

Status BuildFinish(IndexSlot& ix) {
    Status status = ix.failure;
    if (status == 0 && (gBuild.held || gBuild.spilled)) {
        status = MakeTree();
        if (status == 0) status = WriteHeaderTop(ix);
        if (status) MarkDamaged(ix, status);
    }
    if (gBuild.scratch) {
        (void)DosClose(gBuild.scratch);  // nothing to be done about a failed close
        (void)DosDelete(gBuild.scratchName);  // it may not be there
    }
    gBuild.ix = nullptr;
    GiveBack();
    PageDrop(gBuild.slot);
    return status;
}

}  // namespace kit

Status DropBuildScratch(const char* name) {
    char path[kit::kMaxPath], scratch[kit::kMaxPath];
    if (!kit::NameWithExtension(name, ".NDX", path)) return kit::Done(kDosPathNotFound);
    kit::ScratchNameOf(path, scratch);
    Status status = DosDelete(scratch);
    return kit::Done(status == kDosFileNotFound ? kKitOk : status);
}

namespace kit {

// Only a build borrows the pool.
// its failure is kept in the index's failure
void BuildYieldPool() { (void)BuildFinish(*gBuild.ix); }

}  // namespace kit
