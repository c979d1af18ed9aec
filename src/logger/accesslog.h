// The resident logger's work on a file name: capture from the caller's
// memory with the exclusions, the log buffer, and the appending write of the
// access log QUARVEN.DAT (its record is in usage.h). It stays resident in
// the DOS build (quarven.ld keeps it) and runs over the host backend in the
// tests.
#pragma once

#include <stdint.h>

#include "platform.h"
#include "text.h"
#include "usage.h"

enum : uint16_t {
    kBufferLines = 4,  // the buffer is written when it holds this many
    kLogBufferSize = kLogRecordSize * kBufferLines,
    kFullNameSize = 128,  // DOS's own name buffers: 127 characters and the NUL
};
static_assert(kLogBufferSize == 208, "four 52-byte lines");

// The lines not yet written, each ending in CR LF, and their count (0 to 3
// between two logged names).
extern char LogBuffer[kLogBufferSize];
extern int16_t PendingCount;
// The captured name of the call being handled: the first 50 characters of
// LogBuffer's line after the pending ones, where LogName makes it a record.
// A field of all blanks holds no name.
inline char* NameField() { return LogBuffer + PendingCount * kLogRecordSize; }
// Data directory + "\QUARVEN.DAT", cut to 79 characters.
extern Text<79> LogPath;
// The logger's own PSP, made current for the write so that the file handle
// comes from its own handle table.
extern uint16_t residentPsp;
// FFFFh from DOS 3.0 on, where DOS itself gives a name's full name
// (truename); 0 on DOS 2.x, where the logger builds it.
extern uint16_t dosTrueName;
// DOS 2.x only: the critical-error flag, raised around Get/Set PSP; a
// segment of 0 when it is not used.
extern FarPtr criticalErrorFlag;

// The full name of the file that `name` (the caller's DS:DX) names, at
// this moment (the current drive and directory of now), into `full`: from
// DOS (truename) on DOS 3.0 and later; on DOS 2.x built from the current
// drive and its current directory, "." and ".." folded. When it cannot be
// resolved (a drive that does not exist, a malformed path) or DOS gives a
// network name ("\\SERVER\..."), `full` gets the name as written (its
// first 127 bytes) and the answer is false.
bool FullName(FarPtr name, char full[kFullNameSize]);
// Makes the name field of `name`: up to its first NUL and at most 50
// characters, a to z upper-cased, blank-padded; all blanks when it contains
// ".TMP", ".QQQ", ".$$$", ".BAK" or "~" anywhere.
void CaptureName(const char* name, char field[kLogNameWidth]);
// Logs NameField() (a field of all blanks or NULs holds no name): CR LF
// after it make it a line of LogBuffer; the fourth line writes the buffer,
// which is then empty whether the write worked or not.
void LogName();
// Appends the first `count` bytes of LogBuffer to the access log, in the
// logger's own PSP, over any trailing run of end-of-file marks (1Ah). Every
// failure is silent; a short write (disk full) is cut back, so the file
// keeps only whole records.
void WriteLogBuffer(uint16_t count);
// The position at the end of the open file `handle` before its trailing run
// of 1Ah bytes, with the file pointer put there (0 when the handle fails).
uint32_t StepBackOverEofMarks(uint16_t handle);

// Start-up: where the DOS critical-error flag is (`version` as DOS reports
// it): the byte before the InDOS flag from DOS 3.10 on; on older versions
// the byte that DOS's code compares before its INT 28h. Segment 0 when the
// search finds nothing.
FarPtr FindCriticalErrorFlag(uint16_t version);
