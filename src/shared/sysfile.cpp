// Finding the system file and reading the data directory from it.
#include "sysfile.h"

#include "platform.h"
#include "runerror.h"
#include "text.h"

// Attribute mask of the existence test: read-only, hidden, system, archive.
enum : uint16_t { kAnyFile = 0x27 };
// A reporting program takes a longer path as not existing.
enum : uint16_t { kReportingPathLimit = 64 };
// End-of-file mark of DOS text files.
enum : char { kEofMark = 0x1A };
// A system file written on Linux (echo 'C:\USAGE' >H_MERV.INF) ends its line
// with an LF alone; the host programs read it as the CR LF it stands for.
// DOS's own writers end it with CR LF, and there an LF is part of the line.
constexpr bool kLineFeedEndsLine = __STDC_HOSTED__;

static const char kSysFileName[] = ":\\H_MERV.INF";
static char gSysFilePath[14];

const char* SystemFilePath() { return gSysFilePath; }

bool FileExists(const char* path) {
    // A private DTA for the test; the caller's comes back afterwards.
    FarPtr callers = DosGetDtaFar();
    FindData dta;
    DosSetDta(&dta);
    bool found = DosFindFirst(path, kAnyFile) == kDosOk;
    DosSetDtaFar(callers);
    return found;
}

static bool CandidateExists(SysFileVariant variant, const char* path) {
    if (variant == kSysFileLogger) return FileExists(path);  // DOS's handler decides
    if (TextLength(path) > kReportingPathLimit) return false;
    // No Abort, Retry, Fail question here: a floppy drive without a disk is
    // simply a place without the system file.
    CritErrFailBegin();
    bool found = FileExists(path);
    CritErrFailEnd();
    return found;
}

static void Say(SysFileVariant variant, const char* text) {
    if (variant == kSysFileReporting) {
        DosPutText(text, TextLength(text));
        return;
    }
    for (; *text; ++text) BiosPutChar(*text);
}

// The first line of the open file into dataDir: 0 or the DOS error of a
// failed read. *empty tells whether the file held nothing before its end
// (or a 1Ah mark).
static Status ReadFirstLine(uint16_t handle, char dataDir[kDataDirSize], bool* empty) {
    uint16_t length = 0;
    bool lineEnd = false;
    *empty = true;
    while (!lineEnd) {
        char chunk[64];
        uint16_t got = 0;
        if (Status err = DosRead(handle, chunk, sizeof chunk, &got)) return err;
        if (got == 0) break;
        for (uint16_t i = 0; i < got && !lineEnd; ++i) {
            char c = chunk[i];
            // A CR ends the line (the LF after it belongs to the line end);
            // an LF alone is an ordinary character on DOS.
            lineEnd = c == kEofMark || c == '\r' || (kLineFeedEndsLine && c == '\n');
            if (c == kEofMark) break;
            *empty = false;
            if (!lineEnd && length < kDataDirSize - 1) dataDir[length++] = c;
        }
    }
    dataDir[length] = 0;
    return kDosOk;
}

void FindDataDirectory(SysFileVariant variant, char dataDir[kDataDirSize]) {
    // Boot drive: DL + 64 as a letter. A DOS that does not report it leaves
    // 0, and "@:" names no drive, so only C: is left.
    char* path = gSysFilePath;
    path[0] = char(DosBootDrive() + 64);
    for (uint16_t i = 0; i < sizeof kSysFileName; ++i) path[1 + i] = kSysFileName[i];
    if (!CandidateExists(variant, path)) {
        path[0] = 'C';
        if (!CandidateExists(variant, path)) {
            NoteFailure(kFailedNoSystemFile);
            Say(variant, "\r\n");
            Say(variant, variant == kSysFileLogger ? "Cannot find system file... Run PELDRANE\r\n"
                                                   : "Cannot find system file... Run GOVERTAN\r\n");
            DosExit(0);
        }
    }

    dataDir[0] = 0;
    uint16_t handle;
    Status err = DosOpen(path, kOpenRead, &handle);
    bool empty = false;
    if (err == kDosOk) {
        err = ReadFirstLine(handle, dataDir, &empty);
        (void)DosClose(handle);  // nothing to be done about a failed close
    }
    if (variant == kSysFileLogger) {
        if (err != kDosOk) dataDir[0] = 0;  // the log then goes to the current drive's root
        return;
    }
    if (err != kDosOk) RunTimeDosError(err);
    if (empty) RunTimeError(kRunInputPastEnd);
}
