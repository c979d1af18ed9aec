// libFuzzer target over the kit's table and index input. An input is
//   2 bytes  length n of the table file (little-endian)
//   n bytes  the table (.DBF)
//   rest     the index (.NDX)
// Both go to a scratch drive C:; then the kit opens, reads, walks, seeks and
// adds to them, and builds a new index from the table, as the programs do.
// Every walk is bounded here only as a backstop: the kit must end it itself.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbkit.h"
#include "dbkit_internal.h"

#include "host.h"

namespace {

std::string gRoot;

void Put(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = gRoot + "/T/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void Walk(uint16_t index, int16_t first, int16_t step) {
    KeyText key{};
    uint32_t record = 0;
    uint16_t status = IndexLocate(index, &key, first, &record);
    for (int i = 0; status == 0 && i < 20000; ++i) status = IndexLocate(index, &key, step, &record);
    if (status == 0) std::abort();  // a walk the kit did not end
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory when the machine has a tmpfs: a disk file system's truncate
    // and write-back would take most of the time.
    struct stat shm;
    char name[] = "/dev/shm/kitfuzzXXXXXX";
    char disk[] = "/tmp/kitfuzzXXXXXX";
    char* made = stat("/dev/shm", &shm) == 0 ? mkdtemp(name) : nullptr;
    if (!made) made = mkdtemp(disk);
    if (!made) std::abort();
    gRoot = made;
    std::atexit([] { std::system(("rm -rf '" + gRoot + "'").c_str()); });
    std::string t = gRoot + "/T";
    mkdir(t.c_str(), 0755);
    setenv("DOSDRIVE_C", gRoot.c_str(), 1);
    setenv("DBPOOL", "4", 1);  // a small pool: evictions and re-reads happen
    kit::LimitNearPool(3);     // and five of its eight pages in DOS memory
    HostReset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t tableSize = data[0] | data[1] << 8;
    if (tableSize > size - 2) tableSize = size - 2;
    Put("F.DBF", data + 2, tableSize);
    Put("F.NDX", data + 2 + tableSize, size - 2 - tableSize);

    static char buffer[4096];
    uint16_t table = 0, index = 0;
    uint32_t count = 0;
    uint16_t fields = 0, length = 0;
    if (OpenTable("C:\\T\\F", kKitDbase3, kOpenExisting, &table) == 0) {
        (void)TableInfo(table, &count, &fields, &length, nullptr);  // not what this checks
        for (uint32_t r = 0; r <= count + 1 && r < 64; ++r) {
            (void)ReadRecord(table, r, buffer);  // not what this checks
            for (uint16_t f = 0; f <= fields + 1; ++f) {
                char name[11], text[256];
                uint16_t width = 0;
                if (GetField(table, f, buffer, length, name, text, &width) == 0) {
                    CompiledKey key{};
                    KeyText out{};
                    // not what this checks
                    if (CompileKey(table, name, &key) == 0) (void)EvalKey(&key, r, buffer, &out);
                }
            }
        }
        // Backward, as a walk in descending order reads ahead.
        // not what this checks
        for (uint32_t r = count < 64 ? count + 1 : 64; r-- > 0;) (void)ReadRecord(table, r, buffer);
    }

    if (OpenIndex("C:\\T\\F", kKitDbase3, 0, "", 0, kKeyCharacter, kOpenExisting, &index) == 0) {
        Walk(index, kLocateFirst, kLocateNext);
        Walk(index, kLocateLast, kLocatePrevious);
        KeyText key{};
        uint32_t record = 0;
        for (size_t i = 0; i < 4 && i < size; ++i) {
            key.length = uint16_t(i * 3);
            for (uint16_t b = 0; b < key.length; ++b) key.bytes[b] = char(data[(i + b) % size]);
            (void)IndexLocate(index, &key, kLocateFind, &record);  // not what this checks
            key.length = 8;
            (void)IndexLocate(index, &key, kLocateFind, &record);  // not what this checks
        }
        // Adds of keys of the index's own length go through its pages.
        if (IndexLocate(index, &key, kLocateFirst, &record) == 0) {
            for (uint32_t i = 0; i < 40; ++i) {
                key.bytes[0] = char(data[i % size] + i);
                (void)AddKey(index, &key, i + 1);  // not what this checks
            }
            Walk(index, kLocateFirst, kLocateNext);
        }
        (void)CloseIndex(&index);  // not what this checks
    }

    // The report's build: every record's first field into a new index.
    if (table) {
        CompiledKey key{};
        char name[11], text[256];
        uint16_t width = 0;
        if (ReadRecord(table, 1, buffer) == 0 && GetField(table, 1, buffer, length, name, text, &width) == 0 &&
            CompileKey(table, name, &key) == 0 &&
            OpenIndex("C:\\T\\NEW", kKitDbase3, 0, name, int16_t(width), key.type == 'N' ? kKeyNumeric : kKeyCharacter,
                      kCreateNew, &index) == 0) {
            for (uint32_t r = 1; r <= count && r <= 300; ++r) {
                KeyText out{};
                // not what this checks
                if (ReadRecord(table, r, buffer) == 0 && EvalKey(&key, r, buffer, &out) == 0) (void)AddKey(index, &out, r);
            }
            Walk(index, kLocateLast, kLocatePrevious);
            (void)CloseIndex(&index);  // not what this checks
        }
        (void)CloseTable(&table, 0);  // not what this checks
    }
    return 0;
}
