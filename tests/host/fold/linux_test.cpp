// The host programs as Linux tools: drives given as options, --help, exit
// statuses, and what a pipe gets of the screen.
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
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
        if (!*c.outStart) {
            EXPECT_EQ("", r.out);
        }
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

// What a 25x80 terminal shows after `out`, from its top row: the moves the
// mirror makes (CR, LF with the scroll at the bottom, ESC [ n A / C / D,
// ESC [ 2 K); rows with trailing blanks removed.
std::vector<std::string> TerminalScreen(const std::string& out) {
    std::vector<std::string> rows(25, std::string(80, ' '));
    int row = 0, col = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        char c = out[i];
        if (c == '\r') {
            col = 0;
        } else if (c == '\n') {
            if (row == 24) {
                rows.erase(rows.begin());
                rows.push_back(std::string(80, ' '));
            } else {
                ++row;
            }
        } else if (c == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
            size_t at = i + 2;
            int n = 0;
            while (at < out.size() && isdigit((unsigned char)out[at])) n = n * 10 + (out[at++] - '0');
            char op = at < out.size() ? out[at] : 0;
            if (op == 'A') row = std::max(0, row - n);
            if (op == 'C') col = std::min(79, col + n);
            if (op == 'D') col = std::max(0, col - n);
            if (op == 'K') rows[size_t(row)].assign(80, ' ');
            i = at;
        } else if (c >= 0x20 && c < 0x7F) {
            rows[size_t(row)][size_t(std::min(col, 79))] = c;
            ++col;
        }
    }
    for (std::string& r : rows) r.erase(r.find_last_not_of(' ') + 1);
    return rows;
}

// On a terminal the screen is mirrored, redrawn now and then and at the
// end: what the terminal shows at the end is the program's screen.
TEST(Linux, TheTerminalShowsTheScreen) {
    FoldMachine m;
    for (int i = 0; i < 300; ++i) m.tmp.Write("c/APPS/P" + std::to_string(i) + ".COM", "");
    m.Write("QUARVEN.DAT", LogLines({"C:\\APPS\\P1.COM"}));
    ASSERT_EQ(0, m.Fold().exitCode);
    const std::string screenFile = m.tmp / "screen.txt";
    struct winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        clearenv();
        setenv("DOSDRIVE_C", (m.tmp / "c").c_str(), 1);
        setenv("DOSSCREEN", screenFile.c_str(), 1);
        execl(BRISDAL_PROGRAM, "brisdal", "*.COM", (char*)nullptr);
        _exit(127);
    }
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    close(master);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> expected;
    std::ifstream in(screenFile);
    for (std::string line; std::getline(in, line);) expected.push_back(line);
    ASSERT_EQ(25u, expected.size());
    const char counts[] = "Files found:    300   Unused:    299   Unused bytes:             0";
    EXPECT_NE(expected.end(), std::find(expected.begin(), expected.end(), counts));
    EXPECT_EQ(expected, TerminalScreen(out));
}

}  // namespace
