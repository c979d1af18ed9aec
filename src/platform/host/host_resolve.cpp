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

}  // namespace host
