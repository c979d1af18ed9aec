// DOS region locks over the host's open-file-description locks: a DOS lock
// belongs to one open of the file, as an OFD lock belongs to one open file
// description, so two handles (of two programs or of one) exclude each
// other, and closing the handle drops its locks. Waiting programs poll.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "host_internal.h"

namespace host {

// An exclusive lock wants an open for writing; a handle opened to read gets
// a read-write open of the same file put under its descriptor. False when
// the host will not open the file to write (no write permission).
static bool ReopenForWriting(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    if ((flags & O_ACCMODE) != O_RDONLY) return true;
    char self[32];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    int again = open(self, O_RDWR | O_CLOEXEC);
    if (again < 0) return false;
    bool placed = dup3(again, fd, O_CLOEXEC) == fd;
    close(again);
    return placed;
}

}  // namespace host

using namespace host;

uint16_t DosLockRegion(uint16_t handle, uint8_t function, uint32_t offset, uint32_t length) {
    Ready();
    if (function > kUnlockRegion) return kDosInvalidFunction;
    int fd = HandleFd(handle);
    if (fd < 0) return kDosInvalidHandle;
    // A file this host cannot lock is treated like a DOS without SHARE.
    if (function == kLockRegion && !ReopenForWriting(fd)) return kDosInvalidFunction;
    struct flock lock = {};
    lock.l_type = function == kLockRegion ? F_WRLCK : F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(offset);
    lock.l_len = off_t(length);
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return kDosOk;
    if (errno == EAGAIN || errno == EACCES) return kDosLockViolation;
    if (errno == EBADF) return kDosInvalidHandle;
    return kDosInvalidFunction;
}

void DosIdle() {
    Ready();
    FlushOutput();
    struct timespec pause = {0, 2 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}
