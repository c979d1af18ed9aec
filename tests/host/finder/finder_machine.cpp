// The throw-away DOS machine of Brisdal's tests.
#include "finder_machine.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host.h"
#include "platform.h"

void ProgramMain();

namespace {

void Put16(std::string& s, size_t at, uint16_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
}

void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

std::string Fixed(const std::string& text, size_t width, bool right = false) {
    std::string t = text.substr(0, std::min(text.size(), width));
    std::string pad(width - t.size(), ' ');
    return right ? pad + t : t + pad;
}

void Check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + strerror(errno));
}

}  // namespace

void WriteUsageTable(const std::string& hostPath, const std::vector<UsageRecord>& records,
                     TableShape shape) {
    struct Field {
        const char* name;
        char type;
        uint8_t width;
    };
    const Field fields[] = {{"FILE_NAME", 'C', shape.fileNameWidth}, {"HITS", 'N', 6}, {"DATE", 'D', 8}};
    const uint16_t headerLength = 32 + 32 * 3 + 1;
    const uint16_t recordLength = uint16_t(1 + shape.fileNameWidth + 6 + 8);
    std::string header(headerLength, '\0');
    header[0] = char(shape.version);
    header[1] = 94;
    header[2] = 3;
    header[3] = 16;
    Put32(header, 4, uint32_t(records.size()));
    Put16(header, 8, headerLength);
    Put16(header, 10, recordLength);
    for (int i = 0; i < 3; ++i) {
        size_t at = 32 + 32 * size_t(i);
        memcpy(&header[at], fields[i].name, strlen(fields[i].name));
        header[at + 11] = fields[i].type;
        header[at + 16] = char(fields[i].width);
    }
    header[headerLength - 1] = 0x0D;
    std::string body;
    for (const UsageRecord& r : records) {
        body += r.deleted ? '*' : ' ';
        body += Fixed(r.fileName, shape.fileNameWidth);
        body += Fixed(std::to_string(r.hits), 6, true);
        body += Fixed(r.date, 8);
    }
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out << header << body << '\x1A';
    Check(bool(out), "write " + hostPath);
}

std::string ListLine(const std::string& fullName, size_t width) {
    return Fixed(fullName, std::max(width, fullName.size())) + "\r\n";
}

std::string ListLine(const std::string& fullName) {
    bool inRoot = fullName.find('\\', 3) == std::string::npos;
    return ListLine(fullName, inRoot ? 79 : 80);
}

std::vector<std::string> IndexEntries(const std::string& hostPath) {
    std::string command =
        "perl -MXBase::Index -e '$i = XBase::Index->new($ARGV[0]) or die \"unreadable index\";"
        " $i->prepare_select; while (($k, $r) = $i->fetch) { print \"$k|$r\\n\" }' '" +
        hostPath + "'";
    FILE* p = popen(command.c_str(), "r");
    Check(p != nullptr, "perl");
    std::vector<std::string> lines;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    Check(pclose(p) == 0, "perl XBase::Index on " + hostPath);
    return lines;
}

FinderMachine::FinderMachine() {
    Check(!root.empty(), "mkdtemp");
    Check(mkdir((root + "/C").c_str(), 0755) == 0, "mkdir C");
    Check(mkdir((root + "/D").c_str(), 0755) == 0, "mkdir D");
    screenFile = root + "/screen.txt";
    Dir("C:\\USAGE");
    Write("C:\\H_MERV.INF", "C:\\USAGE\r\n");
}

