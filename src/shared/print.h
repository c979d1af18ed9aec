// The reporting programs' screen output: text and whole lines to standard
// output through DOS, each line ended with CR LF. Each program has its own
// copy of what it uses, which the compiler may inline or not as it pays.
#pragma once

#include <stdint.h>

#include "platform.h"
#include "text.h"

namespace {

[[maybe_unused]] void Print(const char* text, uint16_t length) { DosPutText(text, length); }
[[maybe_unused]] void Print(const char* text) { Print(text, TextLength(text)); }
template <uint16_t N>
void Print(const Text<N>& text) { Print(text.chars, text.length); }
[[maybe_unused]] void PrintLineEnd() { Print("\r\n", 2); }
template <uint16_t N>
void PrintLine(const Text<N>& line) {
    Print(line);
    PrintLineEnd();
}

}  // namespace
