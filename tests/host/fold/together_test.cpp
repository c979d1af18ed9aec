// The programs beside each other on one data directory: runs started at the
// same instant (many trials, each on a fresh drive) never lose, double or mix
// anything; a program that must wait says so once; a fold refuses a journal
// that no pass can have written.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "datalock.h"
#include "fold_machine.h"
#include "host.h"
#include "platform.h"

namespace {

const char kWaiting[] = "Waiting for another program using C:\\USAGE ...";

// The run's output lines other than the waiting line, which may come once.
std::vector<std::string> LinesAfterWaiting(const ChildResult& r) {
    std::vector<std::string> lines = Lines(r.out);
    auto waits = std::count(lines.begin(), lines.end(), kWaiting);
    EXPECT_LE(waits, 1) << r.out;
    lines.erase(std::remove(lines.begin(), lines.end(), kWaiting), lines.end());
    return lines;
}

std::vector<std::string> Names(const std::string& stem, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("C:\\" + stem + "\\F" + std::to_string(i) + ".EXE");
    return names;
}

// A log of `lines` lines over `names`, each name i + 1 times in turn.
std::vector<std::string> Repeats(const std::vector<std::string>& names, size_t lines) {
    std::vector<std::string> log;
    for (size_t i = 0; log.size() < lines; ++i)
        for (size_t k = 0; k <= i % names.size() && log.size() < lines; ++k) log.push_back(names[i % names.size()]);
    return log;
}

// Slots of the data lock in C:\H_MERV.INF held from here, as another program
// holds them (through the host's DOS services, as every program takes it),
// until Release or the end of the scope: all 16 as a fold does, or the one
// of its list's name as a finder does.
class HeldLock {
public:
    HeldLock(const FoldMachine& m, uint32_t firstSlot, uint32_t slots) {
        setenv("DOSDRIVE_C", (m.tmp / "c").c_str(), 1);
        HostReset();
        held_ = DosOpen("C:\\H_MERV.INF", kOpenRead, &handle_) == kDosOk &&
                DosLockRegion(handle_, kLockRegion, kLockBase + firstSlot, slots) == kDosOk;
    }
    ~HeldLock() { Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return held_; }
    void Release() {
        if (handle_ != 0) (void)DosClose(handle_);  // not what this checks
        handle_ = 0;
        held_ = false;
    }

private:
    uint16_t handle_ = 0;
    bool held_ = false;
};

// Brisdal with Escape pressed at its 40th keyboard poll: long after it
// would have started, had the data directory been free.
ChildResult BrisdalEscaped(const FoldMachine& m, const std::string& tail) {
    ChildSpec run = m.BrisdalRun(tail);
    run.env["DOSKEYS"] = "40:27";
    return RunChild(run.program, run.args, run.env);
}

std::map<std::string, std::string> Counted(const std::vector<std::string>& log) {
    std::map<std::string, int> n;
    for (const std::string& name : log) ++n[name];
    std::map<std::string, std::string> hits;
    for (const auto& [name, count] : n) hits[name] = std::to_string(count);
    return hits;
}

// Two folds at once over a log that takes several passes, into a table that
// is there (odd trials) or that both would create: every name is counted
// exactly once, the table is whole, nothing of a fold is left behind.
TEST(Together, TwoFoldsCountEveryNameOnce) {
    const std::vector<std::string> first = Repeats(Names("OLD", 6), 20);
    const std::vector<std::string> second = Repeats(Names("NEW", 9), 40);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        FoldMachine m;
        std::vector<std::string> all = second;
        if (trial % 2) {
            m.Write("QUARVEN.DAT", LogLines(first));
            ASSERT_EQ(0, m.Fold().exitCode);
            all.insert(all.end(), first.begin(), first.end());
        }
        m.Write("QUARVEN.DAT", LogLines(second));
        std::vector<ChildResult> runs = RunTogether({m.FoldRun({{"FOLDSLOTS", "3"}}), m.FoldRun({{"FOLDSLOTS", "3"}})});
        int folded = 0;
        for (const ChildResult& r : runs) {
            EXPECT_EQ(0, r.exitCode);
            std::vector<std::string> lines = LinesAfterWaiting(r);
            ASSERT_FALSE(lines.empty()) << r.out;
            if (lines[0].find(" names folded into ") != std::string::npos) folded += std::stoi(lines[0]);
        }
        EXPECT_EQ(int(second.size()), folded) << runs[0].out << runs[1].out;
        ASSERT_NO_THROW(EXPECT_EQ(Counted(all), m.Hits()));
        EXPECT_EQ(std::vector<std::string>{"DAVENOLK.DBF"}, m.Files());
        EXPECT_EQ(Counted(all).size(), m.PerlTable().size());
        EXPECT_EQ(std::vector<std::string>{"Nothing to fold: C:\\USAGE\\QUARVEN.DAT not found."},
                  Lines(m.Fold().out));
    }
}

