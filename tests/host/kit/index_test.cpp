// Index operations: the header the kit writes, key and locate statuses,
// write-through in mode 0, the page pool and its read cache, and the
// environment's limits.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dbkit_internal.h"
#include "kit_fixture.h"

namespace kittest {
namespace {

KeyText Key(const std::string& s) {
    KeyText k{};
    k.length = uint16_t(s.size());
    std::memcpy(k.bytes, s.data(), s.size());
    return k;
}

std::string Text(const KeyText& k) { return std::string(k.bytes, k.length); }

// A usage table of `n` records with random names (record i has hits i).
std::vector<Usage> RandomUsage(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Usage> rows;
    for (int i = 1; i <= n; ++i) rows.push_back({RandomPath(rng), std::to_string(i), "19900101"});
    return rows;
}

TEST_F(KitTest, CreatedIndexHeader) {
    uint16_t x = 0;
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, 0, "FILE_NAME", 50, kKeyCharacter,
                        kCreateNew, &x),
              0);
    EXPECT_NE(x, 0);
    KeyText k = Key(std::string(50, 'A'));
    uint32_t record = 77;
    EXPECT_EQ(IndexLocate(x, &k, kLocateFirst, &record), kKitNoMoreEntries);
    EXPECT_EQ(IndexLocate(x, &k, kLocateLast, &record), kKitNoMoreEntries);
    EXPECT_EQ(IndexLocate(x, &k, kLocateFind, &record), kKitKeyNotFound);
    EXPECT_EQ(record, 77u);
    ASSERT_EQ(CloseIndex(&x), 0);
    EXPECT_EQ(x, 0);

    std::vector<uint8_t> file = ReadBytes(drive.Host("DAVENOLK.NDX"));
    ASSERT_EQ(file.size(), 1024u);
    std::vector<uint8_t> head(file.begin(), file.begin() + 24);
    std::vector<uint8_t> want = {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 50, 0, 8, 0, 0, 0, 60, 0, 0, 0, 0, 0};
    EXPECT_EQ(head, want);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[24])), "FILE_NAME");
    EXPECT_EQ(CheckNdx(file).problem, "");

    // A numeric key is 8 bytes whatever length is given.
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("HITS.NDX").c_str(), kKitDbase3, 0, "HITS", 6, kKeyNumeric, kCreateNew, &x), 0);
    ASSERT_EQ(CloseIndex(&x), 0);
    NdxCheck numeric = CheckNdx(ReadBytes(drive.Host("HITS.NDX")));
    EXPECT_EQ(numeric.keyLength, 8);
    EXPECT_EQ(numeric.entrySize, 16);
    EXPECT_EQ(numeric.keysPerPage, 31);
    EXPECT_EQ(numeric.keyType, 1);
}

TEST_F(KitTest, ModeSixReplacesAnyFileAndKeepsItsExtension) {
    WriteBytes(drive.Host("MORWINGE.tmp"), std::vector<uint8_t>(3000, 0xEE));
    uint16_t x = 0;
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("MORWINGE.tmp").c_str(), kKitDbase3, 0, "DATE", 8, kKeyCharacter,
                        kCreateNew, &x),
              0);
    KeyText k = Key("19900101");
    EXPECT_EQ(AddKey(x, &k, 1), 0);
    ASSERT_EQ(CloseIndex(&x), 0);
    NdxCheck check = CheckNdx(ReadBytes(drive.Host("MORWINGE.tmp")));
    EXPECT_EQ(check.problem, "");
    EXPECT_EQ(check.entries, (std::vector<IndexEntry>{{1, "19900101"}}));
    EXPECT_TRUE(ReadBytes(drive.Host("MORWINGE.tmp.NDX")).empty());
}

