// A fold cut short at every point where it changes a file (FOLDSTOP), once
// or twice, with the logger appending meanwhile: the next run ends with
// every name counted exactly once, and no usage index ever disagrees with
// the table. Then the logger and the fold truly at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foldsteps.h"
#include "fold_machine.h"

namespace {

const char kLate[] = "C:\\LATE\\WHILE.EXE";       // logged while the fold was stopped
const char kStraggler[] = "C:\\LATE\\OLDHANDLE.EXE";  // written through a handle opened before the rename


// The fold's own files are named with a "~", which the logger never logs:
// whatever a stopped run leaves besides the table, its index and the log.
void CheckOwnFilesUnlogged(const FoldMachine& m, const std::string& where) {
    for (const std::string& f : m.Files()) {
        if (f == "DAVENOLK.DBF" || f == "DAVENOLK.NDX" || f == "QUARVEN.DAT") continue;
        EXPECT_NE(std::string::npos, f.find('~')) << where << ": the logger would log " << f;
    }
}

// The steps at which runs of a fold stopped, and the number of its points.
struct StopPoints {
    int points = 0;
    std::set<int> steps;
};

// The fold with `env` stopped at each of its points in turn (FOLDSTOP=1,
// 2, ...), each time on a fresh machine that `prepare` sets up, until a run
// ends by itself: every other run ends at a step, and `check` looks at what
// it left (`where` names the point). Ends early at the first point with a
// failure, the one to read.
StopPoints StopAtEveryPoint(const std::function<void(FoldMachine&)>& prepare,
                            const std::map<std::string, std::string>& env,
                            const std::function<void(FoldMachine&, int point, const std::string& where)>& check) {
    StopPoints seen;
    for (int point = 1;; ++point) {
        FoldMachine m;
        prepare(m);
        if (::testing::Test::HasFailure()) break;
        std::map<std::string, std::string> stopping = env;
        stopping["FOLDSTOP"] = std::to_string(point);
        ChildResult r = m.Fold(stopping);
        if (r.exitCode == 0) break;
        int step = r.exitCode - kStopExitBase;
        EXPECT_GT(step, 0) << "point " << point << ": exit code " << r.exitCode << "\n" << r.out;
        if (step <= 0) break;
        seen.points = point;
        seen.steps.insert(step);
        check(m, point, "stopped at point " + std::to_string(point) + " (step " + std::to_string(step) + ")");
        if (::testing::Test::HasFailure()) break;
    }
    return seen;
}

void ExpectReached(const StopPoints& seen, std::initializer_list<int> steps) {
    for (int step : steps) EXPECT_TRUE(seen.steps.count(step)) << "step " << step << " never reached";
}

// An existing table with its index, a work file left over by an earlier run
// (part of it already in the table), and a new log: three passes of at most
// two distinct names each.
class Interrupted : public ::testing::Test {
protected:
    FoldMachine scenario;
    std::map<std::string, std::string> expected;
    uint32_t recordsBefore = 0;

    void SetUp() override {
        scenario.MakeTable({"-\tC:\\WP\\WP.EXE\t7\t19930101", "*\tC:\\DOS\\FORMAT.COM\t4\t19930202",
                            "-\tC:\\CONFIG.SYS\t1\t19930303"});
        scenario.Write("WP.EXE", "");
        ASSERT_EQ(0, scenario.Brisdal("*.EXE").exitCode);
        std::remove(scenario.Usage("BRISDAL.EX_").c_str());
        std::remove(scenario.Usage("WP.EXE").c_str());
        ASSERT_TRUE(scenario.Has("DAVENOLK.NDX"));
        // An earlier run folded the work file up to its second line.
        scenario.Write("~QUARVEN.FLD", LogLines({"C:\\OLD\\DONE.EXE", "C:\\OLD\\DONE.EXE", "C:\\WP\\WP.EXE",
                                                "C:\\OLD\\NEW.EXE"}));
        SetMark(scenario, 2 * 52);
        scenario.Write("QUARVEN.DAT", LogLines({"C:\\WP\\WP.EXE", "C:\\DOS\\FORMAT.COM", "C:\\CONFIG.SYS",
                                                "C:\\DOS\\FORMAT.COM", "C:\\NEW\\ONE.COM"}) +
                                          "Quarven terminated 03-16-1994\r\n");
        recordsBefore = uint32_t(scenario.Table().size());
        expected = {{"C:\\WP\\WP.EXE", "9"},    {"C:\\CONFIG.SYS", "2"},   {"C:\\OLD\\NEW.EXE", "1"},
                    {"C:\\DOS\\FORMAT.COM", "2"}, {"C:\\NEW\\ONE.COM", "1"}};
    }

    static void SetMark(const FoldMachine& m, uint32_t offset) {
        std::string t = m.Read("DAVENOLK.DBF");
        std::string mark = "FOLD";
        for (int i = 0; i < 4; ++i) mark += char((offset >> (8 * i)) & 0xFF);
        t.replace(16, 8, mark);
        m.Write("DAVENOLK.DBF", t);
    }

