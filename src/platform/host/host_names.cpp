// DOS names over host names: the 8.3 form of a path component or a host
// entry's name, wildcard matching, and the names DOS keeps for devices.
#include <stddef.h>
#include <string.h>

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

unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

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

bool HostNameToFcb(const char* name, char fcb[11], char dosName[13]) {
    memset(fcb, ' ', 11);
    size_t i = 0, base = 0, ext = 0;
    bool dot = false;
    for (; name[i] != 0; ++i) {
        if (i == 12) return false;
        unsigned char c = Upper((unsigned char)name[i]);
        if (c == '.' && !dot) {
            if (i == 0 || i > 8) return false;
            dot = true;
        } else if (!NameChar(c) || (dot ? ext == 3 : base == 8)) {
            return false;  // also a second dot
        } else {
            fcb[dot ? 8 + ext++ : base++] = char(c);
        }
        dosName[i] = char(c);
    }
    if (i == 0 || (dot && ext == 0)) return false;  // "NAME." would be DOS's "NAME"
    memset(dosName + i, 0, 13 - i);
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

FcbPattern::FcbPattern(const char pattern[11]) {
    char care[11];
    for (int i = 0; i < 11; ++i) care[i] = pattern[i] == '?' ? 0 : char(0xFF);
    memcpy(&name_, pattern, 8);
    memcpy(&nameCare_, care, 8);
    memcpy(&ext_, pattern + 8, 3);
    memcpy(&extCare_, care + 8, 3);
}

// Character devices DOS finds by the name part alone, in any directory.
Device DeviceOf(const char fcb[11]) {
    switch (fcb[0]) {  // the first letters of those names
    case 'C': case 'N': case 'P': case 'A': case 'L': break;
    default: return Device::None;
    }
    static const char* const kNames[] = {"CON", "NUL", "PRN", "AUX", "COM1", "COM2", "COM3",
                                         "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (const char* name : kNames) {
        size_t n = strlen(name);
        if (memcmp(fcb, name, n) == 0 && (n == 8 || fcb[n] == ' '))
            return strcmp(name, "CON") == 0 ? Device::Console : Device::Null;
    }
    return Device::None;
}

}  // namespace host