// Two finders at once on a table without its index: both lists are right,
// and one whole index is left (never a build file). The same pattern in
// even trials (both write one list), two patterns in odd ones.
TEST(Together, TwoFindersAreBothRightWithOneIndex) {
    const std::string used = "C:\\APPS\\USED.COM", idle = "C:\\APPS\\IDLE.COM";
    const std::string ran = "C:\\GAMES\\RAN.EXE", never = "C:\\GAMES\\NEVER.EXE";
    auto listed = [](const std::string& name) { return name + std::string(80 - name.size(), ' ') + "\r\n"; };
    std::vector<std::string> log = Names("MANY", 400);
    log.push_back(used);
    log.push_back(ran);
    for (int trial = 0; trial < 24; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        FoldMachine m;
        for (const char* f : {"c/APPS/USED.COM", "c/APPS/IDLE.COM", "c/GAMES/RAN.EXE", "c/GAMES/NEVER.EXE"})
            m.tmp.Write(f, "");
        m.Write("QUARVEN.DAT", LogLines(log));
        ASSERT_EQ(0, m.Fold().exitCode);
        ASSERT_FALSE(m.Has("DAVENOLK.NDX"));
        std::string other = trial % 2 ? "*.EXE" : "*.COM";
        std::vector<ChildResult> runs = RunTogether({m.BrisdalRun("*.COM"), m.BrisdalRun(other)});
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(0, runs[i].exitCode);
            std::string list = i == 0 || other == "*.COM" ? "BRISDAL.C_M" : "BRISDAL.EX_";
            std::vector<std::string> lines = LinesAfterWaiting(runs[i]);
            EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "C:\\USAGE\\" + list + " created."))
                << runs[i].out;
        }
        EXPECT_EQ(listed(idle), m.Read("BRISDAL.C_M"));
        if (other == "*.EXE") {
            EXPECT_EQ(listed(never), m.Read("BRISDAL.EX_"));
        }
        // One whole index, and no build or scratch file ("~") left.
        std::vector<std::string> files = {"BRISDAL.C_M", "DAVENOLK.DBF", "DAVENOLK.NDX"};
        if (other == "*.EXE") files.insert(files.begin() + 1, "BRISDAL.EX_");
        EXPECT_EQ(files, m.Files());
        // The index left is whole: a later run uses it and is right as well.
        ASSERT_EQ(0, m.Brisdal("*.EXE").exitCode);
        EXPECT_EQ(listed(never), m.Read("BRISDAL.EX_"));
    }
}

