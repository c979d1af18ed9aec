// Damaged tables and indexes: each is refused with a status, without a crash
// or a hang, and nothing is written into a file the kit refused.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "host.h"
#include "kit_fixture.h"

namespace kittest {
namespace {

using Bytes = std::vector<uint8_t>;
using Damage = std::function<void(Bytes&)>;

uint32_t Get32(const Bytes& f, size_t at) {
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}
void Put32(Bytes& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void Put16(Bytes& f, size_t at, uint16_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
}

// "record count past the end" -> "RecordCountPastTheEnd", "+" -> "Plus".
std::string TestName(const char* what) {
    std::string name;
    bool wordStart = true;
    for (; *what; ++what) {
        unsigned char c = static_cast<unsigned char>(*what);
        if (c == '+') name += "Plus";
        if (isalnum(c)) name += wordStart ? char(toupper(c)) : char(c);
        wordStart = !isalnum(c);
    }
    return name;
}

struct TableCase {
    const char* what;
    Damage damage;
    uint16_t status;
};

// Base: the usage table's three fields (header 129 bytes, records 65), 5 records.
const TableCase kTableCases[] = {
    {"sound", [](Bytes&) {}, 0},
    {"memo flag and bit 4 on the version", [](Bytes& f) { f[0] = 0x93; }, 0},
    {"empty file", [](Bytes& f) { f.clear(); }, kKitBadTable},
    {"cut inside the first 32 bytes", [](Bytes& f) { f.resize(20); }, kKitBadTable},
    {"cut inside the field descriptors", [](Bytes& f) { f.resize(100); }, kKitBadTable},
    {"cut inside the last record", [](Bytes& f) { f.resize(129 + 5 * 65 - 10); }, kKitBadTable},
    {"record count past the end", [](Bytes& f) { Put32(f, 4, 6); }, kKitBadTable},
    {"record count FFFFFFFFh", [](Bytes& f) { Put32(f, 4, 0xFFFFFFFF); }, kKitBadTable},
    {"version 4", [](Bytes& f) { f[0] = 4; }, kKitBadTable},
    {"version 30h", [](Bytes& f) { f[0] = 0x30; }, kKitBadTable},
    {"header length over 4130", [](Bytes& f) { Put16(f, 8, 4131); }, kKitBadTable},
    {"header length past the file", [](Bytes& f) { Put16(f, 8, 4000); }, kKitBadTable},
    {"header length without a field", [](Bytes& f) { Put16(f, 8, 64); }, kKitBadTable},
    {"record length over 4096", [](Bytes& f) { Put16(f, 10, 4097); }, kKitBadTable},
    {"record length one over the fields", [](Bytes& f) { Put16(f, 10, 66); }, kKitBadTable},
    {"record length one under the fields", [](Bytes& f) { Put16(f, 10, 64); }, kKitBadTable},
    {"field type X", [](Bytes& f) { f[32 + 32 + 11] = 'X'; }, kKitBadTable},
    {"field width 0", [](Bytes& f) { f[32 + 64 + 16] = 0; }, kKitBadTable},
    {"no terminator", [](Bytes& f) { f[128] = ' '; }, kKitBadTable},
    {"terminator after two fields", [](Bytes& f) { f[96] = 0x0D; }, kKitBadTable},
};

class DamagedTable : public KitTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(DamagedTable, IsRefused) {
    const TableCase& c = GetParam();
    std::vector<Usage> rows;
    for (int i = 0; i < 5; ++i) rows.push_back({"C:\\F" + std::to_string(i), std::to_string(i), "19900101"});
    ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"), UsageSpec(rows)));
    Bytes file = ReadBytes(drive.Host("DAVENOLK.DBF"));
    ASSERT_EQ(file.size(), 129u + 5 * 65 + 1);
    c.damage(file);
    WriteBytes(drive.Host("DAVENOLK.DBF"), file);

    uint16_t t = 0;
    EXPECT_EQ(OpenTable(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, kOpenExisting, &t), c.status);
    EXPECT_EQ(t != 0, c.status == 0);
    uint32_t count = 99;
    EXPECT_EQ(TableInfo(t, &count, nullptr, nullptr, nullptr), c.status == 0 ? 0 : kKitNotOpen);
    if (c.status == 0) {
        EXPECT_EQ(count, 5u);
        char buffer[65];
        EXPECT_EQ(ReadRecord(t, 5, buffer), 0);
    }
    (void)CloseTable(&t, 0);  // not what this checks
    EXPECT_EQ(ReadBytes(drive.Host("DAVENOLK.DBF")), file);
}

INSTANTIATE_TEST_SUITE_P(Kit, DamagedTable, ::testing::ValuesIn(kTableCases),
                         [](const ::testing::TestParamInfo<TableCase>& p) { return TestName(p.param.what); });

// Index cases: the base is a three-level index of 250 50-character keys;
// `root`, `next` and the first branch below the root are read from it.
struct IndexFacts {
    uint32_t root, next, branch;
};
size_t Page(uint32_t n) { return size_t(n) * 512; }
size_t Entry(uint32_t page, uint32_t i) { return Page(page) + 4 + size_t(i) * 60; }

struct IndexCase {
    const char* what;
    std::function<void(Bytes&, const IndexFacts&)> damage;
    uint16_t openStatus;
    uint16_t walkStatus;  // how a walk from the first entry ends
};

const IndexCase kIndexCases[] = {
    {"sound", [](Bytes&, const IndexFacts&) {}, 0, kKitNoMoreEntries},
    {"header cut short", [](Bytes& f, const IndexFacts&) { f.resize(100); }, kKitBadIndex, 0},
    {"key length 0", [](Bytes& f, const IndexFacts&) { Put16(f, 12, 0); }, kKitBadIndex, 0},
    {"key length 101", [](Bytes& f, const IndexFacts&) { Put16(f, 12, 101); }, kKitBadIndex, 0},
    {"entry size under key length + 8", [](Bytes& f, const IndexFacts&) { Put16(f, 18, 56); }, kKitBadIndex, 0},
    {"entry size past the page", [](Bytes& f, const IndexFacts&) { Put16(f, 18, 600); }, kKitBadIndex, 0},
    {"keys per page over the page", [](Bytes& f, const IndexFacts&) { Put16(f, 14, 9); }, kKitBadIndex, 0},
    {"keys per page 1", [](Bytes& f, const IndexFacts&) { Put16(f, 14, 1); }, kKitBadIndex, 0},
    {"key type 2", [](Bytes& f, const IndexFacts&) { Put16(f, 16, 2); }, kKitBadIndex, 0},
    {"numeric with key length 50", [](Bytes& f, const IndexFacts&) { Put16(f, 16, 1); }, kKitBadIndex, 0},
    {"root 0", [](Bytes& f, const IndexFacts&) { Put32(f, 0, 0); }, kKitBadIndex, 0},
    {"root at the next free page", [](Bytes& f, const IndexFacts& i) { Put32(f, 0, i.next); }, kKitBadIndex, 0},
    {"next free page 1", [](Bytes& f, const IndexFacts&) { Put32(f, 4, 1); }, kKitBadIndex, 0},
    {"next free page past the end", [](Bytes& f, const IndexFacts& i) { Put32(f, 4, i.next + 1); }, kKitBadIndex, 0},
    {"file cut inside the last page", [](Bytes& f, const IndexFacts&) { f.resize(f.size() - 100); }, kKitBadIndex, 0},
    {"root key count over the page", [](Bytes& f, const IndexFacts& i) { Put32(f, Page(i.root), 9); }, 0, kKitBadIndex},
    {"key count with high bytes set",
     [](Bytes& f, const IndexFacts& i) { Put32(f, Page(i.branch), Get32(f, Page(i.branch)) | 0x10000); }, 0,
     kKitBadIndex},
    {"child at the next free page", [](Bytes& f, const IndexFacts& i) { Put32(f, Entry(i.root, 0), i.next); }, 0,
     kKitBadIndex},
    {"rightmost child past the file",
     [](Bytes& f, const IndexFacts& i) { Put32(f, Entry(i.root, Get32(f, Page(i.root))), 0x7FFFFFFF); }, 0,
     kKitBadIndex},
    {"root points at itself", [](Bytes& f, const IndexFacts& i) { Put32(f, Entry(i.root, 0), i.root); }, 0,
     kKitBadIndex},
    {"branch points back at the root",
     [](Bytes& f, const IndexFacts& i) { Put32(f, Entry(i.branch, 0), i.root); }, 0, kKitBadIndex},
    {"rightmost child points at the root",
     [](Bytes& f, const IndexFacts& i) { Put32(f, Entry(i.root, Get32(f, Page(i.root))), i.root); }, 0,
     kKitBadIndex},
    {"leaf entry with a child", [](Bytes& f, const IndexFacts&) { Put32(f, Entry(1, 1), 2); }, 0, kKitBadIndex},
    {"leaf key count 200", [](Bytes& f, const IndexFacts&) { Put32(f, Page(1), 200); }, 0, kKitBadIndex},
    {"leaf keys out of order", [](Bytes& f, const IndexFacts&) { f[Entry(1, 0) + 8] = 0xFF; }, 0, kKitBadIndex},
    {"branch keys out of order",
     [](Bytes& f, const IndexFacts& i) { f[Entry(i.branch, 0) + 8] = 0xFF; }, 0, kKitBadIndex},
    // Equal keys side by side are in order.
    {"leaf of equal keys",
     [](Bytes& f, const IndexFacts&) { std::copy_n(&f[Entry(1, 1) + 8], 50, &f[Entry(1, 0) + 8]); }, 0,
     kKitNoMoreEntries},
    {"branch entry without a child",
     [](Bytes& f, const IndexFacts& i) { Put32(f, Entry(i.branch, 1), 0); }, 0, kKitBadIndex},
    // Two entries of the root share a subtree: the walk meets its entries
    // twice but still ends.
    {"shared subtree",
     [](Bytes& f, const IndexFacts& i) { Put32(f, Entry(i.root, 1), Get32(f, Entry(i.root, 0))); }, 0,
     kKitNoMoreEntries},
};

class DamagedIndex : public KitTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(DamagedIndex, IsRefusedWithoutHarm) {
    const IndexCase& c = GetParam();
    std::vector<Usage> rows;
    std::mt19937 rng(12);
    for (int i = 0; i < 250; ++i) rows.push_back({RandomPath(rng), "1", "19900101"});
    ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"), UsageSpec(rows)));
    ASSERT_EQ(BuildIndex(ScratchDrive::Dos("DAVENOLK"), ScratchDrive::Dos("DAVENOLK"), "FILE_NAME", 50, 0), 0);
    Bytes file = ReadBytes(drive.Host("DAVENOLK.NDX"));
    NdxCheck sound = CheckNdx(file);
    ASSERT_EQ(sound.problem, "");
    ASSERT_EQ(sound.depth, 3u);
    IndexFacts facts{Get32(file, 0), Get32(file, 4), Get32(file, Entry(Get32(file, 0), 0))};
    c.damage(file, facts);
    WriteBytes(drive.Host("DAVENOLK.NDX"), file);

    uint16_t x = 0;
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, 0, "FILE_NAME", 50, 0, kOpenExisting, &x),
              c.openStatus);
    if (c.openStatus == 0) {
        KeyText key{};
        uint32_t record = 0;
        uint16_t status = IndexLocate(x, &key, kLocateFirst, &record);
        size_t steps = 0;
        while (status == 0 && steps < 100000) {
            status = IndexLocate(x, &key, kLocateNext, &record);
            ++steps;
        }
        EXPECT_EQ(status, c.walkStatus);
        EXPECT_LT(steps, 100000u);
        EXPECT_EQ(CheckIndex(x), c.walkStatus == kKitNoMoreEntries ? 0 : c.walkStatus);
        status = IndexLocate(x, &key, kLocateLast, &record);
        for (steps = 0; status == 0 && steps < 100000; ++steps) status = IndexLocate(x, &key, kLocatePrevious, &record);
        EXPECT_LT(steps, 100000u);
        for (const Usage& u : rows) {
            KeyText k{};
            k.length = 50;
            std::string padded = Pad(u.name, 50);
            std::copy(padded.begin(), padded.end(), k.bytes);
            status = IndexLocate(x, &k, kLocateFind, &record);
            EXPECT_TRUE(status == 0 || status == kKitKeyNotFound || status == kKitBadIndex) << status;
        }
        // A key the descent cannot place is not added, and the file keeps its bytes.
        KeyText low{};
        low.length = 50;
        std::fill(low.bytes, low.bytes + 50, ' ');
        status = AddKey(x, &low, 251);
        if (status != 0) {
            EXPECT_EQ(ReadBytes(drive.Host("DAVENOLK.NDX")), file);
        }
    }
    EXPECT_EQ(x != 0, c.openStatus == 0);
    (void)CloseIndex(&x);  // not what this checks
}

INSTANTIATE_TEST_SUITE_P(Kit, DamagedIndex, ::testing::ValuesIn(kIndexCases),
                         [](const ::testing::TestParamInfo<IndexCase>& p) { return TestName(p.param.what); });

}  // namespace
}  // namespace kittest