TEST_F(KitTest, KeysOfTheWrongLengthAreRefused) {
    uint16_t x = 0, n = 0;
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("NAME").c_str(), kKitDbase3, 0, "FILE_NAME", 50, kKeyCharacter, kCreateNew, &x), 0);
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("HITS").c_str(), kKitDbase3, 0, "HITS", 6, kKeyNumeric, kCreateNew, &n), 0);
    for (size_t length : {0, 8, 49, 51}) {
        KeyText k = Key(std::string(length, 'Q'));
        EXPECT_EQ(AddKey(x, &k, 1), kKitBadKey) << length;
        EXPECT_EQ(KitStatus, kKitBadKey);
    }
    KeyText six = Key("    12");
    EXPECT_EQ(AddKey(n, &six, 1), kKitBadKey);
    KeyText k = Key(std::string(50, 'Q'));
    EXPECT_EQ(AddKey(x, &k, 9), 0);
    (void)CloseIndex(&x);  // not what this checks
    (void)CloseIndex(&n);  // not what this checks
    EXPECT_EQ(CheckNdx(ReadBytes(drive.Host("NAME.NDX"))).entries,
              (std::vector<IndexEntry>{{9, std::string(50, 'Q')}}));
    EXPECT_TRUE(CheckNdx(ReadBytes(drive.Host("HITS.NDX"))).entries.empty());
}

class Locate : public KitTest {
protected:
    // 40 keys "K00".."K39" (record i + 1), in two levels of 8-key pages.
    void SetUp() override {
        ASSERT_EQ(OpenIndex(ScratchDrive::Dos("L").c_str(), kKitDbase3, 0, "FILE_NAME", 3, kKeyCharacter, kCreateNew, &x), 0);
        std::vector<int> order(40);
        for (int i = 0; i < 40; ++i) order[size_t(i)] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(5));
        for (int i : order) {
            KeyText k = Key(Name(i));
            ASSERT_EQ(AddKey(x, &k, uint32_t(i + 1)), 0);
        }
    }
    void TearDown() override { (void)CloseIndex(&x); }  // not what this checks
    static std::string Name(int i) { return "K" + std::string(1, char('0' + i / 10)) + char('0' + i % 10); }
    uint16_t Go(int16_t mode) {
        key = Key("###");
        record = 0;
        return IndexLocate(x, &key, mode, &record);
    }
    uint16_t x = 0;
    KeyText key{};
    uint32_t record = 0;
};

TEST_F(Locate, StepsFromTheEndsAndStopsThere) {
    ASSERT_EQ(Go(kLocateNext), 0);  // no place yet: the first entry
    EXPECT_EQ(Text(key), "K00");
    ASSERT_EQ(Go(kLocateLast), 0);
    EXPECT_EQ(Text(key), "K39");
    EXPECT_EQ(record, 40u);
    KeyText kept = Key("keep");
    record = 555;
    EXPECT_EQ(IndexLocate(x, &kept, kLocateNext, &record), kKitNoMoreEntries);
    EXPECT_EQ(Text(kept), "keep");
    EXPECT_EQ(record, 555u);
    ASSERT_EQ(Go(kLocatePrevious), 0);  // the place stayed on the last entry
    EXPECT_EQ(Text(key), "K38");
    ASSERT_EQ(Go(kLocateFirst), 0);
    EXPECT_EQ(Go(kLocatePrevious), kKitNoMoreEntries);
    ASSERT_EQ(Go(kLocateNext), 0);
    EXPECT_EQ(Text(key), "K01");
    EXPECT_EQ(Go(7), kDosInvalidFunction);
}

