// The host calls a usage report over a table too big for the kit's pool
// cannot do without, and nothing else: for each of LINES report lines, the
// line's record read from TABLE (65 bytes, at a place that follows no
// order, as records do in name order) and the line written to OUT with one
// write (70 bytes).
//   report_calls TABLE LINES OUT
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: report_calls TABLE LINES OUT\n");
        return 2;
    }
    int table = open(argv[1], O_RDONLY | O_CLOEXEC);
    int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    struct stat st;
    if (table < 0 || out < 0 || fstat(table, &st) != 0) {
        perror(table < 0 ? argv[1] : argv[3]);
        return 1;
    }
    const unsigned long long records = (unsigned long long)st.st_size / 65, lines = strtoull(argv[2], 0, 10);
    if (records == 0) return 1;
    char record[65], line[70] = {0};
    unsigned long long at = 0;
    for (unsigned long long i = 0; i < lines; ++i) {
        at = (at + 2654435761ull) % records;  // a stride prime to any table size of the benchmark
        if (pread(table, record, sizeof record, off_t(at * 65)) != sizeof record) return 1;
        if (pwrite(out, line, sizeof line, off_t(i * sizeof line)) != sizeof line) return 1;
    }
    close(out);
    printf("%llu lines\n", lines);
    return 0;
}
