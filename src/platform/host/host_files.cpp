// DOS handle services over host files: create, open, read, write, seek,
// close, and the directory-entry services delete, rename, attributes and
// make-directory.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "host_internal.h"

namespace host {

// DOS's handle table of a program: 20 entries, 0 to 4 open from the start
// (CON three times, AUX, PRN); a new handle is the lowest free one.
constexpr int kHandleCount = 20;

enum class HandleKind { Closed, Console, Null, File };

struct Handle {
    HandleKind kind = HandleKind::Closed;
    int fd = -1;
    std::string hostPath;
    uint8_t access = kOpenRead;
    bool written = false;
};

static Handle gHandles[kHandleCount];

void ResetFiles() {
    for (Handle& h : gHandles) {
        if (h.kind == HandleKind::File) close(h.fd);
        h = Handle();
    }
    for (int i = 0; i < 3; ++i) gHandles[i].kind = HandleKind::Console;
    gHandles[3].kind = gHandles[4].kind = HandleKind::Null;
    gHandles[0].access = kOpenRead;
    gHandles[1].access = gHandles[2].access = gHandles[3].access = gHandles[4].access = kOpenReadWrite;
}

static Handle* Open(uint16_t handle) {
    if (handle >= kHandleCount || gHandles[handle].kind == HandleKind::Closed) return nullptr;
    return &gHandles[handle];
}

static int FreeHandle() {
    for (int i = 0; i < kHandleCount; ++i)
        if (gHandles[i].kind == HandleKind::Closed) return i;
    return -1;
}

static uint16_t TakeHandle(int slot, int fd, const std::string& path, uint8_t access, uint16_t* handle) {
    Handle& h = gHandles[slot];
    h.kind = HandleKind::File;
    h.fd = fd;
    h.hostPath = path;
    h.access = access;
    h.written = false;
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

static std::string Child(const std::string& dirHost, const std::string& name) {
    return dirHost == "/" ? "/" + name : dirHost + "/" + name;
}

}  // namespace host

using namespace host;

uint16_t DosCreate(const char* path, uint16_t attrib, uint16_t* handle) {
    Ready();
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
        hostPath = Child(pp.dirHost, name);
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
        close(h->fd);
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
    int fd = h->kind == HandleKind::Console ? 0 : h->fd;
    if (h->kind == HandleKind::Console) FlushOutput();
    uint16_t total = 0;
    while (total < count) {
        ssize_t n = read(fd, static_cast<char*>(buf) + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return total ? (*done = total, kDosOk) : kDosAccessDenied;
        if (n == 0) break;
        total = uint16_t(total + n);
        if (h->kind == HandleKind::Console) break;  // one line at a time, as from a keyboard
    }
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
    if (count == 0) {  // DOS: a write of 0 bytes sets the file's end here
        off_t pos = lseek(h->fd, 0, SEEK_CUR);
        if (pos < 0 || ftruncate(h->fd, pos) != 0) return kDosAccessDenied;
        *done = 0;
        return kDosOk;
    }
    uint16_t total = 0;
    while (total < count) {
        ssize_t n = write(h->fd, p + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != ENOSPC && errno != EFBIG && total == 0) return kDosAccessDenied;
        if (n <= 0) break;  // a full disk: DOS reports the short count, no error
        total = uint16_t(total + n);
    }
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
    int whence = origin == kSeekSet ? SEEK_SET : origin == kSeekCur ? SEEK_CUR : SEEK_END;
    // A position before the start of the file, which DOS would keep as a
    // huge unsigned number, is refused (error 1) and leaves the position.
    off_t pos = lseek(h->fd, offset, whence);
    if (pos < 0) return kDosInvalidFunction;
    *newPos = uint32_t(pos);
    return kDosOk;
}

uint16_t DosDelete(const char* path) {
    Ready();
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
    std::string target = Child(pt.dirHost, name);
    if (renameat2(AT_FDCWD, e.ownPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return kDosOk;
    if (errno != EINVAL && errno != ENOSYS) return kDosAccessDenied;
    struct stat st;  // a file system without RENAME_NOREPLACE
    if (lstat(target.c_str(), &st) == 0) return kDosAccessDenied;
    return rename(e.ownPath.c_str(), target.c_str()) == 0 ? kDosOk : kDosAccessDenied;
}

uint16_t DosGetAttrib(const char* path, uint16_t* attrib) {
    Ready();
    ParsedPath pp;
    DirEntry e;
    if (uint16_t err = ResolveEntry(path, &pp, &e)) return err;
    *attrib = e.attrib;
    return kDosOk;
}

uint16_t DosSetAttrib(const char* path, uint16_t attrib) {
    Ready();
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
    return mkdir(Child(pp.dirHost, name).c_str(), 0777) == 0 ? kDosOk : kDosAccessDenied;
}
