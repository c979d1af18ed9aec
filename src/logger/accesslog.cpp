// The log buffer and the access log (see accesslog.h). Runs inside other
// programs' INT 21h calls with the busy flag set: its own DOS calls pass
// straight to DOS. Written for size: every byte of it stays resident.
#include "accesslog.h"

char LogBuffer[kLogBufferSize];
int16_t PendingCount;
Text<79> LogPath;
uint16_t residentPsp;
uint16_t dosTrueName;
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

// DOS 2.x has no truename: the drive, then the drive's current directory
// unless the name starts at the root, then the name's components, "." and
// empty ones dropped, ".." taking the one before it back (never past the
// root).
// Resident on DOS 2.x only (quarven.ld): on later versions the logger gives
// back its memory.
static bool __attribute__((noinline, section(".dos2.text"))) BuildFullName(FarPtr name, char full[kFullNameSize]) {
    char given[kFullNameSize];
    FarRead(name, given, kFullNameSize - 1);
    given[kFullNameSize - 1] = 0;
    const char* p = given;
    uint8_t drive;
    if (p[0] && p[1] == ':') {
        drive = uint8_t(UpperChar(p[0]) - 'A');
        p += 2;
    } else {
        drive = DosCurrentDisk();
    }
    full[0] = char('A' + drive);
    full[1] = ':';
    full[2] = '\\';
    char* const root = full + 3;
    char* out = root;  // after the last "\"
    if (*p == '\\' || *p == '/') {
        ++p;
    } else {
        // 64 bytes at most, so it fits behind "C:\".
        if (DosGetCurrentDir(uint8_t(drive + 1), root) != kDosOk) return false;
        while (*out) ++out;
        if (out != root) *out++ = '\\';
    }
    while (*p) {
        const char* part = p;
        while (*p && *p != '\\' && *p != '/') ++p;
        uint16_t length = uint16_t(p - part);
        if (*p) ++p;
        if (length == 0 || (part[0] == '.' && length == 1)) continue;
        if (part[0] == '.' && part[1] == '.' && length == 2) {
            if (out != root) do --out; while (out != root && out[-1] != '\\');
            continue;
        }
        if (out + length >= full + kFullNameSize - 1) return false;
        __builtin_memcpy(out, part, length);
        out += length;
        *out++ = '\\';
    }
    if (out != root) --out;  // the "\" after the last component
    *out = 0;
    return true;
}

bool FullName(FarPtr name, char full[kFullNameSize]) {
    // A network drive's truename is "\\SERVER\...", which no walk of a
    // drive letter ever meets: such a name is taken as written.
    if (dosTrueName ? DosTrueName(name, full) == kDosOk && full[0] != '\\' : BuildFullName(name, full))
        return true;
    FarRead(name, full, kFullNameSize - 1);
    full[kFullNameSize - 1] = 0;
    return false;
}

void CaptureName(const char* name, char field[kLogNameWidth]) {
    uint16_t length = 0;
    for (; length < kLogNameWidth && name[length]; ++length) field[length] = UpperChar(name[length]);
    __builtin_memset(field + length, ' ', kLogNameWidth - length);
    if (Excluded(field)) __builtin_memset(field, ' ', kLogNameWidth);
}

void LogName() {
    char* line = NameField();
    uint16_t length = kLogNameWidth;
    while (length && (line[length - 1] == ' ' || line[length - 1] == 0)) --length;
    if (length == 0) return;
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
    // no one to tell: at most this entry is lost
    (void)DosSeek(handle, origin, int32_t(offset), &at);
    return at;
}

uint32_t StepBackOverEofMarks(uint16_t handle) {
    uint32_t end = Seek(handle, kSeekEnd, 0);
    for (; end != 0; --end) {
        // Not a mark unless the read brings one.
        char mark = 0;
        uint16_t got;
        Seek(handle, kSeekSet, end - 1);
        (void)DosRead(handle, &mark, 1, &got);  // no one to tell: at most this entry is lost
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
        // no one to tell: at most this entry is lost
        (void)DosCreate(LogPath.chars, kAttrArchive, &created);
        (void)DosClose(created);  // no one to tell: at most this entry is lost
        // no one to tell: at most this entry is lost
        (void)DosOpen(LogPath.chars, kOpenReadWrite, &handle);
    }
    uint32_t start = StepBackOverEofMarks(handle);
    uint16_t written = 0;
    // no one to tell: at most this entry is lost
    (void)DosWrite(handle, LogBuffer, count, &written);
    if (written != count) {
        // Part of a record at the end would tear every later append: cut the
        // file back to where this write began (a write of 0 bytes truncates).
        Seek(handle, kSeekSet, start);
        // no one to tell: at most this entry is lost
        (void)DosWrite(handle, LogBuffer, 0, &written);
    }
    (void)DosClose(handle);  // no one to tell: at most this entry is lost

    CritErrFailEnd();
    DosSwapPsp(psp, criticalErrorFlag);
    DosSetDtaFar(dta);
}
