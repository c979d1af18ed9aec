// FOLDLOG's main behaviour: a new table, an existing one, repeats within
// and across logs, deleted records, the HITS ceiling, what else a log may
// hold, and the failures that must leave every file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fold_machine.h"
#include "foldsteps.h"
#include "platform.h"

namespace {

const char kFormat[] = "C:\\DOS\\FORMAT.COM";
const char kWp[] = "C:\\WP\\WP.EXE";
const char kAutoexec[] = "C:\\AUTOEXEC.BAT";
const char kConfig[] = "C:\\CONFIG.SYS";

TEST(Fold, MissingTableIsCreatedWithOneRecordPerName) {
    FoldMachine m;
    m.Write("QUARVEN.DAT", LogLines({kWp, kFormat, kWp, kAutoexec, kWp}));
    ChildResult r = m.Fold();
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ((std::vector<std::string>{"5 names folded into C:\\USAGE\\DAVENOLK.DBF, 3 new records.",
                                        "DAVENOLK.DBF created."}),
              Lines(r.out));
    // New names come in name order, dated the day of the fold.
    EXPECT_EQ((std::vector<Row>{{false, kAutoexec, "1", "19940316"},
                                {false, kFormat, "1", "19940316"},
                                {false, kWp, "3", "19940316"}}),
              m.Table());
    // Read the same by an independent reader.
    EXPECT_EQ((std::vector<std::string>{"0|C:\\AUTOEXEC.BAT|1|19940316", "0|C:\\DOS\\FORMAT.COM|1|19940316",
                                        "0|C:\\WP\\WP.EXE|3|19940316"}),
              m.PerlTable());
    // Exactly the three fields, 65-byte records, the end mark after the last.
    std::string t = m.Read("DAVENOLK.DBF");
    EXPECT_EQ(129 + 3 * 65 + 1, int(t.size()));
    EXPECT_EQ('\x1A', t.back());
    EXPECT_EQ(std::string("FILE_NAME\0\0C", 12), t.substr(32, 12));
    EXPECT_EQ(std::string("HITS\0\0\0\0\0\0\0N", 12), t.substr(64, 12));
    EXPECT_EQ(std::string("DATE\0\0\0\0\0\0\0D", 12), t.substr(96, 12));
    EXPECT_EQ((std::vector<int>{50, 6, 8}), (std::vector<int>{t[48], t[80], t[112]}));
    EXPECT_EQ('\r', t[128]);
    // The log is used up; nothing of the fold's own is left.
    EXPECT_EQ(std::vector<std::string>{"DAVENOLK.DBF"}, m.Files());
}

// The shipped program has no stop points: FOLDSTOP means nothing to it.
TEST(Fold, ShippedProgramHasNoTestHooks) {
    FoldMachine m;
    m.Write("QUARVEN.DAT", LogLines({kWp, kFormat}));
    ChildResult r = RunChild(FOLDLOG_PROGRAM, {}, {{"DOSDRIVE_C", m.tmp / "c"}, {"FOLDSTOP", "1"}});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ((std::map<std::string, std::string>{{kWp, "1"}, {kFormat, "1"}}), m.Hits());
    EXPECT_EQ(std::vector<std::string>{"DAVENOLK.DBF"}, m.Files());
}

TEST(Fold, NothingToFoldStillGivesTheReadersATable) {
    FoldMachine m;
    ChildResult r = m.Fold();
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ((std::vector<std::string>{"Nothing to fold: C:\\USAGE\\QUARVEN.DAT not found.",
                                        "DAVENOLK.DBF created."}),
              Lines(r.out));
    EXPECT_TRUE(m.Table().empty());
    r = m.Fold();
    EXPECT_EQ(std::vector<std::string>{"Nothing to fold: C:\\USAGE\\QUARVEN.DAT not found."}, Lines(r.out));
}

TEST(Fold, ExistingTableRaisesActiveRecordsAndNeverRevivesDeletedOnes) {
    FoldMachine m;
    m.MakeTable({"-\tC:\\WP\\WP.EXE\t7\t19930101\tkept",
                 "*\tC:\\DOS\\FORMAT.COM\t4\t19930202\tgone",
                 "-\tC:\\CONFIG.SYS\t2\t19930303\tuntouched",
                 "-\tC:\\AUTOEXEC.BAT\t999998\t19930404\tnear full"},
                "NOTE:C:10:0");
    m.Write("QUARVEN.DAT", LogLines({kWp, kFormat, kAutoexec, kAutoexec, kAutoexec, kWp, kFormat}));
    ChildResult r = m.Fold();
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ(std::vector<std::string>{"7 names folded into C:\\USAGE\\DAVENOLK.DBF, 1 new record."},
              Lines(r.out));
    EXPECT_EQ((std::vector<std::string>{
                  "0|C:\\WP\\WP.EXE|9|19940316|kept",
                  "1|C:\\DOS\\FORMAT.COM|4|19930202|gone",
                  "0|C:\\CONFIG.SYS|2|19930303|untouched",
                  "0|C:\\AUTOEXEC.BAT|999999|19940316|near full",  // never past six columns
                  "0|C:\\DOS\\FORMAT.COM|2|19940316|",             // the deleted name's new record
              }),
              m.PerlTable());

    // Across logs: the counts add up, the date follows the fold.
    m.Write("QUARVEN.DAT", LogLines({kFormat, kConfig, kAutoexec}));
    r = m.Fold({}, "1994-04-01");
    EXPECT_EQ(std::vector<std::string>{"3 names folded into C:\\USAGE\\DAVENOLK.DBF, 0 new records."},
              Lines(r.out));
    EXPECT_EQ((std::vector<Row>{{false, kWp, "9", "19940316"},
                                {true, kFormat, "4", "19930202"},
                                {false, kConfig, "3", "19940401"},
                                {false, kAutoexec, "999999", "19940401"},
                                {false, kFormat, "3", "19940401"}}),
              m.Table());
}

TEST(Fold, StoredHitsAreReadAsTheirNumber) {
    struct Case {
        const char* stored;
        const char* after;  // after one more access
    };
    const Case cases[] = {
        {"12", "13"}, {"0", "1"}, {"999999", "999999"},
        {"******", "999999"},  // too wide for the field, as dBASE writes it
        {"abc", "1"},          // no number: counts as none
    };
    for (const Case& c : cases) {
        FoldMachine m;
        m.MakeTable({"-\tC:\\WP\\WP.EXE\t0\t19930101"});
        // The oracle writes numbers; put the stored text in by hand.
        std::string t = m.Read("DAVENOLK.DBF");
        std::string hits = std::string(6 - std::string(c.stored).size(), ' ') + c.stored;
        t.replace(t.size() - 1 - 14, 6, hits);
        m.Write("DAVENOLK.DBF", t);
        m.Write("QUARVEN.DAT", LogLine(kWp));
        m.Fold();
        EXPECT_EQ(c.after, m.Hits()[kWp]) << c.stored;
    }
}

TEST(Fold, AnIndexIsDeletedOnlyWhenRecordsAreAdded) {
    FoldMachine m;
    m.MakeTable({"-\tC:\\WP\\WP.EXE\t7\t19930101"});
    m.Write("WP.EXE", "");
    ASSERT_EQ(0, m.Brisdal("*.EXE").exitCode);
    ASSERT_TRUE(m.Has("DAVENOLK.NDX"));
    std::string index = m.Read("DAVENOLK.NDX");

    m.Write("QUARVEN.DAT", LogLines({kWp, kWp}));
    m.Fold();
    EXPECT_EQ(index, m.Read("DAVENOLK.NDX")) << "only HITS and DATE changed: the index still matches";

    m.Write("QUARVEN.DAT", LogLines({kWp, kConfig}));
    m.Fold();
    EXPECT_FALSE(m.Has("DAVENOLK.NDX")) << "a new record: the index must go";
    EXPECT_EQ("10", m.Hits()[kWp]);
}

// What a log may hold besides records. Each case folds one log into a new
// table; the names counted and the notes must follow.
TEST(Fold, LogContentsOtherThanRecords) {
    const std::string a = LogLine(kWp), b = LogLine(kFormat);
    struct Case {
        const char* what;
        std::string log;
        std::map<std::string, std::string> hits;
        std::string notes;
        bool workFileKept;
    };
    const Case cases[] = {
        {"end-of-file marks after the records: skipped, not counted", a + b + "\x1A\x1A", {{kWp, "1"}, {kFormat, "1"}},
         "DAVENOLK.DBF created.", false},
        {"an end-of-file mark between records (a log copied in text mode, then appended to)",
         a + "\x1A" + b + "\x1A", {{kWp, "1"}, {kFormat, "1"}}, "DAVENOLK.DBF created.", false},
        {"the logger's removal note between records", a + "Quarven terminated 03-16-1994\r\n" + b,
         {{kWp, "1"}, {kFormat, "1"}}, "DAVENOLK.DBF created. 1 damaged line skipped.", false},
        {"a write cut short, then the next write's record", a + b.substr(0, 20) + b,
         {{kWp, "1"}, {kFormat, "1"}}, "DAVENOLK.DBF created. 1 damaged line skipped.", false},
        {"an empty line and a blank name", a + "\r\n" + LogLine("") + b, {{kWp, "1"}, {kFormat, "1"}},
         "DAVENOLK.DBF created. 2 damaged lines skipped.", false},
        {"records off their 52-byte places across many reads of the log", [&] {
             std::string log = a + b.substr(0, 20);
             for (int i = 0; i < 40; ++i) log += b + a;
             return log + b.substr(0, 30);
         }(), {{kWp, "41"}, {kFormat, "40"}}, "DAVENOLK.DBF created. Unfinished last line kept. 1 damaged line skipped.",
         true},
        {"a 1Ah inside a name", a + std::string("C:\\X\x1A") + b.substr(5), {{kWp, "1"}},
         "DAVENOLK.DBF created. 1 damaged line skipped.", false},
        {"a record still being written", a + b.substr(0, 51), {{kWp, "1"}},
         "DAVENOLK.DBF created. Unfinished last line kept.", true},
        {"only the start of a record", b.substr(0, 10), {}, "DAVENOLK.DBF created. Unfinished last line kept.",
         true},
        {"an empty log", "", {}, "DAVENOLK.DBF created.", false},
    };
    for (const Case& c : cases) {
        FoldMachine m;
        m.Write("QUARVEN.DAT", c.log);
        ChildResult r = m.Fold();
        EXPECT_EQ(0, r.exitCode) << c.what;
        std::vector<std::string> lines = Lines(r.out);
        ASSERT_EQ(2u, lines.size()) << c.what << "\n" << r.out;
        EXPECT_EQ(c.notes, lines[1]) << c.what;
        EXPECT_EQ(c.hits, m.Hits()) << c.what;
        EXPECT_EQ(c.workFileKept, m.Has("~QUARVEN.FLD")) << c.what;
        EXPECT_FALSE(m.Has("QUARVEN.DAT")) << c.what;
    }
}

TEST(Fold, AnUnfinishedLastLineWaitsOneRun) {
    const std::string a = LogLine(kWp), b = LogLine(kFormat);
    // Finished by its writer before the next run: counted then, once.
    {
        FoldMachine m;
        m.Write("QUARVEN.DAT", a + b.substr(0, 30));
        m.Fold();
        EXPECT_EQ(a + b.substr(0, 30), m.Read("~QUARVEN.FLD"));
        m.Append("~QUARVEN.FLD", b.substr(30));
        m.Write("QUARVEN.DAT", LogLine(kConfig));  // what the logger wrote meanwhile
        ChildResult r = m.Fold();
        EXPECT_EQ(std::vector<std::string>{"2 names folded into C:\\USAGE\\DAVENOLK.DBF, 2 new records."},
                  Lines(r.out));
        EXPECT_EQ((std::map<std::string, std::string>{{kWp, "1"}, {kFormat, "1"}, {kConfig, "1"}}), m.Hits());
        EXPECT_EQ(std::vector<std::string>{"DAVENOLK.DBF"}, m.Files());
    }
    // Still unfinished a run later: a piece that will never be a record.
    {
        FoldMachine m;
        m.Write("QUARVEN.DAT", a + b.substr(0, 30));
        m.Fold();
        ChildResult r = m.Fold();
        EXPECT_EQ((std::vector<std::string>{"Nothing to fold.", "Unfinished last line dropped."}),
                  Lines(r.out));
        EXPECT_EQ((std::map<std::string, std::string>{{kWp, "1"}}), m.Hits());
        EXPECT_EQ(std::vector<std::string>{"DAVENOLK.DBF"}, m.Files());
    }
}

// Notes that do not fit one 79-column line are wrapped after a sentence,
// each line without the blank that followed it.
TEST(Fold, NotesTooLongForALineWrapBetweenSentences) {
    const std::string a = LogLine(kWp), b = LogLine(kFormat);
    FoldMachine m;
    m.Write("QUARVEN.DAT", a + b.substr(0, 30));
    m.Fold();
    m.Write("QUARVEN.DAT", a + "\r\n" + b.substr(0, 30));  // an empty line, an unfinished one
    ChildResult r = m.Fold();
    EXPECT_EQ((std::vector<std::string>{"1 name folded into C:\\USAGE\\DAVENOLK.DBF, 0 new records.",
                                        "Unfinished last line dropped. Unfinished last line kept.",
                                        "1 damaged line skipped."}),
              Lines(r.out));
    EXPECT_EQ((std::map<std::string, std::string>{{kWp, "2"}}), m.Hits());
}

TEST(Fold, SeveralPassesGiveWhatOnePassGives) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("C:\\DIR" + std::to_string(i % 13) + "\\FILE" + std::to_string(i % 7) + ".EXE");
    FoldMachine one, many;
    for (FoldMachine* m : {&one, &many}) {
        m->MakeTable({"-\tC:\\DIR1\\FILE1.EXE\t5\t19930101", "*\tC:\\DIR2\\FILE2.EXE\t5\t19930101"});
        m->Write("QUARVEN.DAT", LogLines(names));
    }
    one.Fold();
    ChildResult r = many.Fold({{"FOLDSLOTS", "3"}});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ(one.Hits(), many.Hits());
    EXPECT_EQ(one.Table().size(), many.Table().size());
    EXPECT_EQ(Lines(one.Fold().out), Lines(many.Fold().out));
}

