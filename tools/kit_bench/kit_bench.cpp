// Benchmark of the table kit on the host, side by side with Xbase64 building
// the same indexes from the same table (Xbase64's 50-character index uses its
// own 58-byte stride: still the same work).
//
//   kit_bench [RECORDS]      default 100000
//
// Measures: the 50-character FILE_NAME build, lookups of existing and missing
// names through an index opened with mode 0, the numeric HITS build; page
// writes against the final page count; page reads per lookup with the read
// cache. The table (random names in random order, as a usage table fills) is
// written directly; the scratch drive C: lies under TMPDIR (default /tmp).
#include <xbase64/xbase64.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dbkit.h"
#include "kit_check.h"
#include "usage.h"
#include "xbase64_fix.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string RandomName(std::mt19937& rng) {
    static const char* dirs[] = {"DOS", "WINDOWS", "SYSTEM", "WP51", "GAMES", "UTIL", "LOTUS", "TC", "BIN", "DATA"};
    std::string path = "C:";
    int depth = 1 + int(rng() % 4);
    for (int i = 0; i < depth; ++i) path += std::string("\\") + dirs[rng() % 10] + char('0' + rng() % 10);
    path += "\\";
    int len = 3 + int(rng() % 6);
    for (int i = 0; i < len; ++i) path += char('A' + rng() % 26);
    path += ".EXE";
    path.resize(kFileNameWidth, ' ');
    return path;
}

// The usage table's fields, as the programs have them.
struct Field {
    const char* name;
    char type;
    uint8_t width;
};
const Field kUsageFields[] = {
    {kFileNameField, 'C', kFileNameWidth}, {kHitsField, 'N', kHitsWidth}, {kDateField, 'D', kDateWidth}};
constexpr size_t kFields = std::size(kUsageFields);
static_assert(kDateWidth == 8, "the records' dates are written as YYYYMMDD");

// A data file's name in the data directory: "DAVENOLK.DBF" of "\DAVENOLK.DBF".
const char* InDataDir(const char* name) { return name + 1; }

// The usage table and its index on the scratch drive, without extension.
const std::string kTable = std::string("C:\\T") + kUsageBaseName;

// A usage table of `names`, random HITS and DATE.
void WriteTable(const std::string& path, const std::vector<std::string>& names, std::mt19937& rng) {
    std::vector<uint8_t> f(32 + kFields * 32 + 1, 0);
    f[0] = 3;
    f[1] = 94;
    f[2] = 6;
    f[3] = 1;
    uint32_t n = uint32_t(names.size());
    for (int i = 0; i < 4; ++i) f[4 + i] = uint8_t(n >> (8 * i));
    f[8] = uint8_t(f.size());
    f[9] = uint8_t(f.size() >> 8);
    f[10] = kUsageRecordLength;
    for (size_t i = 0; i < kFields; ++i) {
        const Field& field = kUsageFields[i];
        std::memcpy(&f[32 + 32 * i], field.name, std::strlen(field.name));
        f[32 + 32 * i + 11] = uint8_t(field.type);
        f[32 + 32 * i + 16] = field.width;
    }
    f.back() = 0x0D;
    for (const std::string& name : names) {
        char record[kUsageRecordLength + 1];
        std::snprintf(record, sizeof record, " %s%*u199%u%02u%02u", name.c_str(), int(kHitsWidth),
                      unsigned(rng() % 10000), unsigned(rng() % 10), unsigned(1 + rng() % 12),
                      unsigned(1 + rng() % 28));
        f.insert(f.end(), record, record + kUsageRecordLength);
    }
    f.push_back(0x1A);
    kittest::WriteBytes(path, f);
}

struct BuildResult {
    double seconds;
    uint32_t writes, pages;
};

BuildResult KitBuild(const std::string& index, const char* expression, int16_t length, int16_t type) {
    KitCounters before = KitPageCounters;
    Clock::time_point start = Clock::now();
    uint16_t status = kittest::BuildIndex(kTable, index, expression, length, type);
    if (status) std::fprintf(stderr, "kit build of %s: status %u\n", expression, status);
    return BuildResult{Seconds(start), KitPageCounters.pageWrites - before.pageWrites, 0};
}

double Xbase64Build(const std::string& table, const std::string& index, const char* expression) {
    Clock::time_point start = Clock::now();
    xbXBase xbase;
    xbDbf dbf(&xbase);
    xbNdx ndx(&dbf);
    if (dbf.OpenDatabase(table.c_str()) != XB_NO_ERROR ||
        ndx.CreateIndex(index.c_str(), expression, XB_NOT_UNIQUE, XB_OVERLAY) != XB_NO_ERROR ||
        ndx.ReIndex() != XB_NO_ERROR)
        std::fprintf(stderr, "Xbase64 build of %s failed\n", expression);
    ndx.CloseIndex();
    dbf.CloseDatabase();
    return Seconds(start);
}

