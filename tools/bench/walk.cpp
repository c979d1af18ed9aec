// A plain tree walker for the finder's benchmark: every entry of every
// directory read once (readdir) and its status read once (fstatat), files
// counted and their sizes added up. What any program that lists a tree
// with file sizes has to do at the least.
//   walk DIR
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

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

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: walk DIR\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    Walk(fd);
    printf("%llu files, %llu bytes\n", gFiles, gBytes);
    return 0;
}
