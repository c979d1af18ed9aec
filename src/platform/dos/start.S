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
    // Until the block is known to be 64 KB, the stack lies just behind the
    // file: DOS loads a .COM only where 256 bytes of stack follow it, and
    // may leave SP at the top of a segment that is not all ours. GCC's
    // 16-bit code addresses the stack through ESP: its upper half must be
    // 0. Loading SS held interrupts off for this one instruction.
    movl $_bss_start + 0x80, %esp
    cld

    // Keep the 64 KB segment; the rest of memory is free for DosAllocate.
    // A smaller block (DOS had less to give) cannot hold the BSS and the
    // stack: the program ends before it writes anything past the file.
    movw $0x1000, %bx
    movb $0x4A, %ah
    int $0x21
    jnc 3f
    movw $NotEnoughMemory, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C00, %ax
    int $0x21
NotEnoughMemory:
    .ascii "Not enough memory\r\n$"
    .balign 2
3:  movl $0xFFFC, %esp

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
