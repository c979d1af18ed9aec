// Tables written by Perl's XBase read back through the kit, field by field,
// and the table operations' statuses.
#include <cstdio>
#include <cstring>

#include "kit_fixture.h"

namespace kittest {
namespace {

struct Field {
    std::string name;
    char type;
    int width;
    int decimals;
};

// The stored text Perl writes for a value: C and L left-aligned, N and D
// right-aligned numbers, blanks for an empty value ("?" for L).
std::string Stored(const Field& f, const std::string& value) {
    if (value.empty()) return f.type == 'L' ? "?" : std::string(size_t(f.width), ' ');
    if (f.type == 'C') return Pad(value, size_t(f.width));
    if (f.type == 'L') return Pad(value == "1" ? "T" : "F", size_t(f.width));
    char text[64];
    std::snprintf(text, sizeof text, "%*.*f", f.width, f.decimals, std::strtod(value.c_str(), nullptr));
    return text;
}

class TableRead : public KitTest, public ::testing::WithParamInterface<bool> {};

// A usage table with fields after the first three and deleted records; with
// the parameter set, a NUL after the header terminator (header one longer).
TEST_P(TableRead, FieldByField) {
    const bool nulAfterHeader = GetParam();
    const std::vector<Field> fields = {{"FILE_NAME", 'C', 50, 0}, {"HITS", 'N', 6, 0}, {"DATE", 'D', 8, 0},
                                       {"OWNER", 'C', 12, 0},     {"SIZE", 'N', 10, 2}, {"KEPT", 'L', 1, 0},
                                       {"REMARK", 'C', 200, 0}};
    const std::vector<std::vector<std::string>> values = {
        {"C:\\DOS\\FORMAT.COM", "12", "19930514", "ANNE", "1234.5", "1", "first"},
        {"C:\\WP51\\WP.EXE", "", "", "", "-0.25", "0", ""},
        {"C:\\AUTOEXEC.BAT", "999999", "19991231", "BOB", "99999.99", "1", std::string(200, 'x')},
        {"C:\\GAMES\\\xE9T\xC9.EXE", "0", "19880101", "C", "0", "", "accented"},
    };
    const std::vector<bool> deleted = {false, true, false, true};
    TableSpec spec;
    for (const auto& f : fields)
        spec.fields.push_back(f.name + ":" + f.type + ":" + std::to_string(f.width) + ":" + std::to_string(f.decimals));
    for (size_t r = 0; r < values.size(); ++r) {
        spec.rows.push_back({deleted[r] ? "*" : "-"});
        spec.rows.back().insert(spec.rows.back().end(), values[r].begin(), values[r].end());
    }
    ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"), spec));
    if (nulAfterHeader) {
        std::vector<uint8_t> file = ReadBytes(drive.Host("DAVENOLK.DBF"));
        uint16_t header = uint16_t(file[8] | file[9] << 8);
        ASSERT_EQ(file[header - 1], 0x0D);
        file.insert(file.begin() + header, 0);
        ++header;
        file[8] = uint8_t(header);
        file[9] = uint8_t(header >> 8);
        WriteBytes(drive.Host("DAVENOLK.DBF"), file);
    }

    uint16_t t = 0;
    ASSERT_EQ(OpenTable(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, kOpenExisting, &t), 0);
    EXPECT_NE(t, 0);
    uint32_t count = 0;
    uint16_t fieldCount = 0, length = 0;
    TableDate date{};
    ASSERT_EQ(TableInfo(t, &count, &fieldCount, &length, &date), 0);
    EXPECT_EQ(count, values.size());
    EXPECT_EQ(fieldCount, fields.size());
    EXPECT_EQ(length, 1 + 50 + 6 + 8 + 12 + 10 + 1 + 200);
    EXPECT_GE(date.month, 1);
    EXPECT_LE(date.month, 12);

    std::vector<char> buffer(length);
    for (uint32_t r = 1; r <= count; ++r) {
        ASSERT_EQ(ReadRecord(t, r, buffer.data()), 0);
        EXPECT_EQ(buffer[0], deleted[r - 1] ? '*' : ' ');
        for (uint16_t f = 1; f <= fieldCount; ++f) {
            char name[11];
            char text[256];
            uint16_t width = 0;
            ASSERT_EQ(GetField(t, f, buffer.data(), length, name, text, &width), 0);
            EXPECT_STREQ(name, fields[f - 1].name.c_str());
            EXPECT_EQ(std::string(text, width), Stored(fields[f - 1], values[r - 1][f - 1]))
                << "record " << r << " field " << fields[f - 1].name;
        }
    }
    EXPECT_EQ(CloseTable(&t, 0), 0);
    EXPECT_EQ(t, 0);
}

INSTANTIATE_TEST_SUITE_P(Kit, TableRead, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "NulAfterTerminator" : "Plain";
                         });

class TableStatus : public KitTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(PerlCreateTable(drive.Host("DAVENOLK.DBF"),
                                    UsageSpec({{"C:\\A.EXE", "1", "19900101"}, {"C:\\B.EXE", "2", "19900202"}})));
        ASSERT_EQ(OpenTable(ScratchDrive::Dos("DAVENOLK").c_str(), kKitDbase3, kOpenExisting, &t), 0);
    }
    void TearDown() override {
        if (t) (void)CloseTable(&t, 0);  // not what this checks
    }
    uint16_t t = 0;
};

