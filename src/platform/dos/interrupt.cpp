// DosInterrupt (dos_only.h): INT 21h with a whole register set, for the DOSBox
// harness's probes. Everything DOS gives back is stored, FLAGS included; the
// stack comes back from memory because DOS 2 leaves SS:SP undefined after an
// exec. DS = SS = CS in a .COM file.
#include "dos_only.h"

asm(R"(
    .pushsection .text.DosInterrupt, "ax", @progbits
    .code16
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
    movw 0(%bx), %ax
    movw 4(%bx), %cx
    movw 6(%bx), %dx
    movw 8(%bx), %si
    movw 10(%bx), %di
    movw 12(%bx), %bp
    movw 16(%bx), %es
    pushw 14(%bx)
    movw 2(%bx), %bx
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
    popw 2(%bx)
    popw 14(%bx)
    popw 18(%bx)
    movw %cs:interruptAx, %ax
    movw %ax, 0(%bx)
    movw %cx, 4(%bx)
    movw %dx, 6(%bx)
    movw %si, 8(%bx)
    movw %di, 10(%bx)
    movw %bp, 12(%bx)
    movw %es, 16(%bx)
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    retl
    .code16gcc
    .popsection

    .pushsection .bss.DosInterrupt, "aw", @nobits
    .balign 4
interruptEsp: .space 4
interruptSs: .space 2
interruptRegs: .space 2
interruptAx: .space 2
    .popsection
)");