TEST_F(Locate, FindComparesTheLeadingBytesGiven) {
    key = Key("K2");
    ASSERT_EQ(IndexLocate(x, &key, kLocateFind, &record), 0);
    EXPECT_EQ(Text(key), "K20");  // the whole key comes back
    EXPECT_EQ(record, 21u);
    key = Key("");
    ASSERT_EQ(IndexLocate(x, &key, kLocateFind, &record), 0);
    EXPECT_EQ(Text(key), "K00");
    key = Key("K17");
    ASSERT_EQ(IndexLocate(x, &key, kLocateFind, &record), 0);
    key = Key("K4");
    record = 3;
    EXPECT_EQ(IndexLocate(x, &key, kLocateFind, &record), kKitKeyNotFound);
    EXPECT_EQ(Text(key), "K4");
    EXPECT_EQ(record, 3u);
    key = Key("k17");  // no case folding
    EXPECT_EQ(IndexLocate(x, &key, kLocateFind, &record), kKitKeyNotFound);
    key = Key("K170");
    EXPECT_EQ(IndexLocate(x, &key, kLocateFind, &record), kKitBadKey);
    ASSERT_EQ(Go(kLocateNext), 0);  // failed finds left the place on K17
    EXPECT_EQ(Text(key), "K18");
}

// Steps over an index of several leaves (50-byte keys, 8 to a page) meet
// every entry once each way, turn back anywhere, and take an added key in
// its place; the record alone can be asked for.
TEST_F(KitTest, StepsCrossLeafEndsBothWays) {
    auto name = [](int i) {
        std::string s = "N" + std::to_string(1000 + i);
        s.resize(50, ' ');
        return s;
    };
    uint16_t x = 0;
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("W").c_str(), kKitDbase3, 0, "FILE_NAME", 50, kKeyCharacter, kCreateNew, &x), 0);
    std::vector<int> order;
    for (int i = 0; i < 60; i += 2) order.push_back(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int i : order) {
        KeyText k = Key(name(i));
        ASSERT_EQ(AddKey(x, &k, uint32_t(i + 1)), 0);
    }
    KeyText key{};
    uint32_t record = 0;
    auto walk = [&](int16_t start, int16_t step) {
        std::vector<uint32_t> seen;
        for (Status s = IndexLocate(x, &key, start, &record); s == 0; s = IndexLocate(x, &key, step, &record)) {
            EXPECT_EQ(Text(key), name(int(record) - 1));
            seen.push_back(record);
        }
        return seen;
    };
    std::vector<uint32_t> forward = walk(kLocateFirst, kLocateNext), backward = walk(kLocateLast, kLocatePrevious);
    std::vector<uint32_t> want;
    for (int i = 0; i < 60; i += 2) want.push_back(uint32_t(i + 1));
    EXPECT_EQ(forward, want);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, want);
    // From every entry one step on, two back, the record alone asked for.
    for (size_t k = 1; k + 1 < want.size(); ++k) {
        key = Key(name(int(want[k]) - 1));
        ASSERT_EQ(IndexLocate(x, &key, kLocateFind, &record), 0);
        ASSERT_EQ(IndexLocate(x, nullptr, kLocateNext, &record), 0);
        EXPECT_EQ(record, want[k + 1]);
        ASSERT_EQ(IndexLocate(x, nullptr, kLocatePrevious, &record), 0);
        EXPECT_EQ(record, want[k]);
        ASSERT_EQ(IndexLocate(x, nullptr, kLocatePrevious, &record), 0);
        EXPECT_EQ(record, want[k - 1]);
    }
    // An added key moves the place off: the walk starts again at the first
    // entry and meets the new key between its neighbours.
    KeyText added = Key(name(21));
    ASSERT_EQ(AddKey(x, &added, 22), 0);
    ASSERT_EQ(IndexLocate(x, nullptr, kLocateNext, &record), 0);
    EXPECT_EQ(record, 1u);
    want.insert(std::find(want.begin(), want.end(), 23u), 22u);
    EXPECT_EQ(walk(kLocateFirst, kLocateNext), want);
    backward = walk(kLocateLast, kLocatePrevious);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, want);
    (void)CloseIndex(&x);  // not what this checks
}