    std::unique_ptr<FoldMachine> Copy() const {
        auto m = std::make_unique<FoldMachine>();
        m->CopyDrive(scenario);
        return m;
    }

    static ChildResult FoldStopping(const FoldMachine& m, int stop, const char* slots = "2") {
        return m.Fold({{"FOLDSLOTS", slots}, {"FOLDSTOP", std::to_string(stop)}});
    }

    // Whatever the stopped run left, the usage index is either gone or
    // still the one of the untouched table.
    void CheckNoStaleIndex(const FoldMachine& m, const std::string& where) const {
        if (m.Has("DAVENOLK.NDX")) {
            EXPECT_EQ(recordsBefore, m.Table().size()) << where << ": index kept while records were added";
            EXPECT_EQ(scenario.Read("DAVENOLK.NDX"), m.Read("DAVENOLK.NDX")) << where;
        }
    }

    // The logger went on while the fold was stopped: a name in a new log,
    // and one written late into the renamed log by a writer that had it open.
    static void LoggerWritesMeanwhile(const FoldMachine& m, std::map<std::string, std::string>& want) {
        m.Append("QUARVEN.DAT", LogLine(kLate));
        want[kLate] = std::to_string(std::stoi(want.count(kLate) ? want[kLate] : "0") + 1);
        if (m.Has("~QUARVEN.FLD")) {
            m.Append("~QUARVEN.FLD", LogLine(kStraggler));
            want[kStraggler] = std::to_string(std::stoi(want.count(kStraggler) ? want[kStraggler] : "0") + 1);
        }
    }

