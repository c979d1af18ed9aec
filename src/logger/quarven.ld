/* Quarven: the parts that stay resident come first, right after the PSP and
   the jump at 100h, so that going resident keeps only them: the signature
   (at a fixed offset), the handler's code and data, and its own stack last.
   The start-up code and its data follow and are given back to DOS. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    /* The PSP from 5Ch on (the two FCBs and the command tail, 164 bytes)
       is free once the start-up has read the command line, and DOS does
       not look at it again: the access log's name, the handler's
       variables and the hook's interrupt block live there. Nothing zeroes
       them: the start-up sets each one after it has read the command
       line. Only the access log name's constructor runs before that: it
       writes its empty length and NUL at 5Ch, in the first FCB, so the
       name stays first here, below the command tail at 80h. */
    .psp 0x5C (NOLOAD) : {
        *accesslog.cpp.o(.bss.LogPath .bss.PendingCount .bss.residentPsp)
        *accesslog.cpp.o(.bss.criticalErrorFlag .bss.dosTrueName)
        *hook.S.o(.bss.hook)
    }
    ASSERT(. <= 0x100, "the PSP holds only 164 bytes of ours")
    . = 0x100;
    .entry : { KEEP(*(.text.dosentry)) }
    .resident : {
        KEEP(*(.resident.signature))
        *resident.cpp.o(.text .text.* .rodata .rodata.* .data .data.* .bss .bss.*)
        *accesslog.cpp.o(.text .text.* .rodata .rodata.* .data .data.* .bss .bss.*)
        *hook.S.o(.text .text.* .data .data.*)
        *(.text.memcpy .text.memset .text.memcmp .text.memmove .text.memchr)
        /* Platform and text helpers that the handler calls, by their
           section names (one function each, -ffunction-sections);
           check-resident.sh names any that are missing. */
        *(.text._Z7FarRead6FarPtrPvt)
        *(.text.DosHandleCalls)
        *(.text.DosDtaFar)
        *(.text._Z10DosSwapPspt6FarPtr)
        *(.text._Z11DosTrueName6FarPtrPc)
        *(.text._Z17DosHandleIsDevicet)
        *(.text.CritErrFail .bss.CritErrFail)
        *hook.S.o(.bss.hookstack)
        . = ALIGN(16);
        /* DOS 2.x has no truename: the logger builds a full name itself
           with this code, which stays resident on that version only. On
           DOS 3.0 and later the resident part ends here. */
        _dos2_start = .;
        *(.dos2.text)
        *(.text._Z14DosCurrentDiskv)
        *(.text._Z16DosGetCurrentDirhPc)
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
ASSERT(_dos2_start <= 3200, "Quarven's resident part (with the PSP) is over 3,200 bytes")
/* The stack starts at FFFCh: every link checks that the stack bound of the
   start-up and the removal fits (cmake/check-stack.pl). */
