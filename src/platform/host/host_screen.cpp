// The 80x25 text screen: a model written by DOS and BIOS output alike, shown
// on a terminal with relative cursor moves or as plain text lines, and
// written to the DOSSCREEN file at the end.
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "host.h"
#include "host_internal.h"

namespace host {

constexpr int kRows = 25;
constexpr int kCols = 80;

static char gCells[kRows][kCols];
static bool gDirty[kRows];  // written since the row last went to plain output
// Left by a wrap and not yet written as a plain line: a row that a program
// fills to its last column and then rewrites in place (Brisdal's name line)
// goes out only once a line feed leaves a row below it, or at the end.
static bool gWrapped[kRows];
static uint8_t gRow, gCol;

// Terminal mirror: what the terminal shows of the screen, and where its
// cursor stands, in screen cells. The model takes every write; the terminal
// is brought up to it (only the cells that differ) at most every
// kRedrawMs, before the screen scrolls, before a read from the console and
// at the end, so a program that rewrites a row for every file it looks at
// costs the terminal no more than about 30 redraws a second.
static bool gTerminal;
static char gShown[kRows][kCols];
static int gTermRow, gTermCol;
static std::string gOut;
static int64_t gFlushedAt;  // milliseconds, monotonic
static int64_t gRedrawnAt;
constexpr int64_t kRedrawMs = 33;

int64_t MonotonicMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

static void Redraw();

// What has been put out so far, to stdout.
static void WriteOut() {
    size_t done = 0;
    while (done < gOut.size()) {
        ssize_t n = write(1, gOut.data() + done, gOut.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    gOut.clear();
    gFlushedAt = MonotonicMs();
}

void FlushOutput() {
    if (gTerminal) Redraw();
    WriteOut();
}

// A redraw of the terminal when the last is kRedrawMs old.
static void RedrawWhenDue() {
    if (gTerminal && MonotonicMs() - gRedrawnAt >= kRedrawMs) FlushOutput();
}

void ShowOutput() {
    // Before a key poll: a terminal gets the screen when a redraw is due;
    // other output goes in pieces of 8 KB, or when it has waited a tenth of
    // a second.
    if (gTerminal) {
        RedrawWhenDue();
        return;
    }
    if (gOut.empty() || MonotonicMs() - gFlushedAt < 100) return;
    FlushOutput();
}

static void Emit(const std::string& s) {
    gOut += s;
    if (gOut.size() > 8192) WriteOut();
}

// What a cell shows outside the model: control characters and the upper
// half of the code page become "?" (the host terminal is not code page 437).
static char Shown(char c) { return (c >= 0x20 && c < 0x7F) ? c : '?'; }

static void MoveTerminal(int row, int col) {
    char seq[16];
    if (row > gTermRow) {
        // Line feeds, not "cursor down": they scroll when the terminal's
        // bottom is reached, which keeps the screen in step.
        Emit("\r");
        Emit(std::string(size_t(row - gTermRow), '\n'));
        gTermRow = row;
        gTermCol = 0;
    } else if (row < gTermRow) {
        snprintf(seq, sizeof seq, "\x1b[%dA", gTermRow - row);
        Emit(seq);
        gTermRow = row;
    }
    if (col == gTermCol) return;
    if (col == 0) {
        Emit("\r");
    } else {
        snprintf(seq, sizeof seq, col > gTermCol ? "\x1b[%dC" : "\x1b[%dD",
                 col > gTermCol ? col - gTermCol : gTermCol - col);
        Emit(seq);
    }
    gTermCol = col;
}

static std::string RowText(int row) {
    int n = kCols;
    while (n > 0 && gCells[row][n - 1] == ' ') --n;
    return std::string(gCells[row], size_t(n));
}

static void PlainRow(int row) {
    std::string s = RowText(row);
    for (char& c : s) c = Shown(c);
    Emit(s + "\n");
    gDirty[row] = false;
    gWrapped[row] = false;
}

static void PutCell(char c) {
    gCells[gRow][gCol] = c;
    gDirty[gRow] = true;
}

// The cells of the terminal that differ from the model, row by row, each
// run of changed cells in one piece (a gap of a few cells that did not
// change is written over rather than stepped over: a move costs 4 bytes);
// then the cursor where the model's is.
static void Redraw() {
    constexpr int kGapWritten = 3;
    for (int r = 0; r < kRows; ++r) {
        if (memcmp(gShown[r], gCells[r], kCols) == 0) continue;
        for (int c = 0; c < kCols;) {
            if (gShown[r][c] == gCells[r][c]) {
                ++c;
                continue;
            }
            int end = c + 1;
            for (int same = 0; end + same < kCols && same <= kGapWritten;) {
                if (gShown[r][end + same] == gCells[r][end + same]) {
                    ++same;
                } else {
                    end += same + 1;
                    same = 0;
                }
            }
            MoveTerminal(r, c);
            for (int k = c; k < end; ++k) gOut += Shown(gCells[r][k]);
            memcpy(&gShown[r][c], &gCells[r][c], size_t(end - c));
            gTermCol = end;
            if (gTermCol == kCols) {  // never leave the terminal at a pending wrap
                gOut += '\r';
                gTermCol = 0;
            }
            c = end;
        }
    }
    MoveTerminal(gRow, gCol);
    gRedrawnAt = MonotonicMs();
}

// The cursor goes down a row: by a line feed, or by a wrap (`wrap`) at the
// end of a row. Plain output gets the row at a line feed, after the rows
// above it that wraps left; a row that scrolls off goes out if it changed.
static void LineFeed(bool wrap) {
    if (!gTerminal) {
        if (wrap) {
            gWrapped[gRow] = true;
        } else {
            for (int r = 0; r < gRow; ++r)
                if (gWrapped[r] && gDirty[r]) PlainRow(r);
            PlainRow(gRow);
        }
    }
    if (gRow < kRows - 1) {
        ++gRow;
        return;
    }
    if (!gTerminal && gDirty[0]) PlainRow(0);
    if (gTerminal) {
        // The terminal shows the screen as it is before it scrolls, so its
        // scrolled-off rows are the model's; then both scroll one row.
        Redraw();
        MoveTerminal(kRows - 1, gTermCol);
        Emit("\r\n\x1b[2K");  // the new bottom row starts empty
        gTermCol = 0;
        memmove(gShown[0], gShown[1], sizeof gShown - sizeof gShown[0]);
        memset(gShown[kRows - 1], ' ', kCols);
    }
    memmove(gCells[0], gCells[1], sizeof gCells - sizeof gCells[0]);
    memset(gCells[kRows - 1], ' ', kCols);
    memmove(gDirty, gDirty + 1, sizeof gDirty - sizeof gDirty[0]);
    memmove(gWrapped, gWrapped + 1, sizeof gWrapped - sizeof gWrapped[0]);
    gDirty[kRows - 1] = false;
    gWrapped[kRows - 1] = false;
}

// BIOS teletype (INT 10h AH=0Eh).
static void Teletype(char c) {
    switch (c) {
    case 7:
        if (gTerminal) Emit("\a");
        return;
    case 8:
        if (gCol > 0) --gCol;
        return;
    case 10:
        LineFeed(false);
        return;
    case 13:
        gCol = 0;
        return;
    default:
        PutCell(c);
        if (++gCol == kCols) {
            gCol = 0;
            LineFeed(true);
        }
    }
}

void ConsoleChar(char c) {
    if (c != 9) {
        Teletype(c);
        return;
    }
    // CON expands a tab to the next multiple of 8 columns.
    do Teletype(' ');
    while (gCol % 8 != 0);
}

void ResetScreen() {
    memset(gCells, ' ', sizeof gCells);
    memset(gShown, ' ', sizeof gShown);
    gRedrawnAt = 0;
    memset(gDirty, 0, sizeof gDirty);
    memset(gWrapped, 0, sizeof gWrapped);
    gRow = gCol = 0;
    gOut.clear();
    gTerminal = isatty(1);
    gTermRow = gTermCol = 0;
}

void FinishScreen() {
    if (gTerminal) {
        Redraw();
        if (gCol != 0) Emit("\r\n");
    } else {
        for (int r = 0; r < kRows; ++r)
            if (gDirty[r]) PlainRow(r);
    }
    FlushOutput();
    if (gSettings.screenFile.empty()) return;
    if (FILE* f = fopen(gSettings.screenFile.c_str(), "wb")) {
        for (int r = 0; r < kRows; ++r) fprintf(f, "%s\n", RowText(r).c_str());
        fclose(f);
    } else {
        fprintf(stderr, "host: cannot write DOSSCREEN file %s\n", gSettings.screenFile.c_str());
    }
}

}  // namespace host

using namespace host;

// A character that CON puts into its cell and moves on from: all but BEL,
// BS, TAB, LF and CR.
static bool Plain(char c) {
    constexpr uint32_t kControls = 1u << 7 | 1u << 8 | 1u << 9 | 1u << 10 | 1u << 13;
    return (unsigned char)c > 13 || !(kControls >> (unsigned char)c & 1);
}

void DosPutText(const char* text, uint16_t length) {
    Ready();
    for (uint16_t i = 0; i < length;) {
        // Plain characters that stay on the row go straight into the cells.
        uint16_t room = uint16_t(kCols - 1 - gCol), left = uint16_t(length - i);
        uint16_t most = left < room ? left : room, run = 0;
        char* cells = &gCells[gRow][gCol];
        for (; run < most && Plain(text[i + run]); ++run) cells[run] = text[i + run];
        if (run) {
            gDirty[gRow] = true;
            gCol = uint8_t(gCol + run);
            i = uint16_t(i + run);
            continue;
        }
        ConsoleChar(text[i++]);
    }
    RedrawWhenDue();
}

// Handle 1 is always the screen model.
bool DosOutputIsConsole() { return true; }

void BiosPutChar(char c) {
    Ready();
    Teletype(c);
    if (c == 10 || c == 13) RedrawWhenDue();
}

void BiosGetCursor(uint8_t* row, uint8_t* col) {
    Ready();
    *row = gRow;
    *col = gCol;
}

void BiosSetCursor(uint8_t row, uint8_t col) {
    Ready();
    gRow = row < kRows ? row : kRows - 1;
    gCol = col < kCols ? col : kCols - 1;
}

void HostScreenRow(uint8_t row, char text[81]) {
    Ready();
    std::string s = row < kRows ? RowText(row) : std::string();
    memcpy(text, s.c_str(), s.size() + 1);
}
