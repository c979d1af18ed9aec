// DOS paths over the host's directories: the drive's root opened for each
// path, then walked name by name from descriptors already checked, symbolic
// links followed only inside the drive.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host_internal.h"

namespace host {

Fd::~Fd() {
    if (fd_ >= 0) close(fd_);
}

// ------------------------------------------------------------- drives

// The drive's root directory, opened afresh for each path service (the
// drive's directory may have been made, removed or moved since the last).
static Status OpenRoot(uint8_t drive, Chain* chain) {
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

// The names a walk has still to go, "/" between them, in place: a link's
// text goes in front of them. At least one name (perhaps empty) is left
// while `more`.
struct Pending {
    char text[PATH_MAX];
    size_t at = 0, length = 0;
    bool more = false;
    // The next name into `name`; false when it is too long for one.
    bool Take(char name[NAME_MAX + 1]) {
        size_t end = at;
        while (end < length && text[end] != '/') ++end;
        size_t n = end - at;
        if (n > NAME_MAX) return false;
        memcpy(name, text + at, n);
        name[n] = 0;
        more = end < length;
        at = end + 1;
        return true;
    }
    // `n` characters of `s` in front of the names still to go; false when
    // all of them would not fit (as the kernel refuses a path that long).
    bool Prepend(const char* s, size_t n) {
        size_t rest = more ? length - at : 0;
        size_t total = n + (more ? 1 + rest : 0);
        if (total >= sizeof text) return false;
        if (more) {
            memmove(text + n + 1, text + at, rest);
            text[n] = '/';
        }
        memcpy(text, s, n);
        at = 0;
        length = total;
        more = true;
        return true;
    }
};

// Where an absolute link's text below the drive's directory (its real
// path) goes on, its offset in `text`; false for one that leads anywhere
// else.
static bool BelowRoot(uint8_t drive, const char* text, size_t length, size_t* rest) {
    char real[PATH_MAX];
    if (!realpath(gDrives[drive].hostDir.c_str(), real)) return false;
    size_t n = strlen(real);
    if (n == 1) n = 0;  // the drive is "/"
    if (length < n || memcmp(text, real, n) != 0 || (length > n && text[n] != '/')) return false;
    *rest = n;
    return true;
}

// A symbolic link met on the walk, the entry `c` of `dir`: its text read
// and put in front of the names still to walk, an absolute one from the
// drive's root on (the target cut back to the root) and only when it names
// a place below the drive's directory. False for a link that cannot be
// read, that leads out, or one more than kMostLinks.
static bool FollowLink(uint8_t drive, int dir, const char* c, int* links, Target* t, Pending* todo) {
    char text[PATH_MAX];
    ssize_t n = readlinkat(dir, c, text, sizeof text - 1);
    if (n <= 0 || ++*links > kMostLinks) return false;
    size_t from = 0;
    if (text[0] == '/') {
        if (!BelowRoot(drive, text, size_t(n), &from)) return false;
        t->keep = 1;
        t->below.clear();
    }
    return todo->Prepend(text + from, size_t(n) - from);
}

// Walks the host name `name` of the last directory of `from` the way the
// kernel would, but one name at a time from descriptors already checked:
// every symbolic link on the way is read and followed here, ".." goes back
// along the chain and never above the drive's root, an absolute link counts
// only when it names a place below the drive's directory. True with the
// file or directory reached (told against `from`); false for a link leading
// out, nowhere, round in circles, or to something that is neither. Only a
// directory a link leads down into takes the heap (its descriptor held).
static bool Walk(uint8_t drive, const Chain& from, const char* name, Target* out) {
    Pending todo;
    if (!todo.Prepend(name, strlen(name))) return false;
    out->keep = from.size();
    out->below.clear();
    int links = 0;
    char c[NAME_MAX + 1];
    while (todo.more) {
        if (!todo.Take(c)) return false;
        if (c[0] == 0 || strcmp(c, ".") == 0) {
            continue;
        }
        if (strcmp(c, "..") == 0) {
            if (!out->below.empty()) {
                out->below.pop_back();
            } else {
                if (out->keep == 1) return false;
                --out->keep;
            }
            continue;
        }
        int dir = out->Dir(from);
        struct stat st;
        if (fstatat(dir, c, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISLNK(st.st_mode)) {
            if (!FollowLink(drive, dir, c, &links, out, &todo)) return false;
            continue;
        }
        if (!todo.more) {
            if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
            memcpy(out->name, c, sizeof out->name);
            out->info = st;
            return true;
        }
        if (!S_ISDIR(st.st_mode)) return false;
        int fd = openat(dir, c, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        out->below.push_back(std::make_shared<Fd>(fd));
    }
    // The walk ended on a directory of the chain itself (a link to "." or "..").
    if (fstat(out->Dir(from), &out->info) != 0) return false;
    out->name[0] = 0;
    return true;
}

int OpenTarget(const Chain& from, const Target& t, int flags, mode_t mode) {
    int fd = openat(t.Dir(from), t.name[0] == 0 ? "." : t.name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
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
    if (!Walk(drive, chain, name.hostName.c_str(), &t)) return false;
    out->dosName = name.dosName.c_str();
    out->hostName = name.hostName.c_str();
    if (name.attribKept && name.keptIno == t.info.st_ino && Same(name.keptCtime, t.info.st_ctim)) {
        out->attrib = name.keptAttrib;
    } else {
        out->attrib = AttribOf(chain, t);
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
    for (size_t i = 0; i < dirs.size(); ++i) {
        if (i) s += '\\';
        s += dirs[i];
    }
    return s;
}

bool FindEntry(const ParsedPath& pp, const char fcb[11], DirEntry* out) {
    if (DeviceOf(fcb) != Device::None) return false;
    // The host name spelled as DOS spells it sorts first of all the names
    // that give this DOS name (upper case comes before lower case): when it
    // is there and DOS can see it, it is the one, and the directory need
    // not be read.
    HostName exact;
    exact.dosName = ShortName(FcbToName(fcb).c_str());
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

// The drive a DOS path names ("C:" in front), else the current drive;
// `*rest` is the path after it. False for a letter before ":" that is none.
static bool TakeDrive(const char* path, uint8_t* drive, const char** rest) {
    *drive = gCurrentDrive;
    *rest = path;
    if (path[0] == 0 || path[1] != ':') return true;
    unsigned char letter = Upper((unsigned char)path[0]);
    if (letter < 'A' || letter > 'Z') return false;
    *drive = uint8_t(letter - 'A');
    *rest = path + 2;
    return true;
}

// One component folded into the DOS names `dirs`, as DOS folds a path, by
// name: "." and "" leave them, ".." goes up (at the root it stays at the
// root), a name goes down in its DOS form. False for a name DOS refuses.
static bool FoldComponent(const char* c, size_t n, std::vector<std::string>* dirs) {
    if (n == 0 || (n == 1 && c[0] == '.')) return true;
    if (n == 2 && c[0] == '.' && c[1] == '.') {
        if (!dirs->empty()) dirs->pop_back();
        return true;
    }
    char fcb[11];
    if (!ParseComponent(c, n, false, fcb)) return false;
    dirs->push_back(FcbToName(fcb));
    return true;
}

// The DOS names of the directory part of `p` (a path after its drive, its
// components split at "\" and "/": DOS takes both) from the root, each
// folded as it comes (a relative path starts from `current`), and its last
// component; a last "." or ".." is folded into the directory part too.
static bool FoldPath(const char* p, const std::vector<std::string>& current, std::vector<std::string>* dirs,
                     std::string* last) {
    if (*p == '\\' || *p == '/') {
        dirs->clear();
    } else {
        *dirs = current;
    }
    const char* start = p;
    for (const char* q = p; *q; ++q)
        if (*q == '\\' || *q == '/') {
            if (!FoldComponent(start, size_t(q - start), dirs)) return false;
            start = q + 1;
        }
    last->assign(start);
    if (*last == "." || *last == "..") {
        FoldComponent(last->data(), last->size(), dirs);
        last->clear();
    }
    return true;
}

// One step down: the directory DOS calls `d` in the last directory of
// `pp->chain`, a visible DOS entry of it, opened and put on the chain.
// `*linked` is set when a symbolic link led there. False when DOS sees no
// such directory.
static bool GoDown(ParsedPath* pp, const std::string& d, bool* linked) {
    char fcb[11];
    ParseComponent(d.data(), d.size(), false, fcb);
    // Most often the host spells the directory as DOS does: one call,
    // which opens it for reading its names too where that is allowed.
    int fd = DeviceOf(fcb) != Device::None ? -1 : OpenDirectory(pp->dir(), d.c_str());
    if (fd >= 0) {
        pp->chain.push_back(std::make_shared<Fd>(fd));
        return true;
    }
    DirEntry e;
    if (!FindEntry(*pp, fcb, &e) || !S_ISDIR(e.target.info.st_mode)) return false;
    *linked = *linked || e.target.name != e.hostName || e.target.Moved(pp->chain);
    e.target.ChainInto(&pp->chain);
    if (e.target.name[0] != 0) {
        fd = openat(pp->dir(), e.target.name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        pp->chain.push_back(std::make_shared<Fd>(fd));
    }
    return true;
}

Status ResolveDirectory(const char* path, ParsedPath* out) {
    if (strlen(path) > kMaxPathText) return kDosPathNotFound;
    const char* rest;
    if (!TakeDrive(path, &out->drive, &rest)) return kDosPathNotFound;
    uint8_t drive = out->drive;
    const bool kept = ChainKept(drive);
    if (!kept)
        if (Status err = OpenRoot(drive, &out->chain)) return err;
    std::vector<std::string> dirs;
    if (!FoldPath(rest, gDrives[drive].current, &dirs, &out->last)) return kDosPathNotFound;

    // Down from the drive's root (or from the kept chain's last directory on
    // the way), directory by directory, each held open from then on.
    size_t from = kept ? KeptChainPrefix(dirs, &out->chain) : 0;
    bool linked = false;
    for (size_t i = from; i < dirs.size(); ++i)
        if (!GoDown(out, dirs[i], &linked)) return kDosPathNotFound;
    if (!linked) KeepChain(drive, dirs, out->chain, !kept);
    out->dirs = std::move(dirs);
    return kDosOk;
}

static bool LastFcb(const ParsedPath& pp, char fcb[11]) {
    return !pp.last.empty() && ParseComponent(pp.last.data(), pp.last.size(), false, fcb);
}

Device DeviceNamed(const ParsedPath& pp) {
    char fcb[11];
    return LastFcb(pp, fcb) ? DeviceOf(fcb) : Device::None;
}

Status LastEntry(const ParsedPath& pp, DirEntry* entry) {
    char fcb[11];
    return LastFcb(pp, fcb) && FindEntry(pp, fcb, entry) ? kDosOk : kDosFileNotFound;
}

Status ResolveEntry(const char* path, ParsedPath* parsed, DirEntry* entry) {
    if (Status err = ResolveDirectory(path, parsed)) return err;
    return LastEntry(*parsed, entry);
}

}  // namespace host
