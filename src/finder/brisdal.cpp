// Brisdal, the unused-file finder: walks a whole drive from its root, looks
// every file that matches the pattern up in the usage table through the usage
// index, and writes the names of the files never used to BRISDAL.<ext> in the
// data directory, showing running counts as it goes.
//
// One procedure, ProgramMain, runs top to bottom over the run state `run`;
// TakeSwitches answers a switch in place of the run, TakeDataDirectory
// locks the data directory for the run, BuildIndex makes
// the usage index when there is none, FindUnusedList finds where the walk
// meets the unused list; ScanDirectory walks one directory and its
// subdirectories, ExamineFiles examines one directory's files, FinishRun
// closes the files and gives the user back the drive and directories,
// ReplaceAll mends the doubled backslash of root-directory names.
#include "brisdal.h"

#include "banner.h"
#include "datalock.h"
#include "dbkit.h"
#include "helpswitch.h"
#include "platform.h"
#include "print.h"
#include "screenrows.h"
#include "sysfile.h"
#include "text.h"
#include "usage.h"

namespace {

// Walk levels: the root is examined at 5, each directory level adds 5, and
// nothing below level 45 (eight levels under the root) is examined.
enum : int16_t { kRootLevel = 5, kLevelStep = 5, kDeepestLevel = 45 };
// Nine levels that examine and one that refuses: the build's stack check
// (CMakeLists.txt) counts ten ScanDirectory frames.
static_assert((kDeepestLevel - kRootLevel) / kLevelStep + 2 == 10, "the stack check counts ten walk levels");

enum : uint16_t {
    kFileMask = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive,             // 27h
    kDirectoryMask = kAttrReadOnly | kAttrHidden | kAttrDirectory,                    // 13h
};

enum : uint16_t {
    kNameElement = 12,      // a directory entry's name, blank-padded
    kFullNameWidth = 80,    // full names are padded to this (79 in the root)
    kScreenWidth = 80,
    kCounterColumn = 18,    // "Indexing record: " counter, counted from 0
    kEscape = 27,
    kMaxHeldLists = 12,     // nine examining levels hold one list each, plus one
};

// Unused bytes are kept as billions and a remainder below a billion, so the
// sum never wraps while every step stays within 32-bit arithmetic, which the
// DOS build has natively.
struct ByteTotal {
    uint32_t billions;
    uint32_t units;  // 0 .. 999,999,999
};
const uint32_t kBillion = 1000000000u;

// The entries of one directory, in a block of DOS memory (a directory can
// hold far more names than our data segment), one paragraph per entry:
//
//   OFFSET SIZE MEANING
//        0   12 name and extension as DOS lists them, blank-padded
//       12    4 size in bytes from the same directory entry (0 for directories)
//
// The size is kept from the listing, so a file's size costs no search of
// its directory when it is found unused: on a directory of thousands of
// files that search, once per file, made the walk quadratic.
struct ListEntry {
    char name[kNameElement];
    uint32_t size;
};
static_assert(sizeof(ListEntry) == 16, "one list entry per paragraph");
static_assert(__builtin_offsetof(ListEntry, size) == 12, "size behind the name");

// A part of a directory's entries: those from `first` on (in DOS order),
// as many as the block holds. A directory whose entries all fit is one
// part; a bigger one is listed and examined part after part, each part
// listed by a pass that passes over the entries of the parts before it.
struct NameList {
    uint16_t segment;   // 0 = no block: the one entry `spare`
    uint32_t capacity;  // entries the block (or `spare`) holds
    uint32_t first;     // the pass's entry the list starts at
    uint32_t count;     // entries filled
    ListEntry spare;
};

// Every text of the finder is of this one size, which holds any of its
// paths and messages: the program then carries one copy of each text
// routine instead of one per size.
typedef Text<160> PathText;

// The run state: lives for the whole run and is shared by every part. Every
// member starts at zero, as static storage does, so the whole state is BSS
// and costs the .COM file nothing; the drive letters are set before
// anything reads them.
struct RunState {
    PathText fileSpecification;   // the pattern, upper case, drive prefix removed
    char targetDrive;             // letter of the drive walked
    PathText listExtension;       // with its leading ".", four characters at most
    char dataDirectory[kDataDirSize];
    PathText tableBaseName;       // data directory + "\DAVENOLK"
    PathText indexName;           // data directory + "\DAVENOLK.NDX"
    PathText unusedListName;      // data directory + "\BRISDAL" + list extension
    PathText buildName;           // the index while it is being built
    PathText listDirectory;       // the unused list's directory as the walk spells it, or ""
    PathText listName;            // the unused list's name as DOS lists it
    uint16_t unusedList;          // DOS handle
    PathText savedDirectory;      // target drive's directory, with its leading "\"
    char savedDrive;              // letter of the drive current at start
    uint16_t table;
    uint16_t index;
    CompiledKey compiledKey;
    uint32_t recordCount;
    uint32_t matchedCount;
    uint32_t foundCount;
    uint32_t unusedCount;
    ByteTotal unusedBytes;
    uint16_t heldLists[kMaxHeldLists];  // DOS blocks in use, released by FinishRun
    uint16_t heldCount;
    ScreenRows screen;  // the name row and the count line as shown
    // Working space of the routines that never run nested in themselves,
    // kept here rather than on their stack: the DOS build reaches a
    // variable in the data segment with a shorter address than one deep
    // in a large frame.
    char commandTail[128];
    char dosPath[64];             // a current directory as DOS names it
    PathText line;                // a message, the closing line or FinishRun's path being made
    PathText tableName;           // data directory + "\DAVENOLK.DBF"
    PathText prefix;              // ExamineFiles: drive and directory
    NameText fullName;            // ExamineFiles: the name examined
    KeyText key;                  // the key looked up or added
    CountOfText counter;          // BuildIndex's record count
};

RunState run;
// The usage record last read (any record the kit reads fits).
char record[kMaxRecordLength];
// The DTA of every find pass. The passes never overlap (a directory's
// entries are listed before the walk descends), and a DTA that lives for the
// whole run can never leave DOS pointing at a stack frame that is gone.
FindData dta;

// ------------------------------------------------------------------ screen

// A message line: when the text no longer fits behind the cursor on its row
// it starts on the next row, so it never runs on behind a count line.
void PrintMessage(const char* text) {
    ForgetRows(run.screen);
    uint8_t row, col;
    BiosGetCursor(&row, &col);
    uint16_t length = TextLength(text);
    if (col > 0 && col + length > kScreenWidth) PrintLineEnd();
    Print(text, length);
    PrintLineEnd();
}

template <uint16_t N>
void PrintMessage(const Text<N>& text) { PrintMessage(text.c_str()); }

// A run that ends before the walk: what it opened is closed, the data lock
// given back, and its one line printed.
void EndBeforeTheWalk(RunFailure failure, const PathText& message) {
    (void)CloseIndex(&run.index);     // nothing to be done about a failed close
    (void)CloseTable(&run.table, 0);  // nor here; a table never opened is no table
    UnlockData();
    NoteFailure(failure);
    PrintMessage(message);
}

uint8_t CursorRow() {
    uint8_t row, col;
    BiosGetCursor(&row, &col);
    return row;
}

uint8_t RowAbove(uint8_t row) { return row > 0 ? uint8_t(row - 1) : 0; }

bool EscapePressed() { return KeyPoll() == kEscape; }

void DropTrailingBlanks(PathText& text) {
    while (text.length > 0 && text.chars[text.length - 1] == ' ') text.chars[--text.length] = 0;
}

// ---------------------------------------------------------------- helpers

// A program's extension (".COM", ".EXE", ".BAT") as the list's mangled one
// (".C_M", ".EX_", ".B_T"), or null for any other four characters.
static const char* MangledExtension(const char* four) {
    if (ContainsText(four, 4, ".COM")) return ".C_M";
    if (ContainsText(four, 4, ".EXE")) return ".EX_";
    if (ContainsText(four, 4, ".BAT")) return ".B_T";
    return nullptr;
}

// True when a blank or tab inside the file specification has more text behind it.
bool SeveralPatterns(const PathText& spec) {
    for (uint16_t i = 0; i + 1 < spec.length; ++i) {
        bool gap = spec.chars[i] == ' ' || spec.chars[i] == '\t';
        bool next = spec.chars[i + 1] != ' ' && spec.chars[i + 1] != '\t';
        if (gap && next) return true;
    }
    return false;
}

// A drive whose disk is missing (a host drive's directory gone) answers its
// root's search with "not ready", or "fail" from the critical-error
// handler, which is not asked here: such a drive is not walked, and the
// list an earlier run left stays as it is.
bool DriveReady(char letter) {
    PathText root;
    root.Append(letter).Append(":\\*.*");
    DosSetDta(&dta);
    CritErrFailBegin();
    Status status = DosFindFirst(root.c_str(), kFileMask);
    CritErrFailEnd();
    return status != kDosNotReady && status != kDosFailOnInt24;
}

// The list's extension from the file specification: .COM, .EXE and .BAT
// lists get a mangled extension so that the list never looks like a program
// (DOS would run BRISDAL.COM for "BRISDAL"); otherwise the pattern's own
// extension; any ".*" gives .TXT; the wildcards become characters a file
// name may hold. Blanks and tabs at the pattern's end are not part of it
// (the shell leaves one before a redirection).
void ListExtension(const PathText& spec, PathText& extension) {
    uint16_t length = spec.length;
    while (length > 0 && (spec.chars[length - 1] == ' ' || spec.chars[length - 1] == '\t')) --length;
    extension.Clear();
    const char* mangled = length >= 4 ? MangledExtension(spec.chars + length - 4) : nullptr;
    for (uint16_t i = 0; !mangled && i < length; ++i) {
        if (spec.chars[i] == '.') {
            extension.Append(spec.chars + i, uint16_t(length - i)).CutTo(4);
            // "*.COMX" gives ".COM" too.
            if (extension.length == 4) mangled = MangledExtension(extension.chars);
            break;
        }
    }
    if (mangled) extension.Assign(mangled);
    if (spec.Contains(".*")) extension.Assign(".TXT");
    for (uint16_t i = 0; i < extension.length; ++i) {
        char& c = extension.chars[i];
        if (c == '*') c = '%';
        else if (c == '?') c = '-';
    }
}

void AddBytes(ByteTotal& total, uint32_t size) {
    total.billions += size / kBillion;
    total.units += size % kBillion;
    if (total.units >= kBillion) {
        total.units -= kBillion;
        ++total.billions;
    }
}

// The unused bytes in the 13-column mask "#,###,###,###"; a total that needs
// more columns shows "%" and its last 12 characters, as every mask does.
void FormatBytes(const ByteTotal& total, char out[14]) {
    enum : uint8_t { kWidth = 13 };
    // The digits from the right, a comma before every third: the units'
    // nine (leading zeros too) when billions stand before them.
    char digits[32];
    uint16_t n = 0;
    uint32_t units = total.units, billions = total.billions;
    for (uint16_t count = 0; count == 0 || units != 0 || billions != 0; ++count) {
        if (count > 0 && count % 3 == 0) digits[sizeof digits - ++n] = ',';
        uint32_t& part = count < 9 ? units : billions;
        digits[sizeof digits - ++n] = char('0' + part % 10u);
        part /= 10u;
    }
    const char* first = digits + sizeof digits - n;
    if (n <= kWidth) {
        for (uint16_t i = 0; i < kWidth; ++i) out[i] = i < kWidth - n ? ' ' : first[i - (kWidth - n)];
    } else {
        out[0] = '%';
        for (uint16_t i = 1; i < kWidth; ++i) out[i] = first[n - kWidth + i];
    }
    out[kWidth] = 0;
}

// ------------------------------------------------------------- name lists

void HoldList(uint16_t segment) {
    if (run.heldCount < kMaxHeldLists) run.heldLists[run.heldCount++] = segment;
}

void ReleaseList(NameList& list) {
    if (list.segment == 0) return;
    (void)DosFree(list.segment);  // nothing to be done about a failed free
    for (uint16_t i = 0; i < run.heldCount; ++i) {
        if (run.heldLists[i] == list.segment) {
            run.heldLists[i] = run.heldLists[--run.heldCount];
            break;
        }
    }
    list.segment = 0;
}

void FinishRun();

// Escape: the files are closed and the user gets the drive back; the
// prompt goes below the count line.
void EndOnEscape() {
    if (!EscapePressed()) return;
    PrintLineEnd();
    NoteFailure(kFailedCutShort);
    FinishRun();
    DosExit(0);
}

bool WantedEntry(const FindData& entry, bool directories) {
    if (!directories) return true;
    return (entry.attrib & kAttrDirectory) != 0 && entry.name[0] != '.';
}

bool SameName(const char* name, const char* other) {
    uint16_t length = TextLength(name);
    return length == TextLength(other) && ContainsText(name, length, other);
}

// One find first / find next pass over the current directory: counts the
// entries (directories only: those with the directory bit, "." and ".."
// left out; never the entry named `skip`) and, given a list, copies those
// of its part into it. DOS errors end the pass. A directory of thousands of
// entries takes a while to pass over: the keyboard is polled every
// kPollEntries entries, so Escape ends the run there as it does between
// files (a directory smaller than that polls nothing).
enum : uint16_t { kPollEntries = 512 };
uint32_t FindEntries(const char* pattern, uint16_t mask, bool directories, const char* skip,
                     NameList* list) {
    const FindData& entry = dta;
    DosSetDta(&dta);
    uint32_t count = 0;
    uint16_t sincePoll = 0;
    if (list != nullptr) list->count = 0;
    for (Status status = DosFindFirst(pattern, mask); status == kDosOk; status = DosFindNext()) {
        if (++sincePoll == kPollEntries) {
            sincePoll = 0;
            EndOnEscape();
        }
        if (!WantedEntry(entry, directories)) continue;
        if (skip != nullptr && SameName(entry.name, skip)) continue;
        if (list != nullptr && count >= list->first) {
            if (list->count == list->capacity) break;
            ListEntry element;
            uint16_t i = 0;
            for (; i < kNameElement && entry.name[i] != 0; ++i) element.name[i] = entry.name[i];
            for (; i < kNameElement; ++i) element.name[i] = ' ';
            element.size = (entry.attrib & kAttrDirectory) ? 0 : entry.size;
            if (list->segment == 0) {
                list->spare = element;
            } else {
                FarWrite(FarAt(list->segment, list->count * sizeof(ListEntry)), &element, sizeof element);
            }
            ++list->count;
        }
        ++count;
    }
    return count;
}

// A list for a directory of `count` entries: a block for all of them when
// DOS has one; otherwise a block for a part, all of the largest block left
// or, for a list kept while the walk goes below it (`shared`), half of it,
// so that the directories below have memory for their own lists; with no
// block at all, one entry at a time.
void OpenList(uint32_t count, bool shared, NameList& list) {
    list.segment = 0;
    list.capacity = 1;
    list.first = 0;
    list.count = 0;
    if (count == 0) return;
    const uint32_t kMostEntries = 0xFFFFu;  // one paragraph each
    uint16_t paragraphs = uint16_t(count > kMostEntries ? kMostEntries : count);
    uint16_t largest = 0;
    if (DosAllocate(paragraphs, &list.segment, &largest) != kDosOk) {
        list.segment = 0;
        paragraphs = shared ? uint16_t(largest / 2) : largest;
        if (paragraphs == 0 || DosAllocate(paragraphs, &list.segment, nullptr) != kDosOk) {
            list.segment = 0;
            return;
        }
    }
    HoldList(list.segment);
    list.capacity = paragraphs;
}

// Lists the next part of the directory's entries: false when none is left.
bool NextPart(const char* pattern, uint16_t mask, bool directories, const char* skip, uint32_t count,
              NameList& list) {
    list.first += list.count;
    if (list.first >= count) return false;
    FindEntries(pattern, mask, directories, skip, &list);
    if (list.first + list.count > count) list.count = count - list.first;
    return list.count > 0;
}

ListEntry EntryAt(const NameList& list, uint32_t i) {
    if (list.segment == 0) return list.spare;
    ListEntry element;
    FarRead(FarAt(list.segment, i * sizeof(ListEntry)), &element, sizeof element);
    return element;
}

bool ContainsIgnoringCase(const NameText& text, const char* needle) {
    NameText upper = text;
    UpperCase(upper.chars);
    return upper.Contains(needle);
}

// The unused test for one full name (not under \H_MERV\, which is never
// unused): used only when the index holds its key and the record that entry
// points to could be read and is not deleted.
bool IsUnused(const NameText& fullName) {
    KeyText& key = run.key;
    key.length = kFileNameWidth;
    // Full names are padded to at least 79 columns.
    static_assert(kFullNameWidth - 1 >= kFileNameWidth, "the key is the name's first 50 characters");
    __builtin_memcpy(key.bytes, fullName.chars, kFileNameWidth);
    uint32_t recordNumber = 0;
    if (IndexLocate(run.index, &key, kLocateFind, &recordNumber) != kKitOk) return true;
    // A record that cannot be read counts as deleted: the buffer would still
    // hold some other file's record.
    return ReadRecord(run.table, recordNumber, record) != kKitOk || record[0] == '*';
}

// The count line, "Files found: ######   Unused: ######   Unused bytes: "
// and the 13-column byte total; each count is set into it when it changes.
enum : uint16_t { kFoundAt = 13, kUnusedAt = 30, kBytesAt = 53, kCountLineWidth = 66 };
char countLine[kCountLineWidth + 1] = "Files found: " "      "
                                      "   Unused: " "      "
                                      "   Unused bytes: " "             ";
static_assert(sizeof countLine == kCountLineWidth + 1, "the count line is 66 columns");

void SetCount(uint16_t at, const char* text, uint16_t width) {
    for (uint16_t i = 0; i < width; ++i) countLine[at + i] = text[i];
}

void SetUnusedCounts() {
    char unused[7], bytes[14];
    FormatMasked(int32_t(run.unusedCount), 6, false, unused);
    SetCount(kUnusedAt, unused, 6);
    FormatBytes(run.unusedBytes, bytes);
    SetCount(kBytesAt, bytes, 13);
}

void ShowCounts(uint8_t row) {
    char found[7];
    FormatMasked(int32_t(run.foundCount), 6, false, found);
    SetCount(kFoundAt, found, 6);
    ShowRow(run.screen, row, countLine, kCountLineWidth);
}

// ---------------------------------------------------------- ScanDirectory

// The walk nests one ScanDirectory in another for each level of the tree,
// ten deep at most (nine that examine, one that refuses), on the stack
// below the program that also holds ProgramMain: what ScanDirectory keeps
// across the descent is one path. The files of a directory are examined by
// ExamineFiles, whose names and lists are gone before the descent.

// Examines the matching files of the current directory, in DOS order, and
// gives back the directory's path: "\" in front, trailing blanks removed.
__attribute__((noinline)) void ExamineFiles(PathText& currentPath) {
    currentPath.Assign("\\");
    if (DosGetCurrentDir(0, run.dosPath) == kDosOk) currentPath.Append(run.dosPath);
    DropTrailingBlanks(currentPath);

    PathText& prefix = run.prefix;
    prefix.Clear();
    prefix.Append(UpperChar(run.targetDrive)).Append(':').Append(currentPath);
    // The unused list being written is no file of the user's: never met.
    const char* skip = SameName(prefix.c_str(), run.listDirectory.c_str()) ? run.listName.c_str() : nullptr;

    const char* spec = run.fileSpecification.c_str();
    uint32_t fileCount = FindEntries(spec, kFileMask, false, skip, nullptr);
    run.matchedCount += fileCount;
    NameList files;
    OpenList(fileCount, false, files);

    // The directory's part of every full name, "\\" at its end: the doubled
    // backslash of the root mended, and the \H_MERV\ test made, once for the
    // directory (the name behind it holds no backslash). Names are padded to
    // 80 columns before the mending, so root names come out 79 wide.
    NameText& fullName = run.fullName;
    fullName.Clear();
    fullName.Append(prefix).Append('\\');
    uint16_t unmended = fullName.length;
    if (fullName.Contains("\\\\")) ReplaceAll(fullName, "\\\\", "\\");
    const uint16_t directoryLength = fullName.length;
    const uint16_t width = uint16_t(kFullNameWidth - (unmended - directoryLength));
    const bool neverUnused = ContainsIgnoringCase(fullName, "\\H_MERV\\");
    uint8_t screenRow = CursorRow();

    while (NextPart(spec, kFileMask, false, skip, fileCount, files)) {
        for (uint32_t i = 0; i < files.count; ++i) {
            ListEntry file = EntryAt(files, i);
            fullName.CutTo(directoryLength);
            fullName.Append(file.name, kNameElement);
            fullName.PadTo(width);

            if (!neverUnused && IsUnused(fullName)) {
                // The name and its line end in one write (the name is far
                // shorter than the text's room).
                fullName.Append("\r\n");
                uint16_t written;
                // the list's writes are not tested
                (void)DosWrite(run.unusedList, fullName.chars, fullName.length, &written);
                fullName.CutTo(uint16_t(fullName.length - 2));
                ++run.unusedCount;
                AddBytes(run.unusedBytes, file.size);
                SetUnusedCounts();
            }
            ShowRow(run.screen, RowAbove(screenRow), fullName.chars, fullName.length);
            ++run.foundCount;
            ShowCounts(screenRow);
            EndOnEscape();
        }
    }
    ReleaseList(files);
}

// Examines the current directory of the target drive at walk level `level`:
// its matching files in DOS order, then each subdirectory in DOS order.
void ScanDirectory(int16_t level) {
    if (level > kDeepestLevel) {
        PrintMessage("Too many levels");
        return;
    }
    PathText path;
    ExamineFiles(path);

    uint32_t subdirectoryCount = FindEntries("*.*", kDirectoryMask, true, nullptr, nullptr);
    if (subdirectoryCount == 0) return;
    NameList subdirectories;
    OpenList(subdirectoryCount, true, subdirectories);
    // Each subdirectory's path is this directory's ("" for the root) and its name.
    if (path.length == 1 && path.chars[0] == '\\') path.Clear();
    const uint16_t baseLength = path.length;
    while (NextPart("*.*", kDirectoryMask, true, nullptr, subdirectoryCount, subdirectories)) {
        for (uint32_t i = 0; i < subdirectories.count; ++i) {
            ListEntry subdirectory = EntryAt(subdirectories, i);
            path.CutTo(baseLength);
            path.Append('\\').Append(subdirectory.name, kNameElement);
            DropTrailingBlanks(path);
            // A directory removed or renamed since it was listed is skipped.
            if (DosChangeDir(path.c_str()) == kDosOk) ScanDirectory(int16_t(level + kLevelStep));
        }
        // The next part is listed here, where the walk comes back to.
        if (subdirectories.first + subdirectories.count >= subdirectoryCount) break;
        path.CutTo(baseLength);
        if (DosChangeDir(baseLength > 0 ? path.c_str() : "\\") != kDosOk) break;
    }
    ReleaseList(subdirectories);
}

// -------------------------------------------------------------- FinishRun

// Closes the files and gives the user the drive and directories back: the
// target drive gets its saved directory (by naming the drive, so the current
// drive keeps its own), then the saved drive becomes current again.
void FinishRun() {
    (void)DosClose(run.unusedList);  // nothing to be done about a failed close
    (void)CloseIndex(&run.index);  // nothing to be done about a failed close
    (void)CloseTable(&run.table, 0);  // nothing to be done about a failed close
    PathText& saved = run.line;
    saved.Clear();
    saved.Append(run.targetDrive).Append(':').Append(run.savedDirectory);
    (void)DosChangeDir(saved.c_str());  // back where the run started, as far as DOS lets it
    DosSelectDisk(uint8_t(run.savedDrive - 'A'));
    // nothing to be done about a failed free
    while (run.heldCount > 0) (void)DosFree(run.heldLists[--run.heldCount]);
    UnlockData();
}

// Opens the usage index and reads it through once: true when the kit
// accepts its header and every page. A lookup in a damaged index would
// count used files as unused.
bool OpenSoundIndex() {
    if (!FileExists(run.indexName.c_str())) return false;
    if (OpenIndex(run.tableBaseName.c_str(), kKitDbase3, 0, kFileNameField, kFileNameWidth,
                  kKeyCharacter, kOpenExisting, &run.index) == kKitOk &&
        CheckIndex(run.index) == kKitOk) {
        return true;
    }
    (void)CloseIndex(&run.index);  // nothing to be done about a failed close
    return false;
}

// The data directory for the run (datalock.h), with the usage index open
// when it is sound: beside other readers while it is; alone when it is
// missing, refused or damaged and so has to be built, so that no other run
// opens an index half built, and a run that waited for a build uses the
// index it made. False when the user gave up waiting.
bool TakeDataDirectory() {
    if (!LockData(run.dataDirectory, run.listName.c_str(), true)) return false;
    if (OpenSoundIndex()) return true;
    UnlockData();
    if (!LockData(run.dataDirectory, nullptr, true)) return false;
    OpenSoundIndex();
    return true;
}

// Builds the usage index under the build name, so that an index a later run
// trusts is always complete: only a build that ran to the end, over a table
// the kit accepted, and whose pages all reached the disk, is renamed to
// DAVENOLK.NDX. Escape ends the program here, the partial index deleted.
// False when no index could be made (the disk full, say): the walk would
// then count every file unused.
bool BuildIndex() {
    // the close below tells whether the index was made
    (void)OpenIndex(run.buildName.c_str(), kKitDbase3, 0, kFileNameField, kFileNameWidth, kKeyCharacter,
                    kCreateNew, &run.index);
    // the close below tells whether the index was made
    (void)CompileKey(run.table, kFileNameField, &run.compiledKey);
    uint8_t labelRow = RowAbove(CursorRow());
    BiosSetCursor(labelRow, 0);
    Print("Indexing record: ");
    CountOfText& counter = run.counter;
    counter.Set(1, run.recordCount);
    for (uint32_t i = 1; i <= run.recordCount; ++i, counter.Next()) {
        // A record that cannot be read gets no entry: its key would be the
        // one of the record read before it.
        if (ReadRecord(run.table, i, record) == kKitOk &&
            EvalKey(&run.compiledKey, i, record, &run.key) == kKitOk) {
            (void)AddKey(run.index, &run.key, i);  // the close below tells whether the index was made
        }
        // Only the digits that changed are written again (the screen then
        // reads as if the whole count had been), the cursor left behind it.
        ShowCount(labelRow, kCounterColumn, counter, false);
        if (EscapePressed()) {
            PrintLineEnd();  // the prompt goes below the counter
            NoteFailure(kFailedCutShort);
            (void)CloseIndex(&run.index);  // nothing to be done about a failed close
            (void)DosDelete(run.buildName.c_str());  // it may not be there
            FinishRun();
            DosExit(0);
        }
    }
    PrintLineEnd();

    if (CloseIndex(&run.index) != kKitOk) {
        (void)CloseIndex(&run.index);  // nothing to be done about a failed close
        (void)DosDelete(run.buildName.c_str());  // it may not be there
        return false;
    }
    // Should the rename fail, this run still uses the finished index under
    // its build name; the next run builds again.
    const char* name = DosRename(run.buildName.c_str(), run.indexName.c_str()) == kDosOk
                           ? run.indexName.c_str()
                           : run.buildName.c_str();
    return OpenIndex(name, kKitDbase3, 0, kFileNameField, kFileNameWidth, kKeyCharacter,
                     kOpenExisting, &run.index) == kKitOk;
}

// Where the walk meets the unused list, when it lies on the target drive:
// the data directory may be written relative, in lower case or with "..",
// so DOS names it, made the current directory of its drive, in the form of
// the walk's directory prefix ("C:\USAGE", "C:\" for the root). FinishRun
// gives the target drive its directory back.
void FindUnusedList() {
    const char* directory = run.dataDirectory;
    char drive = directory[0] != 0 && directory[1] == ':' ? UpperChar(directory[0]) : run.savedDrive;
    if (drive != run.targetDrive || DosChangeDir(directory) != kDosOk ||
        DosGetCurrentDir(uint8_t(drive - 'A' + 1), run.dosPath) != kDosOk) {
        return;
    }
    run.listDirectory.Append(drive).Append(":\\").Append(run.dosPath);
}

}  // namespace

