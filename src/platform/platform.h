// The one door from program code to DOS: INT 21h services, the video BIOS,
// the keyboard, far memory and program end.
//
// Two backends implement this header and are chosen at link time:
//   src/platform/dos/   real INT 21h / INT 10h / INT 16h calls (the .COM files)
//   src/platform/host/  the same services over the host's file system, with
//                       drive letters mapped to directories (tests, Linux use)
// No virtual dispatch: each function below has exactly one definition in
// each backend.
//
// Conventions:
// - A function named after an INT 21h service returns that service's result:
//   0 when DOS came back with the carry flag clear, otherwise the DOS error
//   code DOS left in AX, as a Status (status.h). Out-values are written only on
//   success unless the comment says otherwise.
// - Drive numbers: "drive number" 0 = A:, 1 = B:, ...; "drive code" (where
//   DOS itself uses it, as in AH=47h) 0 = default drive, 1 = A:, ...
// - Paths are NUL-terminated DOS paths in DS (a near pointer in the DOS build).
// - uint16_t where DOS means a word: int and pointers are 4 bytes under -m16.
#pragma once

#include <stdint.h>

#include "status.h"

// A real-mode far address, laid out as DOS keeps one in memory (offset first).
struct FarPtr {
    uint16_t off;
    uint16_t seg;
};
static_assert(sizeof(FarPtr) == 4, "far pointer is offset:segment, 4 bytes");

// The disk transfer area as Find First / Find Next fill it.
//
//   OFFSET SIZE MEANING
//        0   21 reserved for Find Next
//       21    1 attribute of the entry
//       22    2 time (packed DOS time)
//       24    2 date (packed DOS date)
//       26    4 size in bytes
//       30   13 name and extension, "NAME.EXT", NUL-terminated
struct FindData {
    uint8_t reserved[21];
    uint8_t attrib;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[13];
} __attribute__((packed));
static_assert(sizeof(FindData) == 43, "DOS DTA for find first/next is 43 bytes");
static_assert(__builtin_offsetof(FindData, attrib) == 21, "DTA attribute at 21");
static_assert(__builtin_offsetof(FindData, size) == 26, "DTA size at 26");
static_assert(__builtin_offsetof(FindData, name) == 30, "DTA name at 30");

// File attribute bits.
enum : uint8_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrVolume = 0x08,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
};

// Open access modes (AL of AH=3Dh), and the one sharing mode used: deny
// write, which DOS with SHARE refuses while another handle has the file open
// for writing.
enum : uint8_t { kOpenRead = 0, kOpenWrite = 1, kOpenReadWrite = 2, kOpenDenyWrite = 0x20 };

