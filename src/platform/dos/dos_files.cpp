// INT 21h file, directory, disk and DTA services. Each returns 0 when DOS
// came back with the carry flag clear, otherwise the error code in AX.
// Open, create, close, read, write and seek are in handles.cpp.
#include "platform.h"

void DosSelectDisk(uint8_t drive) {
    // AL comes back with the number of drives, which nobody here needs.
    uint16_t ax = 0x0E00;
    asm volatile("int $0x21" : "+a"(ax) : "d"(uint16_t(drive)) : "cc", "memory");
}

uint8_t DosCurrentDisk() {
    uint16_t ax = 0x1900;
    asm volatile("int $0x21" : "+a"(ax) : : "cc");
    return uint8_t(ax);
}

Status DosGetCurrentDir(uint8_t driveCode, char path[64]) {
    uint16_t ax = 0x4700;
    bool cf;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(cf)
                 : "d"(uint16_t(driveCode)), "S"(path) : "memory");
    return Status(cf ? ax : 0);
}

Status DosCommit(uint16_t handle) {
    // Its own asm rather than the gate (dos_call.h), which would load four
    // registers the call does not read. The carry is preset as the gate
    // presets it: a DOS before 3.3 has no commit and answers AL = 0 with the
    // carry left set, some networks kDosInvalidFunction; both are taken as
    // done (every other error code has AH = 0 and AL above 1).
    uint16_t ax = 0x6800;
    bool cf;
    asm volatile("stc\n\tint $0x21" : "+a"(ax), "=@ccc"(cf) : "b"(handle) : "memory");
    return Status(cf && uint8_t(ax) > kDosInvalidFunction ? ax : 0);
}

// The services that take a path in DS:DX and give back AX.
static Status PathCall(uint16_t ax, const char* path, uint16_t cx, uint16_t* out) {
    bool cf;
    asm volatile("int $0x21" : "+a"(ax), "+c"(cx), "=@ccc"(cf) : "d"(path) : "memory");
    if (cf) return Status(ax);
    if (out) *out = ax;
    return kDosOk;
}

Status DosChangeDir(const char* path) { return PathCall(0x3B00, path, 0, nullptr); }
Status DosDelete(const char* path) { return PathCall(0x4100, path, 0, nullptr); }
Status DosFindFirst(const char* spec, uint16_t attribMask) {
    return PathCall(0x4E00, spec, attribMask, nullptr);
}
Status DosRename(const char* from, const char* to) {
    uint16_t ax = 0x5600;
    bool cf;
    // ES:DI is the new name; ES is our data segment already.
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(cf) : "d"(from), "D"(to) : "memory");
    return Status(cf ? ax : 0);
}

Status DosFindNext() {
    uint16_t ax = 0x4F00;
    bool cf;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(cf) : : "memory");
    return Status(cf ? ax : 0);
}

void DosSetDta(FindData* dta) {
    asm volatile("int $0x21" : : "a"(uint16_t(0x1A00)), "d"(dta) : "cc", "memory");
}

// FarPtr DosGetDtaFar(): the answer goes where EAX points (a structure
// result, -mregparm=3). void DosSetDtaFar(FarPtr dta): the address in EAX.
// In assembly because the logger keeps them resident.
asm(R"(
    .pushsection .text.DosDtaFar, "ax", @progbits
    .code16
    .globl _Z12DosGetDtaFarv
_Z12DosGetDtaFarv:
    pushl %ebx
    pushw %es
    movl %eax, %ecx
    movb $0x2F, %ah
    int $0x21
    movw %bx, (%ecx)
    movw %es, 2(%ecx)
    movl %ecx, %eax
    popw %es
    popl %ebx
    retl

    .globl _Z12DosSetDtaFar6FarPtr
_Z12DosSetDtaFar6FarPtr:
    pushw %ds
    movw %ax, %dx
    shrl $16, %eax
    movw %ax, %ds
    movb $0x1A, %ah
    int $0x21
    popw %ds
    retl
    .code16gcc
    .popsection
)");

// Handle services: BX = handle, CX = count, DS:DX = buffer.
static Status HandleCall(uint16_t ax, uint16_t handle, const void* buf, uint16_t count,
                         uint16_t* done) {
    bool cf;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(cf)
                 : "b"(handle), "c"(count), "d"(buf) : "memory");
    if (cf) return Status(ax);
    if (done) *done = ax;
    return kDosOk;
}

void DosPutText(const char* text, uint16_t length) {
    uint16_t done;
    // screen output: no one to tell of a failure
    (void)HandleCall(0x4000, kStdOut, text, length, &done);
}

// AH=60h with the name's far address in DS:SI and the buffer in ES:DI (ES
// is ours), and AX=4400h; in assembly for the logger, which keeps both
// resident. -mregparm=3: the far address in EAX (offset in the low half),
// the buffer or the handle in EDX; ESI, EDI are the caller's.
asm(R"(
    .code16
    .pushsection .text._Z11DosTrueName6FarPtrPc, "ax", @progbits
    // uint16_t DosTrueName(FarPtr path, char full[128])
    .globl _Z11DosTrueName6FarPtrPc
_Z11DosTrueName6FarPtrPc:
    pushl %esi
    pushl %edi
    pushw %ds
    movw %dx, %di
    movw %ax, %si
    shrl $16, %eax
    movw %ax, %ds
    movb $0x60, %ah
    int $0x21
    popw %ds
    jc 1f
    xorw %ax, %ax
1:  popl %edi
    popl %esi
    retl
    .popsection

    .pushsection .text._Z17DosHandleIsDevicet, "ax", @progbits
    // bool DosHandleIsDevice(uint16_t handle): bit 7 of DX, 0 on a failure
    .globl _Z17DosHandleIsDevicet
_Z17DosHandleIsDevicet:
    pushl %ebx
    movw %ax, %bx
    movw $0x4400, %ax
    xorw %dx, %dx
    int $0x21
    jnc 1f
    xorw %dx, %dx
1:  movb %dl, %al
    shrb $7, %al
    popl %ebx
    retl
    .popsection
    .code16gcc
)");

bool DosOutputIsConsole() {
    enum : uint16_t { kIsDevice = 0x80, kIsConsoleOutput = 0x02 };
    uint16_t ax = 0x4400, dx;
    bool cf;
    asm volatile("int $0x21" : "+a"(ax), "=d"(dx), "=@ccc"(cf) : "b"(kStdOut) : "cc");
    return !cf && (dx & (kIsDevice | kIsConsoleOutput)) == (kIsDevice | kIsConsoleOutput);
}
