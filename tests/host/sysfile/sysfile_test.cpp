// The system-file lookup of both variants over a table of drive set-ups:
// which file wins, what of its first line becomes the data directory, and
// how a missing, empty or odd system file ends the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>

#include "platform.h"
#include "subprocess.h"

namespace {

const char kLoggerMissing[] = "\nCannot find system file... Run PELDRANE\n";
const char kReportingMissing[] = "\nCannot find system file... Run GOVERTAN\n";

// Drive A: is a/, drive C: is c/ of the case's temporary directory.
struct Case {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::map<std::string, std::string> env;  // beyond DOSDRIVE_A and DOSDRIVE_C
    const char* logger;     // stdout of the logger variant
    const char* reporting;  // stdout of the reporting variant
    int reportingExit;      // the logger ends with 0 or, without a system file, as this
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void SetDosAttrib(const std::string& path, const std::string& value) {
    ASSERT_EQ(setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0), 0);
}

const Case kCases[] = {
    {"BootAWithFileOnAAndC",
     [](const TempDir& t) {
         t.Write("a/H_MERV.INF", "A:\\DATA\r\n");
         t.Write("c/H_MERV.INF", "C:\\DATA\r\n");
     },
     {{"DOSBOOT", "A"}}, "[A:\\DATA]\n", "[A:\\DATA]\n", 0},
    {"BootAWithoutFileUsesC", [](const TempDir& t) { t.Write("c/H_MERV.INF", "C:\\DATA\r\n"); },
     {{"DOSBOOT", "A"}}, "[C:\\DATA]\n", "[C:\\DATA]\n", 0},
    {"BootCIsTestedTwiceAndFound", [](const TempDir& t) { t.Write("c/h_merv.inf", "C:\\DATA\r\n"); },
     {}, "[C:\\DATA]\n", "[C:\\DATA]\n", 0},
    {"OldDosSearchesOnlyC",
     [](const TempDir& t) {
         t.Write("a/H_MERV.INF", "A:\\DATA\r\n");
         t.Write("c/H_MERV.INF", "C:\\DATA\r\n");
     },
     {{"DOSBOOT", "A"}, {"DOSVERSION", "3.3"}}, "[C:\\DATA]\n", "[C:\\DATA]\n", 0},
    {"OldDosIgnoresFileOnBootDrive", [](const TempDir& t) { t.Write("a/H_MERV.INF", "A:\\DATA\r\n"); },
     {{"DOSBOOT", "A"}, {"DOSVERSION", "3.3"}}, kLoggerMissing, kReportingMissing, kFailedNoSystemFile},
    {"MissingEverywhere", [](const TempDir&) {}, {{"DOSBOOT", "A"}}, kLoggerMissing,
     kReportingMissing, kFailedNoSystemFile},
    {"BootDriveNotReadyFallsBackToC",
     [](const TempDir& t) {
         rmdir((t / "a").c_str());
         t.Write("c/H_MERV.INF", "C:\\DATA\r\n");
     },
     {{"DOSBOOT", "A"}}, "[C:\\DATA]\n", "[C:\\DATA]\n", 0},
    {"HiddenFileIsFound",
     [](const TempDir& t) {
         t.Write("c/H_MERV.INF", "C:\\HID\r\n");
         SetDosAttrib(t / "c/H_MERV.INF", "0x22");
     },
     {}, "[C:\\HID]\n", "[C:\\HID]\n", 0},
    {"SystemFileInSambaBlobIsFound",
     [](const TempDir& t) {
         t.Write("c/H_MERV.INF", "C:\\SYS\r\n");
         SetDosAttrib(t / "c/H_MERV.INF", std::string("0x24\0\0\3\0\0\0\21\0", 12));
     },
     {}, "[C:\\SYS]\n", "[C:\\SYS]\n", 0},
    {"ReadOnlyFileIsFound",
     [](const TempDir& t) {
         t.Write("c/H_MERV.INF", "C:\\RO\r\n");
         chmod((t / "c/H_MERV.INF").c_str(), 0444);
     },
     {}, "[C:\\RO]\n", "[C:\\RO]\n", 0},
    {"DirectoryOfThatNameIsNotTheFile", [](const TempDir& t) { t.MakeDir("c/H_MERV.INF"); }, {},
     kLoggerMissing, kReportingMissing, kFailedNoSystemFile},
    {"DirectoryOnBootDriveFileOnC",
     [](const TempDir& t) {
         t.MakeDir("a/H_MERV.INF");
         t.Write("c/H_MERV.INF", "C:\\DATA\r\n");
     },
     {{"DOSBOOT", "A"}}, "[C:\\DATA]\n", "[C:\\DATA]\n", 0},
    {"TrailingBlanksStay", [](const TempDir& t) { t.Write("c/H_MERV.INF", "C:\\DATA  \r\n"); }, {},
     "[C:\\DATA  ]\n", "[C:\\DATA  ]\n", 0},
    {"FurtherLinesIgnored",
     [](const TempDir& t) { t.Write("c/H_MERV.INF", "C:\\First\r\nC:\\SECOND\r\n\x1A"); }, {},
     "[C:\\First]\n", "[C:\\First]\n", 0},
    {"LastLineWithoutCrLf", [](const TempDir& t) { t.Write("c/H_MERV.INF", "C:\\DATA"); }, {},
     "[C:\\DATA]\n", "[C:\\DATA]\n", 0},
    {"EofMarkEndsLine", [](const TempDir& t) { t.Write("c/H_MERV.INF", "C:\\DATA\x1AJUNK\r\n"); }, {},
     "[C:\\DATA]\n", "[C:\\DATA]\n", 0},
    // Written on Linux: an LF alone ends the line, as CR LF does.
    {"LoneLineFeedEndsLine", [](const TempDir& t) { t.Write("c/H_MERV.INF", "C:\\A\nB\r\n"); },
     {}, "[C:\\A]\n", "[C:\\A]\n", 0},
    {"EmptyFirstLine", [](const TempDir& t) { t.Write("c/H_MERV.INF", "\r\nC:\\DATA\r\n"); }, {},
     "[]\n", "[]\n", 0},
    {"EmptyFile", [](const TempDir& t) { t.Write("c/H_MERV.INF", ""); }, {}, "[]\n",
     "\nRuntime error 62: Input past end of file\n", 62},
    {"OnlyEofMark", [](const TempDir& t) { t.Write("c/H_MERV.INF", "\x1A"); }, {}, "[]\n",
     "\nRuntime error 62: Input past end of file\n", 62},
    {"LongLineCutToBuffer",
     [](const TempDir& t) { t.Write("c/H_MERV.INF", std::string(300, 'X') + "\r\nNEXT\r\n"); }, {},
     nullptr, nullptr, 0},
};

class SysFileLookup : public ::testing::TestWithParam<Case> {};

ChildResult RunProbe(const Case& c, const TempDir& t, const char* variant) {
    std::map<std::string, std::string> env = c.env;
    env["DOSDRIVE_A"] = t / "a";
    env["DOSDRIVE_C"] = t / "c";
    return RunChild(SYSFILE_PROBE, {variant}, env);
}

TEST_P(SysFileLookup, BothVariants) {
    const Case& c = GetParam();
    TempDir t;
    t.MakeDir("a");
    t.MakeDir("c");
    c.setup(t);
    ChildResult logger = RunProbe(c, t, "L");
    ChildResult reporting = RunProbe(c, t, "R");
    if (!c.logger) {  // the long line: the buffer's 127 characters, nothing of line 2
        std::string expected = "[" + std::string(127, 'X') + "]\n";
        // The screen row is 80 columns: the text wraps onto a second row.
        std::string wrapped = expected.substr(0, 80) + "\n" + expected.substr(80);
        EXPECT_EQ(logger.out, wrapped);
        EXPECT_EQ(reporting.out, wrapped);
        return;
    }
    EXPECT_EQ(logger.out, c.logger);
    EXPECT_EQ(logger.exitCode, c.reportingExit == kFailedNoSystemFile ? c.reportingExit : 0);
    EXPECT_EQ(reporting.out, c.reporting);
    EXPECT_EQ(reporting.exitCode, c.reportingExit);
}

INSTANTIATE_TEST_SUITE_P(Cases, SysFileLookup, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// Without permission to read it (only possible when not running as root),
// the logger goes on with an empty data directory and a reporting program
// stops with the report for the DOS error.
TEST(SysFileLookupAccess, UnreadableFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir t;
    t.MakeDir("a");
    t.Write("c/H_MERV.INF", "C:\\DATA\r\n");
    chmod((t / "c/H_MERV.INF").c_str(), 0);
    Case c{"", nullptr, {}, nullptr, nullptr, 0};
    EXPECT_EQ(RunProbe(c, t, "L").out, "[]\n");
    ChildResult r = RunProbe(c, t, "R");
    EXPECT_EQ(r.out, "\nRuntime error 75: Path/File access error\n");
    EXPECT_EQ(r.exitCode, 75);
}

// The missing-file message is on the screen itself, row 2 under an empty
// row 1, for the logger written through the video BIOS.
TEST(SysFileLookupScreen, MissingMessageOnScreen) {
    TempDir t;
    t.MakeDir("c");
    ChildResult r = RunChild(SYSFILE_PROBE, {"L"},
                             {{"DOSDRIVE_C", t / "c"}, {"DOSSCREEN", t / "screen.txt"}});
    EXPECT_EQ(r.exitCode, kFailedNoSystemFile);
    EXPECT_EQ(t.Read("screen.txt"),
              "\nCannot find system file... Run PELDRANE\n" + std::string(23, '\n'));
}

}  // namespace
