// Brisdal's main flow: command line, drive check, the unused list's name,
// the failure messages, the closing line, and the usage index built once,
// kept, reused and never left half built.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "finder_machine.h"
#include "platform.h"

namespace {

const char kList[] = "C:\\USAGE\\BRISDAL.EX_";
const char kIndex[] = "C:\\USAGE\\DAVENOLK.NDX";
const char kBuildFile[] = "C:\\USAGE\\~DAVENOL.NDX";
// The kit's scratch file for a build that does not fit its pool.
const char kBuildScratch[] = "C:\\USAGE\\~~DAVENO.NDX";

std::vector<std::string> ListsIn(const FinderMachine& m) {
    std::vector<std::string> lists;
    for (const std::string& name : m.List("C:\\USAGE")) {
        if (name.rfind("BRISDAL", 0) == 0) lists.push_back(name);
    }
    return lists;
}

TEST(FinderMainFlow, ListExtensionFollowsThePattern) {
    struct Case {
        const char* tail;
        const char* list;  // host name of the list made in C:\USAGE
    };
    const Case cases[] = {
        {"", "BRISDAL.TXT"},
        {"*.*", "BRISDAL.TXT"},
        {"*.EXE", "BRISDAL.EX_"},
        {"command.com", "BRISDAL.C_M"},  // lower case typed: same as upper case
        {"C:*.COM", "BRISDAL.C_M"},
        {"*.BAT", "BRISDAL.B_T"},
        {"*.DOC", "BRISDAL.DOC"},
        {"*.D*", "BRISDAL.D%"},
        {"*.?XE", "BRISDAL.-XE"},
        {"*.?x?", "BRISDAL.-X-"},
        {"A*.*X", "BRISDAL.TXT"},
        {"*.ABCD", "BRISDAL.ABC"},       // the dot and at most three characters
        // Blanks and tabs after the pattern (the shell leaves one before a
        // redirection) are not part of it; no list gets a program's extension.
        {"*.EXE ", "BRISDAL.EX_"},
        {"*.COM \t ", "BRISDAL.C_M"},
        {"*.bat\t", "BRISDAL.B_T"},
        {"*.COMX", "BRISDAL.C_M"},
        {"*.EXE?", "BRISDAL.EX_"},
        {"*.DOC ", "BRISDAL.DOC"},
        {"*.", "BRISDAL"},               // the dot alone: DOS drops it
        {"*", "BRISDAL"},                // no dot: the list has no extension
        {"C:", "BRISDAL.TXT"},           // a bare drive: every file, as "*.*"
    };
    FinderMachine m;
    m.Table({});
    for (const Case& c : cases) {
        for (const std::string& old : ListsIn(m)) m.Remove("C:\\USAGE\\" + old);
        RunResult r = m.Run(c.tail);
        EXPECT_EQ(0, r.exitCode) << c.tail;
        EXPECT_EQ(std::vector<std::string>{c.list}, ListsIn(m)) << "tail \"" << c.tail << "\"";
    }
}

// Every file of the data directory with its bytes.
std::vector<std::string> DataFiles(const FinderMachine& m) {
    std::vector<std::string> files;
    for (const std::string& name : m.List("C:\\USAGE")) {
        std::string path = "C:\\USAGE\\" + name;
        files.push_back(name + "=" + (m.Exists(path + "\\.") ? "<dir>" : m.Read(path)));
    }
    return files;
}

TEST(FinderMainFlow, FailuresEndWithTheirMessageAndCreateNothing) {
    struct Case {
        const char* name;
        const char* tail;
        int row;
        const char* message;
        int exitCode;  // the host's status for the kind of failure
        void (*setUp)(FinderMachine&);
    };
    const Case cases[] = {
        {"drive that does not exist", "Q:*.EXE", 2, "Scanning disk...Invalid drive specified.",
         kFailedDrive, [](FinderMachine& m) { m.Table({}); }},
        {"drive in lower case", "q:*.exe", 2, "Scanning disk...Invalid drive specified.",
         kFailedDrive, [](FinderMachine& m) { m.Table({}); }},
        // A drive whose directory is missing: the list of an earlier run stays.
        {"drive not ready", "D:*.EXE", 2, "Scanning disk...Drive D: is not ready.", kFailedDrive,
         [](FinderMachine& m) {
             m.Table({});
             m.Write(kList, ListLine("D:\\OLD.EXE"));
             ASSERT_EQ(0, rmdir((m.root + "/D").c_str()));
         }},
        // What a shell leaves of an unquoted *.EXE: no list named after it.
        {"several patterns", "A.EXE B.EXE", 2, "Scanning disk...Give one pattern only.",
         kFailedCommandLine, [](FinderMachine& m) { m.Table({}); }},
        {"no usage table", "*.EXE", 3, "C:\\USAGE\\DAVENOLK.DBF  not found.", kFailedUsageTable,
         [](FinderMachine&) {}},
        {"list cannot be created", "*.EXE", 3, "  Unable to create file C:\\USAGE\\BRISDAL.EX_",
         kFailedFile,
         [](FinderMachine& m) {
             m.Table({});
             m.Dir("C:\\USAGE\\BRISDAL.EX_");
         }},
        {"no system file", "*.EXE", 4, "Cannot find system file... Run GOVERTAN", kFailedNoSystemFile,
         [](FinderMachine& m) {
             m.Table({});
             m.Remove("C:\\H_MERV.INF");
         }},
    };
    for (const Case& c : cases) {
        FinderMachine m;
        c.setUp(m);
        std::vector<std::string> before = DataFiles(m);
        RunResult r = m.Run(c.tail);
        EXPECT_EQ(c.exitCode, r.exitCode) << c.name;
        EXPECT_EQ("", r.Row(0)) << c.name;
        EXPECT_EQ(0u, r.Row(1).rfind("Brisdal v1.08 - ", 0)) << c.name;
        EXPECT_EQ(c.message, r.Row(c.row)) << c.name;
        EXPECT_EQ("", r.Row(c.row + 1)) << c.name;
        EXPECT_EQ(before, DataFiles(m)) << c.name << ": something was created or changed";
    }
}

TEST(FinderMainFlow, ClosingLineVariants) {
    struct Case {
        const char* tail;
        std::string row2;
        std::string row3;
    };
    const std::string longPattern = "\\NOSUCHDIRECTORYNAME\\ANOTHERLONGDIRNAME\\MORE\\*.XYZ";
    const std::string blanksPattern = "NOSUCH*.XYZ" + std::string(40, ' ');
    const std::string longText = "No files found matching filespec " + longPattern + ".";
    const std::string blanksText = "No files found matching filespec " + blanksPattern + ".";
    const Case cases[] = {
        // A matching file (used, so the list stays empty): "created."; its
        // blanks cover the longer name line below it.
        {"*.EXE", "C:\\USAGE\\BRISDAL.EX_ created.",
         "Files found:      1   Unused:      0   Unused bytes:             0"},
        {"NOSUCH*.XYZ", "No files found matching filespec NOSUCH*.XYZ.", ""},
        {"c:nosuch*.xyz", "No files found matching filespec NOSUCH*.XYZ.", ""},
        // Over 80 columns: the text runs on into the next row, no blanks
        // added; blanks typed after the pattern stay part of it.
        {longPattern.c_str(), longText.substr(0, 80), longText.substr(80)},
        {blanksPattern.c_str(), "No files found matching filespec NOSUCH*.XYZ", blanksText.substr(80)},
    };
    const std::string used = "C:\\SOMEWHAT\\LONGER\\DIRNAMES\\USED.EXE";
    FinderMachine m;
    m.Dir("C:\\SOMEWHAT");
    m.Dir("C:\\SOMEWHAT\\LONGER");
    m.Dir("C:\\SOMEWHAT\\LONGER\\DIRNAMES");
    m.File(used, 10);
    m.Table({{used}});
    for (const Case& c : cases) {
        RunResult r = m.Run(c.tail);
        EXPECT_EQ(c.row2, r.Row(2)) << c.tail;
        EXPECT_EQ(c.row3, r.Row(3)) << c.tail;
        EXPECT_EQ("", r.Row(4)) << c.tail;
    }
    EXPECT_EQ("", m.Read(kList));
}

// The unused list being written is no file of the user's: the walk never
// meets it, however the system file spells the data directory, while every
// other file of that name or of that directory is examined as any other.
TEST(FinderMainFlow, TheWalkSkipsTheUnusedListItself) {
    struct Case {
        const char* dataDirectory;  // as the system file has it
        const char* tail;
        std::string closing;
        std::vector<std::string> list;
    };
    const std::string none = "No files found matching filespec *.ZZZ.";
    const Case cases[] = {
        {"C:\\USAGE", "*.ZZZ", none, {}},
        {"c:\\usage", "*.zzz", none, {}},
        {"\\USAGE", "*.ZZZ", none, {}},
        {"USAGE", "*.ZZZ", none, {}},
        {"C:\\USAGE\\..\\USAGE", "*.ZZZ", none, {}},
        // Another directory's file of the same name, and an older list of
        // another pattern, are files like any other.
        {"C:\\USAGE", "*.*", "C:\\USAGE\\BRISDAL.TXT created.",
         {"C:\\OTHER\\BRISDAL.TXT", "C:\\USAGE\\BRISDAL.C_M"}},
        // The list on another drive: C:\USAGE\BRISDAL.ZZZ is only a file.
        {"D:\\USAGE", "C:*.ZZZ", "D:\\USAGE\\BRISDAL.ZZZ created.", {"C:\\USAGE\\BRISDAL.ZZZ"}},
    };
    for (const Case& c : cases) {
        FinderMachine m;
        m.Write("C:\\H_MERV.INF", std::string(c.dataDirectory) + "\r\n");
        m.Dir("D:\\USAGE");
        m.Table({});
        WriteUsageTable(m.Host("D:\\USAGE\\DAVENOLK.DBF"), {});
        m.Dir("C:\\OTHER");
        m.File("C:\\OTHER\\BRISDAL.TXT");
        m.File("C:\\USAGE\\BRISDAL.C_M");
        m.File("C:\\USAGE\\BRISDAL.ZZZ");  // a list of an earlier run
        RunResult r = m.Run(c.tail);
        EXPECT_EQ(c.closing, r.Row(2)) << c.dataDirectory << " " << c.tail;
        std::string listName = c.closing == none ? "C:\\USAGE\\BRISDAL.ZZZ" : c.closing.substr(0, c.closing.find(' '));
        std::string list = m.Read(listName);
        for (const std::string& name : c.list) {
            EXPECT_NE(std::string::npos, list.find(ListLine(name))) << c.dataDirectory << ": " << name;
        }
        EXPECT_EQ(std::string::npos, list.find(ListLine(listName))) << c.dataDirectory << ": the list itself";
    }
}

// The index is built from every record, deleted ones included, kept, and
// used unchanged by later runs even when the table has moved on.
TEST(FinderUsageIndex, BuiltOnceKeptAndReusedUnchanged) {
    FinderMachine m;
    m.File("C:\\A.EXE");
    m.File("C:\\B.EXE");
    m.File("C:\\C.EXE");
    std::vector<UsageRecord> records = {{"C:\\B.EXE"}, {"C:\\A.EXE", true}, {"C:\\C.EXE"}};
    m.Table(records);

    m.Run("*.EXE");
    ASSERT_TRUE(m.Exists(kIndex));
    EXPECT_FALSE(m.Exists(kBuildFile));
    const std::string pad(50 - 8, ' ');
    EXPECT_EQ((std::vector<std::string>{"C:\\A.EXE" + pad + "|2", "C:\\B.EXE" + pad + "|1",
                                        "C:\\C.EXE" + pad + "|3"}),
              IndexEntries(m.Host(kIndex)));
    EXPECT_EQ(ListLine("C:\\A.EXE"), m.Read(kList));
    std::string built = m.Read(kIndex);

    // A record added after the build is not in the kept index: its file
    // counts as unused, and the index stays as it was.
    m.File("C:\\D.EXE");
    records.push_back({"C:\\D.EXE"});
    m.Table(records);
    RunResult r = m.Run("*.EXE");
    EXPECT_EQ(ListLine("C:\\A.EXE") + ListLine("C:\\D.EXE"), m.Read(kList));
    EXPECT_EQ(built, m.Read(kIndex));
    EXPECT_EQ("C:\\USAGE\\BRISDAL.EX_ created.", r.Row(2));
}

TEST(FinderUsageIndex, EscapeDuringTheBuildLeavesNoIndex) {
    FinderMachine m;
    std::vector<UsageRecord> records;
    for (char c = 'A'; c <= 'E'; ++c) {
        std::string name = std::string("C:\\") + c + ".EXE";
        m.File(name);
        records.push_back({name});
    }
    m.Table(records);
    RunResult r = m.Run("*.EXE", "2:27");
    EXPECT_EQ(kFailedCutShort, r.exitCode);
    EXPECT_EQ("Indexing record:   2 of 5", r.Row(2));
    EXPECT_EQ("", r.Row(3));  // no closing line
    EXPECT_EQ("", m.Read(kList));
    EXPECT_FALSE(m.Exists(kIndex));
    EXPECT_FALSE(m.Exists(kBuildFile));

    // The next run builds the whole index again.
    m.Run("*.EXE");
    EXPECT_EQ(5u, IndexEntries(m.Host(kIndex)).size());
    EXPECT_EQ("", m.Read(kList));
}

// A build too big for the kit's pool sorts through a scratch file; Escape
// leaves neither it nor an index, and the next run's index has every record.
TEST(FinderUsageIndex, EscapeDuringABigBuildLeavesNoFileBehind) {
    FinderMachine m;
    std::vector<UsageRecord> records;
    for (int i = 0; i < 300; ++i) records.push_back({"C:\\OLD\\F" + std::to_string(i) + ".EXE"});
    m.Table(records);
    m.File("C:\\A.EXE");
    setenv("DBPOOL", "1", 1);
    RunResult r = m.Run("*.EXE", "250:27");
    EXPECT_EQ("Indexing record:   250 of 300", r.Row(2));
    EXPECT_EQ((std::vector<std::string>{"BRISDAL.EX_", "DAVENOLK.DBF"}), m.List("C:\\USAGE"));
    m.Run("*.EXE");
    unsetenv("DBPOOL");
    EXPECT_EQ(300u, IndexEntries(m.Host(kIndex)).size());
    EXPECT_EQ((std::vector<std::string>{"BRISDAL.EX_", "DAVENOLK.DBF", "DAVENOLK.NDX"}), m.List("C:\\USAGE"));
}

// A run killed during the build leaves its work under "~" names only (the
// build file and the kit's scratch file); the next run replaces them, or
// removes them when an index exists by then.
TEST(FinderUsageIndex, LeftOverBuildFileIsNeverTrusted) {
    FinderMachine m;
    m.File("C:\\A.EXE");
    m.File("C:\\B.EXE");
    m.Table({{"C:\\A.EXE"}});
    m.Write(kBuildFile, std::string(1024, 'x'));
    m.Write(kBuildScratch, std::string(1000, 'y'));
    m.Run("*.EXE");
    EXPECT_EQ(1u, IndexEntries(m.Host(kIndex)).size());
    EXPECT_FALSE(m.Exists(kBuildFile));
    EXPECT_FALSE(m.Exists(kBuildScratch));
    EXPECT_EQ(ListLine("C:\\B.EXE"), m.Read(kList));

    m.Write(kBuildFile, std::string(1024, 'x'));
    m.Write(kBuildScratch, std::string(1000, 'y'));
    m.Run("*.EXE");
    EXPECT_FALSE(m.Exists(kBuildFile));
    EXPECT_FALSE(m.Exists(kBuildScratch));
    EXPECT_EQ(ListLine("C:\\B.EXE"), m.Read(kList));
}

// A table the kit refuses (not a usage table, or one it may not open): no
// file can be found used, so the run ends with one line before the walk,
// and the list of the last run keeps its bytes; no empty index is kept to
// mislead the runs after the table is mended.
TEST(FinderUsageIndex, TableTheKitRefuses) {
    FinderMachine m;
    m.File("C:\\A.EXE", 7);
    m.File("C:\\B.EXE", 3);
    m.Table({{"C:\\A.EXE"}});
    m.Run("*.EXE");
    ASSERT_EQ(ListLine("C:\\B.EXE"), m.Read(kList));
    m.Remove(kIndex);

    m.Table({{"C:\\A.EXE"}}, TableShape{2, 50});
    RunResult r = m.Run("*.EXE");
    EXPECT_EQ(kFailedUsageTable, r.exitCode);
    EXPECT_EQ("C:\\USAGE\\DAVENOLK.DBF  cannot be opened.", r.Row(3));
    EXPECT_EQ("", r.Row(4));
    EXPECT_EQ(ListLine("C:\\B.EXE"), m.Read(kList));
    EXPECT_FALSE(m.Exists(kIndex));

    m.Table({{"C:\\A.EXE"}, {"C:\\B.EXE"}});
    m.Run("*.EXE");
    EXPECT_EQ("", m.Read(kList));
}

// Byte `at` of entry `entry` of page `page` of an NDX file of 50-character
// keys (60-byte entries: child, record number, key).
char& EntryByte(std::string& index, size_t page, size_t entry, size_t at) {
    return index[page * 512 + 4 + entry * 60 + at];
}

// An index the kit refuses, or whose pages are damaged, is never looked up:
// the run builds the index again from the table (a damaged leaf holding
// C:\A.EXE made it unused).
TEST(FinderUsageIndex, RefusedOrDamagedIndexIsBuiltAgain) {
    // 40 records: five leaves (pages 1 to 5, in key order) under a root of
    // four keys (page 6); C:\A.EXE, the lowest key, is in page 1.
    std::vector<UsageRecord> records{{"C:\\A.EXE"}};
    for (int i = 10; i < 49; ++i) records.push_back({"C:\\OLD\\F" + std::to_string(i) + ".EXE"});
    const size_t kLeaf = 1, kRoot = 6, kKeyAt = 8;
    struct Case {
        const char* what;
        void (*spoil)(std::string& index);
    };
    const Case cases[] = {
        {"empty file", [](std::string& x) { x.clear(); }},
        {"not an index", [](std::string& x) { x.assign(1024, 'j'); }},
        {"leaf key count 200", [](std::string& x) { x[kLeaf * 512] = char(200); }},
        {"leaf keys out of order", [](std::string& x) { EntryByte(x, kLeaf, 0, kKeyAt + 3) = '~'; }},
        {"leaf entry with a child", [](std::string& x) { EntryByte(x, kLeaf, 0, 0) = 2; }},
        {"branch key count 9", [](std::string& x) { x[kRoot * 512] = 9; }},
        {"branch keys out of order", [](std::string& x) { EntryByte(x, kRoot, 0, kKeyAt + 3) = '~'; }},
        {"branch child past the file", [](std::string& x) { EntryByte(x, kRoot, 0, 1) = 0x40; }},
    };
    for (const Case& c : cases) {
        FinderMachine m;
        m.File("C:\\A.EXE");
        m.File("C:\\B.EXE");
        m.Table(records);
        m.Run("*.EXE");
        const std::string built = m.Read(kIndex);
        ASSERT_EQ(7u * 512, built.size());
        ASSERT_EQ(char(kRoot), built[0]);
        std::string index = built;
        c.spoil(index);
        m.Write(kIndex, index);

        m.Run("*.EXE");
        EXPECT_EQ(ListLine("C:\\B.EXE"), m.Read(kList)) << c.what;
        EXPECT_EQ(built, m.Read(kIndex)) << c.what;
        EXPECT_EQ((std::vector<std::string>{"BRISDAL.EX_", "DAVENOLK.DBF", "DAVENOLK.NDX"}), m.List("C:\\USAGE"))
            << c.what;
    }
}

// Every way out gives the user the current drive and both drives' current
// directories back; the drive walked is C: whatever drive is current.
TEST(FinderMainFlow, DriveAndDirectoriesRestoredOnEveryEnd) {
    struct Case {
        const char* name;
        bool indexFirst;
        const char* keys;
        std::vector<std::string> list;
        int cursorRow;  // after Escape: the row below the counter, column 1; -1 = not looked at
    };
    const Case cases[] = {
        {"ordinary end", true, "", {"C:\\A.EXE", "C:\\SUB\\B.EXE"}, -1},
        {"Escape during the build", false, "1:27", {}, 3},
        {"Escape during the walk", true, "1:27", {"C:\\A.EXE"}, 4},
    };
    for (const Case& c : cases) {
        FinderMachine m;
        m.File("C:\\A.EXE");
        m.Dir("C:\\SUB");
        m.File("C:\\SUB\\B.EXE");
        m.Dir("D:\\WORK");
        m.File("D:\\WORK\\ON_D.EXE");
        m.Table({{"C:\\OTHER.EXE"}});
        if (c.indexFirst) m.Run("C:*.XYZ");

        uint8_t drive = 0xFF, row = 0xFF, col = 0xFF;
        char onC[64] = "?", onD[64] = "?";
        m.RunHere(
            "*.EXE", c.keys,
            [] {
                DosSelectDisk(3);
                (void)DosChangeDir("D:\\WORK");  // not what this checks
                (void)DosChangeDir("C:\\SUB");  // not what this checks
            },
            [&] {
                drive = DosCurrentDisk();
                (void)DosGetCurrentDir(3, onC);  // not what this checks
                (void)DosGetCurrentDir(4, onD);  // not what this checks
                BiosGetCursor(&row, &col);
            });
        EXPECT_EQ(3, drive) << c.name;
        EXPECT_STREQ("SUB", onC) << c.name;
        EXPECT_STREQ("WORK", onD) << c.name;
        if (c.cursorRow >= 0) {
            EXPECT_EQ(c.cursorRow, row) << c.name << ": the prompt would land on the counter";
            EXPECT_EQ(0, col) << c.name;
        }
        std::string expected;
        for (const std::string& name : c.list) expected += ListLine(name);
        EXPECT_EQ(expected, m.Read(kList)) << c.name;
    }
}

}  // namespace
