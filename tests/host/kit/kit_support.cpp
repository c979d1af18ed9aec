// Helpers of the kit's tests: the oracles' command lines and Perl's tables.
#include "kit_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace kittest {

std::string RunCommand(const std::string& command, const std::string& input, int* status) {
    char inName[] = "/tmp/kitinXXXXXX";
    int fd = mkstemp(inName);
    if (fd < 0) std::abort();
    if (!input.empty() && write(fd, input.data(), input.size()) != ssize_t(input.size())) std::abort();
    close(fd);
    std::string full = command + " < '" + inName + "'";
    FILE* pipe = popen(full.c_str(), "r");
    std::string out;
    char buffer[65536];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    int rc = pipe ? pclose(pipe) : -1;
    unlink(inName);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string PerlOracle() { return std::string("perl '") + KIT_TEST_DIR + "/xbase_oracle.pl'"; }

std::string Xbase64Oracle() {
#ifdef KIT_XBASE64_ORACLE
    return KIT_XBASE64_ORACLE;
#else
    return "";
#endif
}

bool PerlCreateTable(const std::string& hostPath, const TableSpec& spec) {
    std::string fields;
    for (const auto& f : spec.fields) fields += (fields.empty() ? "" : ",") + f;
    std::string input;
    for (const auto& row : spec.rows) {
        for (size_t i = 0; i < row.size(); ++i) input += (i ? "\t" : "") + row[i];
        input += "\n";
    }
    int status = 0;
    RunCommand(PerlOracle() + " create '" + hostPath + "' '" + fields + "'", input, &status);
    return status == 0;
}

}  // namespace kittest
