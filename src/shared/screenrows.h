// Rows that a program rewrites in place while it works (a count line, the
// name being looked at): what the screen shows on them, so that a rewrite
// puts out through DOS only the characters that differ. The screen reads at
// every moment as if the whole row had been written, and the cursor is left
// where that write would have left it. When standard output is not the
// console (redirected to a file), every row goes out whole, as before.
#pragma once

#include <stdint.h>

struct ShownRow {
    uint8_t row;
    uint8_t known;  // columns 0 .. known - 1 hold what chars says; 0: nothing known
    char chars[80];
};

// Zero is a valid start: nothing known, the console not yet asked.
struct ScreenRows {
    int8_t console;  // 1: standard output is the console, -1: it is not, 0: not asked
    uint8_t last;    // the entry written last
    ShownRow rows[2];
};

// Writes `text` (at most 80 characters) at column 0 of screen row `row`.
void ShowRow(ScreenRows& screen, uint8_t row, const char* text, uint16_t length);
// Forgets what the rows show: other output has written or scrolled the screen.
void ForgetRows(ScreenRows& screen);

struct CountOfText;
// A progress count (text.h) at `column` of `row`: only what changed since it
// was last shown is written again, or the whole count when `whole` (and the
// first time). The cursor is left behind the whole count.
void ShowCount(uint8_t row, uint8_t column, CountOfText& count, bool whole);