// ------------------------------------------------------------- ReplaceAll

namespace {
bool MatchesAt(const char* text, const char* pattern, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i) {
        if (pattern[i] != '?' && UpperChar(text[i]) != UpperChar(pattern[i])) return false;
    }
    return true;
}
}  // namespace

void ReplaceAll(NameText& text, const char* oldText, const char* newText) {
    uint16_t oldLength = TextLength(oldText);
    if (oldLength == 0) return;
    NameText result;
    uint16_t i = 0;
    while (i < text.length) {
        if (i + oldLength <= text.length && MatchesAt(text.chars + i, oldText, oldLength)) {
            result.Append(newText);
            i = uint16_t(i + oldLength);
        } else {
            result.Append(text.chars[i++]);
        }
    }
    text = result;
}

// ------------------------------------------------------------ TakeSwitches

namespace {

const char kUsage[] =
    "\r\n"
    "  Usage:      BRISDAL [d:][pattern]\r\n"
    "              d:      - drive to walk, C: when none is given\r\n"
    "              pattern - files to look at, *.* when none is given\r\n"
    "  Output:     the files no program has used, in BRISDAL.<ext> in the data\r\n"
    "              directory: BRISDAL.EX_ for *.EXE, .C_M for *.COM, .B_T for\r\n"
    "              *.BAT, .TXT for *.*; one list per extension, whatever the drive.\r\n"
    "              Esc stops the walk.\r\n";

// A word of the tail that begins with "/" is a switch, never part of the
// pattern: the usage text is shown for its own switches, an unknown one is
// refused with the usage text; either way nothing is walked or written.
// False when the tail holds no switch and the run goes on.
bool TakeSwitches(const char* tail) {
    bool answered = AsksForHelp(tail);
    for (const char* at = tail; *at && !answered; ++at) {
        if (*at != '/' || (at != tail && at[-1] != ' ' && at[-1] != '\t')) continue;
        const char* end = at;
        while (*end && *end != ' ' && *end != '\t') ++end;
        PathText& message = run.line;
        message.Assign("Invalid switch specified: ");
        uint16_t word = message.length;
        message.Append(at, uint16_t(end - at));
        UpperCase(message.chars + word);
        NoteFailure(kFailedCommandLine);
        PrintMessage(message);
        answered = true;
    }
    if (answered) PrintUsage(kUsage);
    return answered;
}

}  // namespace

