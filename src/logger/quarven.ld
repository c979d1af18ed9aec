/* Quarven: the parts that stay resident come first, right after the PSP and
   the jump at 100h, so that going resident keeps only them: the signature
   (at a fixed offset), the handler's code and data, and its own stack last.
   The start-up code and its data follow and are given back to DOS. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .entry : { KEEP(*(.text.dosentry)) }
    .resident : {
        KEEP(*(.resident.signature))
        *resident.cpp.o(.text .text.* .rodata .rodata.* .data .data.* .bss .bss.*)
        *hook.S.o(.text .text.* .data .data.* .bss.hook)
        *(.text.memcpy .text.memset .text.memcmp .text.memmove .text.memchr)
        /* Platform and text helpers that the handler calls go here by their
           section names (one function each, -ffunction-sections), e.g.
           *(.text._Z7DosOpenPKchPt); check-resident.sh names any missing. */
        *hook.S.o(.bss.hookstack)
        . = ALIGN(16);
        _resident_end = .;
    }
    .text : {
        *(.text.dosstart)
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : {
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
        *(.data .data.*)
    }
    .bss (NOLOAD) : {
        _bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        _end = .;
    }
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) }
}
ASSERT(_resident_end <= 3072, "Quarven's resident part (with the PSP) is over 3 KB")
ASSERT(_end < 0xE000, "program and data leave less than 8 KB of stack")
