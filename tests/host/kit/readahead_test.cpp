// ReadRecord's read-ahead: whatever the order of the reads, each gives the
// record as stored; writes through the kit's handle show in later reads.
// The same of an index walked page after page, which reads pages ahead of
// the walk on the host.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dbkit_internal.h"
#include "kit_fixture.h"

namespace kittest {
namespace {

// A table of character fields of at most 250 bytes (record length `length`,
// mark included) whose records all differ: the record number in the first
// bytes, then a letter that changes from record to record.
std::vector<uint8_t> NumberedTable(uint32_t records, uint16_t length, uint16_t* header) {
    const uint16_t fields = uint16_t((length - 1 + 249) / 250);
    *header = uint16_t(32 + 32 * fields + 1);
    std::vector<uint8_t> f(*header, 0);
    f[0] = 3;
    for (int i = 0; i < 4; ++i) f[4 + i] = uint8_t(records >> (8 * i));
    f[8] = uint8_t(*header);
    f[9] = uint8_t(*header >> 8);
    f[10] = uint8_t(length);
    f[11] = uint8_t(length >> 8);
    for (uint16_t i = 0; i < fields; ++i) {
        uint8_t* d = &f[32 + 32 * i];
        std::snprintf(reinterpret_cast<char*>(d), 11, "F%u", unsigned(i));
        d[11] = 'C';
        d[16] = uint8_t(i + 1 < fields ? 250 : length - 1 - 250 * (fields - 1));
    }
    f[*header - 1] = 0x0D;
    for (uint32_t r = 1; r <= records; ++r) {
        std::vector<uint8_t> record(length, uint8_t('A' + r % 26));
        record[0] = ' ';
        char number[16];
        int n = std::snprintf(number, sizeof number, "%u", unsigned(r));
        std::memcpy(&record[1], number, size_t(std::min<int>(n, length - 1)));
        f.insert(f.end(), record.begin(), record.end());
    }
    f.push_back(0x1A);
    return f;
}

struct OpenedTable {
    uint16_t handle = 0;
    std::vector<uint8_t> file;
    uint16_t header = 0, length = 0;
    std::string Stored(uint32_t record) const { return StoredIn(file, record); }
    std::string StoredIn(const std::vector<uint8_t>& bytes, uint32_t record) const {
        return std::string(reinterpret_cast<const char*>(&bytes[header + (record - 1) * length]), length);
    }
};

class ReadAhead : public KitTest {
protected:
    OpenedTable Make(const std::string& name, uint32_t records, uint16_t length) {
        OpenedTable t;
        t.file = NumberedTable(records, length, &t.header);
        t.length = length;
        WriteBytes(drive.Host(name + ".DBF"), t.file);
        EXPECT_EQ(OpenTable(ScratchDrive::Dos(name).c_str(), kKitDbase3, kOpenExisting, &t.handle), 0);
        return t;
    }
    static std::string Read(const OpenedTable& t, uint32_t record) {
        std::string buffer(t.length, '?');
        EXPECT_EQ(ReadRecord(t.handle, record, &buffer[0]), 0) << "record " << record;
        return buffer;
    }
};

// Forward and backward passes, a scattered order and a zigzag, on short,
// usage-sized and long records; two tables read by turns (one forward, one
// backward) share the kit's block.
TEST_F(ReadAhead, EveryOrderGivesTheStoredRecords) {
    struct Case {
        uint32_t records;
        uint16_t length;
    };
    for (const Case& c : {Case{30000, 2}, Case{1200, 65}, Case{40, 700}, Case{20, 4000}}) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        OpenedTable t = Make("NUMBERS", c.records, c.length);
        std::vector<uint32_t> order;
        for (uint32_t r = 1; r <= c.records; ++r) order.push_back(r);
        for (uint32_t r = c.records; r >= 1; --r) order.push_back(r);
        for (uint32_t i = 0; i < c.records; ++i) order.push_back(uint32_t(uint64_t(i) * 7919 % c.records + 1));
        for (uint32_t r = 1; r + 2 <= c.records; r += 2) order.insert(order.end(), {r, r + 1, r + 2, r + 1});
        for (uint32_t r : order) ASSERT_EQ(Read(t, r), t.Stored(r)) << "record " << r;

        OpenedTable u = Make("OTHER", c.records, uint16_t(c.length + 1));
        for (uint32_t r = 1; r <= c.records; ++r) {
            ASSERT_EQ(Read(t, r), t.Stored(r)) << "record " << r;
            ASSERT_EQ(Read(u, c.records + 1 - r), u.Stored(c.records + 1 - r)) << "record " << r;
        }
        (void)CloseTable(&t.handle, 0);  // not what this checks
        (void)CloseTable(&u.handle, 0);  // not what this checks
    }
}

TEST_F(ReadAhead, WritesThroughTheKitShowInLaterReads) {
    OpenedTable t = Make("NUMBERS", 300, 65);
    for (uint32_t r = 1; r <= 3; ++r) ASSERT_EQ(Read(t, r), t.Stored(r));

    // A record rewritten, one added past the count.
    std::string changed(65, 'x'), added(65, 'y');
    ASSERT_EQ(WriteRecord(t.handle, 2, changed.data()), 0);
    EXPECT_EQ(Read(t, 2), changed);
    EXPECT_EQ(Read(t, 3), t.Stored(3));
    ASSERT_EQ(WriteRecord(t.handle, 301, added.data()), 0);
    ASSERT_EQ(UpdateTableHeader(t.handle, 301, TableDate{94, 3, 16}, nullptr), 0);
    for (uint32_t r = 295; r <= 301; ++r) EXPECT_EQ(Read(t, r), r == 301 ? added : t.Stored(r));

    // One write over the records held and past them, from the middle of a record.
    for (uint32_t r = 1; r <= 3; ++r) Read(t, r);
    const kit::TableSlot& slot = kit::SlotFor(t.handle, kit::kSlotTable)->table;
    std::string span(65 * 250, 'z');
    ASSERT_EQ(kit::WriteAt(slot.file, t.header + 30, span.data(), uint16_t(span.size())), 0);
    std::vector<uint8_t> now = ReadBytes(drive.Host("NUMBERS.DBF"));
    for (uint32_t r = 1; r <= 260; ++r) ASSERT_EQ(Read(t, r), t.StoredIn(now, r)) << "record " << r;

    // A write that failed: the held bytes are forgotten and read again.
    for (uint32_t r = 1; r <= 3; ++r) Read(t, r);
    now[t.header + 65 + 5] = 'Q';
    WriteBytes(drive.Host("NUMBERS.DBF"), now);
    kit::NoteWrite(slot.file, t.header + 65, "?", 1, false);
    EXPECT_EQ(Read(t, 2)[5], 'Q');
    (void)CloseTable(&t.handle, 0);  // not what this checks
}

// Records read out of order come from the pieces of the file the pool
// holds on the host: each write through the kit shows in them, a failed one
// makes them be read again, and a sorted build gathering its keys in the
// pool meanwhile is left alone.
TEST_F(ReadAhead, RecordsReadOutOfOrderFollowTheWrites) {
    OpenedTable t = Make("NUMBERS", 300, 65);
    auto scattered = [&](const std::vector<uint8_t>& file, uint32_t records) {
        for (uint32_t i = 0; i < records; ++i) {
            uint32_t r = uint32_t(uint64_t(i) * 127 % records + 1);
            ASSERT_EQ(Read(t, r), t.StoredIn(file, r)) << "record " << r;
        }
    };
    scattered(t.file, 300);
    std::string changed(65, 'x'), added(65, 'y');
    ASSERT_EQ(WriteRecord(t.handle, 2, changed.data()), 0);
    ASSERT_EQ(WriteRecord(t.handle, 301, added.data()), 0);
    ASSERT_EQ(UpdateTableHeader(t.handle, 301, TableDate{94, 3, 16}, nullptr), 0);
    scattered(ReadBytes(drive.Host("NUMBERS.DBF")), 301);
    EXPECT_EQ(Read(t, 2), changed);
    EXPECT_EQ(Read(t, 301), added);

    const kit::TableSlot& slot = kit::SlotFor(t.handle, kit::kSlotTable)->table;
    std::string span(65 * 250, 'z');
    ASSERT_EQ(kit::WriteAt(slot.file, t.header + 30, span.data(), uint16_t(span.size())), 0);
    std::vector<uint8_t> now = ReadBytes(drive.Host("NUMBERS.DBF"));
    scattered(now, 301);

    now[t.header + 65 + 5] = 'Q';
    WriteBytes(drive.Host("NUMBERS.DBF"), now);
    kit::NoteWrite(slot.file, t.header + 65, "?", 1, false);
    Read(t, 200);
    EXPECT_EQ(Read(t, 2)[5], 'Q');

    // Out-of-order reads between the keys of a new index.
    uint16_t x = 0;
    ASSERT_EQ(OpenIndex(ScratchDrive::Dos("NEW.NDX").c_str(), kKitDbase3, 0, "F0", 8, kKeyCharacter, kCreateNew, &x), 0);
    for (uint32_t i = 0; i < 301; ++i) {
        uint32_t r = uint32_t(uint64_t(i) * 127 % 301 + 1);
        std::string record = Read(t, r);
        ASSERT_EQ(record, t.StoredIn(now, r));
        KeyText key{8, {}};
        std::memcpy(key.bytes, record.data() + 1, 8);
        ASSERT_EQ(AddKey(x, &key, r), 0);
        ASSERT_TRUE(kit::PoolLent()) << "record " << r;
    }
    ASSERT_EQ(CloseIndex(&x), 0);
    EXPECT_EQ(KitWalk(ScratchDrive::Dos("NEW.NDX"), "F0", 8, kKeyCharacter, true).size(), 301u);
    (void)CloseTable(&t.handle, 0);  // not what this checks
}

// Entries walked from one end: the count reached and the status that ended it.
std::pair<size_t, uint16_t> Walk(const std::string& index, bool forward, std::vector<std::string>* keys) {
    uint16_t x = 0;
    EXPECT_EQ(OpenIndex(index.c_str(), kKitDbase3, 0, "FILE_NAME", 50, kKeyCharacter, kOpenExisting, &x), 0);
    KeyText key{};
    uint32_t record = 0;
    size_t n = 0;
    uint16_t status = IndexLocate(x, &key, forward ? kLocateFirst : kLocateLast, &record);
    for (; status == 0; status = IndexLocate(x, &key, forward ? kLocateNext : kLocatePrevious, &record)) {
        ++n;
        if (keys) keys->push_back(std::string(key.bytes, key.length));
    }
    (void)CloseIndex(&x);  // not what this checks
    return {n, status};
}

// A sorted build's leaves lie from page 1 on, 8 names each: walked both
// ways, with the pages read ahead (the default pool holds them all, one of
// 128 frames does not) or one by one (8 frames), every entry comes in
// order, also between keys inserted into the tree; a damaged leaf among the
// pages read ahead fails the walk only when it reaches that leaf.
TEST_F(KitTest, AnIndexWalkedPageAfterPageGivesEveryEntry) {
    const std::string index = ScratchDrive::Dos("NAMES.NDX");
    std::vector<std::string> names;
    for (int i = 0; i < 4000; ++i) names.push_back(Pad("C:\\N" + std::to_string(100000 + i * 7919 % 4000), 50));
    for (const char* pool : {"", "64", "4"}) {
        SCOPED_TRACE(std::string("DBPOOL ") + pool);
        ScopedEnv env("DBPOOL", *pool ? pool : "10752");
        uint16_t x = 0;
        ASSERT_EQ(OpenIndex(index.c_str(), kKitDbase3, 0, "FILE_NAME", 50, kKeyCharacter, kCreateNew, &x), 0);
        for (size_t i = 0; i < names.size(); ++i) {
            KeyText key{50, {}};
            std::memcpy(key.bytes, names[i].data(), 50);
            ASSERT_EQ(AddKey(x, &key, uint32_t(i + 1)), 0);
        }
        ASSERT_EQ(CloseIndex(&x), 0);
        std::vector<uint8_t> built = ReadBytes(drive.Host("NAMES.NDX"));
        std::vector<std::string> sorted = names, forward, backward;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(Walk(index, true, &forward), std::make_pair(size_t(4000), uint16_t(kKitNoMoreEntries)));
        EXPECT_EQ(Walk(index, false, &backward), std::make_pair(size_t(4000), uint16_t(kKitNoMoreEntries)));
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(forward, sorted);
        EXPECT_EQ(backward, sorted);

        // Built again, then keys inserted into the tree: the pages they
        // change stay in the pool, newer than the disk's, while the walks
        // between them read the others ahead.
        ASSERT_EQ(OpenIndex(index.c_str(), kKitDbase3, 0, "FILE_NAME", 50, kKeyCharacter, kCreateNew, &x), 0);
        for (size_t i = 0; i < names.size(); ++i) {
            KeyText key{50, {}};
            std::memcpy(key.bytes, names[i].data(), 50);
            ASSERT_EQ(AddKey(x, &key, uint32_t(i + 1)), 0);
        }
        for (int i = 0; i < 300; ++i) {
            std::string name = Pad("C:\\N1" + std::to_string(i * 37 % 300 * 13), 50);
            KeyText key{50, {}};
            std::memcpy(key.bytes, name.data(), 50);
            if (i % 100 == 0) {
                KeyText at{};
                uint32_t record = 0;
                std::vector<std::string> seen;
                for (uint16_t st = IndexLocate(x, &at, kLocateFirst, &record); st == 0;
                     st = IndexLocate(x, &at, kLocateNext, &record))
                    seen.push_back(std::string(at.bytes, 50));
                std::sort(sorted.begin(), sorted.end());
                ASSERT_EQ(seen, sorted) << "after " << i << " inserts";
            }
            ASSERT_EQ(AddKey(x, &key, uint32_t(5000 + i)), 0);
            sorted.push_back(name);
        }
        ASSERT_EQ(CloseIndex(&x), 0);
        std::sort(sorted.begin(), sorted.end());
        forward.clear();
        EXPECT_EQ(Walk(index, true, &forward).first, size_t(4300));
        EXPECT_EQ(forward, sorted);

        // Leaf 200 damaged: 199 leaves before it, 300 after it.
        const size_t page = 200 * 512;
        ASSERT_EQ(built[page], 8);
        built[page] = 200;
        WriteBytes(drive.Host("NAMES.NDX"), built);
        EXPECT_EQ(Walk(index, true, nullptr), std::make_pair(size_t(199 * 8), uint16_t(kKitBadIndex)));
        EXPECT_EQ(Walk(index, false, nullptr), std::make_pair(size_t(300 * 8), uint16_t(kKitBadIndex)));
    }
}

}  // namespace
}  // namespace kittest
