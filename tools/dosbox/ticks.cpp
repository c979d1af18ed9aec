// TICKS file: appends the BIOS tick count (0040:006C, 18.2065 a second) to
// the file as one decimal line. Two calls around a program in a batch give
// its emulated time in DOSBox: ticks x 54.925 ms.
#include "platform.h"
#include "text.h"

void ProgramMain() {
    char tail[128];
    CommandTail(tail);
    const char* name = tail;
    while (*name == ' ' || *name == '\t') ++name;
    // The high word read again: a carry between the two reads would be off
    // by an hour.
    uint16_t low, high;
    do {
        high = FarPeek16(FarPtr{0x6E, 0x40});
        low = FarPeek16(FarPtr{0x6C, 0x40});
    } while (high != FarPeek16(FarPtr{0x6E, 0x40}));
    uint32_t ticks = uint32_t(low) | (uint32_t(high) << 16);
    uint16_t handle, done;
    uint32_t end;
    if (DosOpen(name, kOpenReadWrite, &handle) != kDosOk && DosCreate(name, 0, &handle) != kDosOk) {
        DosPutText("TICKS: cannot open the file\r\n", 29);
        return;
    }
    (void)DosSeek(handle, kSeekEnd, 0, &end);  // not needed here
    char digits[13];
    Text<16> line;
    line.Append(digits + 1, uint16_t(FormatNumber(int32_t(ticks), digits) - 1)).Append("\r\n");
    (void)DosWrite(handle, line.chars, line.length, &done);  // not needed here
    (void)DosClose(handle);  // nothing to be done about a failed close
}