// A report started with a fold: STATS.TXT is the report of the table before
// the fold or of the table after it, never of a mixture.
TEST(Together, ReportDuringAFoldIsOfBeforeOrAfter) {
    // The fold's first change comes early (a pass per few names) while the
    // report sorts a large table.
    FoldMachine model;
    model.Write("QUARVEN.DAT", LogLines(Names("OLD", 1500)));
    ASSERT_EQ(0, model.Fold({}, "1994-03-10").exitCode);
    std::vector<std::string> next = Names("OLD", 60);
    for (const std::string& name : Names("NEW", 20)) next.push_back(name);
    model.Write("QUARVEN.DAT", LogLines(next));
    std::string before, after;
    {
        FoldMachine m;
        m.CopyDrive(model);
        ASSERT_EQ(0, m.Morwinge("/A").exitCode);
        before = m.Read("STATS.TXT");
        ASSERT_EQ(0, m.Fold({{"FOLDSLOTS", "4"}}).exitCode);
        ASSERT_EQ(0, m.Morwinge("/A").exitCode);
        after = m.Read("STATS.TXT");
    }
    ASSERT_NE(before, after);
    for (int trial = 0; trial < 30; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        FoldMachine m;
        m.CopyDrive(model);
        std::vector<ChildResult> runs = RunTogether({m.FoldRun({{"FOLDSLOTS", "4"}}), m.MorwingeRun("/A")});
        EXPECT_EQ(0, runs[0].exitCode);
        EXPECT_EQ(0, runs[1].exitCode);
        LinesAfterWaiting(runs[1]);
        std::string stats = m.Read("STATS.TXT");
        EXPECT_TRUE(stats == before || stats == after) << stats;
    }
}

// A program that finds the data directory in use says so once and, where
// it polls the keyboard, gives up on Escape without touching anything; the
// lock is held here the way a fold holds it.
TEST(Together, WaitingIsSaidOnceAndEscapeGivesUp) {
    FoldMachine m;
    m.tmp.Write("c/APPS/IDLE.COM", "");
    m.Write("QUARVEN.DAT", LogLines({"C:\\APPS\\OTHER.COM"}));
    ASSERT_EQ(0, m.Fold().exitCode);
    HeldLock fold(m, 0, 16);
    ASSERT_TRUE(fold.held());
    ChildResult r = BrisdalEscaped(m, "*.COM");
    EXPECT_EQ(kFailedCutShort, r.exitCode);
    std::vector<std::string> lines = Lines(r.out);
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), kWaiting)) << r.out;
    EXPECT_EQ(kWaiting, lines.back()) << r.out;
    EXPECT_FALSE(m.Has("BRISDAL.C_M"));
    EXPECT_FALSE(m.Has("DAVENOLK.NDX"));
    fold.Release();
    // Given back: the run goes on at once.
    ASSERT_EQ(0, m.Brisdal("*.COM").exitCode);
    EXPECT_TRUE(m.Has("BRISDAL.C_M"));
}

// A finder writing BRISDAL (from "FOO") and one writing "BRISDAL." (from
// "FOO.") write one file, so they wait on the same lock: the one of the
// list's name as DOS lists it.
TEST(Together, FindersOfOneListWaitOnOneLock) {
    FoldMachine m;
    m.tmp.Write("c/APPS/FOO", "");
    m.Write("QUARVEN.DAT", LogLines({"C:\\APPS\\OTHER.COM"}));
    ASSERT_EQ(0, m.Fold().exitCode);
    ASSERT_EQ(0, m.Brisdal("*.COM").exitCode);  // the index is there: finders lock one byte
    HeldLock finder(m, ('B' + 'R' + 'I' + 'S' + 'D' + 'A' + 'L') % 16, 1);
    ASSERT_TRUE(finder.held());
    for (const char* pattern : {"FOO", "FOO."}) {
        ChildResult r = BrisdalEscaped(m, pattern);
        EXPECT_EQ(kFailedCutShort, r.exitCode) << pattern;
        EXPECT_EQ(kWaiting, Lines(r.out).back()) << pattern << "\n" << r.out;
        EXPECT_FALSE(m.Has("BRISDAL")) << pattern;
    }
}

