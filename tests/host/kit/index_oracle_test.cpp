// Indexes the kit builds, read back by the kit, by an independent page
// reader, by Perl's XBase::Index and (numeric keys) by Xbase64: the same
// entries in the same order, equal keys in record order, and every key found.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "kit_fixture.h"

namespace kittest {
namespace {

enum class Order { kRandom, kSorted, kReverse, kFewNames };

struct OracleCase {
    const char* name;
    const char* expression;
    int16_t keyLength;
    int16_t keyType;
    int records;
    Order order;
    uint32_t depth;  // levels of the finished tree
};

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

const OracleCase kCases[] = {
    {"NameEmpty", "FILE_NAME", 50, kKeyCharacter, 0, Order::kRandom, 1},
    {"NameOnePage", "FILE_NAME", 50, kKeyCharacter, 8, Order::kRandom, 1},
    {"NameTwoLevels", "FILE_NAME", 50, kKeyCharacter, 40, Order::kRandom, 2},
    {"NameThreeLevels", "FILE_NAME", 50, kKeyCharacter, 250, Order::kRandom, 3},
    {"NameFourLevels", "FILE_NAME", 50, kKeyCharacter, 1500, Order::kRandom, 4},
    {"NameSorted", "FILE_NAME", 50, kKeyCharacter, 400, Order::kSorted, 3},
    {"NameReverse", "FILE_NAME", 50, kKeyCharacter, 400, Order::kReverse, 3},
    {"NameManyEqual", "FILE_NAME", 50, kKeyCharacter, 400, Order::kFewNames, 3},
    {"HitsOnePage", "HITS", 6, kKeyNumeric, 31, Order::kRandom, 1},
    {"HitsTwoLevels", "HITS", 6, kKeyNumeric, 32, Order::kRandom, 2},
    {"HitsThreeLevels", "HITS", 6, kKeyNumeric, 1200, Order::kRandom, 3},
    {"PriceSigned", "PRICE", 10, kKeyNumeric, 700, Order::kRandom, 2},
    {"DateWithBlanks", "DATE", 8, kKeyCharacter, 1500, Order::kRandom, 3},
};

// The table's rows: names, hit counts (some blank, many equal), dates (some
// blank) and a signed PRICE with two decimals in an extra field.
std::vector<Usage> MakeRows(const OracleCase& c, std::vector<std::vector<std::string>>* extra) {
    std::mt19937 rng(uint32_t(c.records) * 7919u + uint32_t(c.order));
    std::vector<Usage> rows;
    std::vector<std::string> few;
    for (int i = 0; i < 5; ++i) few.push_back(RandomPath(rng));
    for (int i = 0; i < c.records; ++i) {
        Usage u;
        u.name = c.order == Order::kFewNames ? few[rng() % few.size()] : RandomPath(rng);
        u.hits = rng() % 9 == 0 ? "" : std::to_string(rng() % 60);
        if (rng() % 7 != 0) {
            char d[9];
            std::snprintf(d, sizeof d, "%04u%02u%02u", 1988 + unsigned(rng() % 8), 1 + unsigned(rng() % 12),
                          1 + unsigned(rng() % 28));
            u.date = d;
        }
        u.deleted = rng() % 11 == 0;
        rows.push_back(u);
        char price[32];
        int cents = int(rng() % 200001) - 100000;
        if (rng() % 13 == 0) cents = 0;
        std::snprintf(price, sizeof price, "%s%d.%02d", cents < 0 ? "-" : "", std::abs(cents) / 100,
                      std::abs(cents) % 100);
        extra->push_back({rng() % 17 == 0 ? "-0.001" : price});
    }
    if (c.order == Order::kSorted || c.order == Order::kReverse) {
        std::sort(rows.begin(), rows.end(), [](const Usage& a, const Usage& b) { return a.name < b.name; });
        if (c.order == Order::kReverse) std::reverse(rows.begin(), rows.end());
    }
    return rows;
}

// The key of each record, read from the table's bytes without the kit.
std::vector<std::string> ExpectedKeys(const std::vector<uint8_t>& dbf, const OracleCase& c) {
    uint32_t count = dbf[4] | dbf[5] << 8 | dbf[6] << 16 | uint32_t(dbf[7]) << 24;
    uint16_t header = uint16_t(dbf[8] | dbf[9] << 8), length = uint16_t(dbf[10] | dbf[11] << 8);
    std::map<std::string, std::pair<int, int>> fields = {
        {"FILE_NAME", {1, 50}}, {"HITS", {51, 6}}, {"DATE", {57, 8}}, {"PRICE", {65, 10}}};
    auto [offset, width] = fields.at(c.expression);
    std::vector<std::string> keys;
    for (uint32_t r = 0; r < count; ++r) {
        std::string text(reinterpret_cast<const char*>(&dbf[header + r * length + offset]), size_t(width));
        if (c.keyType == kKeyNumeric) {
            double v = std::strtod(text.c_str(), nullptr);
            keys.push_back(std::string(reinterpret_cast<const char*>(&v), 8));
        } else {
            keys.push_back(text);
        }
    }
    return keys;
}



std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class IndexOracle : public KitTest, public ::testing::WithParamInterface<OracleCase> {};

TEST_P(IndexOracle, EveryReaderSeesTheSameTree) {
    const OracleCase& c = GetParam();
    std::vector<std::vector<std::string>> extra;
    std::vector<Usage> rows = MakeRows(c, &extra);
    ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"), UsageSpec(rows, {"PRICE:N:10:2"}, extra)));
    ASSERT_EQ(BuildIndex(ScratchDrive::Dos("DAVENOLK"), ScratchDrive::Dos("SORT.NDX"), c.expression,
                         c.keyLength, c.keyType),
              0);

    // Expected order: the keys sorted, equal keys in record order.
    std::vector<std::string> keys = ExpectedKeys(ReadBytes(drive.Host("DAVENOLK.DBF")), c);
    std::vector<IndexEntry> expected;
    for (size_t i = 0; i < keys.size(); ++i) expected.push_back({uint32_t(i + 1), keys[i]});
    std::stable_sort(expected.begin(), expected.end(), [&](const IndexEntry& a, const IndexEntry& b) {
        return c.keyType == kKeyNumeric ? KeyValue(a.key) < KeyValue(b.key) : a.key < b.key;
    });

    NdxCheck check = CheckNdx(ReadBytes(drive.Host("SORT.NDX")));
    ASSERT_EQ(check.problem, "");
    EXPECT_EQ(check.depth, c.depth);
    EXPECT_EQ(check.expression, c.expression);
    EXPECT_EQ(check.keyLength, c.keyType == kKeyNumeric ? 8 : c.keyLength);
    EXPECT_EQ(check.keyType, c.keyType == kKeyNumeric ? 1 : 0);
    EXPECT_EQ(check.entries, expected);

    std::string index = ScratchDrive::Dos("SORT.NDX");
    EXPECT_EQ(KitWalk(index, c.expression, c.keyLength, c.keyType, true), expected);
    std::vector<IndexEntry> backward = KitWalk(index, c.expression, c.keyLength, c.keyType, false);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);