std::string FinderMachine::Host(const std::string& dosPath) const {
    std::string path = root + "/" + char(toupper(dosPath.at(0)));
    for (size_t i = 2; i < dosPath.size(); ++i) path += dosPath[i] == '\\' ? '/' : dosPath[i];
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Hidden, system and archive go to user.DOSATTRIB as Samba writes it
// ("0x22"); read-only is the missing write permission.
static void SetAttributes(const std::string& path, uint8_t attrib, bool isDir) {
    unsigned stored = attrib & (kAttrHidden | kAttrSystem | kAttrArchive);
    if (stored != 0) {
        std::ostringstream text;
        text << "0x" << std::hex << (stored | (isDir ? unsigned(kAttrDirectory) : 0u));
        std::string t = text.str();
        Check(setxattr(path.c_str(), "user.DOSATTRIB", t.data(), t.size(), 0) == 0, "setxattr " + path);
    }
    if (attrib & kAttrReadOnly) Check(chmod(path.c_str(), isDir ? 0555 : 0444) == 0, "chmod " + path);
}

void FinderMachine::File(const std::string& dosPath, uint64_t size, uint8_t attrib) {
    std::string path = Host(dosPath);
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    Check(fd >= 0, "create " + path);
    Check(ftruncate(fd, off_t(size)) == 0, "truncate " + path);
    close(fd);
    SetAttributes(path, attrib, false);
}

void FinderMachine::Dir(const std::string& dosPath, uint8_t attrib) {
    std::string path = Host(dosPath);
    Check(mkdir(path.c_str(), 0755) == 0, "mkdir " + path);
    SetAttributes(path, attrib, true);
}

void FinderMachine::Remove(const std::string& dosPath) {
    Check(unlink(Host(dosPath).c_str()) == 0, "unlink " + dosPath);
}

bool FinderMachine::Exists(const std::string& dosPath) const {
    struct stat st;
    return stat(Host(dosPath).c_str(), &st) == 0;
}

std::string FinderMachine::Read(const std::string& dosPath) const {
    std::ifstream in(Host(dosPath), std::ios::binary);
    Check(bool(in), "open " + dosPath);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void FinderMachine::Write(const std::string& dosPath, const std::string& bytes) {
    std::ofstream out(Host(dosPath), std::ios::binary | std::ios::trunc);
    out << bytes;
    Check(bool(out), "write " + dosPath);
}

std::vector<std::string> FinderMachine::List(const std::string& dosDir) const {
    std::vector<std::string> names;
    std::string command = "ls -A '" + Host(dosDir) + "'";
    FILE* p = popen(command.c_str(), "r");
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        names.push_back(line);
    }
    if (p) pclose(p);
    std::sort(names.begin(), names.end());
    return names;
}

void FinderMachine::Table(const std::vector<UsageRecord>& records, TableShape shape) {
    WriteUsageTable(Host("C:\\USAGE\\DAVENOLK.DBF"), records, shape);
}

void FinderMachine::ExportEnvironment(const std::string& keys) const {
    setenv("DOSDRIVE_C", (root + "/C").c_str(), 1);
    setenv("DOSDRIVE_D", (root + "/D").c_str(), 1);
    setenv("DOSSCREEN", screenFile.c_str(), 1);
    setenv("DOSCLOCK", "1994-03-16 10:20:30", 1);
    if (keys.empty()) {
        unsetenv("DOSKEYS");
    } else {
        setenv("DOSKEYS", keys.c_str(), 1);
    }
}

RunResult FinderMachine::ReadScreen(int exitCode) const {
    RunResult result;
    result.exitCode = exitCode;
    std::ifstream in(screenFile, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        while (!line.empty() && line.back() == ' ') line.pop_back();
        result.screen.push_back(line);
    }
    result.screen.resize(25);
    return result;
}

RunResult FinderMachine::Run(const std::string& tail, const std::string& keys) const {
    unlink(screenFile.c_str());
    pid_t pid = fork();
    Check(pid >= 0, "fork");
    if (pid == 0) {
        ExportEnvironment(keys);
        int out = open((root + "/stdout.txt").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        dup2(out, 1);
        dup2(out, 2);
        int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        const char* program = BRISDAL_PROGRAM;
        if (tail.empty()) {
            execl(program, "brisdal", (char*)nullptr);
        } else {
            execl(program, "brisdal", tail.c_str(), (char*)nullptr);
        }
        _exit(127);
    }
    int status = 0;
    Check(waitpid(pid, &status, 0) == pid, "waitpid");
    return ReadScreen(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

RunResult FinderMachine::RunInProcess(const std::string& tail, const std::string& keys,
                                      void (*prepare)(void*), void* prepareArg,
                                      void (*after)(void*), void* afterArg) const {
    unlink(screenFile.c_str());
    ExportEnvironment(keys);
    const char* args[] = {"brisdal", tail.c_str()};
    HostSetArgs(tail.empty() ? 1 : 2, args);
    HostReset();
    HostSetExitThrows(true);
    prepare(prepareArg);
    int code = 0;
    try {
        ProgramMain();
        // Returning from the program is its ordinary end; the backend then
        // writes the screen as DosExit would.
        DosExit(0);
    } catch (const HostProgramEnd& end) {
        code = end.code;
    }
    HostSetExitThrows(false);
    after(afterArg);
    return ReadScreen(code);
}
