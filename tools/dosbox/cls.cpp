// CLS: clears the 80x25 text screen (blanks in light grey on black) and puts
// the cursor home. The demo (tools/pipeline.sh) runs it as ~CLS.COM, a name
// the logger never logs.
#include "platform.h"

void ProgramMain() {
    uint16_t row[80];
    for (uint16_t& cell : row) cell = 0x0720;
    for (uint16_t r = 0; r < 25; ++r) FarWrite(FarPtr{uint16_t(r * 160), 0xB800}, row, sizeof row);
    BiosSetCursor(0, 0);
}
