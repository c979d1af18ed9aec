// A new index (mode 6) is built by sorting the keys it was given: the same
// entries in the same order as inserting them one by one into an existing
// index gives, whatever the pool holds (small pools sort in runs through a
// "~" scratch file and merge them, in more than one pass when the pool is
// very small), and Perl reads it in key order.
#include <filesystem>

#include "kit_fixture.h"

namespace kittest {
namespace {

struct BuildCase {
    const char* name;
    const char* expression;
    int16_t keyLength;
    int16_t keyType;
    int records;
    int names;      // distinct names (0: every name new)
    int16_t unique;
};

const BuildCase kBuildCases[] = {
    {"Names", "FILE_NAME", 50, kKeyCharacter, 3000, 0, 0},
    {"NamesManyEqual", "FILE_NAME", 50, kKeyCharacter, 2500, 7, 0},
    {"NamesUnique", "FILE_NAME", 50, kKeyCharacter, 2500, 900, 1},
    {"Hits", "HITS", 6, kKeyNumeric, 3000, 0, 0},
    {"Dates", "DATE", 8, kKeyCharacter, 2000, 0, 0},
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

std::vector<Usage> Rows(const BuildCase& c) {
    std::mt19937 rng(uint32_t(c.records + c.names));
    std::vector<std::string> few;
    for (int i = 0; i < c.names; ++i) few.push_back(RandomPath(rng));
    std::vector<Usage> rows;
    for (int i = 0; i < c.records; ++i) {
        Usage u;
        u.name = c.names ? few[rng() % few.size()] : RandomPath(rng);
        u.hits = rng() % 9 == 0 ? "" : std::to_string(rng() % 40);
        u.date = rng() % 6 == 0 ? "" : "19" + std::to_string(80 + rng() % 20) + "0" + std::to_string(1 + rng() % 9) + "15";
        u.deleted = rng() % 13 == 0;
        rows.push_back(u);
    }
    return rows;
}

// Adds every record's key to `index`, created anew (sorted build) or, with
// `insert`, created empty and then opened as an existing index, so each key
// is inserted into the tree. `readAt`: an IndexLocate after that many keys.
uint16_t Build(const BuildCase& c, const std::string& index, bool insert, int readAt = -1) {
    uint16_t t = 0, x = 0;
    uint16_t status = OpenTable(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, kOpenExisting, &t);
    if (status) return status;
    uint32_t count = 0;
    uint16_t length = 0;
    (void)TableInfo(t, &count, nullptr, &length, nullptr);  // not what this checks
    status = OpenIndex(index.c_str(), kKitDbase3, c.unique, c.expression, c.keyLength, c.keyType, kCreateNew, &x);
    if (status == 0 && insert) {
        (void)CloseIndex(&x);  // not what this checks
        status = OpenIndex(index.c_str(), kKitDbase3, c.unique, c.expression, c.keyLength, c.keyType,
                           kOpenExisting, &x);
    }
    if (status) {
        (void)CloseTable(&t, 0);  // not what this checks
        return status;
    }
    CompiledKey key{};
    (void)CompileKey(t, c.expression, &key);  // not what this checks
    std::vector<char> buffer(length);
    for (uint32_t i = 1; i <= count && status == 0; ++i) {
        if (int(i) == readAt + 1) {
            KeyText first{};
            uint32_t record = 0;
            (void)IndexLocate(x, &first, kLocateFirst, &record);  // not what this checks
        }
        KeyText text{};
        (void)ReadRecord(t, i, buffer.data());  // not what this checks
        (void)EvalKey(&key, i, buffer.data(), &text);  // not what this checks
        status = AddKey(x, &text, i);
    }
    uint16_t closed = CloseIndex(&x);
    (void)CloseTable(&t, 0);  // not what this checks
    return status ? status : closed;
}

std::vector<std::string> TildeFiles(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string()[0] == '~') names.push_back(e.path().filename().string());
    return names;
}



class SortedBuild : public KitTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(SortedBuild, SameTreeEntriesAsInsertingWhateverThePool) {
    const BuildCase& c = GetParam();
    ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"), UsageSpec(Rows(c))));
    ASSERT_EQ(Build(c, ScratchDrive::Dos("INSERT.NDX"), true), 0);
    NdxCheck inserted = CheckNdx(ReadBytes(drive.Host("INSERT.NDX")));
    ASSERT_EQ(inserted.problem, "");
    ASSERT_GT(inserted.depth, 2u);