TEST_F(Locate, HandlesOfOtherKindsOrClosedAnswer104) {
    uint16_t stale = x;
    ASSERT_EQ(CloseIndex(&x), 0);
    EXPECT_EQ(IndexLocate(stale, &key, kLocateFirst, &record), kKitNotOpen);
    EXPECT_EQ(AddKey(stale, &key, 1), kKitNotOpen);
    EXPECT_EQ(CloseIndex(&stale), kKitNotOpen);
    ASSERT_TRUE(PerlCreateTable(drive.Host("U.DBF"), UsageSpec({{"C:\\A", "1", ""}})));
    uint16_t t = 0;
    ASSERT_EQ(OpenTable(ScratchDrive::Dos("U").c_str(), kKitDbase3, kOpenExisting, &t), 0);
    EXPECT_EQ(IndexLocate(t, &key, kLocateFirst, &record), kKitNotOpen);
    (void)CloseTable(&t, 0);  // not what this checks
}

TEST_F(KitTest, EqualKeysStandInRecordOrderInAUniqueIndexOnlyTheFirst) {
    uint16_t x = 0, u = 0;
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("D").c_str(), kKitDbase3, 0, "DATE", 8, kKeyCharacter, kCreateNew, &x), 0);
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("U").c_str(), kKitDbase3, 1, "DATE", 8, kKeyCharacter, kCreateNew, &u), 0);
    for (uint32_t r = 1; r <= 300; ++r) {
        KeyText k = Key(r % 3 ? "19900101" : "19890101");
        ASSERT_EQ(AddKey(x, &k, r), 0);
        ASSERT_EQ(AddKey(u, &k, r), 0);
    }
    (void)CloseIndex(&x);  // not what this checks
    (void)CloseIndex(&u);  // not what this checks
    std::vector<IndexEntry> want;
    for (uint32_t r = 3; r <= 300; r += 3) want.push_back({r, "19890101"});
    for (uint32_t r = 1; r <= 300; ++r)
        if (r % 3) want.push_back({r, "19900101"});
    EXPECT_EQ(CheckNdx(ReadBytes(drive.Host("D.NDX"))).entries, want);
    EXPECT_EQ(KitWalk(ScratchDrive::Dos("D"), "DATE", 8, 0, true), want);
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(KitWalk(ScratchDrive::Dos("D"), "DATE", 8, 0, false), want);
    EXPECT_EQ(CheckNdx(ReadBytes(drive.Host("U.NDX"))).entries,
              (std::vector<IndexEntry>{{3, "19890101"}, {1, "19900101"}}));
}

// Lookups one after another in key order (as Brisdal's walk makes them),
// then backwards and in no order, of names that are there, names between
// them and leading parts, over runs of equal keys that span leaves: each
// finds the first entry of its key, also after inserts have split the
// leaves under the last place.
TEST_F(KitTest, LookupsInKeyOrderFindTheFirstOfEqualKeys) {
    uint16_t x = 0;
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("N").c_str(), kKitDbase3, 0, "FILE_NAME", 50, kKeyCharacter, kCreateNew, &x), 0);
    auto name = [](int i) { return Pad("C:\\N" + std::to_string(100 + i), 50); };
    std::vector<std::pair<std::string, uint32_t>> added;  // key, record
    std::mt19937 rng(12);
    for (uint32_t r = 1; r <= 180; ++r) added.push_back({name(2 * int(rng() % 30)), r});
    for (const auto& [k, r] : added) {
        KeyText key = Key(k);
        ASSERT_EQ(AddKey(x, &key, r), 0);
    }
    std::vector<std::string> sought;
    for (int i = 0; i < 62; ++i) sought.push_back(name(i));
    sought.push_back("C:\\N1");
    sought.push_back("C:\\N12");
    std::sort(sought.begin(), sought.end());
    for (int round = 0; round < 3; ++round) {
        std::vector<std::string> order = sought;
        if (round == 1) std::reverse(order.begin(), order.end());
        if (round == 2) std::shuffle(order.begin(), order.end(), rng);
        for (const std::string& s : order) {
            // The first entry whose leading bytes are the sought ones.
            uint32_t want = 0;
            std::string wantKey;
            for (const auto& [k, r] : added)
                if (k.compare(0, s.size(), s) == 0 && (want == 0 || k < wantKey || (k == wantKey && r < want))) {
                    want = r;
                    wantKey = k;
                }
            KeyText key = Key(s);
            uint32_t record = 0;
            EXPECT_EQ(IndexLocate(x, &key, kLocateFind, &record), want ? 0 : kKitKeyNotFound) << s << " " << round;
            EXPECT_EQ(record, want) << s << " " << round;
        }
        // Inserts between the rounds split the leaves the lookups stood on.
        for (int i = 0; i < 40; ++i) {
            uint32_t r = uint32_t(added.size() + 1);
            added.push_back({name(2 * int(rng() % 31) + int(rng() % 2)), r});
            KeyText key = Key(added.back().first);
            ASSERT_EQ(AddKey(x, &key, r), 0);
        }
    }
    (void)CloseIndex(&x);  // not what this checks
}

