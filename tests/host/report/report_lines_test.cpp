// The pieces of Morwinge's report lines: the order a command tail chooses,
// the access-count mask, the report line and the footer's date line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbkit.h"
#include "host_fixture.h"
#include "morwinge.h"
#include "usage.h"

namespace {

TEST(ChooseOrder, FirstSwitchFoundInPrecedenceOrderWins) {
    struct Case {
        const char* tail;
        const char* description;
    } cases[] = {
        {"", "file name."},
        {" /N", "file name."},
        {" /n", "file name."},
        {" X/NAME", "file name."},
        {" /A", "file access."},
        {" /a", "file access."},
        {" /D", "access date."},
        {" /d", "access date."},
        {" /A /D", "file access."},
        {" /D /A", "file access."},
        {" /D/N", "file name."},
        {" /N /D", "file name."},
        {" /A/n", "file name."},
        {" /X A D N", "file name."},
        {" //D", "access date."},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(ChooseOrder(c.tail).description, c.description) << "tail \"" << c.tail << "\"";
}

// A usage table walked through a sort index the way the report builds it
// from the chosen row: by name forwards; by accesses (the numeric value, not
// the text: "9     " is 9) and by date backwards, equal keys in descending
// record number.
class OrderWalk : public HostMachine {
protected:
    std::vector<std::string> Walk(const char* tail) {
        const ReportOrder& order = ChooseOrder(tail);
        uint16_t table = 0, index = 0;
        EXPECT_EQ(OpenTable("C:\\DAVENOLK", kKitDbase3, kOpenExisting, &table), kKitOk);
        EXPECT_EQ(OpenIndex("C:\\SORT", kKitDbase3, 0, order.keyExpression, order.keyLength, order.keyType,
                            kCreateNew, &index),
                  kKitOk);
        CompiledKey key;
        EXPECT_EQ(CompileKey(table, order.keyExpression, &key), kKitOk);
        uint32_t count = 0;
        (void)TableInfo(table, &count, nullptr, nullptr, nullptr);  // not what this checks
        char record[kUsageRecordLength];
        KeyText text;
        for (uint32_t r = 1; r <= count; ++r) {
            EXPECT_EQ(ReadRecord(table, r, record), kKitOk);
            EXPECT_EQ(EvalKey(&key, r, record, &text), kKitOk);
            EXPECT_EQ(AddKey(index, &text, r), kKitOk) << tail;
        }
        std::vector<std::string> names;
        uint32_t r = 0;
        for (uint16_t status = IndexLocate(index, &text, order.startPosition, &r); status == kKitOk;
             status = IndexLocate(index, &text, order.step, &r)) {
            (void)ReadRecord(table, r, record);  // not what this checks
            std::string name(record + 1, kFileNameWidth);
            names.push_back(name.substr(0, name.find(' ')));
        }
        (void)CloseIndex(&index);  // not what this checks
        (void)CloseTable(&table, 0);  // not what this checks
        (void)DosDelete("C:\\SORT.NDX");  // not what this checks
        return names;
    }
};

TEST_F(OrderWalk, EachOrderSortsAsItsReportSays) {
    const char* rows[][3] = {
        {"C:\\B.EXE", "     7", "19920315"}, {"C:\\A.EXE", "    12", "19910101"},
        {"C:\\C.EXE", "     7", "19930101"}, {"C:\\D.EXE", "   100", "19920315"},
        {"C:\\E.EXE", "9     ", "19900101"},
    };
    uint16_t table = 0;
    ASSERT_EQ(CreateUsageTable("C:\\DAVENOLK", TableDate{94, 3, 16}), kKitOk);
    ASSERT_EQ(OpenTable("C:\\DAVENOLK", kKitDbase3, kOpenExisting, &table), kKitOk);
    uint32_t count = 0;
    for (const auto& row : rows) {
        std::string name = row[0];
        name.resize(kFileNameWidth, ' ');
        std::string record = " " + name + row[1] + row[2];
        ASSERT_EQ(WriteRecord(table, ++count, record.data()), kKitOk);
    }
    ASSERT_EQ(UpdateTableHeader(table, count, TableDate{94, 3, 16}, nullptr), kKitOk);
    (void)CloseTable(&table, 0);  // not what this checks

    using Names = std::vector<std::string>;
    EXPECT_EQ(Walk(""), (Names{"C:\\A.EXE", "C:\\B.EXE", "C:\\C.EXE", "C:\\D.EXE", "C:\\E.EXE"}));
    EXPECT_EQ(Walk("/A"), (Names{"C:\\D.EXE", "C:\\A.EXE", "C:\\E.EXE", "C:\\C.EXE", "C:\\B.EXE"}));
    EXPECT_EQ(Walk("/D"), (Names{"C:\\C.EXE", "C:\\D.EXE", "C:\\B.EXE", "C:\\A.EXE", "C:\\E.EXE"}));
}

std::string Count(const std::string& field) {
    char out[kCountColumns + 1];
    FormatAccessCount(field.data(), uint16_t(field.size()), out);
    return out;
}

TEST(FormatAccessCount, MaskSignRoundingAndOverflow) {
    struct Case {
        const char* field;
        const char* shown;
    } cases[] = {
        {"      ", "     0"},
        {"     0", "     0"},
        {"    17", "    17"},
        {"012345", " 12345"},
        {"    00", "     0"},
        {"0", "     0"},
        {"    07", "     7"},
        {"  0012", "    12"},
        {"42", "    42"},
        {"7 ", "     7"},
        {" 4 2", "     4"},
        {"999999", "999999"},
        {"    -5", "    -5"},
        {"-99999", "-99999"},
        {"    -0", "     0"},
        {"  +42 ", "    42"},
        {"  2.49", "     2"},
        {"   2.5", "     3"},
        {"  -2.5", "    -3"},
        {"  -2.4", "    -2"},
        {"    .5", "     1"},
        {"   -.4", "     0"},
        {"99999.5", "100000"},
        {"999999.5", "%00000"},
        {"1234567", "%34567"},
        {"-123456", "%23456"},
        {"  -12345.5", "-12346"},
        {" -99999.5", "%00000"},
        {"123456789012345", "%12345"},
        {"9999999999.9", "%00000"},
        {"12AB", "    12"},
        // An exponent counts, as in the sort key by accesses.
        {"  1E+9", "%00000"},
        {" 1.5e2", "   150"},
        {"  2E-1", "     0"},
        {"  5e-1", "     1"},
        {" 25E-1", "     3"},
        {"-2.5e0", "    -3"},
        {" -2e+3", " -2000"},
        {"1.23456e5", "123456"},
        {"1e99999", "%00000"},
        {"0E+999", "     0"},
        {"    1E", "     1"},  // no exponent digits: no exponent
        {"   1E+", "     1"},
        {"   E+5", "     0"},  // no digit before it: no number
        {"\t   7", "     7"},
        {"******", "     0"},
        {"", "     0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Count(c.field), c.shown) << "field \"" << c.field << "\"";
}

std::string Line(const std::string& name, const std::string& hits, const std::string& date) {
    ReportLine line;
    BuildReportLine(name.data(), uint16_t(name.size()), hits.data(), uint16_t(hits.size()),
                    date.data(), uint16_t(date.size()), line);
    return std::string(line.chars, line.length);
}

TEST(BuildReportLine, ColumnsOfTheLine) {
    std::string name = "C:\\WORDPROC\\WP.EXE";
    name.resize(50, ' ');
    EXPECT_EQ(Line(name, "   123", "19920315"), name + "   123    03-15-92\r\n");
    EXPECT_EQ(Line(name, "     0", "19991231"), name + "     0    12-31-99\r\n");
    EXPECT_EQ(Line(name, "     1", "20000101"), name + "     1    01-01-00\r\n");
    EXPECT_EQ(Line(name, "     1", "        "), name + "     1      -  -  \r\n");
    EXPECT_EQ(Line(name, "     1", "19920315").size(), 70u);
}

TEST(BuildReportLine, NameFieldOfAnotherWidthKeepsTheLayout) {
    std::string wide(60, 'W');
    EXPECT_EQ(Line(wide, "     1", "19920315"), std::string(50, 'W') + "     1    03-15-92\r\n");
    EXPECT_EQ(Line("C:\\A", "     1", "199203"), "C:\\A" + std::string(46, ' ') + "     1    03-  -92\r\n");
}

std::string Created(uint16_t year, uint8_t month, uint8_t day, uint8_t h, uint8_t m, uint8_t s,
                    uint8_t hs) {
    DosDate date{year, month, day, 0};
    DosTime time{h, m, s, hs};
    ReportLine line;
    BuildCreatedLine(date, time, line);
    return std::string(line.chars, line.length);
}

TEST(BuildCreatedLine, DateAndTimeRoundedToTheNearestSecond) {
    EXPECT_EQ(Created(2026, 12, 20, 19, 34, 5, 0), "File created on 12-20-2026 at 19:34:05\r\n");
    EXPECT_EQ(Created(2026, 12, 20, 19, 34, 5, 0).size(), 38u + 2);
    EXPECT_EQ(Created(1994, 1, 2, 3, 4, 5, 49), "File created on 01-02-1994 at 03:04:05\r\n");
    EXPECT_EQ(Created(1994, 1, 2, 3, 4, 5, 50), "File created on 01-02-1994 at 03:04:06\r\n");
    EXPECT_EQ(Created(1994, 1, 2, 3, 59, 59, 99), "File created on 01-02-1994 at 04:00:00\r\n");
    EXPECT_EQ(Created(1994, 1, 2, 9, 4, 59, 50), "File created on 01-02-1994 at 09:05:00\r\n");
    // The last half second of a day stays on its date.
    EXPECT_EQ(Created(1999, 12, 31, 23, 59, 59, 80), "File created on 12-31-1999 at 23:59:59\r\n");
}

// The progress count moved on in place reads as the count formatted afresh,
// across every carry into a new digit.
TEST(CountOfText, ReadsAsTheNumbersFormattedAfresh) {
    for (uint32_t total : {1u, 9u, 250u, 123456u}) {
        CountOfText count;
        count.Set(1, total);
        std::string before;
        for (uint32_t i = 1; i <= total; ++i, count.Next()) {
            char number[13];
            std::string expected(number, FormatNumber(int32_t(i), number));
            FormatNumber(int32_t(total), number);
            expected += std::string(" of ") + (number + 1);
            ASSERT_EQ(std::string(count.chars, count.length), expected) << i;
            ASSERT_EQ(count.chars[count.length], 0);
            // What changed since the count before starts at changedFrom.
            if (i > 1 && count.changedFrom > 0) {
                ASSERT_EQ(std::string(count.chars, count.changedFrom), before.substr(0, count.changedFrom)) << i;
            }
            before = expected;
        }
    }
}

}  // namespace
