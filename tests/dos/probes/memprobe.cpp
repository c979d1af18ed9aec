// MEMPROBE: the largest free memory block (INT 21h AH=48h with BX=FFFFh) as
// "FREE <bytes>", then one line per memory control block:
// "MCB <segment> <owner> <bytes> <name>" (segments in hex, the name from the
// MCB's name field), on into the upper memory blocks: where the last block
// of conventional memory ends at the first upper memory block (DOS 5's list
// of lists, offset 66h; FFFFh when DOS has none), the walk goes on there, as
// DOS links the two chains itself.
#include "probe.h"

void ProgramMain() {
    uint16_t segment, largest = 0;
    // not what this checks
    if (DosAllocate(0xFFFF, &segment, &largest) == 0) (void)DosFree(segment);
    Print("FREE ");
    PrintNumber(int32_t(largest) * 16);
    Print("\r\n");

    FarPtr lists = DosListOfLists();
    uint16_t mcb = FarPeek16(FarPtr{uint16_t(lists.off - 2), lists.seg});
    const uint16_t upper = (DosVersion() & 0xFF) >= 5 ? FarPeek16(FarPtr{uint16_t(lists.off + 0x66), lists.seg}) : 0xFFFF;
    for (;;) {
        uint8_t type = FarPeek8(FarPtr{0, mcb});
        if (type != 'M' && type != 'Z') {
            Print("MCB chain broken\r\n");
            return;
        }
        uint16_t size = FarPeek16(FarPtr{3, mcb});
        char name[9];
        FarRead(FarPtr{8, mcb}, name, 8);
        name[8] = 0;
        for (char& c : name)
            if (c && (c < ' ' || c > '~')) c = '.';
        Print("MCB ");
        PrintHex(mcb);
        Print(" ");
        PrintHex(FarPeek16(FarPtr{1, mcb}));
        Print(" ");
        PrintNumber(int32_t(size) * 16);
        Print(" ");
        Print(name);
        Print("\r\n");
        uint16_t next = uint16_t(mcb + size + 1);
        if (type == 'Z' && (next != upper || mcb >= upper)) return;
        mcb = next;
    }
}
