// DOS handle services over host files: create, open, read, write, seek,
// close, and the directory-entry services delete, rename, attributes and
// make-directory.
//
// A handle keeps DOS's file pointer itself: reads and writes name their
// offset, a seek costs the host nothing. A run of writes, each going on where
// the last one ended, is held back in the handle and handed to the host in
// one piece; see Hold for when that is allowed and where it is flushed. What
// a handle has read is kept in pieces for as long as a lease tells us that
// no other open file can change the file; see Lease.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "host.h"
#include "host_internal.h"

namespace host {

// DOS's handle table of a program: 20 entries, 0 to 4 open from the start
// (CON three times, AUX, PRN); a new handle is the lowest free one.
constexpr int kHandleCount = 20;

enum class HandleKind { Closed, Console, Null, File };

// Largest run of writes held back in one handle (more than one write can
// carry).
constexpr size_t kHeldSize = 64 * 1024;

// What a leased handle has read: pieces of the file at multiples of their
// size, each as long as the file had bytes there (shorter: the file's end).
constexpr size_t kPieceSize = 64 * 1024;
constexpr size_t kPiecesMost = 768;  // 48 MB over all handles
struct Piece {
    size_t length;
    char bytes[kPieceSize];
};

struct Handle {
    HandleKind kind = HandleKind::Closed;
    int fd = -1;
    std::string hostPath;
    uint8_t access = kOpenRead;
    bool written = false;
    dev_t dev = 0;  // the open file, to find other handles on it
    ino_t ino = 0;
    int64_t pos = 0;            // DOS's file pointer
    int64_t lastWriteEnd = -1;  // where the last write given to the host ended
    // Bytes taken by DosWrite and not yet given to the host: heldLength
    // bytes for offset heldAt on. The signal handler reads these fields, so
    // heldLength changes last.
    std::unique_ptr<char[]> held;
    size_t heldLength = 0;
    int64_t heldAt = 0;
    struct timespec heldTime = {};  // of the last write held: the file's time after the flush
    int64_t reservedEnd = 0;        // the host keeps disk space for us up to here
    bool reserveRefused = false;    // the file system keeps none
    bool lost = false;              // a flush failed: the next write says so
    // The lease and the pieces read under it (see Lease). `leasing` is read
    // by the signal handler: set before the lease is asked for.
    bool leaseAsked = false;
    volatile sig_atomic_t leasing = 0;
    std::vector<std::unique_ptr<Piece>> pieces;
};

static Handle gHandles[kHandleCount];
static int gHeldCount;    // handles holding bytes back
static size_t gPieces;    // pieces kept in all handles

// Gives what `h` holds back to the host, at its offset. The file's time
// becomes that of the last write the program made, as if each write had gone
// to the host at once.
static void Flush(Handle& h) {
    if (h.heldLength == 0) return;
    size_t done = 0, n = h.heldLength;
    while (done < n) {
        ssize_t w = pwrite(h.fd, h.held.get() + done, n - done, off_t(h.heldAt + int64_t(done)));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += size_t(w);
    }
    struct timespec times[2] = {{0, UTIME_OMIT}, h.heldTime};
    futimens(h.fd, times);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    h.heldLength = 0;
    --gHeldCount;
    if (done < n) h.lost = true;
    h.lastWriteEnd = done < n ? -1 : h.heldAt + int64_t(n);
}

// Before a handle works on its file, what other handles hold for the same
// file goes to the host.
static void FlushOthers(const Handle& self) {
    if (gHeldCount == 0) return;
    for (Handle& o : gHandles)
        if (&o != &self && o.heldLength && o.dev == self.dev && o.ino == self.ino) Flush(o);
}

// A held run of writes must leave every answer as it would be without it:
// the count DOS reports, and a full disk or a file size limit met by the
// write that meets it. So bytes are held only in a run (the write starts
// where the last one ended) and only when the host has set aside the disk
// space for the whole run (fallocate, keeping the file's size) within the
// size limit; otherwise the write goes to the host at once and answers for
// itself. Held bytes go to the host before anything could see the file:
// a read, a size query or a write through another handle on it, a truncating
// write, the close, a path service, Find First over its directory, the
// program's end and the end-of-process signals.
static bool Hold(Handle& h, const char* p, uint16_t count) {
    if (h.heldLength) {
        if (h.pos == h.heldAt + int64_t(h.heldLength) && h.heldLength + count <= kHeldSize) {
            memcpy(h.held.get() + h.heldLength, p, count);
            clock_gettime(CLOCK_REALTIME, &h.heldTime);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            h.heldLength += count;
            return true;
        }
        Flush(h);
        if (h.lost) return false;
    }
    if (h.pos != h.lastWriteEnd || h.reserveRefused) return false;
    int64_t end = h.pos + int64_t(kHeldSize);
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        uint64_t(end) > uint64_t(limit.rlim_cur))
        return false;
    if (fallocate(h.fd, FALLOC_FL_KEEP_SIZE, off_t(h.pos), off_t(kHeldSize)) != 0) {
        if (errno == EOPNOTSUPP || errno == ENOSYS) h.reserveRefused = true;
        return false;
    }
    h.reservedEnd = std::max(h.reservedEnd, end);
    if (!h.held) h.held.reset(new char[kHeldSize]);
    h.heldAt = h.pos;
    memcpy(h.held.get(), p, count);
    clock_gettime(CLOCK_REALTIME, &h.heldTime);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    h.heldLength = count;
    if (gHeldCount++ == 0) CatchEndSignals(false);
    return true;
}

