// Rewriting screen rows in place, only what differs.
#include "screenrows.h"

#include "platform.h"

namespace {
enum : uint8_t { kColumns = 80, kBottomRow = 24 };
}

void ForgetRows(ScreenRows& screen) {
    screen.rows[0].known = screen.rows[1].known = 0;
}

void ShowRow(ScreenRows& screen, uint8_t row, const char* text, uint16_t length) {
    if (screen.console == 0) screen.console = DosOutputIsConsole() ? 1 : -1;
    // A whole row wraps the cursor to the next row; on the bottom row the
    // screen scrolls, and what it shows moves.
    const bool wraps = length >= kColumns;
    if (screen.console < 0 || length > kColumns || (wraps && row == kBottomRow)) {
        BiosSetCursor(row, 0);
        DosPutText(text, length);
        ForgetRows(screen);
        return;
    }
    uint8_t entry = screen.rows[0].known && screen.rows[0].row == row ? 0
                  : screen.rows[1].known && screen.rows[1].row == row ? 1
                  : uint8_t(screen.last ^ 1);
    ShownRow& shown = screen.rows[entry];
    screen.last = entry;
    if (!shown.known || shown.row != row) {
        shown.row = row;
        shown.known = 0;
    }
    uint16_t first = 0, end = length;
    while (first < end && first < shown.known && shown.chars[first] == text[first]) ++first;
    while (end > first && end <= shown.known && shown.chars[end - 1] == text[end - 1]) --end;
    if (first < end) {
        BiosSetCursor(row, uint8_t(first));
        DosPutText(text + first, uint16_t(end - first));
        for (uint16_t i = first; i < end; ++i) shown.chars[i] = text[i];
    }
    if (length > shown.known) shown.known = uint8_t(length);
    // Where writing the whole row leaves the cursor.
    if (first == end || end != length) {
        BiosSetCursor(wraps ? uint8_t(row + 1) : row, wraps ? 0 : uint8_t(length));
    }
}
