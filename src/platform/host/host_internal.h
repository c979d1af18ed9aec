// Shared state and helpers of the host backend's source files (not for
// program code or tests: they use platform.h and host.h).
#pragma once

#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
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
// (host_names.cpp)

// ASCII upper case, as DOS folds names (nothing from 80h up changes).
unsigned char Upper(unsigned char c);
// DOS form of one path component as a program gives it: up to 8 name and 3
// extension characters (longer parts are cut, as DOS does), upper-cased.
// With `wild`, "*" fills the rest of its part with "?" and "?" is kept.
// Blanks at the end of either part are padding. False for an empty name, a
// second dot, a blank inside a part, or a character DOS does not allow.
bool ParseComponent(const char* s, size_t n, bool wild, char fcb[11]);
// DOS forms of a host file name, blank-padded and as text (the name in upper
// case, NUL-padded): only when the upper-cased name already is a valid 8.3
// name (nothing cut, no trailing dot, no "." or "..").
bool HostNameToFcb(const char* name, char fcb[11], char dosName[13]);
// "NAME.EXT" (or "NAME") from the blank-padded form.
std::string FcbToName(const char fcb[11]);
// A search pattern in the blank-padded form: "?" matches any character,
// the blank padding included. Matched as words (8 and 3 characters), for
// every name of a listing.
class FcbPattern {
public:
    explicit FcbPattern(const char pattern[11]);
    bool Matches(const char fcb[11]) const {
        uint64_t name;
        uint32_t ext = 0;
        memcpy(&name, fcb, 8);
        memcpy(&ext, fcb + 8, 3);
        return ((name ^ name_) & nameCare_) == 0 && ((ext ^ ext_) & extCare_) == 0;
    }

private:
    uint64_t name_ = 0, nameCare_ = 0;
    uint32_t ext_ = 0, extCare_ = 0;
};
// A name DOS keeps for a character device (CON, NUL, ...), whatever its
// extension: never a file or directory.
enum class Device { None, Console, Null };
Device DeviceOf(const char fcb[11]);

// ---------------------------------------------------------- descriptors
// (entries found by the walk in host_resolve.cpp, listings read in
// host_dirs.cpp)

// An open host descriptor, closed with the object (shared as DirRef).
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};
using DirRef = std::shared_ptr<const Fd>;

// The directories from a drive's root down to one of them (the last), each
// held open (O_PATH) as it was found: every host call on an entry names it
// relative to its directory's descriptor, so nothing renamed or swapped on
// the way can lead the call elsewhere.
using Chain = std::vector<DirRef>;

// Where a name in a directory really is: for a symbolic link, the entry it
// leads to (its directory and name there; no name when the link leads to a
// directory of the chain itself, as "." or ".." do); for anything else, the
// entry itself. `info` is that entry's status. The directory is told
// against the chain the name was looked up from (`from`): its first `keep`
// directories, then `below`, those a link led down into; so an entry found
// where it was looked for copies no chain.
struct Target {
    size_t keep = 0;
    Chain below;
    char name[NAME_MAX + 1] = {};
    struct stat info;
    // The descriptor of the target's directory.
    int Dir(const Chain& from) const { return below.empty() ? from[keep - 1]->get() : below.back()->get(); }
    // True when the target's directory is not the last of `from`.
    bool Moved(const Chain& from) const { return keep != from.size() || !below.empty(); }
    // `*chain`, which the target was looked up from, made the target
    // directory's chain.
    void ChainInto(Chain* chain) const {
        chain->resize(keep);
        chain->insert(chain->end(), below.begin(), below.end());
    }
};

// One entry of a host directory as DOS sees it.
struct DirEntry {
    std::string dosName;   // "NAME.EXT" (or "NAME"), upper case
    std::string hostName;  // its host name in the directory (a link's own)
    Target target;         // the file or directory (through a link)
    uint8_t attrib;
    uint16_t date, time;   // target's modification time, packed as DOS packs it
};

// What Find First gives of an entry: whether DOS sees it, and its
// attribute, date, time and size.
struct EntryFacts {
    bool visible = false;
    bool isDir = false;
    bool linked = false;  // reached through a symbolic link, to the file or directory
    dev_t dev = 0;        // the file or directory itself
    ino_t ino = 0;
    uint8_t attrib = 0;
    uint16_t date = 0, time = 0;
    uint32_t size = 0;
};