// Disk space set aside past the file's end goes back (the file's time stays
// as it was).
static void GiveBackReserve(Handle& h) {
    struct stat st;
    if (fstat(h.fd, &st) == 0 && st.st_size < h.reservedEnd && ftruncate(h.fd, st.st_size) == 0) {
        struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        futimens(h.fd, times);
    }
    h.reservedEnd = 0;
}

// ... when the last handle on the file lets go of it.
static void ReturnReserve(Handle& h) {
    if (h.reservedEnd == 0) return;
    for (Handle& o : gHandles)
        if (&o != &h && o.kind == HandleKind::File && o.dev == h.dev && o.ino == h.ino) {
            o.reservedEnd = std::max(o.reservedEnd, h.reservedEnd);
            h.reservedEnd = 0;
            return;
        }
    GiveBackReserve(h);
}

// ------------------------------------------------------------- leases
//
// A read through a handle costs the host a call, and a program reading
// records at random makes one for every record. A lease (F_SETLEASE) lets a
// handle keep what it has read: while it holds, no other open file on the
// host can change the file, because whoever opens the file to write it (any
// open at all, for a handle that can write), or truncates it, waits until
// the lease is given back. The kernel asks for it with SIGIO; the handler
// gives every lease back at once, which makes the pieces stale: the opener
// goes on, and every read from then on asks the host. A handle's own writes
// drop the pieces they touch. A lease broken once is not asked for again on
// that handle; a file the host will not lease (someone else has it open,
// another owner, a network file system) is read as before.

void GiveBackLeases() {
    int saved = errno;
    for (Handle& h : gHandles)
        if (h.leasing) {
            fcntl(h.fd, F_SETLEASE, F_UNLCK);
            h.leasing = 0;
        }
    errno = saved;
}

static void OnLeaseBreak(int) { GiveBackLeases(); }

// SIGIO caught for leases, unless something else in the process has it.
static bool LeaseSignal() {
    static int state = 0;  // 1 ours, -1 not to be had
    if (state == 0) {
        struct sigaction old;
        sigaction(SIGIO, nullptr, &old);
        state = -1;
        if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL) {
            struct sigaction sa = {};
            sa.sa_handler = OnLeaseBreak;
            sa.sa_flags = SA_RESTART;
            sigemptyset(&sa.sa_mask);
            if (sigaction(SIGIO, &sa, nullptr) == 0) state = 1;
            // A program stopped (Ctrl-Z) would keep others waiting on its
            // leases: they go back before it stops.
            CatchEndSignals(true);
        }
    }
    return state == 1;
}

static void DropPieces(Handle& h) {
    for (auto& p : h.pieces)
        if (p) {
            p.reset();
            --gPieces;
        }
    h.pieces.clear();
}

// The pieces a write to [from, to) makes stale: those it touches, and the
// one with the file's end (the file may now go on past it).
static void DropPiecesWritten(Handle& h, int64_t from, int64_t to) {
    for (size_t i = 0; i < h.pieces.size(); ++i) {
        auto& p = h.pieces[i];
        if (!p) continue;
        int64_t start = int64_t(i * kPieceSize);
        if ((start < to && start + int64_t(kPieceSize) > from) || p->length < kPieceSize) {
            p.reset();
            --gPieces;
        }
    }
}

