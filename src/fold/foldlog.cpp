// FOLDLOG, the access-log fold: turns the access log QUARVEN.DAT that
// Quarven writes into the usage table DAVENOLK.DBF that Brisdal and Morwinge
// read. One record per file name: a name already in the table gets its HITS
// raised (never past 999999) and its DATE set to the day of the fold; a new
// name gets a new record; a deleted record stays deleted (its name gets a new
// one). A missing table is created; the usage index DAVENOLK.NDX is deleted
// whenever records are added, so that Brisdal builds it afresh.
//
// Consuming the log without losing or counting twice a name, whatever moment
// the machine is switched off at:
// - The log is first renamed to the work file ~QUARVEN.FLD; Quarven, which
//   opens its log for every write, starts a new QUARVEN.DAT from then on
//   (the fold's own file opens land there, for the next fold).
// - The table header carries the fold's mark (FoldMark below): how far the
//   work file is in the table. It is written in the same header write as the
//   record count, so the table and the mark never disagree.
// - A pass reads the work file from the mark, works out every record to
//   change or add and writes them to the journal ~FOLDLOG.JNL (journal.h)
//   together with the new header, mark included; only a whole journal is
//   applied, and applying it again gives the same bytes. The journal is
//   deleted once the table holds it; a journal left behind is applied again
//   by the next run before anything else.
// - The work file is deleted once the table holds all of it; one left
//   behind is folded from the mark by the next run. The mark is cleared
//   before the next log is renamed, never while a work file exists.
// An unfinished last line of the log is not counted: it stays in the work
// file for the next run, which drops it if it is still unfinished then.
//
// The fold's own files (the work file, the journal, a pass's name index, a
// new table before it is renamed) have names beginning with "~", which
// Quarven never logs: they stay out of the usage table.
//
// One procedure, ProgramMain, runs top to bottom over the run state `run`
// (foldrun.h); OpenUsageTable, RecoverJournal, TakeLog, FoldWorkFile,
// FoldPass and FinishRun are its steps. A pass gathers its names
// (foldnames.cpp), then matches them with the records, journals the changes
// and applies them (foldpass.cpp).
#include "bytes.h"
#include "datalock.h"
#include "foldrun.h"
#include "helpswitch.h"
#include "platform.h"
#include "print.h"

RunState run;
char record[kMaxRecordLength];
JournalWriter journal;
LogReader reader;

namespace {

enum : uint16_t { kScreenWidth = 80 };

// The fold's note in the table header (kTableNoteSize bytes at kTableNoteAt):
//   OFFSET SIZE MEANING
//        0    4 "FOLD"
//        4    4 offset in the work file up to which the table holds it
//        8    4 zero
// A note without "FOLD" (a table from elsewhere) means offset 0.
const uint8_t kMarkTag[4] = {'F', 'O', 'L', 'D'};
enum : uint16_t { kMarkTagAt = 0, kMarkOffsetAt = 4 };
static_assert(kMarkTagAt + sizeof kMarkTag == kMarkOffsetAt && kMarkOffsetAt + 4 + 4 == kTableNoteSize,
              "the mark: the tag, the offset, zero");

// ------------------------------------------------------------- screen

template <uint16_t N>
void AppendCount(Text<N>& text, uint32_t value, const char* one, const char* many) {
    char digits[13];
    FormatNumber(int32_t(value), digits);
    text.Append(digits + 1).Append(' ').Append(value == 1 ? one : many);
}

const char* StatusText(Status status) {
    if (status == kKitDiskFull) return "Disk full";
    if (status == kKitBadTable || status == kKitBadIndex) return "Damaged";
    return RunErrorText(RunErrorOfDos(status));
}
void GrowWorkFile();

}  // namespace

// ------------------------------------------------------------ ending

void DropScratch() {
    if (run.scratch == 0) return;
    (void)CloseIndex(&run.scratch);  // nothing to be done about a failed close
    (void)DosDelete(run.scratchName.c_str());  // it may not be there
}

