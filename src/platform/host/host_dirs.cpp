// The listings of host directories as DOS sees them. A directory is read
// once (its names, then a status and a DOS attribute for each visible entry)
// and its listing kept for as long as the host reports, through inotify,
// nothing in it that DOS could see change: a DOS program walking a tree asks
// for one directory several times (files, then subdirectories, each counted
// and then listed) and resolves every path through all of its parents.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "host_internal.h"

// getxattrat (Linux 6.13): the attribute of a name in an open directory,
// without walking the whole path again. Older kernels get the path.
#if !defined(SYS_getxattrat) && (defined(__x86_64__) || defined(__aarch64__))
#define SYS_getxattrat 464
#endif

namespace host {

// ------------------------------------------------------------- watching

// What a kept listing listens to. Its directory: every change to itself or
// to an entry in it. A subdirectory in it: what changes the subdirectory's
// own status (its time changes with its entries). A file with more than one
// host name: everything, since it can change under another directory.
constexpr uint32_t kEntryEvents =
    IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kDirEvents = kEntryEvents | IN_MODIFY;

constexpr size_t kListingsKept = 64;
constexpr size_t kEntriesKept = 131072;  // in all kept listings (some 40 MB)
constexpr size_t kWatchesMost = 8192;  // then the inotify instance starts afresh
// A directory this small is read whole when a path leads through it; a
// larger one only for Find First (a lookup there reads the names alone).
constexpr size_t kSmallDirectory = 256;

static int gNotify = -1;
static bool gNotifyRefused;  // the host has no inotify for us
static size_t gWatches;      // added to gNotify (a name added twice counts twice)
static std::vector<std::unique_ptr<Listing>> gKept;
static Listing gScratch;  // the last listing that could not be kept
static uint64_t gUses;
static bool gNoXattrAt;
// Directories by their watches, and the watches of files with more than
// one host name.
static std::unordered_map<int, std::string> gWatchedDirs;
static std::unordered_set<int> gWatchedFiles;

// File systems whose every change reaches inotify: local ones. A network or
// FUSE file system can change without telling this machine.
static bool ReportsChanges(long type) {
    switch ((unsigned long)type & 0xFFFFFFFFul) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0xF2F52010:  // f2fs
    case 0x794C7630:  // overlayfs
    case 0x4D44:      // msdos, vfat
    case 0x2011BAB0:  // exfat
    case 0x7366746E:  // ntfs3
    case 0x3153464A:  // jfs
    case 0x52654973:  // reiserfs
    case 0xCA451A4E:  // bcachefs
    case 0x2FC12FC1:  // zfs
        return true;
    default:
        return false;
    }
}

static void DropKept() { gKept.clear(); }

// The inotify instance given up, with every watch and what rests on them.
static void CloseNotifier() {
    DropKept();
    if (gNotify >= 0) close(gNotify);
    gNotify = -1;
    gWatches = 0;
    gWatchedDirs.clear();
    gWatchedFiles.clear();
}

// The inotify instance, started on first use; false when there is none.
static bool Notifier() {
    if (gNotify >= 0 && gWatches < kWatchesMost) return true;
    CloseNotifier();  // too many watches: start afresh, without them
    if (gNotifyRefused) return false;
    gNotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    gNotifyRefused = gNotify < 0;
    return !gNotifyRefused;
}

static void Watched(int wd, const std::string& path, bool isDir) {
    ++gWatches;
    if (wd < 0) return;
    if (isDir) gWatchedDirs.emplace(wd, path);
    else gWatchedFiles.insert(wd);
}

static int Watch(const std::string& path, uint32_t events) {
    int wd = inotify_add_watch(gNotify, path.c_str(), events | IN_MASK_ADD | IN_DONT_FOLLOW);
    Watched(wd, path, (events & IN_ONLYDIR) != 0);
    return wd;
}

