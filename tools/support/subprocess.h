// Running a host program as a child process for tests that cannot run
// in-process (the program ends itself through DosExit).
#pragma once

#include <map>
#include <string>
#include <vector>

struct ChildResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    std::string out;    // everything it wrote to stdout
};

// Runs `program` with `args` and an environment of just PATH plus `env`,
// in the working directory `cwd` (unchanged when empty).
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& cwd = "");

// One child of RunTogether.
struct ChildSpec {
    std::string program;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int user = -1;  // a user (and group) id the child runs as, when not -1
};
// Starts every child, then lets them all execute their programs at the same
// instant; the results in the order given. Their outputs are read one after
// another (a few KB each fit the pipes).
std::vector<ChildResult> RunTogether(const std::vector<ChildSpec>& children);

// Children started together as RunTogether starts them, while the test
// goes on: WaitForLine reads a child's output up to a line that is `line`
// (trailing CR and blanks aside; false when the child ends first), Finish
// waits for them all and gives their whole outputs.
class RunningChildren {
public:
    explicit RunningChildren(const std::vector<ChildSpec>& children);
    ~RunningChildren();
    RunningChildren(const RunningChildren&) = delete;
    RunningChildren& operator=(const RunningChildren&) = delete;
    bool WaitForLine(size_t child, const std::string& line);
    std::vector<ChildResult> Finish();

private:
    std::vector<int> pids_, outs_;
    std::vector<std::string> read_;
};

// A fresh empty directory under the system's temporary directory, removed
// with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Path of `rel` below the directory; Write creates the parent directories.
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
    void Write(const std::string& rel, const std::string& content) const;
    void MakeDir(const std::string& rel) const;
    std::string Read(const std::string& rel) const;

private:
    std::string path_;
};
