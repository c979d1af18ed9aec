// Brisdal's walk: the unused test, the unused list's bytes in walk order,
// the attributes that decide what is examined, the nine-level limit and its
// display, Escape, and counters past the 16-bit range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finder_machine.h"
#include "platform.h"

namespace {

const char kList[] = "C:\\USAGE\\BRISDAL.EX_";

std::string CountLine(const std::string& found, const std::string& unused, const std::string& bytes) {
    auto right = [](const std::string& s, size_t w) { return std::string(w - s.size(), ' ') + s; };
    return "Files found: " + right(found, 6) + "   Unused: " + right(unused, 6) +
           "   Unused bytes: " + right(bytes, 13);
}

std::string Lines(const std::vector<std::string>& names) {
    std::string bytes;
    for (const std::string& name : names) bytes += ListLine(name);
    return bytes;
}

// Every kind of file the unused test tells apart, in one tree, with the
// list's exact bytes: 79 columns in the root, 80 below, CR LF, walk order.
TEST(FinderWalk, UnusedTestAndListBytes) {
    FinderMachine m;
    const std::string dir50 = "C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDE";  // 44 chars
    const std::string exactly50 = dir50 + "\\F.EXE";
    const std::string over50 = dir50 + "\\LONGNAME.EXE";
    ASSERT_EQ(50u, exactly50.size());
    std::string d = "C:";
    for (const char* part : {"ABCDEFGH", "ABCDEFGH", "ABCDEFGH", "ABCDEFGH", "ABCDE"}) {
        d += std::string("\\") + part;
        m.Dir(d);
    }
    for (const char* dir : {"C:\\H_MERV", "C:\\X", "C:\\X\\Y", "C:\\X\\Y\\H_MERV", "C:\\X\\Y\\H_MERV\\Z",
                            "C:\\XH_MERV"}) {
        m.Dir(dir);
    }
    struct F {
        std::string name;
        uint64_t size;
    };
    const F files[] = {
        {"C:\\A.EXE", 1},          {"C:\\B.EXE", 100},        {"C:\\C.EXE", 20},
        {"C:\\LOWER.EXE", 3},      {"C:\\NOTE.TXT", 5},       {exactly50, 1},
        {over50, 1},               {dir50 + "\\LONGNAMX.EXE", 1}, {dir50 + "\\ZZ.EXE", 4000},
        {"C:\\H_MERV\\LOG.EXE", 9}, {"C:\\X\\H_MERV.EXE", 50000}, {"C:\\X\\Y\\H_MERV\\Z\\DEEP.EXE", 9},
        {"C:\\XH_MERV\\K.EXE", 1234567},
    };
    for (const F& f : files) m.File(f.name, f.size);
    m.Table({
        {"C:\\A.EXE"},
        {"C:\\C.EXE", true},      // deleted: unused
        {"c:\\lower.exe"},        // not the finder's form: not found
        {exactly50},
        {over50.substr(0, 50)},   // the table's form of a longer name; LONGNAMX shares it
        {"C:\\NOTE.TXT"},
    });

    RunResult r = m.Run("*.EXE");
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ(Lines({"C:\\B.EXE", "C:\\C.EXE", "C:\\LOWER.EXE", dir50 + "\\ZZ.EXE", "C:\\X\\H_MERV.EXE",
                     "C:\\XH_MERV\\K.EXE"}),
              m.Read(kList));
    EXPECT_EQ(81u * 3 + 82u * 3, m.Read(kList).size());
    EXPECT_EQ("C:\\USAGE\\BRISDAL.EX_ created.", r.Row(2));
    EXPECT_EQ(CountLine("12", "6", "1,288,690"), r.Row(3));
    EXPECT_EQ("", r.Row(4));
}

// Hidden, system and read-only files are examined; hidden and read-only
// directories are walked, system ones not; a directory whose name matches
// the pattern is walked but never taken for a file.
TEST(FinderWalk, AttributesDecideWhatIsExamined) {
    FinderMachine m;
    m.File("C:\\HID.EXE", 0, kAttrHidden);
    m.File("C:\\SYS.EXE", 0, kAttrSystem);
    m.File("C:\\RO.EXE", 0, kAttrReadOnly);
    m.File("C:\\HS.EXE", 0, kAttrHidden | kAttrSystem);
    struct D {
        const char* name;
        uint8_t attrib;
    };
    for (const D& d : {D{"C:\\HIDDIR", kAttrHidden}, D{"C:\\SYSDIR", kAttrSystem},
                       D{"C:\\SYSHID", uint8_t(kAttrSystem | kAttrHidden)}, D{"C:\\RODIR", kAttrReadOnly},
                       D{"C:\\PROG.EXE", 0}}) {
        m.Dir(d.name, d.attrib);
        m.File(std::string(d.name) + "\\IN.EXE");
    }
    m.File("C:\\RODIR\\SECOND.EXE");
    m.Dir("C:\\RODIR\\INNER", kAttrReadOnly);  // read-only directory, walked
    m.File("C:\\RODIR\\INNER\\DEEP.EXE");
    m.Table({});
    m.Run("*.EXE");
    EXPECT_EQ(Lines({"C:\\HID.EXE", "C:\\HS.EXE", "C:\\RO.EXE", "C:\\SYS.EXE", "C:\\HIDDIR\\IN.EXE",
                     "C:\\PROG.EXE\\IN.EXE", "C:\\RODIR\\IN.EXE", "C:\\RODIR\\SECOND.EXE",
                     "C:\\RODIR\\INNER\\DEEP.EXE"}),
              m.Read(kList));
}

// Eight levels below the root are examined; the ninth prints "Too many
// levels" on its own row under the count line, and the display moves down.
TEST(FinderWalk, NineLevelsAndTheDisplayMovingDown) {
    FinderMachine m;
    m.File("C:\\A.EXE");
    std::string dir = "C:";
    std::vector<std::string> listed = {"C:\\A.EXE"};
    for (int level = 1; level <= 8; ++level) {
        dir += "\\L" + std::to_string(level);
        m.Dir(dir);
        m.File(dir + "\\F.EXE");
        listed.push_back(dir + "\\F.EXE");
    }
    const std::string deepest = dir + "\\F.EXE";
    for (const char* below : {"\\M1", "\\M2"}) {
        m.Dir(dir + below);
        m.File(dir + below + "\\F.EXE");
    }
    m.Dir(dir + "\\M1\\N");
    m.File(dir + "\\M1\\N\\F.EXE");
    m.Dir("C:\\Z");
    m.File("C:\\Z\\Z.EXE");
    listed.push_back("C:\\Z\\Z.EXE");
    m.Table({});

    RunResult r = m.Run("*.EXE");
    EXPECT_EQ(Lines(listed), m.Read(kList));
    EXPECT_EQ(deepest, r.Row(2));                          // last name before the limit
    EXPECT_EQ(CountLine("9", "9", "0"), r.Row(3));         // the earlier count line stays
    EXPECT_EQ("Too many levels", r.Row(4));                // for M1
    EXPECT_EQ("C:\\USAGE\\BRISDAL.EX_ created.", r.Row(5));  // M2's message, then Z's name line
    EXPECT_EQ(CountLine("10", "10", "0"), r.Row(6));
    EXPECT_EQ("", r.Row(7));
}

// Escape after a file: the list holds exactly the files met so far and no
// closing line is shown; a directory without matching files polls no key.
TEST(FinderWalk, EscapeDuringTheWalk) {
    FinderMachine m;
    m.File("C:\\A.EXE", 1);
    m.Dir("C:\\D1");
    m.File("C:\\D1\\OTHER.TXT");
    m.Dir("C:\\D2");
    m.File("C:\\D2\\B.EXE", 2);
    m.File("C:\\D2\\C.EXE", 4);
    m.Table({});
    RunResult r = m.Run("*.EXE", "2:27");
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ(Lines({"C:\\A.EXE", "C:\\D2\\B.EXE"}), m.Read(kList));
    EXPECT_EQ("C:\\D2\\B.EXE", r.Row(2));
    EXPECT_EQ(CountLine("2", "2", "3"), r.Row(3));
    EXPECT_EQ("", r.Row(4));
}

// An index entry whose record lies past the table's end (the table shrank
// after the index was built) counts as unused, although the record read
// just before it was an active one.
TEST(FinderWalk, EntryWhoseRecordCannotBeRead) {
    FinderMachine m;
    std::vector<UsageRecord> records;
    for (const char* name : {"C:\\A.EXE", "C:\\B.EXE", "C:\\C.EXE", "C:\\D.EXE"}) {
        m.File(name);
        records.push_back({name});
    }
    m.Table(records);
    m.Run("*.XYZ");  // builds the index over four records
    records.resize(2);
    m.Table(records);
    m.Run("*.EXE");
    EXPECT_EQ(Lines({"C:\\C.EXE", "C:\\D.EXE"}), m.Read(kList));
}

// Unused bytes past the 32-bit signed range keep adding up; a total wider
// than the mask shows "%" and its last twelve characters.
TEST(FinderWalk, UnusedBytesNeverWrap) {
    struct Case {
        std::vector<uint64_t> sizes;
        const char* shown;
    };
    const Case cases[] = {
        {{2147483648u}, "2,147,483,648"},
        {{3000000000u, 3000000000u, 999999999u}, "6,999,999,999"},
        {{4000000000u, 4000000000u, 4000000000u}, "%,000,000,000"},
    };
    for (const Case& c : cases) {
        FinderMachine m;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            m.File("C:\\F" + std::to_string(i) + ".EXE", c.sizes[i]);
        }
        m.Table({});
        RunResult r = m.Run("*.EXE");
        std::string n = std::to_string(c.sizes.size());
        EXPECT_EQ(CountLine(n, n, c.shown), r.Row(3));
    }
}

// More files than a 16-bit signed counter holds: the counts go on.
TEST(FinderWalk, CountsPastTheSixteenBitRange) {
    FinderMachine m;
    const int kTop = 33, kSub = 10, kPerDir = 100;
    for (int t = 0; t < kTop; ++t) {
        std::string top = "C:\\T" + std::to_string(t);
        m.Dir(top);
        for (int s = 0; s < kSub; ++s) {
            std::string dir = top + "\\S" + std::to_string(s);
            m.Dir(dir);
            for (int f = 0; f < kPerDir; ++f) m.File(dir + "\\F" + std::to_string(f) + ".EXE", 1);
        }
    }
    m.Table({});
    RunResult r = m.Run("*.EXE");
    EXPECT_EQ(CountLine("33000", "33000", "33,000"), r.Row(3));
    EXPECT_EQ(size_t(kTop) * kSub * kPerDir * 82, m.Read(kList).size());
}

}  // namespace