// Ends the run with its message line, leaving every file as a later run
// expects it: a journal not yet whole is deleted, a whole one stays.
[[noreturn]] void Stop(const ScreenLine& line, RunFailure failure) {
    if (run.journalOpen) {
        (void)DosClose(journal.file);  // nothing to be done about a failed close
        (void)DosDelete(run.journalName.c_str());  // it may not be there
    }
    DropScratch();
    if (run.work) (void)DosClose(run.work);  // nothing to be done about a failed close
    (void)CloseTable(&run.table, 0);  // nothing to be done about a failed close
    UnlockData();
    NoteFailure(failure);
    PrintLine(line);
    DosExit(0);
}

// What a failure means for the user's files: every state a run leaves is
// one the next run finishes.
const char* Outcome() { return run.changed ? " Run FOLDLOG again." : " Nothing changed."; }

// "<path>: <what went wrong>." and the outcome.
[[noreturn]] void Fail(const PathText& path, Status status) {
    ScreenLine line;
    line.Append(path).Append(": ").Append(StatusText(status)).Append('.').Append(Outcome());
    bool damaged = status == kKitBadTable || status == kKitBadIndex;
    Stop(line, damaged ? kFailedUsageTable : kFailedFile);
}
void Reached(FoldStep step) {
    if (step != kStepTableBuilt && step != kStepJournalWritten && step != kStepJournalClosed)
        run.changed = true;
    if (step == kStepJournalClosed) GrowWorkFile();
#if FOLD_TEST_HOOKS
    if (run.stopAt != 0 && ++run.stepsReached == run.stopAt) DosExit(uint8_t(kStopExitBase + step));
#endif
}

void JournalReached(JournalStep step) {
    Reached(step == kJournalRecordWritten ? kStepRecordWritten : kStepHeaderWritten);
}

// Test builds only (FOLD_TEST_HOOKS, never a shipped program): FOLDSTOP
// (stop points) and FOLDSLOTS (distinct names per pass, to make a small log
// need several passes).
uint16_t TestNumber(const char* name) {
#if FOLD_TEST_HOOKS
    char text[8];
    if (!DosGetEnv(name, text, sizeof text)) return 0;
    uint16_t v = 0;
    for (uint16_t i = 0; text[i] >= '0' && text[i] <= '9'; ++i) v = uint16_t(v * 10 + (text[i] - '0'));
    return v;
#else
    (void)name;
    return 0;
#endif
}
namespace {

// FOLDGROW=N (test builds): when the first journal is closed, N more copies
// of the work file's first line are appended to it, as a writer that had
// the log open when it was renamed adds lines while a pass runs.
void GrowWorkFile() {
#if FOLD_TEST_HOOKS
    static bool grown = false;
    uint16_t copies = TestNumber("FOLDGROW"), file = 0, done = 0;
    if (grown || copies == 0 || DosOpen(run.workName.c_str(), kOpenReadWrite, &file) != kDosOk) return;
    grown = true;
    char line[kLogRecordSize];
    uint32_t end = 0;
    (void)DosRead(file, line, sizeof line, &done);  // a test hook: best effort
    (void)DosSeek(file, kSeekEnd, 0, &end);  // a test hook: best effort
    while (copies-- > 0) (void)DosWrite(file, line, done, &done);  // a test hook: best effort
    (void)DosClose(file);  // a test hook: best effort
#endif
}

// ------------------------------------------------------------- table

// The usage table's fields in their order: name, type (DATE may also be a
// text field of its width), width, and where the fold keeps its offset.
struct UsageField {
    const char* name;
    char type, otherType;
    uint16_t width;
    uint16_t RunState::*offset;
};
const UsageField kFoldFields[] = {
    {kFileNameField, 'C', 'C', kFileNameWidth, &RunState::nameOffset},
    {kHitsField, 'N', 'N', kHitsWidth, &RunState::hitsOffset},
    {kDateField, 'D', 'C', kDateWidth, &RunState::dateOffset},
};

// True when the table's fields are the usage table's, in its order; their
// offsets go to the run state.
bool FieldsAreUsageFields() {
    for (uint16_t i = 0; i < sizeof kFoldFields / sizeof kFoldFields[0]; ++i) {
        const UsageField& f = kFoldFields[i];
        CompiledKey key;
        if (CompileKey(run.table, f.name, &key) != kKitOk) return false;
        run.*f.offset = key.offset;
        if (key.field != i + 1 || (key.type != f.type && key.type != f.otherType) || key.width != f.width)
            return false;
    }
    return true;
}

// Record count, lengths, field places and the mark, read afresh.
void LoadTableState() {
    uint16_t fieldCount = 0;
    // the table is open: this reads what its open took in
    (void)TableInfo(run.table, &run.recordCount, &fieldCount, &run.recordLength, &run.updated);
    uint32_t first = 0;
    // the table is open: this reads what its open took in
    (void)RecordOffset(run.table, 1, &first);
    run.headerLength = uint16_t(first);
    uint8_t note[kTableNoteSize];
    run.workDone = 0;
    if (ReadTableNote(run.table, note) != kKitOk) return;
    for (uint16_t i = 0; i < sizeof kMarkTag; ++i)
        if (note[kMarkTagAt + i] != kMarkTag[i]) return;
    run.workDone = Get32(note + kMarkOffsetAt);
}
}  // namespace