// A pass ends when it has met as many distinct names as it has counters,
// however often each came: here passes of {Z, M, B}, {Y, C, Z} and {A}, each
// adding its new names in name order.
TEST(Fold, APassEndsAtItsDistinctNames) {
    FoldMachine m;
    auto n = [](const char* base) { return std::string("C:\\") + base + ".EXE"; };
    m.Write("QUARVEN.DAT", LogLines({n("Z"), n("Z"), n("Z"), n("Z"), n("M"), n("Z"), n("B"), n("Y"),
                                     n("C"), n("Z"), n("A")}));
    ASSERT_EQ(0, m.Fold({{"FOLDSLOTS", "3"}}).exitCode);
    std::vector<std::string> order;
    for (const Row& row : m.Table()) order.push_back(row.name);
    EXPECT_EQ(order, (std::vector<std::string>{n("B"), n("M"), n("Z"), n("C"), n("Y"), n("A")}));
    EXPECT_EQ(m.Hits()[n("Z")], "6");
    EXPECT_EQ(m.Hits()[n("A")], "1");
}

// A table the fold cannot trust: one line, and not a byte changes anywhere
// in the data directory, a damaged usage index included.
TEST(Fold, DamagedTableChangesNothing) {
    struct Case {
        const char* what;
        void (*spoil)(FoldMachine&);
        const char* message;
    };
    const Case cases[] = {
        {"not a dBASE III table", [](FoldMachine& m) {
             std::string t = m.Read("DAVENOLK.DBF");
             t[0] = 2;
             m.Write("DAVENOLK.DBF", t);
         }, "C:\\USAGE\\DAVENOLK.DBF is damaged. Nothing changed."},
        {"cut short: fewer records than its count", [](FoldMachine& m) {
             std::string t = m.Read("DAVENOLK.DBF");
             m.Write("DAVENOLK.DBF", t.substr(0, t.size() - 40));
         }, "C:\\USAGE\\DAVENOLK.DBF is damaged. Nothing changed."},
        {"a FILE_NAME of another width", [](FoldMachine& m) {
             std::string t = m.Read("DAVENOLK.DBF");
             t[48] = 49;
             t[80] = 7;
             m.Write("DAVENOLK.DBF", t);
         }, "C:\\USAGE\\DAVENOLK.DBF is not a usage table. Nothing changed."},
        {"fields in another order", [](FoldMachine& m) {
             std::string t = m.Read("DAVENOLK.DBF");
             std::string first = t.substr(32, 32), second = t.substr(64, 32);
             t.replace(32, 32, second).replace(64, 32, first);
             m.Write("DAVENOLK.DBF", t);
         }, "C:\\USAGE\\DAVENOLK.DBF is not a usage table. Nothing changed."},
        {"a damaged table beside a damaged index", [](FoldMachine& m) {
             std::string t = m.Read("DAVENOLK.DBF");
             t[0] = 2;
             m.Write("DAVENOLK.DBF", t);
             m.Write("DAVENOLK.NDX", std::string(1024, 'x'));
         }, "C:\\USAGE\\DAVENOLK.DBF is damaged. Nothing changed."},
        {"a read-only table", [](FoldMachine& m) { chmod(m.Usage("DAVENOLK.DBF").c_str(), 0444); },
         "C:\\USAGE\\DAVENOLK.DBF: Path/File access error. Nothing changed."},
    };
    for (const Case& c : cases) {
        FoldMachine m;
        m.MakeTable({"-\tC:\\WP\\WP.EXE\t7\t19930101", "-\tC:\\CONFIG.SYS\t1\t19930101"});
        m.Write("QUARVEN.DAT", LogLines({kWp, kFormat}));
        c.spoil(m);
        std::vector<std::string> files = m.Files();
        std::map<std::string, std::string> before;
        for (const std::string& f : files) before[f] = m.Read(f);
        ChildResult r = m.Fold();
        // The host's status: a file it could not write, or a table it cannot trust.
        bool refused = std::string(c.message).find("access error") != std::string::npos;
        EXPECT_EQ(refused ? kFailedFile : kFailedUsageTable, r.exitCode) << c.what;
        EXPECT_EQ(Lines(c.message), Lines(r.out)) << c.what;
        EXPECT_EQ(files, m.Files()) << c.what;
        for (const std::string& f : files) EXPECT_TRUE(before[f] == m.Read(f)) << c.what << ": " << f;
    }
}