TEST_F(TableStatus, RecordNumbersOutsideTheTableLeaveTheBufferAlone) {
    char buffer[65];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(ReadRecord(t, 0, buffer), kKitNoRecord);
    EXPECT_EQ(KitStatus, kKitNoRecord);
    EXPECT_EQ(ReadRecord(t, 3, buffer), kKitNoRecord);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
    EXPECT_EQ(ReadRecord(t, 2, buffer), 0);
    EXPECT_EQ(KitStatus, 0);
    EXPECT_EQ(std::string(buffer + 1, 9), "C:\\B.EXE ");
}

TEST_F(TableStatus, FieldStatuses) {
    char buffer[65], name[11], text[64];
    uint16_t width = 0;
    ASSERT_EQ(ReadRecord(t, 1, buffer), 0);
    EXPECT_EQ(GetField(t, 1, buffer, 64, name, text, &width), kKitBadBuffer);
    EXPECT_EQ(GetField(t, 1, buffer, 66, name, text, &width), kKitBadBuffer);
    EXPECT_EQ(GetField(t, 0, buffer, 65, name, text, &width), kKitNoField);
    EXPECT_EQ(GetField(t, 4, buffer, 65, name, text, &width), kKitNoField);
    ASSERT_EQ(GetField(t, 3, buffer, 65, name, text, &width), 0);
    EXPECT_STREQ(name, "DATE");
    EXPECT_EQ(std::string(text, width), "19900101");
}

TEST_F(TableStatus, ClosedHandlesAnswer104) {
    uint16_t stale = t;
    ASSERT_EQ(CloseTable(&t, 0), 0);
    EXPECT_EQ(t, 0);
    char buffer[65];
    CompiledKey key{};
    EXPECT_EQ(TableInfo(stale, nullptr, nullptr, nullptr, nullptr), kKitNotOpen);
    EXPECT_EQ(ReadRecord(stale, 1, buffer), kKitNotOpen);
    EXPECT_EQ(CompileKey(stale, "HITS", &key), kKitNotOpen);
    EXPECT_EQ(CloseTable(&stale, 0), kKitNotOpen);
    uint16_t zero = 0;
    EXPECT_EQ(CloseTable(&zero, 0), kKitNotOpen);
    EXPECT_EQ(ReadRecord(999, 1, buffer), kKitNotOpen);
}

TEST_F(TableStatus, KeysOfFields) {
    char buffer[65];
    ASSERT_EQ(ReadRecord(t, 2, buffer), 0);
    CompiledKey key{};
    KeyText text{};
    EXPECT_EQ(CompileKey(t, "NOSUCH", &key), kKitBadKey);
    EXPECT_EQ(EvalKey(&key, 2, buffer, &text), kKitBadKey);  // never compiled
    ASSERT_EQ(CompileKey(t, " file_name ", &key), 0);
    EXPECT_EQ(key.field, 1);
    EXPECT_EQ(key.width, 50);
    ASSERT_EQ(EvalKey(&key, 2, buffer, &text), 0);
    EXPECT_EQ(std::string(text.bytes, text.length), Pad("C:\\B.EXE", 50));
    ASSERT_EQ(CompileKey(t, "HITS", &key), 0);
    ASSERT_EQ(EvalKey(&key, 2, buffer, &text), 0);
    double v = 2.0;
    EXPECT_EQ(std::string(text.bytes, text.length), std::string(reinterpret_cast<const char*>(&v), 8));
}

TEST_F(KitTest, TableNamesGetDbfOnlyWithoutExtension) {
    ASSERT_TRUE(PerlCreateTable(drive.Host("USAGE.DBF"), UsageSpec({{"C:\\A.EXE", "1", "19900101"}})));
    ASSERT_TRUE(PerlCreateTable(drive.Host("USAGE.OLD"), UsageSpec({{"C:\\A.EXE", "1", "19900101"}})));
    std::system(("mkdir -p '" + drive.Host("D.X") + "' && cp '" + drive.Host("USAGE.DBF") + "' '" +
                 drive.Host("D.X") + "/'").c_str());
    for (const char* name : {"C:\\T\\USAGE", "C:\\T\\USAGE.OLD", "C:\\T\\D.X\\USAGE", "C:\\T\\USAGE.DBF"}) {
        uint16_t t = 0;
        EXPECT_EQ(OpenTable(name, kKitDbase3, kOpenExisting, &t), 0) << name;
        (void)CloseTable(&t, 0);  // not what this checks
    }
    uint16_t t = 0;
    EXPECT_EQ(OpenTable("C:\\T\\NOSUCH", kKitDbase3, kOpenExisting, &t), kDosFileNotFound);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(OpenTable("C:\\T\\USAGE", 4, kOpenExisting, &t), kKitBadTable);
}

}  // namespace
}  // namespace kittest
