// Entry stub of a resident INT hook (see dos_only.h). It runs in whatever
// program issued the interrupt, with that program's DS, ES and stack, so it
// reaches its own data through CS overrides until it has switched to its own
// stack. No jump tables, no C++ until DS = ES = SS = CS.
#include "dos_only.h"

    .code16
// The caller's registers to and from interruptBlock, through CS because DS
// is the caller's on one side of each; DS is loaded last.
.macro SAVE_REGISTERS
    movw %ax, %cs:interruptBlock+IB_AX
    movw %bx, %cs:interruptBlock+IB_BX
    movw %cx, %cs:interruptBlock+IB_CX
    movw %dx, %cs:interruptBlock+IB_DX
    movw %bp, %cs:interruptBlock+IB_BP
    movw %si, %cs:interruptBlock+IB_SI
    movw %di, %cs:interruptBlock+IB_DI
    movw %ds, %cs:interruptBlock+IB_DS
    movw %es, %cs:interruptBlock+IB_ES
.endm
.macro LOAD_REGISTERS
    movw %cs:interruptBlock+IB_AX, %ax
    movw %cs:interruptBlock+IB_BX, %bx
    movw %cs:interruptBlock+IB_CX, %cx
    movw %cs:interruptBlock+IB_DX, %dx
    movw %cs:interruptBlock+IB_BP, %bp
    movw %cs:interruptBlock+IB_SI, %si
    movw %cs:interruptBlock+IB_DI, %di
    movw %cs:interruptBlock+IB_ES, %es
    movw %cs:interruptBlock+IB_DS, %ds
.endm

    .section .text.hook, "ax", @progbits

    .globl HookEntry
HookEntry:
    sti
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

    SAVE_REGISTERS
    // The caller's FLAGS: the third word of its interrupt frame (IP, CS, FLAGS).
    movw %sp, %bp
    movw 4(%bp), %ax
    movw %ax, %cs:interruptBlock+IB_FLAGS

    // The caller's stack may be too small for the work: use our own. ESP's
    // upper half must be 0 for GCC's 32-bit stack addressing.
    movw %ss, %cs:interruptBlock+IB_SS
    movw %sp, %cs:interruptBlock+IB_SP
    movw %cs, %ax
    movw %ax, %ss
    movl $ownStackTop, %esp
    movw %cs:interruptBlock+IB_NUMBER, %ax
    movw %ax, %cs:ownStackMarker
    // The upper register halves and FS/GS belong to the caller too; the C++
    // work uses them freely.
    pushal
    pushw %fs
    pushw %gs
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    cld
    calll HookWork
    movw $ChainOut, %cs:wayOut
    cmpw $HOOK_RETURN, %ax
    jne 1f
    movw $ReturnOut, %cs:wayOut
1:  popw %gs
    popw %fs
    popal

    // Back on the caller's stack with interrupts off until the registers are
    // loaded: an interrupt handler's INT 21h would otherwise find the block
    // free and overwrite it.
    cli
    movw %cs:interruptBlock+IB_SS, %ss
    movw %cs:interruptBlock+IB_SP, %sp
    movw $0, %cs:ownStackMarker
    movw $0, %cs:interruptBlock+IB_BUSY
    pushw %cs:interruptBlock+IB_FLAGS
    LOAD_REGISTERS
    popfw
    // An indirect jump leaves the loaded FLAGS alone.
    jmp *%cs:wayOut

ReturnOut:
    // Discard the FLAGS word of the caller's frame: it gets the FLAGS (the
    // carry above all) that the previous handler returned.
    sti
    lretw $2

ChainOut:
ChainUntouched:
    cli
    ljmp *%cs:interruptBlock+IB_PREVIOUS

    .globl HookCallPrevious
HookCallPrevious:
    // Called from C++ (calll, own stack, DS = ES = SS = CS); EBX, ESI, EDI
    // and EBP belong to the caller.
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    // An interrupt frame: FLAGS, CS, IP.
    pushw interruptBlock+IB_FLAGS
    pushw %cs
    pushw $2f
    LOAD_REGISTERS
    cli
    ljmp *%cs:interruptBlock+IB_PREVIOUS
2:  // Back by IRET or by a far return that dropped the FLAGS word: either
    // way the current FLAGS are the handler's answer.
    pushfw
    popw %cs:interruptBlock+IB_FLAGS
    SAVE_REGISTERS
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movzwl %sp, %esp
    sti
    cld
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl

    .section .bss.hook, "aw", @nobits
    .balign 2
    .globl interruptBlock, hookResident, ownStackMarker
interruptBlock:
    .space IB_SIZE
hookResident:
    .space 2
ownStackMarker:
    .space 2
wayOut:
    .space 2

    // Kept apart so that a linker script can place it last.
    .section .bss.hookstack, "aw", @nobits
    .balign 4
ownStack:
    .space HOOK_STACK_SIZE
ownStackTop:

    .section .note.GNU-stack, "", @progbits
