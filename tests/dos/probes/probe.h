// Output helpers of the DOSBox harness's probe programs: lines through DOS,
// so a batch can redirect them into a file.
#pragma once

#include "platform.h"
#include "text.h"

inline void Print(const char* s) { DosPutText(s, TextLength(s)); }

inline void PrintNumber(int32_t value) {
    char digits[13];
    uint16_t n = FormatNumber(value, digits);
    DosPutText(digits + 1, n - 1);  // without the leading blank
}

inline void PrintHex(uint16_t value) {
    char digits[5];
    for (int i = 3; i >= 0; --i, value >>= 4) digits[i] = "0123456789ABCDEF"[value & 15];
    digits[4] = 0;
    Print(digits);
}

// The command tail without its leading blanks.
inline const char* TailWord(char tail[128]) {
    CommandTail(tail);
    const char* p = tail;
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}
