// FOLDLOG's pass over the table: the names gathered are matched with the
// records, the records raised and the new ones are written to the journal,
// and the whole journal is applied.
#include "foldrun.h"
#include "platform.h"

namespace {

// HITS as stored: digits after leading blanks (a fraction or trailing blanks
// end them); the asterisks of a number too wide for its field mean as many
// as it holds; anything else counts as 0.
uint32_t StoredHits(const char* text) {
    uint16_t i = 0;
    while (i < kHitsWidth && text[i] == ' ') ++i;
    if (i < kHitsWidth && text[i] == '*') return kMostHits;
    uint32_t value = 0;
    for (; i < kHitsWidth && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + uint32_t(text[i] - '0');
    if (i < kHitsWidth && text[i] != ' ' && text[i] != '.') return 0;
    return value;
}

// The record buffer's HITS and DATE: `hits` more accesses, on the day of the fold.
void RaiseRecord(uint32_t hits) {
    uint32_t total = StoredHits(record + run.hitsOffset) + hits;
    if (total > kMostHits) total = kMostHits;
    char text[kHitsWidth + 1];
    FormatMasked(int32_t(total), kHitsWidth, false, text);
    __builtin_memcpy(record + run.hitsOffset, text, kHitsWidth);
    __builtin_memcpy(record + run.dateOffset, run.dateText, kDateWidth);
}

// The first active record of a name gets its hits (the one the finder's
// lookup sees), journalled; deleted records are left as they are.
void MatchRecords() {
    KeyText key;
    key.length = kFileNameWidth;
    uint32_t slot = 0;
    for (uint32_t r = 1; r <= run.recordCount; ++r) {
        Status status = ReadRecord(run.table, r, record);
        if (status) Fail(run.tableName, status);
        if (record[0] == '*') continue;
        __builtin_memcpy(key.bytes, record + run.nameOffset, kFileNameWidth);
        status = IndexLocate(run.scratch, &key, kLocateFind, &slot);
        CheckLocate(status, kKitKeyNotFound);
        if (status != kKitOk) continue;
        uint32_t hits = SlotValue(slot);
        if (hits & kMatched) continue;
        SetSlot(slot, hits | kMatched);
        RaiseRecord(hits);
        JournalRecord(journal, r, record, run.recordLength);
    }
}

// Names without a record get new ones, journalled in name order (the first
// entry of each name holds its counter). The record count after them.
uint32_t AddNewRecords() {
    NameWalk walk;
    uint32_t count = run.recordCount;
    while (NextName(walk)) {
        if (walk.again) continue;
        uint32_t hits = SlotValue(walk.slot);
        if (hits & kMatched) continue;
        __builtin_memset(record, ' ', run.recordLength);
        __builtin_memcpy(record + run.nameOffset, walk.key.bytes, kFileNameWidth);
        RaiseRecord(hits);
        JournalRecord(journal, ++count, record, run.recordLength);
    }
    return count;
}

// The new header (record count, the day, the mark at `to`) ends the
// journal, which is closed whole and on the disk.
void CloseJournalAt(uint32_t count, uint32_t to, JournalHeader* header) {
    header->newCount = count;
    header->updated = run.today;
    MakeMark(to, header->note);
    JournalTableHeader(journal, *header);
    Status status = FlushJournal(journal);
    if (status) Fail(run.journalName, status);
    Reached(kStepJournalWritten);
    status = CloseJournal(journal);
    if (status) {
        (void)DosDelete(run.journalName.c_str());  // it may not be there
        run.journalOpen = false;
        Fail(run.journalName, status);
    }
    run.journalOpen = false;
    Reached(kStepJournalClosed);
}

}  // namespace

// The journal is applied whole: the usage index goes first when records are
// added (an index that misses them must not outlive the change), and the
// journal goes last.
void ApplyPass(const JournalHead& head, const JournalHeader& header) {
    if (header.newCount > head.oldCount && FileExists(run.indexName.c_str())) {
        Status status = DosDelete(run.indexName.c_str());
        if (status) Fail(run.indexName, status);
        Reached(kStepIndexDeleted);
    }
    Status status = ApplyJournal(run.journalName.c_str(), run.table, JournalReached, record, reader.in);
    if (status) Fail(run.tableName, status);
    ReopenTable();
    status = DosDelete(run.journalName.c_str());
    if (status) Fail(run.journalName, status);
    Reached(kStepJournalDeleted);
}

// Folds the work file from `from` for as many distinct names as the hit
// counters hold: gathers the names, matches them with the table's records,
// journals the changes and applies them.
PassEnd FoldPass(uint32_t from, uint32_t* to) {
    PassNames pass;
    PassEnd end = GatherNames(from, &pass);
    *to = InputPosition(reader.in);
    if (*to == from) {
        DropScratch();
        return end;
    }

    JournalHead head = {run.headerLength, run.recordLength, run.recordCount};
    Status status = BeginJournal(journal, run.journalName.c_str(), head);
    if (status) Fail(run.journalName, status);
    run.journalOpen = true;
    MatchRecords();
    JournalHeader header;
    CloseJournalAt(AddNewRecords(), *to, &header);
    DropScratch();

    ApplyPass(head, header);
    run.namesFolded += pass.names;
    run.newRecords += header.newCount - head.oldCount;
    run.damagedLines += pass.damaged;
    return end;
}