// The lock holds whatever becomes of the system file meanwhile: made
// read-only (for a user who may not write it: the folds run as such a user
// when the tests run as root), replaced by a rename (as editors and
// sed -i save), or, as a link, pointed at another copy. The test holds the
// lock as a fold does; two folds started together both meet it (each says
// it waits), and once it is given back they take turns: every name is
// counted once, nothing of a fold is left.
TEST(Together, TheLockHoldsWhateverBecomesOfTheSystemFile) {
    const std::vector<std::string> log = Repeats(Names("NEW", 9), 40);
    const char* changes[] = {"read-only", "renamed over", "link pointed elsewhere"};
    for (const std::string change : changes) {
        SCOPED_TRACE(change);
        FoldMachine m;
        m.Write("QUARVEN.DAT", LogLines(log));
        const std::string system = m.tmp / "c/H_MERV.INF", text = m.tmp.Read("c/H_MERV.INF");
        int user = -1;
        if (change == "read-only") {
            ASSERT_EQ(0, chmod(system.c_str(), 0444));
            if (geteuid() == 0) {
                user = 65534;
                for (const auto& e : std::filesystem::recursive_directory_iterator(m.tmp.path()))
                    ASSERT_EQ(0, lchown(e.path().c_str(), uid_t(user), gid_t(user)));
                ASSERT_EQ(0, chown(m.tmp.path().c_str(), uid_t(user), gid_t(user)));
                // Where that user cannot start the programs (a build below
                // a private home), the folds run as root, who may write.
                ChildSpec probe = m.FoldRun();
                probe.args = {"/?"};
                probe.user = user;
                if (RunTogether({probe})[0].exitCode != 0) user = -1;
            }
        } else if (change == "link pointed elsewhere") {
            m.tmp.Write("c/ETC/ONE.INF", text);
            ASSERT_EQ(0, unlink(system.c_str()));
            ASSERT_EQ(0, symlink("ETC/ONE.INF", system.c_str()));
        }
        HeldLock fold(m, 0, kLockSlots);
        ASSERT_TRUE(fold.held());
        if (change == "renamed over") {
            m.tmp.Write("c/H_MERV.NEW", text);
            ASSERT_EQ(0, rename((m.tmp / "c/H_MERV.NEW").c_str(), system.c_str()));
        } else if (change == "link pointed elsewhere") {
            m.tmp.Write("c/ETC/TWO.INF", text);
            ASSERT_EQ(0, symlink("ETC/TWO.INF", (m.tmp / "c/H_MERV.LNK").c_str()));
            ASSERT_EQ(0, rename((m.tmp / "c/H_MERV.LNK").c_str(), system.c_str()));
        }
        std::vector<ChildSpec> specs = {m.FoldRun({{"FOLDSLOTS", "3"}}), m.FoldRun({{"FOLDSLOTS", "3"}})};
        for (ChildSpec& spec : specs) spec.user = user;
        RunningChildren folds(specs);
        EXPECT_TRUE(folds.WaitForLine(0, kWaiting));
        EXPECT_TRUE(folds.WaitForLine(1, kWaiting));
        fold.Release();
        int folded = 0;
        for (const ChildResult& r : folds.Finish()) {
            EXPECT_EQ(0, r.exitCode);
            std::vector<std::string> lines = LinesAfterWaiting(r);
            ASSERT_FALSE(lines.empty()) << r.out;
            if (lines[0].find(" names folded into ") != std::string::npos) folded += std::stoi(lines[0]);
        }
        EXPECT_EQ(int(log.size()), folded);
        ASSERT_NO_THROW(EXPECT_EQ(Counted(log), m.Hits()));
        EXPECT_EQ(std::vector<std::string>{"DAVENOLK.DBF"}, m.Files());
    }
}

// ---------------------------------------------------------- forged journals

std::string Le(uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += char(uint8_t(v >> (8 * i)));
    return s;
}

uint32_t Field(const std::string& t, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | uint8_t(t.at(at + size_t(i)));
    return v;
}

// The closing entry: the sum of every byte before it.
std::string Sealed(const std::string& j) {
    uint32_t sum = 0;
    for (char c : j) sum += uint8_t(c);
    return j + "E" + Le(sum, 4);
}

std::string JournalHeadOf(const std::string& table, uint32_t oldCount) {
    return "FOLDJNL1" + Le(Field(table, 8, 2), 2) + Le(Field(table, 10, 2), 2) + Le(oldCount, 4);
}

// A record entry with a plausible record of the table's length.
std::string RecordEntry(const std::string& table, uint32_t number) {
    std::string record = " " + LogLine("C:\\FORGED.EXE").substr(0, 50) + "     1" + "19940316";
    record.resize(Field(table, 10, 2), ' ');
    return "R" + Le(number, 4) + record;
}

