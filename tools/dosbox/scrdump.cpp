// SCRDUMP [file]: writes the 80x25 characters of the text screen (B800:0000)
// to a file (default SCREEN.TXT), one CR LF line per row, trailing blanks cut.
#include "platform.h"
#include "text.h"

static void Print(const char* s) { DosPutText(s, TextLength(s)); }

void ProgramMain() {
    char tail[128];
    CommandTail(tail);
    const char* name = tail;
    while (*name == ' ' || *name == '\t') ++name;
    if (!*name) name = "SCREEN.TXT";
    uint16_t handle, done;
    if (DosCreate(name, 0, &handle) != 0) {
        Print("SCRDUMP: cannot create the file\r\n");
        return;
    }
    uint8_t cells[160];
    char line[82];
    for (uint16_t row = 0; row < 25; ++row) {
        FarRead(FarPtr{uint16_t(row * 160), 0xB800}, cells, sizeof cells);
        uint16_t n = 0;
        for (uint16_t col = 0; col < 80; ++col) line[col] = char(cells[2 * col]);
        for (uint16_t col = 0; col < 80; ++col)
            if (line[col] != ' ' && line[col] != 0) n = col + 1;
        line[n++] = '\r';
        line[n++] = '\n';
        (void)DosWrite(handle, line, n, &done);  // not needed here
    }
    (void)DosClose(handle);  // nothing to be done about a failed close
}
