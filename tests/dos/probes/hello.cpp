// Smallest proof of the DOS tool chain: one line through DOS, one through
// the video BIOS.
#include "platform.h"

void ProgramMain() {
    static const char dosLine[] = "Hello through DOS\r\n";
    DosPutText(dosLine, sizeof dosLine - 1);
    for (const char* p = "Hello through the BIOS\r\n"; *p; ++p) BiosPutChar(*p);
}
