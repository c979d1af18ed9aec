// The log buffer and the access log (see accesslog.h). Runs inside other
// programs' INT 21h calls with the busy flag set: its own DOS calls pass
// straight to DOS. Written for size: every byte of it stays resident.
#include "accesslog.h"

char NameField[kLogNameWidth];
char LogBuffer[kLogBufferSize];
int16_t PendingCount;
Text<79> LogPath;
uint16_t residentPsp;
FarPtr criticalErrorFlag;

enum : uint8_t { kEofMark = 0x1A };
// A handle that no program has: after a failed open, the write and the
// close are attempted on it and fail without touching a file or a device.
enum : uint16_t { kNoHandle = 0xFFFF };

// ".TMP", ".QQQ", ".$$$", ".BAK" or "~" anywhere in the field.
static bool Excluded(const char field[kLogNameWidth]) {
    static const char kExtensions[] = "TMPQQQ$$$BAK";
    for (const char* p = field; p < field + kLogNameWidth; ++p) {
        if (*p == '~') return true;
        if (*p != '.' || p > field + kLogNameWidth - 4) continue;
        for (const char* text = kExtensions; *text; text += 3)
            if (p[1] == text[0] && p[2] == text[1] && p[3] == text[2]) return true;
    }
    return false;
}

void CaptureName(FarPtr name, char field[kLogNameWidth]) {
    FarRead(name, field, kLogNameWidth);
    uint16_t length = 0;
    for (; length < kLogNameWidth && field[length]; ++length) field[length] = UpperChar(field[length]);
    __builtin_memset(field + length, ' ', kLogNameWidth - length);
    if (Excluded(field)) __builtin_memset(field, ' ', kLogNameWidth);
}

void LogName(const char field[kLogNameWidth]) {
    uint16_t length = kLogNameWidth;
    while (length && (field[length - 1] == ' ' || field[length - 1] == 0)) --length;
    if (length < kShortestLogged) return;
    char* line = LogBuffer + PendingCount * kLogRecordSize;
    __builtin_memcpy(line, field, kLogNameWidth);
    line[kLogNameWidth] = '\r';
    line[kLogNameWidth + 1] = '\n';
    if (++PendingCount < kBufferLines) return;
    WriteLogBuffer(kLogBufferSize);
    PendingCount = 0;
}

// The new position, 0 when the handle does not exist (and then whatever
// follows fails too).
static uint32_t __attribute__((noinline)) Seek(uint16_t handle, uint8_t origin, uint32_t offset) {
    uint32_t at = 0;
    DosSeek(handle, origin, int32_t(offset), &at);
    return at;
}

uint32_t StepBackOverEofMarks(uint16_t handle) {
    uint32_t end = Seek(handle, kSeekEnd, 0);
    for (; end != 0; --end) {
        // Not a mark unless the read brings one.
        char mark = 0;
        uint16_t got;
        Seek(handle, kSeekSet, end - 1);
        DosRead(handle, &mark, 1, &got);
        if (mark != char(kEofMark)) break;
    }
    // The read moved the pointer; the new text starts at `end`.
    return Seek(handle, kSeekSet, end);
}

void WriteLogBuffer(uint16_t count) {
    // DosContext: the interrupted program's DTA and PSP. With our own PSP
    // current the handle comes from, and goes back to, our handle table.
    FarPtr dta = DosGetDtaFar();
    uint16_t psp = DosSwapPsp(residentPsp, criticalErrorFlag);
    // A critical error (drive not ready, write-protected disk) is answered
    // Fail, for this write only: the DOS call fails, nobody is asked, and
    // nothing ends the program that runs with our PSP current.
    CritErrFailBegin();

    uint16_t handle = kNoHandle;
    if (DosOpen(LogPath.chars, kOpenReadWrite, &handle) == kDosFileNotFound) {
        uint16_t created = kNoHandle;
        DosCreate(LogPath.chars, kAttrArchive, &created);
        DosClose(created);
        DosOpen(LogPath.chars, kOpenReadWrite, &handle);
    }
    uint32_t start = StepBackOverEofMarks(handle);
    uint16_t written = 0;
    DosWrite(handle, LogBuffer, count, &written);
    if (written != count) {
        // Part of a record at the end would tear every later append: cut the
        // file back to where this write began (a write of 0 bytes truncates).
        Seek(handle, kSeekSet, start);
        DosWrite(handle, LogBuffer, 0, &written);
    }
    DosClose(handle);

    CritErrFailEnd();
    DosSwapPsp(psp, criticalErrorFlag);
    DosSetDtaFar(dta);
}
