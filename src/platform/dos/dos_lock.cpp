// Region locks (INT 21h AH=5Ch) and giving up a time slice while a program
// waits for one (INT 2Fh AX=1680h).
#include "platform.h"

uint16_t DosLockRegion(uint16_t handle, uint8_t function, uint32_t offset, uint32_t length) {
    // BX = handle, CX:DX = offset, SI:DI = length.
    uint16_t ax = uint16_t(0x5C00 | function);
    bool cf;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(cf)
                 : "b"(handle), "c"(uint16_t(offset >> 16)), "d"(uint16_t(offset)),
                   "S"(uint16_t(length >> 16)), "D"(uint16_t(length))
                 : "memory");
    return cf ? ax : 0;
}

void DosIdle() {
    // A DOS with no multitasker leaves AX as it was: nothing to test.
    uint16_t ax = 0x1680;
    asm volatile("int $0x2f" : "+a"(ax) : : "bx", "cx", "dx", "cc", "memory");
}