// A name of at most 12 characters ("NAME.EXT", the longest an 8.3 name
// is), NUL-padded in place: a listing's names take no heap, and compare and
// sort as the strings they hold, byte by byte.
struct ShortName {
    char text[13] = {};
    ShortName() = default;
    explicit ShortName(const char* s) { memcpy(text, s, strnlen(s, sizeof text - 1)); }
    const char* c_str() const { return text; }
    bool operator==(const ShortName& o) const { return memcmp(text, o.text, sizeof text) == 0; }
    bool operator!=(const ShortName& o) const { return !(*this == o); }
    bool operator<(const ShortName& o) const { return memcmp(text, o.text, sizeof text) < 0; }
};

// One name of a host directory that DOS may see, with its DOS forms (both
// at most 12 characters: a host name is seen only when it is an 8.3 name).
struct HostName {
    ShortName dosName;
    ShortName hostName;
    unsigned char type;  // d_type (DT_UNKNOWN where the file system gives none)
    char fcb[11];
    // The DOS attribute last read for the entry, good while its inode and
    // change time are what they were then (a new attribute or permission
    // changes the time).
    mutable bool attribKept = false;
    mutable uint8_t keptAttrib = 0;
    mutable ino_t keptIno = 0;
    mutable struct timespec keptCtime = {};
    // Its facts as the last Find First read them, good while `factsVisit`
    // is the directory visit in progress (host_status.cpp).
    mutable uint64_t factsVisit = 0;
    mutable EntryFacts facts;
};
// The names of a host directory that DOS may see (a DOS form, no device
// name), read in one pass, sorted by DOS name and, among names that give one
// DOS name, in byte order. `self` is the directory's own status.
struct NameList {
    struct stat self;
    std::vector<HostName> names;
};
// The names of `dir` (null when it cannot be read; host_dirs.cpp). A
// listing is kept for the run while the directory's change times stay what
// they were: any new, removed or renamed entry, the program's own too, moves
// them.
std::shared_ptr<const NameList> ReadNames(int dir);
// Every kept listing dropped (a new machine).
void ForgetNames();
// True when a change time is old enough that a change made now gives
// another one (see kSettledSeconds).
bool Settled(const struct timespec& changed);
// Two times to the nanosecond.
bool Same(const struct timespec& a, const struct timespec& b);

// The entry `name` of the directory `chain` ends in, if DOS can see it: a
// file or a directory, or a symbolic link that leads to one inside the
// drive. `drive` says where absolute links may lead.
bool MakeEntry(uint8_t drive, const Chain& chain, const HostName& name, DirEntry* out);

// ------------------------------------------------- kept entry statuses

// A directory's Find First passes read each entry's status and attribute
// once per visit (host_status.cpp): the visit ends when a Find First looks
// into another directory, when the program changes anything through the
// backend, or after kVisitMs.
// Where a file open through a handle lies: its directory, and whether other
// names (hard links) lead to it.
struct FilePlace {
    dev_t dirDev = 0;
    ino_t dirIno = 0;
    bool shared = true;
};
FilePlace PlaceOf(int dir, int fd);
// An attribute change: every kept status goes.
void EndVisit();
// A create, delete, rename or new directory: every kept status goes, and so
// does the kept chain of directories.
void ChangedNames();
// The clock of the backend's windows (a visit, a kept chain), in
// milliseconds; HostPassTime moves it on for tests.
int64_t WindowMs();
// A write to or the close of the file at `place`: the kept statuses go when
// the file may be one of the visited directory's entries.
void ChangedFileAt(const FilePlace& place);
// Find First over the listing `list`: a visit of another directory, or a
// visit too old, starts a new one.
void VisitDirectory(const NameList& list);
// The facts of `name` in the directory `chain` ends in, read once per
// visit (a symbolic link's every time). False when DOS does not see it.
bool FactsOf(uint8_t drive, const Chain& chain, const HostName& name, EntryFacts* out);

// ---------------------------------------------------------- resolution
// (host_resolve.cpp; the kept chain in host_chain.cpp)