TEST_F(KitTest, ModeZeroRefusesAnIndexOverAnotherKey) {
    ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"), UsageSpec(RandomUsage(20, 1))));
    ASSERT_EQ(BuildIndex(ScratchDrive::Dos("DAVENOLK"), ScratchDrive::Dos("DAVENOLK"), "FILE_NAME", 50, 0), 0);
    struct Case {
        const char* expression;
        int16_t length, type;
        uint16_t status;
    } cases[] = {{"FILE_NAME", 50, 0, 0}, {" file_name", 50, 0, 0}, {"", 0, 0, 0},
                 {"HITS", 50, 0, kKitBadIndex}, {"FILE_NAME", 40, 0, kKitBadIndex},
                 {"FILE_NAME", 50, 1, kKitBadIndex}};
    for (const Case& c : cases) {
        uint16_t x = 0;
        EXPECT_EQ(OpenIndex(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, 0, c.expression, c.length, c.type,
                            kOpenExisting, &x),
                  c.status)
            << c.expression << " " << c.length << " " << c.type;
        EXPECT_EQ(x != 0, c.status == 0);
        (void)CloseIndex(&x);  // not what this checks
    }
    uint16_t x = 0;
    EXPECT_EQ(OpenIndex(ScratchDrive::Dos("NOSUCH").c_str(), kKitDbase3, 0, "FILE_NAME", 50, 0, kOpenExisting, &x),
              kDosFileNotFound);
    EXPECT_EQ(OpenIndex(ScratchDrive::Dos("DAVENOLK").c_str(), 4, 0, "FILE_NAME", 50, 0, kOpenExisting, &x),
              kKitBadIndex);
    EXPECT_EQ(OpenIndex(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, 0, "FILE_NAME", 50, 0, 3, &x),
              kDosInvalidFunction);
}

TEST_F(KitTest, ModeZeroWritesEachAddedKeyAtOnce) {
    ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"), UsageSpec(RandomUsage(60, 2))));
    ASSERT_EQ(BuildIndex(ScratchDrive::Dos("DAVENOLK"), ScratchDrive::Dos("DAVENOLK"), "FILE_NAME", 50, 0), 0);
    uint16_t x = 0;
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, 0, "FILE_NAME", 50, 0, kOpenExisting, &x), 0);
    for (uint32_t r = 61; r <= 100; ++r) {
        KeyText k = Key(Pad("C:\\NEW\\" + std::to_string(r), 50));
        ASSERT_EQ(AddKey(x, &k, r), 0);
        NdxCheck check = CheckNdx(ReadBytes(drive.Host("DAVENOLK.NDX")));  // while still open
        ASSERT_EQ(check.problem, "") << r;
        ASSERT_EQ(check.entries.size(), r);
    }
    (void)CloseIndex(&x);  // not what this checks
}

