// Services that only the DOS build has, next to platform.h: the resident
// interrupt hook (the logger) and typing into the keyboard buffer (the
// DOSBox harness's probes). The host build has no resident programs and no
// BIOS keyboard.
//
// The hook: an entry stub in the DOS backend (hook.S) takes the interrupt,
// saves the caller's registers in `interruptBlock`, switches to its own 1 KB
// stack, sets DS = ES = SS = ours and calls the program's HookWork(), whose
// answer picks one of the two ways out:
//   kHookChain   the registers in interruptBlock are loaded, the caller's
//                stack is restored and the previous handler is entered by a
//                jump, with the caller's interrupt frame: it returns straight
//                to the caller;
//   kHookReturn  back to the caller with the registers and FLAGS that
//                interruptBlock holds (normally as HookCallPrevious left them).
// HookWork may call HookCallPrevious() to run the previous handler with the
// registers of interruptBlock and come back with its results stored there.
// Until hookResident is set, and while the busy flag is set (the work's own
// DOS calls), every interrupt goes straight to the previous handler.
// A program built with HOOK_FUNCTIONS defined (a comma list of AH values,
// e.g. -DHOOK_FUNCTIONS=0x3C,0x3D) has only those calls reach the tests and
// HookWork; all others are chained at the entry.
//
// This header is included by hook.S and interrupt.S too: keep the offsets
// below in step with struct DosRegisters and struct InterruptBlock (the
// static_asserts check them).
#pragma once

// DosRegisters, the one register frame: the registers of an INT 21h call,
// all 16-bit words.
//   OFFSET MEANING
//     0-12 AX, BX, CX, DX, BP, SI, DI
//       14 FLAGS
//       16 DS
//       18 ES
#define REG_AX 0
#define REG_BX 2
#define REG_CX 4
#define REG_DX 6
#define REG_BP 8
#define REG_SI 10
#define REG_DI 12
#define REG_FLAGS 14
#define REG_DS 16
#define REG_ES 18
#define REG_SIZE 20

// InterruptBlock: all fields 16-bit words.
//   OFFSET MEANING
//     0-18 the caller's registers (DosRegisters, at offset 0) as saved on
//          entry (FLAGS of its interrupt frame) and as passed on to the
//          previous handler (and as it left them after HookCallPrevious)
//       20 SS  the interrupted program's stack while the work runs on the
//       22 SP  own stack
//       24 busy flag: FFFFh while the work runs, 0 otherwise
//       26 previous handler: offset, then segment
//       30 own handler: offset, then segment (segment 0: unhooked)
//       34 interrupt number
#define IB_SS 20
#define IB_SP 22
#define IB_BUSY 24
#define IB_PREVIOUS 26
#define IB_OWN 30
#define IB_NUMBER 34
#define IB_SIZE 36
#define HOOK_STACK_SIZE 1024
#define HOOK_CHAIN 0
#define HOOK_RETURN 1

#ifndef __ASSEMBLER__
#include <stddef.h>

#include "platform.h"

struct DosRegisters {
    uint16_t ax, bx, cx, dx, bp, si, di, flags, ds, es;
};
static_assert(offsetof(DosRegisters, ax) == REG_AX, "DosRegisters AX");
static_assert(offsetof(DosRegisters, bx) == REG_BX, "DosRegisters BX");
static_assert(offsetof(DosRegisters, cx) == REG_CX, "DosRegisters CX");
static_assert(offsetof(DosRegisters, dx) == REG_DX, "DosRegisters DX");
static_assert(offsetof(DosRegisters, bp) == REG_BP, "DosRegisters BP");
static_assert(offsetof(DosRegisters, si) == REG_SI, "DosRegisters SI");
static_assert(offsetof(DosRegisters, di) == REG_DI, "DosRegisters DI");
static_assert(offsetof(DosRegisters, flags) == REG_FLAGS, "DosRegisters FLAGS");
static_assert(offsetof(DosRegisters, ds) == REG_DS, "DosRegisters DS");
static_assert(offsetof(DosRegisters, es) == REG_ES, "DosRegisters ES");
static_assert(sizeof(DosRegisters) == REG_SIZE, "DosRegisters is ten words");

struct InterruptBlock {
    DosRegisters regs;
    uint16_t ss, sp;
    uint16_t busy;
    FarPtr previous;
    FarPtr own;
    uint16_t number;
};
static_assert(offsetof(InterruptBlock, regs) == 0, "InterruptBlock registers first");
static_assert(offsetof(InterruptBlock, ss) == IB_SS, "InterruptBlock SS");
static_assert(offsetof(InterruptBlock, sp) == IB_SP, "InterruptBlock SP");
static_assert(offsetof(InterruptBlock, busy) == IB_BUSY, "InterruptBlock busy flag");
static_assert(offsetof(InterruptBlock, previous) == IB_PREVIOUS, "InterruptBlock previous");
static_assert(offsetof(InterruptBlock, own) == IB_OWN, "InterruptBlock own handler");
static_assert(offsetof(InterruptBlock, number) == IB_NUMBER, "InterruptBlock number");
static_assert(sizeof(InterruptBlock) == IB_SIZE, "InterruptBlock is 18 words");

enum HookExit : uint16_t { kHookChain = HOOK_CHAIN, kHookReturn = HOOK_RETURN };

extern "C" {
// Defined in hook.S, in the memory that stays resident.
extern InterruptBlock interruptBlock;
// FFFFh once the program is resident: from then on HookWork runs.
extern uint16_t hookResident;
// The interrupt number while the work runs on the own stack, 0 otherwise.
extern uint16_t ownStackMarker;
// The entry stub; only its address is used (for the vector table).
void HookEntry();
// Calls the previous handler with the registers and FLAGS of interruptBlock
// as an interrupt, and stores all registers and FLAGS it returns there.
void HookCallPrevious();
// Defined by the program: the work for one interrupt; runs with the busy
// flag set, on the own stack, DS = ES = SS = the program's segment.
HookExit HookWork();
}

// INT 21h with every register of `regs` given (FLAGS aside) and every
// register it gives back stored there, FLAGS included, for the DOSBox
// harness's probes, which look at all of DOS's answer (an exec is safe too:
// the stack is restored from memory afterwards).
extern "C" void DosInterrupt(DosRegisters* regs);

// INT 21h AX=4400h Get device information: true when `handle` (of the
// current PSP) is open on a device (CON, NUL, PRN, a driver's device), not
// on a file.
bool DosHandleIsDevice(uint16_t handle);

// INT 16h AH=05h: puts a key (scan code in the high byte, ASCII in the low
// byte) into the BIOS keyboard buffer as if it were typed. False when the
// buffer is full.
bool BiosStuffKey(uint16_t key);
#endif
