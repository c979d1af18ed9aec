// Quarven's banner, usage text and command line: shared by the DOS program
// and the host tests.
#pragma once

#include <stdint.h>

#include "text.h"

// The banner: the program name, the family's version and maker's notice.
// Its first 16 characters are the basis of the resident signature, so they
// carry the version.
using Banner = Text<79>;
void BuildBanner(Banner& banner);
enum : uint16_t { kSignatureTextSize = 16 };

// The usage text's two lines after its empty line: the switches start in
// column 14.
extern const char kUsageQuiet[];
extern const char kUsageRemove[];

struct Switches {
    bool proceed;  // false: show the usage text
    bool quiet;    // "/Q": banner and the ordinary messages left out
    bool remove;   // "/U": remove the installed copy
};

// The flags from a DOS command tail as typed: leading blanks and tabs are
// skipped, a to z upper-cased, and each switch found anywhere in the text.
Switches ParseSwitches(const char* tail);
