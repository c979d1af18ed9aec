// Tree walkers for the finder's benchmark.
//   walk DIR
//       every entry of every directory read once (readdir) and its status
//       read once (fstatat), files counted and their sizes added up: what
//       any program that lists a tree with file sizes has to do at the least.
//   walk --listings DIR EXT TABLE OUT
//       the host calls the finder's own listings imply, and nothing else:
//       each directory's names read once, and the status and the DOS
//       attribute (user.DOSATTRIB) of every entry once (the subdirectory
//       passes return files too, so every entry is looked at); then its
//       record reads (one per used file: 65 bytes from TABLE, at places in
//       no order) and its list lines (one per unused file: 82 bytes to
//       OUT), every second file being used, as in the benchmark's tree.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <errno.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#if !defined(SYS_getxattrat) && (defined(__x86_64__) || defined(__aarch64__))
#define SYS_getxattrat 464
#endif

#include <string>
#include <vector>

static unsigned long long gFiles, gBytes;

static void Walk(int dirFd) {
    DIR* d = fdopendir(dirFd);
    if (!d) {
        close(dirFd);
        return;
    }
    while (struct dirent* de = readdir(d)) {
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0) continue;
        struct stat st;
        if (fstatat(dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            int sub = openat(dirfd(d), de->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0) Walk(sub);
        } else if (S_ISREG(st.st_mode)) {
            ++gFiles;
            gBytes += (unsigned long long)st.st_size;
        }
    }
    closedir(d);
}

struct Listings {
    const char* ext;
    int table, out;
    off_t outAt;
    unsigned long long records;  // in TABLE
    unsigned long long at;       // the record read last
};
static Listings gL;

// user.DOSATTRIB of a name in a directory, as the host backend reads it:
// getxattrat where the kernel has it, else the entry opened.
static void Attribute(int dir, const char* name, char* value, size_t size) {
#ifdef SYS_getxattrat
    static bool none = false;
    if (!none) {
        struct {
            unsigned long long value;
            unsigned size, flags;
        } args = {(unsigned long long)(uintptr_t)value, (unsigned)size, 0};
        if (syscall(SYS_getxattrat, dir, name, AT_SYMLINK_NOFOLLOW, "user.DOSATTRIB", &args, sizeof args) >= 0 ||
            (errno != ENOSYS && errno != EPERM && errno != EINVAL))
            return;
        none = true;
    }
#endif
    int fd = openat(dir, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    fgetxattr(fd, "user.DOSATTRIB", value, size);
    close(fd);
}

static bool Matches(const std::string& name) {
    size_t n = name.size(), e = strlen(gL.ext);
    return n > e && strcasecmp(name.c_str() + n - e, gL.ext) == 0;
}

static void WalkListings(int dirFd) {
    DIR* d = fdopendir(dirFd);
    if (!d) {
        close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (struct dirent* de = readdir(d))
        if (strcmp(de->d_name, ".") != 0 && strcmp(de->d_name, "..") != 0) names.push_back(de->d_name);
    const int fd = dirfd(d);
    std::vector<std::string> subdirectories;
    for (const std::string& n : names) {
        struct stat st;
        if (fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        char value[64];
        Attribute(fd, n.c_str(), value, sizeof value);
        if (S_ISDIR(st.st_mode)) subdirectories.push_back(n);
        if (Matches(n) && S_ISREG(st.st_mode)) {
                char record[65], line[82] = {0};
                ++gFiles;
                gBytes += (unsigned long long)st.st_size;
                if (gFiles % 2 == 0) {
                    gL.at = (gL.at + 2654435761ull) % gL.records;  // in no order, as lookups are
                    if (pread(gL.table, record, sizeof record, off_t(gL.at * 65)) != sizeof record) {
                        perror("table");
                        exit(1);
                    }
                } else if (pwrite(gL.out, line, sizeof line, gL.outAt) == sizeof line) {
                    gL.outAt += 82;
                }
        }
    }
    for (const std::string& n : subdirectories) {
        int sub = openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (sub >= 0) WalkListings(sub);
    }
    closedir(d);
}

int main(int argc, char** argv) {
    bool listings = argc == 6 && strcmp(argv[1], "--listings") == 0;
    if (argc != 2 && !listings) {
        fprintf(stderr, "usage: walk DIR | walk --listings DIR EXT TABLE OUT\n");
        return 2;
    }
    const char* dir = argv[listings ? 2 : 1];
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        perror(dir);
        return 1;
    }
    if (listings) {
        gL.ext = argv[3];
        gL.table = open(argv[4], O_RDONLY | O_CLOEXEC);
        gL.out = open(argv[5], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        struct stat st;
        if (gL.table < 0 || gL.out < 0 || fstat(gL.table, &st) != 0) {
            perror(gL.table < 0 ? argv[4] : argv[5]);
            return 1;
        }
        gL.records = (unsigned long long)st.st_size / 65;
        if (gL.records == 0) return 1;
        WalkListings(fd);
        close(gL.out);
    } else {
        Walk(fd);
    }
    printf("%llu files, %llu bytes\n", gFiles, gBytes);
    return 0;
}