// Move-file-pointer origins (AL of AH=42h).
enum : uint8_t { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

// DOS standard handles.
enum : uint16_t { kStdIn = 0, kStdOut = 1, kStdErr = 2 };

// ------------------------------------------------------- program start

// Each program defines ProgramMain; the backend's start-up code calls it
// (DOS: after the .COM start-up; host: from main()) and ends the program
// with exit code 0 if it returns.
void ProgramMain();
// The command tail as DOS gives it at PSP:80h: `text` gets the characters
// after the program name (the length byte's count, at most 127), NUL-
// terminated, as typed (leading blanks included). The host backend joins
// its arguments with blanks and puts one blank in front, as COMMAND.COM does.
uint8_t CommandTail(char text[128]);

// ---------------------------------------------------------------- INT 21h

// AH=30h Get DOS version: low byte major, high byte minor (AX as DOS gives it).
uint16_t DosVersion();
// AX=3305h Get boot drive: DL as DOS leaves it (1 = A:, 3 = C:), DX = 0 on
// entry, so 0 when the DOS does not know the subfunction.
uint8_t DosBootDrive();

// AH=0Eh Select disk (drive number, 0 = A:). DOS reports no error here;
// read back with DosCurrentDisk to see whether it took. (AL comes back with
// the number of drives; it is not returned.)
void DosSelectDisk(uint8_t drive);
// AH=19h Get current disk: drive number, 0 = A:.
uint8_t DosCurrentDisk();
// AH=47h Get current directory of a drive (drive code, 0 = default, 1 = A:).
// Fills `path` (64 bytes) with the path without drive and without a leading
// backslash, NUL-terminated ("" for the root).
Status DosGetCurrentDir(uint8_t driveCode, char path[64]);
// AH=3Bh Change directory.
Status DosChangeDir(const char* path);
// AH=60h Truename (DOS 3.0 and later): the full name of the file that
// `path` (a far address: a resident handler passes its caller's) names, as
// DOS would open it, into `full` (128 bytes): drive, root and directories,
// "." and ".." folded, upper case, a SUBST drive given as the directory it
// stands for; a device as DOS spells it ("C:/CON"). An error code (2, 3)
// for a name DOS cannot resolve. The file need not exist.
Status DosTrueName(FarPtr path, char full[128]);

// AH=1Ah Set DTA to a buffer of ours.
void DosSetDta(FindData* dta);
// AH=2Fh Get DTA / AH=1Ah with a far address: for saving and restoring the
// interrupted program's DTA around a resident write.
FarPtr DosGetDtaFar();
void DosSetDtaFar(FarPtr dta);
// AH=4Eh Find first matching entry into the current DTA (CX = attribute mask).
Status DosFindFirst(const char* spec, uint16_t attribMask);
// AH=4Fh Find next, continuing the search in the current DTA.
Status DosFindNext();

// AH=3Ch Create (or truncate) a file with the given attribute.
Status DosCreate(const char* path, uint16_t attrib, uint16_t* handle);
// AH=3Dh Open an existing file (access: kOpenRead/kOpenWrite/kOpenReadWrite,
// kOpenRead | kOpenDenyWrite).
Status DosOpen(const char* path, uint8_t access, uint16_t* handle);
// AH=3Eh Close a handle.
Status DosClose(uint16_t handle);
// AH=3Fh Read. *done is the count DOS read (0 at end of file).
Status DosRead(uint16_t handle, void* buf, uint16_t count, uint16_t* done);
#if __STDC_HOSTED__
// On the host: AH=42h from the start and AH=3Fh in one call, the file
// pointer moved to `offset` and the bytes read there.
Status DosReadAt(uint16_t handle, uint32_t offset, void* buf, uint16_t count, uint16_t* done);
#endif
// AH=40h Write. A count of 0 truncates the file at the current position.
// *done is the count DOS wrote: fewer than asked means the disk is full.
Status DosWrite(uint16_t handle, const void* buf, uint16_t count, uint16_t* done);
// AH=68h Commit: what was written through the handle reaches the disk, its
// directory entry included, past any write-behind cache, before the call
// returns (DOS 3.3 and later; an older DOS, which has no such call and
// answers AL = 0, or a network's kDosInvalidFunction, is taken as done).
// On the host: fsync.
Status DosCommit(uint16_t handle);
// AH=42h Move file pointer; *newPos gets the new position from the start.
Status DosSeek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t* newPos);
// AH=41h Delete a file.
Status DosDelete(const char* path);
// AH=56h Rename / move a file within a drive.
Status DosRename(const char* from, const char* to);

// AH=5Ch Lock (AL=0, kLockRegion) / unlock (AL=1, kUnlockRegion) `length`
// bytes of an open file from `offset` on; the region may lie past the file's
// end. Locks are exclusive: a region that overlaps one locked through
// another open of the file gives kDosLockViolation (a program never locks
// a region twice through one handle). A DOS
// without file sharing (SHARE not loaded) gives kDosInvalidFunction, one
// before 3.0 (no locks at all) another code that is not kDosOk. An
// unlock names exactly a region that was locked.
enum : uint8_t { kLockRegion = 0, kUnlockRegion = 1 };
Status DosLockRegion(uint16_t handle, uint8_t function, uint32_t offset, uint32_t length);
// INT 2Fh AX=1680h: gives the rest of this time slice to the other programs
// of a multitasker (Windows, DESQview, OS/2); nothing on a plain DOS. For a
// program that waits by polling.
void DosIdle();

// AH=2Ah Get date; AH=2Ch Get time.
struct DosDate {
    uint16_t year;  // 1980..2099
    uint8_t month;  // 1..12
    uint8_t day;    // 1..31
    uint8_t weekday;  // 0 = Sunday
};
struct DosTime {
    uint8_t hour, minute, second, hundredths;
};
void DosGetDate(DosDate* date);
void DosGetTime(DosTime* time);

// AH=48h Allocate memory (paragraphs); on failure *largest gets the largest
// free block (BX as DOS gives it back) when largest is not null.
// (DOS build: the start-up code leaves the program's own block at 64 KB, so
// the rest of conventional memory is free for this.)
Status DosAllocate(uint16_t paragraphs, uint16_t* segment, uint16_t* largest);
// AH=49h Free a block (segment of the block, the paragraph after its MCB).
Status DosFree(uint16_t segment);
// AH=4Ah Resize a block.
Status DosResize(uint16_t segment, uint16_t paragraphs);

