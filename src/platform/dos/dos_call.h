// The one gate of the backend's INT 21h services that do not stay resident:
// a register block in (DosRegisters, dos_only.h), the carry flag preset, the
// register block out.
//
// DOS reports a failure through the carry only for the calls it knows: one
// it lacks (AH=5Ch before DOS 3.0, AH=68h before 3.3) comes back with AL = 0
// and the flags as they were. The gate sets the carry before the interrupt,
// so such a call reads as failed, never as a success left over from the code
// before it; a service whose caller may meet an older DOS says there what it
// makes of that answer.
//
// The gate is inlined: the registers go in as the compiler holds them, and
// a call costs the bytes of a hand-written one plus the STC when it reads
// all six registers, as the region locks do (dos_lock.cpp). A service that
// reads fewer keeps its own asm, loading only those, with the carry preset
// where an older DOS may lack it (DosCommit): through the gate the path
// services and Find Next made BRISDAL.COM 35 bytes longer. Assembly
// of its own as well: the services that take another segment in DS or ES
// (dos_system.cpp), and the resident logger's small paths, kept for its
// resident size (handles.cpp: open, create, close, read, write, seek;
// DosTrueName, DosHandleIsDevice and the DTA calls in dos_files.cpp;
// DosSwapPsp in dos_system.cpp; the hook in hook.S). DosInterrupt
// (interrupt.S) gives the probes every register.
#pragma once

#include "dos_only.h"

enum : uint16_t { kDosCarry = 0x0001 };

// A block for the call with AX = `ax`, the other registers 0.
inline DosRegisters DosCallBlock(uint16_t ax) {
    DosRegisters r = {};
    r.ax = ax;
    return r;
}

// INT 21h with AX, BX, CX, DX, SI and DI of `r`, the carry set whatever
// r.flags says; AX and the carry come back there. DOS keeps the other
// registers for the calls made through here.
__attribute__((always_inline)) inline void DosCall(DosRegisters& r) {
    bool carry;
    asm volatile("stc\n\tint $0x21"
                 : "+a"(r.ax), "=@ccc"(carry)
                 : "b"(r.bx), "c"(r.cx), "d"(r.dx), "S"(r.si), "D"(r.di)
                 : "memory");
    r.flags = carry ? kDosCarry : 0;
}

// 0 when the call succeeded, else DOS's error code in AX.
inline Status DosStatus(const DosRegisters& r) { return Status(r.flags & kDosCarry ? r.ax : 0); }
