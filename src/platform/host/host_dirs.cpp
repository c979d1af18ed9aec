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
constexpr size_t kScratchKept = 4096;  // names a listing's scratch room keeps between directories
// A change time must be this old before a listing read under it is kept: a
// host file system keeps times no finer than 2 seconds (FAT), so a change
// made in the same tick as the last one could leave the time as it was.
constexpr time_t kSettledSeconds = 2;

static std::vector<Kept> gKept;
static size_t gKeptNames;  // in all of them
static size_t gLastKept;   // the one found last: a program asks for one directory several times in a row
static uint64_t gUses;

bool Same(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Settled(const struct timespec& changed) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return changed.tv_sec + kSettledSeconds < now.tv_sec;
}

void ForgetNames() {
    gKept.clear();
    gKeptNames = 0;
}

static void Drop(Kept& k) {
    gKeptNames -= k.list->names.size();
    k = std::move(gKept.back());
    gKept.pop_back();
}

static void Keep(const std::shared_ptr<const NameList>& list) {
    size_t names = list->names.size();
    if (names > kNamesKept || !Settled(list->self.st_ctim) || !Settled(list->self.st_mtim)) return;
    while (!gKept.empty() && (gKept.size() >= kListingsKept || gKeptNames + names > kNamesKept))
        Drop(*std::min_element(gKept.begin(), gKept.end(),
                               [](const Kept& a, const Kept& b) { return a.lastUse < b.lastUse; }));
    const struct stat& s = list->self;
    gKept.push_back(Kept{s.st_dev, s.st_ino, s.st_mtim, s.st_ctim, list, ++gUses});
    gKeptNames += names;
    gLastKept = gKept.size() - 1;
}

std::shared_ptr<const NameList> ReadNames(int dir) {
    struct stat self;
    if (fstat(dir, &self) != 0) return nullptr;
    if (gLastKept >= gKept.size() || gKept[gLastKept].dev != self.st_dev || gKept[gLastKept].ino != self.st_ino)
        for (gLastKept = 0; gLastKept < gKept.size(); ++gLastKept)
            if (gKept[gLastKept].dev == self.st_dev && gKept[gLastKept].ino == self.st_ino) break;
    if (gLastKept < gKept.size()) {
        Kept& k = gKept[gLastKept];
        if (Same(k.mtime, self.st_mtim) && Same(k.ctime, self.st_ctim)) {
            k.lastUse = ++gUses;
            return k.list;
        }
        Drop(k);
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
    // The names are gathered in a scratch list that keeps its room from one
    // directory to the next, sorted there by position, and copied once into
    // a list of their exact number.
    static std::vector<HostName> read;
    struct NameOrder {
        uint64_t high;
        uint32_t low, at;
    };
    static std::vector<NameOrder> order;
    read.clear();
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
            // An 8.3 host name is its DOS name in upper case.
            HostName& n = read.emplace_back();
            if (!HostNameToFcb(de->d_name, n.fcb, n.dosName.text) || DeviceOf(n.fcb) != Device::None) {
                read.pop_back();
                continue;
            }
            memcpy(n.hostName.text, de->d_name, strnlen(n.dosName.text, sizeof n.dosName.text));
            n.type = de->d_type;
        }
    }
    // Sorted by DOS name as two numbers that order as its first 12
    // characters do (the 13th is always the NUL), by host name among equal ones.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a name's first character is its lowest byte");
    order.clear();
    for (uint32_t i = 0; i < read.size(); ++i) {
        uint64_t high;
        uint32_t low;
        memcpy(&high, read[i].dosName.text, 8);
        memcpy(&low, read[i].dosName.text + 8, 4);
        order.push_back({__builtin_bswap64(high), __builtin_bswap32(low), i});
    }
    std::sort(order.begin(), order.end(), [](const NameOrder& a, const NameOrder& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        return read[a.at].hostName < read[b.at].hostName;
    });
    auto list = std::make_shared<NameList>();
    list->self = self;
    list->names.reserve(read.size());
    for (const NameOrder& o : order) list->names.push_back(read[o.at]);
    // A huge directory's room is not kept for the rest of the run.
    if (read.capacity() > kScratchKept) {
        read = std::vector<HostName>();
        order = std::vector<NameOrder>();
    }
    Keep(list);
    return list;
}

}  // namespace host