TEST_F(KitTest, PoolSizeChangesNeitherTheFileNorItsWrites) {
    ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"), UsageSpec(RandomUsage(1500, 3))));
    KitCounters before = KitPageCounters;
    ASSERT_EQ(BuildIndex(ScratchDrive::Dos("DAVENOLK"), ScratchDrive::Dos("BIG"), "FILE_NAME", 50, 0), 0);
    uint32_t writes = KitPageCounters.pageWrites - before.pageWrites;
    std::vector<uint8_t> big = ReadBytes(drive.Host("BIG.NDX"));
    NdxCheck check = CheckNdx(big);
    ASSERT_EQ(check.problem, "");
    // Header and root leaf at the creation, every page once, the header at the
    // end, whatever the pool holds: the keys are sorted before any page is made.
    EXPECT_EQ(writes, check.nextFree + 2);
    for (const char* pool : {"1", "3", "10"}) {
        ScopedEnv env("DBPOOL", pool);
        before = KitPageCounters;
        ASSERT_EQ(BuildIndex(ScratchDrive::Dos("DAVENOLK"), ScratchDrive::Dos("SMALL"), "FILE_NAME", 50, 0), 0);
        EXPECT_EQ(KitPageCounters.pageWrites - before.pageWrites, writes) << pool;
        EXPECT_EQ(ReadBytes(drive.Host("SMALL.NDX")), big) << pool;
    }
}

TEST_F(KitTest, LookupsReadAboutOnePageWhenTheBranchPagesFit) {
    const int n = 1500;
    std::vector<Usage> rows = RandomUsage(n, 4);
    ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"), UsageSpec(rows)));
    ASSERT_EQ(BuildIndex(ScratchDrive::Dos("DAVENOLK"), ScratchDrive::Dos("DAVENOLK"), "FILE_NAME", 50, 0), 0);
    NdxCheck check = CheckNdx(ReadBytes(drive.Host("DAVENOLK.NDX")));
    ASSERT_EQ(check.depth, 4u);
    // About 270 leaves under about 55 branch pages: a pool of 64 pages holds
    // every branch page and a few leaves.
    ScopedEnv env("DBPOOL", "32");
    uint16_t x = 0;
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, 0, "FILE_NAME", 50, 0, kOpenExisting, &x), 0);
    std::mt19937 rng(8);
    const int lookups = 5000;
    KitCounters before = KitPageCounters;
    for (int i = 0; i < lookups; ++i) {
        KeyText k = Key(Pad(rows[rng() % rows.size()].name, 50));
        uint32_t record = 0;
        ASSERT_EQ(IndexLocate(x, &k, kLocateFind, &record), 0);
    }
    double perLookup = double(KitPageCounters.pageReads - before.pageReads) / lookups;
    // With the DOS sizes most of the 64 pages are in DOS memory, one place
    // per page, where two branch pages may want the same place.
    EXPECT_LT(perLookup, KIT_DOS_SIZES ? 1.3 : 1.05);
    EXPECT_GT(perLookup, 0.5);  // leaves do not all fit: this measures the cache
    (void)CloseIndex(&x);  // not what this checks
}

// Few frames in the arena, so that DBPOOL's rest is a block of DOS memory.
class FarPool : public KitTest {
protected:
    void SetUp() override {
        rows = RandomUsage(1500, 4);
        ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"), UsageSpec(rows)));
        ASSERT_EQ(BuildIndex(ScratchDrive::Dos("DAVENOLK"), ScratchDrive::Dos("BIG"), "FILE_NAME", 50, 0), 0);
        big = ReadBytes(drive.Host("BIG.NDX"));
        kit::LimitNearPool(4);
    }
    void TearDown() override { kit::LimitNearPool(0); }

