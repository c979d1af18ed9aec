// The program's environment block: "NAME=value" strings, each NUL-terminated,
// the last one followed by a second NUL; its segment is the word at PSP:2Ch.
#include "platform.h"

bool DosGetEnv(const char* name, char* out, uint16_t size) {
    uint16_t envSeg = FarPeek16(FarPtr{0x2C, DosGetPsp()});
    if (envSeg == 0 || size == 0) return false;
    // An environment block is at most 32 KB.
    for (uint16_t at = 0; at < 0x8000 && FarPeek8(FarPtr{at, envSeg}) != 0;) {
        uint16_t i = 0;
        while (name[i] && FarPeek8(FarPtr{uint16_t(at + i), envSeg}) == uint8_t(name[i])) ++i;
        bool match = name[i] == 0 && FarPeek8(FarPtr{uint16_t(at + i), envSeg}) == '=';
        if (match) {
            uint16_t from = uint16_t(at + i + 1), n = 0;
            for (uint8_t c; (c = FarPeek8(FarPtr{uint16_t(from + n), envSeg})) != 0 && n + 1 < size; ++n)
                out[n] = char(c);
            out[n] = 0;
            return true;
        }
        while (at < 0x8000 && FarPeek8(FarPtr{at, envSeg}) != 0) ++at;
        ++at;  // past the string's NUL
    }
    return false;
}
