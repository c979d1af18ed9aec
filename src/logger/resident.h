// The part of Quarven that stays in memory: what the INT 21h handler and a
// later removal by another copy need. Everything else is start-up code that
// DOS gets back when the program stays resident (quarven.ld lays it out).
#pragma once

#include <stdint.h>

#include "accesslog.h"
#include "switches.h"

// ResidentSignature: at the same offset from the PSP in every copy of this
// build (first thing after the jump at 100h), so that another copy finds an
// installed one by walking the memory control blocks.
//   OFFSET SIZE MEANING
//        0   16 the banner's first 16 characters, the first two bytes
//               complemented; zero until the copy installs itself
//       16    2 segment of the copy's data area (its PSP in a .COM file),
//               set at start
struct Signature {
    char text[kSignatureTextSize];
    uint16_t dataSegment;
};
static_assert(sizeof(Signature) == 18, "signature: 16 bytes and a word");
static_assert(__builtin_offsetof(Signature, dataSegment) == 16, "segment after the text");

extern Signature ResidentSignature;

// End of the resident part (a paragraph boundary), counted from the PSP:
// on DOS 3.0 and later _dos2_start, on DOS 2.x _resident_end, which also
// keeps the code that builds full names there.
extern "C" char _dos2_start[], _resident_end[];
