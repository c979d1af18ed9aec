// Video BIOS (INT 10h) and keyboard BIOS (INT 16h). Some BIOSes destroy BP
// in INT 10h when the screen scrolls, so it is saved around every call.
#include "dos_only.h"

static void Video(uint16_t ax, uint16_t bx, uint16_t cx) {
    asm volatile("pushw %%bp\n\tint $0x10\n\tpopw %%bp"
                 : "+a"(ax), "+b"(bx), "+c"(cx) : : "dx", "cc", "memory");
}

void BiosPutChar(char c) {
    uint8_t ch = uint8_t(c);
    // AH=09h draws the character in attribute 07h without moving the
    // cursor; teletype (AH=0Eh) then moves on, scrolling at the bottom.
    if (ch >= 0x20) Video(0x0900 | ch, 0x0007, 1);
    Video(0x0E00 | ch, 0x0007, 0);
}

void BiosGetCursor(uint8_t* row, uint8_t* col) {
    uint16_t dx;
    // CX comes back with the cursor shape.
    asm volatile("pushw %%bp\n\tint $0x10\n\tpopw %%bp"
                 : "=d"(dx) : "a"(uint16_t(0x0300)), "b"(uint16_t(0)) : "cx", "cc");
    *row = uint8_t(dx >> 8);
    *col = uint8_t(dx);
}

void BiosSetCursor(uint8_t row, uint8_t col) {
    asm volatile("pushw %%bp\n\tint $0x10\n\tpopw %%bp"
                 : : "a"(uint16_t(0x0200)), "b"(uint16_t(0)), "d"(uint16_t(row << 8 | col))
                 : "cc");
}

int16_t KeyPoll() {
    uint16_t ax = 0x0100;
    bool none;
    asm volatile("int $0x16" : "+a"(ax), "=@ccz"(none) : : "cc");
    if (none) return -1;
    ax = 0x0000;
    asm volatile("int $0x16" : "+a"(ax) : : "cc");
    return int16_t(uint8_t(ax));
}

bool BiosStuffKey(uint16_t key) {
    uint16_t ax = 0x0500;
    asm volatile("int $0x16" : "+a"(ax) : "c"(key) : "cc");
    return uint8_t(ax) == 0;
}