// A file that gets a second host name can from then on change through it,
// under another directory: every kept listing could show it.
static bool SecondName(const struct inotify_event& ev) {
    if (ev.len == 0) return gWatchedFiles.count(ev.wd) != 0;
    if (!(ev.mask & (IN_CREATE | IN_MOVED_TO))) return false;
    auto dir = gWatchedDirs.find(ev.wd);
    struct stat st;
    return dir != gWatchedDirs.end() &&
           fstatat(AT_FDCWD, ChildPath(dir->second, ev.name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && st.st_nlink > 1;
}

// One event: the kept listings it concerns are dropped.
static void Apply(const struct inotify_event& ev) {
    if (ev.mask & (IN_Q_OVERFLOW | IN_UNMOUNT)) {
        DropKept();
        return;
    }
    if (ev.mask & IN_IGNORED) return;  // follows the DELETE_SELF already seen
    if (SecondName(ev)) {
        DropKept();
        return;
    }
    bool named = ev.len > 0;           // about an entry of the watched directory
    bool entries = (ev.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0;
    for (size_t i = 0; i < gKept.size();) {
        const Listing& l = *gKept[i];
        bool stale = l.dirWatch == ev.wd ||
                     ((!named || entries) &&
                      std::binary_search(l.entryWatches.begin(), l.entryWatches.end(), ev.wd));
        if (stale) {
            gKept[i] = std::move(gKept.back());
            gKept.pop_back();
        } else {
            ++i;
        }
    }
    // A directory removed or moved may have been a drive's: its real path
    // is looked up again.
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF))
        for (Drive& d : gDrives) d.realRoot.clear();
}

void SyncListings() {
    if (gNotify < 0) return;
    alignas(struct inotify_event) char buf[8192];
    for (;;) {
        ssize_t n = read(gNotify, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {  // the instance broke: nothing can be kept on its word
            CloseNotifier();
            gNotifyRefused = true;
            return;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
            Apply(*ev);
            at += ssize_t(sizeof(struct inotify_event) + ev->len);
        }
    }
}

void ResetListings() {
    CloseNotifier();
    gNotifyRefused = false;
    gScratch = Listing();
}

// -------------------------------------------------------------- the crew

// The host answers each status and attribute question on its own, and a
// tree walk waits for little else: the questions for a directory's entries
// are shared out among a few threads. They run nothing but those calls
// (signals stay with the program's thread), and a forked child starts with
// a crew of its own.
class Crew {
public:
    Crew() {
        unsigned cores = std::thread::hardware_concurrency();
        unsigned helpers = cores > 4 ? 3 : cores > 1 ? cores - 1 : 0;
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        try {
            for (; helpers_ < helpers; ++helpers_) std::thread([this] { Serve(); }).detach();
        } catch (const std::system_error&) {
            // fewer helpers, or none: this thread does the rest
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    // work(i) for every i below n, on the crew and this thread.
    void Run(size_t n, const std::function<void(size_t)>& work) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            work_ = &work;
            size_ = n;
            next_ = 0;
            open_ = true;
            ++round_;
        }
        if (helpers_) wake_.notify_all();
        Take(work, n);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = false;  // a helper waking from now on finds nothing to do
        }
        // The helpers still at work end within a few calls.
        while (active_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    }

private:
    static constexpr size_t kShare = 8;  // entries a thread takes at a time

    void Take(const std::function<void(size_t)>& work, size_t n) {
        for (size_t i; (i = next_.fetch_add(kShare)) < n;)
            for (size_t k = i; k < std::min(n, i + kShare); ++k) work(k);
    }

    void Serve() {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return round_ != seen; });
            seen = round_;
            if (!open_) continue;
            const std::function<void(size_t)>* work = work_;
            size_t n = size_;
            active_.fetch_add(1, std::memory_order_relaxed);
            lock.unlock();
            Take(*work, n);
            active_.fetch_sub(1, std::memory_order_release);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    const std::function<void(size_t)>* work_ = nullptr;
    size_t size_ = 0;
    std::atomic<size_t> next_{0};
    bool open_ = false;
    uint64_t round_ = 0;
    std::atomic<int> active_{0};
    unsigned helpers_ = 0;
};

static Crew* gCrew;  // never destroyed: its threads live as long as the process

static Crew& TheCrew() {
    static bool atFork = false;
    if (!atFork) {
        atFork = true;
        pthread_atfork(nullptr, nullptr, [] { gCrew = nullptr; });  // the child has no helpers
    }
    if (!gCrew) gCrew = new Crew();
    return *gCrew;
}

// -------------------------------------------------------------- reading

// A host name that could be a DOS entry.
struct Candidate {
    std::string dosName;
    std::string hostName;
    unsigned char type;  // d_type (DT_UNKNOWN where the file system gives none)
    char fcb[11];
};

// The names with a DOS form, in DOS-name order and, among names that give
// the same DOS name, in byte order: the first visible one is what DOS sees.
static std::vector<Candidate> ReadNames(DIR* d) {
    std::vector<Candidate> names;
    while (struct dirent* de = readdir(d)) {
        Candidate c;
        if (!HostNameToFcb(de->d_name, c.fcb)) continue;
        c.dosName = FcbToName(c.fcb);
        c.hostName = de->d_name;
        c.type = de->d_type;
        names.push_back(std::move(c));
    }
    std::sort(names.begin(), names.end(), [](const Candidate& a, const Candidate& b) {
        return a.dosName != b.dosName ? a.dosName < b.dosName : a.hostName < b.hostName;
    });
    return names;
}

// user.DOSATTRIB of a name in an open directory by getxattrat: -1 with
// errno ENOSYS, EPERM or EINVAL where the kernel (or a sandbox) has no such
// call.
static ssize_t XattrAt(int dirFd, const char* name, char* value, size_t size) {
#ifdef SYS_getxattrat
    struct {
        uint64_t value;
        uint32_t size, flags;
    } args = {uint64_t(uintptr_t(value)), uint32_t(size), 0};
    return ssize_t(syscall(SYS_getxattrat, dirFd, name, AT_SYMLINK_NOFOLLOW, kDosAttribName, &args,
                           sizeof args));
#else
    errno = ENOSYS;
    return -1;
#endif
}

static bool NoXattrAt(ssize_t n) {
    return n < 0 && (errno == ENOSYS || errno == EPERM || errno == EINVAL);
}

static ssize_t EntryXattr(int dirFd, const std::string& path, const char* name, char* value,
                          size_t size) {
    if (!gNoXattrAt) {
        ssize_t n = XattrAt(dirFd, name, value, size);
        if (!NoXattrAt(n)) return n;
        gNoXattrAt = true;
    }
    return lgetxattr(path.c_str(), kDosAttribName, value, size);
}

// The entry for host name `c` of the directory open as `dirFd`, or false
// when DOS cannot see it (a link leading out of the drive or nowhere, not a
// file or directory). `l` (for a listing that is to be kept) gets the
// watches the entry needs; `keep` turns false when it cannot be kept.
static bool MakeEntry(const std::string& root, const std::string& dirHost, int dirFd,
                      const Candidate& c, Listing* l, bool* keep, DirEntry* e) {
    if (c.type != DT_REG && c.type != DT_DIR && c.type != DT_LNK && c.type != DT_UNKNOWN) return false;
    std::string path = ChildPath(dirHost, c.hostName);
    // A watch comes before the status it guards: a change in between is
    // reported, never lost.
    bool watched = false;
    if (*keep && c.type == DT_DIR) {
        int wd = Watch(path, kEntryEvents | IN_ONLYDIR);
        if (wd < 0) *keep = false;
        else l->entryWatches.push_back(wd);
        watched = true;
    }
    if (fstatat(dirFd, c.hostName.c_str(), &e->info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    e->ownPath = path;
    e->hostPath = path;
    if (S_ISLNK(e->info.st_mode)) {
        *keep = false;  // where a link leads can change with nothing changing here
        char real[PATH_MAX];
        if (!realpath(path.c_str(), real) || !Inside(root, real)) return false;
        if (stat(real, &e->info) != 0) return false;
        e->hostPath = real;
        if (!S_ISREG(e->info.st_mode) && !S_ISDIR(e->info.st_mode)) return false;
        e->attrib = AttribOf(e->hostPath, e->info);
    } else {
        bool isDir = S_ISDIR(e->info.st_mode);
        if (!S_ISREG(e->info.st_mode) && !isDir) return false;
        if (*keep && !watched && (isDir || e->info.st_nlink > 1)) {
            int wd = Watch(path, isDir ? kEntryEvents | IN_ONLYDIR : kDirEvents);
            if (wd < 0) *keep = false;
            else l->entryWatches.push_back(wd);
            if (fstatat(dirFd, c.hostName.c_str(), &e->info, AT_SYMLINK_NOFOLLOW) != 0 ||
                S_ISDIR(e->info.st_mode) != isDir)
                return false;
        }
        char value[256];
        ssize_t n = EntryXattr(dirFd, path, c.hostName.c_str(), value, sizeof value - 1);
        e->attrib = AttribFromValue(e->info, value, n);
    }
    memcpy(e->fcb, c.fcb, sizeof e->fcb);
    e->dosName = c.dosName;
    PackDateTime(e->info.st_mtime, &e->date, &e->time);
    return true;
}

// Opens `dirHost` for reading into `l`: its watch first, then its own
// status. Null when it cannot be read; `keep` says whether a listing read
// from it can be kept.
static DIR* BeginListing(uint8_t drive, const std::string& dirHost, Listing* l, bool* keep) {
    l->drive = drive;
    l->dirHost = dirHost;
    *keep = Notifier();
    if (*keep) {
        l->dirWatch = Watch(dirHost, kDirEvents | IN_ONLYDIR);
        *keep = l->dirWatch >= 0;
    }
    int fd = open(dirHost.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct statfs fs;
    DIR* d = fstat(fd, &l->self) == 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        close(fd);
        return nullptr;
    }
    l->opened = true;
    if (*keep && (fstatfs(fd, &fs) != 0 || !ReportsChanges(long(fs.f_type)))) *keep = false;
    return d;
}

// What the crew finds out about one host name: the status and attribute
// of a plain file or directory that needs no further watch. Anything else
// (a link, a name gone, a call this kernel lacks) is left to MakeEntry.
struct Probe {
    bool plain = false;
    int watch = -1;
    struct stat info;
    uint8_t attrib = 0;
};

static void ProbeEntry(const std::string& dirHost, int dirFd, const Candidate& c, bool watch,
                       Probe* p) {
    if (c.type != DT_REG && c.type != DT_DIR) return;
    if (watch && c.type == DT_DIR) {
        std::string path = ChildPath(dirHost, c.hostName);
        p->watch = inotify_add_watch(gNotify, path.c_str(),
                                     kEntryEvents | IN_ONLYDIR | IN_MASK_ADD | IN_DONT_FOLLOW);
        if (p->watch < 0) return;
    }
    if (fstatat(dirFd, c.hostName.c_str(), &p->info, AT_SYMLINK_NOFOLLOW) != 0) return;
    bool isDir = S_ISDIR(p->info.st_mode);
    if ((isDir ? DT_DIR : S_ISREG(p->info.st_mode) ? DT_REG : DT_UNKNOWN) != c.type) return;
    if (!isDir && p->info.st_nlink > 1 && watch) return;
    if (gNoXattrAt) return;
    char value[256];
    ssize_t n = XattrAt(dirFd, c.hostName.c_str(), value, sizeof value - 1);
    if (NoXattrAt(n)) return;
    p->attrib = AttribFromValue(p->info, value, n);
    p->plain = true;
}

// A directory with this many names has them looked at by the crew.
constexpr size_t kCrewFrom = 32;

static void FillListing(const std::vector<Candidate>& names, int dirFd, Listing* l, bool* keep) {
    std::string root = DriveRoot(l->drive);
    // The first host name of each DOS name is nearly always the one: the
    // crew looks at those, MakeEntry at whatever they leave.
    std::vector<size_t> firsts;
    for (size_t i = 0; i < names.size(); ++i)
        if (i == 0 || names[i].dosName != names[i - 1].dosName) firsts.push_back(i);
    std::vector<Probe> probes;
    if (firsts.size() >= kCrewFrom) {
        probes.resize(firsts.size());
        bool watch = *keep;
        const std::string& dirHost = l->dirHost;
        TheCrew().Run(firsts.size(), [&](size_t i) {
            ProbeEntry(dirHost, dirFd, names[firsts[i]], watch, &probes[i]);
        });
    }
    for (size_t g = 0; g < firsts.size(); ++g) {
        size_t i = firsts[g];
        size_t end = g + 1 < firsts.size() ? firsts[g + 1] : names.size();
        if (!probes.empty()) {
            Probe& p = probes[g];
            if (p.watch >= 0) {
                Watched(p.watch, ChildPath(l->dirHost, names[i].hostName), true);
                l->entryWatches.push_back(p.watch);
            }
            if (p.plain) {
                const Candidate& c = names[i];
                DirEntry e;
                e.info = p.info;
                e.attrib = p.attrib;
                e.ownPath = e.hostPath = ChildPath(l->dirHost, c.hostName);
                memcpy(e.fcb, c.fcb, sizeof e.fcb);
                e.dosName = c.dosName;
                PackDateTime(e.info.st_mtime, &e.date, &e.time);
                l->entries.push_back(std::move(e));
                continue;
            }
        }
        for (size_t k = i; k < end; ++k) {
            DirEntry e;
            if (MakeEntry(root, l->dirHost, dirFd, names[k], l, keep, &e)) {
                l->entries.push_back(std::move(e));
                break;
            }
        }
    }
    std::sort(l->entryWatches.begin(), l->entryWatches.end());
}

// Keeps `l` when it may be kept (the least recently used goes when the
// store is full), else holds it until the next call.
static const Listing& Store(std::unique_ptr<Listing> l, bool keep) {
    if (!keep || l->entries.size() > kEntriesKept) {
        gScratch = std::move(*l);
        return gScratch;
    }
    size_t entries = l->entries.size();
    for (const auto& k : gKept) entries += k->entries.size();
    while (!gKept.empty() && (gKept.size() >= kListingsKept || entries > kEntriesKept)) {
        auto oldest = std::min_element(gKept.begin(), gKept.end(), [](const auto& a, const auto& b) {
            return a->lastUse < b->lastUse;
        });
        entries -= (*oldest)->entries.size();
        *oldest = std::move(gKept.back());
        gKept.pop_back();
    }
    l->lastUse = ++gUses;
    gKept.push_back(std::move(l));
    return *gKept.back();
}

static const Listing* Kept(uint8_t drive, const std::string& dirHost) {
    for (const auto& l : gKept)
        if (l->drive == drive && l->dirHost == dirHost) {
            l->lastUse = ++gUses;
            return l.get();
        }
    return nullptr;
}

const Listing& ListDirectory(uint8_t drive, const std::string& dirHost) {
    if (const Listing* l = Kept(drive, dirHost)) return *l;
    auto l = std::make_unique<Listing>();
    bool keep = false;
    if (DIR* d = BeginListing(drive, dirHost, l.get(), &keep)) {
        FillListing(ReadNames(d), dirfd(d), l.get(), &keep);
        closedir(d);
    }
    return Store(std::move(l), keep);
}

static bool Lookup(const Listing& l, const char fcb[11], DirEntry* out) {
    std::string name = FcbToName(fcb);
    auto it = std::lower_bound(l.entries.begin(), l.entries.end(), name,
                               [](const DirEntry& e, const std::string& n) { return e.dosName < n; });
    if (it == l.entries.end() || it->dosName != name) return false;
    *out = *it;
    return true;
}

bool FindEntry(uint8_t drive, const std::string& dirHost, const char fcb[11], DirEntry* out) {
    if (const Listing* l = Kept(drive, dirHost)) return Lookup(*l, fcb, out);
    auto l = std::make_unique<Listing>();
    bool keep = false;
    DIR* d = BeginListing(drive, dirHost, l.get(), &keep);
    if (!d) return false;
    std::vector<Candidate> names = ReadNames(d);
    if (names.size() <= kSmallDirectory) {
        FillListing(names, dirfd(d), l.get(), &keep);
        closedir(d);
        return Lookup(Store(std::move(l), keep), fcb, out);
    }
    // A large directory: only the host names that give this DOS name.
    std::string name = FcbToName(fcb);
    std::string root = DriveRoot(drive);
    bool noKeep = false;
    bool found = false;
    for (const Candidate& c : names)
        if (c.dosName == name && MakeEntry(root, dirHost, dirfd(d), c, l.get(), &noKeep, out)) {
            found = true;
            break;
        }
    closedir(d);
    return found;
}

}  // namespace host
