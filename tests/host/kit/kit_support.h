// The kit's tests' oracles: their command lines and the tables Perl's XBase
// makes (the checking support they share with the benchmark is kit_check.h).
#pragma once

#include <string>
#include <vector>

#include "kit_check.h"

namespace kittest {

// Runs a command with `input` on its stdin; its stdout, and its exit status in
// *status when given.
std::string RunCommand(const std::string& command, const std::string& input, int* status = nullptr);
std::string PerlOracle();    // "perl .../xbase_oracle.pl"
std::string Xbase64Oracle(); // path of kit_xbase64_oracle, "" when not built

// One table for the Perl oracle to create: field specs "NAME:T:LEN:DEC" and
// rows of values (mark "*" or "-" first).
struct TableSpec {
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> rows;
};
// Makes the table with Perl's XBase at `hostPath`; true when Perl succeeded.
bool PerlCreateTable(const std::string& hostPath, const TableSpec& spec);

}  // namespace kittest