    // Perl walks the same entries.
    std::vector<std::string> perlWalk = Lines(RunCommand(PerlOracle() + " walk '" + drive.Host("SORT.NDX") + "'", ""));
    std::vector<std::string> wanted;
    for (const auto& e : expected) wanted.push_back(std::to_string(e.record) + "\t" + ShowKey(c.keyType == kKeyNumeric, e.key));
    EXPECT_EQ(perlWalk, wanted);

    // Every key is found, by the kit on its first entry and by Perl's seek;
    // a few keys that are not there are not found.
    // The first record of each key (-0 and 0 are one numeric key).
    auto same = [&](const std::string& k) {
        return c.keyType == kKeyNumeric && KeyValue(k) == 0 ? std::string(8, '\0') : k;
    };
    std::map<std::string, uint32_t> first;
    for (const auto& e : expected)
        if (!first.count(same(e.key))) first[same(e.key)] = e.record;
    std::vector<std::string> sought;
    for (const auto& [key, record] : first) sought.push_back(key);
    std::mt19937 rng(99);
    std::vector<std::string> missing;
    for (int i = 0; i < 20; ++i) {
        std::string k;
        if (c.keyType == kKeyNumeric) {
            double v = double(rng() % 100000) / 7.0 + 0.5;
            k = std::string(reinterpret_cast<const char*>(&v), 8);
        } else {
            k = Pad(RandomPath(rng) + "~", size_t(c.keyLength));
        }
        if (!first.count(k)) missing.push_back(k);
    }

    uint16_t x = 0;
    ASSERT_EQ(OpenIndex(index.c_str(), kKitDbase3, 0, c.expression, c.keyLength, c.keyType, kOpenExisting, &x), 0);
    std::string perlInput;
    for (const auto& k : sought) {
        KeyText key{};
        key.length = uint16_t(k.size());
        std::memcpy(key.bytes, k.data(), k.size());
        uint32_t record = 0;
        EXPECT_EQ(IndexLocate(x, &key, kLocateFind, &record), 0) << ShowKey(c.keyType == kKeyNumeric, k);
        EXPECT_EQ(record, first[k]) << ShowKey(c.keyType == kKeyNumeric, k);
        perlInput += ShowKey(c.keyType == kKeyNumeric, k) + "\n";
    }
    for (const auto& k : missing) {
        KeyText key{};
        key.length = uint16_t(k.size());
        std::memcpy(key.bytes, k.data(), k.size());
        uint32_t record = 12345;
        EXPECT_EQ(IndexLocate(x, &key, kLocateFind, &record), kKitKeyNotFound) << ShowKey(c.keyType == kKeyNumeric, k);
        EXPECT_EQ(record, 12345u);
        EXPECT_EQ(std::string(key.bytes, key.length), k);
    }
    (void)CloseIndex(&x);  // not what this checks

