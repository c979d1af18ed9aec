// Rows rewritten in place (the finder's name row and count line): after every
// rewrite the screen and the cursor are what writing the whole row gives,
// and only the characters that differ go out.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "host.h"
#include "platform.h"
#include "screenrows.h"
#include "text.h"

namespace {

struct Step {
    uint8_t row;
    std::string text;  // empty with row 99: other output ("\r\n"), the rows forgotten
};

// The 25 rows and the cursor after each step.
std::vector<std::string> Screens(const std::vector<Step>& steps, bool inPlace) {
    unsetenv("DOSSCREEN");
    HostReset();
    // Something on the screen before, which a 79-column row leaves standing.
    for (int i = 0; i < 25; ++i) DosPutText("................................................................................", 80);
    ScreenRows screen = {};
    std::vector<std::string> seen;
    for (const Step& step : steps) {
        if (step.row == 99) {
            DosPutText("\r\n", 2);
            ForgetRows(screen);
        } else if (inPlace) {
            ShowRow(screen, step.row, step.text.c_str(), uint16_t(step.text.size()));
        } else {
            BiosSetCursor(step.row, 0);
            DosPutText(step.text.c_str(), uint16_t(step.text.size()));
        }
        std::string shot;
        char text[81];
        for (uint8_t r = 0; r < 25; ++r) {
            HostScreenRow(r, text);
            shot += text;
            shot += '|';
        }
        uint8_t row, col;
        BiosGetCursor(&row, &col);
        seen.push_back(shot + std::to_string(row) + ":" + std::to_string(col));
    }
    return seen;
}

std::string CountLine(unsigned found) {
    std::string n = std::to_string(found);
    return "Files found: " + std::string(6 - n.size(), ' ') + n + "   Unused:      3   Unused bytes:         1,024";
}

// A walk's name and count rows: names that share their start, of 79 and 80
// columns, counts that change in one digit or several.
std::vector<Step> Walk(uint8_t nameRow, uint8_t countRow, unsigned files) {
    std::vector<Step> steps;
    srand(7);
    for (unsigned i = 0; i < files; ++i) {
        std::string name = "C:\\GAMES\\" + std::string(1, char('A' + rand() % 3)) + "\\F" + std::to_string(rand() % 20) + ".EXE";
        name.resize(i % 7 == 3 ? 79 : 80, ' ');
        steps.push_back({nameRow, name});
        steps.push_back({countRow, CountLine(i * 37 % 1000 + i)});
    }
    return steps;
}

TEST(ScreenRows, EveryMomentAsWholeRows) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"name row above the count line", Walk(9, 10, 60)},
        {"both on row 0, as at the top of the screen", Walk(0, 0, 40)},
        {"at the bottom, the count line on the last row", Walk(23, 24, 40)},
        {"a whole row on the last row scrolls", {{24, std::string(80, 'A')}, {24, std::string(80, 'B')}, {23, "X"}, {24, "AB"}}},
        {"a row of another length, then shorter", {{5, "ABCDEFGH"}, {5, std::string(80, 'A')}, {5, "ABC"}, {5, ""}, {5, "ABD"}}},
        {"other output scrolls the screen", [] {
             std::vector<Step> s = Walk(23, 24, 5);
             s.push_back({99, ""});
             std::vector<Step> more = Walk(23, 24, 5);
             s.insert(s.end(), more.begin(), more.end());
             return s;
         }()},
    };
    for (const Case& c : cases) {
        std::vector<std::string> whole = Screens(c.steps, false), inPlace = Screens(c.steps, true);
        ASSERT_EQ(whole.size(), inPlace.size());
        for (size_t i = 0; i < whole.size(); ++i) {
            ASSERT_EQ(whole[i], inPlace[i]) << c.what << ", step " << i;
        }
    }
}

// A character that the row should still show is not written again: one
// changed behind the helper's back stays.
TEST(ScreenRows, OnlyDifferingCharactersGoOut) {
    unsetenv("DOSSCREEN");
    HostReset();
    ScreenRows screen = {};
    ShowRow(screen, 3, "Files found:      9", 19);
    BiosSetCursor(3, 0);
    DosPutText("X", 1);
    ShowRow(screen, 3, "Files found:     10", 19);
    char text[81];
    HostScreenRow(3, text);
    EXPECT_STREQ("Xiles found:     10", text);
    uint8_t row, col;
    BiosGetCursor(&row, &col);
    EXPECT_EQ(3, row);
    EXPECT_EQ(19, col);
}

// A count shown in place, some of its steps never shown (a deleted record's
// line): every time it is shown the row reads as the whole count written
// afresh, across carries into more digits, and the cursor stands behind it.
TEST(ScreenRows, CountShowsWhatChangedSinceItWasLastShown) {
    for (bool withTotal : {false, true}) {
        unsetenv("DOSSCREEN");
        HostReset();
        BiosSetCursor(4, 0);
        DosPutText("Writing line:", 13);
        CountOfText count;
        count.Set(1, 1234, withTotal);
        for (uint32_t i = 1; i <= 1200; ++i, count.Next()) {
            // Shown at 1, then at every 7th and around the carries.
            if (i != 1 && i % 7 != 0 && i % 100 != 1) continue;
            ShowCount(4, 13, count, false);
            char text[81], number[13];
            std::string expected = "Writing line:" + std::string(number, FormatNumber(int32_t(i), number));
            if (withTotal) expected += " of 1234";
            HostScreenRow(4, text);
            ASSERT_EQ(expected, text) << i;
            uint8_t row, col;
            BiosGetCursor(&row, &col);
            ASSERT_EQ(expected.size(), col) << i;
        }
    }
}

}  // namespace
