// The host programs as Linux tools: drives given as options, --help, exit
// statuses, and what a pipe gets of the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fold_machine.h"
#include "platform.h"

namespace {

// The pipeline with its drives given as options alone (no DOSDRIVE_
// variable; the working directory is not the drive): C: holds the data
// directory, D: the programs walked.
TEST(Linux, DrivesGivenAsOptions) {
    FoldMachine m;
    m.tmp.Write("d/APPS/USED.COM", "");
    m.tmp.Write("d/APPS/IDLE.COM", "");
    m.Write("QUARVEN.DAT", LogLines({"D:\\APPS\\USED.COM"}));
    const std::string c = "C=" + (m.tmp / "c"), d = "d=" + (m.tmp / "d");
    const std::string elsewhere = m.tmp.path();
    EXPECT_EQ(0, RunChild(FOLDLOG_PROGRAM, {"--drive", c}, {}, elsewhere).exitCode);
    ChildResult r = RunChild(BRISDAL_PROGRAM, {"--drive", c, "--drive=" + d, "D:*.COM"}, {}, elsewhere);
    EXPECT_EQ(0, r.exitCode) << r.out;
    EXPECT_EQ(m.Read("BRISDAL.C_M"), std::string("D:\\APPS\\IDLE.COM") + std::string(64, ' ') + "\r\n");
    // "--" ends the options: what follows is the DOS command line.
    EXPECT_EQ(0, RunChild(MORWINGE_PROGRAM, {"--drive", c, "--", "/A"}, {}, elsewhere).exitCode);
    EXPECT_NE(std::string::npos, m.Read("STATS.TXT").find("D:\\APPS\\USED.COM"));
}

TEST(Linux, HelpAndRefusedOptionsWriteNothing) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int exitCode;
        const char* outStart;  // of stdout ("" for nothing at all)
    };
    const Case cases[] = {
        {BRISDAL_PROGRAM, {"--help"}, 0, "Usage: brisdal [--drive L=DIR]... [d:][pattern]"},
        {MORWINGE_PROGRAM, {"--help", "/A"}, 0, "Usage: morwinge [--drive L=DIR]... [/N|/A|/D]"},
        {FOLDLOG_PROGRAM, {"--help"}, 0, "Usage: foldlog [--drive L=DIR]..."},
        {BRISDAL_PROGRAM, {"--verbose", "*.COM"}, kFailedCommandLine, ""},
        {BRISDAL_PROGRAM, {"--drive"}, kFailedCommandLine, ""},
        {MORWINGE_PROGRAM, {"--drive", "CC=/tmp"}, kFailedCommandLine, ""},
    };
    for (const Case& c : cases) {
        FoldMachine m;
        m.MakeTable({"-\tC:\\A.COM\t1\t19930101"});
        std::vector<std::string> before = m.Files();
        ChildResult r = RunChild(c.program, c.args, {{"DOSDRIVE_C", m.tmp / "c"}});
        EXPECT_EQ(c.exitCode, r.exitCode) << c.args[0];
        EXPECT_EQ(0u, r.out.rfind(c.outStart, 0)) << r.out;
        if (!*c.outStart) EXPECT_EQ("", r.out);
        EXPECT_EQ(before, m.Files()) << c.args[0];
    }
}

// An unquoted pattern that the shell expanded into file names: refused,
// and no list named after the first of them.
TEST(Linux, SeveralPatternsAreRefused) {
    FoldMachine m;
    m.MakeTable({"-\tC:\\A.COM\t1\t19930101"});
    ChildResult r = RunChild(BRISDAL_PROGRAM, {"A.EXE", "B.EXE"}, {{"DOSDRIVE_C", m.tmp / "c"}});
    EXPECT_EQ(kFailedCommandLine, r.exitCode);
    EXPECT_EQ("Scanning disk...Give one pattern only.", Lines(r.out).at(2));
    EXPECT_EQ(std::vector<std::string>{"DAVENOLK.DBF"}, m.Files());
}

// Through a pipe the screen's rows come as lines, but the name line that
// the walk rewrites in place for every file is not one of them: the user
// reads the messages, the counts and the closing line.
TEST(Linux, APipeGetsNoNameLines) {
    FoldMachine m;
    for (int i = 0; i < 30; ++i) m.tmp.Write("c/APPS/P" + std::to_string(i) + ".COM", "");
    m.Write("QUARVEN.DAT", LogLines({"C:\\APPS\\P1.COM"}));
    ASSERT_EQ(0, m.Fold().exitCode);
    ChildResult r = m.Brisdal("*.COM");
    ASSERT_EQ(0, r.exitCode);
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(6u, lines.size()) << r.out;  // trailing empty lines dropped
    EXPECT_EQ("Scanning disk...", lines[2]);
    EXPECT_EQ("Indexing record:   1 of 1", lines[3]);
    EXPECT_EQ("C:\\USAGE\\BRISDAL.C_M created.", lines[4]);
    EXPECT_EQ("Files found:     30   Unused:     29   Unused bytes:             0", lines[5]);
}

}  // namespace
