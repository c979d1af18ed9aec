// LOCKPRB file: opens the file to read and asks DOS to lock one byte far
// past its end (INT 21h AH=5Ch), as the family's programs do, then unlocks
// it; one line each with DOS's answer: "LOCK 0" (locked) or the error code
// ("LOCK 1": a DOS without file sharing).
#include "probe.h"

static void Ask(uint16_t handle, uint8_t function, const char* label) {
    Print(label);
    PrintNumber(DosLockRegion(handle, function, 0x40000000u, 1));
    Print("\r\n");
}

void ProgramMain() {
    char tail[128];
    uint16_t handle;
    uint16_t status = DosOpen(TailWord(tail), kOpenRead, &handle);
    if (status) {
        Print("OPEN ");
        PrintNumber(status);
        Print("\r\n");
        return;
    }
    Ask(handle, kLockRegion, "LOCK ");
    Ask(handle, kUnlockRegion, "UNLOCK ");
    DosClose(handle);
}
