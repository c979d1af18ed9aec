// Small text helpers shared by all programs.
#include "text.h"

uint16_t TextLength(const char* s) {
    uint16_t n = 0;
    while (s[n]) ++n;
    return n;
}

void UpperCase(char* s) {
    for (; *s; ++s) *s = UpperChar(*s);
}

bool ContainsText(const char* hay, uint16_t n, const char* needle) {
    uint16_t m = TextLength(needle);
    if (m == 0) return true;
    for (uint16_t i = 0; i + m <= n; ++i) {
        uint16_t j = 0;
        while (j < m && hay[i + j] == needle[j]) ++j;
        if (j == m) return true;
    }
    return false;
}

// Digits of |value| (with commas every three when asked) and a sign, into
// `out` from the end; returns the count written, starting at out + 16 - count.
static uint16_t DigitsFromRight(int32_t value, bool commas, char out[16]) {
    uint32_t v = value < 0 ? uint32_t(-(value + 1)) + 1u : uint32_t(value);
    uint16_t n = 0, group = 0;
    do {
        if (commas && group == 3) { out[15 - n++] = ','; group = 0; }
        out[15 - n++] = char('0' + v % 10u);
        v /= 10u;
        ++group;
    } while (v != 0);
    if (value < 0) out[15 - n++] = '-';
    return n;
}

uint16_t FormatNumber(int32_t value, char out[13]) {
    char digits[16];
    uint16_t n = DigitsFromRight(value, false, digits);
    uint16_t len = 0;
    if (value >= 0) out[len++] = ' ';
    for (uint16_t i = 0; i < n; ++i) out[len++] = digits[16 - n + i];
    out[len] = 0;
    return len;
}

void FormatMasked(int32_t value, uint8_t width, bool commas, char* out) {
    char digits[16];
    uint16_t n = DigitsFromRight(value, commas, digits);
    if (n <= width) {
        uint16_t pad = width - n;
        for (uint16_t i = 0; i < pad; ++i) out[i] = ' ';
        for (uint16_t i = 0; i < n; ++i) out[pad + i] = digits[16 - n + i];
    } else {
        out[0] = '%';
        for (uint16_t i = 1; i < width; ++i) out[i] = digits[16 - (width - i)];
    }
    out[width] = 0;
}

void CountOfText::Set(uint32_t i, uint32_t n, bool withN) {
    value = i;
    total = n;
    withTotal = withN;
    changedFrom = unshownFrom = 0;
    digitsEnd = FormatNumber(int32_t(i), chars);
    uint16_t k = digitsEnd;
    if (withTotal) {
        char digits[13];
        for (const char* of = " of "; *of; ++of) chars[k++] = *of;
        uint16_t count = FormatNumber(int32_t(n), digits);
        for (uint16_t j = 1; j < count; ++j) chars[k++] = digits[j];
    }
    chars[k] = 0;
    length = k;
}

void CountOfText::Next() {
    uint16_t k = digitsEnd;
    while (k > 1 && chars[k - 1] == '9') chars[--k] = '0';
    if (k > 1) {
        ++chars[k - 1];
        ++value;
        changedFrom = uint16_t(k - 1);
        if (changedFrom < unshownFrom) unshownFrom = changedFrom;
    } else {
        Set(value + 1, total, withTotal);
    }
}
