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

#include <deque>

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

// A symbolic link met on the walk, the entry `c` of `dir`: its text read
// and its names put in front of those still to walk, an absolute one from
// the drive's root on and only when it names a place below the drive's
// directory. False for a link that cannot be read, that leads out, or one
// more than kMostLinks.
static bool FollowLink(uint8_t drive, int dir, const std::string& c, int* links, Chain* chain,
                       std::deque<std::string>* todo) {
    char text[PATH_MAX];
    ssize_t n = readlinkat(dir, c.c_str(), text, sizeof text - 1);
    if (n <= 0 || ++*links > kMostLinks) return false;
    std::string target(text, size_t(n));
    if (target[0] == '/') {
        if (!BelowRoot(drive, target, &target)) return false;
        chain->resize(1);
    }
    PushParts(*todo, target);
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
            if (!FollowLink(drive, dir, c, &links, &chain, &todo)) return false;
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
    if (!Walk(drive, chain, name.hostName.c_str(), &t)) return false;
    out->dosName = name.dosName.c_str();
    out->hostName = name.hostName.c_str();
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

// The components of a path after its drive, split at "\" and "/" (DOS takes
// both): those of the directory part in `parts` (none for the root of an
// absolute path), the last one in `last`. True for an absolute path.
static bool SplitPath(const char* p, std::vector<std::string>* parts, std::string* last) {
    std::string cur;
    bool absolute = (*p == '\\' || *p == '/');
    for (const char* q = p; *q; ++q) {
        if (*q == '\\' || *q == '/') {
            parts->push_back(cur);
            cur.clear();
        } else {
            cur += *q;
        }
    }
    *last = cur;
    if (absolute && !parts->empty()) parts->erase(parts->begin());
    return absolute;
}

// One component folded into the DOS names `dirs`, as DOS folds a path, by
// name: "." and "" leave them, ".." goes up (at the root it stays at the
// root), a name goes down in its DOS form. False for a name DOS refuses.
static bool FoldComponent(const std::string& c, std::vector<std::string>* dirs) {
    if (c == "." || c.empty()) return true;
    if (c == "..") {
        if (!dirs->empty()) dirs->pop_back();
        return true;
    }
    char fcb[11];
    if (!ParseComponent(c.data(), c.size(), false, fcb)) return false;
    dirs->push_back(FcbToName(fcb));
    return true;
}

// The DOS names of the directory part of `p` from the root, folded (a
// relative path starts from `current`), and its last component; a last
// "." or ".." is folded into the directory part too.
static bool FoldPath(const char* p, const std::vector<std::string>& current, std::vector<std::string>* dirs,
                     std::string* last) {
    std::vector<std::string> parts;
    *dirs = SplitPath(p, &parts, last) ? std::vector<std::string>() : current;
    for (const std::string& c : parts)
        if (!FoldComponent(c, dirs)) return false;
    if (*last == "." || *last == "..") {
        FoldComponent(*last, dirs);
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
    *linked = *linked || e.target.name != e.hostName || e.target.chain != pp->chain;
    pp->chain = e.target.chain;
    if (!e.target.name.empty()) {
        fd = openat(pp->dir(), e.target.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

Status LastEntry(const ParsedPath& pp, DirEntry* entry) {
    char fcb[11];
    return LastFcb(pp, fcb) && FindEntry(pp, fcb, entry) ? kDosOk : kDosFileNotFound;
}

Status ResolveEntry(const char* path, ParsedPath* parsed, DirEntry* entry) {
    if (Status err = ResolveDirectory(path, parsed)) return err;
    return LastEntry(*parsed, entry);
}

}  // namespace host