static void LeaveLease(Handle& h) {
    if (h.leasing) {
        h.leasing = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        fcntl(h.fd, F_SETLEASE, F_UNLCK);
    }
    DropPieces(h);
}

// True when `h` may read from its pieces: its lease holds.
static bool Lease(Handle& h) {
    if (!h.leasing && !h.pieces.empty()) DropPieces(h);  // read under a lease given back
    if (!h.leaseAsked) {
        h.leaseAsked = true;
        if (LeaseSignal()) {
            h.leasing = 1;
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (fcntl(h.fd, F_SETLEASE, h.access == kOpenRead ? F_RDLCK : F_WRLCK) != 0) h.leasing = 0;
        }
    }
    return h.leasing != 0;
}

// A read of [pos, pos + count) from the pieces, reading those missing;
// -1 when the host failed a read.
static ssize_t ReadPieces(Handle& h, char* to, size_t count) {
    size_t total = 0;
    while (total < count) {
        int64_t at = h.pos + int64_t(total);
        size_t index = size_t(at / int64_t(kPieceSize));
        if (index >= h.pieces.size()) h.pieces.resize(index + 1);
        if (!h.pieces[index]) {
            if (gPieces >= kPiecesMost) {  // full: start again
                for (Handle& o : gHandles) DropPieces(o);
                h.pieces.resize(index + 1);
            }
            auto p = std::make_unique<Piece>();
            p->length = 0;
            int64_t start = int64_t(index * kPieceSize);
            while (p->length < kPieceSize) {
                ssize_t n = pread(h.fd, p->bytes + p->length, kPieceSize - p->length,
                                  off_t(start + int64_t(p->length)));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return total ? ssize_t(total) : -1;
                if (n == 0) break;
                p->length += size_t(n);
            }
            h.pieces[index] = std::move(p);
            ++gPieces;
        }
        const Piece& p = *h.pieces[index];
        size_t inside = size_t(at - int64_t(index * kPieceSize));
        if (inside >= p.length) break;  // the file's end
        size_t n = std::min(count - total, p.length - inside);
        memcpy(to + total, p.bytes + inside, n);
        total += n;
    }
    return ssize_t(total);
}

// A file handle given up: its bytes to the host, its reserve back, closed.
static void Release(Handle& h) {
    FlushOthers(h);
    Flush(h);
    ReturnReserve(h);
    LeaveLease(h);
    close(h.fd);
}

void FlushFiles() {
    if (gHeldCount == 0) return;
    for (Handle& h : gHandles) Flush(h);
}

void FinishFiles() {
    FlushFiles();
    for (Handle& h : gHandles)
        if (h.kind == HandleKind::File && h.reservedEnd) GiveBackReserve(h);
}

bool FlushFilesAmong(const std::vector<DirEntry>& entries) {
    if (gHeldCount == 0) return false;
    bool any = false;
    for (Handle& h : gHandles) {
        if (!h.heldLength) continue;
        for (const DirEntry& e : entries)
            if (e.info.st_dev == h.dev && e.info.st_ino == h.ino) {
                Flush(h);
                any = true;
                break;
            }
    }
    return any;
}

void FlushFilesFromSignal() {
    for (Handle& h : gHandles) {
        size_t n = h.heldLength;
        for (size_t done = 0; done < n;) {
            ssize_t w = pwrite(h.fd, h.held.get() + done, n - done, off_t(h.heldAt + int64_t(done)));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += size_t(w);
        }
    }
}

void ResetFiles() {
    // A forked child (a test) shares its parent's open files: it lets go of
    // them without touching what they hold.
    static pid_t owner = 0;
    bool inherited = owner != 0 && owner != getpid();
    owner = getpid();
    for (Handle& h : gHandles) {
        if (h.kind != HandleKind::File) continue;
        if (inherited) {
            h.leasing = 0;
            close(h.fd);
        } else {
            Release(h);
        }
    }
    for (Handle& h : gHandles) h = Handle();
    gHeldCount = 0;
    gPieces = 0;
    for (int i = 0; i < 3; ++i) gHandles[i].kind = HandleKind::Console;
    gHandles[3].kind = gHandles[4].kind = HandleKind::Null;
    gHandles[0].access = kOpenRead;
    gHandles[1].access = gHandles[2].access = gHandles[3].access = gHandles[4].access = kOpenReadWrite;
}