// ------------------------------------------------------------ ProgramMain

void ProgramMain() {
    // Every member of the run state starts at zero, also when the program
    // runs again in one process (the host tests' runs).
    __builtin_memset(static_cast<void*>(&run), 0, sizeof run);
    CommandTail(run.commandTail);
    const char* start = run.commandTail;
    while (*start == ' ') ++start;
    run.fileSpecification.Assign(start);
    UpperCase(run.fileSpecification.chars);
    if (run.fileSpecification.length == 0) run.fileSpecification.Assign("*.*");

    PrintLineEnd();
    Print("Brisdal");
    Print(kBannerVersion);
    PrintMessage(kBannerNotice);
    if (TakeSwitches(start)) return;
    Print("Scanning disk...");

    run.targetDrive = 'C';
    if (run.fileSpecification.length >= 2 && run.fileSpecification.chars[1] == ':') {
        run.targetDrive = run.fileSpecification.chars[0];
        PathText& rest = run.line;
        rest.Assign(run.fileSpecification.chars + 2);
        run.fileSpecification = rest;
        // A bare drive prefix means every file, as an empty command line does.
        if (run.fileSpecification.length == 0) run.fileSpecification.Assign("*.*");
    }

    // Blanks inside the command tail stand between two patterns (a shell
    // that expanded one into file names, say); there is one list per run,
    // so nothing is written. Blanks at its end are part of the pattern.
    if (SeveralPatterns(run.fileSpecification)) {
        NoteFailure(kFailedCommandLine);
        PrintMessage("Give one pattern only.");
        return;
    }

    uint8_t previousDrive = DosCurrentDisk();
    uint8_t drive = uint8_t(UpperChar(run.targetDrive) - 'A');
    DosSelectDisk(drive);
    bool driveValid = DosCurrentDisk() == drive;
    DosSelectDisk(previousDrive);
    if (!driveValid) {
        NoteFailure(kFailedDrive);
        PrintMessage("Invalid drive specified.");
        return;
    }
    run.targetDrive = UpperChar(run.targetDrive);
    if (!DriveReady(run.targetDrive)) {
        NoteFailure(kFailedDrive);
        PrintMessage(run.line.Assign("Drive ").Append(run.targetDrive).Append(": is not ready."));
        return;
    }

    ListExtension(run.fileSpecification, run.listExtension);
    // The list's name as DOS lists it ("BRISDAL." is BRISDAL, blanks at a
    // name's end dropped): the walk skips the list and runs lock by it.
    run.listName.Append("BRISDAL").Append(run.listExtension);
    while (run.listName.length > 0 && (run.listName.chars[run.listName.length - 1] == ' ' ||
                                       run.listName.chars[run.listName.length - 1] == '.')) {
        run.listName.CutTo(uint16_t(run.listName.length - 1));
    }
    PrintLineEnd();

    FindDataDirectory(kSysFileReporting, run.dataDirectory);

    run.tableBaseName.Append(run.dataDirectory).Append(kUsageBaseName);
    run.indexName.Append(run.dataDirectory).Append(kUsageIndexName);
    if (!TakeDataDirectory()) {
        NoteFailure(kFailedCutShort);
        return;
    }
    PathText& tableName = run.tableName;
    tableName.Append(run.dataDirectory).Append(kUsageTableName);
    if (!FileExists(tableName.c_str())) {
        EndBeforeTheWalk(kFailedUsageTable, tableName.Append("  not found."));
        return;
    }

    // Without the table no file can be found used: the run ends here, before
    // the list of the last run is emptied, rather than list every file.
    uint16_t fieldCount, recordLength;
    TableDate updated;
    if (OpenTable(run.tableBaseName.c_str(), kKitDbase3, kOpenExisting, &run.table) != kKitOk ||
        TableInfo(run.table, &run.recordCount, &fieldCount, &recordLength, &updated) != kKitOk) {
        EndBeforeTheWalk(kFailedUsageTable, tableName.Append("  cannot be opened."));
        return;
    }

    run.savedDirectory.Assign("\\");
    if (DosGetCurrentDir(uint8_t(run.targetDrive - 'A' + 1), run.dosPath) == kDosOk) {
        run.savedDirectory.Append(run.dosPath);
    }
    run.savedDrive = char('A' + DosCurrentDisk());

    run.unusedListName.Append(run.dataDirectory).Append("\\BRISDAL").Append(run.listExtension);
    // A data directory on a write-protected or missing disk: DOS's critical
    // error is answered "Fail", the user is not asked Abort, Retry, Fail.
    uint16_t handle;
    CritErrFailBegin();
    bool created = DosCreate(run.unusedListName.c_str(), kAttrArchive, &handle) == kDosOk;
    if (created) (void)DosClose(handle);  // nothing to be done about a failed close
    bool opened = created && DosOpen(run.unusedListName.c_str(), kOpenReadWrite, &run.unusedList) == kDosOk;
    CritErrFailEnd();
    if (!opened) {
        EndBeforeTheWalk(kFailedFile, run.line.Assign("  Unable to create file ").Append(run.unusedListName));
        return;
    }


    // A build cut short (the machine switched off) leaves its file under the
    // build name, never as DAVENOLK.NDX, and perhaps the kit's scratch file;
    // both names begin with "~" (the logger never logs them), and both are
    // removed or replaced here.
    run.buildName.Append(run.dataDirectory).Append("\\~DAVENOL.NDX");
    if (run.index != 0) {
        (void)DosDelete(run.buildName.c_str());  // it may not be there
        (void)DropBuildScratch(run.buildName.c_str());  // there may be none
    } else {
        // An index the kit refused or found damaged goes: it is made again
        // from the table.
        (void)DosDelete(run.indexName.c_str());  // it may not be there
        if (!BuildIndex()) {
            FinishRun();
            NoteFailure(kFailedFile);
            PathText& message = run.line;
            message.Clear();
            message.Append(run.indexName).Append("  cannot be built.");
            PrintMessage(message);
            return;
        }
    }

    FindUnusedList();
    DosSelectDisk(uint8_t(run.targetDrive - 'A'));
    (void)DosChangeDir("\\");  // back where the run started, as far as DOS lets it
    run.matchedCount = 0;
    SetUnusedCounts();
    ScanDirectory(kRootLevel);
    FinishRun();

    PathText& closing = run.line;
    closing.Clear();
    if (run.matchedCount > 0) {
        closing.Append(run.unusedListName).Append(" created.");
    } else {
        closing.Append("No files found matching filespec ").Append(run.fileSpecification).Append('.');
    }
    BiosSetCursor(RowAbove(CursorRow()), 0);
    Print(closing);
    for (uint16_t i = closing.length; i < kScreenWidth; ++i) Print(" ", 1);
    PrintLineEnd();
    PrintLineEnd();
}
