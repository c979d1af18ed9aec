// Start-up code of every .COM file: DOS enters at offset 100h with CS = DS =
// ES = SS = the PSP and SP near the top of the 64 KB segment.
    .code16

// The first bytes of the file: only a jump, so that a program's linker script
// may put resident code and data between it and the start-up code, which is
// not needed once a program stays resident.
    .section .text.dosentry, "ax", @progbits
    .globl _start
_start:
    jmp DosStart

    .section .text.dosstart, "ax", @progbits
DosStart:
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    // GCC's 16-bit code addresses the stack through ESP: its upper half must
    // be 0. Loading SS held interrupts off for this one instruction.
    movl $0xFFFC, %esp
    cld

    // Keep the 64 KB segment; the rest of memory is free for DosAllocate.
    movw $0x1000, %bx
    movb $0x4A, %ah
    int $0x21

    // DOS does not clear the BSS.
    movw $_bss_start, %di
    movw $_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb

    // Dynamic initialisers of globals, if any (entries are 32-bit addresses).
    movw $__init_array_start, %si
1:  cmpw $__init_array_end, %si
    jae 2f
    calll *(%si)
    addw $4, %si
    jmp 1b
2:
    calll _Z11ProgramMainv
    movw $0x4C00, %ax
    int $0x21

    .section .note.GNU-stack, "", @progbits
