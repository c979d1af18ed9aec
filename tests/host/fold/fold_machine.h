// A throw-away DOS machine for FOLDLOG's tests: drive C: in a temporary
// directory, the system file naming C:\USAGE, access logs written as the
// logger writes them, usage tables made by Perl's XBase, and runs of the
// host programs.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "subprocess.h"

// One line of the access log: the name blank-padded to 50, CR LF.
std::string LogLine(const std::string& name);
std::string LogLines(const std::vector<std::string>& names);

// A usage record as stored: the name with its trailing blanks removed, HITS
// as text without blanks.
struct Row {
    bool deleted = false;
    std::string name;
    std::string hits;
    std::string date;
    bool operator==(const Row& o) const {
        return deleted == o.deleted && name == o.name && hits == o.hits && date == o.date;
    }
};
std::ostream& operator<<(std::ostream& os, const Row& r);

class FoldMachine {
public:
    FoldMachine();
    // Host path of C:\USAGE\<name>.
    std::string Usage(const std::string& name) const { return tmp / ("c/USAGE/" + name); }
    bool Has(const std::string& name) const;
    // Names in C:\USAGE, sorted.
    std::vector<std::string> Files() const;
    std::string Read(const std::string& name) const { return tmp.Read("c/USAGE/" + name); }
    void Write(const std::string& name, const std::string& bytes) const { tmp.Write("c/USAGE/" + name, bytes); }
    void Append(const std::string& name, const std::string& bytes) const;
    // Drive C: made a copy of `model`'s, files and directories.
    void CopyDrive(const FoldMachine& model) const;

    // DAVENOLK.DBF made by Perl's XBase: FILE_NAME C 50, HITS N 6, DATE D 8
    // and `extraFields` ("NOTE:C:10"), rows in the oracle's form (see
    // tests/host/kit/xbase_oracle.pl: "-" or "*", then the values, tabs between).
    void MakeTable(const std::vector<std::string>& rows, const std::string& extraFields = "") const;
    // The table read byte by byte (a checked header, records up to the count).
    std::vector<Row> Table() const;
    // The table read by Perl's XBase: "mark|name|hits|date" lines.
    std::vector<std::string> PerlTable() const;
    // Active names and their HITS.
    std::map<std::string, std::string> Hits() const;

    // The fold on date `date` (DOSCLOCK) with `env` added: the shipped
    // program, or its test build when `env` sets FOLDSTOP, FOLDSLOTS or FOLDGROW.
    ChildResult Fold(const std::map<std::string, std::string>& env = {},
                     const std::string& date = "1994-03-16") const;
    // Brisdal (`tail`) and Morwinge (`tail`) on this drive.
    ChildResult Brisdal(const std::string& tail) const;
    ChildResult Morwinge(const std::string& tail) const;
    // The same runs, to be started together (RunTogether).
    ChildSpec FoldRun(const std::map<std::string, std::string>& env = {},
                      const std::string& date = "1994-03-16") const;
    ChildSpec BrisdalRun(const std::string& tail) const;
    ChildSpec MorwingeRun(const std::string& tail) const;

    TempDir tmp;
};

// Output lines of a run, CR and trailing blanks removed.
std::vector<std::string> Lines(const std::string& out);
