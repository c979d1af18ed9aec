// Shared by the kit's tests and benchmark: a scratch drive C:, file bytes,
// the index build as the programs do it, and an independent reader of NDX
// files that checks every rule of the page layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "subprocess.h"

namespace kittest {

// A fresh directory mapped as drive C: (DOSDRIVE_C, the host machine built
// again) with a folder T in it; removed again by the destructor.
class ScratchDrive {
public:
    ScratchDrive();
    // "C:\T\<name>" and the host path of the same file.
    static std::string Dos(const std::string& name) { return "C:\\T\\" + name; }
    std::string Host(const std::string& name) const { return dir_ / ("T/" + name); }

private:
    TempDir dir_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

struct IndexEntry {
    uint32_t record;
    std::string key;  // the stored key bytes
    bool operator==(const IndexEntry& o) const { return record == o.record && key == o.key; }
};

// Reads an NDX file without the kit and checks it: header fields, every page
// reached exactly once, key counts, leaves all at one depth, keys in order
// within and across pages, each branch key equal to the largest key on its
// left. `problem` says what is wrong ("" when sound); entries in tree order.
struct NdxCheck {
    std::string problem;
    uint32_t root = 0, nextFree = 0, depth = 0;
    uint16_t keyLength = 0, keysPerPage = 0, entrySize = 0, keyType = 0;
    std::string expression;
    std::vector<IndexEntry> entries;
};
NdxCheck CheckNdx(const std::vector<uint8_t>& file);

// Builds an index as the report does: OpenTable, OpenIndex mode 6,
// CompileKey, then ReadRecord / EvalKey / AddKey for every record. Returns the
// first nonzero status of the open and close calls (AddKey failures ignored).
uint16_t BuildIndex(const std::string& table, const std::string& index, const char* expression,
                    int16_t keyLength, int16_t keyType);

// A numeric key's value.
double KeyValue(const std::string& key);

}  // namespace kittest
