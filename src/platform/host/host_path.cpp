// DOS names and paths over the host's directories: 8.3 names, drive
// mapping, paths resolved case-insensitively with ".." kept inside the
// drive, and the DOS attribute of a host entry.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/xattr.h>

#include <algorithm>

#include "host_internal.h"

namespace host {

// Characters DOS allows in a name besides letters and digits; everything
// from 80h up is left out on purpose: host names are UTF-8, and a DOS name
// made of half characters would be neither the host's nor DOS's name.
static bool NameChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    return c != 0 && strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

static unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

bool ParseComponent(const char* s, size_t n, bool wild, char fcb[11]) {
    memset(fcb, ' ', 11);
    int part = 0, used = 0;     // part 0: name (8), part 1: extension (3)
    bool starred = false;       // a "*" filled the rest of this part
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = Upper((unsigned char)s[i]);
        if (c == '.') {
            if (part == 1 || !any) return false;
            part = 1; used = 0; starred = false;
            continue;
        }
        int room = part == 0 ? 8 : 3;
        char* field = fcb + (part == 0 ? 0 : 8);
        if (wild && (c == '*' || c == '?')) {
            if (starred) continue;
            if (c == '*') {
                for (int k = used; k < room; ++k) field[k] = '?';
                used = room; starred = true;
            } else if (used < room) {
                field[used++] = '?';
            }
            any = true;
            continue;
        }
        if (c == ' ') {
            // Blanks at the end of a name or an extension are the padding
            // of DOS's blank-padded form ("DATA  " is DATA); inside, not valid.
            size_t j = i;
            while (j < n && s[j] == ' ') ++j;
            if (j < n && s[j] != '.') return false;
            i = j - 1;
            continue;
        }
        if (!NameChar(c)) return false;
        if (!starred && used < room) field[used++] = char(c);
        any = true;
    }
    return fcb[0] != ' ';
}

bool HostNameToFcb(const char* name, char fcb[11]) {
    size_t n = strlen(name);
    if (n == 0 || n > 12) return false;
    const char* dot = strchr(name, '.');
    size_t base = dot ? size_t(dot - name) : n;
    size_t ext = dot ? n - base - 1 : 0;
    if (base == 0 || base > 8 || ext > 3) return false;
    if (dot && ext == 0) return false;  // "NAME." would be DOS's "NAME"
    memset(fcb, ' ', 11);
    for (size_t i = 0; i < n; ++i) {
        if (i == base) continue;
        unsigned char c = Upper((unsigned char)name[i]);
        if (!NameChar(c)) return false;  // also a second dot
        fcb[i < base ? i : 8 + (i - base - 1)] = char(c);
    }
    return true;
}

std::string FcbToName(const char fcb[11]) {
    std::string s;
    for (int i = 0; i < 8 && fcb[i] != ' '; ++i) s += fcb[i];
    if (fcb[8] != ' ') {
        s += '.';
        for (int i = 8; i < 11 && fcb[i] != ' '; ++i) s += fcb[i];
    }
    return s;
}

bool FcbMatches(const char pattern[11], const char fcb[11]) {
    for (int i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != fcb[i]) return false;
    return true;
}

// ------------------------------------------------------------- drives

