// The programs on a host drive where a data file has a second host name (a
// hard link to a file elsewhere): no program writes through it. The file
// it shares its bytes with keeps them, the program answers as DOS answers
// a file it may not write, and nothing of the run is lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "fold_machine.h"
#include "platform.h"

namespace {

TEST(Links, NoProgramWritesAFileWithASecondName) {
    struct Case {
        const char* file;  // in C:\USAGE
        std::function<ChildResult(const FoldMachine&)> run;
        std::string said;  // the run's last line
    };
    const Case cases[] = {
        {"BRISDAL.EX_", [](const FoldMachine& m) { return m.Brisdal("*.EXE"); },
         "  Unable to create file C:\\USAGE\\BRISDAL.EX_"},
        {"STATS.TXT", [](const FoldMachine& m) { return m.Morwinge("/N"); },
         "  Unable to create file C:\\USAGE\\STATS.TXT"},
        {"DAVENOLK.DBF", [](const FoldMachine& m) { return m.Fold(); },
         "C:\\USAGE\\DAVENOLK.DBF: Path/File access error. Nothing changed."},
        {"~FOLDLOG.NDX", [](const FoldMachine& m) { return m.Fold(); },
         "C:\\USAGE\\~FOLDLOG.NDX: Path/File access error. Run FOLDLOG again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FoldMachine m;
        m.Write("QUARVEN.DAT", LogLines({"C:\\A.EXE", "C:\\B.EXE"}));
        ASSERT_EQ(0, m.Fold().exitCode);
        m.Write("QUARVEN.DAT", LogLines({"C:\\A.EXE"}));
        const std::string other = m.tmp / "other.dat";
        const bool table = std::string(c.file) == "DAVENOLK.DBF";
        const std::string bytes = table ? m.Read("DAVENOLK.DBF") : "not ours";
        m.tmp.Write("other.dat", bytes);
        unlink(m.Usage(c.file).c_str());
        ASSERT_EQ(0, link(other.c_str(), m.Usage(c.file).c_str()));
        ChildResult r = c.run(m);
        EXPECT_EQ(kFailedFile, r.exitCode);  // refused, as any file that cannot be written
        std::vector<std::string> lines = Lines(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(c.said, lines.back()) << r.out;
        EXPECT_EQ(bytes, m.tmp.Read("other.dat"));
        // The outside name gone, the next run does its work: the fold
        // counts the log it kept.
        ASSERT_EQ(0, unlink(other.c_str()));
        EXPECT_EQ(0, c.run(m).exitCode);
        if (table || c.file[0] == '~') EXPECT_EQ("2", m.Hits().at("C:\\A.EXE"));
        else EXPECT_NE(bytes, m.Read(c.file));
    }
}

}  // namespace
