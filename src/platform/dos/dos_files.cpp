// INT 21h file, directory, disk and DTA services. Each returns 0 when DOS
// came back with the carry flag clear, otherwise the error code in AX.
#include "platform.h"

void DosSelectDisk(uint8_t drive) {
    asm volatile("int $0x21" : : "a"(uint16_t(0x0E00)), "d"(uint16_t(drive)) : "cc", "memory");
}

uint8_t DosCurrentDisk() {
    uint16_t ax = 0x1900;
    asm volatile("int $0x21" : "+a"(ax) : : "cc");
    return uint8_t(ax);
}

uint16_t DosGetCurrentDir(uint8_t driveCode, char path[64]) {
    uint16_t ax = 0x4700;
    bool cf;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(cf)
                 : "d"(uint16_t(driveCode)), "S"(path) : "memory");
    return cf ? ax : 0;
}

// The services that take a path in DS:DX and give back AX.
static uint16_t PathCall(uint16_t ax, const char* path, uint16_t cx, uint16_t* out) {
    bool cf;
    asm volatile("int $0x21" : "+a"(ax), "+c"(cx), "=@ccc"(cf) : "d"(path) : "memory");
    if (cf) return ax;
    if (out) *out = ax;
    return 0;
}

uint16_t DosChangeDir(const char* path) { return PathCall(0x3B00, path, 0, nullptr); }
uint16_t DosDelete(const char* path) { return PathCall(0x4100, path, 0, nullptr); }
uint16_t DosMakeDir(const char* path) { return PathCall(0x3900, path, 0, nullptr); }
uint16_t DosFindFirst(const char* spec, uint16_t attribMask) {
    return PathCall(0x4E00, spec, attribMask, nullptr);
}
uint16_t DosCreate(const char* path, uint16_t attrib, uint16_t* handle) {
    return PathCall(0x3C00, path, attrib, handle);
}
uint16_t DosOpen(const char* path, uint8_t access, uint16_t* handle) {
    return PathCall(0x3D00 | access, path, 0, handle);
}
uint16_t DosSetAttrib(const char* path, uint16_t attrib) {
    return PathCall(0x4301, path, attrib, nullptr);
}

uint16_t DosGetAttrib(const char* path, uint16_t* attrib) {
    uint16_t ax = 0x4300, cx;
    bool cf;
    asm volatile("int $0x21" : "+a"(ax), "=c"(cx), "=@ccc"(cf) : "d"(path) : "memory");
    if (cf) return ax;
    *attrib = cx;
    return 0;
}

uint16_t DosRename(const char* from, const char* to) {
    uint16_t ax = 0x5600;
    bool cf;
    // ES:DI is the new name; ES is our data segment already.
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(cf) : "d"(from), "D"(to) : "memory");
    return cf ? ax : 0;
}

uint16_t DosFindNext() {
    uint16_t ax = 0x4F00;
    bool cf;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(cf) : : "memory");
    return cf ? ax : 0;
}

void DosSetDta(FindData* dta) {
    asm volatile("int $0x21" : : "a"(uint16_t(0x1A00)), "d"(dta) : "cc", "memory");
}

FarPtr DosGetDtaFar() {
    FarPtr p;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
                 : "=b"(p.off), "=r"(p.seg) : "a"(uint16_t(0x2F00)) : "cc");
    return p;
}

void DosSetDtaFar(FarPtr dta) {
    asm volatile("pushw %%ds\n\tmovw %1, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : : "d"(dta.off), "r"(dta.seg), "a"(uint16_t(0x1A00)) : "cc", "memory");
}

// Handle services: BX = handle, CX = count, DS:DX = buffer.
static uint16_t HandleCall(uint16_t ax, uint16_t handle, const void* buf, uint16_t count,
                           uint16_t* done) {
    bool cf;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(cf)
                 : "b"(handle), "c"(count), "d"(buf) : "memory");
    if (cf) return ax;
    if (done) *done = ax;
    return 0;
}

uint16_t DosClose(uint16_t handle) { return HandleCall(0x3E00, handle, nullptr, 0, nullptr); }
uint16_t DosRead(uint16_t handle, void* buf, uint16_t count, uint16_t* done) {
    return HandleCall(0x3F00, handle, buf, count, done);
}
uint16_t DosWrite(uint16_t handle, const void* buf, uint16_t count, uint16_t* done) {
    return HandleCall(0x4000, handle, buf, count, done);
}

void DosPutText(const char* text, uint16_t length) {
    uint16_t done;
    HandleCall(0x4000, kStdOut, text, length, &done);
}

uint16_t DosSeek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t* newPos) {
    uint16_t ax = 0x4200 | origin;
    uint16_t dx = uint16_t(offset);
    bool cf;
    asm volatile("int $0x21" : "+a"(ax), "+d"(dx), "=@ccc"(cf)
                 : "b"(handle), "c"(uint16_t(uint32_t(offset) >> 16)) : "memory");
    if (cf) return ax;
    if (newPos) *newPos = uint32_t(dx) << 16 | ax;
    return 0;
}