namespace kittest {
namespace {

// Both programs open the table for reading and writing: a read-only table
// is not opened, and every later step fails on the handle that never came,
// so an index built in that run stays empty.
TEST_F(KitTest, ReadOnlyFilesAreNotOpened) {
    ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"), UsageSpec({{"C:\\A.EXE", "1", "19900101"}})));
    ASSERT_EQ(BuildIndex(ScratchDrive::Dos("DAVENOLK"), ScratchDrive::Dos("DAVENOLK"), "FILE_NAME", 50, 0), 0);
    Bytes index = ReadBytes(drive.Host("DAVENOLK.NDX"));
    ASSERT_EQ(DosSetAttrib(ScratchDrive::Dos("DAVENOLK.DBF").c_str(), kAttrReadOnly), 0);
    ASSERT_EQ(DosSetAttrib(ScratchDrive::Dos("DAVENOLK.NDX").c_str(), kAttrReadOnly), 0);

    uint16_t t = 0, x = 0;
    EXPECT_EQ(OpenTable(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, kOpenExisting, &t), kDosAccessDenied);
    EXPECT_EQ(t, 0);
    uint32_t count = 0;
    EXPECT_EQ(TableInfo(t, &count, nullptr, nullptr, nullptr), kKitNotOpen);
    EXPECT_EQ(OpenIndex(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, 0, "FILE_NAME", 50, 0, kOpenExisting, &x),
              kDosAccessDenied);
    EXPECT_EQ(OpenIndex(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, 0, "FILE_NAME", 50, 0, kCreateNew, &x),
              kDosAccessDenied);
    EXPECT_EQ(ReadBytes(drive.Host("DAVENOLK.NDX")), index);

    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("SORT.tmp").c_str(), kKitDbase3, 0, "FILE_NAME", 50, 0, kCreateNew, &x), 0);
    CompiledKey key{};
    EXPECT_EQ(CompileKey(t, "FILE_NAME", &key), kKitNotOpen);
    char buffer[65] = {0};
    KeyText text{};
    EXPECT_EQ(ReadRecord(t, 1, buffer), kKitNotOpen);
    EXPECT_EQ(EvalKey(&key, 1, buffer, &text), kKitBadKey);
    EXPECT_EQ(AddKey(x, &text, 1), kKitBadKey);
    (void)CloseIndex(&x);  // not what this checks
    EXPECT_TRUE(CheckNdx(ReadBytes(drive.Host("SORT.tmp"))).entries.empty());
}

}  // namespace
}  // namespace kittest

