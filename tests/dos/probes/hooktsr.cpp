// HOOKTSR: another resident program on INT 21h, for the logger's tests.
// Installed, it runs every DOS call through its previous handler and back
// (except those that end or start a program, which it chains).
// HOOKTSR /U removes it again when it is the first handler of INT 21h.
#include "dos_only.h"
#include "probe.h"

// Identifies an installed copy at the INT 21h vector: same build, same offset.
static char mark[8] = "HOOKTSR";

HookExit HookWork() {
    uint8_t function = uint8_t(interruptBlock.regs.ax >> 8);
    // A program end never comes back; a program start would run the child
    // inside our busy work.
    if (function == 0x00 || function == 0x31 || function == 0x4C || function == 0x4B)
        return kHookChain;
    HookCallPrevious();
    return kHookReturn;
}

extern "C" char _end[];

static void Remove() {
    FarPtr vector = DosGetVector(0x21);
    char theirs[sizeof mark];
    FarRead(FarPtr{FarOf(mark).off, vector.seg}, theirs, sizeof theirs);
    InterruptBlock block;
    FarRead(FarPtr{FarOf(&interruptBlock).off, vector.seg}, &block, sizeof block);
    if (TextLength(theirs) != 7 || !ContainsText(theirs, 7, mark) ||
        block.own.off != vector.off || block.own.seg != vector.seg) {
        Print("HOOKTSR is not the first INT 21h handler\r\n");
        return;
    }
    InterruptsOff();
    FarPoke16(FarPtr{0x84, 0}, block.previous.off);
    FarPoke16(FarPtr{0x86, 0}, block.previous.seg);
    InterruptsOn();
    if (DosFree(vector.seg) != 0) {
        Print("HOOKTSR: memory not freed\r\n");
        return;
    }
    Print("HOOKTSR removed\r\n");
}

void ProgramMain() {
    char tail[128];
    if (ContainsText(TailWord(tail), 127, "/U")) return Remove();

    uint16_t psp = DosGetPsp();
    interruptBlock.number = 0x21;
    interruptBlock.previous = DosGetVector(0x21);
    interruptBlock.own = FarOf(reinterpret_cast<void*>(&HookEntry));
    DosSetVector(0x21, interruptBlock.own);
    (void)DosFree(FarPeek16(FarPtr{0x2C, psp}));  // not what this checks
    FarPoke16(FarPtr{0x2C, psp}, 0);
    Print("HOOKTSR installed\r\n");
    hookResident = 0xFFFF;
    DosKeepResident(0, uint16_t((reinterpret_cast<uintptr_t>(_end) + 15) / 16));
}
