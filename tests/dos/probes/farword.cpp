// FARWORD dst=src [dst=src...]: writes 16-bit words anywhere in memory, all
// of them with interrupts off (a vector is never seen half written).
// dst is SEG:OFF in hex; src is SEG:OFF (the word found there before any
// write) or a hex value. SEG may be @NAME: the PSP of the memory block whose
// MCB carries NAME. Lets a scenario put a resident program into a state that
// is hard to reach otherwise.
#include "probe.h"

static const char* ParseHex(const char* p, uint16_t* value) {
    *value = 0;
    for (;; ++p) {
        char c = UpperChar(*p);
        if (c >= '0' && c <= '9') *value = uint16_t(*value << 4 | (c - '0'));
        else if (c >= 'A' && c <= 'F') *value = uint16_t(*value << 4 | (c - 'A' + 10));
        else return p;
    }
}

enum : uint16_t { kNoBlock = 0xFFFF };

// The PSP of the block whose MCB name is the text up to ':'; kNoBlock when none.
static uint16_t BlockNamed(const char* name) {
    FarPtr lists = DosListOfLists();
    for (uint16_t mcb = FarPeek16(FarPtr{uint16_t(lists.off - 2), lists.seg});;) {
        char theirs[8];
        FarRead(FarPtr{8, mcb}, theirs, 8);
        uint16_t i = 0;
        while (i < 8 && name[i] != ':' && theirs[i] == name[i]) ++i;
        if (name[i] == ':' && (i == 8 || theirs[i] == 0)) return uint16_t(mcb + 1);
        if (FarPeek8(FarPtr{0, mcb}) != 'M') return kNoBlock;
        mcb = uint16_t(mcb + FarPeek16(FarPtr{3, mcb}) + 1);
    }
}

static const char* ParseAddress(const char* p, FarPtr* at, bool* isAddress) {
    uint16_t first;
    if (*p == '@') {
        first = BlockNamed(p + 1);
        while (*p && *p != ':') ++p;
    } else {
        p = ParseHex(p, &first);
    }
    *isAddress = *p == ':';
    if (!*isAddress) {
        at->off = first;
        return p;
    }
    at->seg = first;
    return ParseHex(p + 1, &at->off);
}

void ProgramMain() {
    char tail[128];
    const char* p = TailWord(tail);
    FarPtr targets[8];
    uint16_t values[8];
    uint16_t n = 0;
    while (*p && n < 8) {
        bool isAddress;
        p = ParseAddress(p, &targets[n], &isAddress);
        if (!isAddress || *p != '=' || targets[n].seg == kNoBlock) {
            Print("FARWORD: expected SEG:OFF=value\r\n");
            return;
        }
        FarPtr source;
        p = ParseAddress(p + 1, &source, &isAddress);
        if (isAddress && source.seg == kNoBlock) {
            Print("FARWORD: no such memory block\r\n");
            return;
        }
        values[n++] = isAddress ? FarPeek16(source) : source.off;
        while (*p == ' ') ++p;
    }
    InterruptsOff();
    for (uint16_t i = 0; i < n; ++i) FarPoke16(targets[i], values[i]);
    InterruptsOn();
}