static Handle* Open(uint16_t handle) {
    if (handle >= kHandleCount || gHandles[handle].kind == HandleKind::Closed) return nullptr;
    return &gHandles[handle];
}

int HandleFd(uint16_t handle) {
    Handle* h = Open(handle);
    return h && h->kind == HandleKind::File ? h->fd : -1;
}

static int FreeHandle() {
    for (int i = 0; i < kHandleCount; ++i)
        if (gHandles[i].kind == HandleKind::Closed) return i;
    return -1;
}

static uint16_t TakeHandle(int slot, int fd, const std::string& path, uint8_t access, uint16_t* handle) {
    Handle& h = gHandles[slot];
    h = Handle();
    h.kind = HandleKind::File;
    h.fd = fd;
    h.hostPath = path;
    h.access = access;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        h.dev = st.st_dev;
        h.ino = st.st_ino;
    }
    *handle = uint16_t(slot);
    return kDosOk;
}

// The name a new entry gets: its DOS name, so DOS programs and the host see
// the same spelling.
static uint16_t NewName(const ParsedPath& pp, std::string* dosName) {
    char fcb[11];
    if (pp.last.empty() || !ParseComponent(pp.last.data(), pp.last.size(), false, fcb))
        return kDosPathNotFound;
    *dosName = FcbToName(fcb);
    return kDosOk;
}

}  // namespace host

using namespace host;