// README.TXT's way out of a damaged table: put it aside under another name,
// and the next fold makes a new table from the log, also when a fold cut
// short left its work file and whole journal for the old table.
TEST(Fold, ADamagedTablePutAsideGivesWayToANewOne) {
    FoldMachine m;
    m.MakeTable({"-\tC:\\WP\\WP.EXE\t7\t19930101"});
    m.Write("QUARVEN.DAT", LogLines({kWp, kFormat}));
    // The third stop point of this fold: its journal whole, not yet applied.
    ASSERT_EQ(kStopExitBase + kStepJournalClosed, m.Fold({{"FOLDSTOP", "3"}}).exitCode);
    ASSERT_TRUE(m.Has("~FOLDLOG.JNL") && m.Has("~QUARVEN.FLD"));
    std::string damaged = m.Read("DAVENOLK.DBF");
    damaged[0] = 2;
    m.Write("DAVENOLK.DBF", damaged);
    EXPECT_EQ(Lines("C:\\USAGE\\DAVENOLK.DBF is damaged. Nothing changed."), Lines(m.Fold().out));

    ASSERT_EQ(0, rename(m.Usage("DAVENOLK.DBF").c_str(), m.Usage("DAVENOLK.OLD").c_str()));
    m.Write("QUARVEN.DAT", LogLines({kConfig}));
    ChildResult r = m.Fold();
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ(Lines("3 names folded into C:\\USAGE\\DAVENOLK.DBF, 3 new records.\n"
                    "DAVENOLK.DBF created."),
              Lines(r.out));
    EXPECT_EQ((std::map<std::string, std::string>{{kWp, "1"}, {kFormat, "1"}, {kConfig, "1"}}), m.Hits());
    EXPECT_EQ(damaged, m.Read("DAVENOLK.OLD"));
    EXPECT_EQ((std::vector<std::string>{"DAVENOLK.DBF", "DAVENOLK.OLD"}), m.Files());
}

