// Quarven's command line: leading blanks and tabs skipped, upper-cased,
// switches found anywhere, set in the order usage, "/Q", "/U".
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "switches.h"

namespace {

struct Case {
    const char* tail;
    bool proceed, quiet, remove;
};

const Case kCases[] = {
    {"", true, false, false},                // install
    {" ", true, false, false},
    {" /X", true, false, false},             // an unknown switch installs
    {" ?", false, false, false},             // usage
    {" /?", false, false, false},
    {" /H", false, false, false},
    {" /h", false, false, false},            // upper-cased first
    {" hello", false, false, false},         // H inside a word
    {" /Q", true, true, false},
    {" /q", true, true, false},
    {" /U", true, false, true},
    {" /u /q", true, true, true},            // silent removal
    {" /q/u", true, true, true},             // no word splitting
    {" /H /Q", true, true, false},           // "/Q" overrides the usage request
    {" ? /U", true, false, true},            // and so does "/U"
    {" /Q?", true, true, false},
    {" Q U", true, false, false},            // letters without the slash
    {" / Q", true, false, false},
    {"\t /q", true, true, false},            // blanks and tabs before the text
    {" \xE1/u", true, false, true},          // bytes above 7Fh are left alone
};

TEST(QuarvenSwitches, Table) {
    for (const Case& c : kCases) {
        Switches s = ParseSwitches(c.tail);
        EXPECT_EQ(s.proceed, c.proceed) << '"' << c.tail << '"';
        EXPECT_EQ(s.quiet, c.quiet) << '"' << c.tail << '"';
        EXPECT_EQ(s.remove, c.remove) << '"' << c.tail << '"';
    }
}

// A full 127-character tail is searched to its end.
TEST(QuarvenSwitches, SwitchAtTheEndOfALongTail) {
    std::string tail(" ");
    tail.append(124, 'x');
    tail += "/U";
    ASSERT_EQ(tail.size(), 127u);
    EXPECT_TRUE(ParseSwitches(tail.c_str()).remove);
}

// The usage text, to the byte: the switches start in column 14.
TEST(QuarvenText, UsageLines) {
    EXPECT_STREQ(kUsageQuiet, "  Usage:      /Q - Quiet mode");
    EXPECT_STREQ(kUsageRemove, "              /U - Un-install");
    EXPECT_EQ(std::strchr(kUsageQuiet, '/') - kUsageQuiet, 14);
    EXPECT_EQ(std::strchr(kUsageRemove, '/') - kUsageRemove, 14);
}

// The signature is built from the banner's first 16 characters: the name
// and the version.
TEST(QuarvenText, BannerStartsWithNameAndVersion) {
    Banner banner;
    BuildBanner(banner);
    EXPECT_EQ(std::string(banner.chars, kSignatureTextSize), "Quarven v1.08 - ");
    EXPECT_EQ(std::string(banner.c_str()), "Quarven v1.08 - Copyright (c) 1994 Davenolk Software");
}

}  // namespace
