// A throw-away DOS machine for Brisdal's tests: drives C: and D: as temporary
// host directories, the system file naming C:\USAGE, usage tables written
// byte by byte, and runs of the host program (as a subprocess, or in-process
// where a test must look at the drive state the run leaves behind).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "subprocess.h"

struct UsageRecord {
    std::string fileName;  // stored blank-padded (or cut) to the field width
    bool deleted = false;
    int hits = 1;
    std::string date = "19940316";
};

struct TableShape {
    uint8_t version = 3;           // 2 makes a table the kit refuses
    uint8_t fileNameWidth = 50;
};

// Writes a dBASE III table: FILE_NAME C, HITS N 6, DATE D 8.
void WriteUsageTable(const std::string& hostPath, const std::vector<UsageRecord>& records,
                     TableShape shape = TableShape());

struct RunResult {
    int exitCode = -1;
    std::vector<std::string> screen;  // 25 rows, trailing blanks removed
    const std::string& Row(int row) const { return screen.at(size_t(row)); }
};

class FinderMachine {
public:
    FinderMachine();
    FinderMachine(const FinderMachine&) = delete;
    FinderMachine& operator=(const FinderMachine&) = delete;

    // Host path of a DOS path such as "C:\\DOS\\FORMAT.COM".
    std::string Host(const std::string& dosPath) const;

    // A file of `size` bytes (sparse) with the given DOS attributes (hidden,
    // system through user.DOSATTRIB, read-only through the write permission).
    void File(const std::string& dosPath, uint64_t size = 0, uint8_t attrib = 0);
    void Dir(const std::string& dosPath, uint8_t attrib = 0);
    void Remove(const std::string& dosPath);
    bool Exists(const std::string& dosPath) const;
    std::string Read(const std::string& dosPath) const;
    void Write(const std::string& dosPath, const std::string& bytes);
    // Names of the entries of a DOS directory, sorted.
    std::vector<std::string> List(const std::string& dosDir) const;

    // C:\USAGE\DAVENOLK.DBF.
    void Table(const std::vector<UsageRecord>& records, TableShape shape = TableShape());

    // The host program with `tail` as its one argument (nothing when empty),
    // keys scripted through DOSKEYS when given.
    RunResult Run(const std::string& tail, const std::string& keys = "") const;

    // The same run in this process, after `prepare` has set up the current
    // drive and directories; `after` then sees the machine as the run left it.
    template <class Prepare, class After>
    RunResult RunHere(const std::string& tail, const std::string& keys, Prepare prepare,
                      After after) const;

    TempDir tmp;
    std::string root = tmp.path();  // temporary directory holding the drives
    std::string screenFile;

private:
    void ExportEnvironment(const std::string& keys) const;
    RunResult RunInProcess(const std::string& tail, const std::string& keys, void (*prepare)(void*),
                           void* prepareArg, void (*after)(void*), void* afterArg) const;
    RunResult ReadScreen(int exitCode) const;
};

template <class Prepare, class After>
RunResult FinderMachine::RunHere(const std::string& tail, const std::string& keys, Prepare prepare,
                                 After after) const {
    return RunInProcess(
        tail, keys, [](void* p) { (*static_cast<Prepare*>(p))(); }, &prepare,
        [](void* a) { (*static_cast<After*>(a))(); }, &after);
}

// Full-name line of the unused list: the name blank-padded to `width`, CR LF.
std::string ListLine(const std::string& fullName, size_t width);
// The list line of a file: 79 columns in the root, 80 elsewhere.
std::string ListLine(const std::string& fullName);

// The key and record number of every entry of an NDX file, in index order,
// read by Perl's XBase::Index (an independent reader): "KEY|RECNO" lines.
std::vector<std::string> IndexEntries(const std::string& hostPath);