uint16_t DriveReady(uint8_t drive) {
    if (drive >= kDriveCount || !gDrives[drive].mapped) return kDosPathNotFound;
    Drive& d = gDrives[drive];
    struct stat st;
    if (stat(d.hostDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        d.seenDev = st.st_dev;
        d.seenIno = st.st_ino;
        return kDosOk;
    }
    // A removed or never made drive directory is a drive without a disk:
    // the critical-error handler is asked, which on the host cannot ask
    // anyone. Under CritErrFailBegin it answers Fail (DOS then gives 83);
    // otherwise the call simply fails with "not ready".
    return gCritFailDepth > 0 ? kDosFailOnInt24 : kDosNotReady;
}

std::string DriveRoot(uint8_t drive) {
    // realpath asks the host about every component of the path: done again
    // only when the drive's path has come to name another directory.
    Drive& d = gDrives[drive];
    if (!d.realRoot.empty() && d.rootDev == d.seenDev && d.rootIno == d.seenIno) return d.realRoot;
    char buf[PATH_MAX];
    if (!realpath(d.hostDir.c_str(), buf)) return d.hostDir;
    d.realRoot = buf;
    d.rootDev = d.seenDev;
    d.rootIno = d.seenIno;
    return d.realRoot;
}

std::string ChildPath(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// True when `path` is `root` or lies below it.
bool Inside(const std::string& root, const std::string& path) {
    if (root == "/") return true;
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// ---------------------------------------------------------- resolution

std::string JoinDirs(const std::vector<std::string>& dirs) {
    std::string s;
    for (size_t i = 0; i < dirs.size(); ++i) s += (i ? "\\" : "") + dirs[i];
    return s;
}

// A DOS path longer than this is refused (DOS's own name buffers hold 128
// bytes with the NUL).
constexpr size_t kMaxPathText = 127;

uint16_t ResolveDirectory(const char* path, ParsedPath* out) {
    size_t n = strlen(path);
    if (n > kMaxPathText) return kDosPathNotFound;
    const char* p = path;
    out->drive = gCurrentDrive;
    if (n >= 2 && path[1] == ':') {
        unsigned char letter = Upper((unsigned char)path[0]);
        if (letter < 'A' || letter > 'Z') return kDosPathNotFound;
        out->drive = uint8_t(letter - 'A');
        p += 2;
    }
    uint8_t drive = out->drive;
    if (!gDrives[drive].mapped) return kDosPathNotFound;
    if (uint16_t err = DriveReady(drive)) return err;
    SyncListings();

    // Components, split at "\" and "/" (DOS takes both).
    std::vector<std::string> parts;
    std::string cur;
    bool absolute = (*p == '\\' || *p == '/');
    for (const char* q = p; *q; ++q) {
        if (*q == '\\' || *q == '/') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += *q;
        }
    }
    out->last = cur;
    if (absolute && !parts.empty()) parts.erase(parts.begin());

    std::vector<std::string> dirs = absolute ? std::vector<std::string>() : gDrives[drive].current;
    auto fold = [&dirs](const std::string& c) -> int {  // 1 folded, 0 a name, -1 bad
        if (c == "." || c.empty()) return 1;
        if (c == "..") {
            if (!dirs.empty()) dirs.pop_back();  // ".." at the root stays at the root
            return 1;
        }
        char fcb[11];
        if (!ParseComponent(c.data(), c.size(), false, fcb)) return -1;
        dirs.push_back(FcbToName(fcb));
        return 0;
    };
    for (const std::string& c : parts)
        if (fold(c) < 0) return kDosPathNotFound;
    if (out->last == "." || out->last == "..") {
        fold(out->last);
        out->last.clear();
    }

    // Walk down from the drive's real directory, entry by entry, so that
    // every step is a visible DOS entry inside the drive.
    std::string host = DriveRoot(drive);
    for (const std::string& d : dirs) {
        char fcb[11];
        ParseComponent(d.data(), d.size(), false, fcb);
        DirEntry e;
        if (!FindEntry(drive, host, fcb, &e) || !S_ISDIR(e.info.st_mode)) return kDosPathNotFound;
        host = e.hostPath;
    }
    out->dirs = dirs;
    out->dirHost = host;
    return kDosOk;
}

uint16_t ResolveEntry(const char* path, ParsedPath* parsed, DirEntry* entry) {
    if (uint16_t err = ResolveDirectory(path, parsed)) return err;
    char fcb[11];
    if (parsed->last.empty() ||
        !ParseComponent(parsed->last.data(), parsed->last.size(), false, fcb))
        return kDosFileNotFound;
    if (!FindEntry(parsed->drive, parsed->dirHost, fcb, entry)) return kDosFileNotFound;
    return kDosOk;
}

// ---------------------------------------------------------- attributes

const char kDosAttribName[] = "user.DOSATTRIB";

// Samba keeps the DOS attribute as a text "0x22" (older versions) or a blob
// that starts with that text and its NUL (newer ones); either way the hex
// text at the front is the attribute.
static bool ParseDosAttrib(const char* value, ssize_t n, uint8_t* attrib) {
    if (n < 3) return false;
    char text[16];
    size_t len = size_t(n) < sizeof text - 1 ? size_t(n) : sizeof text - 1;
    memcpy(text, value, len);
    text[len] = 0;
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    char* end = nullptr;
    unsigned long v = strtoul(text + 2, &end, 16);
    if (end == text + 2) return false;
    *attrib = uint8_t(v);
    return true;
}

static bool ReadDosAttrib(const std::string& hostPath, uint8_t* attrib) {
    char value[256];
    ssize_t n = getxattr(hostPath.c_str(), kDosAttribName, value, sizeof value - 1);
    return ParseDosAttrib(value, n, attrib);
}

uint8_t AttribFromValue(const struct stat& info, const char* value, ssize_t n) {
    bool isDir = S_ISDIR(info.st_mode);
    uint8_t a = isDir ? kAttrDirectory : kAttrArchive;
    uint8_t stored;
    if (ParseDosAttrib(value, n, &stored))
        a = uint8_t((isDir ? kAttrDirectory : 0) | (stored & (kAttrHidden | kAttrSystem | kAttrArchive)));
    if (!(info.st_mode & S_IWUSR)) a |= kAttrReadOnly;
    return a;
}

uint8_t AttribOf(const std::string& hostPath, const struct stat& info) {
    char value[256];
    ssize_t n = getxattr(hostPath.c_str(), kDosAttribName, value, sizeof value - 1);
    return AttribFromValue(info, value, n);
}

bool WriteDosAttrib(const std::string& hostPath, uint8_t attrib, bool isDir) {
    uint8_t stored;
    uint8_t plain = isDir ? 0 : kAttrArchive;
    if (!ReadDosAttrib(hostPath, &stored) &&
        (attrib & (kAttrHidden | kAttrSystem | kAttrArchive)) == plain)
        return true;
    unsigned v = (attrib & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive)) |
                 (isDir ? kAttrDirectory : 0);
    char text[8];
    int n = snprintf(text, sizeof text, "0x%x", v);
    return setxattr(hostPath.c_str(), kDosAttribName, text, size_t(n), 0) == 0;
}

void MarkArchive(const std::string& hostPath) {
    uint8_t stored;
    if (ReadDosAttrib(hostPath, &stored) && !(stored & kAttrArchive))
        WriteDosAttrib(hostPath, uint8_t(stored | kAttrArchive), false);
}

}  // namespace host
