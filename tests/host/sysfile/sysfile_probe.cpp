// Runs the system-file lookup and prints "[data directory]" through DOS, with
// control characters as <hh>. The command tail picks the variant: "L" the
// logger's, anything else the reporting programs'.
#include "platform.h"
#include "sysfile.h"
#include "text.h"

static void Put(const char* s, uint16_t n) { DosPutText(s, n); }

void ProgramMain() {
    char tail[128];
    CommandTail(tail);
    SysFileVariant variant = ContainsText(tail, TextLength(tail), "L") ? kSysFileLogger : kSysFileReporting;
    char dir[kDataDirSize];
    FindDataDirectory(variant, dir);
    Put("[", 1);
    for (const char* p = dir; *p; ++p) {
        if (*p >= ' ') {
            Put(p, 1);
            continue;
        }
        const char* hex = "0123456789ABCDEF";
        char esc[4] = {'<', hex[(*p >> 4) & 15], hex[*p & 15], '>'};
        Put(esc, 4);
    }
    Put("]\r\n", 3);
}
