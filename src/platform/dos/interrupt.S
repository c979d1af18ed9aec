// DosInterrupt (dos_only.h): INT 21h with a whole register set, for the DOSBox
// harness's probes. Everything DOS gives back is stored, FLAGS included; the
// stack comes back from memory because DOS 2 leaves SS:SP undefined after an
// exec. DS = SS = CS in a .COM file.
#include "dos_only.h"

    .code16
    .section .text.DosInterrupt, "ax", @progbits
    .globl DosInterrupt
DosInterrupt:
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    // The argument comes in EAX (-mregparm=3).
    movl %eax, %ebx
    movw %bx, %cs:interruptRegs
    movw %ss, %cs:interruptSs
    movl %esp, %cs:interruptEsp
    movw REG_AX(%bx), %ax
    movw REG_CX(%bx), %cx
    movw REG_DX(%bx), %dx
    movw REG_SI(%bx), %si
    movw REG_DI(%bx), %di
    movw REG_BP(%bx), %bp
    movw REG_ES(%bx), %es
    pushw REG_DS(%bx)
    movw REG_BX(%bx), %bx
    popw %ds
    int $0x21
    // Only moves until FLAGS are saved: they change no flag. Loading SS
    // holds interrupts off for the load of ESP that follows it.
    movw %ax, %cs:interruptAx
    movw %cs:interruptSs, %ax
    movw %ax, %ss
    movl %cs:interruptEsp, %esp
    pushfw
    pushw %ds
    pushw %bx
    movw %cs, %bx
    movw %bx, %ds
    movw %cs:interruptRegs, %bx
    popw REG_BX(%bx)
    popw REG_DS(%bx)
    popw REG_FLAGS(%bx)
    movw %cs:interruptAx, %ax
    movw %ax, REG_AX(%bx)
    movw %cx, REG_CX(%bx)
    movw %dx, REG_DX(%bx)
    movw %si, REG_SI(%bx)
    movw %di, REG_DI(%bx)
    movw %bp, REG_BP(%bx)
    movw %es, REG_ES(%bx)
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    retl

    .section .bss.DosInterrupt, "aw", @nobits
    .balign 4
interruptEsp: .space 4
interruptSs: .space 2
interruptRegs: .space 2
interruptAx: .space 2

    .section .note.GNU-stack, "", @progbits
