// Morwinge, the usage report: writes STATS.TXT into the data directory, one
// line per active record of the usage table, sorted by name, by number of
// accesses or by last access date through the sort index MORWINGE.tmp, which
// it builds on every run and deletes at the end.
#include "banner.h"
#include "datalock.h"
#include "dbkit.h"
#include "helpswitch.h"
#include "morwinge.h"
#include "platform.h"
#include "print.h"
#include "runerror.h"
#include "screenrows.h"
#include "sysfile.h"
#include "text.h"
#include "usage.h"

namespace {

// DOS paths of the create, the opens and the existence test stop here; a
// longer name counts as a failure of the operation.
enum : uint16_t { kMaxDosPath = 64 };

// Screen messages carry a path; the data directory, the paths made from it
// and the banner are texts of the same size, so that the program carries
// one copy of each text routine for all of them.
typedef Text<kDataDirSize + 100> ScreenLine;
typedef ScreenLine PathText;

// ------------------------------------------------------ run-wide state
ScreenLine gBanner;
PathText gDataDir, gReportPath, gSortPath, gTablePath, gTableTestPath;
const ReportOrder* gOrder;
uint16_t gReport;          // DOS handle of the report file
uint16_t gTable, gIndex;   // table kit handles
CompiledKey gKey;
KeyText gKeyText;
uint32_t gRecordCount, gRecord;
uint16_t gRecordLength;
uint8_t gProgressRow;
bool gConsole;             // standard output is the console: counts change in place
uint32_t gLines;
char gRecordBuffer[kMaxRecordLength];

// Number as printed on the screen and in the footer: one leading blank.
template <uint16_t N>
void AppendNumber(Text<N>& text, int32_t value) {
    char digits[13];
    text.Append(digits, FormatNumber(value, digits));
}

bool PathFits(const PathText& path) { return path.length <= kMaxDosPath; }

// Create (emptying an existing file) and then open the report file; only the
// open is tested. The check open is closed at once: the report is written
// through the open made after the sort.
bool CheckReportFile() {
    if (!PathFits(gReportPath)) return false;
    uint16_t handle;
    CritErrFailBegin();
    // nothing to be done about a failed close
    if (DosCreate(gReportPath.c_str(), 0, &handle) == kDosOk) (void)DosClose(handle);
    bool opened = DosOpen(gReportPath.c_str(), kOpenReadWrite, &handle) == kDosOk;
    if (opened) (void)DosClose(handle);  // nothing to be done about a failed close
    CritErrFailEnd();
    return opened;
}

bool OpenReportFile() {
    if (!PathFits(gReportPath)) return false;
    CritErrFailBegin();
    bool opened = DosOpen(gReportPath.c_str(), kOpenReadWrite, &gReport) == kDosOk;
    CritErrFailEnd();
    return opened;
}

void ReportUnableToCreate() {
    ScreenLine line;
    line.Assign("  Unable to create file ").Append(gReportPath);
    PrintLine(line);
}

bool TableExists() {
    if (!PathFits(gTableTestPath)) return false;
    CritErrFailBegin();
    bool found = FileExists(gTableTestPath.c_str());
    CritErrFailEnd();
    return found;
}

// One whole line, line end included, in one write. Write errors are not
// tested: a full disk cuts the report short without a message.
void WriteLine(const ReportLine& line) {
    uint16_t done;
    CritErrFailBegin();
    // not tested: a full disk cuts the report short
    (void)DosWrite(gReport, line.chars, line.length, &done);
    CritErrFailEnd();
}

void WriteText(const char* text) {
    ReportLine line;
    line.Assign(text);
    WriteLine(line);
}

void WriteBannerLine() {
    ReportLine line;
    line.Assign("   ").Append(gBanner).Append("\r\n");
    WriteLine(line);
}

// Columns 52-56 "Total" and 65-68 "Last"; 1-14 "Full file name",
// 49-56 "Accesses" and 63-68 "Access": right-aligned over their columns.
constexpr char kHeadingTop[] =
    "                                                   Total        Last\r\n";
constexpr char kHeadingBottom[] =
    "Full file name                                  Accesses      Access\r\n";
static_assert(sizeof(kHeadingTop) == kReportWidth + 3, "heading lines are 68 columns");
static_assert(sizeof(kHeadingBottom) == kReportWidth + 3, "heading lines are 68 columns");

void WriteHeader() {
    WriteText("\r\n");
    WriteBannerLine();
    WriteText("\r\n");
    WriteText(kHeadingTop);
    WriteText(kHeadingBottom);
    ReportLine rule;
    rule.PadTo(kReportWidth, char(196)).Append("\r\n");
    WriteLine(rule);
}

// Where the name, the count and the date lie in every record: a record is
// its deletion flag and then its fields one after the other, so a field
// starts where the ones before it end. Each is cut to what a line takes
// (the count is read from its first characters; a field that wide holds no
// usage table count anyway); a field the table lacks is empty.
struct LineField {
    uint16_t offset, width;
};
LineField gLineFields[3];

void FindLineFields() {
    static const uint16_t kMost[3] = {kNameColumns, 32, 8};
    uint16_t offset = 1;
    for (uint16_t k = 0; k < 3; ++k) {
        uint16_t width = 0;
        if (GetField(gTable, uint16_t(k + 1), gRecordBuffer, gRecordLength, nullptr, nullptr, &width) != kKitOk)
            width = 0;
        gLineFields[k].offset = offset;
        gLineFields[k].width = width < kMost[k] ? width : kMost[k];
        offset = uint16_t(offset + width);
    }
}

// The line of the record in gRecordBuffer, built from its bytes in place.
void BuildRecordLine(ReportLine& line) {
    const char* r = gRecordBuffer;
    const LineField* f = gLineFields;
    BuildReportLine(r + f[0].offset, f[0].width, r + f[1].offset, f[1].width, r + f[2].offset, f[2].width, line);
}

// Every entry of the sort index in the chosen order, beginning with the one
// the positioning landed on; deleted records are visited (and counted on the
// screen) but give no line.
// On the console only the digits that changed since the count was last
// shown are written again (a deleted record moves it on unseen); a
// redirected run gets the whole count each time, as it always has.
void WalkReport(bool haveEntry) {
    CountOfText entry;
    entry.Set(1, 0, false);
    gLines = 0;
    ReportLine line;
    while (haveEntry) {
        if (ReadRecord(gTable, gRecord, gRecordBuffer) != kKitOk) break;
        if (gRecordBuffer[0] != '*') {
            BuildRecordLine(line);
            ShowCount(gProgressRow, 12, entry, !gConsole);
            WriteLine(line);
            ++gLines;
        }
        entry.Next();
        // The walk needs the entry's record, not its key.
        haveEntry = IndexLocate(gIndex, nullptr, gOrder->step, &gRecord) == kKitOk;
    }
}

// Date and time of one moment: read again when the date turned over
// between the two questions.
void TakeClock(DosDate* date, DosTime* time) {
    DosDate after;
    do {
        DosGetDate(date);
        DosGetTime(time);
        DosGetDate(&after);
    } while (after.day != date->day || after.month != date->month || after.year != date->year);
}

void WriteFooter() {
    WriteText("\r\n");
    ReportLine line;
    AppendNumber(line, int32_t(gLines));
    line.Append(" files are active.\r\n");
    WriteLine(line);
    DosDate date;
    DosTime time;
    TakeClock(&date, &time);
    BuildCreatedLine(date, time, line);
    WriteLine(line);
    WriteText("\r\n");
    WriteBannerLine();
}

const char kUsage[] =
    "\r\n"
    "  Usage:      MORWINGE [/N | /A | /D]\r\n"
    "              /N - by file name (the default)\r\n"
    "              /A - by number of accesses, most first\r\n"
    "              /D - by last access date, newest first\r\n"
    "  Output:     STATS.TXT in the data directory, written anew: every file of\r\n"
    "              the usage table with its accesses and last access date.\r\n";

}  // namespace

