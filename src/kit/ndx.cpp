// Indexes: dBASE III .NDX files, a B-tree of 512-byte pages, little-endian.
//
// Header page (page 0):
//   OFFSET SIZE MEANING
//        0    4 root page
//        4    4 next free page = pages in the file, header included
//        8    4 reserved (written 0)
//       12    2 key length (8 for numeric keys)
//       14    2 keys per page
//       16    2 key type: 0 character, 1 numeric
//       18    2 entry size: key length + 8, rounded up to a multiple of 4
//       20    3 reserved (0: some readers take 18 as a 32-bit word)
//       23    1 unique flag
//       24  488 key expression, NUL-terminated
// Node page n, at file offset n x 512:
//        0    4 key count
//        4    . entries of the entry size: left child page (4), record
//               number (4), key bytes, padding
// A leaf's entries have child 0. A branch has child pointers in its counted
// entries and in one more entry after them (the rightmost child; its other
// bytes mean nothing); each branch key is the largest key in the subtree on
// its left. Bytes after the counted entries are never read. Equal keys stand
// in the order they were added.
#include "dbkit_internal.h"

#include "realkey.h"
#include "text.h"

using namespace kit;

// Scratch for the header page and for a page with one entry too many.
uint8_t kit::gWork[kWorkSize];