uint16_t DosCreate(const char* path, uint16_t attrib, uint16_t* handle) {
    Ready();
    FlushFiles();
    if (attrib & (kAttrVolume | kAttrDirectory)) return kDosAccessDenied;
    ParsedPath pp;
    if (uint16_t err = ResolveDirectory(path, &pp)) return err;
    std::string name;
    if (uint16_t err = NewName(pp, &name)) return err;
    int slot = FreeHandle();
    if (slot < 0) return kDosTooManyOpenFiles;
    char fcb[11];
    ParseComponent(name.data(), name.size(), false, fcb);
    DirEntry e;
    std::string hostPath;
    int fd;
    if (FindEntry(pp.drive, pp.dirHost, fcb, &e)) {
        if (S_ISDIR(e.info.st_mode) || (e.attrib & kAttrReadOnly)) return kDosAccessDenied;
        hostPath = e.hostPath;
        fd = open(hostPath.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    } else {
        hostPath = ChildPath(pp.dirHost, name);
        // O_EXCL and O_NOFOLLOW: a host entry of that name that DOS cannot
        // see (a link leading out of the drive) is never written through.
        fd = open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    if (fd < 0) return kDosAccessDenied;
    // DOS marks every created file for backup; read-only takes effect for
    // later opens, this handle stays writable.
    WriteDosAttrib(hostPath, uint8_t(attrib | kAttrArchive), false);
    if (attrib & kAttrReadOnly) {
        struct stat st;
        if (fstat(fd, &st) == 0) fchmod(fd, st.st_mode & ~mode_t(0222));
    }
    return TakeHandle(slot, fd, hostPath, kOpenReadWrite, handle);
}

uint16_t DosOpen(const char* path, uint8_t access, uint16_t* handle) {
    Ready();
    FlushFiles();
    uint8_t mode = access & 7;  // bits 4-6 share mode and bit 7 inheritance: no meaning here
    if (mode > kOpenReadWrite) return kDosInvalidAccess;
    ParsedPath pp;
    DirEntry e;
    if (uint16_t err = ResolveEntry(path, &pp, &e)) return err;
    if (S_ISDIR(e.info.st_mode)) return kDosAccessDenied;
    if (mode != kOpenRead && (e.attrib & kAttrReadOnly)) return kDosAccessDenied;
    int slot = FreeHandle();
    if (slot < 0) return kDosTooManyOpenFiles;
    int flags = mode == kOpenRead ? O_RDONLY : mode == kOpenWrite ? O_WRONLY : O_RDWR;
    int fd = open(e.hostPath.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return kDosAccessDenied;
    return TakeHandle(slot, fd, e.hostPath, mode, handle);
}

uint16_t DosClose(uint16_t handle) {
    Ready();
    Handle* h = Open(handle);
    if (!h) return kDosInvalidHandle;
    if (h->kind == HandleKind::File) {
        Release(*h);
        if (h->written) MarkArchive(h->hostPath);
    }
    *h = Handle();
    return kDosOk;
}

uint16_t DosRead(uint16_t handle, void* buf, uint16_t count, uint16_t* done) {
    Ready();
    Handle* h = Open(handle);
    if (!h) return kDosInvalidHandle;
    if (h->access == kOpenWrite) return kDosAccessDenied;
    *done = 0;
    if (h->kind == HandleKind::Null) return kDosOk;
    bool console = h->kind == HandleKind::Console;
    if (console) {
        FlushOutput();
    } else {
        FlushOthers(*h);
        Flush(*h);
    }
    if (!console && Lease(*h)) {
        ssize_t n = ReadPieces(*h, static_cast<char*>(buf), count);
        if (n < 0) return kDosAccessDenied;
        h->pos += n;
        *done = uint16_t(n);
        return kDosOk;
    }
    uint16_t total = 0;
    while (total < count) {
        char* to = static_cast<char*>(buf) + total;
        ssize_t n = console ? read(0, to, count - total)
                            : pread(h->fd, to, count - total, off_t(h->pos + total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !total) return kDosAccessDenied;
        if (n <= 0) break;
        total = uint16_t(total + n);
        if (console) break;  // one line at a time, as from a keyboard
    }
    if (!console) h->pos += total;
    *done = total;
    return kDosOk;
}

uint16_t DosWrite(uint16_t handle, const void* buf, uint16_t count, uint16_t* done) {
    Ready();
    Handle* h = Open(handle);
    if (!h) return kDosInvalidHandle;
    if (h->access == kOpenRead) return kDosAccessDenied;
    const char* p = static_cast<const char*>(buf);
    if (h->kind != HandleKind::File) {
        if (h->kind == HandleKind::Console)
            for (uint16_t i = 0; i < count; ++i) ConsoleChar(p[i]);
        *done = count;
        return kDosOk;
    }
    h->written = true;
    FlushOthers(*h);
    if (count == 0) Flush(*h);
    if (!h->pieces.empty())  // a truncating write drops everything from here on
        DropPiecesWritten(*h, h->pos, count ? h->pos + count : INT64_MAX);
    // Bytes of an earlier write that never reached the file: this write
    // fails in their place.
    auto lost = [h]() {
        h->lost = false;
        return kDosAccessDenied;
    };
    if (h->lost) return lost();
    if (count == 0) {  // DOS: a write of 0 bytes sets the file's end here
        h->lastWriteEnd = -1;
        if (ftruncate(h->fd, off_t(h->pos)) != 0) return kDosAccessDenied;
        *done = 0;
        return kDosOk;
    }
    if (Hold(*h, p, count)) {
        h->pos += count;
        *done = count;
        return kDosOk;
    }
    if (h->lost) return lost();
    uint16_t total = 0;
    while (total < count) {
        ssize_t n = pwrite(h->fd, p + total, count - total, off_t(h->pos + total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != ENOSPC && errno != EFBIG && total == 0) return kDosAccessDenied;
        if (n <= 0) break;  // a full disk: DOS reports the short count, no error
        total = uint16_t(total + n);
    }
    h->pos += total;
    h->lastWriteEnd = h->pos;
    *done = total;
    return kDosOk;
}

uint16_t DosSeek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t* newPos) {
    Ready();
    Handle* h = Open(handle);
    if (!h) return kDosInvalidHandle;
    if (origin > kSeekEnd) return kDosInvalidFunction;
    if (h->kind != HandleKind::File) {
        *newPos = 0;
        return kDosOk;
    }
    int64_t base = h->pos;
    if (origin == kSeekSet) {
        base = 0;
    } else if (origin == kSeekEnd) {
        // The file's end counts what this handle holds back past it.
        FlushOthers(*h);
        struct stat st;
        if (fstat(h->fd, &st) != 0) return kDosInvalidFunction;
        base = std::max(int64_t(st.st_size), h->heldLength ? h->heldAt + int64_t(h->heldLength) : 0);
    }
    // A position before the start of the file, which DOS would keep as a
    // huge unsigned number, is refused (error 1) and leaves the position.
    int64_t pos = base + offset;
    if (pos < 0) return kDosInvalidFunction;
    h->pos = pos;
    *newPos = uint32_t(pos);
    return kDosOk;
}

uint16_t DosDelete(const char* path) {
    Ready();
    FlushFiles();
    ParsedPath pp;
    DirEntry e;
    if (uint16_t err = ResolveEntry(path, &pp, &e)) return err;
    if (S_ISDIR(e.info.st_mode) || (e.attrib & kAttrReadOnly)) return kDosAccessDenied;
    return unlink(e.ownPath.c_str()) == 0 ? kDosOk : kDosAccessDenied;
}

// True when directory `dirs` + `name` is the current directory of a drive or
// lies on its way: DOS keeps current directories by name.
static bool OnCurrentPath(uint8_t drive, const std::vector<std::string>& dirs, const std::string& name) {
    std::vector<std::string> full = dirs;
    full.push_back(name);
    const std::vector<std::string>& cur = gDrives[drive].current;
    return cur.size() >= full.size() && std::equal(full.begin(), full.end(), cur.begin());
}

uint16_t DosRename(const char* from, const char* to) {
    Ready();
    FlushFiles();
    ParsedPath pf, pt;
    DirEntry e;
    if (uint16_t err = ResolveEntry(from, &pf, &e)) return err;
    if (uint16_t err = ResolveDirectory(to, &pt)) return err;
    if (pt.drive != pf.drive) return kDosNotSameDevice;
    std::string name;
    if (uint16_t err = NewName(pt, &name)) return err;
    char fcb[11];
    ParseComponent(name.data(), name.size(), false, fcb);
    DirEntry existing;
    if (FindEntry(pt.drive, pt.dirHost, fcb, &existing)) return kDosAccessDenied;
    if (S_ISDIR(e.info.st_mode) &&
        (pt.dirHost != pf.dirHost || OnCurrentPath(pf.drive, pf.dirs, e.dosName)))
        return kDosAccessDenied;  // a directory is renamed in place only
    std::string target = ChildPath(pt.dirHost, name);
    if (renameat2(AT_FDCWD, e.ownPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return kDosOk;
    if (errno != EINVAL && errno != ENOSYS) return kDosAccessDenied;
    struct stat st;  // a file system without RENAME_NOREPLACE
    if (lstat(target.c_str(), &st) == 0) return kDosAccessDenied;
    return rename(e.ownPath.c_str(), target.c_str()) == 0 ? kDosOk : kDosAccessDenied;
}

uint16_t DosGetAttrib(const char* path, uint16_t* attrib) {
    Ready();
    FlushFiles();
    ParsedPath pp;
    DirEntry e;
    if (uint16_t err = ResolveEntry(path, &pp, &e)) return err;
    *attrib = e.attrib;
    return kDosOk;
}

uint16_t DosSetAttrib(const char* path, uint16_t attrib) {
    Ready();
    FlushFiles();
    if (attrib & ~uint16_t(kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive))
        return kDosAccessDenied;  // volume label and directory bits are not settable
    ParsedPath pp;
    DirEntry e;
    if (uint16_t err = ResolveEntry(path, &pp, &e)) return err;
    bool isDir = S_ISDIR(e.info.st_mode);
    mode_t mode = e.info.st_mode & 07777;
    mode_t wanted = (attrib & kAttrReadOnly) ? mode & ~mode_t(0222)
                                             : ((mode & S_IWUSR) ? mode : mode | S_IWUSR);
    // The host wants write permission for the extended attribute: give it
    // before, take it after.
    bool allowFirst = (wanted & S_IWUSR) && !(mode & S_IWUSR);
    if (allowFirst && chmod(e.hostPath.c_str(), wanted) != 0) return kDosAccessDenied;
    if (!WriteDosAttrib(e.hostPath, uint8_t(attrib), isDir)) {
        if (allowFirst) chmod(e.hostPath.c_str(), mode);
        return kDosAccessDenied;
    }
    if (!allowFirst && wanted != mode && chmod(e.hostPath.c_str(), wanted) != 0)
        return kDosAccessDenied;
    return kDosOk;
}

uint16_t DosMakeDir(const char* path) {
    Ready();
    FlushFiles();
    ParsedPath pp;
    if (uint16_t err = ResolveDirectory(path, &pp)) return err;
    std::string name;
    if (uint16_t err = NewName(pp, &name)) return err;
    std::vector<std::string> dirs = pp.dirs;
    dirs.push_back(name);
    if (JoinDirs(dirs).size() > kMaxCurrentDir) return kDosPathNotFound;
    char fcb[11];
    ParseComponent(name.data(), name.size(), false, fcb);
    DirEntry e;
    if (FindEntry(pp.drive, pp.dirHost, fcb, &e)) return kDosAccessDenied;
    return mkdir(ChildPath(pp.dirHost, name).c_str(), 0777) == 0 ? kDosOk : kDosAccessDenied;
}
