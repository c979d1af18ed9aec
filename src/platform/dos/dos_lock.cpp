// Region locks (INT 21h AH=5Ch) and giving up a time slice while a program
// waits for one (INT 2Fh AX=1680h).
#include "dos_call.h"

Status DosLockRegion(uint16_t handle, uint8_t function, uint32_t offset, uint32_t length) {
    // A DOS before 3.0 has no locks: its answer (AL = 0, the carry as the
    // gate set it) is neither success nor kDosLockViolation, as for a DOS
    // without SHARE.
    DosRegisters r = DosCallBlock(uint16_t(0x5C00 | function));
    r.bx = handle;
    r.cx = uint16_t(offset >> 16);
    r.dx = uint16_t(offset);
    r.si = uint16_t(length >> 16);
    r.di = uint16_t(length);
    DosCall(r);
    return DosStatus(r);
}

void DosIdle() {
    // A DOS with no multitasker leaves AX as it was: nothing to test.
    uint16_t ax = 0x1680;
    asm volatile("int $0x2f" : "+a"(ax) : : "bx", "cx", "dx", "cc", "memory");
}
