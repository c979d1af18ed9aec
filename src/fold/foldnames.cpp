// FOLDLOG's gathering of a pass's names: each distinct name of the work file
// in the pass's name index ~FOLDLOG.NDX, with a hit counter for its lines.
#include "bytes.h"
#include "foldrun.h"
#include "platform.h"

namespace {

// A pass's counters: 256 KB (65,536 names) in DOS, where the program and
// others need the rest of conventional memory; 512 KB (131,072 names) on the
// host, so that a log of 100,000 names is one pass, each record written once.
// Each counter little-endian, as the files' fields are (bytes.h).
enum : uint16_t {
    kSlotBytes = 4,
    kMostSlotParagraphs = __STDC_HOSTED__ ? 0x8000 : 0x4000,
    kFewestSlotParagraphs = 16,
};
// The lines a pass puts into its name index unlooked-up: the counters' count
// in DOS; on the host a quarter of it, since every one of those lines stays
// an entry of the index (repeats too) and the index of a pass is to stay
// within the kit's page pool (10.5 MB holds that of 100,000 names), where
// each later line is looked up without a read from the disk.
enum : uint16_t { kBulkShare = __STDC_HOSTED__ ? 4 : 1 };
static_assert(uint32_t(kMostSlotParagraphs) * 16 / kSlotBytes <= kMostPassRecords,
              "a journal holds every new record of a pass");

void AllocateSlots() {
    if (run.slotSegment) return;
    uint16_t largest = 0;
    if (DosAllocate(kMostSlotParagraphs, &run.slotSegment, &largest) == kDosOk) {
        largest = kMostSlotParagraphs;
    } else if (largest < kFewestSlotParagraphs ||
               DosAllocate(largest, &run.slotSegment, nullptr) != kDosOk) {
        run.slotSegment = 0;
        ScreenLine line;
        Stop(line.Append("Not enough memory.").Append(Outcome()), kFailedMemory);
    }
    run.slotCapacity = uint32_t(largest) * 16u / kSlotBytes;
    uint16_t limit = TestNumber("FOLDSLOTS");
    if (limit != 0 && limit < run.slotCapacity) run.slotCapacity = limit;
}

// The names added so far, each with the number of its line, read in name
// order: the counter of each name's first line gets the name's lines (the
// Find of a later line of the name lands on that first entry), the
// counters of its other lines are freed. The count of distinct names.
uint32_t CountBulkNames() {
    NameWalk walk;
    uint32_t firstSlot = 0, distinct = 0, lines = 0;
    while (NextName(walk)) {
        if (!walk.again) {
            if (distinct) SetSlot(firstSlot, lines);
            firstSlot = walk.slot;
            lines = 0;
            ++distinct;
        } else {
            SetSlot(walk.slot, 0);
        }
        if (lines < kMostHits) ++lines;  // the field holds no more anyway
    }
    if (distinct) SetSlot(firstSlot, lines);
    return distinct;
}

// A name after the first ones, looked up: one more hit on its counter, or,
// new to the pass, an entry with a free counter. True for a new name.
bool CountName(KeyText& key, uint32_t bulkNames, uint32_t* freeSlot) {
    uint32_t slot = 0;
    Status status = IndexLocate(run.scratch, &key, kLocateFind, &slot);
    CheckLocate(status, kKitKeyNotFound);
    if (status == kKitOk) {
        uint32_t hits = SlotValue(slot);
        if (hits < kMostHits) SetSlot(slot, hits + 1);  // the field holds no more anyway
        return false;
    }
    while (*freeSlot <= bulkNames && SlotValue(*freeSlot) != 0) ++*freeSlot;
    status = AddKey(run.scratch, &key, *freeSlot);
    if (status) Fail(run.scratchName, status);
    SetSlot((*freeSlot)++, 1);
    return true;
}

}  // namespace

uint32_t SlotValue(uint32_t slot) {
    uint8_t bytes[kSlotBytes];
    FarRead(FarAt(run.slotSegment, (slot - 1) * kSlotBytes), bytes, kSlotBytes);
    return Get32(bytes);
}

void SetSlot(uint32_t slot, uint32_t value) {
    uint8_t bytes[kSlotBytes];
    Put32(bytes, value);
    FarWrite(FarAt(run.slotSegment, (slot - 1) * kSlotBytes), bytes, kSlotBytes);
}

bool NextName(NameWalk& walk) {
    Status status = IndexLocate(run.scratch, &walk.key, walk.started ? kLocateNext : kLocateFirst, &walk.slot);
    if (status != kKitOk) {
        CheckLocate(status, kKitNoMoreEntries);
        return false;
    }
    walk.again = walk.started && __builtin_memcmp(walk.previous, walk.key.bytes, kFileNameWidth) == 0;
    walk.started = true;
    __builtin_memcpy(walk.previous, walk.key.bytes, kFileNameWidth);
    return true;
}

void CheckLocate(Status status, uint16_t expected) {
    if (status != kKitOk && status != expected) Fail(run.scratchName, status);
}

// The first names, as many as there are counters (a share of them on the
// host, kBulkShare), go into the name index without a lookup each (it sorts
// them when it is first read), each with the number of its line in the
// pass; then the lines of each name are counted in the counter of its first
// line, and the counters of the other lines are free (0). Further names are
// looked up one by one and a new one takes a free counter, until there are
// as many distinct names as counters.
PassEnd GatherNames(uint32_t from, PassNames* pass) {
    AllocateSlots();
    Status status = OpenNameIndex(run.scratchName, kCreateNew, &run.scratch);
    if (status) Fail(run.scratchName, status);
    StartInput(reader.in, run.work, from);
    KeyText key;
    key.length = kFileNameWidth;
    uint32_t names = 0, damaged = 0, distinct = 0, bulkNames = 0, freeSlot = 1;
    bool bulk = true;
    PassEnd end = kPassEnd;
    for (;;) {
        if (bulk && names == run.slotCapacity / kBulkShare) {
            bulk = false;
            bulkNames = names;
            distinct = CountBulkNames();
        }
        if (!bulk && distinct == run.slotCapacity) { end = kPassFull; break; }
        LogItem item = NextLogItem(reader);
        if (item == kLogDamaged) { ++damaged; continue; }
        if (item == kLogPartial) { end = kPassPartial; break; }
        if (item == kLogEnd) break;
        if (item == kLogError) Fail(run.workName, reader.in.error);
        ++names;
        if (reader.salvaged) ++damaged;
        __builtin_memcpy(key.bytes, reader.name, kFileNameWidth);
        if (bulk) {
            status = AddKey(run.scratch, &key, names);
            if (status) Fail(run.scratchName, status);
        } else if (CountName(key, bulkNames, &freeSlot)) {
            ++distinct;
        }
    }
    if (bulk) CountBulkNames();
    pass->names = names;
    pass->damaged = damaged;
    return end;
}
