/* Layout of a flat .COM file: loaded at offset 100h of its segment, the
   start-up code first, then code, constants, data and the BSS (which the
   start-up code clears). The ELF output keeps symbols for the map and for
   size measurements; objcopy -O binary makes the .COM file from it. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.dosentry))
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
/* The stack starts at FFFCh and grows down towards the BSS: every link
   checks that the program's stack bound fits (cmake/check-stack.pl). */
