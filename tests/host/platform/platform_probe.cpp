// A small host program for the plain-output test: an empty line and a
// banner, a line rewritten in place, a counter placed by the cursor, keys
// polled until Escape, then the end with exit code 3.
#include "platform.h"

static void Put(const char* s) {
    uint16_t n = 0;
    while (s[n]) ++n;
    DosPutText(s, n);
}

void ProgramMain() {
    Put("\r\nProbe v1\r\n");
    Put("Scanning...");
    Put("\rScanning disk...\r\n");
    uint8_t row, col;
    BiosGetCursor(&row, &col);
    for (char i = '1'; i <= '3'; ++i) {
        BiosSetCursor(row, 0);
        Put("count  ");
        BiosPutChar(i);
    }
    int16_t key;
    while ((key = KeyPoll()) < 0) {
    }
    Put("\r\nkey ");
    BiosPutChar(char('0' + key / 10));
    BiosPutChar(char('0' + key % 10));
    DosExit(3);
}