    void CheckFinished(const FoldMachine& m, const std::map<std::string, std::string>& want,
                       const std::string& where) const {
        EXPECT_EQ(want, m.Hits()) << where;
        std::vector<Row> rows = m.Table();
        ASSERT_LE(2u, rows.size()) << where;
        EXPECT_EQ((Row{true, "C:\\DOS\\FORMAT.COM", "4", "19930202"}), rows[1]) << where;
        EXPECT_EQ(std::vector<std::string>{"DAVENOLK.DBF"}, m.Files()) << where;
    }
};

TEST_F(Interrupted, UninterruptedRunIsTheReference) {
    auto m = Copy();
    ChildResult r = m->Fold({{"FOLDSLOTS", "2"}});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ((std::vector<std::string>{"7 names folded into C:\\USAGE\\DAVENOLK.DBF, 3 new records.",
                                        "1 damaged line skipped."}),
              Lines(r.out));
    CheckFinished(*m, expected, "uninterrupted");
}

TEST_F(Interrupted, StoppedOnceAtEveryPoint) {
    auto fresh = [&](FoldMachine& m) { m.CopyDrive(scenario); };
    auto recovers = [&](FoldMachine& m, int, const std::string& where) {
        CheckNoStaleIndex(m, where);
        CheckOwnFilesUnlogged(m, where);
        std::map<std::string, std::string> want = expected;
        LoggerWritesMeanwhile(m, want);
        EXPECT_EQ(0, m.Fold({{"FOLDSLOTS", "2"}}).exitCode) << where;
        CheckFinished(m, want, where);
    };
    StopPoints seen = StopAtEveryPoint(fresh, {{"FOLDSLOTS", "2"}}, recovers);
    if (HasFailure()) return;
    EXPECT_GT(seen.points, 15) << "too few stop points: the scenario no longer runs three passes";
    ExpectReached(seen, {kStepLogTaken, kStepIndexDeleted, kStepRecordWritten, kStepWorkFileDeleted});
}

TEST_F(Interrupted, StoppedTwiceAnywhere) {
    // Points of a recovering run differ from a fresh run's: stop that one
    // too. One pass per work file keeps the pairs few.
    const char* kOnePass = "1000";
    auto fresh = [&](FoldMachine& m) { m.CopyDrive(scenario); };
    auto finishes = [&](FoldMachine& m, const std::string& where) {
        CheckNoStaleIndex(m, where);
        ASSERT_EQ(0, m.Fold({{"FOLDSLOTS", "2"}}).exitCode) << where;
        CheckFinished(m, expected, where);
    };
    StopAtEveryPoint(fresh, {{"FOLDSLOTS", kOnePass}}, [&](FoldMachine& once, int first, const std::string& where) {
        auto stoppedOnce = [&](FoldMachine& m) {
            fresh(m);
            FoldStopping(m, first, kOnePass);
        };
        StopAtEveryPoint(stoppedOnce, {{"FOLDSLOTS", kOnePass}}, [&](FoldMachine& m, int, const std::string& again) {
            finishes(m, where + ", then " + again);
        });
        // The recovering run not stopped.
        ASSERT_EQ(0, once.Fold({{"FOLDSLOTS", kOnePass}}).exitCode) << where;
        finishes(once, where + ", then not");
    });
}

// A fold into a missing table stopped at every point, the making of the
// table among them: the next run ends as an uninterrupted one.
TEST(FoldInterrupted, MakingTheTable) {
    const std::string log = LogLines({"C:\\WP\\WP.EXE", "C:\\DOS\\FORMAT.COM", "C:\\WP\\WP.EXE"});
    const std::map<std::string, std::string> want = {{"C:\\WP\\WP.EXE", "2"}, {"C:\\DOS\\FORMAT.COM", "1"}};
    auto fresh = [&](FoldMachine& m) { m.Write("QUARVEN.DAT", log); };
    auto recovers = [&](FoldMachine& m, int, const std::string& where) {
        CheckOwnFilesUnlogged(m, where);
        ASSERT_EQ(0, m.Fold().exitCode) << where;
        EXPECT_EQ(want, m.Hits()) << where;
        EXPECT_EQ(std::vector<std::string>{"DAVENOLK.DBF"}, m.Files()) << where;
    };
    StopPoints seen = StopAtEveryPoint(fresh, {}, recovers);
    if (HasFailure()) return;
    ExpectReached(seen, {kStepTableBuilt, kStepTableInPlace, kStepLogTaken});
}

// The journal cut short before its closing entry is thrown away, not
// applied: the table is exactly as before the pass.
TEST_F(Interrupted, HalfWrittenJournalIsNeverApplied) {
    auto m = Copy();
    std::string table = m->Read("DAVENOLK.DBF");
    ChildResult r = FoldStopping(*m, 1);  // the first point: the first pass's journal, not closed
    ASSERT_EQ(kStopExitBase + 5, r.exitCode);
    EXPECT_TRUE(m->Has("~FOLDLOG.JNL"));
    EXPECT_EQ(table, m->Read("DAVENOLK.DBF"));
    std::string journal = m->Read("~FOLDLOG.JNL");
    ASSERT_GT(journal.size(), 16u);
    EXPECT_EQ("FOLDJNL1", journal.substr(0, 8));
    // Garble what is there as well: still nothing but the fold of the logs.
    m->Write("~FOLDLOG.JNL", journal.substr(0, journal.size() / 2));
    ASSERT_EQ(0, m->Fold({{"FOLDSLOTS", "2"}}).exitCode);
    CheckFinished(*m, expected, "half a journal");
}

// A writer that opened the log before the fold renamed it and has not closed
// it yet: the fold leaves the work file alone, and the run after the writer
// closed it counts what the writer wrote through its old handle.
TEST(FoldConcurrent, LogStillOpenForWritingIsLeftForTheNextRun) {
    FoldMachine m;
    m.Write("QUARVEN.DAT", LogLines({"C:\\WP\\WP.EXE"}));
    int writer = open(m.Usage("QUARVEN.DAT").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    ChildResult r = m.Fold();
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ((std::vector<std::string>{"Nothing to fold.", "DAVENOLK.DBF created. Log still being written: left for the next run."}),
              Lines(r.out));
    EXPECT_EQ((std::vector<std::string>{"DAVENOLK.DBF", "~QUARVEN.FLD"}), m.Files());
    const std::string straggler = LogLine(kStraggler);
    ASSERT_EQ(ssize_t(straggler.size()), write(writer, straggler.data(), straggler.size()));
    close(writer);
    m.Write("QUARVEN.DAT", LogLine(kLate));
    r = m.Fold();
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ((std::vector<std::string>{"3 names folded into C:\\USAGE\\DAVENOLK.DBF, 3 new records."}), Lines(r.out));
    EXPECT_EQ((std::map<std::string, std::string>{{"C:\\WP\\WP.EXE", "1"}, {kStraggler, "1"}, {kLate, "1"}}), m.Hits());
    EXPECT_EQ(std::vector<std::string>{"DAVENOLK.DBF"}, m.Files());
}

// The logger appending batches of four lines, opening and closing the log
// for each, while folds run one after another; a last fold once it stops.
TEST(FoldConcurrent, LoggerAppendsWhileFoldsRun) {
    FoldMachine m;
    const int kBatches = 150;
    std::atomic<bool> done{false};
    std::thread logger([&] {
        for (int b = 0; b < kBatches; ++b) {
            std::string batch;
            for (int i = 0; i < 4; ++i) batch += LogLine("C:\\APP" + std::to_string((b * 4 + i) % 9) + "\\RUN.EXE");
            int fd = open(m.Usage("QUARVEN.DAT").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ssize_t(batch.size()), write(fd, batch.data(), batch.size()));
            close(fd);
            usleep(300);
        }
        done = true;
    });
    int folds = 0;
    while (!done) {
        EXPECT_EQ(0, m.Fold().exitCode);
        ++folds;
    }
    logger.join();
    EXPECT_EQ(0, m.Fold().exitCode);
    int total = 0;
    for (const auto& [name, hits] : m.Hits()) total += std::stoi(hits);
    EXPECT_EQ(kBatches * 4, total) << "after " << folds << " folds";
    EXPECT_EQ(9u, m.Hits().size());
}

}  // namespace
