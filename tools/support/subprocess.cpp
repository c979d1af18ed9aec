// Child processes and temporary directories for host tests.
#include "subprocess.h"

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A child started and not yet waited for: its pid and the read end of its
// stdout.
struct Started {
    pid_t pid = -1;
    int out = -1;
};

// Forks `spec`; with a barrier (a pipe), the child waits until every write
// end of it is closed (read gives end of file) before it executes the program.
Started Start(const ChildSpec& spec, const std::string& cwd, const int* barrier) {
    Started s;
    int pipefd[2];
    if (pipe(pipefd) != 0) return s;
    std::vector<std::string> argStore{spec.program};
    argStore.insert(argStore.end(), spec.args.begin(), spec.args.end());
    std::vector<std::string> envStore{"PATH=/usr/bin:/bin"};
    for (const auto& [k, v] : spec.env) envStore.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (auto& a : argStore) argv.push_back(a.data());
    for (auto& e : envStore) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        close(pipefd[1]);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        if (spec.user >= 0 && (setgroups(0, nullptr) != 0 || setgid(gid_t(spec.user)) != 0 ||
                               setuid(uid_t(spec.user)) != 0))
            _exit(127);
        if (barrier) {
            close(barrier[1]);
            char c;
            while (read(barrier[0], &c, 1) > 0) {
            }
            close(barrier[0]);
        }
        execve(spec.program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(pipefd[1]);
    s.pid = pid;
    s.out = pipefd[0];
    return s;
}

ChildResult Finish(const Started& s, std::string readAlready = std::string()) {
    ChildResult r;
    r.out = std::move(readAlready);
    if (s.pid < 0) return r;
    char buf[4096];
    ssize_t n;
    while ((n = read(s.out, buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
    close(s.out);
    int status = 0;
    waitpid(s.pid, &status, 0);
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    return r;
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& cwd) {
    return Finish(Start({program, args, env}, cwd, nullptr));
}

static std::vector<Started> StartTogether(const std::vector<ChildSpec>& children) {
    int barrier[2];
    if (pipe(barrier) != 0) return std::vector<Started>(children.size());
    std::vector<Started> started;
    for (const ChildSpec& c : children) started.push_back(Start(c, "", barrier));
    close(barrier[0]);
    close(barrier[1]);  // every child goes on at once
    return started;
}

std::vector<ChildResult> RunTogether(const std::vector<ChildSpec>& children) {
    std::vector<ChildResult> results;
    for (const Started& s : StartTogether(children)) results.push_back(Finish(s));
    return results;
}

RunningChildren::RunningChildren(const std::vector<ChildSpec>& children) {
    for (const Started& s : StartTogether(children)) {
        pids_.push_back(s.pid);
        outs_.push_back(s.out);
        read_.emplace_back();
    }
}

RunningChildren::~RunningChildren() { Finish(); }

bool RunningChildren::WaitForLine(size_t child, const std::string& line) {
    std::string& got = read_.at(child);
    size_t from = 0;
    for (;;) {
        for (size_t end; (end = got.find('\n', from)) != std::string::npos; from = end + 1) {
            std::string text = got.substr(from, end - from);
            while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
            if (text == line) return true;
        }
        char buf[4096];
        ssize_t n = outs_[child] < 0 ? 0 : read(outs_[child], buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, size_t(n));
    }
}

std::vector<ChildResult> RunningChildren::Finish() {
    std::vector<ChildResult> results;
    for (size_t i = 0; i < pids_.size(); ++i) {
        results.push_back(::Finish(Started{pids_[i], outs_[i]}, std::move(read_[i])));
        pids_[i] = outs_[i] = -1;
    }
    return results;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hosttest.XXXXXX").string();
    if (mkdtemp(tmpl.data())) path_ = tmpl;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    // Give back write permission first: tests make read-only entries.
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
        if (!e.is_symlink()) chmod(e.path().c_str(), 0755);
    std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& rel, const std::string& content) const {
    std::filesystem::path p = std::filesystem::path(path_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

void TempDir::MakeDir(const std::string& rel) const {
    std::filesystem::create_directories(std::filesystem::path(path_) / rel);
}

std::string TempDir::Read(const std::string& rel) const {
    std::ifstream f(std::filesystem::path(path_) / rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
