// Entry stub of a resident INT hook (see dos_only.h). It runs in whatever
// program issued the interrupt, with that program's DS, ES and stack, so it
// reaches its own data through CS overrides until it has saved the caller's
// DS and loaded its own. No jump tables, no C++ until DS = ES = SS = CS.
#include "dos_only.h"

    .code16
    .section .text.hook, "ax", @progbits

    .globl HookEntry
HookEntry:
    sti
#ifdef HOOK_FUNCTIONS
    // A program that works on a few functions only names them (AH values)
    // in HOOK_FUNCTIONS: every other call costs only these compares and the
    // chain, with the caller's registers and flags untouched.
    .irp function, HOOK_FUNCTIONS
    cmpb $\function, %ah
    je HookSelected
    .endr
    cli
    ljmp *%cs:interruptBlock+IB_PREVIOUS
HookSelected:
#endif
    // Not resident yet, or the work's own DOS calls: straight through, with
    // the caller's registers and flags untouched.
    cmpw $0, %cs:hookResident
    je ChainUntouched
    cmpw $0, %cs:interruptBlock+IB_BUSY
    jne ChainUntouched
    // The marker is only ever set while busy; tested for the record.
    cmpw $0, %cs:ownStackMarker
    jne ChainUntouched
    movw $0xFFFF, %cs:interruptBlock+IB_BUSY

    movw %ds, %cs:interruptBlock+REG_DS
    pushw %cs
    popw %ds
    callw SaveRegisters
    // The caller's FLAGS: the third word of its interrupt frame (IP, CS, FLAGS).
    movw %sp, %bp
    movw 4(%bp), %ax
    movw %ax, interruptBlock+REG_FLAGS

    // The caller's stack may be too small for the work: use our own. ESP's
    // upper half must be 0 for GCC's 32-bit stack addressing. Loading SS
    // holds interrupts off for the load of ESP after it.
    movw %ss, interruptBlock+IB_SS
    movw %sp, interruptBlock+IB_SP
    movw %cs, %ax
    movw %ax, %ss
    movl $hookStackTop, %esp
    movw interruptBlock+IB_NUMBER, %ax
    movw %ax, ownStackMarker
    // The upper register halves and FS/GS belong to the caller too; the C++
    // work uses them freely.
    pushal
    pushw %fs
    pushw %gs
    pushw %cs
    popw %es
    cld
    calll HookWork
    // ZF: back to the caller. Nothing below changes the flags before the
    // jump that tests it (moves, pops, CLI and the loads do not).
    cmpw $HOOK_RETURN, %ax
    popw %gs
    popw %fs
    popal

    // Back on the caller's stack with interrupts off until the registers are
    // loaded: an interrupt handler's INT 21h would otherwise find the block
    // free and overwrite it.
    cli
    movw interruptBlock+IB_SS, %ss
    movw interruptBlock+IB_SP, %sp
    movw $0, ownStackMarker
    movw $0, interruptBlock+IB_BUSY
    pushw interruptBlock+REG_FLAGS
    callw LoadRegisters
    je ReturnToCaller
    popfw
ChainUntouched:
    cli
    ljmp *%cs:interruptBlock+IB_PREVIOUS

ReturnToCaller:
    // Discard the FLAGS word of the caller's frame: it gets the FLAGS (the
    // carry above all) that the previous handler returned.
    popfw
    sti
    lretw $2

    .globl HookCallPrevious
HookCallPrevious:
    // Called from C++ (calll, own stack, DS = ES = SS = CS); EBX, ESI, EDI
    // and EBP belong to the caller.
    pushal
    // An interrupt frame: FLAGS, CS, IP.
    pushw interruptBlock+REG_FLAGS
    pushw %cs
    pushw $1f
    callw LoadRegisters
    cli
    ljmp *%cs:interruptBlock+IB_PREVIOUS
1:  // Back by IRET or by a far return that dropped the FLAGS word: either
    // way the current FLAGS are the handler's answer.
    pushfw
    popw %cs:interruptBlock+REG_FLAGS
    movw %ds, %cs:interruptBlock+REG_DS
    pushw %cs
    popw %ds
    callw SaveRegisters
    pushw %cs
    popw %es
    movzwl %sp, %esp
    sti
    cld
    popal
    retl

// The caller's registers but DS (saved and loaded apart) into
// interruptBlock; DS is ours. Uses 2 bytes of the current stack.
SaveRegisters:
    movw %ax, interruptBlock+REG_AX
    movw %bx, interruptBlock+REG_BX
    movw %cx, interruptBlock+REG_CX
    movw %dx, interruptBlock+REG_DX
    movw %bp, interruptBlock+REG_BP
    movw %si, interruptBlock+REG_SI
    movw %di, interruptBlock+REG_DI
    movw %es, interruptBlock+REG_ES
    retw

// All registers from interruptBlock, DS last (DS is ours until then); the
// flags are left alone.
LoadRegisters:
    movw interruptBlock+REG_AX, %ax
    movw interruptBlock+REG_BX, %bx
    movw interruptBlock+REG_CX, %cx
    movw interruptBlock+REG_DX, %dx
    movw interruptBlock+REG_BP, %bp
    movw interruptBlock+REG_SI, %si
    movw interruptBlock+REG_DI, %di
    movw interruptBlock+REG_ES, %es
    movw interruptBlock+REG_DS, %ds
    retw

    .section .bss.hook, "aw", @nobits
    .balign 2
    .globl interruptBlock, hookResident, ownStackMarker
interruptBlock:
    .space IB_SIZE
hookResident:
    .space 2
ownStackMarker:
    .space 2

    // Kept apart so that a linker script can place it last.
    .section .bss.hookstack, "aw", @nobits
    .balign 4
ownStack:
    .space HOOK_STACK_SIZE
hookStackTop:

    .section .note.GNU-stack, "", @progbits