// The usage index holds nothing the table does not: a damaged one is
// deleted with one line, the log is folded, and BRISDAL builds it again.
TEST(Fold, DamagedUsageIndexIsDeletedAndTheFoldGoesOn) {
    struct Case {
        const char* what;
        void (*spoil)(FoldMachine&);
    };
    const Case cases[] = {
        {"not an index", [](FoldMachine& m) { m.Write("DAVENOLK.NDX", std::string(1024, 'x')); }},
        {"an index over another key", [](FoldMachine& m) {
             std::string index = m.Read("DAVENOLK.NDX");
             index.replace(24, 10, std::string("HITS\0\0\0\0\0\0", 10));
             m.Write("DAVENOLK.NDX", index);
         }},
        // The header is sound; the one leaf page (page 1, the root) is not.
        {"a leaf whose key count says 200", [](FoldMachine& m) {
             std::string index = m.Read("DAVENOLK.NDX");
             index[512] = char(200);
             m.Write("DAVENOLK.NDX", index);
         }},
        {"a leaf whose keys are out of order", [](FoldMachine& m) {
             std::string index = m.Read("DAVENOLK.NDX");
             index.replace(512 + 4 + 8, 3, "C:~");
             m.Write("DAVENOLK.NDX", index);
         }},
    };
    for (const Case& c : cases) {
        FoldMachine m;
        m.MakeTable({"-\tC:\\WP\\WP.EXE\t7\t19930101", "-\tC:\\XY.EXE\t1\t19930101"});
        m.Write("WP.EXE", "");
        ASSERT_EQ(0, m.Brisdal("*.EXE").exitCode);
        c.spoil(m);
        m.Write("QUARVEN.DAT", LogLines({kWp, kWp}));  // no new record: an index would stay
        ChildResult r = m.Fold();
        EXPECT_EQ(0, r.exitCode) << c.what;
        EXPECT_EQ((std::vector<std::string>{
                      "C:\\USAGE\\DAVENOLK.NDX is damaged and deleted; BRISDAL builds it again.",
                      "2 names folded into C:\\USAGE\\DAVENOLK.DBF, 0 new records."}),
                  Lines(r.out)) << c.what;
        EXPECT_EQ("9", m.Hits()[kWp]) << c.what;
        EXPECT_EQ((std::vector<std::string>{"BRISDAL.EX_", "DAVENOLK.DBF", "WP.EXE"}), m.Files()) << c.what;
        ASSERT_EQ(0, m.Brisdal("*.EXE").exitCode);
        EXPECT_TRUE(m.Has("DAVENOLK.NDX")) << c.what;
        m.Write("QUARVEN.DAT", LogLines({kWp, kWp}));
        EXPECT_EQ(std::vector<std::string>{"2 names folded into C:\\USAGE\\DAVENOLK.DBF, 0 new records."},
                  Lines(m.Fold().out)) << c.what << ": the new index is sound";
    }
}