    std::string dir = std::filesystem::path(drive.Host("X")).parent_path();
    // 2 pages: runs of 16 pairs merged in several passes; 8: one pass
    // before the last for 50-character keys, none for the short ones; the
    // default pool: all in memory.
    for (const char* pool : {"1", "4", ""}) {
        ScopedEnv env("DBPOOL", *pool ? pool : "8192");
        ASSERT_EQ(Build(c, ScratchDrive::Dos("SORTED.NDX"), false), 0) << pool;
        NdxCheck sorted = CheckNdx(ReadBytes(drive.Host("SORTED.NDX")));
        ASSERT_EQ(sorted.problem, "") << pool;
        EXPECT_EQ(sorted.entries, inserted.entries) << pool;
        EXPECT_LE(sorted.nextFree, inserted.nextFree) << pool;  // leaves packed full
        EXPECT_EQ(TildeFiles(dir), std::vector<std::string>()) << pool;
        if (*pool) {
            // The small pools' runs did go through the scratch file: with
            // its name taken by a directory, their build fails.
            std::filesystem::create_directory(drive.Host("~SORTED.NDX"));
            EXPECT_NE(Build(c, ScratchDrive::Dos("SORTED.NDX"), false), 0) << pool;
            std::filesystem::remove(drive.Host("~SORTED.NDX"));
        }
    }

