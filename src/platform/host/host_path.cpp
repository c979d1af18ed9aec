// DOS names and paths over the host's directories: 8.3 names and device
// names, drive mapping, and paths walked name by name from the drive's
// root descriptor, symbolic links followed only inside the drive.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <deque>

#include "host_internal.h"

// getxattrat (Linux 6.13): the attribute of a name in an open directory.
// Older kernels get the entry opened for fgetxattr.
#if !defined(SYS_getxattrat) && (defined(__x86_64__) || defined(__aarch64__))
#define SYS_getxattrat 464
#endif

namespace host {

// Characters DOS allows in a name besides letters and digits; everything
// from 80h up is left out on purpose: host names are UTF-8, and a DOS name
// made of half characters would be neither the host's nor DOS's name.
static bool NameChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    return c != 0 && strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

static unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

bool ParseComponent(const char* s, size_t n, bool wild, char fcb[11]) {
    memset(fcb, ' ', 11);
    int part = 0, used = 0;     // part 0: name (8), part 1: extension (3)
    bool starred = false;       // a "*" filled the rest of this part
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = Upper((unsigned char)s[i]);
        if (c == '.') {
            if (part == 1 || !any) return false;
            part = 1; used = 0; starred = false;
            continue;
        }
        int room = part == 0 ? 8 : 3;
        char* field = fcb + (part == 0 ? 0 : 8);
        if (wild && (c == '*' || c == '?')) {
            if (starred) continue;
            if (c == '*') {
                for (int k = used; k < room; ++k) field[k] = '?';
                used = room; starred = true;
            } else if (used < room) {
                field[used++] = '?';
            }
            any = true;
            continue;
        }
        if (c == ' ') {
            // Blanks at the end of a name or an extension are the padding
            // of DOS's blank-padded form ("DATA  " is DATA); inside, not valid.
            size_t j = i;
            while (j < n && s[j] == ' ') ++j;
            if (j < n && s[j] != '.') return false;
            i = j - 1;
            continue;
        }
        if (!NameChar(c)) return false;
        if (!starred && used < room) field[used++] = char(c);
        any = true;
    }
    return fcb[0] != ' ';
}

bool HostNameToFcb(const char* name, char fcb[11]) {
    size_t n = strlen(name);
    if (n == 0 || n > 12) return false;
    const char* dot = strchr(name, '.');
    size_t base = dot ? size_t(dot - name) : n;
    size_t ext = dot ? n - base - 1 : 0;
    if (base == 0 || base > 8 || ext > 3) return false;
    if (dot && ext == 0) return false;  // "NAME." would be DOS's "NAME"
    memset(fcb, ' ', 11);
    for (size_t i = 0; i < n; ++i) {
        if (i == base) continue;
        unsigned char c = Upper((unsigned char)name[i]);
        if (!NameChar(c)) return false;  // also a second dot
        fcb[i < base ? i : 8 + (i - base - 1)] = char(c);
    }
    return true;
}

std::string FcbToName(const char fcb[11]) {
    std::string s;
    for (int i = 0; i < 8 && fcb[i] != ' '; ++i) s += fcb[i];
    if (fcb[8] != ' ') {
        s += '.';
        for (int i = 8; i < 11 && fcb[i] != ' '; ++i) s += fcb[i];
    }
    return s;
}

bool FcbMatches(const char pattern[11], const char fcb[11]) {
    for (int i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != fcb[i]) return false;
    return true;
}

// Character devices DOS finds by the name part alone, in any directory.
Device DeviceOf(const char fcb[11]) {
    static const char* const kNames[] = {"CON", "NUL", "PRN", "AUX", "COM1", "COM2", "COM3",
                                         "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (const char* name : kNames) {
        size_t n = strlen(name);
        if (memcmp(fcb, name, n) == 0 && (n == 8 || fcb[n] == ' '))
            return strcmp(name, "CON") == 0 ? Device::Console : Device::Null;
    }
    return Device::None;
}

Fd::~Fd() {
    if (fd_ >= 0) close(fd_);
}

// ------------------------------------------------------------- drives

// The drive's root directory, opened afresh for each path service (the
// drive's directory may have been made, removed or moved since the last).
static uint16_t OpenRoot(uint8_t drive, Chain* chain) {
    if (drive >= kDriveCount || !gDrives[drive].mapped) return kDosPathNotFound;
    int fd = open(gDrives[drive].hostDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A removed or never made drive directory is a drive without a
        // disk: the critical-error handler is asked, which on the host
        // cannot ask anyone. Under CritErrFailBegin it answers Fail (DOS
        // then gives 83); otherwise the call simply fails with "not ready".
        return gCritFailDepth > 0 ? kDosFailOnInt24 : kDosNotReady;
    }
    chain->assign(1, std::make_shared<Fd>(fd));
    return kDosOk;
}

