// KITPOOL: the table kit's page pool in DOS. Builds C:\POOL.NDX over the
// FILE_NAME field of C:\DAVENOLK.DBF, then looks up the name of every record
// (in scattered order) through the index opened with mode 0. Writes:
//   FAR <pages>        pages of the pool in DOS memory while the index is open
//   FOUND <count>      lookups that found the name at a record of that name
//   LOOKUPS <count>
//   READS100 <n>       index pages read from disk per lookup, times 100
//   KEPT <bytes>       DOS memory not given back after the last close
#include "dbkit.h"
#include "dbkit_internal.h"
#include "probe.h"

namespace {

uint32_t LargestFree() {
    uint16_t segment, largest = 0;
    // not what this checks
    if (DosAllocate(0xFFFF, &segment, &largest) == 0) (void)DosFree(segment);
    return uint32_t(largest) * 16;
}

void Line(const char* key, int32_t value) {
    Print(key);
    Print(" ");
    PrintNumber(value);
    Print("\r\n");
}

char gRecord[kMaxRecordLength];

}  // namespace

void ProgramMain() {
    uint32_t freeBefore = LargestFree();
    uint16_t table = 0, index = 0;
    uint32_t count = 0;
    CompiledKey name{};
    if (OpenTable("C:\\DAVENOLK", kKitDbase3, kOpenExisting, &table) != 0 ||
        TableInfo(table, &count, nullptr, nullptr, nullptr) != 0 || CompileKey(table, "FILE_NAME", &name) != 0 ||
        OpenIndex("C:\\POOL", kKitDbase3, 0, "FILE_NAME", 50, kKeyCharacter, kCreateNew, &index) != 0) {
        Print("no table\r\n");
        return;
    }
    for (uint32_t r = 1; r <= count; ++r) {
        KeyText key;
        // not what this checks
        if (ReadRecord(table, r, gRecord) == 0 && EvalKey(&name, r, gRecord, &key) == 0) (void)AddKey(index, &key, r);
    }
    if (CloseIndex(&index) != 0 ||
        OpenIndex("C:\\POOL", kKitDbase3, 0, "FILE_NAME", 50, kKeyCharacter, kOpenExisting, &index) != 0) {
        Print("no index\r\n");
        return;
    }
    Line("FAR", kit::FarPoolPages());
    uint32_t found = 0, reads = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t r = i * 1237 % count + 1, at = 0;
        KeyText key, sought;
        if (ReadRecord(table, r, gRecord) != 0 || EvalKey(&name, r, gRecord, &key) != 0) continue;
        sought = key;
        uint32_t before = KitPageCounters.pageReads;
        uint16_t status = IndexLocate(index, &key, kLocateFind, &at);
        reads += KitPageCounters.pageReads - before;
        KeyText there;
        if (status == 0 && ReadRecord(table, at, gRecord) == 0 && EvalKey(&name, at, gRecord, &there) == 0 &&
            kit::CompareBytes(reinterpret_cast<const uint8_t*>(there.bytes),
                              reinterpret_cast<const uint8_t*>(sought.bytes), 50) == 0)
            ++found;
    }
    (void)CloseIndex(&index);  // not what this checks
    (void)CloseTable(&table, 0);  // not what this checks
    Line("FOUND", int32_t(found));
    Line("LOOKUPS", int32_t(count));
    Line("READS100", count ? int32_t(reads * 100 / count) : 0);
    Line("KEPT", int32_t(freeBefore - LargestFree()));
}