namespace {

enum : uint16_t {
    // The header page, as in the table above.
    kRootAt = 0,
    kNextFreeAt = 4,
    kKeyLengthAt = 12,
    kKeysPerPageAt = 14,
    kKeyTypeAt = 16,
    kEntrySizeAt = 18,
    kUniqueAt = 23,
    kExpressionAt = 24,
    kMaxExpression = kPageSize - kExpressionAt - 1,
    kHeaderTop = kNextFreeAt + 4,  // root and next free page, rewritten as the tree grows
    // Node pages (the entry layout in dbkit_internal.h).
    kChildSize = kEntryRecordAt - kEntryChildAt,
    // The rightmost child needs its pointer after the last counted entry.
    kEntryRoom = kPageSize - kPageHead - kChildSize,
    kMinKeysPerPage = 2,  // a split must leave keys on both sides
};
static_assert(kEntryRoom == 504, "a node page has 504 bytes for entries");

uint32_t KeyCount(const uint8_t* page) { return Get32(page); }
bool IsBranch(const uint8_t* page) { return Get32(page) > 0 && Get32(page + kPageHead) != 0; }
uint32_t ChildAt(const IndexSlot& ix, uint8_t* page, uint32_t i) { return Get32(EntryAt(ix, page, i) + kEntryChildAt); }
uint8_t* KeyAt(const IndexSlot& ix, uint8_t* page, uint32_t i) { return EntryAt(ix, page, i) + kEntryKeyAt; }

int16_t CompareKey(const IndexSlot& ix, const uint8_t* stored, const uint8_t* key, uint16_t n) {
    return KIT_NUMERIC_KEYS && ix.numeric ? CompareReal(stored, key) : CompareBytes(stored, key, n);
}

// The first entry of a page whose key is >= key (after: > key), comparing
// the leading n bytes; the key count when there is none.
uint32_t FirstNotBelow(const IndexSlot& ix, uint8_t* page, const uint8_t* key, uint16_t n, bool after) {
    uint32_t low = 0, high = KeyCount(page);
    while (low < high) {
        uint32_t mid = (low + high) / 2;
        int16_t c = CompareKey(ix, KeyAt(ix, page, mid), key, n);
        if (c < 0 || (after && c == 0)) low = mid + 1;
        else high = mid;
    }
    return low;
}

// Descents stop at the tree's possible depth, so cycles in child pointers end.
uint32_t DepthBound(const IndexSlot& ix) {
    return ix.nextFree - 1 < kMaxDepth ? ix.nextFree - 1 : uint32_t(kMaxDepth);
}

Status Push(const IndexSlot& ix, IndexPath& path, uint32_t page, uint16_t entry) {
    if (path.depth >= DepthBound(ix)) return kKitBadIndex;
    path.page[path.depth] = page;
    path.entry[path.depth] = entry;
    ++path.depth;
    return kKitOk;
}

// From `page` down its leftmost (or rightmost) edge to a leaf.
Status DescendEdge(IndexSlot& ix, uint8_t slot, uint32_t page, IndexPath& path, bool last) {
    for (;;) {
        Status status = kKitOk;
        uint8_t* p = PageRead(ix, slot, page, &status);
        if (!p) return status;
        uint32_t n = KeyCount(p);
        bool branch = IsBranch(p);
        uint16_t e = uint16_t(!last ? 0 : (branch ? n : (n ? n - 1 : 0)));
        status = Push(ix, path, page, e);
        if (status || !branch) return status;
        page = ChildAt(ix, p, e);
    }
}

// One entry forward (dir > 0) or back, skipping empty leaves; 123 at the end.
Status Step(IndexSlot& ix, uint8_t slot, IndexPath& path, int16_t dir) {
    for (;;) {
        Status status = kKitOk;
        uint8_t* leaf = PageRead(ix, slot, path.page[path.depth - 1], &status);
        if (!leaf) return status;
        uint32_t n = KeyCount(leaf);
        uint16_t& e = path.entry[path.depth - 1];
        if (dir > 0 && uint32_t(e) + 1 < n) { ++e; return kKitOk; }
        if (dir < 0 && e > 0 && e <= n) { --e; return kKitOk; }
        int32_t level = int32_t(path.depth) - 2;
        uint32_t child = 0;
        for (; level >= 0; --level) {
            uint8_t* q = PageRead(ix, slot, path.page[level], &status);
            if (!q) return status;
            uint16_t& c = path.entry[level];
            if (dir > 0 ? c < KeyCount(q) : c > 0) {
                c = uint16_t(dir > 0 ? c + 1 : c - 1);
                child = ChildAt(ix, q, c);
                break;
            }
        }
        if (level < 0) return kKitNoMoreEntries;
        // A walk of a sound tree crosses fewer leaves than the file has pages.
        if (++path.crossings >= ix.nextFree) return kKitBadIndex;
        path.depth = uint8_t(level + 1);
        status = DescendEdge(ix, slot, child, path, dir < 0);
        if (status) return status;
        // An empty leaf (only in a damaged or foreign tree) is stepped over.
        uint8_t* next = PageRead(ix, slot, path.page[path.depth - 1], &status);
        if (!next) return status;
        if (KeyCount(next) > 0) return kKitOk;
    }
}

// The first entry whose leading n bytes (the whole key when numeric) are
// >= key; 123 when there is none.
Status Seek(IndexSlot& ix, uint8_t slot, const uint8_t* key, uint16_t n, IndexPath& path) {
    path.depth = 0;
    path.crossings = 0;
    uint32_t page = ix.root;
    for (;;) {
        Status status = kKitOk;
        uint8_t* p = PageRead(ix, slot, page, &status);
        if (!p) return status;
        uint32_t count = KeyCount(p);
        uint32_t i = FirstNotBelow(ix, p, key, n, false);
        bool branch = IsBranch(p);
        if (!branch && i == count) {
            // Past this leaf's last key: the next entry, if any, is the one.
            status = Push(ix, path, page, uint16_t(count ? count - 1 : 0));
            return status ? status : Step(ix, slot, path, 1);
        }
        status = Push(ix, path, page, uint16_t(i));
        if (status || !branch) return status;
        page = ChildAt(ix, p, i);
    }
}

// The key and the record of the entry the index now stands on, to those
// the caller asked for.
Status TakeEntry(const IndexSlot& ix, const uint8_t* entry, KeyText* key, uint32_t* record) {
    if (key) {
        key->length = ix.keyLength;
        CopyBytes(key->bytes, entry + kEntryKeyAt, ix.keyLength);
    }
    if (record) *record = Get32(entry + kEntryRecordAt);
    return kKitOk;
}

#if !KIT_DOS_SIZES
// On the host a lookup looks first in the leaf of the entry the index
// stands on: a walk that looks names up in key order (Brisdal's) finds key
// after key in one leaf. When the key sorts after the leaf's first key and
// not after its last, every entry before the leaf is below it and the
// leaf's last is not: the first entry not below it is in the leaf, where a
// descent from the root would find it too. True with `path` standing on
// it; false (and `path` as it was) when the descent must decide.
bool SeekInLeaf(IndexSlot& ix, uint8_t slot, const uint8_t* key, uint16_t n, IndexPath& path) {
    if (path.depth == 0) return false;
    Status status = kKitOk;
    uint8_t* leaf = PageRead(ix, slot, path.page[path.depth - 1], &status);
    if (!leaf || IsBranch(leaf)) return false;
    uint32_t count = KeyCount(leaf);
    if (count < 2 || CompareKey(ix, KeyAt(ix, leaf, 0), key, n) >= 0 ||
        CompareKey(ix, KeyAt(ix, leaf, count - 1), key, n) < 0)
        return false;
    path.entry[path.depth - 1] = uint16_t(FirstNotBelow(ix, leaf, key, n, false));
    path.crossings = 0;
    return true;
}
#endif

}  // namespace

