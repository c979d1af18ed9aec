// DOS region locks over the host's locks. A DOS lock belongs to one open of
// a file and holds while the program runs, whatever happens to the file's
// permissions or to the file itself: a read-only file carries locks, and
// under SHARE an open file cannot be replaced. A host file can be replaced
// (an editor's save, `sed -i`, a rename) and a read-only one cannot carry
// an exclusive lock, so the locks are kept on what stays: the directory the
// file was opened in, and the file's DOS name there.
//
// Each handle opens that directory for itself; its locks are open-file-
// description read locks (which a directory open for reading can carry) on
// the range at the name's place, (hash of the DOS name) * 2^32 + offset.
// Read locks never exclude each other, so the exclusion is a test: under a
// brief flock of the directory (taken by every locker, so that the test and
// the lock are one step), a region another open holds any part of is
// refused with a lock violation. Locks go with the handle's close or the
// program's end, however it ends. Waiting programs poll.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "host_internal.h"

namespace host {

// Where a DOS name's regions lie in its directory's lock range: 30 bits of
// FNV-1a, so that every offset and length DOS can give stays below 2^63.
static off_t NameBase(const std::string& dosName) {
    uint32_t h = 2166136261u;
    for (unsigned char c : dosName) h = (h ^ c) * 16777619u;
    return off_t(h & 0x3FFFFFFFu) << 32;
}

static struct flock Region(short type, off_t start, uint32_t length) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = off_t(length);
    return lock;
}

// True when no other open holds any part of the region; false with errno
// on a failed call.
static bool RegionFree(int fd, off_t start, uint32_t length, bool* failed) {
    struct flock probe = Region(F_WRLCK, start, length);
    *failed = fcntl(fd, F_OFD_GETLK, &probe) != 0;
    return !*failed && probe.l_type == F_UNLCK;
}

}  // namespace host

using namespace host;

Status DosLockRegion(uint16_t handle, uint8_t function, uint32_t offset, uint32_t length) {
    Ready();
    if (function > kUnlockRegion) return kDosInvalidFunction;
    std::string name;
    int fd = HandleLockFd(handle, &name);
    if (fd < 0) return name.empty() ? kDosInvalidHandle : kDosInvalidFunction;
    // A host lock of length 0 would reach to the end of every range.
    if (length == 0) return kDosInvalidFunction;
    off_t start = NameBase(name) + off_t(offset);
    if (function == kUnlockRegion) {
        struct flock lock = Region(F_UNLCK, start, length);
        return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? kDosOk : kDosInvalidFunction;
    }
    while (flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return kDosInvalidFunction;
    bool failed;
    Status result = kDosLockViolation;
    if (RegionFree(fd, start, length, &failed)) {
        struct flock lock = Region(F_RDLCK, start, length);
        result = fcntl(fd, F_OFD_SETLK, &lock) == 0 ? kDosOk : kDosInvalidFunction;
    } else if (failed) {
        result = kDosInvalidFunction;
    }
    flock(fd, LOCK_UN);
    return result;
}

void DosIdle() {
    Ready();
    FlushOutput();
    struct timespec pause = {0, 2 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}