    // Page reads per lookup of names of the table (all found, at a record of
    // that name), the far pages of the pool checked while it is open.
    double Lookups(uint16_t farPages) {
        uint16_t x = 0;
        EXPECT_EQ(OpenIndex(ScratchDrive::Dos("BIG").c_str(), kKitDbase3, 0, "FILE_NAME", 50, 0, kOpenExisting, &x), 0);
        EXPECT_EQ(kit::FarPoolPages(), farPages);
        std::mt19937 rng(9);
        const int lookups = 3000;
        KitCounters before = KitPageCounters;
        for (int i = 0; i < lookups; ++i) {
            uint32_t r = 1 + rng() % rows.size(), record = 0;
            KeyText k = Key(Pad(rows[r - 1].name, 50));
            EXPECT_EQ(IndexLocate(x, &k, kLocateFind, &record), 0);
            EXPECT_TRUE(record >= 1 && record <= rows.size() && rows[record - 1].name == rows[r - 1].name);
        }
        (void)CloseIndex(&x);  // not what this checks
        EXPECT_EQ(kit::FarPoolPages(), 0) << "the DOS memory is given back at the last close";
        return double(KitPageCounters.pageReads - before.pageReads) / lookups;
    }

    std::vector<Usage> rows;
    std::vector<uint8_t> big;
};

// Four arena frames and 124 far pages: the same index file from a build, and
// lookups read less than a page (the branch pages stay in far memory, and
// some leaves), against nearly three with the four frames alone.
TEST_F(FarPool, HoldsTheBranchPagesInDosMemory) {
    double reads[2];
    for (int far = 0; far < 2; ++far) {
        ScopedEnv env("DBPOOL", far ? "64" : "2");
        ASSERT_EQ(BuildIndex(ScratchDrive::Dos("DAVENOLK"), ScratchDrive::Dos("SMALL"), "FILE_NAME", 50, 0), 0);
        EXPECT_EQ(ReadBytes(drive.Host("SMALL.NDX")), big) << far;
        reads[far] = Lookups(far ? 124 : 0);
    }
    EXPECT_GT(reads[0], 2.5);
    EXPECT_LT(reads[1], 0.95);  // 1.02 when leaves may take the branch pages' places

    // An index opened with mode 0 and changed: its pages pass through far
    // memory and the walk still finds every entry in order.
    ScopedEnv env("DBPOOL", "64");
    uint16_t x = 0;
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("BIG").c_str(), kKitDbase3, 0, "FILE_NAME", 50, 0, kOpenExisting, &x), 0);
    std::mt19937 rng(10);
    for (uint32_t i = 0; i < 300; ++i) {
        KeyText k = Key(Pad(RandomPath(rng), 50));
        ASSERT_EQ(AddKey(x, &k, 2000 + i), 0);
    }
    (void)CloseIndex(&x);  // not what this checks
    NdxCheck check = CheckNdx(ReadBytes(drive.Host("BIG.NDX")));
    EXPECT_EQ(check.problem, "");
    EXPECT_EQ(check.entries.size(), rows.size() + 300);

    // With a table kept open the block stays; a closed index's pages leave
    // it, so another index made under the same handle reads its own pages.
    uint16_t t = 0;
    ASSERT_EQ(OpenTable(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, kOpenExisting, &t), 0);
    std::vector<IndexEntry> names = KitWalk(ScratchDrive::Dos("BIG"), "FILE_NAME", 50, 0, true);
    ASSERT_EQ(BuildIndex(ScratchDrive::Dos("DAVENOLK"), ScratchDrive::Dos("BIG"), "HITS", 6, kKeyNumeric), 0);
    EXPECT_EQ(kit::FarPoolPages(), 124);
    EXPECT_EQ(KitWalk(ScratchDrive::Dos("BIG"), "HITS", 6, kKeyNumeric, true),
              CheckNdx(ReadBytes(drive.Host("BIG.NDX"))).entries);
    EXPECT_EQ(names.size(), rows.size() + 300);
    (void)CloseTable(&t, 0);  // not what this checks
}

