// The host machine's state built from the environment, and the DOS services
// that work on it alone: version, boot drive, current drive and directory,
// command tail, critical-error mode, program end.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host.h"
#include "host_internal.h"

namespace host {

Drive gDrives[kDriveCount];
uint8_t gCurrentDrive = 2;
Settings gSettings;
int gCritFailDepth = 0;

static bool gReady = false;
static bool gExitThrows = false;
static uint8_t gFailure = 0;  // NoteFailure's kind: the exit status of an ordinary end
static std::vector<std::string> gArgs;

void Fatal(const std::string& message) {
    RestoreTerminal();
    fprintf(stderr, "host: %s\n", message.c_str());
    exit(2);
}

void Ready() {
    if (!gReady) HostReset();
}

static std::string CurrentHostDir() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

static void ReadDrives() {
    std::string cwd = CurrentHostDir();
    bool any = false;
    for (int i = 0; i < kDriveCount; ++i) {
        std::string name = std::string("DOSDRIVE_") + char('A' + i);
        const char* v = getenv(name.c_str());
        gDrives[i] = Drive();
        if (!v) continue;
        any = true;
        if (!*v) continue;  // set but empty: no drive
        gDrives[i].mapped = true;
        gDrives[i].hostDir = v[0] == '/' ? std::string(v) : cwd + "/" + v;
    }
    if (!any) {
        gDrives[2].mapped = true;
        gDrives[2].hostDir = cwd;
    }
    gCurrentDrive = 2;
    if (!gDrives[2].mapped)
        for (int i = 0; i < kDriveCount; ++i)
            if (gDrives[i].mapped) { gCurrentDrive = uint8_t(i); break; }
}

static bool Digits(const char* s, int n, int* value) {
    *value = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        *value = *value * 10 + (s[i] - '0');
    }
    return true;
}

static void ReadSettings() {
    Settings s;
    if (const char* v = getenv("DOSBOOT")) {
        char c = v[0] >= 'a' && v[0] <= 'z' ? char(v[0] - 32) : v[0];
        if (c < 'A' || c > 'Z' || (v[1] && !(v[1] == ':' && !v[2])))
            Fatal("DOSBOOT must be a drive letter, e.g. DOSBOOT=A");
        s.bootDrive = uint8_t(c - 'A');
    }
    if (const char* v = getenv("DOSVERSION")) {
        // "3.3" is DOS 3.30, "6.22" DOS 6.22: the minor number is two digits.
        int major = 0, minor = 0;
        const char* dot = strchr(v, '.');
        int majorLen = dot ? int(dot - v) : int(strlen(v));
        int minorLen = dot ? int(strlen(dot + 1)) : 0;
        if (majorLen < 1 || majorLen > 2 || !Digits(v, majorLen, &major) || major < 1 ||
            (dot && (minorLen < 1 || minorLen > 2 || !Digits(dot + 1, minorLen, &minor))))
            Fatal("DOSVERSION must be a version such as 5.0, 3.3 or 6.22");
        if (minorLen == 1) minor *= 10;
        s.versionMajor = uint8_t(major);
        s.versionMinor = uint8_t(minor);
    }
    if (const char* v = getenv("DOSSCREEN")) s.screenFile = v;
    if (const char* v = getenv("DOSKEYS")) {
        s.keysScripted = true;
        const char* p = v;
        while (*p) {
            char* end;
            unsigned long poll = strtoul(p, &end, 10);
            if (end == p || *end != ':' || poll == 0) Fatal("DOSKEYS must read like 5:27,9:65");
            p = end + 1;
            unsigned long key = strtoul(p, &end, 10);
            if (end == p || key > 255 || (*end && *end != ','))
                Fatal("DOSKEYS must read like 5:27,9:65");
            s.keys.push_back({uint32_t(poll), uint8_t(key)});
            p = *end ? end + 1 : end;
        }
    }
    if (const char* v = getenv("DOSCLOCK")) {
        int y, mo, d, h, mi, se;
        if (strlen(v) != 19 || v[4] != '-' || v[7] != '-' || v[10] != ' ' || v[13] != ':' ||
            v[16] != ':' || !Digits(v, 4, &y) || !Digits(v + 5, 2, &mo) || !Digits(v + 8, 2, &d) ||
            !Digits(v + 11, 2, &h) || !Digits(v + 14, 2, &mi) || !Digits(v + 17, 2, &se) ||
            y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
            se > 59)
            Fatal("DOSCLOCK must read like 2026-12-20 19:34:05 (years 1980 to 2099)");
        s.clockFixed = true;
        s.clockSeconds = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
    }
    gSettings = s;
}

}  // namespace host

using namespace host;

void HostSetArgs(int argc, const char* const* argv) {
    gArgs.assign(argv, argv + argc);
    if (gReady) {
        char tail[128];
        uint8_t n = CommandTail(tail);
        WriteCommandTailToPsp(tail, n);
    }
}

