// Writes through handles: every answer DOS gives is the host's own (the data
// seen through other handles and paths, the file's size and time, a size
// limit or a full disk met by the very write that meets it), and a write
// that has returned its count is in the file whatever ends the program.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>

#include "host_fixture.h"

namespace {

using Writes = HostMachine;

std::string Pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char('a' + i % 26);
    return s;
}

// Writes `text` in pieces of `piece` bytes; the counts DOS reported.
std::vector<uint16_t> WriteInPieces(uint16_t h, const std::string& text, size_t piece) {
    std::vector<uint16_t> counts;
    for (size_t at = 0; at < text.size(); at += piece) {
        uint16_t n = uint16_t(std::min(piece, text.size() - at)), done = 0xFFFF;
        EXPECT_EQ(DosWrite(h, text.data() + at, n, &done), kDosOk);
        counts.push_back(done);
    }
    return counts;
}

TEST_F(Writes, OtherHandlesAndPathsSeeEveryWrite) {
    uint16_t w, r, done;
    uint32_t pos;
    std::string text = Pattern(200000);
    ASSERT_EQ(DosCreate("OUT.DAT", 0, &w), kDosOk);
    WriteInPieces(w, text.substr(0, 150000), 100);
    // Another handle reads what was written, at once.
    ASSERT_EQ(DosOpen("OUT.DAT", kOpenRead, &r), kDosOk);
    char buf[300];
    ASSERT_EQ(DosSeek(r, kSeekSet, 149800, &pos), kDosOk);
    ASSERT_EQ(DosRead(r, buf, 300, &done), kDosOk);
    EXPECT_EQ(std::string(buf, done), text.substr(149800, 200));
    // The size, from this handle and from the directory.
    ASSERT_EQ(DosSeek(w, kSeekEnd, 0, &pos), kDosOk);
    EXPECT_EQ(pos, 150000u);
    WriteInPieces(w, text.substr(150000), 100);
    FindData d;
    DosSetDta(&d);
    ASSERT_EQ(DosFindFirst("OUT.DAT", 0), kDosOk);
    EXPECT_EQ(d.size, 200000u);
    // Writes through two handles at one place: the later one wins.
    ASSERT_EQ(DosSeek(w, kSeekSet, 10, &pos), kDosOk);
    WriteInPieces(w, "11111111", 4);
    uint16_t w2;
    ASSERT_EQ(DosOpen("OUT.DAT", kOpenReadWrite, &w2), kDosOk);
    ASSERT_EQ(DosSeek(w2, kSeekSet, 12, &pos), kDosOk);
    WriteInPieces(w2, "2222", 2);
    WriteInPieces(w, "333", 3);  // at 18, after w's own run
    // Reading back through the writing handle; then a truncating write.
    ASSERT_EQ(DosSeek(w, kSeekSet, 8, &pos), kDosOk);
    ASSERT_EQ(DosRead(w, buf, 16, &done), kDosOk);
    EXPECT_EQ(std::string(buf, done), text.substr(8, 2) + "11222211333" + text.substr(21, 3));
    ASSERT_EQ(DosSeek(w, kSeekSet, 100000, &pos), kDosOk);
    WriteInPieces(w, "xy", 1);
    ASSERT_EQ(DosWrite(w, "", 0, &done), kDosOk);
    ASSERT_EQ(DosSeek(w, kSeekEnd, 0, &pos), kDosOk);
    EXPECT_EQ(pos, 100002u);
    for (uint16_t h : {w, w2, r}) (void)DosClose(h);  // not what this checks
    std::string expect = text.substr(0, 100002);
    expect.replace(10, 11, "11222211333");
    expect.replace(100000, 2, "xy");
    EXPECT_EQ(tmp.Read("c/OUT.DAT"), expect);
}