void ProgramMain() {
    gBanner.Assign("Morwinge").Append(kBannerVersion).Append(kBannerNotice);
    PrintLineEnd();
    ScreenLine line;
    line.Assign(gBanner.chars);
    PrintLine(line);

    // The usage text needs no system file: it touches no file.
    if (AnswerHelp(kUsage)) return;

    char dataDir[kDataDirSize];
    FindDataDirectory(kSysFileReporting, dataDir);
    gDataDir.Assign(dataDir);

    char tail[128];
    CommandTail(tail);
    gOrder = &ChooseOrder(tail);

    gReportPath.Assign(gDataDir.chars).Append("\\STATS.TXT");
    gSortPath.Assign(gDataDir.chars).Append("\\MORWINGE.tmp");
    gTablePath.Assign(gDataDir.chars).Append(kUsageBaseName);
    gTableTestPath.Assign(gTablePath.chars).Append(".DBF");

    // Beside other readers, never beside a fold; reports take turns.
    LockData(dataDir, "STATS.TXT", false);
    if (!CheckReportFile()) {
        UnlockData();
        NoteFailure(kFailedFile);
        ReportUnableToCreate();
        return;
    }
    if (!TableExists()) {
        UnlockData();
        NoteFailure(kFailedUsageTable);
        line.Assign(gTablePath.chars).Append(".DBF not found.");
        PrintLine(line);
        return;
    }

    // No status is tested from here to the walk: a table the kit refuses
    // leaves the record count 0, an index that cannot be made stays empty,
    // and the report comes out with its header and footer alone.
    uint16_t fieldCount;
    TableDate updated;
    // no status is tested up to the walk (see above)
    (void)OpenTable(gTablePath.c_str(), kKitDbase3, kOpenExisting, &gTable);
    // no status is tested up to the walk (see above)
    (void)TableInfo(gTable, &gRecordCount, &fieldCount, &gRecordLength, &updated);
    // no status is tested up to the walk (see above)
    (void)OpenIndex(gSortPath.c_str(), kKitDbase3, 0, gOrder->keyExpression, gOrder->keyLength,
                    gOrder->keyType, kCreateNew, &gIndex);
    // no status is tested up to the walk (see above)
    (void)CompileKey(gTable, gOrder->keyExpression, &gKey);

    uint8_t column;
    BiosGetCursor(&gProgressRow, &column);
    gConsole = DosOutputIsConsole();
    BiosSetCursor(gProgressRow, 0);
    Print("Sorting record: ", 16);
    CountOfText progress;
    progress.Set(1, gRecordCount);
    for (uint32_t i = 1; i <= gRecordCount; ++i, progress.Next()) {
        // no status is tested up to the walk (see above)
        (void)ReadRecord(gTable, i, gRecordBuffer);
        // no status is tested up to the walk (see above)
        (void)EvalKey(&gKey, i, gRecordBuffer, &gKeyText);
        (void)AddKey(gIndex, &gKeyText, i);  // no status is tested up to the walk (see above)
        ShowCount(gProgressRow, 18, progress, !gConsole);
    }
    bool haveEntry = IndexLocate(gIndex, nullptr, gOrder->startPosition, &gRecord) == kKitOk;

    if (!OpenReportFile()) {
        UnlockData();
        NoteFailure(kFailedFile);
        ReportUnableToCreate();
        return;
    }
    WriteHeader();
    BiosSetCursor(gProgressRow, 0);
    line.Assign("Writing line:").PadTo(13 + 50);
    Print(line);
    FindLineFields();
    WalkReport(haveEntry);
    WriteFooter();

    CritErrFailBegin();
    (void)DosClose(gReport);  // nothing to be done about a failed close
    CritErrFailEnd();
    (void)CloseIndex(&gIndex);  // nothing to be done about a failed close
    (void)CloseTable(&gTable, 0);  // nothing to be done about a failed close
    Status deleted = DosDelete(gSortPath.c_str());
    UnlockData();
    if (deleted != kDosOk) RunTimeDosError(deleted);

    BiosSetCursor(gProgressRow, 0);
    line.Assign(gReportPath.chars).Append(" Created... ");
    AppendNumber(line, int32_t(gLines));
    line.Append(" entries sorted by ").Append(gOrder->description);
    PrintLine(line);
}