// ---------------------------------------------------------- link walk

constexpr int kMostLinks = 40;  // links followed for one name, as the kernel allows

static void PushParts(std::deque<std::string>& todo, const std::string& text) {
    std::deque<std::string> parts;
    size_t at = 0;
    for (size_t slash; (slash = text.find('/', at)) != std::string::npos; at = slash + 1)
        parts.push_back(text.substr(at, slash - at));
    parts.push_back(text.substr(at));
    todo.insert(todo.begin(), parts.begin(), parts.end());
}

// The text of an absolute link below the drive's directory (its real path),
// from there on; false for one that leads anywhere else.
static bool BelowRoot(uint8_t drive, const std::string& text, std::string* rest) {
    char real[PATH_MAX];
    if (!realpath(gDrives[drive].hostDir.c_str(), real)) return false;
    size_t n = strlen(real);
    if (n == 1) n = 0;  // the drive is "/"
    if (text.compare(0, n, real, n) != 0 || (text.size() > n && text[n] != '/')) return false;
    *rest = text.substr(n);
    return true;
}

// Walks the host name `name` of the last directory of `chain` the way the
// kernel would, but one name at a time from descriptors already checked:
// every symbolic link on the way is read and followed here, ".." goes back
// along the chain and never above the drive's root, an absolute link counts
// only when it names a place below the drive's directory. True with the
// file or directory reached; false for a link leading out, nowhere, round in
// circles, or to something that is neither.
static bool Walk(uint8_t drive, Chain chain, const std::string& name, Target* out) {
    std::deque<std::string> todo{name};
    int links = 0;
    while (!todo.empty()) {
        std::string c = std::move(todo.front());
        todo.pop_front();
        if (c.empty() || c == ".") {
            continue;
        }
        if (c == "..") {
            if (chain.size() == 1) return false;
            chain.pop_back();
            continue;
        }
        int dir = chain.back()->get();
        struct stat st;
        if (fstatat(dir, c.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISLNK(st.st_mode)) {
            char text[PATH_MAX];
            ssize_t n = readlinkat(dir, c.c_str(), text, sizeof text - 1);
            if (n <= 0 || ++links > kMostLinks) return false;
            std::string target(text, size_t(n));
            if (target[0] == '/') {
                if (!BelowRoot(drive, target, &target)) return false;
                chain.resize(1);
            }
            PushParts(todo, target);
            continue;
        }
        if (todo.empty()) {
            if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
            out->chain = std::move(chain);
            out->name = c;
            out->info = st;
            return true;
        }
        if (!S_ISDIR(st.st_mode)) return false;
        int fd = openat(dir, c.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        chain.push_back(std::make_shared<Fd>(fd));
    }
    // The walk ended on a directory of the chain itself (a link to "." or "..").
    if (fstat(chain.back()->get(), &out->info) != 0) return false;
    out->chain = std::move(chain);
    out->name.clear();
    return true;
}

int OpenTarget(const Target& t, int flags, mode_t mode) {
    int dir = t.chain.back()->get();
    int fd = openat(dir, t.name.empty() ? "." : t.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat st;
    bool wantDir = S_ISDIR(t.info.st_mode);
    if (fstat(fd, &st) != 0 || (wantDir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

bool MakeEntry(uint8_t drive, const Chain& chain, const HostName& name, DirEntry* out) {
    if (name.type != DT_REG && name.type != DT_DIR && name.type != DT_LNK && name.type != DT_UNKNOWN)
        return false;
    Target& t = out->target;
    if (!Walk(drive, chain, name.hostName, &t)) return false;
    out->dosName = name.dosName;
    out->hostName = name.hostName;
    if (name.attribKept && name.keptIno == t.info.st_ino && Same(name.keptCtime, t.info.st_ctim)) {
        out->attrib = name.keptAttrib;
    } else {
        out->attrib = AttribOf(t);
        name.attribKept = Settled(t.info.st_ctim);
        name.keptAttrib = out->attrib;
        name.keptIno = t.info.st_ino;
        name.keptCtime = t.info.st_ctim;
    }
    PackDateTime(out->target.info.st_mtime, &out->date, &out->time);
    return true;
}

// ---------------------------------------------------------- resolution

// The directory `name` of `dir`, no link followed: open for reading (so
// that its names are read through the same descriptor), or only as a place
// (O_PATH) where it may be searched but not read.
static int OpenDirectory(int dir, const char* name) {
    int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) return fd;
    return openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string JoinDirs(const std::vector<std::string>& dirs) {
    std::string s;
    for (size_t i = 0; i < dirs.size(); ++i) s += (i ? "\\" : "") + dirs[i];
    return s;
}

bool FindEntry(const ParsedPath& pp, const char fcb[11], DirEntry* out) {
    if (DeviceOf(fcb) != Device::None) return false;
    // The host name spelled as DOS spells it sorts first of all the names
    // that give this DOS name (upper case comes before lower case): when it
    // is there and DOS can see it, it is the one, and the directory need
    // not be read.
    HostName exact;
    exact.dosName = FcbToName(fcb);
    exact.hostName = exact.dosName;
    exact.type = DT_UNKNOWN;
    memcpy(exact.fcb, fcb, sizeof exact.fcb);
    if (MakeEntry(pp.drive, pp.chain, exact, out)) return true;
    std::shared_ptr<const NameList> list = ReadNames(pp.dir());
    if (!list) return false;
    for (const HostName& n : list->names)
        if (n.dosName == exact.dosName && n.hostName != exact.hostName && MakeEntry(pp.drive, pp.chain, n, out))
            return true;
    return false;
}

// A DOS path longer than this is refused (DOS's own name buffers hold 128
// bytes with the NUL).
constexpr size_t kMaxPathText = 127;

uint16_t ResolveDirectory(const char* path, ParsedPath* out) {
    size_t n = strlen(path);
    if (n > kMaxPathText) return kDosPathNotFound;
    const char* p = path;
    out->drive = gCurrentDrive;
    if (n >= 2 && path[1] == ':') {
        unsigned char letter = Upper((unsigned char)path[0]);
        if (letter < 'A' || letter > 'Z') return kDosPathNotFound;
        out->drive = uint8_t(letter - 'A');
        p += 2;
    }
    uint8_t drive = out->drive;
    const bool kept = ChainKept(drive);
    if (!kept)
        if (uint16_t err = OpenRoot(drive, &out->chain)) return err;

    // Components, split at "\" and "/" (DOS takes both).
    std::vector<std::string> parts;
    std::string cur;
    bool absolute = (*p == '\\' || *p == '/');
    for (const char* q = p; *q; ++q) {
        if (*q == '\\' || *q == '/') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += *q;
        }
    }
    out->last = cur;
    if (absolute && !parts.empty()) parts.erase(parts.begin());

    std::vector<std::string> dirs = absolute ? std::vector<std::string>() : gDrives[drive].current;
    auto fold = [&dirs](const std::string& c) -> int {  // 1 folded, 0 a name, -1 bad
        if (c == "." || c.empty()) return 1;
        if (c == "..") {
            if (!dirs.empty()) dirs.pop_back();  // ".." at the root stays at the root
            return 1;
        }
        char fcb[11];
        if (!ParseComponent(c.data(), c.size(), false, fcb)) return -1;
        dirs.push_back(FcbToName(fcb));
        return 0;
    };
    for (const std::string& c : parts)
        if (fold(c) < 0) return kDosPathNotFound;
    if (out->last == "." || out->last == "..") {
        fold(out->last);
        out->last.clear();
    }

    // Down from the drive's root (or from the kept chain's last directory on
    // the way), directory by directory, each a visible DOS entry of the one
    // above and held open from then on.
    size_t from = kept ? KeptChainPrefix(dirs, &out->chain) : 0;
    bool linked = false;
    for (size_t i = from; i < dirs.size(); ++i) {
        const std::string& d = dirs[i];
        char fcb[11];
        ParseComponent(d.data(), d.size(), false, fcb);
        // Most often the host spells the directory as DOS does: one call,
        // which opens it for reading its names too where that is allowed.
        int fd = DeviceOf(fcb) != Device::None ? -1 : OpenDirectory(out->dir(), d.c_str());
        if (fd >= 0) {
            out->chain.push_back(std::make_shared<Fd>(fd));
            continue;
        }
        DirEntry e;
        if (!FindEntry(*out, fcb, &e) || !S_ISDIR(e.target.info.st_mode)) return kDosPathNotFound;
        linked = linked || e.target.name != e.hostName || e.target.chain != out->chain;
        out->chain = e.target.chain;
        if (!e.target.name.empty()) {
            fd = openat(out->dir(), e.target.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return kDosPathNotFound;
            out->chain.push_back(std::make_shared<Fd>(fd));
        }
    }
    if (!linked) KeepChain(drive, dirs, out->chain, !kept);
    out->dirs = dirs;
    return kDosOk;
}

static bool LastFcb(const ParsedPath& pp, char fcb[11]) {
    return !pp.last.empty() && ParseComponent(pp.last.data(), pp.last.size(), false, fcb);
}

Device DeviceNamed(const ParsedPath& pp) {
    char fcb[11];
    return LastFcb(pp, fcb) ? DeviceOf(fcb) : Device::None;
}

uint16_t LastEntry(const ParsedPath& pp, DirEntry* entry) {
    char fcb[11];
    return LastFcb(pp, fcb) && FindEntry(pp, fcb, entry) ? kDosOk : kDosFileNotFound;
}

uint16_t ResolveEntry(const char* path, ParsedPath* parsed, DirEntry* entry) {
    if (uint16_t err = ResolveDirectory(path, parsed)) return err;
    return LastEntry(*parsed, entry);
}

// ---------------------------------------------------------- attributes

static const char kDosAttribName[] = "user.DOSATTRIB";

// Samba keeps the DOS attribute as a text "0x22" (older versions) or a blob
// that starts with that text and its NUL (newer ones); either way the hex
// text at the front is the attribute.
static bool ParseDosAttrib(const char* value, ssize_t n, uint8_t* attrib) {
    if (n < 3) return false;
    char text[16];
    size_t len = size_t(n) < sizeof text - 1 ? size_t(n) : sizeof text - 1;
    memcpy(text, value, len);
    text[len] = 0;
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    char* end = nullptr;
    unsigned long v = strtoul(text + 2, &end, 16);
    if (end == text + 2) return false;
    *attrib = uint8_t(v);
    return true;
}

// user.DOSATTRIB of the entry `name` of `dir` (a file or directory, as
// `wantDir` says): by getxattrat where the kernel (or a sandbox) has it,
// else through the entry opened for reading.
static ssize_t XattrAt(int dir, const char* name, bool wantDir, char* value, size_t size) {
    static bool noXattrAt = false;
#ifdef SYS_getxattrat
    if (!noXattrAt) {
        struct {
            uint64_t value;
            uint32_t size, flags;
        } args = {uint64_t(uintptr_t(value)), uint32_t(size), 0};
        ssize_t n = ssize_t(
            syscall(SYS_getxattrat, dir, name, AT_SYMLINK_NOFOLLOW, kDosAttribName, &args, sizeof args));
        if (n >= 0 || (errno != ENOSYS && errno != EPERM && errno != EINVAL)) return n;
        noXattrAt = true;
    }
#endif
    int fd = openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    ssize_t n = -1;
    if (fstat(fd, &st) == 0 && (wantDir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))
        n = fgetxattr(fd, kDosAttribName, value, size);
    close(fd);
    return n;
}

static uint8_t AttribFromValue(const struct stat& info, const char* value, ssize_t n) {
    bool isDir = S_ISDIR(info.st_mode);
    uint8_t a = isDir ? kAttrDirectory : kAttrArchive;
    uint8_t stored;
    if (ParseDosAttrib(value, n, &stored))
        a = uint8_t((isDir ? kAttrDirectory : 0) | (stored & (kAttrHidden | kAttrSystem | kAttrArchive)));
    if (!(info.st_mode & S_IWUSR)) a |= kAttrReadOnly;
    return a;
}

uint8_t AttribAt(int dir, const char* name, const struct stat& info) {
    char value[256];
    ssize_t n = XattrAt(dir, name, S_ISDIR(info.st_mode), value, sizeof value - 1);
    return AttribFromValue(info, value, n);
}

uint8_t AttribOf(const Target& t) {
    return AttribAt(t.chain.back()->get(), t.name.empty() ? "." : t.name.c_str(), t.info);
}

static bool StoredAttrib(int fd, uint8_t* attrib) {
    char value[256];
    ssize_t n = fgetxattr(fd, kDosAttribName, value, sizeof value - 1);
    return ParseDosAttrib(value, n, attrib);
}

bool WriteDosAttrib(int fd, uint8_t attrib, bool isDir) {
    uint8_t stored;
    uint8_t plain = isDir ? 0 : kAttrArchive;
    if (!StoredAttrib(fd, &stored) && (attrib & (kAttrHidden | kAttrSystem | kAttrArchive)) == plain)
        return true;
    unsigned v = (attrib & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive)) |
                 (isDir ? kAttrDirectory : 0);
    char text[8];
    int n = snprintf(text, sizeof text, "0x%x", v);
    return fsetxattr(fd, kDosAttribName, text, size_t(n), 0) == 0;
}

void MarkArchive(int fd) {
    uint8_t stored;
    if (StoredAttrib(fd, &stored) && !(stored & kAttrArchive))
        WriteDosAttrib(fd, uint8_t(stored | kAttrArchive), false);
}

}  // namespace host
