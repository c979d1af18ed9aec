// DOS attributes of host entries: directory and read-only from the entry's
// type and permissions, hidden, system and archive from user.DOSATTRIB in
// Samba's form.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "host_internal.h"

// getxattrat (Linux 6.13): the attribute of a name in an open directory.
// Older kernels get the entry opened for fgetxattr.
#if !defined(SYS_getxattrat) && (defined(__x86_64__) || defined(__aarch64__))
#define SYS_getxattrat 464
#endif

namespace host {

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

uint8_t AttribOf(const Chain& from, const Target& t) {
    return AttribAt(t.Dir(from), t.name[0] == 0 ? "." : t.name, t.info);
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
