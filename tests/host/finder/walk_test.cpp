// Brisdal's walk: the unused test, the unused list's bytes in walk order,
// the attributes that decide what is examined, the nine-level limit and its
// display, Escape, and counters past the 16-bit range.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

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
    EXPECT_EQ(kFailedCutShort, r.exitCode);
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
        {{1000000005u}, "1,000,000,005"},  // the units' leading zeros
        {{999999999u, 1u}, "1,000,000,000"},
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

// A link back up the tree (BIN\\UP leading to the root, BIN\\DEEP\\BACK to
// BIN) is never entered: each file is met once, under its own name, and
// used files stay used.
TEST(FinderWalk, LinksBackUpTheTreeAreNotEntered) {
    FinderMachine m;
    m.File("C:\\A.EXE");
    m.Dir("C:\\BIN");
    m.File("C:\\BIN\\B.EXE");
    m.Dir("C:\\BIN\\DEEP");
    m.File("C:\\BIN\\DEEP\\C.EXE");
    ASSERT_EQ(0, symlink("..", m.Host("C:\\BIN\\UP").c_str()));
    ASSERT_EQ(0, symlink("..", m.Host("C:\\BIN\\DEEP\\BACK").c_str()));
    m.Table({{"C:\\A.EXE"}, {"C:\\BIN\\B.EXE"}});
    RunResult r = m.Run("*.EXE");
    EXPECT_EQ(Lines({"C:\\BIN\\DEEP\\C.EXE"}), m.Read(kList));
    EXPECT_EQ(CountLine("3", "1", "0"), r.Row(3));
}

// Directories bigger than DOS memory holds names for (640 KB here: a
// paragraph a name), up to past the 65,536 entries a 16-bit position
// reaches: listed and examined part after part, the list and the display
// as for any directory; Escape ends the run while a pass is still counting.
class FinderHugeDirectory : public ::testing::Test {
protected:
    // The files of C:\BIG: F00000.EXE on, every 5,000th in the usage table.
    static void MakeFiles(FinderMachine& m, int from, int to) {
        for (int i = from; i < to; ++i) {
            std::string host = m.Host(Name(i));
            int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(fd, 0) << host;
            close(fd);
        }
    }
    static std::string Name(int i) {
        char name[32];
        snprintf(name, sizeof name, "C:\\BIG\\F%05d.EXE", i);
        return name;
    }
    static std::string Expected(int count, int used) {
        std::string bytes;
        for (int i = 0; i < count; ++i)
            if (i % used != 0) bytes += ListLine(Name(i));
        return bytes;
    }
};

TEST_F(FinderHugeDirectory, FilesInPartsPastSixteenBits) {
    FinderMachine m;
    m.Dir("C:\\BIG");
    const int kUsed = 5000;
    std::vector<UsageRecord> records;
    for (int i = 0; i < 70000; i += kUsed) records.push_back({Name(i)});
    m.Table(records);
    struct Step {
        int files;
        const char* found;
        const char* unused;
    };
    int made = 0;
    for (Step step : {Step{40000, "40000", "39992"}, Step{70000, "70000", "69986"}}) {
        MakeFiles(m, made, step.files);
        made = step.files;
        RunResult r = m.Run("*.EXE");
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ("C:\\USAGE\\BRISDAL.EX_ created.", r.Row(2));
        EXPECT_EQ(CountLine(step.found, step.unused, "0"), r.Row(3));
        EXPECT_TRUE(m.Read(kList) == Expected(step.files, kUsed)) << "list of " << step.files << " files";
    }
    // Escape at the first poll, which comes while the files are counted.
    RunResult r = m.Run("*.EXE", "1:27");
    EXPECT_EQ(kFailedCutShort, r.exitCode);
    EXPECT_EQ("", m.Read(kList));
    for (const std::string& row : r.screen) EXPECT_EQ(std::string::npos, row.find("BIG")) << row;
}

// Subdirectories in parts: a list of them is kept while the walk goes
// below (at most half of DOS memory), so 25,000 take two parts, the second
// listed from the directory again after the walk has been below it.
TEST(FinderWalk, SubdirectoriesInParts) {
    FinderMachine m;
    m.Dir("C:\\MANY");
    const int kDirs = 25000;
    char name[32];
    for (int i = 0; i < kDirs; ++i) {
        snprintf(name, sizeof name, "/MANY/D%05d", i);
        ASSERT_EQ(0, mkdir((m.Host("C:") + name).c_str(), 0755)) << name;
    }
    std::vector<std::string> files = {"C:\\Z.EXE"};  // the root's files come first
    for (int i : {0, 12345, 19999, 20000, kDirs - 1}) {
        snprintf(name, sizeof name, "C:\\MANY\\D%05d\\F.EXE", i);
        m.File(name);
        files.push_back(name);
    }
    m.File("C:\\Z.EXE");
    m.Table({});
    RunResult r = m.Run("*.EXE");
    EXPECT_EQ(Lines(files), m.Read(kList));
    EXPECT_EQ(CountLine("6", "6", "0"), r.Row(3));
}

}  // namespace
