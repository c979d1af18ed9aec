// The usage texts: which words of a command tail ask for one, and Brisdal,
// Morwinge and FOLDLOG run with switch tails over a temporary drive C:, each
// run's screen compared, and every file of the drive (the data directory's
// table, log, report and list) the same bytes and times afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "helpswitch.h"
#include "platform.h"
#include "subprocess.h"

namespace {

namespace fs = std::filesystem;

TEST(HelpWords, AskForTheUsageTextAsWholeWordsInAnyCase) {
    struct Case {
        const char* tail;
        bool asks;
    };
    const Case cases[] = {
        {"/?", true},         {" /?", true},       {"-?", true},         {"?", true},
        {"/H", true},         {"/h", true},        {"-h", true},         {"--help", true},
        {"--HeLp", true},     {"*.EXE /?", true},  {"/A\t/?", true},     {"/? /A", true},
        {"", false},          {"   ", false},      {"*.?", false},       {"??", false},
        {"/A?", false},       {"X/?", false},      {"/HELP", false},     {"-help", false},
        {"H", false},         {"/?X", false},      {"*.EXE", false},     {"/N", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.asks, AsksForHelp(c.tail)) << "tail \"" << c.tail << "\"";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file under a directory: its bytes and its modification time.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory()) {
            files[rel + "/"] = "";
            continue;
        }
        auto time = e.last_write_time().time_since_epoch().count();
        files[rel] = std::to_string(time) + " " + ReadFile(e.path());
    }
    return files;
}

struct Screen {
    int exitCode = -1;
    std::vector<std::string> rows;  // trailing blanks and blank rows at the end dropped
};

// Drive C: with the system file naming C:\USAGE, a usage table, an access
// log, a report and an unused list in it, and a few programs to walk.
class SwitchTails : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path drive = tmp / "c";

    void SetUp() override {
        tmp.Write("c/H_MERV.INF", "C:\\USAGE\r\n");
        tmp.Write("c/USAGE/DAVENOLK.DBF", ReadFile(USAGE_TABLE));
        tmp.Write("c/USAGE/QUARVEN.DAT", std::string("C:\\DOS\\FORMAT.COM").append(33, ' ') + "\r\n");
        tmp.Write("c/USAGE/STATS.TXT", "an earlier report\r\n");
        tmp.Write("c/USAGE/BRISDAL.EX_", "an earlier list\r\n");
        tmp.Write("c/DOS/FORMAT.COM", "program");
        tmp.Write("c/GAMES/TETRIS.EXE", "program");
    }

    Screen Run(const char* program, const std::string& tail) {
        std::string screenFile = tmp / "screen.txt";
        std::vector<std::string> args;
        if (!tail.empty()) args.push_back(tail);
        ChildResult child = RunChild(program, args,
                                     {{"DOSDRIVE_C", drive.string()},
                                      {"DOSSCREEN", screenFile},
                                      {"DOSCLOCK", "2026-12-20 19:34:05"}});
        Screen screen;
        screen.exitCode = child.exitCode;
        std::istringstream rows(ReadFile(screenFile));
        fs::remove(screenFile);
        for (std::string row; std::getline(rows, row);) {
            while (!row.empty() && row.back() == ' ') row.pop_back();
            screen.rows.push_back(row);
        }
        while (!screen.rows.empty() && screen.rows.back().empty()) screen.rows.pop_back();
        return screen;
    }

    // Runs every tail; each must show `want`, end with `exitCode` (the
    // host's status: 0 for the usage text, the refused command line's for an
    // unknown switch) and leave the drive as it was.
    void ExpectAnswered(const char* program, const std::vector<std::string>& tails,
                        const std::vector<std::string>& want, int exitCode = 0) {
        for (const std::string& tail : tails) {
            std::map<std::string, std::string> before = Snapshot(drive);
            Screen screen = Run(program, tail);
            EXPECT_EQ(exitCode, screen.exitCode) << "tail \"" << tail << "\"";
            EXPECT_EQ(want, screen.rows) << "tail \"" << tail << "\"";
            EXPECT_TRUE(before == Snapshot(drive)) << "tail \"" << tail << "\" changed a file";
        }
    }
};

const std::string kBrisdalBanner = "Brisdal v1.08 - Copyright (c) 1994 Davenolk Software";
const std::string kMorwingeBanner = "Morwinge v1.08 - Copyright (c) 1994 Davenolk Software";

const std::vector<std::string> kBrisdalUsage = {
    "",
    "  Usage:      BRISDAL [d:][pattern]",
    "              d:      - drive to walk, C: when none is given",
    "              pattern - files to look at, *.* when none is given",
    "  Output:     the files no program has used, in BRISDAL.<ext> in the data",
    "              directory: BRISDAL.EX_ for *.EXE, .C_M for *.COM, .B_T for",
    "              *.BAT, .TXT for *.*; one list per extension, whatever the drive.",
    "              Esc stops the walk.",
};

