// Rewriting screen rows in place, only what differs.
#include "screenrows.h"

#include "bytes.h"
#include "platform.h"
#include "text.h"

namespace {
enum : uint8_t { kColumns = 80, kBottomRow = 24 };

#if __STDC_HOSTED__
// On the host the rows are compared 8 characters at a time (a walk
// rewrites two rows for every file it looks at): from the start with
// SameLeadingBytes, and from the end with SameBefore, how many of the `n`
// characters before `end` agree.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first character is the lowest byte");
uint64_t Eight(const char* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

uint16_t SameBefore(const char* a, const char* b, uint16_t end, uint16_t n) {
    uint16_t k = 0;
    for (; k + 8 <= n; k = uint16_t(k + 8))
        if (uint64_t d = Eight(a + end - k - 8) ^ Eight(b + end - k - 8)) return uint16_t(k + __builtin_clzll(d) / 8);
    while (k < n && a[end - k - 1] == b[end - k - 1]) ++k;
    return k;
}
#endif
}  // namespace

void ForgetRows(ScreenRows& screen) {
    screen.rows[0].known = screen.rows[1].known = 0;
}

void ShowRow(ScreenRows& screen, uint8_t row, const char* text, uint16_t length) {
    if (screen.console == 0) screen.console = DosOutputIsConsole() ? 1 : -1;
    // A whole row wraps the cursor to the next row; on the bottom row the
    // screen scrolls, and what it shows moves.
    const bool wraps = length >= kColumns;
    uint16_t first = 0, end = length;
    if (screen.console < 0 || length > kColumns || (wraps && row == kBottomRow)) {
        ForgetRows(screen);
    } else {
        uint8_t entry = screen.rows[0].known && screen.rows[0].row == row   ? 0
                        : screen.rows[1].known && screen.rows[1].row == row ? 1
                                                                             : uint8_t(screen.last ^ 1);
        screen.last = entry;
        ShownRow& shown = screen.rows[entry];
        uint16_t known = shown.row == row ? shown.known : 0;
        uint16_t same = length < known ? length : known;
#if __STDC_HOSTED__
        first = SameLeadingBytes(shown.chars, text, same);
        if (length <= known) end = uint16_t(end - SameBefore(shown.chars, text, end, uint16_t(end - first)));
#else
        while (first < same && shown.chars[first] == text[first]) ++first;
        if (length <= known) {
            while (end > first && shown.chars[end - 1] == text[end - 1]) --end;
        }
#endif
        __builtin_memcpy(shown.chars + first, text + first, end - first);
        shown.row = row;
        shown.known = uint8_t(length > known ? length : known);
    }
    if (first < end) {
        BiosSetCursor(row, uint8_t(first));
        DosPutText(text + first, uint16_t(end - first));
    }
    // Where writing the whole row leaves the cursor.
    if (first == end || end != length) BiosSetCursor(wraps ? uint8_t(row + 1) : row, wraps ? 0 : uint8_t(length));
}

void ShowCount(uint8_t row, uint8_t column, CountOfText& count, bool whole) {
    uint16_t from = whole ? 0 : count.unshownFrom;
    count.unshownFrom = count.length;
    // Past the digits, " of n" changes only with the whole count.
    uint16_t end = from == 0 ? count.length : count.digitsEnd;
    BiosSetCursor(row, uint8_t(column + from));
    DosPutText(count.chars + from, uint16_t(end - from));
    if (end != count.length) BiosSetCursor(row, uint8_t(column + count.length));
}
