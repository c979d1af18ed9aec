// Numeric index keys: 8-byte IEEE reals made from a field's text and
// compared with integer arithmetic only, so the DOS build needs no math
// coprocessor (a 386SX has none).
#pragma once

#include <stdint.h>

// The value of `length` bytes of number text (read as ScanNumberText below
// reads it) as an IEEE double, little-endian, rounded to nearest (ties to
// even) as strtod rounds; text without a digit (blanks, "******") is 0.
// Beyond 48 significant digits the rest only counts as "something nonzero
// follows". Too large: infinity.
void NumberTextToReal(const char* text, uint16_t length, uint8_t out[8]);

// The one reading of number text that numeric keys and the shown numbers
// share: leading blanks (or tabs), an optional sign, digits with an optional
// decimal point, an optional exponent (E or e, an optional sign, digits).
// Reading stops at the first byte that does not fit; an exponent counts only
// after a digit, and only with a digit of its own.
struct NumberParts {
    bool negative;     // "-" before the digits
    bool anyDigit;     // false: the text is no number, its value is 0
    uint16_t first;    // index of the first digit or point
    uint16_t point;    // index of the decimal point; `end` when there is none
    uint16_t end;      // one past the last digit or point
    int32_t exponent;  // 0 without one; its size is cut near 10^6
};
void ScanNumberText(const char* text, uint16_t length, NumberParts* parts);

// -1, 0 or 1 as the reals a and b compare as numbers; -0 equals 0.
int16_t CompareReal(const uint8_t a[8], const uint8_t b[8]);