const std::vector<std::string> kMorwingeUsage = {
    "",
    "  Usage:      MORWINGE [/N | /A | /D]",
    "              /N - by file name (the default)",
    "              /A - by number of accesses, most first",
    "              /D - by last access date, newest first",
    "  Output:     STATS.TXT in the data directory, written anew: every file of",
    "              the usage table with its accesses and last access date.",
};

const std::vector<std::string> kFoldlogUsage = {
    "",
    "  Usage:      FOLDLOG",
    "              folds the access log QUARVEN.DAT into the usage table",
    "              DAVENOLK.DBF (made when missing), both in the data directory.",
    "              Safe to cut short: the next FOLDLOG finishes the work.",
};

std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST_F(SwitchTails, BrisdalShowsItsUsageAndWalksNothing) {
    ExpectAnswered(BRISDAL_PROGRAM, {"/?", "/h", "-?", "?", "*.EXE /?", "D:*.EXE /H"},
                   Join({"", kBrisdalBanner}, kBrisdalUsage));
}

TEST_F(SwitchTails, BrisdalRefusesAnUnknownSwitchWithItsUsage) {
    struct Case {
        const char* tail;
        const char* message;
    };
    const Case cases[] = {
        {"/W", "Invalid switch specified: /W"},
        {"*.exe /w", "Invalid switch specified: /W"},
        {"/HELP", "Invalid switch specified: /HELP"},
        {"/ *.EXE", "Invalid switch specified: /"},
        {"*.EXE /X /Y", "Invalid switch specified: /X"},
    };
    for (const Case& c : cases) {
        ExpectAnswered(BRISDAL_PROGRAM, {c.tail}, Join({"", kBrisdalBanner, c.message}, kBrisdalUsage),
                       kFailedCommandLine);
    }
}

TEST_F(SwitchTails, MorwingeShowsItsUsageAndWritesNothing) {
    ExpectAnswered(MORWINGE_PROGRAM, {"/?", "/H", "-?", "?", "/A /?", "/d ?"},
                   Join({"", kMorwingeBanner}, kMorwingeUsage));
}

// FOLDLOG prints no banner: the usage text alone.
TEST_F(SwitchTails, FoldlogShowsItsUsageAndFoldsNothing) {
    ExpectAnswered(FOLDLOG_PROGRAM, {"/?", "/h", "-?", "?", "X /?"}, kFoldlogUsage);
}

// The usage text touches no file, so it needs no system file either.
TEST_F(SwitchTails, UsageTextNeedsNoSystemFile) {
    fs::remove(drive / "H_MERV.INF");
    ExpectAnswered(BRISDAL_PROGRAM, {"/?"}, Join({"", kBrisdalBanner}, kBrisdalUsage));
    ExpectAnswered(MORWINGE_PROGRAM, {"/?"}, Join({"", kMorwingeBanner}, kMorwingeUsage));
    ExpectAnswered(FOLDLOG_PROGRAM, {"/?"}, kFoldlogUsage);
}

// Text that only looks like a help switch is read as before: a pattern with
// "?" is walked, an order switch or any other text writes the report, and
// FOLDLOG folds whatever else its command line holds.
TEST_F(SwitchTails, OtherTailsRunAsBefore) {
    Screen brisdal = Run(BRISDAL_PROGRAM, "*.?XE");
    EXPECT_NE(brisdal.rows.end(), std::find(brisdal.rows.begin(), brisdal.rows.end(),
                                            "C:\\USAGE\\BRISDAL.-XE created."));
    EXPECT_TRUE(fs::exists(drive / "USAGE/BRISDAL.-XE"));

    struct Case {
        const char* tail;
        const char* order;
    };
    const Case cases[] = {{"/X", "file name."}, {"/A?", "file access."}, {"/HITS", "file name."}};
    for (const Case& c : cases) {
        fs::remove(drive / "USAGE/STATS.TXT");
        Screen morwinge = Run(MORWINGE_PROGRAM, c.tail);
        ASSERT_FALSE(morwinge.rows.empty()) << c.tail;
        EXPECT_NE(std::string::npos, morwinge.rows.back().find(std::string("sorted by ") + c.order))
            << "tail \"" << c.tail << "\": " << morwinge.rows.back();
        EXPECT_TRUE(fs::exists(drive / "USAGE/STATS.TXT")) << c.tail;
    }

    Screen foldlog = Run(FOLDLOG_PROGRAM, "/H?");
    ASSERT_FALSE(foldlog.rows.empty());
    EXPECT_EQ("1 name folded into C:\\USAGE\\DAVENOLK.DBF, 1 new record.", foldlog.rows.at(0));
    EXPECT_FALSE(fs::exists(drive / "USAGE/QUARVEN.DAT"));
}

}  // namespace