void HostReset() {
    gReady = true;
    gFailure = 0;
    ReadDrives();
    ReadSettings();
    gCritFailDepth = 0;
    ResetFiles();
    ForgetNames();
    ForgetChain();
    ResetFind();
    ResetScreen();
    ResetKeyboard();
    ResetMemory();
    char tail[128];
    uint8_t n = CommandTail(tail);
    WriteCommandTailToPsp(tail, n);
}

void HostSetExitThrows(bool on) { gExitThrows = on; }

std::string host::ProgramName() {
    std::string base = gArgs.empty() ? "" : gArgs[0];
    size_t slash = base.rfind('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    std::string name;
    for (char c : base) {
        char fcb[11];
        char u = c >= 'a' && c <= 'z' ? char(c - 32) : c;
        if (name.size() == 8 || !ParseComponent(&u, 1, false, fcb)) break;
        name += u;
    }
    return name.empty() ? "PROGRAM" : name;
}

uint8_t CommandTail(char text[128]) {
    // COMMAND.COM's tail: a blank, then the arguments joined by blanks; the
    // PSP holds at most 126 characters before its closing CR.
    std::string tail;
    for (size_t i = 1; i < gArgs.size(); ++i) tail += " " + gArgs[i];
    if (tail.size() > 126) tail.resize(126);
    memcpy(text, tail.c_str(), tail.size() + 1);
    return uint8_t(tail.size());
}

uint16_t DosVersion() {
    Ready();
    return uint16_t(gSettings.versionMajor | (gSettings.versionMinor << 8));
}

uint8_t DosBootDrive() {
    Ready();
    // DOS before 4.0 does not know AX=3305h and leaves DL as it was (0).
    if (gSettings.versionMajor < 4) return 0;
    return uint8_t(gSettings.bootDrive + 1);
}

void DosSelectDisk(uint8_t drive) {
    Ready();
    if (drive < kDriveCount && gDrives[drive].mapped) gCurrentDrive = drive;
}

uint8_t DosCurrentDisk() {
    Ready();
    return gCurrentDrive;
}

Status DosGetCurrentDir(uint8_t driveCode, char path[64]) {
    Ready();
    uint8_t drive = driveCode == 0 ? gCurrentDrive : uint8_t(driveCode - 1);
    if (drive >= kDriveCount || !gDrives[drive].mapped) return kDosInvalidDrive;
    std::string s = JoinDirs(gDrives[drive].current);
    memcpy(path, s.c_str(), s.size() + 1);
    return kDosOk;
}

Status DosChangeDir(const char* path) {
    Ready();
    if (!*path) return kDosPathNotFound;
    // The whole path is walked as directories (its last name too), so the
    // new current directory's chain is the kept one for the calls to come.
    std::string whole = std::string(path) + "\\";
    ParsedPath pp;
    if (Status err = ResolveDirectory(whole.c_str(), &pp)) return err;
    if (JoinDirs(pp.dirs).size() > kMaxCurrentDir) return kDosPathNotFound;
    gDrives[pp.drive].current = std::move(pp.dirs);
    return kDosOk;
}

Status DosTrueName(FarPtr path, char full[128]) {
    Ready();
    char given[128];
    FarRead(path, given, sizeof given);
    given[sizeof given - 1] = 0;
    ParsedPath pp;
    if (Status err = ResolveDirectory(given, &pp)) return err;
    char fcb[11];
    if (!pp.last.empty() && !ParseComponent(pp.last.data(), pp.last.size(), false, fcb)) return kDosFileNotFound;
    std::string name = std::string(1, char('A' + pp.drive)) + ":";
    // A device has no directory: MS-DOS gives it as "C:/CON".
    if (!pp.last.empty() && DeviceOf(fcb) != Device::None) {
        name += "/" + FcbToName(fcb);
    } else {
        name += "\\" + JoinDirs(pp.dirs);
        if (!pp.last.empty()) name += (pp.dirs.empty() ? "" : "\\") + FcbToName(fcb);
    }
    if (name.size() > 127) return kDosPathNotFound;
    memcpy(full, name.c_str(), name.size() + 1);
    return kDosOk;
}

void CritErrFailBegin() {
    Ready();
    ++gCritFailDepth;
}

void CritErrFailEnd() {
    if (gCritFailDepth > 0) --gCritFailDepth;
}

void InterruptsOff() {}
void InterruptsOn() {}

// Program end: the screen file, the terminal back to normal, then either
// the process ends or (for in-process tests) HostProgramEnd is thrown.
[[noreturn]] static void EndProgram(uint8_t code, bool resident) {
    if (code == 0) code = gFailure;
    FinishScreen();
    RestoreTerminal();
    FlushOutput();
    if (gExitThrows) throw HostProgramEnd{code, resident};
    exit(code);
}

void NoteFailure(RunFailure failure) {
    Ready();
    gFailure = failure;
}

void DosExit(uint8_t code) {
    Ready();
    EndProgram(code, false);
}

// A host process cannot stay behind in memory: the program block is cut to
// what would stay resident, and the program ends with its code.
void DosKeepResident(uint8_t code, uint16_t paragraphs) {
    Ready();
    (void)DosResize(ProgramPsp(), paragraphs);  // the program ends either way
    EndProgram(code, true);
}