Status kit::WriteHeaderTop(IndexSlot& ix) {
    uint8_t top[kHeaderTop];
    Put32(top + kRootAt, ix.root);
    Put32(top + kNextFreeAt, ix.nextFree);
    Status status = WriteAt(ix.file, 0, top, sizeof top);
    CountWrite();
    if (status) MarkDamaged(ix, status);
    else ix.headerDirty = 0;
    return status;
}

namespace {

// Pages and header to disk, as each AddKey on an index opened with mode 0 does.
Status WriteThrough(IndexSlot& ix, uint8_t slot) {
    Status status = PageFlush(slot);
    if (status == 0 && ix.headerDirty) status = WriteHeaderTop(ix);
    return status;
}

void PutEntry(const IndexSlot& ix, uint8_t* entry, uint32_t child, uint32_t record, const uint8_t* key) {
    FillBytes(entry, 0, ix.entrySize);
    Put32(entry + kEntryChildAt, child);
    Put32(entry + kEntryRecordAt, record);
    CopyBytes(entry + kEntryKeyAt, key, ix.keyLength);
}

// Entries [from, from + count) of gWork into a page, with the child of the
// entry after them when the page is a branch.
void FillPage(const IndexSlot& ix, uint8_t* page, uint32_t from, uint32_t count, bool branch) {
    FillBytes(page, 0, kPageSize);
    Put32(page, count);
    CopyBytes(page + kPageHead, EntryAt(ix, gWork, from), uint16_t(count * ix.entrySize));
    if (branch) Put32(EntryAt(ix, page, count), ChildAt(ix, gWork, from + count));
}

// Adds the key at the place the descent chose, splitting full pages from the
// leaf up. `rightEdge`: the key goes after every key of the tree, so a split
// keeps the old page full (an index built in key order ends up packed).
Status InsertAt(IndexSlot& ix, uint8_t slot, const IndexPath& path, const uint8_t* key,
                uint32_t record, bool rightEdge) {
    uint8_t carry[kMaxKeyLength];
    CopyBytes(carry, key, ix.keyLength);
    uint32_t left = 0, right = 0;  // the pages a split below left behind
    for (int32_t level = int32_t(path.depth) - 1; level >= 0; --level) {
        bool branch = level < int32_t(path.depth) - 1;
        uint32_t page = path.page[level];
        uint16_t pos = path.entry[level];
        Status status = kKitOk;
        uint8_t* p = PageRead(ix, slot, page, &status);
        if (!p) return status;
        uint32_t n = KeyCount(p);
        // The entry goes in where there is room; into a copy of the page in
        // gWork when the page must split. The entries from pos on (and a
        // branch's rightmost child) move up by one.
        uint8_t* into = p;
        if (n + 1 > ix.keysPerPage) {
            CopyBytes(gWork, p, kPageSize);
            into = gWork;
        }
        CopyBytes(EntryAt(ix, into, pos + 1), EntryAt(ix, into, pos),
                  uint16_t((n - pos) * ix.entrySize + (branch ? 4 : 0)));
        PutEntry(ix, EntryAt(ix, into, pos), branch ? left : 0, branch ? 0 : record, carry);
        if (branch) Put32(EntryAt(ix, into, pos + 1), right);
        if (into == p) {
            Put32(p, n + 1);
            PageDirty(p, branch);
            return kKitOk;
        }
        uint32_t total = n + 1;
        if (ix.nextFree + 2 > kMaxPages) return kKitBadIndex;
        // Split: the lower part stays in this page, the upper part goes to
        // a new page at the end of the file; the largest key on the left
        // goes up (for a branch it leaves both halves).
        uint32_t keep, rightFrom;
        if (!branch) {
            keep = rightEdge ? ix.keysPerPage : (total + 1) / 2;
            rightFrom = keep;
            CopyBytes(carry, KeyAt(ix, gWork, keep - 1), ix.keyLength);
        } else {
            keep = rightEdge ? total - 2 : total / 2;
            rightFrom = keep + 1;
            CopyBytes(carry, KeyAt(ix, gWork, keep), ix.keyLength);
        }
        FillPage(ix, p, 0, keep, branch);
        PageDirty(p, branch);
        uint32_t fresh = ix.nextFree++;
        ix.headerDirty = 1;
        uint8_t* q = PageNew(slot, fresh);
        FillPage(ix, q, rightFrom, total - rightFrom, branch);
        PageDirty(q, branch);
        left = page;
        right = fresh;
    }
    // The root split: a new root above the two halves.
    uint32_t top = ix.nextFree++;
    uint8_t* r = PageNew(slot, top);
    Put32(r, 1);
    PutEntry(ix, EntryAt(ix, r, 0), left, 0, carry);
    Put32(EntryAt(ix, r, 1), right);
    PageDirty(r, true);
    ix.root = top;
    return kKitOk;
}

Status Insert(IndexSlot& ix, uint8_t slot, const uint8_t* key, uint32_t record) {
    // Down to the first entry with a greater key: after every equal key.
    IndexPath path;
    path.depth = 0;
    bool rightEdge = true;
    uint32_t page = ix.root;
    for (;;) {
        Status status = kKitOk;
        uint8_t* p = PageRead(ix, slot, page, &status);
        if (!p) return status;
        uint32_t n = KeyCount(p);
        uint32_t i = FirstNotBelow(ix, p, key, ix.keyLength, true);
        rightEdge = rightEdge && i == n;
        status = Push(ix, path, page, uint16_t(i));
        if (status) return status;
        if (!IsBranch(p)) break;
        page = ChildAt(ix, p, i);
    }
    return InsertAt(ix, slot, path, key, record, rightEdge);
}

Status CreateIndex(IndexSlot& ix, const char* path, const char* expression, int16_t unique,
                   int16_t keyLength, int16_t keyType) {
    ix.numeric = keyType != kKeyCharacter;
    if (ix.numeric && !KIT_NUMERIC_KEYS) return kKitBadKey;
    int16_t length = ix.numeric ? int16_t(kNumericKeyLength) : keyLength;
    uint16_t exprLength = expression ? TextLength(expression) : 0;
    if (length < 1 || length > kMaxKeyLength || exprLength > kMaxExpression) return kKitBadKey;
    ix.keyLength = uint16_t(length);
    ix.entrySize = uint16_t((ix.keyLength + kEntryKeyAt + 3) & ~3);
    ix.keysPerPage = uint16_t(kEntryRoom / ix.entrySize);
    ix.unique = unique ? 1 : 0;
    ix.root = 1;
    ix.nextFree = 2;
    ix.writeBack = 1;

    // The header and an empty root leaf, so the file is a whole index at once.
    FillBytes(gWork, 0, sizeof gWork);
    Put32(gWork + kRootAt, ix.root);
    Put32(gWork + kNextFreeAt, ix.nextFree);
    Put16(gWork + kKeyLengthAt, ix.keyLength);
    Put16(gWork + kKeysPerPageAt, ix.keysPerPage);
    Put16(gWork + kKeyTypeAt, ix.numeric);
    Put16(gWork + kEntrySizeAt, ix.entrySize);
    gWork[kUniqueAt] = ix.unique;
    CopyBytes(gWork + kExpressionAt, expression, exprLength);

    uint16_t file = 0;
    Status status = DosCreate(path, 0, &file);
    if (status) return status;
    // The header, then the empty root leaf behind it: two writes, since
    // gWork holds one page and an entry, not two pages.
    status = WriteAt(file, 0, gWork, kPageSize);
    CountWrite();
    if (status == 0) {
        FillBytes(gWork, 0, kPageSize);
        status = WriteAt(file, kPageSize, gWork, kPageSize);
        CountWrite();
    }
    if (status) {
        (void)DosClose(file);  // nothing to be done about a failed close
        (void)DosDelete(path);  // no half-made index left behind
        return status;
    }
    ix.file = file;
    ix.pagesOnDisk = 2;
    return kKitOk;
}

Status OpenExistingIndex(IndexSlot& ix, const char* path, const char* expression,
                         int16_t keyLength, int16_t keyType) {
    uint16_t file = 0;
    Status status = DosOpen(path, kOpenReadWrite, &file);
    if (status) return status;
    uint16_t done = 0;
    uint32_t size = 0;
    status = ReadAt(file, 0, gWork, kPageSize, &done);
    CountRead();
    if (status == 0) status = FileSize(file, &size);
    if (status) {
        (void)DosClose(file);  // nothing to be done about a failed close
        return status;
    }
    ix.root = Get32(gWork + kRootAt);
    ix.nextFree = Get32(gWork + kNextFreeAt);
    ix.keyLength = Get16(gWork + kKeyLengthAt);
    ix.keysPerPage = Get16(gWork + kKeysPerPageAt);
    uint16_t type = Get16(gWork + kKeyTypeAt);
    ix.entrySize = Get16(gWork + kEntrySizeAt);
    ix.unique = gWork[kUniqueAt] ? 1 : 0;
    ix.numeric = type != 0;
    ix.writeBack = 0;
    gWork[kPageSize - 1] = 0;  // the expression ends inside the page
    bool sound = done == kPageSize && type <= 1 && ix.keyLength >= 1 &&
                 ix.keyLength <= kMaxKeyLength && (!ix.numeric || ix.keyLength == kNumericKeyLength) &&
                 ix.entrySize >= ix.keyLength + kEntryKeyAt && ix.entrySize <= kEntryRoom &&
                 ix.keysPerPage >= kMinKeysPerPage &&
                 uint32_t(ix.keysPerPage) * ix.entrySize <= kEntryRoom &&
                 ix.nextFree >= 2 && ix.nextFree <= kMaxPages && ix.root >= 1 &&
                 ix.root < ix.nextFree && size / kPageSize >= ix.nextFree;
    // The caller names the key it expects; an index over another key is not it.
    if (sound && expression && *expression)
        sound = SameName(reinterpret_cast<const char*>(gWork + kExpressionAt), kMaxExpression, expression);
    if (sound && keyType != kKeyCharacter) sound = ix.numeric;
    if (sound && keyType == kKeyCharacter && keyLength > 0)
        sound = !ix.numeric && ix.keyLength == uint16_t(keyLength);
    // A program without numeric keys cannot use a numeric index either.
    if (sound && ix.numeric && !KIT_NUMERIC_KEYS) sound = false;
    if (!sound) {
        (void)DosClose(file);  // nothing to be done about a failed close
        return kKitBadIndex;
    }
    ix.file = file;
    ix.pagesOnDisk = size / kPageSize;
    return kKitOk;
}

}  // namespace