// Without DOS memory the arena's frames serve alone; the block taken at each
// first open goes back each time (thirty runs would not fit if it did not).
TEST_F(FarPool, FallsBackToTheArenaAndNeverKeepsTheBlock) {
    ScopedEnv env("DBPOOL", "64");
    uint16_t segment = 0, largest = 0;
    ASSERT_NE(DosAllocate(0xFFFF, &segment, &largest), 0);
    ASSERT_EQ(DosAllocate(uint16_t(largest - 100), &segment, nullptr), 0);  // 1,600 bytes left
    Lookups(0);
    ASSERT_EQ(DosFree(segment), 0);
    for (int run = 0; run < 30; ++run) Lookups(124);
}

TEST_F(KitTest, DbfilesBoundsTheOpenFiles) {
    ScopedEnv env("DBFILES", "2");
    ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"), UsageSpec(RandomUsage(3, 5))));
    uint16_t t = 0, x = 0, y = 0;
    ASSERT_EQ(OpenTable(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, kOpenExisting, &t), 0);
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("A").c_str(), kKitDbase3, 0, "DATE", 8, 0, kCreateNew, &x), 0);
    EXPECT_EQ(OpenIndex(ScratchDrive::Dos("B").c_str(), kKitDbase3, 0, "DATE", 8, 0, kCreateNew, &y),
              kDosTooManyOpenFiles);
    EXPECT_EQ(y, 0);
    (void)CloseIndex(&x);  // not what this checks
    EXPECT_EQ(OpenIndex(ScratchDrive::Dos("B").c_str(), kKitDbase3, 0, "DATE", 8, 0, kCreateNew, &y), 0);
    (void)CloseIndex(&y);  // not what this checks
    (void)CloseTable(&t, 0);  // not what this checks
}

TEST_F(KitTest, DbheapHoldsTheFieldTables) {
    TableSpec spec;
    for (int i = 1; i <= 128; ++i) spec.fields.push_back("F" + std::to_string(i) + ":C:1:0");
    spec.rows.push_back({"-"});
    for (int i = 1; i <= 128; ++i) spec.rows.back().push_back(std::string(1, char('!' + i % 90)));
    ASSERT_TRUE(PerlCreateTable(drive.Host("WIDE.DBF"), spec));
    uint16_t t = 0;
    {
        ScopedEnv env("DBHEAP", "1");  // 1 KB: 64 fields
        EXPECT_EQ(OpenTable(ScratchDrive::Dos("WIDE").c_str(), kKitDbase3, kOpenExisting, &t), kDosInsufficientMemory);
        EXPECT_EQ(t, 0);
    }
    ScopedEnv env("DBHEAP", "4");  // two field tables of 2 KB
    ASSERT_EQ(OpenTable(ScratchDrive::Dos("WIDE").c_str(), kKitDbase3, kOpenExisting, &t), 0);
    uint16_t u = 0;
    ASSERT_EQ(OpenTable(ScratchDrive::Dos("WIDE").c_str(), kKitDbase3, kOpenExisting, &u), 0);
    uint16_t fields = 0, length = 0;
    (void)TableInfo(t, nullptr, &fields, &length, nullptr);  // not what this checks
    EXPECT_EQ(fields, 128);
    ASSERT_EQ(CloseTable(&t, 0), 0);  // the second table's field table moves down
    std::vector<char> buffer(length);
    ASSERT_EQ(ReadRecord(u, 1, buffer.data()), 0);
    char name[11], text[2];
    uint16_t width = 0;
    ASSERT_EQ(GetField(u, 128, buffer.data(), length, name, text, &width), 0);
    EXPECT_STREQ(name, "F128");
    EXPECT_EQ(text[0], char('!' + 128 % 90));
    EXPECT_EQ(GetField(u, 129, buffer.data(), length, name, text, &width), kKitNoField);
    (void)CloseTable(&u, 0);  // not what this checks
}

}  // namespace
}  // namespace kittest