namespace kittest {
namespace {

// A write that fails (here: past a file size limit, as on a full disk) marks
// the index damaged: later adds fail with the same status, the close reports
// it, and the next open refuses the file.
TEST_F(KitTest, AFailedWriteMarksTheIndexDamaged) {
    std::vector<Usage> rows;
    std::mt19937 rng(44);
    for (int i = 0; i < 1500; ++i) rows.push_back({RandomPath(rng), "1", "19900101"});
    ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"), UsageSpec(rows)));
    ScopedEnv pool("DBPOOL", "1");  // two pages: the build writes while it runs

    uint16_t t = 0, x = 0;
    ASSERT_EQ(OpenTable(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, kOpenExisting, &t), 0);
    CompiledKey key{};
    ASSERT_EQ(CompileKey(t, "FILE_NAME", &key), 0);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 20 * 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, 0, "FILE_NAME", 50, 0, kCreateNew, &x), 0);
    char buffer[65];
    uint16_t failure = 0;
    uint32_t failedAt = 0;
    for (uint32_t r = 1; r <= rows.size(); ++r) {
        KeyText text{};
        (void)ReadRecord(t, r, buffer);  // not what this checks
        (void)EvalKey(&key, r, buffer, &text);  // not what this checks
        uint16_t status = AddKey(x, &text, r);
        if (failure) {
            EXPECT_EQ(status, failure);
        } else if (status) {
            failure = status;
            failedAt = r;
        }
    }
    EXPECT_EQ(failure, kKitDiskFull);
    EXPECT_GT(failedAt, 1u);
    EXPECT_EQ(CloseIndex(&x), kKitDiskFull);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    (void)CloseTable(&t, 0);  // not what this checks

    Bytes file = ReadBytes(drive.Host("DAVENOLK.NDX"));
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(Get32(file, 0), 0u);  // root and next free page zeroed
    EXPECT_EQ(Get32(file, 4), 0u);
    EXPECT_EQ(OpenIndex(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, 0, "FILE_NAME", 50, 0, kOpenExisting, &x),
              kKitBadIndex);
}

}  // namespace
}  // namespace kittest
