// LOCKPRB file: opens the file to read and asks DOS to lock one byte far
// past its end (INT 21h AH=5Ch), as the family's programs do, then unlocks
// it; one line each with DOS's answer: "LOCK 0" (locked) or the error code
// ("LOCK 1": a DOS without file sharing).
// LOCKPRB /R file: another program holding the data directory as a fold
// does: the file opened to read (compatibility mode, as the programs open
// the system file), all 16 bytes of the lock region locked ("HELD 0", or
// DOS's error code), and the program stays resident with the file open,
// so the lock stays until the machine is restarted.
#include "probe.h"

#include "datalock.h"

extern "C" char _end[];

static void Ask(uint16_t handle, uint8_t function, const char* label) {
    Print(label);
    PrintNumber(DosLockRegion(handle, function, 0x40000000u, 1));
    Print("\r\n");
}

void ProgramMain() {
    char tail[128];
    const char* name = TailWord(tail);
    bool hold = name[0] == '/' && (name[1] == 'R' || name[1] == 'r');
    if (hold) {
        name += 2;
        while (*name == ' ') ++name;
    }
    uint16_t handle;
    uint16_t status = DosOpen(name, kOpenRead, &handle);
    if (status) {
        Print("OPEN ");
        PrintNumber(status);
        Print("\r\n");
        return;
    }
    if (hold) {
        Print("HELD ");
        PrintNumber(DosLockRegion(handle, kLockRegion, kLockBase, kLockSlots));
        Print("\r\n");
        DosKeepResident(0, uint16_t((reinterpret_cast<uintptr_t>(_end) + 15) / 16));
    }
    Ask(handle, kLockRegion, "LOCK ");
    Ask(handle, kUnlockRegion, "UNLOCK ");
    (void)DosClose(handle);  // not what this checks
}