// The file's time is that of the last write, not of the close, and the
// file takes the disk space its bytes need: writes go to the file as they
// are made, never held back for the close or given space set aside ahead.
TEST_F(Writes, TimeAndSpaceOfTheLastWrite) {
    uint16_t h;
    ASSERT_EQ(DosCreate("T.DAT", 0, &h), kDosOk);
    WriteInPieces(h, Pattern(1000), 10);
    time_t written = time(nullptr);
    usleep(1100000);  // writes held for the close would give a later second
    (void)DosClose(h);  // not what this checks
    struct stat st;
    ASSERT_EQ(stat((tmp / "c/T.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1000);
    EXPECT_LE(st.st_mtime, written);
    EXPECT_LE(st.st_blocks * 512, 8192);
}

// A file size limit met in the middle of the writes: the write that meets
// it gives the short count, the ones after it 0.
TEST_F(Writes, SizeLimitGivesTheShortCountAtOnce) {
    const rlim_t kLimit = 200 * 1024 + 500;
    struct rlimit saved, small;
    getrlimit(RLIMIT_FSIZE, &saved);
    small = saved;
    small.rlim_cur = kLimit;
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    uint16_t h;
    ASSERT_EQ(DosCreate("BIG.DAT", 0, &h), kDosOk);
    std::vector<uint16_t> counts = WriteInPieces(h, Pattern(210000), 1000);
    (void)DosClose(h);  // not what this checks
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    std::vector<uint16_t> expect(205, 1000);
    expect.push_back(300);
    expect.resize(210, 0);
    EXPECT_EQ(counts, expect);
    EXPECT_EQ(tmp.Read("c/BIG.DAT"), Pattern(kLimit));
}

// Runs `body` in a child process; its wait status.
int InChild(const std::function<void()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// A full disk (a small tmpfs, where the test may mount one): the counts are
// those of the host's own writes on the same disk.
TEST_F(Writes, FullDiskGivesTheShortCountAtOnce) {
    std::string text = Pattern(400000);
    std::string mnt = tmp / "disk";
    tmp.MakeDir("disk");
    tmp.Write("counts", "");
    auto fill = [&](bool dos) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0)
            _exit(77);
        std::vector<uint16_t> counts;
        if (dos) {
            setenv("DOSDRIVE_C", mnt.c_str(), 1);
            HostReset();
            uint16_t h;
            if (DosCreate("FULL.DAT", 0, &h) != kDosOk) _exit(1);
            counts = WriteInPieces(h, text, 1000);
            (void)DosClose(h);  // not what this checks
        } else {
            int fd = open((mnt + "/FULL.DAT").c_str(), O_WRONLY | O_CREAT, 0644);
            for (size_t at = 0; at < text.size(); at += 1000) {
                ssize_t n = write(fd, text.data() + at, 1000);
                counts.push_back(uint16_t(n < 0 ? 0 : n));
            }
            close(fd);
        }
        FILE* f = fopen((tmp / "counts").c_str(), "ab");
        for (uint16_t c : counts) fprintf(f, "%u ", c);
        fprintf(f, "| %s\n", tmp.Read("disk/FULL.DAT") == text.substr(0, tmp.Read("disk/FULL.DAT").size()) ? "ok" : "bad");
        fclose(f);
        _exit(0);
    };
    int host = InChild([&] { fill(false); });
    if (WIFEXITED(host) && WEXITSTATUS(host) == 77) GTEST_SKIP() << "no tmpfs to mount here";
    ASSERT_TRUE(WIFEXITED(host) && WEXITSTATUS(host) == 0);
    int dos = InChild([&] { fill(true); });
    ASSERT_TRUE(WIFEXITED(dos) && WEXITSTATUS(dos) == 0);
    std::string lines = tmp.Read("counts");
    size_t cut = lines.find('\n');
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(lines.substr(cut + 1), lines.substr(0, cut + 1));
    EXPECT_NE(lines.find(" 0 "), std::string::npos);  // the disk did fill up
    EXPECT_NE(lines.find("| ok"), std::string::npos);
}

// The program's end, and any signal that ends the process once writes have
// returned their counts (a pipe closed under it, a crash, an abort, a kill),
// leave every byte written in the file.
TEST_F(Writes, NothingLostAtTheEnd) {
    std::string text = Pattern(4000);
    uint16_t h;
    ASSERT_EQ(DosCreate("EXIT.DAT", 0, &h), kDosOk);
    WriteInPieces(h, text, 50);
    EXPECT_THROW(DosExit(0), HostProgramEnd);
    EXPECT_EQ(tmp.Read("c/EXIT.DAT"), text);

    for (int sig : {SIGKILL, SIGPIPE, SIGSEGV, SIGABRT, SIGALRM, SIGUSR1, SIGTERM}) {
        int status = InChild([&] {
            signal(sig, SIG_DFL);
            HostReset();
            uint16_t k;
            if (DosCreate("SIGNAL.DAT", 0, &k) != kDosOk) _exit(1);
            for (uint16_t count : WriteInPieces(k, text, 40))
                if (count != 40) _exit(1);
            kill(getpid(), sig);
            _exit(2);
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig);
        EXPECT_EQ(tmp.Read("c/SIGNAL.DAT"), text) << strsignal(sig);
    }
}

}  // namespace