void kit::MarkDamaged(IndexSlot& ix, Status status) {
    if (ix.failure == 0) ix.failure = status;
    uint8_t zero[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    (void)WriteAt(ix.file, 0, zero, sizeof zero);  // the index is damaged either way
}

Status OpenIndex(const char* name, int16_t kind, int16_t unique, const char* expression,
                 int16_t keyLength, int16_t keyType, int16_t mode, uint16_t* index) {
    if (kind != kKitDbase3) return Done(kKitBadIndex);
    if (mode != kOpenExisting && mode != kCreateNew) return Done(kDosInvalidFunction);
    char path[kMaxPath];
    if (!NameWithExtension(name, ".NDX", path)) return Done(kDosPathNotFound);
    uint16_t handle = 0;
    FileSlot* slot = NewSlot(&handle);
    if (!slot) return Done(kDosTooManyOpenFiles);
    IndexSlot& ix = slot->index;
    ix.failure = kKitOk;
    ix.headerDirty = 0;
    ix.place.depth = 0;
    Status status = mode == kCreateNew
                          ? CreateIndex(ix, path, expression, unique, keyLength, keyType)
                          : OpenExistingIndex(ix, path, expression, keyLength, keyType);
    if (status) return Done(status);
    slot->kind = kSlotIndex;
    if (mode == kCreateNew) BuildStart(ix, SlotNumber(slot), path);
    *index = handle;
    return Done(kKitOk);
}

Status AddKey(uint16_t index, const KeyText* key, uint32_t record) {
    FileSlot* slot = SlotFor(index, kSlotIndex);
    if (!slot) return Done(kKitNotOpen);
    IndexSlot& ix = slot->index;
    if (ix.failure) return Done(ix.failure);
    if (!key || key->length != ix.keyLength) return Done(kKitBadKey);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(key->bytes);
    if (Gathering(ix)) return Done(BuildAdd(ix, bytes, record));
    if (!KIT_INSERTION) return Done(kDosInvalidFunction);
    uint8_t n = SlotNumber(slot);
    if (ix.unique) {
        // A unique index keeps the first entry of each key.
        IndexPath found;
        Status status = Seek(ix, n, bytes, ix.keyLength, found);
        if (status == 0) {
            uint8_t* leaf = PageRead(ix, n, found.page[found.depth - 1], &status);
            if (leaf && CompareKey(ix, KeyAt(ix, leaf, found.entry[found.depth - 1]), bytes, ix.keyLength) == 0)
                return Done(kKitOk);
        }
        if (status != 0 && status != kKitNoMoreEntries) return Done(status);
    }
    ix.place.depth = 0;  // the tree changes under the place
    Status status = Insert(ix, n, bytes, record);
    if (status == 0 && !ix.writeBack) status = WriteThrough(ix, n);
    return Done(status);
}

Status IndexLocate(uint16_t index, KeyText* key, int16_t mode, uint32_t* record) {
    FileSlot* slot = SlotFor(index, kSlotIndex);
    if (!slot) return Done(kKitNotOpen);
    IndexSlot& ix = slot->index;
    uint8_t n = SlotNumber(slot);
    Status status = Gathering(ix) ? BuildFinish(ix) : kKitOk;
    if (status) return Done(status);
#if !KIT_DOS_SIZES
    // On the host a step that stays in the leaf of the entry the index
    // stands on reads that leaf once and moves the place where it is: a
    // walk over the index crosses to another leaf only every few keys.
    if ((mode == kLocateNext || mode == kLocatePrevious) && ix.place.depth > 0) {
        uint8_t depth = ix.place.depth;
        uint8_t* leaf = PageRead(ix, n, ix.place.page[depth - 1], &status);
        if (!leaf) return Done(status);
        uint32_t count = KeyCount(leaf);
        uint16_t e = ix.place.entry[depth - 1];
        if (mode == kLocateNext ? uint32_t(e) + 1 < count : (e > 0 && e <= count)) {
            e = uint16_t(mode == kLocateNext ? e + 1 : e - 1);
            ix.place.entry[depth - 1] = e;
            return Done(TakeEntry(ix, EntryAt(ix, leaf, e), key, record));
        }
    }
#endif
    IndexPath path = ix.place;
    if ((mode == kLocateNext || mode == kLocatePrevious) && path.depth == 0)
        mode = mode == kLocateNext ? kLocateFirst : kLocateLast;  // no place yet: from the end
    switch (mode) {
    case kLocateFirst:
    case kLocateLast:
        path.depth = 0;
        path.crossings = 0;
        status = DescendEdge(ix, n, ix.root, path, mode == kLocateLast);
        if (status == 0) {
            uint8_t* leaf = PageRead(ix, n, path.page[path.depth - 1], &status);
            if (leaf && KeyCount(leaf) == 0) status = Step(ix, n, path, mode == kLocateLast ? -1 : 1);
        }
        break;
    case kLocateNext:
    case kLocatePrevious:
        status = Step(ix, n, path, mode == kLocateNext ? 1 : -1);
        break;
    case kLocateFind: {
        if (!key || key->length > (ix.numeric ? uint16_t(kNumericKeyLength) : ix.keyLength) ||
            (ix.numeric && key->length != kNumericKeyLength))
            return Done(kKitBadKey);
        const uint8_t* sought = reinterpret_cast<const uint8_t*>(key->bytes);
#if !KIT_DOS_SIZES
        if (!SeekInLeaf(ix, n, sought, key->length, path))
#endif
            status = Seek(ix, n, sought, key->length, path);
        if (status == kKitNoMoreEntries) status = kKitKeyNotFound;
        if (status == 0) {
            uint8_t* leaf = PageRead(ix, n, path.page[path.depth - 1], &status);
            if (leaf && CompareKey(ix, KeyAt(ix, leaf, path.entry[path.depth - 1]), sought, key->length) != 0)
                status = kKitKeyNotFound;
        }
        break;
    }
    default:
        return Done(kDosInvalidFunction);
    }
    if (status) return Done(status);
    uint8_t* leaf = PageRead(ix, n, path.page[path.depth - 1], &status);
    if (!leaf) return Done(status);
    ix.place = path;
    return Done(TakeEntry(ix, EntryAt(ix, leaf, path.entry[path.depth - 1]), key, record));
}

Status CheckIndex(uint16_t index) {
    Status status = IndexLocate(index, nullptr, kLocateFirst, nullptr);
#if !KIT_DOS_SIZES
    // On the host the walk goes a leaf at a time: from each leaf's last
    // entry the next step reads the pages an entry by entry walk reads, in
    // the same order (an index of 1,000,000 keys has 125,000 leaves).
    FileSlot* slot = SlotFor(index, kSlotIndex);
    while (status == 0 && slot) {
        IndexPath& place = slot->index.place;
        uint8_t* leaf = PageRead(slot->index, SlotNumber(slot), place.page[place.depth - 1], &status);
        if (!leaf) break;
        if (KeyCount(leaf) > 0) place.entry[place.depth - 1] = uint16_t(KeyCount(leaf) - 1);
        status = IndexLocate(index, nullptr, kLocateNext, nullptr);
    }
#endif
    while (status == 0) status = IndexLocate(index, nullptr, kLocateNext, nullptr);
    return Done(status == kKitNoMoreEntries ? kKitOk : status);
}

Status CloseIndex(uint16_t* index) {
    FileSlot* slot = SlotFor(*index, kSlotIndex);
    if (!slot) return Done(kKitNotOpen);
    IndexSlot& ix = slot->index;
    uint8_t n = SlotNumber(slot);
    if (Gathering(ix)) (void)BuildFinish(ix);  // its failure is kept in ix.failure
    Status status = ix.failure;
    if (status == 0) status = WriteThrough(ix, n);
    PageDrop(n);
    Status closed = DosClose(ix.file);
    FreeSlot(slot);
    *index = 0;
    return Done(status ? status : closed);
}