void MakeMark(uint32_t offset, uint8_t note[kTableNoteSize]) {
    __builtin_memset(note, 0, kTableNoteSize);
    __builtin_memcpy(note + kMarkTagAt, kMarkTag, sizeof kMarkTag);
    Put32(note + kMarkOffsetAt, offset);
}

Status OpenNameIndex(const PathText& path, int16_t mode, uint16_t* index) {
    return OpenIndex(path.c_str(), kKitDbase3, 0, kFileNameField, kFileNameWidth, kKeyCharacter, mode, index);
}

// The table's changes are committed to the disk before the next step (a
// rename or a deletion that counts on them) can reach it; then the table is
// opened again.
void ReopenTable() {
    Status status = CommitTable(run.table);
    if (status) Fail(run.tableName, status);
    (void)CloseTable(&run.table, 0);  // nothing to be done about a failed close
    status = OpenTable(run.tableName.c_str(), kKitDbase3, kOpenExisting, &run.table);
    if (status) Fail(run.tableName, status);
    LoadTableState();
}
namespace {

// A new empty table, written under its build name and renamed, so that
// DAVENOLK.DBF is never half written. An index or a journal left of a table
// that is gone means nothing for the new one.
void CreateTable() {
    (void)DosDelete(run.journalName.c_str());  // it may not be there
    Status status = CreateUsageTable(run.buildName.c_str(), run.today);
    if (status) {
        (void)DosDelete(run.buildName.c_str());  // it may not be there
        Fail(run.tableName, status);
    }
    Reached(kStepTableBuilt);
    if (FileExists(run.indexName.c_str())) {
        status = DosDelete(run.indexName.c_str());
        if (status) Fail(run.indexName, status);
    }
    status = DosRename(run.buildName.c_str(), run.tableName.c_str());
    if (status) Fail(run.tableName, status);
    Reached(kStepTableInPlace);
    run.created = true;
}

// Every page of the usage index read once: a damaged index is deleted, one
// that cannot be read ends the run.
void CheckUsageIndex() {
    if (!FileExists(run.indexName.c_str())) return;
    uint16_t index = 0;
    Status status = OpenNameIndex(run.indexName, kOpenExisting, &index);
    if (status == 0) {
        // Every page read once: a damaged one anywhere is a damaged index.
        status = CheckIndex(index);
        (void)CloseIndex(&index);  // nothing to be done about a failed close
    }
    if (status == kKitBadIndex) {
        // The usage index holds nothing the table does not: it goes, the
        // fold goes on, and BRISDAL builds it again.
        status = DosDelete(run.indexName.c_str());
        if (status) Fail(run.indexName, status);
        run.changed = true;
        ScreenLine line;
        PrintLine(line.Append(run.indexName).Append(" is damaged and deleted; BRISDAL builds it again."));
    } else if (status) {
        ScreenLine line;
        line.Append(run.indexName).Append(": ").Append(StatusText(status));
        PrintLine(line.Append(". Nothing changed."));
        line.Assign("Delete it, and BRISDAL builds it again.");
        Stop(line, kFailedFile);
    }
}

// Opens the table (creating it when missing) and checks the table and the
// usage index, every page of it, before anything is changed; a damaged usage
// index is deleted.
void OpenUsageTable() {
    if (!FileExists(run.tableName.c_str())) CreateTable();
    Status status = OpenTable(run.tableName.c_str(), kKitDbase3, kOpenExisting, &run.table);
    if (status == kKitBadTable) {
        ScreenLine line;
        Stop(line.Append(run.tableName).Append(" is damaged. Nothing changed."), kFailedUsageTable);
    }
    if (status) Fail(run.tableName, status);
    if (!FieldsAreUsageFields()) {
        ScreenLine line;
        Stop(line.Append(run.tableName).Append(" is not a usage table. Nothing changed."), kFailedUsageTable);
    }
    CheckUsageIndex();
    LoadTableState();
}

// ------------------------------------------------------------ recovery

// A journal left by a run that was cut short: applied again when it is whole
// and made for this table as it stands (before or after its header entry);
// otherwise none of it reached the table, and it goes.
void RecoverJournal() {
    if (!FileExists(run.journalName.c_str())) return;
    JournalHead head;
    JournalHeader header;
    bool whole = false;
    Status status = ReadJournal(run.journalName.c_str(), &head, &header, record, reader.in, &whole);
    if (status) Fail(run.journalName, status);
    if (whole && head.headerLength == run.headerLength && head.recordLength == run.recordLength &&
        (run.recordCount == head.oldCount || run.recordCount == header.newCount)) {
        ApplyPass(head, header);
        run.recovered = true;
        return;
    }
    status = DosDelete(run.journalName.c_str());
    if (status) Fail(run.journalName, status);
}

// ------------------------------------------------------- the work file

uint32_t WorkFileSize() {
    uint32_t size = 0;
    Status status = DosSeek(run.work, kSeekEnd, 0, &size);
    if (status) Fail(run.workName, status);
    return size;
}

// Renames the log to the work file, after clearing the mark of the work
// file that went before. False when there is no log.
bool TakeLog() {
    if (!FileExists(run.logName.c_str())) return false;
    run.logFound = true;
    if (run.workDone != 0) {
        uint8_t note[kTableNoteSize];
        __builtin_memset(note, 0, kTableNoteSize);
        Status status = UpdateTableHeader(run.table, run.recordCount, run.updated, note);
        if (status) Fail(run.tableName, status);
        ReopenTable();
        Reached(kStepMarkCleared);
    }
    Status status = DosRename(run.logName.c_str(), run.workName.c_str());
    if (status) Fail(run.logName, status);
    Reached(kStepLogTaken);
    return true;
}

// Folds the work file to its end. A writer that had the log open when it
// was renamed may still be writing to it: the file is opened denying write,
// which a DOS with SHARE refuses while another handle has it open for
// writing, and then it is left for the next run (a DOS without share modes
// opens it as before). Passes go on while the file grows; an unfinished last
// line keeps a work file of this run for the next one, and is dropped from a
// work file left by an earlier run.
void FoldWorkFile(bool leftOver) {
    run.logFound = true;
    Status status = DosOpen(run.workName.c_str(), kOpenRead | kOpenDenyWrite, &run.work);
    if (status == kDosInvalidAccess) status = DosOpen(run.workName.c_str(), kOpenRead, &run.work);
    if (status == kDosSharingViolation) {
        run.workInUse = true;
        return;
    }
    if (status) Fail(run.workName, status);
    uint32_t from = leftOver ? run.workDone : 0;
    uint32_t size = WorkFileSize();
    if (from > size) from = size;  // a mark that is not this file's: count nothing twice
    bool partial = false;
    for (;;) {
        size = WorkFileSize();
        PassEnd end = FoldPass(from, &from);
        if (end == kPassFull) continue;
        partial = end == kPassPartial;
        if (WorkFileSize() == size) break;
    }
    (void)DosClose(run.work);  // nothing to be done about a failed close
    run.work = 0;
    if (partial && !leftOver) {
        run.partialKept = true;
        return;
    }
    run.partialDropped = run.partialDropped || partial;
    status = DosDelete(run.workName.c_str());
    if (status) Fail(run.workName, status);
    Reached(kStepWorkFileDeleted);
}

// --------------------------------------------------------- FinishRun

// The notes, sentences each ending in ". ", on as few screen lines as they
// fit, each line cut after a sentence (the blank after it not shown).
void PrintNotes(const ScreenLine& notes) {
    const char* rest = notes.chars;
    uint16_t left = notes.length;
    while (left > 1) {
        uint16_t cut = uint16_t(left - 1);
        if (cut > kScreenWidth - 1) {
            cut = kScreenWidth - 1;
            while (cut > 0 && !(rest[cut] == ' ' && rest[cut - 1] == '.')) --cut;
        }
        Print(rest, cut);
        PrintLineEnd();
        rest += cut + 1;
        left = uint16_t(left - cut - 1);
    }
}

void FinishRun() {
    (void)CloseTable(&run.table, 0);  // nothing to be done about a failed close
    (void)DosDelete(run.scratchName.c_str());  // one left by a run cut short
    if (run.slotSegment) (void)DosFree(run.slotSegment);  // nothing to be done about a failed free
    UnlockData();

    ScreenLine line;
    if (run.namesFolded > 0) {
        AppendCount(line, run.namesFolded, "name", "names");
        line.Append(" folded into ").Append(run.tableName).Append(", ");
        AppendCount(line, run.newRecords, "new record.", "new records.");
    } else if (!run.logFound) {
        line.Append("Nothing to fold: ").Append(run.logName).Append(" not found.");
    } else {
        line.Append("Nothing to fold.");
    }
    PrintLine(line);

    // Notes, each a sentence, on one more line (wrapped between sentences
    // should they all come together).
    struct Note {
        bool RunState::*when;
        const char* text;
    };
    static const Note kNotes[] = {
        {&RunState::created, "DAVENOLK.DBF created. "},
        {&RunState::recovered, "Interrupted fold finished. "},
        {&RunState::partialDropped, "Unfinished last line dropped. "},
        {&RunState::partialKept, "Unfinished last line kept. "},
        {&RunState::workInUse, "Log still being written: left for the next run. "},
    };
    ScreenLine notes;
    for (const Note& note : kNotes)
        if (run.*note.when) notes.Append(note.text);
    if (run.damagedLines > 0) {
        AppendCount(notes, run.damagedLines, "damaged line", "damaged lines");
        notes.Append(" skipped. ");
    }
    PrintNotes(notes);
}

void NameFiles() {
    struct FileName {
        PathText RunState::*path;
        const char* name;
    };
    static const FileName kNames[] = {
        {&RunState::tableName, kUsageTableName},      {&RunState::buildName, "\\~FOLDLOG.DBF"},
        {&RunState::indexName, kUsageIndexName},      {&RunState::logName, kAccessLogName},
        {&RunState::workName, "\\~QUARVEN.FLD"},     {&RunState::journalName, "\\~FOLDLOG.JNL"},
        {&RunState::scratchName, "\\~FOLDLOG.NDX"},
    };
    for (const FileName& f : kNames) (run.*f.path).Append(run.dataDirectory).Append(f.name);
}

void Today() {
    DosDate date;
    DosGetDate(&date);
    run.today.year = uint8_t(date.year % 100);
    run.today.month = date.month;
    run.today.day = date.day;
    // YYYYMMDD: a DOS year has four digits.
    FormatMasked(int32_t(date.year) * 10000 + date.month * 100 + date.day, kDateWidth, false, run.dateText);
}

const char kUsage[] =
    "\r\n"
    "  Usage:      FOLDLOG\r\n"
    "              folds the access log QUARVEN.DAT into the usage table\r\n"
    "              DAVENOLK.DBF (made when missing), both in the data directory.\r\n"
    "              Safe to cut short: the next FOLDLOG finishes the work.\r\n";

}  // namespace

// ---------------------------------------------------------- ProgramMain

void ProgramMain() {
    // The usage text needs no system file: it touches no file.
    if (AnswerHelp(kUsage)) return;
    run.stopAt = TestNumber("FOLDSTOP");
    FindDataDirectory(kSysFileReporting, run.dataDirectory);
    LockData(run.dataDirectory, nullptr, false);
    NameFiles();
    Today();

    OpenUsageTable();
    RecoverJournal();
    // A work file left by an earlier run first, then the log as it is now
    // (once: the fold's own opens make a new log while it runs).
    if (FileExists(run.workName.c_str())) FoldWorkFile(true);
    if (!run.partialKept && !run.workInUse && TakeLog()) FoldWorkFile(false);
    FinishRun();
}