TEST(Fold, MissingDataDirectoryOrSystemFile) {
    {
        FoldMachine m;
        m.tmp.Write("c/H_MERV.INF", "C:\\NOWHERE\r\n");
        ChildResult r = m.Fold();
        EXPECT_EQ(kFailedFile, r.exitCode);
        EXPECT_EQ(std::vector<std::string>{"C:\\NOWHERE\\DAVENOLK.DBF: Path not found. Nothing changed."},
                  Lines(r.out));
    }
    {
        FoldMachine m;
        std::remove((m.tmp / "c/H_MERV.INF").c_str());
        ChildResult r = m.Fold();
        EXPECT_EQ(kFailedNoSystemFile, r.exitCode);
        EXPECT_EQ((std::vector<std::string>{"", "Cannot find system file... Run GOVERTAN"}), Lines(r.out));
    }
}

// The readers on what the fold leaves: Brisdal builds the index it deleted
// and finds the used files, Morwinge reports the counts.
TEST(Fold, BrisdalAndMorwingeReadTheFoldedTable) {
    FoldMachine m;
    m.tmp.Write("c/DOS/FORMAT.COM", "");
    m.tmp.Write("c/DOS/EDIT.COM", "");
    m.Write("QUARVEN.DAT", LogLines({kFormat, kFormat, kWp}));
    m.Fold();
    ASSERT_EQ(0, m.Brisdal("*.COM").exitCode);
    EXPECT_TRUE(m.Has("DAVENOLK.NDX"));
    EXPECT_EQ(std::string("C:\\DOS\\EDIT.COM") + std::string(80 - 15, ' ') + "\r\n", m.Read("BRISDAL.C_M"));
    ASSERT_EQ(0, m.Morwinge("/A").exitCode);
    std::string stats = m.Read("STATS.TXT");
    EXPECT_NE(std::string::npos, stats.find(LogLine(kFormat).substr(0, 50) + "     2    03-16-94")) << stats;
    EXPECT_NE(std::string::npos, stats.find(LogLine(kWp).substr(0, 50) + "     1    03-16-94")) << stats;
}

}  // namespace