// A DOS path taken apart and its directory part found on the host.
struct ParsedPath {
    uint8_t drive = 0;
    std::vector<std::string> dirs;  // DOS names of the directory part, from the root
    Chain chain;                    // that directory and the ones above it
    std::string last;               // last component as given ("" when none)
    int dir() const { return chain.back()->get(); }
};

// The chain of the directories last resolved is kept (host_chain.cpp), so
// that a path into the same directory or one below it walks only the names
// that differ, from descriptors checked when they were found. It is given
// up at a create, delete, rename or new directory through the backend, and
// kChainMs after its first descriptor was checked.
// True when a kept chain of `drive` is there to serve a path.
bool ChainKept(uint8_t drive);
// The kept chain's descriptors for the first of `dirs` (after ChainKept):
// fills `chain` (the root and one descriptor per name it shares with the
// kept one) and gives how many names of `dirs` that is.
size_t KeptChainPrefix(const std::vector<std::string>& dirs, Chain* chain);
// Keeps `chain` (one descriptor per name of `dirs`, below the root) as the
// kept chain; `fresh` when its root was opened for this call; the same
// names on the kept chain (not fresh) leave it as it is. A chain
// through a symbolic link is not kept.
void KeepChain(uint8_t drive, const std::vector<std::string>& dirs, const Chain& chain, bool fresh);
void ForgetChain();

// Takes apart `path`, folds "." and ".." (".." stops at the root) and walks the
// directory part on the host. Errors: 3 for an unknown drive, a bad or missing
// directory; 83 / 21 for a drive whose directory is missing (critical error
// answered Fail / not answered).
Status ResolveDirectory(const char* path, ParsedPath* out);
// The entry of the resolved directory called `fcb`, or false.
bool FindEntry(const ParsedPath& pp, const char fcb[11], DirEntry* out);
// The entry the last component of a resolved path names: 2 when it does
// not exist or is not a valid name.
Status LastEntry(const ParsedPath& pp, DirEntry* entry);
// Exact lookup of a file or directory named by `path`: ResolveDirectory,
// then LastEntry.
Status ResolveEntry(const char* path, ParsedPath* parsed, DirEntry* entry);
// The device the last component of a resolved path names, if any.
Device DeviceNamed(const ParsedPath& pp);

// Opens the entry `t`, looked up from `from`, with `flags` (O_NOFOLLOW is
// added): -1 with errno when it is gone, or no longer a file or directory
// as it was when found (EACCES: another entry came in its place).
int OpenTarget(const Chain& from, const Target& t, int flags, mode_t mode = 0);

// Longest current directory DOS keeps: AH=47h's 64-byte buffer with its NUL.
constexpr size_t kMaxCurrentDir = 63;
// "DIR1\DIR2" from the DOS names of the directories below the root.
std::string JoinDirs(const std::vector<std::string>& dirs);

// ---------------------------------------------------------- attributes
// (host_attrib.cpp)

// Attribute of a host entry: directory from the type, read-only from the
// owner's missing write permission, hidden, system and archive from
// user.DOSATTRIB (archive set for a file without it).
uint8_t AttribOf(const Chain& from, const Target& t);
// The same for the entry `name` of the directory `dir` with status `info`.
uint8_t AttribAt(int dir, const char* name, const struct stat& info);
// Writes the attribute to user.DOSATTRIB of the open entry ("0x..",
// Samba's form); skipped when the entry has none and `attrib` is what it
// shows without one. False when the host file system refuses it.
bool WriteDosAttrib(int fd, uint8_t attrib, bool isDir);
// Archive bit set again after a write, when the attribute says it is clear.
void MarkArchive(int fd);

// Packed DOS date and time of a host time (host_find.cpp).
void PackDateTime(int64_t seconds, uint16_t* date, uint16_t* time);

// ------------------------------------------------------------- handles

// The descriptor that carries a file handle's region locks: the directory
// the handle's file was opened in (as the path was resolved then), opened
// for reading on the first lock and kept, for this handle alone, until it
// is closed; `dosName` gets the file's DOS name in it. -1 for a handle that
// is closed or no file (console, NUL), or a directory that cannot be read.
int HandleLockFd(uint16_t handle, std::string* dosName);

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
// Milliseconds of a monotonic clock (coarse: a few milliseconds a tick).
int64_t MonotonicMs();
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
