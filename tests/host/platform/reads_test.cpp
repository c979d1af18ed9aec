// Reads through handles: every change to the file shows in the next read,
// whoever makes it (another host program, this process through the host,
// another DOS handle, the handle itself), and a file open in a DOS program
// never makes another program wait or fail.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "host_fixture.h"

namespace {

using Reads = HostMachine;

std::string Text(size_t n, char first) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char(first + i % 20);
    return s;
}

// The bytes a DOS read of `count` at `pos` gives.
std::string ReadAt(uint16_t h, uint32_t pos, uint16_t count) {
    uint32_t at;
    EXPECT_EQ(DosSeek(h, kSeekSet, int32_t(pos), &at), kDosOk);
    std::string buf(count, '\0');
    uint16_t done = 0;
    EXPECT_EQ(DosRead(h, buf.data(), count, &done), kDosOk);
    buf.resize(done);
    return buf;
}

void HostWrite(const std::string& path, off_t at, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
    close(fd);
}

TEST_F(Reads, ChangesFromEverywhereShow) {
    std::string text = Text(200000, 'a');
    tmp.Write("c/DATA.DBF", text);
    std::string path = tmp / "c/DATA.DBF";
    struct Case {
        const char* what;
        std::function<void(uint16_t h)> change;
        uint32_t pos;
        uint16_t count;
        std::string expect;
    };
    Case cases[] = {
        {"written by this process through the host", [&](uint16_t) { HostWrite(path, 100, "HOST"); },
         98, 8, text.substr(98, 2) + "HOST" + text.substr(104, 2)},
        {"written by another program", [&](uint16_t) {
             pid_t pid = fork();
             if (pid == 0) {
                 int fd = open(path.c_str(), O_WRONLY);
                 _exit(pwrite(fd, "CHILD", 5, 150000) == 5 ? 0 : 1);
             }
             int status;
             waitpid(pid, &status, 0);
         },
         150000, 5, "CHILD"},
        {"cut short by the host", [&](uint16_t) { ASSERT_EQ(truncate(path.c_str(), 70000), 0); },
         69990, 20, text.substr(69990, 10)},
        {"written through another DOS handle", [&](uint16_t) {
             uint16_t other, done;
             uint32_t at;
             ASSERT_EQ(DosOpen("DATA.DBF", kOpenReadWrite, &other), kDosOk);
             (void)DosSeek(other, kSeekSet, 65530, &at);  // not what this checks
             (void)DosWrite(other, "ACROSS", 6, &done);  // not what this checks
             (void)DosClose(other);  // not what this checks
         },
         65528, 10, text.substr(65528, 2) + "ACROSS" + text.substr(65536, 2)},
        {"written through the handle itself", [&](uint16_t h) {
             uint16_t done;
             uint32_t at;
             (void)DosSeek(h, kSeekSet, 199998, &at);  // not what this checks
             (void)DosWrite(h, "OWN+MORE", 8, &done);  // past the end it had
         },
         199990, 20, text.substr(199990, 8) + "OWN+MORE"},
        {"cut short through the handle itself", [&](uint16_t h) {
             uint16_t done;
             uint32_t at;
             (void)DosSeek(h, kSeekSet, 1000, &at);  // not what this checks
             (void)DosWrite(h, "", 0, &done);  // not what this checks
         },
         990, 20, text.substr(990, 10)},
    };
    for (const Case& k : cases) {
        tmp.Write("c/DATA.DBF", text);
        uint16_t h;
        ASSERT_EQ(DosOpen("DATA.DBF", kOpenReadWrite, &h), kDosOk);
        // Read all around first.
        for (uint32_t pos = 0; pos < text.size(); pos += 30000) ReadAt(h, pos, 100);
        std::string before = ReadAt(h, k.pos, k.count);
        EXPECT_EQ(before, text.substr(k.pos, k.count)) << k.what;
        k.change(h);
        EXPECT_EQ(ReadAt(h, k.pos, k.count), k.expect) << k.what;
        (void)DosClose(h);  // not what this checks
    }
}

// A handle that only reads: other readers leave it be, a writer's bytes
// show.
TEST_F(Reads, ReadOnlyHandle) {
    tmp.Write("c/R.DAT", "0123456789");
    uint16_t h;
    ASSERT_EQ(DosOpen("R.DAT", kOpenRead, &h), kDosOk);
    EXPECT_EQ(ReadAt(h, 2, 4), "2345");
    EXPECT_EQ(tmp.Read("c/R.DAT"), "0123456789");
    EXPECT_EQ(ReadAt(h, 2, 4), "2345");
    HostWrite(tmp / "c/R.DAT", 3, "xy");
    EXPECT_EQ(ReadAt(h, 2, 4), "2xy5");
    EXPECT_EQ(ReadAt(h, 8, 4), "89");
    (void)DosClose(h);  // not what this checks
}

// While a DOS program has a file open and has read it, running or stopped,
// another program opens it to write without waiting (also without
// blocking: O_NONBLOCK) and cuts it short at once.
TEST_F(Reads, OpenFileKeepsNobodyWaiting) {
    tmp.Write("c/S.DAT", "stopped");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        HostReset();
        uint16_t r;
        bool ok = DosOpen("S.DAT", kOpenRead, &r) == kDosOk && ReadAt(r, 0, 4) == "stop";
        if (write(ready[1], ok ? "y" : "n", 1) != 1) _exit(1);
        raise(SIGSTOP);
        _exit(0);
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    EXPECT_EQ(ok, 'y');
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    std::string path = tmp / "c/S.DAT";
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << strerror(errno);
    if (fd >= 0) close(fd);
    EXPECT_EQ(truncate(path.c_str(), 2), 0) << strerror(errno);
    EXPECT_EQ(tmp.Read("c/S.DAT"), "st");
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

}  // namespace
