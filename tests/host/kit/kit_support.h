// Shared by the kit's tests, fuzz target and benchmark: a scratch drive C:,
// the oracles' command lines, and an independent reader of NDX files that
// checks every rule of the page layout.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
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

// Runs a command with `input` on its stdin; its stdout, and its exit status in
// *status when given.
std::string RunCommand(const std::string& command, const std::string& input, int* status = nullptr);
std::string PerlOracle();    // "perl .../xbase_oracle.pl"
std::string Xbase64Oracle(); // path of kit_xbase64_oracle, "" when not built

// One table for the Perl oracle to create: field specs "NAME:T:LEN:DEC" and
// rows of values (mark "*" or "-" first).
struct TableSpec {
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> rows;
};
// Makes the table with Perl's XBase at `hostPath`; true when Perl succeeded.
bool PerlCreateTable(const std::string& hostPath, const TableSpec& spec);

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
// A key as the Perl oracle prints it: a numeric key's value, else the bytes.
std::string ShowKey(bool numeric, const std::string& key);

}  // namespace kittest
