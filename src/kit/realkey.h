// Numeric index keys: 8-byte IEEE reals made from a field's text and
// compared with integer arithmetic only, so the DOS build needs no math
// coprocessor (a 386SX has none).
#pragma once

#include <stdint.h>

#include "dbkit.h"

// The value of `length` bytes of number text (read as ScanNumberText, dbkit.h,
// reads it) as an IEEE double, little-endian, rounded to nearest (ties to
// even) as strtod rounds; text without a digit (blanks, "******") is 0.
// Beyond 48 significant digits the rest only counts as "something nonzero
// follows". Too large: infinity.
void NumberTextToReal(const char* text, uint16_t length, uint8_t out[8]);

// -1, 0 or 1 as the reals a and b compare as numbers; -0 equals 0.
int16_t CompareReal(const uint8_t a[8], const uint8_t b[8]);