    std::vector<std::string> perlSeek =
        Lines(RunCommand(PerlOracle() + " seek '" + drive.Host("SORT.NDX") + "'", perlInput));
    ASSERT_EQ(perlSeek.size(), sought.size());
    for (size_t i = 0; i < sought.size(); ++i) {
        size_t tab = perlSeek[i].find('\t');
        ASSERT_NE(tab, std::string::npos) << perlSeek[i];
        EXPECT_EQ(perlSeek[i].substr(0, tab), std::to_string(first[sought[i]]));
        std::string found = perlSeek[i].substr(tab + 1);
        if (c.keyType == kKeyNumeric)
            EXPECT_EQ(std::strtod(found.c_str(), nullptr), KeyValue(sought[i]));
        else
            EXPECT_EQ(found, sought[i]);
    }

    // Xbase64 reads numeric indexes correctly: the same record order both
    // ways, and each value found.
    if (c.keyType == kKeyNumeric && !Xbase64Oracle().empty()) {
        std::string files = " '" + drive.Host("DAVENOLK.DBF") + "' '" + drive.Host("SORT.NDX") + "'";
        std::vector<std::string> records;
        for (const auto& e : expected) records.push_back(std::to_string(e.record));
        EXPECT_EQ(Lines(RunCommand(Xbase64Oracle() + " walk" + files, "")), records);
        std::reverse(records.begin(), records.end());
        EXPECT_EQ(Lines(RunCommand(Xbase64Oracle() + " back" + files, "")), records);
        std::vector<std::string> found = Lines(RunCommand(Xbase64Oracle() + " seek" + files, perlInput));
        ASSERT_EQ(found.size(), sought.size());
        for (size_t i = 0; i < sought.size(); ++i) EXPECT_EQ(found[i], std::to_string(first[sought[i]]));
    }
}

INSTANTIATE_TEST_SUITE_P(Kit, IndexOracle, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OracleCase>& p) { return p.param.name; });

}  // namespace
}  // namespace kittest

namespace kittest {
namespace {

// The other way round: a numeric index that Xbase64 builds is read by the kit
// in key order, equal keys in record order, both ways, and every value found.
TEST_F(KitTest, KitReadsXbase64NumericIndex) {
    if (Xbase64Oracle().empty()) GTEST_SKIP() << "Xbase64 not built";
    std::mt19937 rng(31);
    std::vector<Usage> rows;
    for (int i = 0; i < 1500; ++i) rows.push_back({RandomPath(rng), rng() % 5 ? std::to_string(rng() % 300) : "", ""});
    ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"), UsageSpec(rows)));
    int status = 0;
    RunCommand(Xbase64Oracle() + " build '" + drive.Host("DAVENOLK.DBF") + "' '" + drive.Host("HITS.NDX") + "' HITS",
               "", &status);
    ASSERT_EQ(status, 0);
    NdxCheck check = CheckNdx(ReadBytes(drive.Host("HITS.NDX")));
    ASSERT_EQ(check.problem, "");
    ASSERT_GE(check.depth, 2u);

    std::vector<uint32_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i + 1);
    auto hits = [&](uint32_t r) { return rows[r - 1].hits.empty() ? 0 : std::stoi(rows[r - 1].hits); };
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return hits(a) < hits(b); });
    std::vector<uint32_t> forward, backward;
    for (const IndexEntry& e : KitWalk(ScratchDrive::Dos("HITS"), "HITS", 6, kKeyNumeric, true)) {
        forward.push_back(e.record);
        EXPECT_EQ(KeyValue(e.key), hits(e.record));
    }
    for (const IndexEntry& e : KitWalk(ScratchDrive::Dos("HITS"), "HITS", 6, kKeyNumeric, false))
        backward.insert(backward.begin(), e.record);
    EXPECT_EQ(forward, order);
    EXPECT_EQ(backward, order);

    uint16_t x = 0;
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("HITS").c_str(), kKitDbase3, 0, "HITS", 6, kKeyNumeric, kOpenExisting, &x), 0);
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && hits(order[i]) == hits(order[i - 1])) continue;
        double v = hits(order[i]);
        KeyText k{};
        k.length = 8;
        std::memcpy(k.bytes, &v, 8);
        uint32_t record = 0;
        EXPECT_EQ(IndexLocate(x, &k, kLocateFind, &record), 0);
        EXPECT_EQ(record, order[i]);
    }
    (void)CloseIndex(&x);  // not what this checks
}

}  // namespace
}  // namespace kittest