std::string HeaderEntry(uint32_t newCount) {
    return "H" + Le(newCount, 4) + std::string("\x5E\x03\x10", 3) + "FOLD" + Le(0, 8);
}

// A whole journal with the right sum: the head, a record entry per number
// (each a plausible record), the header entry and the closing entry.
std::string ForgedJournal(const std::string& table, uint32_t oldCount, const std::vector<uint32_t>& records,
                          uint32_t newCount) {
    std::string j = JournalHeadOf(table, oldCount);
    for (uint32_t r : records) j += RecordEntry(table, r);
    return Sealed(j + HeaderEntry(newCount));
}

// A table of three records made by a fold, and a log of two names, one of
// them new, waiting.
void ThreeRecordsAndALog(const FoldMachine& m) {
    m.Write("QUARVEN.DAT", LogLines({"C:\\A.EXE", "C:\\B.EXE", "C:\\C.EXE"}));
    ASSERT_EQ(0, m.Fold().exitCode);
    m.Write("QUARVEN.DAT", LogLines({"C:\\A.EXE", "C:\\D.EXE"}));
}

// Journals with the right sum and lengths whose record numbers or counts the
// table and one pass cannot hold: refused with one line, and the table, the
// log and the journal stay as they were.
TEST(ForgedJournal, IsRefusedAndNothingChanges) {
    std::vector<uint32_t> many;
    for (uint32_t r = 4; r <= 3 + 131073; ++r) many.push_back(r);
    struct Case {
        const char* what;
        uint32_t oldCount;
        std::vector<uint32_t> records;
        uint32_t newCount;
    } cases[] = {
        {"a record far past the end", 3, {1, 0x7FFFFFFF}, 4},
        {"a count of FFFFFFFFh", 3, {2, 4}, 0xFFFFFFFF},
        {"record 1000 of a table of 3", 3, {1000}, 1000},
        {"record 0", 3, {0}, 3},
        {"a gap before the new record", 3, {5}, 5},
        {"an old record past the end", 3, {4, 9}, 4},
        {"a new count short of the new records", 3, {4, 5}, 4},
        {"a new count beyond the new records", 3, {4}, 6},
        {"fewer records after than before", 5, {1}, 3},
        {"more new records than a pass adds", 3, many, 3 + 131073},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FoldMachine m;
        ASSERT_NO_FATAL_FAILURE(ThreeRecordsAndALog(m));
        std::string table = m.Read("DAVENOLK.DBF"), log = m.Read("QUARVEN.DAT");
        ASSERT_EQ(3u, Field(table, 4, 4));
        std::string journal = ForgedJournal(table, c.oldCount, c.records, c.newCount);
        m.Write("~FOLDLOG.JNL", journal);
        ChildResult r = m.Fold();
        EXPECT_EQ(kFailedUsageTable, r.exitCode);
        EXPECT_EQ(std::vector<std::string>{"C:\\USAGE\\~FOLDLOG.JNL: Damaged. Nothing changed."}, Lines(r.out));
        // (Compared by size first: a forged record number may have made it huge.)
        ASSERT_EQ(table.size(), std::filesystem::file_size(m.Usage("DAVENOLK.DBF")));
        EXPECT_EQ(table, m.Read("DAVENOLK.DBF"));
        EXPECT_EQ(log, m.Read("QUARVEN.DAT"));
        EXPECT_EQ(journal, m.Read("~FOLDLOG.JNL"));
        EXPECT_EQ((std::vector<std::string>{"DAVENOLK.DBF", "QUARVEN.DAT", "~FOLDLOG.JNL"}), m.Files());
    }
}

