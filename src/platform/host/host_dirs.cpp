// The names of host directories as DOS may see them: one pass over a
// directory's entries gives the names and their types, with no status of
// any entry. A DOS program walking a tree asks for one directory several
// times (files, then subdirectories, each counted and then listed), so a
// listing is kept for the run while the directory's change time says that
// no entry came, went or was renamed since.
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "host_internal.h"

namespace host {

struct Kept {
    dev_t dev;
    ino_t ino;
    struct timespec mtime, ctime;
    std::shared_ptr<const NameList> list;
    uint64_t lastUse;
};

constexpr size_t kListingsKept = 64;
constexpr size_t kNamesKept = 131072;  // in all kept listings (some 10 MB)
// A change time must be this old before a listing read under it is kept: a
// host file system keeps times no finer than 2 seconds (FAT), so a change
// made in the same tick as the last one could leave the time as it was.
constexpr time_t kSettledSeconds = 2;

static std::vector<Kept> gKept;
static uint64_t gUses;

bool Same(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Settled(const struct timespec& changed) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return changed.tv_sec + kSettledSeconds < now.tv_sec;
}

void ForgetNames() { gKept.clear(); }

static void Keep(const std::shared_ptr<const NameList>& list) {
    size_t names = list->names.size();
    if (names > kNamesKept || !Settled(list->self.st_ctim) || !Settled(list->self.st_mtim)) return;
    for (const Kept& k : gKept) names += k.list->names.size();
    while (!gKept.empty() && (gKept.size() >= kListingsKept || names > kNamesKept)) {
        auto oldest = std::min_element(gKept.begin(), gKept.end(),
                                       [](const Kept& a, const Kept& b) { return a.lastUse < b.lastUse; });
        names -= oldest->list->names.size();
        *oldest = std::move(gKept.back());
        gKept.pop_back();
    }
    const struct stat& s = list->self;
    gKept.push_back(Kept{s.st_dev, s.st_ino, s.st_mtim, s.st_ctim, list, ++gUses});
}

std::shared_ptr<const NameList> ReadNames(int dir) {
    struct stat self;
    if (fstat(dir, &self) != 0) return nullptr;
    for (Kept& k : gKept)
        if (k.dev == self.st_dev && k.ino == self.st_ino) {
            if (Same(k.mtime, self.st_mtim) && Same(k.ctime, self.st_ctim)) {
                k.lastUse = ++gUses;
                return k.list;
            }
            k = std::move(gKept.back());
            gKept.pop_back();
            break;
        }
    // A directory held open for reading is read from its start; one held
    // only as a place (O_PATH: the lseek fails) is opened again to read.
    int fd = dir;
    std::unique_ptr<Fd> reopened;
    if (lseek(dir, 0, SEEK_SET) != 0) {
        fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        reopened = std::make_unique<Fd>(fd);
    }
    auto list = std::make_shared<NameList>();
    list->self = self;
    // The entries straight from the kernel (readdir would first ask for the
    // directory's status and flags again).
    alignas(8) char buf[32768];
    for (;;) {
        long got = syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (got < 0) return nullptr;
        if (got == 0) break;
        for (long at = 0; at < got;) {
            const struct dirent64* de = reinterpret_cast<const struct dirent64*>(buf + at);
            at += de->d_reclen;
            HostName n;
            if (!HostNameToFcb(de->d_name, n.fcb) || DeviceOf(n.fcb) != Device::None) continue;
            n.dosName = FcbToName(n.fcb);
            n.hostName = de->d_name;
            n.type = de->d_type;
            list->names.push_back(std::move(n));
        }
    }
    std::sort(list->names.begin(), list->names.end(), [](const HostName& a, const HostName& b) {
        return a.dosName != b.dosName ? a.dosName < b.dosName : a.hostName < b.hostName;
    });
    Keep(list);
    return list;
}

}  // namespace host
