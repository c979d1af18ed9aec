// KEYSTUF hhhh [hhhh...]: puts keys (hex: scan code and ASCII, 011B is
// Escape) into the BIOS keyboard buffer for the next program to read.
#include "dos_only.h"
#include "probe.h"

void ProgramMain() {
    char tail[128];
    const char* p = TailWord(tail);
    while (*p) {
        uint16_t key = 0;
        for (; *p && *p != ' '; ++p) {
            char c = UpperChar(*p);
            key = uint16_t(key << 4 | (c <= '9' ? c - '0' : c - 'A' + 10));
        }
        if (!BiosStuffKey(key)) Print("KEYSTUF: keyboard buffer full\r\n");
        while (*p == ' ') ++p;
    }
}
