// DOS handle services over host files: create, open, read, write, seek,
// close, and the directory-entry services delete, rename, attributes and
// make-directory.
//
// A handle keeps DOS's file pointer itself and reads and writes straight
// at it (pread / pwrite): a write that has returned its count is the
// kernel's, whatever becomes of the program after it. Every entry is
// opened, made, removed or renamed by its name in its directory's
// descriptor (see ResolveDirectory).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "host.h"
#include "host_internal.h"

namespace host {

// DOS's handle table of a program: 20 entries, 0 to 4 open from the start
// (CON three times, AUX, PRN); a new handle is the lowest free one.
constexpr int kHandleCount = 20;

enum class HandleKind { Closed, Console, Null, File };

struct Handle {
    HandleKind kind = HandleKind::Closed;
    int fd = -1;
    uint8_t access = kOpenRead;
    bool written = false;
    int64_t pos = 0;  // DOS's file pointer
    DirRef dir;           // the directory the file was opened in, as found
    std::string dosName;  // and its DOS name there
    int lockFd = -1;      // that directory opened for the handle's region locks
    FilePlace place;      // for the kept statuses of a directory visit
};

static void CloseHandle(Handle& h) {
    if (h.kind == HandleKind::File) close(h.fd);
    if (h.lockFd >= 0) close(h.lockFd);
    h = Handle();
}

static Handle gHandles[kHandleCount];

void ResetFiles() {
    for (Handle& h : gHandles) CloseHandle(h);
    for (int i = 0; i < 3; ++i) gHandles[i].kind = HandleKind::Console;
    gHandles[3].kind = gHandles[4].kind = HandleKind::Null;
    gHandles[0].access = kOpenRead;
    gHandles[1].access = gHandles[2].access = gHandles[3].access = gHandles[4].access = kOpenReadWrite;
}

static Handle* Open(uint16_t handle) {
    if (handle >= kHandleCount || gHandles[handle].kind == HandleKind::Closed) return nullptr;
    return &gHandles[handle];
}

int HandleLockFd(uint16_t handle, std::string* dosName) {
    Handle* h = Open(handle);
    if (!h || h->kind != HandleKind::File) return -1;
    if (h->lockFd < 0) h->lockFd = openat(h->dir->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *dosName = h->dosName;
    return h->lockFd;
}

static int FreeHandle() {
    for (int i = 0; i < kHandleCount; ++i)
        if (gHandles[i].kind == HandleKind::Closed) return i;
    return -1;
}

static Status TakeHandle(int slot, HandleKind kind, int fd, uint8_t access, uint16_t* handle,
                         const ParsedPath* place = nullptr, const std::string& dosName = std::string()) {
    Handle& h = gHandles[slot];
    h = Handle();
    h.kind = kind;
    h.fd = fd;
    h.access = access;
    if (place) {
        h.dir = place->chain.back();
        h.dosName = dosName;
    }
    *handle = uint16_t(slot);
    return kDosOk;
}

// A device opened by name: CON is the screen and keyboard, every other
// device the bit bucket.
static Status OpenDevice(Device device, uint8_t access, uint16_t* handle) {
    int slot = FreeHandle();
    if (slot < 0) return kDosTooManyOpenFiles;
    return TakeHandle(slot, device == Device::Console ? HandleKind::Console : HandleKind::Null, -1, access,
                      handle);
}

// The name a new entry gets: its DOS name, so DOS programs and the host see
// the same spelling.
static Status NewName(const ParsedPath& pp, std::string* dosName, char fcb[11]) {
    if (pp.last.empty() || !ParseComponent(pp.last.data(), pp.last.size(), false, fcb))
        return kDosPathNotFound;
    *dosName = FcbToName(fcb);
    return kDosOk;
}

// Read-only (no write permission for the owner) holds for everyone, root
// included. A file with a second host name (a hard link) is never written
// either: a DOS disk has no such file, and writing it through one name
// would change the file under its other name, elsewhere.
static bool Writable(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && (st.st_mode & S_IWUSR) && st.st_nlink <= 1;
}

}  // namespace host

using namespace host;

Status DosCreate(const char* path, uint16_t attrib, uint16_t* handle) {
    Ready();
    if (attrib & (kAttrVolume | kAttrDirectory)) return kDosAccessDenied;
    ParsedPath pp;
    if (Status err = ResolveDirectory(path, &pp)) return err;
    if (Device d = DeviceNamed(pp); d != Device::None) return OpenDevice(d, kOpenReadWrite, handle);
    std::string name;
    char fcb[11];
    if (Status err = NewName(pp, &name, fcb)) return err;
    int slot = FreeHandle();
    if (slot < 0) return kDosTooManyOpenFiles;
    // An existing file is opened and emptied; otherwise the file is made
    // under its DOS name. Two programs creating one file at once both get
    // it, empty, as on DOS (and a file deleted between the look and the
    // open is made anew). A host entry of that name that DOS cannot see (a
    // link leading out of the drive, a device) is never opened.
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 4; ++attempt) {
        DirEntry e;
        if (FindEntry(pp, fcb, &e)) {
            if (S_ISDIR(e.target.info.st_mode)) return kDosAccessDenied;
            fd = OpenTarget(pp.chain, e.target, O_RDWR | O_NONBLOCK);
        } else {
            fd = openat(pp.dir(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
            struct stat st;
            if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
                close(fd);
                return kDosAccessDenied;
            }
        }
        if (fd < 0 && errno != ENOENT) break;
    }
    if (fd < 0) return kDosAccessDenied;
    if (!Writable(fd) || ftruncate(fd, 0) != 0) {
        close(fd);
        return kDosAccessDenied;
    }
    // DOS marks every created file for backup; read-only takes effect for
    // later opens, this handle stays writable.
    WriteDosAttrib(fd, uint8_t(attrib | kAttrArchive), false);
    if (attrib & kAttrReadOnly) {
        struct stat st;
        if (fstat(fd, &st) == 0) fchmod(fd, st.st_mode & ~mode_t(0222));
    }
    ChangedNames();
    FilePlace place = PlaceOf(pp.dir(), fd);
    Status err = TakeHandle(slot, HandleKind::File, fd, kOpenReadWrite, handle, &pp, name);
    gHandles[slot].place = place;
    return err;
}

// Whether another open of the file, by this program or another, may write
// to it: a deny-write open for reading is refused then, as SHARE refuses it.
// The kernel tells through a read lease, which it grants only while nobody
// has the file open for writing; it is given back at once (a writer opening
// the file in between waits for that, and the lease's break signal is one
// that is ignored). Where no lease can be had (a file system without them,
// a file of another owner) the open goes ahead, as on a DOS without SHARE.
// The refusal is at the open only: a later open for writing is not refused.
static bool OpenForWritingElsewhere(int fd) {
    if (fcntl(fd, F_SETSIG, SIGURG) != 0) return false;
    if (fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return errno == EAGAIN;
    (void)fcntl(fd, F_SETLEASE, F_UNLCK);  // should it fail, the close ends the lease
    return false;
}

Status DosOpen(const char* path, uint8_t access, uint16_t* handle) {
    Ready();
    // Bits 4-6 the sharing mode, of which deny write has a meaning here
    // (below); bit 7 inheritance has none.
    uint8_t mode = access & 7;
    if (mode > kOpenReadWrite) return kDosInvalidAccess;
    ParsedPath pp;
    DirEntry e;
    if (Status err = ResolveDirectory(path, &pp)) return err;
    if (Device d = DeviceNamed(pp); d != Device::None) return OpenDevice(d, mode, handle);
    if (Status err = LastEntry(pp, &e)) return err;
    if (S_ISDIR(e.target.info.st_mode)) return kDosAccessDenied;
    if (mode != kOpenRead && (e.attrib & kAttrReadOnly)) return kDosAccessDenied;
    int slot = FreeHandle();
    if (slot < 0) return kDosTooManyOpenFiles;
    int flags = mode == kOpenRead ? O_RDONLY : mode == kOpenWrite ? O_WRONLY : O_RDWR;
    int fd = OpenTarget(pp.chain, e.target, flags | O_NONBLOCK);
    if (fd < 0) return kDosAccessDenied;
    if (mode != kOpenRead && !Writable(fd)) {
        close(fd);
        return kDosAccessDenied;
    }
    if ((access & 0x70) == kOpenDenyWrite && mode == kOpenRead && OpenForWritingElsewhere(fd)) {
        close(fd);
        return kDosSharingViolation;
    }
    FilePlace place = PlaceOf(e.target.Dir(pp.chain), fd);
    Status err = TakeHandle(slot, HandleKind::File, fd, mode, handle, &pp, e.dosName);
    gHandles[slot].place = place;
    return err;
}

Status DosClose(uint16_t handle) {
    Ready();
    Handle* h = Open(handle);
    if (!h) return kDosInvalidHandle;
    if (h->kind == HandleKind::File && h->written) MarkArchive(h->fd);
    if (h->kind == HandleKind::File) ChangedFileAt(h->place);
    CloseHandle(*h);
    return kDosOk;
}

Status DosCommit(uint16_t handle) {
    Ready();
    Handle* h = Open(handle);
    if (!h) return kDosInvalidHandle;
    if (h->kind == HandleKind::File && fsync(h->fd) != 0) return kDosWriteFault;
    return kDosOk;
}

// Up to `count` bytes of a file at its handle's position, which moves on
// past what was read.
static Status ReadFile(Handle& h, void* buf, uint16_t count, uint16_t* done) {
    *done = 0;
    uint16_t total = 0;
    while (total < count) {
        ssize_t n = pread(h.fd, static_cast<char*>(buf) + total, count - total, off_t(h.pos + total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !total) return kDosAccessDenied;
        if (n <= 0) break;
        total = uint16_t(total + n);
    }
    h.pos += total;
    *done = total;
    return kDosOk;
}

Status DosRead(uint16_t handle, void* buf, uint16_t count, uint16_t* done) {
    Ready();
    Handle* h = Open(handle);
    if (!h) return kDosInvalidHandle;
    if (h->access == kOpenWrite) return kDosAccessDenied;
    *done = 0;
    if (h->kind == HandleKind::Null) return kDosOk;
    if (h->kind == HandleKind::File) return ReadFile(*h, buf, count, done);
    FlushOutput();
    // One line at a time, as from a keyboard.
    ssize_t n = 0;
    while (count > 0 && (n = read(0, buf, count)) < 0 && errno == EINTR) {
    }
    if (n < 0) return kDosAccessDenied;
    *done = uint16_t(n);
    return kDosOk;
}

Status DosReadAt(uint16_t handle, uint32_t offset, void* buf, uint16_t count, uint16_t* done) {
    Ready();
    Handle* h = Open(handle);
    if (!h || h->kind != HandleKind::File || h->access == kOpenWrite || offset > 0x7FFFFFFFu) {
        uint32_t pos = 0;
        Status status = DosSeek(handle, kSeekSet, int32_t(offset), &pos);
        return status ? status : DosRead(handle, buf, count, done);
    }
    h->pos = offset;
    return ReadFile(*h, buf, count, done);
}

Status DosWrite(uint16_t handle, const void* buf, uint16_t count, uint16_t* done) {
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
    ChangedFileAt(h->place);
    if (count == 0) {  // DOS: a write of 0 bytes sets the file's end here
        if (ftruncate(h->fd, off_t(h->pos)) != 0) return kDosAccessDenied;
        *done = 0;
        return kDosOk;
    }
    uint16_t total = 0;
    while (total < count) {
        ssize_t n = pwrite(h->fd, p + total, count - total, off_t(h->pos + total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != ENOSPC && errno != EFBIG && total == 0) return kDosAccessDenied;
        if (n <= 0) break;  // a full disk: DOS reports the short count, no error
        total = uint16_t(total + n);
    }
    h->pos += total;
    *done = total;
    return kDosOk;
}

Status DosSeek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t* newPos) {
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
        struct stat st;
        if (fstat(h->fd, &st) != 0) return kDosInvalidFunction;
        base = st.st_size;
    }
    // A position before the start of the file, which DOS would keep as a
    // huge unsigned number, is refused (error 1) and leaves the position.
    int64_t pos = base + offset;
    if (pos < 0) return kDosInvalidFunction;
    h->pos = pos;
    *newPos = uint32_t(pos);
    return kDosOk;
}

Status DosDelete(const char* path) {
    Ready();
    ChangedNames();
    ParsedPath pp;
    DirEntry e;
    if (Status err = ResolveDirectory(path, &pp)) return err;
    if (DeviceNamed(pp) != Device::None) return kDosAccessDenied;
    if (Status err = LastEntry(pp, &e)) return err;
    if (S_ISDIR(e.target.info.st_mode) || (e.attrib & kAttrReadOnly)) return kDosAccessDenied;
    return unlinkat(pp.dir(), e.hostName.c_str(), 0) == 0 ? kDosOk : kDosAccessDenied;
}

Status DosRename(const char* from, const char* to) {
    Ready();
    ChangedNames();
    ParsedPath pf, pt;
    DirEntry e;
    if (Status err = ResolveEntry(from, &pf, &e)) return err;
    if (Status err = ResolveDirectory(to, &pt)) return err;
    if (pt.drive != pf.drive) return kDosNotSameDevice;
    std::string name;
    char fcb[11];
    if (Status err = NewName(pt, &name, fcb)) return err;
    DirEntry existing;
    if (DeviceOf(fcb) != Device::None || FindEntry(pt, fcb, &existing)) return kDosAccessDenied;
    if (S_ISDIR(e.target.info.st_mode)) {
        // A directory is renamed in place only, and never while it is the
        // current directory of its drive or lies on the way to it (DOS
        // keeps current directories by name).
        std::vector<std::string> full = pf.dirs;
        full.push_back(e.dosName);
        const std::vector<std::string>& cur = gDrives[pf.drive].current;
        if (pt.dirs != pf.dirs ||
            (cur.size() >= full.size() && std::equal(full.begin(), full.end(), cur.begin())))
            return kDosAccessDenied;
    }
    if (renameat2(pf.dir(), e.hostName.c_str(), pt.dir(), name.c_str(), RENAME_NOREPLACE) == 0)
        return kDosOk;
    if (errno != EINVAL && errno != ENOSYS) return kDosAccessDenied;
    struct stat st;  // a file system without RENAME_NOREPLACE
    if (fstatat(pt.dir(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return kDosAccessDenied;
    return renameat(pf.dir(), e.hostName.c_str(), pt.dir(), name.c_str()) == 0 ? kDosOk : kDosAccessDenied;
}

Status DosGetAttrib(const char* path, uint16_t* attrib) {
    Ready();
    ParsedPath pp;
    DirEntry e;
    if (Status err = ResolveEntry(path, &pp, &e)) return err;
    *attrib = e.attrib;
    return kDosOk;
}

Status DosSetAttrib(const char* path, uint16_t attrib) {
    Ready();
    if (attrib & ~uint16_t(kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive))
        return kDosAccessDenied;  // volume label and directory bits are not settable
    EndVisit();
    ParsedPath pp;
    DirEntry e;
    if (Status err = ResolveEntry(path, &pp, &e)) return err;
    bool isDir = S_ISDIR(e.target.info.st_mode);
    int fd = OpenTarget(pp.chain, e.target, O_RDONLY | O_NONBLOCK | (isDir ? O_DIRECTORY : 0));
    if (fd < 0) return kDosAccessDenied;
    Fd hold(fd);
    mode_t mode = e.target.info.st_mode & 07777;
    mode_t wanted = (attrib & kAttrReadOnly) ? mode & ~mode_t(0222)
                                             : ((mode & S_IWUSR) ? mode : mode | S_IWUSR);
    // The host wants write permission for the extended attribute: give it
    // before, take it after.
    bool allowFirst = (wanted & S_IWUSR) && !(mode & S_IWUSR);
    if (allowFirst && fchmod(fd, wanted) != 0) return kDosAccessDenied;
    if (!WriteDosAttrib(fd, uint8_t(attrib), isDir)) {
        if (allowFirst) fchmod(fd, mode);
        return kDosAccessDenied;
    }
    if (!allowFirst && wanted != mode && fchmod(fd, wanted) != 0) return kDosAccessDenied;
    return kDosOk;
}

Status DosMakeDir(const char* path) {
    Ready();
    ChangedNames();
    ParsedPath pp;
    if (Status err = ResolveDirectory(path, &pp)) return err;
    std::string name;
    char fcb[11];
    if (Status err = NewName(pp, &name, fcb)) return err;
    std::vector<std::string> dirs = pp.dirs;
    dirs.push_back(name);
    if (JoinDirs(dirs).size() > kMaxCurrentDir) return kDosPathNotFound;
    DirEntry e;
    if (DeviceOf(fcb) != Device::None || FindEntry(pp, fcb, &e)) return kDosAccessDenied;
    return mkdirat(pp.dir(), name.c_str(), 0777) == 0 ? kDosOk : kDosAccessDenied;
}
