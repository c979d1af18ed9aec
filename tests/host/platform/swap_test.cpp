// The drive as a boundary while another process works against it: an entry
// the programs use is swapped again and again (renameat2 RENAME_EXCHANGE)
// with a symbolic link leading out of the drive, a file for a file and the
// data directory for a directory, while FOLDLOG, BRISDAL and MORWINGE run.
// Whatever each run makes of it, nothing outside the drive changes.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "subprocess.h"

namespace {

std::string LogLines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        char line[64];
        snprintf(line, sizeof line, "%-50s\r\n", ("C:\\BIN\\P" + std::to_string(i % 7) + ".EXE").c_str());
        text += line;
    }
    return text;
}

// A child process that swaps `dir`/`a` with `dir`/`b` until it is killed.
pid_t StartSwapping(const std::string& dir, const char* a, const char* b) {
    // The file system must exchange entries, or the test tests nothing.
    int dirFd = open(dir.c_str(), O_PATH | O_DIRECTORY);
    bool exchanges = renameat2(dirFd, a, dirFd, b, RENAME_EXCHANGE) == 0 &&
                     renameat2(dirFd, a, dirFd, b, RENAME_EXCHANGE) == 0;
    close(dirFd);
    if (!exchanges) {
        ADD_FAILURE() << "renameat2 RENAME_EXCHANGE failed in " << dir << ": " << strerror(errno);
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(dir.c_str(), O_PATH | O_DIRECTORY);
        for (;;) renameat2(fd, a, fd, b, RENAME_EXCHANGE);
    }
    return pid;
}

void StopSwapping(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Every entry below `dir` with its permissions, its DOS attribute and its
// bytes (links as their text).
std::string Snapshot(const std::string& dir) {
    std::string s;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        s += e.path().string() + "\n";
        if (e.is_symlink()) {
            s += "-> " + std::filesystem::read_symlink(e.path()).string() + "\n";
            continue;
        }
        struct stat st;
        if (lstat(e.path().c_str(), &st) == 0) s += "mode " + std::to_string(st.st_mode & 07777) + "\n";
        char attrib[64];
        ssize_t n = getxattr(e.path().c_str(), "user.DOSATTRIB", attrib, sizeof attrib);
        if (n > 0) s += "attrib " + std::string(attrib, size_t(n)) + "\n";
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            s += std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
        }
    }
    return s;
}

class Swaps : public ::testing::Test {
protected:
    TempDir tmp;
    std::string drive = tmp / "c";
    std::string data = tmp / "c/DATA";
    std::map<std::string, std::string> env = {{"DOSDRIVE_C", tmp / "c"}, {"DOSCLOCK", "1994-03-16 10:00:00"}};

    void SetUp() override {
        tmp.Write("c/H_MERV.INF", "C:\\DATA\r\n");
        for (int i = 0; i < 7; ++i) tmp.Write("c/BIN/P" + std::to_string(i) + ".EXE", "program");
        tmp.Write("c/DATA/QUARVEN.DAT", LogLines(40));
        // Outside: a file and a directory the links lead to.
        tmp.Write("out/victim.txt", "must stay as it is");
        tmp.MakeDir("out/vdir");
        ASSERT_EQ(symlink("../../out/victim.txt", (data + "/.filelink").c_str()), 0);
        ASSERT_EQ(symlink("../out/vdir", (drive + "/.dirlink").c_str()), 0);
        // Every file the swaps name exists once before they start.
        ASSERT_EQ(Run(FOLDLOG_PROGRAM, {}).exitCode, 0);
        ASSERT_EQ(Run(BRISDAL_PROGRAM, {"*.EXE"}).exitCode, 0);
        ASSERT_EQ(Run(MORWINGE_PROGRAM, {"/N"}).exitCode, 0);
        ASSERT_TRUE(std::filesystem::exists(data + "/BRISDAL.EX_"));
        ASSERT_TRUE(std::filesystem::exists(data + "/STATS.TXT"));
    }

    // A new log in the data directory, wherever it stands just now (by its
    // descriptor: the test itself must not write through a swapped link).
    void WriteLog() {
        int dir = open(data.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
        if (dir < 0) return;
        int fd = openat(dir, "QUARVEN.DAT", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
        std::string log = LogLines(40);
        if (fd >= 0 && write(fd, log.data(), log.size()) < 0) ADD_FAILURE() << "log not written";
        if (fd >= 0) close(fd);
        close(dir);
    }

    ChildResult Run(const char* program, const std::vector<std::string>& args) {
        return RunChild(program, args, env);
    }

    // Runs `program` `times` over, with a new log for FOLDLOG each time.
    void RunMany(const char* program, const std::vector<std::string>& args, int times) {
        for (int i = 0; i < times; ++i) {
            if (std::string(program) == FOLDLOG_PROGRAM) WriteLog();
            EXPECT_NE(Run(program, args).exitCode, -1) << program << " did not end by itself";
        }
    }
};

struct Swap {
    const char* what;
    std::string dir;  // below the temporary directory
    const char* a;
    const char* b;
};

TEST_F(Swaps, NothingOutsideTheDriveChanges) {
    std::string before = Snapshot(tmp / "out");
    const Swap swaps[] = {
        {"the usage table", "c/DATA", "DAVENOLK.DBF", ".filelink"},
        {"the unused list", "c/DATA", "BRISDAL.EX_", ".filelink"},
        {"the report", "c/DATA", "STATS.TXT", ".filelink"},
        {"the data directory", "c", "DATA", ".dirlink"},
    };
    struct Program {
        const char* path;
        std::vector<std::string> args;
    } programs[] = {{FOLDLOG_PROGRAM, {}}, {BRISDAL_PROGRAM, {"*.EXE"}}, {MORWINGE_PROGRAM, {"/N"}}};
    for (const Swap& s : swaps) {
        pid_t swapper = StartSwapping(tmp / s.dir, s.a, s.b);
        for (const Program& p : programs) {
            RunMany(p.path, p.args, 15);
            EXPECT_EQ(Snapshot(tmp / "out"), before)
                << std::filesystem::path(p.path).filename() << ", swapping " << s.what;
        }
        StopSwapping(swapper);
        EXPECT_EQ(tmp.Read("out/victim.txt"), "must stay as it is") << "swapping " << s.what;
    }
}

}  // namespace