struct LookupResult {
    double seconds;
    double readsPerLookup;
    uint32_t found;
};

LookupResult KitLookups(const std::vector<std::string>& keys) {
    uint16_t x = 0;
    // not needed here
    (void)OpenIndex(kTable.c_str(), kKitDbase3, 0, kFileNameField, kFileNameWidth, kKeyCharacter, kOpenExisting, &x);
    KitCounters before = KitPageCounters;
    Clock::time_point start = Clock::now();
    uint32_t found = 0;
    for (const std::string& k : keys) {
        KeyText key{};
        key.length = kFileNameWidth;
        std::memcpy(key.bytes, k.data(), kFileNameWidth);
        uint32_t record = 0;
        if (IndexLocate(x, &key, kLocateFind, &record) == 0) ++found;
    }
    LookupResult r{Seconds(start), double(KitPageCounters.pageReads - before.pageReads) / double(keys.size()), found};
    (void)CloseIndex(&x);  // nothing to be done about a failed close
    return r;
}

uint32_t PageCount(const std::string& hostPath) {
    std::vector<uint8_t> f = kittest::ReadBytes(hostPath);
    return f.size() >= 8 ? uint32_t(f[4] | f[5] << 8 | f[6] << 16 | uint32_t(f[7]) << 24) : 0;
}

void Report(const char* what, const BuildResult& kit, double xbase, uint32_t pages) {
    std::printf("%-34s kit %7.3f s   Xbase64 %7.3f s   ratio %.2f\n", what, kit.seconds, xbase, kit.seconds / xbase);
    std::printf("%-34s page writes %u, final pages %u (header included): %+.2f%%\n", "", kit.writes, pages,
                100.0 * (double(kit.writes) - pages) / pages);
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t records = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 100000;
    kittest::ScratchDrive drive;
    std::mt19937 rng(1994);
    std::set<std::string> unique;
    std::vector<std::string> names;
    while (names.size() < records) {
        std::string n = RandomName(rng);
        if (unique.insert(n).second) names.push_back(n);
    }
    const std::string table = drive.Host(InDataDir(kUsageTableName));
    const std::string index = drive.Host(InDataDir(kUsageIndexName));
    WriteTable(table, names, rng);
    std::printf("table: %u records of", records);
    for (const Field& field : kUsageFields)
        std::printf("%s %s %c %u", &field == kUsageFields ? "" : ",", field.name, field.type, field.width);
    std::printf(", names in random order\n");

    char what[64];
    BuildResult name = KitBuild(kTable, kFileNameField, kFileNameWidth, kKeyCharacter);
    uint32_t namePages = PageCount(index);
    kittest::NdxCheck check = kittest::CheckNdx(kittest::ReadBytes(index));
    double xbName = Xbase64Build(table, drive.Host("XB_NAME.NDX"), kFileNameField);
    std::snprintf(what, sizeof what, "%u-character build (%s)", kFileNameWidth, kFileNameField);
    Report(what, name, xbName, namePages);
    std::printf("%-34s %u levels, %s\n", "", check.depth, check.problem.empty() ? "sound" : check.problem.c_str());

    BuildResult hits = KitBuild("C:\\T\\HITS", kHitsField, kHitsWidth, kKeyNumeric);
    uint32_t hitsPages = PageCount(drive.Host("HITS.NDX"));
    double xbHits = Xbase64Build(table, drive.Host("XB_HITS.NDX"), kHitsField);
    std::snprintf(what, sizeof what, "numeric build (%s)", kHitsField);
    Report(what, hits, xbHits, hitsPages);

    // Lookups as the finder makes them: half the names exist, half do not.
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < records; ++i) keys.push_back(i % 2 ? names[rng() % names.size()] : RandomName(rng));
    LookupResult look = KitLookups(keys);
    std::printf("%-34s %u lookups, %u found: %.3f s, %.1f us each, %.3f page reads each\n", "lookups (mode 0, read cache)",
                records, look.found, look.seconds, 1e6 * look.seconds / records, look.readsPerLookup);

    // Smaller pools: 2 MB holds the branch pages but not the leaves; 10 KB
    // (20 pages) is the DOS build's default.
    for (const char* pool : {"2048", "10"}) {
        setenv("DBPOOL", pool, 1);
        LookupResult small = KitLookups(keys);
        BuildResult smallBuild = KitBuild("C:\\T\\SMALL", kFileNameField, kFileNameWidth, kKeyCharacter);
        unsetenv("DBPOOL");
        std::printf("with DBPOOL=%-22s lookups %.3f page reads each; build %.3f s, %u page writes for %u pages\n",
                    pool, small.readsPerLookup, smallBuild.seconds, smallBuild.writes,
                    PageCount(drive.Host("SMALL.NDX")));
    }
    return 0;
}