    // Perl walks the sorted index in the same order.
    std::string walk = RunCommand(PerlOracle() + " walk '" + drive.Host("SORTED.NDX") + "'", "");
    std::string wanted;
    for (const auto& e : inserted.entries) wanted += std::to_string(e.record) + "\t" + ShowKey(c.keyType == kKeyNumeric, e.key) + "\n";
    EXPECT_EQ(walk, wanted);
}

INSTANTIATE_TEST_SUITE_P(Kit, SortedBuild, ::testing::ValuesIn(kBuildCases),
                         [](const ::testing::TestParamInfo<BuildCase>& p) { return p.param.name; });

// Names that agree on their first 40 characters and more, differ in their
// last ones (a blank inside, bytes below a blank and above 127, names up to
// the key's full width), often the same name again in a later run: the
// runs in the scratch file leave out what a name shares with the one before
// it and its trailing blanks, and must give every key back whole.
TEST_F(KitTest, LongSharedNamesComeBackWholeFromTheRuns) {
    const BuildCase c = {"LongShared", "FILE_NAME", 50, kKeyCharacter, 2400, 0, 0};
    std::mt19937 rng(7);
    const std::string stem = "C:\\A LONG DIRECTORY NAME\\AND ANOTHER ONE\\";
    const char tail[] = {'A', 'B', ' ', '\x01', '~', '\xE9', '0'};
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        std::string name = stem.substr(0, 30 + rng() % 11);
        for (size_t n = rng() % 14; n > 0; --n) name += tail[rng() % sizeof tail];
        names.push_back(name.substr(0, 50));
    }
    std::vector<Usage> rows;
    for (int i = 0; i < c.records; ++i) rows.push_back({names[rng() % names.size()], "1", "19900101"});
    ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"), UsageSpec(rows)));
    ASSERT_EQ(Build(c, ScratchDrive::Dos("INSERT.NDX"), true), 0);
    std::vector<IndexEntry> inserted = CheckNdx(ReadBytes(drive.Host("INSERT.NDX"))).entries;
    ASSERT_EQ(inserted.size(), size_t(c.records));
    // 2 pages: merges in several passes; 8 and 128 pages: one.
    for (const char* pool : {"1", "4", "64"}) {
        ScopedEnv env("DBPOOL", pool);
        ASSERT_EQ(Build(c, ScratchDrive::Dos("SORTED.NDX"), false), 0) << pool;
        NdxCheck sorted = CheckNdx(ReadBytes(drive.Host("SORTED.NDX")));
        ASSERT_EQ(sorted.problem, "") << pool;
        EXPECT_EQ(sorted.entries, inserted) << pool;
    }
}

// A read while keys are still coming ends the gathering: the keys so far
// are built into the tree, the rest are inserted, and the entries are those
// of inserting them all. So does another index's need of the pool, and the
// creation of a second new index.
TEST_F(KitTest, ReadsBetweenTheKeysGiveTheSameEntries) {
    const BuildCase c = kBuildCases[1];
    ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"), UsageSpec(Rows(c))));
    ASSERT_EQ(Build(c, ScratchDrive::Dos("INSERT.NDX"), true), 0);
    std::vector<IndexEntry> inserted = CheckNdx(ReadBytes(drive.Host("INSERT.NDX"))).entries;
    for (int readAt : {0, 1, 700, 2499}) {
        ScopedEnv env("DBPOOL", "4");
        ASSERT_EQ(Build(c, ScratchDrive::Dos("MIXED.NDX"), false, readAt), 0);
        NdxCheck mixed = CheckNdx(ReadBytes(drive.Host("MIXED.NDX")));
        ASSERT_EQ(mixed.problem, "") << readAt;
        EXPECT_EQ(mixed.entries, inserted) << readAt;
    }

    // Two new indexes filled side by side, with lookups in an existing one
    // between the keys.
    ScopedEnv env("DBPOOL", "4");
    uint16_t t = 0, a = 0, b = 0, old = 0;
    ASSERT_EQ(OpenTable(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, kOpenExisting, &t), 0);
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("INSERT.NDX").c_str(), kKitDbase3, 0, "FILE_NAME", 50, 0, kOpenExisting, &old), 0);
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("A.NDX").c_str(), kKitDbase3, 0, "FILE_NAME", 50, 0, kCreateNew, &a), 0);
    CompiledKey key{};
    (void)CompileKey(t, "FILE_NAME", &key);  // not what this checks
    char buffer[66];
    for (uint32_t i = 1; i <= 2500; ++i) {
        if (i == 1000) {
            ASSERT_EQ(OpenIndex(ScratchDrive::Dos("B.NDX").c_str(), kKitDbase3, 0, "FILE_NAME", 50, 0, kCreateNew, &b), 0);
        }
        KeyText text{};
        (void)ReadRecord(t, i, buffer);  // not what this checks
        (void)EvalKey(&key, i, buffer, &text);  // not what this checks
        ASSERT_EQ(AddKey(a, &text, i), 0);
        if (i < 1000) continue;
        ASSERT_EQ(AddKey(b, &text, i), 0);
        uint32_t record = 0;
        if (i % 300 == 0) {
            ASSERT_EQ(IndexLocate(old, &text, kLocateFind, &record), 0);
        }
    }
    EXPECT_EQ(CloseIndex(&a), 0);
    EXPECT_EQ(CloseIndex(&b), 0);
    (void)CloseIndex(&old);  // not what this checks
    (void)CloseTable(&t, 0);  // not what this checks
    NdxCheck checkA = CheckNdx(ReadBytes(drive.Host("A.NDX")));
    NdxCheck checkB = CheckNdx(ReadBytes(drive.Host("B.NDX")));
    ASSERT_EQ(checkA.problem, "");
    ASSERT_EQ(checkB.problem, "");
    EXPECT_EQ(checkA.entries, inserted);
    std::vector<IndexEntry> later;
    for (const auto& e : inserted)
        if (e.record >= 1000) later.push_back(e);
    EXPECT_EQ(checkB.entries, later);
}

// The scratch file is "~" and the first seven characters of the index's
// name, beside it. One left by a build cut short goes at the next build of
// that index; one that cannot be made leaves a damaged index that no open
// accepts.
TEST_F(KitTest, ScratchFileOfABuildCutShort) {
    const BuildCase c = kBuildCases[0];
    ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"), UsageSpec(Rows(c))));
    std::string dir = std::filesystem::path(drive.Host("X")).parent_path();
    WriteBytes(drive.Host("~LONGNAM.NDX"), {1, 2, 3});
    ASSERT_EQ(Build(c, ScratchDrive::Dos("LONGNAME.NDX"), false), 0);
    EXPECT_EQ(TildeFiles(dir), std::vector<std::string>());

    std::filesystem::create_directory(drive.Host("~SMALL.NDX"));
    ScopedEnv env("DBPOOL", "4");
    EXPECT_NE(Build(c, ScratchDrive::Dos("SMALL.NDX"), false), 0);
    uint16_t x = 0;
    EXPECT_EQ(OpenIndex(ScratchDrive::Dos("SMALL.NDX").c_str(), kKitDbase3, 0, "FILE_NAME", 50, 0, kOpenExisting, &x),
              kKitBadIndex);
}

}  // namespace
}  // namespace kittest
