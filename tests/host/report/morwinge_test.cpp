// Morwinge run as a program over a host drive C: in a temporary directory,
// with the clock fixed: STATS.TXT byte for byte, the final screen, the sort
// index's life and the early ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform.h"

namespace {

const std::string kBanner = "Morwinge v1.08 - Copyright (c) 1994 Davenolk Software";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// ------------------------------------------------------- fixture tables

struct Field {
    const char* name;
    char type;
    uint8_t width;
};
struct Row {
    bool deleted;
    std::vector<std::string> values;  // as stored, each exactly its field's width
};

// A dBASE III table: header, field descriptors, 0Dh, records, 1Ah.
std::string DbfBytes(const std::vector<Field>& fields, const std::vector<Row>& rows) {
    uint16_t recordLength = 1;
    for (const Field& f : fields) recordLength += f.width;
    uint16_t headerLength = uint16_t(32 + 32 * fields.size() + 1);
    std::string h(32, '\0');
    h[0] = 3;
    h[1] = 94, h[2] = 6, h[3] = 1;
    for (int i = 0; i < 4; ++i) h[4 + i] = char((rows.size() >> (8 * i)) & 0xFF);
    h[8] = char(headerLength & 0xFF), h[9] = char(headerLength >> 8);
    h[10] = char(recordLength & 0xFF), h[11] = char(recordLength >> 8);
    for (const Field& f : fields) {
        std::string d(32, '\0');
        for (size_t i = 0; f.name[i]; ++i) d[i] = f.name[i];
        d[11] = f.type;
        d[16] = char(f.width);
        h += d;
    }
    h += '\r';
    for (const Row& r : rows) {
        h += r.deleted ? '*' : ' ';
        for (size_t i = 0; i < fields.size(); ++i) {
            std::string v = r.values[i];
            v.resize(fields[i].width, ' ');
            h += v;
        }
    }
    h += '\x1a';
    return h;
}

const std::vector<Field> kUsageFields = {{"FILE_NAME", 'C', 50}, {"HITS", 'N', 6}, {"DATE", 'D', 8}};

// Equal counts (1, 2), a deleted record that would lead every order (3),
// blank count and date (4), a negative (5) and a fractional count (6), six
// digits and the latest date (7), a name twice with a blank date (8), dates
// in 1992, 1999 and 2000.
const std::vector<Row> kUsageRows = {
    {false, {"C:\\WORDPROC\\WP.EXE", "    12", "19920315"}},
    {false, {"C:\\DOS\\EDIT.COM", "    12", "19991231"}},
    {true, {"C:\\OLD\\GONE.EXE", "   999", "20010101"}},
    {false, {"C:\\GAMES\\DOOM.EXE", "      ", "        "}},
    {false, {"C:\\TOOLS\\NEG.EXE", "    -3", "20000101"}},
    {false, {"C:\\TOOLS\\HALF.EXE", "   2.5", "19991231"}},
    {false, {"C:\\COMMAND.COM", "999999", "20261219"}},
    {false, {"C:\\DOS\\EDIT.COM", "     1", "        "}},
};

// --------------------------------------------------------------- a run

struct RunResult {
    int exitCode = -1;
    std::vector<std::string> screen;  // rows, trailing blanks removed
    std::string stderrText;
};

class MorwingeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/morwinge_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        drive_ = pattern;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + drive_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    // H_MERV.INF in the root of C: naming `dataDir`, which is made (8.3
    // components below the root) when `make` is set.
    void UseDataDir(const std::string& dataDir, bool make = true) {
        WriteFile(drive_ + "/H_MERV.INF", dataDir + "\r\nmore lines are ignored\r\n");
        dataDir_ = dataDir;
        if (!make) return;
        std::string host = drive_;
        std::stringstream parts(dataDir.substr(3));
        std::string part;
        while (std::getline(parts, part, '\\')) {
            host += "/" + part;
            mkdir(host.c_str(), 0755);
        }
    }
    // Host path of a file in the data directory.
    std::string Data(const std::string& name) const {
        std::string host = drive_ + "/";
        for (char c : dataDir_.substr(3)) host += c == '\\' ? '/' : c;
        return host + "/" + name;
    }
    void WriteTable(const std::vector<Field>& fields, const std::vector<Row>& rows) {
        WriteFile(Data("DAVENOLK.DBF"), DbfBytes(fields, rows));
    }

