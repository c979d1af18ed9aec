// Fixed-capacity strings and the small text helpers every program uses, for
// both builds (no heap, no standard library in the DOS build).
#pragma once

#include <stdint.h>

uint16_t TextLength(const char* s);
// a to z become A to Z; nothing else changes.
inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
void UpperCase(char* s);
// Plain substring search over `n` bytes of `hay` (no NUL needed).
bool ContainsText(const char* hay, uint16_t n, const char* needle);
// Number as decimal text with one leading blank when it is 0 or above
// ("-5" for negatives), NUL-terminated; returns the length.
uint16_t FormatNumber(int32_t value, char out[13]);
// Number set into a display mask of `width` columns, digits from the right,
// "-" before the digits of a negative number, a comma between groups of three
// digits when `commas` is set ("#,###,###,###"). A number that needs more
// columns keeps the width: "%" in the first column, then its last width-1
// characters. `out` gets exactly `width` characters and a NUL.
void FormatMasked(int32_t value, uint8_t width, bool commas, char* out);

// The progress text " i of n" (i with its leading blank, n without), or
// " i" alone without `withTotal`, as FormatNumber gives the numbers, for a
// count shown once per record: Next moves i on by one in place, a new digit
// only when the carry runs out.
struct CountOfText {
    char chars[28];
    uint16_t length;
    uint16_t digitsEnd;    // just past i's last digit
    uint16_t changedFrom;  // the first character the last Set or Next changed
    uint16_t unshownFrom;  // the first character changed since ShowCount last showed it
    uint32_t value, total;
    bool withTotal;
    void Set(uint32_t i, uint32_t n, bool withTotal = true);
    void Next();
};

// A string of at most N characters, always NUL-terminated; appends past the
// capacity are cut. Only chars[0 .. length] are defined: a new Text writes
// its length and one NUL, not its whole buffer (a line or a path on the
// stack would cost a fill of up to 229 bytes, in code and in time).
template <uint16_t N>
struct Text {
    uint16_t length;
    char chars[N + 1];

    Text() : length(0) { chars[0] = 0; }

    const char* c_str() const { return chars; }
    void Clear() { length = 0; chars[0] = 0; }
    Text& Append(const char* s, uint16_t n) {
        for (uint16_t i = 0; i < n && length < N; ++i) chars[length++] = s[i];
        chars[length] = 0;
        return *this;
    }
    // A literal's length is known when the program is compiled.
    Text& Append(const char* s) {
        return Append(s, __builtin_constant_p(__builtin_strlen(s)) ? uint16_t(__builtin_strlen(s)) : TextLength(s));
    }
    template <uint16_t M>
    Text& Append(const Text<M>& t) { return Append(t.chars, t.length); }
    Text& Append(char c) {
        if (length < N) chars[length++] = c;
        chars[length] = 0;
        return *this;
    }
    Text& Assign(const char* s) { Clear(); return Append(s); }
    // Blanks (or `fill`) up to `width` characters; nothing when already longer.
    Text& PadTo(uint16_t width, char fill = ' ') {
        if (width > N) width = N;
        if (length < width) {
            __builtin_memset(chars + length, fill, width - length);  // one fill
            length = width;
        }
        chars[length] = 0;
        return *this;
    }
    Text& CutTo(uint16_t width) {
        if (length > width) { length = width; chars[length] = 0; }
        return *this;
    }
    bool Contains(const char* needle) const { return ContainsText(chars, length, needle); }
};
