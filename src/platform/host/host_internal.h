// Shared state and helpers of the host backend's source files (not for
// program code or tests: they use platform.h and host.h).
#pragma once

#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform.h"

namespace host {

// ------------------------------------------------------------ drives

constexpr int kDriveCount = 26;

struct Drive {
    bool mapped = false;
    std::string hostDir;               // as given, made absolute
    std::vector<std::string> current;  // current directory: DOS names from the root
    // The real path of hostDir, kept while hostDir still names the same
    // directory (device and inode as DriveReady last found them).
    std::string realRoot;
    dev_t rootDev = 0, seenDev = 0;
    ino_t rootIno = 0, seenIno = 0;
};

// One entry of a host directory as DOS sees it.
struct DirEntry {
    std::string dosName;   // "NAME.EXT" (or "NAME"), upper case
    char fcb[11];          // the same blank-padded: name 8, extension 3
    std::string ownPath;   // host path of the entry itself (a link, not its target)
    std::string hostPath;  // host path of the file or directory: a link resolved
    struct stat info;      // of the entry (of the link's target for a link)
    uint8_t attrib;
    uint16_t date, time;   // info's modification time, packed as DOS packs it
};

// Options read from the environment.
struct Settings {
    uint8_t bootDrive = 2;        // DOSBOOT, drive number
    uint8_t versionMajor = 5;     // DOSVERSION
    uint8_t versionMinor = 0;
    std::string screenFile;       // DOSSCREEN ("" = none)
    bool keysScripted = false;    // DOSKEYS given
    std::vector<std::pair<uint32_t, uint8_t>> keys;  // (poll number, key)
    bool clockFixed = false;      // DOSCLOCK given
    int64_t clockSeconds = 0;     // fixed moment, as seconds since 1970 in UTC terms
};

extern Drive gDrives[kDriveCount];
extern uint8_t gCurrentDrive;
extern Settings gSettings;
extern int gCritFailDepth;

// Builds the machine from the environment on first use (HostReset).
void Ready();
// Reports a fault in the host set-up (not a DOS error) and ends the process.
[[noreturn]] void Fatal(const std::string& message);

// --------------------------------------------------------------- names

// DOS form of one path component as a program gives it: up to 8 name and 3
// extension characters (longer parts are cut, as DOS does), upper-cased.
// With `wild`, "*" fills the rest of its part with "?" and "?" is kept.
// Blanks at the end of either part are padding. False for an empty name, a
// second dot, a blank inside a part, or a character DOS does not allow.
bool ParseComponent(const char* s, size_t n, bool wild, char fcb[11]);
// DOS form of a host file name: only when the upper-cased name already is a
// valid 8.3 name (nothing cut, no trailing dot, no "." or "..").
bool HostNameToFcb(const char* name, char fcb[11]);
// "NAME.EXT" (or "NAME") from the blank-padded form.
std::string FcbToName(const char fcb[11]);
// "?" in the pattern matches any character, the blank padding included.
bool FcbMatches(const char pattern[11], const char fcb[11]);

// ---------------------------------------------------------- resolution

// A DOS path taken apart and its directory part found on the host.
struct ParsedPath {
    uint8_t drive = 0;
    std::vector<std::string> dirs;  // DOS names of the directory part, from the root
    std::string dirHost;            // host path of that directory (a real path)
    std::string last;               // last component as given ("" when none)
};

// Takes apart `path`, folds "." and ".." (".." stops at the root) and walks the
// directory part on the host. Errors: 3 for an unknown drive, a bad or missing
// directory; 83 / 21 for a drive whose directory is missing (critical error
// answered Fail / not answered).
uint16_t ResolveDirectory(const char* path, ParsedPath* out);
// Drive readiness alone: 0, 83 or 21.
uint16_t DriveReady(uint8_t drive);
// Real path of the drive's directory (valid after DriveReady gave 0).
std::string DriveRoot(uint8_t drive);
// Host path of `name` in the host directory `dir`.
std::string ChildPath(const std::string& dir, const std::string& name);
// True when the real path `path` is `root` or lies below it.
bool Inside(const std::string& root, const std::string& path);

// What DOS sees of the host directory `dirHost` of `drive`: its visible
// entries sorted by their DOS names (entries whose DOS names clash keep the
// host name that sorts first; symbolic links leading outside the drive, or
// nowhere, and entries that are neither files nor directories are left
// out), and the directory's own status for its "." and ".." entries.
struct Listing {
    uint8_t drive = 0;
    std::string dirHost;
    bool opened = false;  // false: the directory could not be read (no entries)
    struct stat self = {};
    std::vector<DirEntry> entries;
    // Kept listings: the inotify watches whose events make this one stale.
    int dirWatch = -1;              // the directory itself: any event
    std::vector<int> entryWatches;  // its subdirectories and hard-linked files, sorted
    uint64_t lastUse = 0;
};
// The listing of `dirHost`: kept from an earlier call while the host reported
// no change that DOS could see in it, read again otherwise. The reference
// holds until the next call of ListDirectory, FindEntry or SyncListings.
const Listing& ListDirectory(uint8_t drive, const std::string& dirHost);
// The entry of `dirHost` called `fcb`, or false.
bool FindEntry(uint8_t drive, const std::string& dirHost, const char fcb[11], DirEntry* out);
// Takes in the changes the host reported since the last call: every path
// service calls it (through ResolveDirectory) before it looks at listings.
void SyncListings();
// Drops every kept listing (HostReset).
void ResetListings();

// Longest current directory DOS keeps: AH=47h's 64-byte buffer with its NUL.
constexpr size_t kMaxCurrentDir = 63;
// "DIR1\DIR2" from the DOS names of the directories below the root.
std::string JoinDirs(const std::vector<std::string>& dirs);

// Exact lookup of a file or directory named by `path`. 2 when the last
// component does not exist or is not a valid name, 3 when the directory part
// does not exist.
uint16_t ResolveEntry(const char* path, ParsedPath* parsed, DirEntry* entry);

// Attribute of a host entry: directory from the type, read-only from the
// owner's missing write permission, hidden, system and archive from
// user.DOSATTRIB (archive set for a file without it).
uint8_t AttribOf(const std::string& hostPath, const struct stat& info);
extern const char kDosAttribName[];  // "user.DOSATTRIB"
// The same from the attribute's value as the host gave it (`n` bytes, or
// n < 0 when the entry has none).
uint8_t AttribFromValue(const struct stat& info, const char* value, ssize_t n);
// Writes the attribute to user.DOSATTRIB ("0x..", Samba's form); skipped
// when the entry has none and `attrib` is what it shows without one. False
// when the host file system refuses the extended attribute.
bool WriteDosAttrib(const std::string& hostPath, uint8_t attrib, bool isDir);
// Archive bit set again after a write, when the attribute says it is clear.
void MarkArchive(const std::string& hostPath);

// Packed DOS date and time of a host time.
void PackDateTime(int64_t seconds, uint16_t* date, uint16_t* time);

// ------------------------------------------------------------- handles

// Bytes a handle holds back from a run of writes go to the host: of every
// handle (FlushFiles: before a path service, at the program's end), of the
// handles open on a file listed in `entries` (before Find First shows their
// sizes: true when there were some), or, from a signal handler, the data
// alone with async-signal-safe calls.
void FlushFiles();
// FlushFiles at the program's end, and the disk space set aside for held
// writes given back (the handles stay open).
void FinishFiles();
bool FlushFilesAmong(const std::vector<DirEntry>& entries);
void FlushFilesFromSignal();
// Every file lease given back, the handles reading from the host from then
// on (async-signal-safe: before the process stops).
void GiveBackLeases();
// The end-of-process signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) caught so
// that the terminal mode and held writes are put right before the process
// ends; with `jobControl`, also SIGTSTP / SIGCONT for the terminal mode.
void CatchEndSignals(bool jobControl);

// The host file descriptor of an open file handle, -1 for a handle that is
// closed or no file (console, NUL). host_lock.cpp may put another open of
// the same file in its place (dup3), for a lock a read-only open cannot take.
int HandleFd(uint16_t handle);

// ------------------------------------------------------------- others

// Start-up state of each area (called by HostReset).
void ResetFiles();
void ResetFind();
void ResetScreen();
void ResetKeyboard();
void ResetMemory();

// DOS console output of one character (TAB expanded, as CON does).
void ConsoleChar(char c);
// Everything that has to happen before the process ends: the screen file,
// the terminal mirror and the keyboard's terminal mode.
void FinishScreen();
void RestoreTerminal();
void FlushOutput();
// FlushOutput before a key poll: always for a terminal, now and then for
// other output.
void ShowOutput();

// The host program's name as DOS would show it (MCB, environment).
std::string ProgramName();
// Days since 1970-01-01 of a date, and back.
int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(int64_t days, int* year, int* month, int* day);

// The fake PSP segment of the running program and its start-up layout.
uint16_t ProgramPsp();
void WriteCommandTailToPsp(const char* tail, uint8_t length);

}  // namespace host
