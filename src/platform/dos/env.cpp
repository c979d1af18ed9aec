// The program's environment block: "NAME=value" strings, each NUL-terminated,
// the last one followed by a second NUL; its segment is the word at PSP:2Ch.
#include "platform.h"

bool DosGetEnv(const char* name, char* out, uint16_t size) {
    uint16_t envSeg = FarPeek16(FarPtr{0x2C, DosGetPsp()});
    if (envSeg == 0 || size == 0) return false;
    // One pass over the block's bytes: `rest` is what is still to match of
    // "NAME" in the current string, null once the string is another's.
    // An environment block is at most 32 KB.
    const char* rest = name;
    bool stringStart = true;
    for (uint16_t at = 0; at < 0x8000; ++at) {
        uint8_t c = FarPeek8(FarPtr{at, envSeg});
        if (c == 0) {
            if (stringStart) return false;  // an empty string ends the block
            rest = name;
            stringStart = true;
            continue;
        }
        stringStart = false;
        if (rest == nullptr) continue;
        if (*rest == 0 && c == '=') {
            for (uint16_t n = 0;; ++n) {
                uint8_t v = n + 1 < size ? FarPeek8(FarPtr{uint16_t(at + 1 + n), envSeg}) : 0;
                out[n] = char(v);
                if (v == 0) return true;
            }
        }
        rest = c == uint8_t(*rest) ? rest + 1 : nullptr;
    }
    return false;
}
