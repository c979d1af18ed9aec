// Find First / Find Next: DOS's attribute-mask and wildcard rules, the order
// of entries, the DTA and its far address.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <string.h>

#include "host_fixture.h"

namespace {

class Find : public HostMachine {
protected:
    void SetUp() override {
        HostMachine::SetUp();
        for (const char* n : {"A.TXT", "AB.TXT", "ABC.TX", "B.DOC", "NOEXT", "H.TXT", "S.TXT", "R.TXT"})
            tmp.Write(std::string("c/") + n, "12345");
        tmp.MakeDir("c/DIR.X");
        tmp.MakeDir("c/DIR.X/SUB");
        tmp.Write("c/DIR.X/IN.TXT", "");
        setxattr((tmp / "c/H.TXT").c_str(), "user.DOSATTRIB", "0x22", 4, 0);
        setxattr((tmp / "c/S.TXT").c_str(), "user.DOSATTRIB", "0x24", 4, 0);
        chmod((tmp / "c/R.TXT").c_str(), 0444);
    }
};

using Names = std::vector<std::string>;

TEST_F(Find, AttributeMaskAndWildcards) {
    struct { const char* spec; uint16_t mask; Names names; } cases[] = {
        // Normal files always; hidden, system, directory only when asked;
        // read-only and archive never keep an entry out.
        {"*.*", 0x00, {"A.TXT", "AB.TXT", "ABC.TX", "B.DOC", "NOEXT", "R.TXT"}},
        {"*.*", 0x27, {"A.TXT", "AB.TXT", "ABC.TX", "B.DOC", "H.TXT", "NOEXT", "R.TXT", "S.TXT"}},
        {"*.*", 0x13, {"A.TXT", "AB.TXT", "ABC.TX", "B.DOC", "DIR.X", "H.TXT", "NOEXT", "R.TXT"}},
        {"*.*", 0x01, {"A.TXT", "AB.TXT", "ABC.TX", "B.DOC", "NOEXT", "R.TXT"}},
        {"*.*", 0x08, {"#18"}},  // the volume label alone: a host drive has none
        // Name and extension are matched apart; "*" fills its part with "?",
        // a "?" also matches the blanks of a shorter name.
        {"*", 0x10, {"NOEXT"}},
        {"*.", 0x10, {"NOEXT"}},
        {"?.TXT", 0x27, {"A.TXT", "H.TXT", "R.TXT", "S.TXT"}},
        {"A?.TXT", 0x27, {"A.TXT", "AB.TXT"}},
        {"A*.TX?", 0x27, {"A.TXT", "AB.TXT", "ABC.TX"}},
        {"A*Z.TXT", 0x27, {"A.TXT", "AB.TXT"}},  // after "*" the rest of the part counts not
        {"*.T*", 0x27, {"A.TXT", "AB.TXT", "ABC.TX", "H.TXT", "R.TXT", "S.TXT"}},
        {"b.doc", 0x00, {"B.DOC"}},
        {"*.DOC ", 0x00, {"B.DOC"}},
        {"C:\\DIR.X", 0x00, {"#18"}},
        {"C:\\DIR.X", 0x10, {"DIR.X"}},
        {"NOSUCH.TXT", 0x27, {"#18"}},
        {"NODIR\\*.*", 0x27, {"#3"}},
        {"", 0x27, {"#2"}},
        // A subdirectory begins with "." and "..".
        {"DIR.X\\*.*", 0x10, {".", "..", "IN.TXT", "SUB"}},
        {"DIR.X\\*.*", 0x00, {"IN.TXT"}},
        {"DIR.X\\????????.???", 0x13, {".", "..", "IN.TXT", "SUB"}},
        {"DIR.X\\*", 0x10, {".", "..", "SUB"}},
    };
    for (const auto& c : cases) EXPECT_EQ(List(c.spec, c.mask), c.names) << c.spec << " mask " << c.mask;
}

TEST_F(Find, EntryFields) {
    struct stat st;
    ASSERT_EQ(stat((tmp / "c/H.TXT").c_str(), &st), 0);
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    FindData d;
    DosSetDta(&d);
    ASSERT_EQ(DosFindFirst("H.TXT", 0x27), kDosOk);
    EXPECT_STREQ(d.name, "H.TXT");
    EXPECT_EQ(d.attrib, kAttrHidden | kAttrArchive);
    EXPECT_EQ(d.size, 5u);
    EXPECT_EQ(d.date, ((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    EXPECT_EQ(d.time, (tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    ASSERT_EQ(DosFindFirst("DIR.X", 0x10), kDosOk);
    EXPECT_EQ(d.attrib, kAttrDirectory);
    EXPECT_EQ(d.size, 0u);
}

// Find Next goes on from whatever DTA holds the search: a copy made in the
// middle goes on from there, and two searches in two DTAs do not mix.
TEST_F(Find, SearchLivesInTheDta) {
    FindData one, two;
    DosSetDta(&one);
    ASSERT_EQ(DosFindFirst("*.TXT", 0), kDosOk);
    EXPECT_STREQ(one.name, "A.TXT");
    FindData copy = one;
    ASSERT_EQ(DosFindNext(), kDosOk);
    EXPECT_STREQ(one.name, "AB.TXT");
    DosSetDta(&two);
    ASSERT_EQ(DosFindFirst("*.DOC", 0), kDosOk);
    EXPECT_STREQ(two.name, "B.DOC");
    EXPECT_EQ(DosFindNext(), kDosNoMoreFiles);
    EXPECT_EQ(DosFindNext(), kDosNoMoreFiles);
    DosSetDta(&one);
    ASSERT_EQ(DosFindNext(), kDosOk);
    EXPECT_STREQ(one.name, "R.TXT");
    EXPECT_EQ(DosFindNext(), kDosNoMoreFiles);
    DosSetDta(&copy);
    ASSERT_EQ(DosFindNext(), kDosOk);
    EXPECT_STREQ(copy.name, "AB.TXT");
    FindData blank;
    memset(&blank, 0, sizeof blank);
    DosSetDta(&blank);
    EXPECT_EQ(DosFindNext(), kDosNoMoreFiles);  // no search ever started here
}

// The DTA as a far address: a near object's token, simulated memory, and the
// saved-and-restored round trip a resident program makes.
TEST_F(Find, FarDta) {
    FindData mine;
    FarPtr start = DosGetDtaFar();
    EXPECT_EQ(start.seg, DosGetPsp());  // DOS's default: PSP:0080
    EXPECT_EQ(start.off, 0x80);
    DosSetDtaFar(FarOf(&mine));
    ASSERT_EQ(DosFindFirst("B.DOC", 0), kDosOk);
    EXPECT_STREQ(mine.name, "B.DOC");
    FarPtr saved = DosGetDtaFar();
    uint16_t seg;
    ASSERT_EQ(DosAllocate(3, &seg, nullptr), kDosOk);
    DosSetDtaFar(FarAt(seg, 0));
    ASSERT_EQ(DosFindFirst("NOEXT", 0), kDosOk);
    char name[13];
    FarRead(FarAt(seg, 30), name, sizeof name);
    EXPECT_STREQ(name, "NOEXT");
    DosSetDtaFar(saved);
    ASSERT_EQ(DosFindFirst("A.TXT", 0), kDosOk);
    EXPECT_STREQ(mine.name, "A.TXT");
}

}  // namespace
