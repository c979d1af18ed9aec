// ReplaceAll: case-insensitive, "?" matches any character, and the search
// goes on behind the inserted text.
#include <gtest/gtest.h>

#include "brisdal.h"

TEST(ReplaceAll, Cases) {
    struct Case {
        const char* text;
        const char* oldText;
        const char* newText;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\\\COMMAND.COM", "\\\\", "\\", "C:\\COMMAND.COM"},
        {"C:\\DOS\\FORMAT.COM", "\\\\", "\\", "C:\\DOS\\FORMAT.COM"},  // nothing to do
        {"\\\\\\", "\\\\", "\\", "\\\\"},        // one pair, then a lone backslash
        {"aXbxc", "x", "-", "a-b-c"},            // letter case ignored
        {"ABCabdAB", "ab?", "Z", "ZZAB"},        // "?" takes any one character
        {"aab", "ab", "b", "ab"},                // result not searched again
        {"aaa", "a", "aa", "aaaaaa"},            // inserted text not searched again
        {"keep", "", "x", "keep"},               // empty old: no change
        {"tail.EXE", "exe", "EX_", "tail.EX_"},
    };
    for (const Case& c : cases) {
        NameText text;
        text.Assign(c.text);
        ReplaceAll(text, c.oldText, c.newText);
        EXPECT_STREQ(c.expected, text.c_str()) << c.text << " / " << c.oldText;
        EXPECT_EQ(strlen(c.expected), text.length);
    }
}