// AH=51h Get PSP / AH=50h Set PSP. Inside a resident handler on DOS 2.x the
// caller must raise the critical-error flag around these (logger's job).
uint16_t DosGetPsp();
void DosSetPsp(uint16_t psp);
// AH=51h then AH=50h: makes `psp` the current PSP and returns the one that
// was current, for a resident handler's work. DOS 2.x runs these two calls
// on the stack of the call in progress unless its critical-error flag is
// raised: when `criticalErrorFlag` has a segment other than 0, that byte is
// raised by one around each call and lowered again after it.
uint16_t DosSwapPsp(uint16_t psp, FarPtr criticalErrorFlag);
// AH=35h Get / AH=25h Set interrupt vector.
FarPtr DosGetVector(uint8_t number);
void DosSetVector(uint8_t number, FarPtr handler);
// AH=52h List of lists: ES:BX. The word before it is the first MCB's segment.
FarPtr DosListOfLists();
// AH=34h Address of the InDOS flag.
FarPtr DosInDosFlag();

// AH=4Ch End the program with an exit code.
[[noreturn]] void DosExit(uint8_t code);
// The kind of failure a program's message stands for, noted before the
// program ends. The DOS build ends with exit code 0 after every message, as
// the family's programs always have, and forgets the note; a host program
// ends with it as its exit status (docs/host-environment.md), so that a
// Linux caller can tell a failure from a run that did its work. A DosExit
// with a code other than 0 (a run-time error) keeps that code.
enum RunFailure : uint8_t {
    kFailedCutShort = 1,       // Escape, or the user gave up waiting
    kFailedCommandLine = 2,    // the command line was refused
    kFailedNoSystemFile = 3,   // no H_MERV.INF
    kFailedDrive = 4,          // the drive is not valid or not ready
    kFailedUsageTable = 5,     // the usage table is missing, damaged or no usage table
    kFailedFile = 6,           // a file could not be created, read or written
    kFailedMemory = 7,         // not enough memory (the run-time error's number for it)
};
void NoteFailure(RunFailure failure);
// AH=31h Terminate and stay resident, keeping `paragraphs` from the PSP on.
[[noreturn]] void DosKeepResident(uint8_t code, uint16_t paragraphs);

// The program's environment (DOS: the block whose segment is at PSP:2Ch):
// true when `name` (exact, upper case as DOS keeps it) is set; `out` gets its
// value, cut to size - 1 characters, NUL-terminated.
bool DosGetEnv(const char* name, char* out, uint16_t size);

// Text to standard output through DOS (AH=40h on handle 1): the reporting
// programs' screen output.
void DosPutText(const char* text, uint16_t length);
// AX=4400h IOCTL device information of handle 1: true when standard output
// is the console (not redirected to a file or another device).
bool DosOutputIsConsole();

// Critical errors (INT 24h) answered "Fail" without asking the user, between
// CritErrFailBegin and CritErrFailEnd: the DOS call that met the error then
// fails with an error code. Calls nest (only the outermost pair installs and
// restores the previous handler).
void CritErrFailBegin();
void CritErrFailEnd();

// ------------------------------------------------------------- video BIOS

// INT 10h AH=0Eh teletype output of one character; printable characters
// are drawn in attribute 07h (the backend writes them with AH=09h first).
void BiosPutChar(char c);
// INT 10h AH=03h / AH=02h cursor position on page 0, counted from 0.
void BiosGetCursor(uint8_t* row, uint8_t* col);
void BiosSetCursor(uint8_t row, uint8_t col);

// ---------------------------------------------------------------- keyboard

// INT 16h AH=01h then AH=00h: the ASCII code of a waiting key (taken from
// the buffer), or -1 when no key is waiting. Never waits.
int16_t KeyPoll();

// ------------------------------------------------------------- far memory

// Segment:offset for a linear offset from the start of a block at `seg`
// (normalised: the offset stays below 16).
FarPtr FarAt(uint16_t seg, uint32_t linearOffset);
// A far address for a near object of ours (our data segment).
FarPtr FarOf(const void* near);
uint8_t FarPeek8(FarPtr p);
uint16_t FarPeek16(FarPtr p);
void FarPoke8(FarPtr p, uint8_t v);
void FarPoke16(FarPtr p, uint16_t v);
// Copy between far memory and a near buffer; count up to 64 KB - 1. The far
// offset wraps at 64 KB, as the CPU's 16-bit addressing does.
void FarRead(FarPtr src, void* dst, uint16_t count);
void FarWrite(FarPtr dst, const void* src, uint16_t count);

// Interrupts off / on around a vector-table write that must not be seen half
// done (CLI / STI).
void InterruptsOff();
void InterruptsOn();