    RunResult RunMorwinge(const std::vector<std::string>& args,
                          const std::vector<std::pair<const char*, const char*>>& env = {}) {
        std::string screenFile = drive_ + ".screen";
        std::string errFile = drive_ + ".err";
        pid_t pid = fork();
        if (pid == 0) {
            setenv("DOSDRIVE_C", drive_.c_str(), 1);
            setenv("DOSCLOCK", "2026-12-20 19:34:05", 1);
            setenv("DOSSCREEN", screenFile.c_str(), 1);
            for (const auto& [name, value] : env) setenv(name, value, 1);
            if (!freopen(errFile.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(126);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(MORWINGE_PATH));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(MORWINGE_PATH, argv.data());
            _exit(127);
        }
        RunResult run;
        int status = 0;
        waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::stringstream screen(ReadFile(screenFile));
        std::string row;
        while (std::getline(screen, row)) {
            while (!row.empty() && (row.back() == ' ' || row.back() == '\r')) row.pop_back();
            run.screen.push_back(row);
        }
        while (!run.screen.empty() && run.screen.back().empty()) run.screen.pop_back();
        run.stderrText = ReadFile(errFile);
        unlink(screenFile.c_str());
        unlink(errFile.c_str());
        return run;
    }

    std::string Golden(const std::string& name) {
        return ReadFile(std::string(GOLDEN_DIR) + "/" + name);
    }

    std::string drive_;
    std::string dataDir_;
};

// The screen of a run that ends on the progress row: the empty line, the
// banner and that row's last text.
std::vector<std::string> Screen(const std::string& lastRow) { return {"", kBanner, lastRow}; }

// ------------------------------------------------------------- the report

struct OrderCase {
    std::vector<std::string> args;
    const char* golden;
    const char* description;
};

TEST_F(MorwingeTest, EachOrderWritesItsReportAndClosingLine) {
    const OrderCase cases[] = {
        {{}, "by_name.txt", "file name."},
        {{"/A"}, "by_accesses.txt", "file access."},
        {{"x/d"}, "by_date.txt", "access date."},
        {{"/d", "/A"}, "by_accesses.txt", "file access."},
        {{"/D/n"}, "by_name.txt", "file name."},
    };
    UseDataDir("C:\\USAGE");
    WriteTable(kUsageFields, kUsageRows);
    std::string table = ReadFile(Data("DAVENOLK.DBF"));
    for (const OrderCase& c : cases) {
        std::string tail = c.args.empty() ? "" : c.args[0];
        SCOPED_TRACE("tail: " + tail);
        RunResult run = RunMorwinge(c.args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(ReadFile(Data("STATS.TXT")), Golden(c.golden));
        EXPECT_EQ(run.screen,
                  Screen(std::string("C:\\USAGE\\STATS.TXT Created...  7 entries sorted by ") +
                         c.description));
        EXPECT_FALSE(Exists(Data("MORWINGE.tmp")));
        EXPECT_EQ(ReadFile(Data("DAVENOLK.DBF")), table) << "the usage table is only read";
    }
}

// The DOSBox runs read the same table from a file and compare with the same
// golden reports.
TEST(MorwingeFixture, DosTableIsTheHostTable) {
    EXPECT_EQ(ReadFile(DOS_FIXTURE), DbfBytes(kUsageFields, kUsageRows));
}

TEST_F(MorwingeTest, EmptyTableGivesHeaderAndFooterOnly) {
    UseDataDir("C:\\USAGE");
    WriteTable(kUsageFields, {});
    RunResult run = RunMorwinge({"/A"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(Data("STATS.TXT")), Golden("empty.txt"));
    EXPECT_EQ(run.screen, Screen("C:\\USAGE\\STATS.TXT Created...  0 entries sorted by file access."));
    EXPECT_FALSE(Exists(Data("MORWINGE.tmp")));
}

TEST_F(MorwingeTest, OneRecordWithASevenDigitCount) {
    UseDataDir("C:\\USAGE");
    WriteTable({{"FILE_NAME", 'C', 50}, {"HITS", 'N', 8}, {"DATE", 'D', 8}, {"NOTE", 'C', 4}},
               {{false, {"C:\\APPS\\BIG.EXE", " 1234567", "20070506", "xxxx"}}});
    for (const char* tail : {"/N", "/A", "/D"}) {
        SCOPED_TRACE(tail);
        RunResult run = RunMorwinge({tail});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(ReadFile(Data("STATS.TXT")), Golden("one_record.txt"));
    }
}

// The count shown is the number sorted by: a HITS text with an exponent or
// a fraction comes out in its place in the order by accesses.
TEST_F(MorwingeTest, ShownCountsFollowTheOrderByAccesses) {
    UseDataDir("C:\\USAGE");
    const char* hits[] = {"     7", " 1.5e2", "    -2", "    99", "  2E+1", " -3e0", " 1e+2", "   1.4"};
    std::vector<Row> rows;
    for (const char* h : hits) rows.push_back({false, {std::string("C:\\") + h, h, "19940316"}});
    WriteTable(kUsageFields, rows);
    RunResult run = RunMorwinge({"/A"});
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> shown;
    std::string stats = ReadFile(Data("STATS.TXT"));
    for (size_t at = stats.find("C:\\"); at != std::string::npos; at = stats.find("C:\\", at + 1))
        shown.push_back(stats.substr(at + 50, 6));
    EXPECT_EQ((std::vector<std::string>{"   150", "   100", "    99", "    20", "     7", "     1", "    -2",
                                        "    -3"}),
              shown);
}

TEST_F(MorwingeTest, LeftOverSortIndexIsReplacedAndRemoved) {
    UseDataDir("C:\\USAGE");
    WriteTable(kUsageFields, kUsageRows);
    WriteFile(Data("MORWINGE.tmp"), std::string(3000, '\xff'));
    RunResult run = RunMorwinge({"/D"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(Data("STATS.TXT")), Golden("by_date.txt"));
    EXPECT_FALSE(Exists(Data("MORWINGE.tmp")));
}

TEST_F(MorwingeTest, ExistingReportIsReplaced) {
    UseDataDir("C:\\USAGE");
    WriteTable(kUsageFields, kUsageRows);
    WriteFile(Data("STATS.TXT"), std::string(5000, 'x'));
    RunResult run = RunMorwinge({});
    EXPECT_EQ(ReadFile(Data("STATS.TXT")), Golden("by_name.txt"));
}

// ------------------------------------------------------------ early ends

TEST_F(MorwingeTest, MissingTableLeavesAnEmptyReport) {
    UseDataDir("C:\\USAGE");
    WriteFile(Data("STATS.TXT"), "an earlier report\r\n");
    RunResult run = RunMorwinge({});
    EXPECT_EQ(run.exitCode, kFailedUsageTable);
    EXPECT_EQ(run.screen, Screen("C:\\USAGE\\DAVENOLK.DBF not found."));
    ASSERT_TRUE(Exists(Data("STATS.TXT")));
    EXPECT_EQ(ReadFile(Data("STATS.TXT")), "");
    EXPECT_FALSE(Exists(Data("MORWINGE.tmp")));
}

// A data directory of exactly `length` characters: C:\ and 8-character
// directory names, the last one shorter as needed.
std::string DirOfLength(size_t length) {
    std::string dir = "C:";
    int n = 0;
    while (dir.size() < length) {
        std::string part = "\\D" + std::to_string(1000000 + n++);
        dir += part.substr(0, std::min(part.size(), length - dir.size()));
    }
    return dir;
}

TEST_F(MorwingeTest, PathLimitOf64Characters) {
    struct Case {
        size_t dirLength;
        bool reportMade;
        const char* ending;  // of the screen's last row
    } cases[] = {
        {51, true, " Created...  7 entries sorted by file name."},
        {52, true, "\\DAVENOLK.DBF not found."},
        {54, true, "\\DAVENOLK.DBF not found."},
        {55, false, "\\STATS.TXT"},
        {60, false, "\\STATS.TXT"},
    };
    for (const Case& c : cases) {
        std::string dir = DirOfLength(c.dirLength);
        ASSERT_EQ(dir.size(), c.dirLength);
        SCOPED_TRACE(dir);
        UseDataDir(dir);
        WriteTable(kUsageFields, kUsageRows);
        RunResult run = RunMorwinge({});
        EXPECT_EQ(run.exitCode, !c.reportMade ? kFailedFile : c.dirLength > 51 ? kFailedUsageTable : 0);
        // The progress row and, for a long closing line, the row it wraps into.
        ASSERT_GE(run.screen.size(), 3u);
        std::string last;
        for (size_t row = 2; row < run.screen.size(); ++row) last += run.screen[row];
        if (c.reportMade) {
            EXPECT_EQ(last.substr(0, dir.size()), dir);
            EXPECT_TRUE(Exists(Data("STATS.TXT")));
        } else {
            EXPECT_EQ(last.substr(0, 24), "  Unable to create file ");
            EXPECT_EQ(last.substr(24), dir + "\\STATS.TXT");
            EXPECT_FALSE(Exists(Data("STATS.TXT")));
        }
        EXPECT_EQ(last.substr(last.size() - std::string(c.ending).size()), c.ending);
        EXPECT_FALSE(Exists(Data("MORWINGE.tmp")));
    }
}

TEST_F(MorwingeTest, ReportThatCannotBeCreated) {
    // A directory in the report's place, a read-only report, a data
    // directory that is not there, and one on a drive with no disk.
    UseDataDir("C:\\USAGE");
    WriteTable(kUsageFields, kUsageRows);
    mkdir(Data("STATS.TXT").c_str(), 0755);
    RunResult run = RunMorwinge({});
    EXPECT_EQ(run.exitCode, kFailedFile);
    EXPECT_EQ(run.screen, Screen("  Unable to create file C:\\USAGE\\STATS.TXT"));
    EXPECT_FALSE(Exists(Data("MORWINGE.tmp")));

    // A read-only report of an earlier run stays as it was.
    rmdir(Data("STATS.TXT").c_str());
    WriteFile(Data("STATS.TXT"), "an earlier report\r\n");
    chmod(Data("STATS.TXT").c_str(), 0444);
    run = RunMorwinge({});
    EXPECT_EQ(run.exitCode, kFailedFile);
    EXPECT_EQ(run.screen, Screen("  Unable to create file C:\\USAGE\\STATS.TXT"));
    EXPECT_EQ(ReadFile(Data("STATS.TXT")), "an earlier report\r\n");

    UseDataDir("C:\\NOWHERE", false);
    run = RunMorwinge({"/A"});
    EXPECT_EQ(run.exitCode, kFailedFile);
    EXPECT_EQ(run.screen, Screen("  Unable to create file C:\\NOWHERE\\STATS.TXT"));

    // A drive that is not ready: the critical error is answered without a
    // prompt and the create and open fail.
    UseDataDir("D:\\USAGE", false);
    std::string missing = drive_ + ".nodisk";
    run = RunMorwinge({}, {{"DOSDRIVE_D", missing.c_str()}});
    EXPECT_EQ(run.exitCode, kFailedFile);
    EXPECT_EQ(run.screen, Screen("  Unable to create file D:\\USAGE\\STATS.TXT"));
}

TEST_F(MorwingeTest, SortIndexNeverMadeEndsWithTheRunTimeErrorAtItsDelete) {
    // One kit file at a time: the table takes it and the sort index is never
    // created, so the report has no lines and deleting the index fails.
    UseDataDir("C:\\USAGE");
    WriteTable(kUsageFields, kUsageRows);
    RunResult run = RunMorwinge({"/A"}, {{"DBFILES", "1"}});
    EXPECT_EQ(ReadFile(Data("STATS.TXT")), Golden("empty.txt"));
    EXPECT_EQ(run.screen, (std::vector<std::string>{"", kBanner, "Writing line:",
                                                    "Runtime error 53: File not found"}));
    EXPECT_EQ(run.exitCode, 53);
}

TEST_F(MorwingeTest, MissingSystemFile) {
    RunResult run = RunMorwinge({});
    EXPECT_EQ(run.exitCode, kFailedNoSystemFile);
    EXPECT_EQ(run.screen,
              (std::vector<std::string>{"", kBanner, "", "Cannot find system file... Run GOVERTAN"}));
}

}  // namespace