// Journals that are not whole, or not made for the table as it stands, hold
// nothing that reached the table: each is deleted unapplied and the log is
// folded as if it had never been there.
TEST(ForgedJournal, NotWholeOrNotThisTablesIsThrownAway) {
    struct Case {
        const char* what;
        std::string (*journal)(const std::string& table);
    } cases[] = {
        {"a wrong sum",
         [](const std::string& t) {
             std::string j = ForgedJournal(t, 3, {1}, 3);
             j.back() = char(j.back() + 1);
             return j;
         }},
        {"a record after the header entry",
         [](const std::string& t) { return Sealed(JournalHeadOf(t, 3) + HeaderEntry(3) + RecordEntry(t, 1)); }},
        {"another header length",
         [](const std::string& t) {
             std::string head = JournalHeadOf(t, 3);
             head[8] = char(head[8] + 32);
             return Sealed(head + RecordEntry(t, 1) + HeaderEntry(3));
         }},
        // Made for a table of 1 record that became 2: the table has 3.
        {"a record count neither before nor after it",
         [](const std::string& t) { return ForgedJournal(t, 1, {1, 2}, 2); }},
    };
    FoldMachine reference;
    ASSERT_NO_FATAL_FAILURE(ThreeRecordsAndALog(reference));
    ChildResult plain = reference.Fold();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FoldMachine m;
        ASSERT_NO_FATAL_FAILURE(ThreeRecordsAndALog(m));
        m.Write("~FOLDLOG.JNL", c.journal(m.Read("DAVENOLK.DBF")));
        ChildResult r = m.Fold();
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ(Lines(plain.out), Lines(r.out));
        EXPECT_EQ(reference.Read("DAVENOLK.DBF"), m.Read("DAVENOLK.DBF"));
        EXPECT_EQ(std::vector<std::string>{"DAVENOLK.DBF"}, m.Files());
    }
}

// A table longer than its header's records (the piece of a record a full
// disk cut short, which some DOS engines leave) beside a whole journal: the
// header's count is what counts, and the journal finishes the fold.
TEST(ForgedJournal, TableLongerThanItsRecordsIsFinishedFromTheJournal) {
    FoldMachine reference, m;
    for (const FoldMachine* f : {&reference, &m}) {
        f->Write("QUARVEN.DAT", LogLines({"C:\\A.EXE", "C:\\B.EXE"}));
        ASSERT_EQ(0, f->Fold().exitCode);
        f->Write("QUARVEN.DAT", LogLines({"C:\\A.EXE", "C:\\C.EXE", "C:\\D.EXE"}));
    }
    ASSERT_EQ(0, reference.Fold().exitCode);
    // Cut short once the journal is whole (the mark cleared, the log taken,
    // the journal written and closed), before the table changed.
    ChildResult cut = m.Fold({{"FOLDSTOP", "4"}});
    ASSERT_EQ(100 + 6, cut.exitCode);
    m.Append("DAVENOLK.DBF", std::string(40, 'x'));  // in place of the end mark, part of a record
    ChildResult r = m.Fold();
    EXPECT_EQ((std::vector<std::string>{"Nothing to fold.", "Interrupted fold finished."}), Lines(r.out));
    EXPECT_EQ(reference.Read("DAVENOLK.DBF"), m.Read("DAVENOLK.DBF"));
    EXPECT_EQ(std::vector<std::string>{"DAVENOLK.DBF"}, m.Files());
}

// Lines a writer adds to the work file while a pass runs (it had the log open
// when it was renamed) are folded by one more pass before the work file goes.
TEST(Fold, AWorkFileThatGrewDuringAPassIsFoldedAgain) {
    FoldMachine m;
    m.Write("QUARVEN.DAT", LogLines({"C:\\A.EXE", "C:\\B.EXE"}));
    ChildResult r = m.Fold({{"FOLDGROW", "3"}});
    EXPECT_EQ((std::vector<std::string>{"5 names folded into C:\\USAGE\\DAVENOLK.DBF, 2 new records.",
                                        "DAVENOLK.DBF created."}),
              Lines(r.out));
    EXPECT_EQ("4", m.Hits()["C:\\A.EXE"]);
    EXPECT_EQ("1", m.Hits()["C:\\B.EXE"]);
    EXPECT_EQ(std::vector<std::string>{"DAVENOLK.DBF"}, m.Files());
}

}  // namespace
