// The throw-away DOS machine of FOLDLOG's tests.
#include "fold_machine.h"

#include <stdint.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

uint32_t Get(const std::string& s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | uint8_t(s.at(at + size_t(i)));
    return v;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string RunShell(const std::string& command, const std::string& input) {
    std::string inputFile = std::filesystem::temp_directory_path() / ("foldin." + std::to_string(getpid()));
    std::ofstream(inputFile, std::ios::binary) << input;
    FILE* p = popen((command + " < " + inputFile).c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + command);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    std::filesystem::remove(inputFile);
    if (status != 0) throw std::runtime_error(command + " failed");
    return out;
}

}  // namespace

std::string LogLine(const std::string& name) {
    std::string line = name.substr(0, std::min<size_t>(name.size(), 50));
    line.resize(50, ' ');
    return line + "\r\n";
}

std::string LogLines(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += LogLine(n);
    return text;
}

std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << (r.deleted ? "*" : " ") << r.name << "|" << r.hits << "|" << r.date;
}

FoldMachine::FoldMachine() {
    tmp.Write("c/H_MERV.INF", "C:\\USAGE\r\n");
    tmp.MakeDir("c/USAGE");
}

bool FoldMachine::Has(const std::string& name) const { return std::filesystem::exists(Usage(name)); }

std::vector<std::string> FoldMachine::Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp / "c/USAGE"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void FoldMachine::Append(const std::string& name, const std::string& bytes) const {
    std::ofstream(Usage(name), std::ios::binary | std::ios::app) << bytes;
}

void FoldMachine::CopyDrive(const FoldMachine& model) const {
    std::filesystem::copy(model.tmp / "c", tmp / "c",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

void FoldMachine::MakeTable(const std::vector<std::string>& rows, const std::string& extraFields) const {
    std::string fields = "FILE_NAME:C:50:0,HITS:N:6:0,DATE:D:8:0";
    if (!extraFields.empty()) fields += "," + extraFields;
    std::string input;
    for (const std::string& r : rows) input += r + "\n";
    RunShell("perl " + Quote(XBASE_ORACLE) + " create " + Quote(Usage("DAVENOLK.DBF")) + " " + fields, input);
}

std::vector<Row> FoldMachine::Table() const {
    std::string t = Read("DAVENOLK.DBF");
    if (t.size() < 32 || t[0] != 3) throw std::runtime_error("DAVENOLK.DBF: not a dBASE III table");
    uint32_t count = Get(t, 4, 4);
    uint32_t headerLength = Get(t, 8, 2), recordLength = Get(t, 10, 2);
    if (t.size() < headerLength + count * recordLength) throw std::runtime_error("DAVENOLK.DBF: cut short");
    std::vector<Row> rows;
    for (uint32_t r = 0; r < count; ++r) {
        std::string rec = t.substr(headerLength + r * recordLength, recordLength);
        Row row;
        row.deleted = rec[0] == '*';
        row.name = rec.substr(1, 50);
        row.name.erase(row.name.find_last_not_of(' ') + 1);
        row.hits = Trim(rec.substr(51, 6));
        row.date = rec.substr(57, 8);
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> FoldMachine::PerlTable() const {
    std::string script =
        "use XBase; my $t = XBase->new(shift) or die XBase->errstr;"
        "for my $i (0 .. $t->last_record) { my @r = $t->get_record($i);"
        " $r[1] =~ s/ +$//; print join(q(|), @r), \"\\n\" }";
    std::istringstream in(RunShell("perl -e " + Quote(script) + " " + Quote(Usage("DAVENOLK.DBF")), ""));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::map<std::string, std::string> FoldMachine::Hits() const {
    std::map<std::string, std::string> hits;
    for (const Row& r : Table()) {
        if (r.deleted) continue;
        if (!hits.emplace(r.name, r.hits).second) throw std::runtime_error("two active records for " + r.name);
    }
    return hits;
}

ChildSpec FoldMachine::FoldRun(const std::map<std::string, std::string>& env, const std::string& date) const {
    std::map<std::string, std::string> all = env;
    all["DOSDRIVE_C"] = tmp / "c";
    all["DOSCLOCK"] = date + " 10:00:00";
    bool hooks = env.count("FOLDSTOP") || env.count("FOLDSLOTS") || env.count("FOLDGROW");
    return {hooks ? FOLDLOG_TEST_PROGRAM : FOLDLOG_PROGRAM, {}, all};
}

ChildSpec FoldMachine::BrisdalRun(const std::string& tail) const {
    return {BRISDAL_PROGRAM, {tail}, {{"DOSDRIVE_C", tmp / "c"}}};
}

ChildSpec FoldMachine::MorwingeRun(const std::string& tail) const {
    return {MORWINGE_PROGRAM, {tail}, {{"DOSDRIVE_C", tmp / "c"}, {"DOSCLOCK", "1994-03-20 12:00:00"}}};
}

static ChildResult Run(const ChildSpec& spec) { return RunChild(spec.program, spec.args, spec.env); }

ChildResult FoldMachine::Fold(const std::map<std::string, std::string>& env, const std::string& date) const {
    return Run(FoldRun(env, date));
}

ChildResult FoldMachine::Brisdal(const std::string& tail) const { return Run(BrisdalRun(tail)); }

ChildResult FoldMachine::Morwinge(const std::string& tail) const { return Run(MorwingeRun(tail)); }

std::vector<std::string> Lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}
