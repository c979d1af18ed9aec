// What DOS sees of a directory stays current although the host keeps a
// directory's names (and its entries' attributes) between calls: a change
// of names made by the host between two DOS calls, and every change the
// program makes itself, shows in the next Find First and lookup; a change
// another program makes to an entry's status shows once the visit of its
// directory ends (a search in another directory ends it).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <functional>

#include "host_fixture.h"

namespace {

class Listings : public HostMachine {
protected:
    void SetUp() override {
        HostMachine::SetUp();
        Fill("c");
    }

    // The drive every test starts from, in `dir` below the temporary directory.
    void Fill(const std::string& dir) {
        tmp.Write(dir + "/A.TXT", "12345");
        tmp.Write(dir + "/B.TXT", "b");
        tmp.MakeDir(dir + "/SUB");
        tmp.Write(dir + "/SUB/IN.TXT", "in");
        // An old time for SUB, so that a change of its time shows in DOS's
        // two-second packed time.
        SetTime(dir + "/SUB", 400000000);
    }

    void SetTime(const std::string& rel, time_t when) {
        struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (tmp / rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    // "NAME size attrib date time" for every entry that `spec` finds.
    std::vector<std::string> Entries(const char* spec, uint16_t mask) {
        FindData d;
        DosSetDta(&d);
        std::vector<std::string> out;
        for (uint16_t err = DosFindFirst(spec, mask); err == kDosOk; err = DosFindNext())
            out.push_back(std::string(d.name) + " " + std::to_string(d.size) + " " +
                          std::to_string(d.attrib) + " " + std::to_string(d.date) + " " +
                          std::to_string(d.time));
        return out;
    }

    // Waits until the change times of what is there now are old enough for
    // its names to be kept between calls.
    void LetSettle() { sleep(3); }

    std::string Entry(const char* spec, uint16_t mask) {
        std::vector<std::string> e = Entries(spec, mask);
        return e.size() == 1 ? e[0] : "#" + std::to_string(e.size()) + " entries";
    }
};

TEST_F(Listings, HostChangesBetweenCallsShow) {
    struct Case {
        const char* what;
        const char* spec;
        uint16_t mask;
        std::function<void(const std::string& dir)> change;  // dir: the drive, below tmp
        bool names;  // entries come, go or change their kind: shows at the next call
    };
    auto append = [this](const std::string& rel, const char* text) {
        FILE* f = fopen((tmp / rel).c_str(), "ab");
        fputs(text, f);
        fclose(f);
    };
    Case cases[] = {
        {"file added", "*.*", 0x37, [&](const std::string& d) { tmp.Write(d + "/NEW.TXT", "n"); }, true},
        {"file removed", "*.*", 0x37, [&](const std::string& d) { unlink((tmp / d + "/B.TXT").c_str()); },
         true},
        {"file renamed", "*.*", 0x37,
         [&](const std::string& d) { rename((tmp / d + "/A.TXT").c_str(), (tmp / d + "/Z.TXT").c_str()); },
         true},
        {"file grown", "A.TXT", 0x27, [&](const std::string& d) { append(d + "/A.TXT", "678"); }, false},
        {"file made read-only", "A.TXT", 0x27,
         [&](const std::string& d) { chmod((tmp / d + "/A.TXT").c_str(), 0444); }, false},
        {"file made hidden", "*.TXT", 0x00,
         [&](const std::string& d) { setxattr((tmp / d + "/A.TXT").c_str(), "user.DOSATTRIB", "0x22", 4, 0); },
         false},
        {"file time set", "B.TXT", 0x27, [&](const std::string& d) { SetTime(d + "/B.TXT", 500000000); },
         false},
        {"subdirectory gets an entry", "SUB", 0x10,
         [&](const std::string& d) { tmp.Write(d + "/SUB/MORE.TXT", ""); }, false},
        {"subdirectory time set", "SUB", 0x10, [&](const std::string& d) { SetTime(d + "/SUB", 600000000); },
         false},
        {"entry in subdirectory grown", "SUB\\*.*", 0x10,
         [&](const std::string& d) { append(d + "/SUB/IN.TXT", "longer"); }, false},
        {"subdirectory replaced by a file", "*.*", 0x37, [&](const std::string& d) {
             unlink((tmp / d + "/SUB/IN.TXT").c_str());
             rmdir((tmp / d + "/SUB").c_str());
             tmp.Write(d + "/SUB", "now a file");
         }, true},
    };
    for (size_t n = 1; n <= std::size(cases); ++n) Fill("case" + std::to_string(n));
    LetSettle();  // so that the names read first are kept
    int n = 0;
    for (const Case& k : cases) {
        std::string dir = "case" + std::to_string(++n);
        Restart({{"DOSDRIVE_C", tmp / dir}});
        std::vector<std::string> before = Entries(k.spec, k.mask);
        EXPECT_EQ(Entries(k.spec, k.mask), before) << k.what;  // asked twice: the same
        k.change(dir);
        // A search in another directory ends the visit of this one.
        if (!k.names) Entries(std::string(k.spec).find('\\') == std::string::npos ? "SUB\\*.*" : "*.*", 0x37);
        std::vector<std::string> after = Entries(k.spec, k.mask);
        EXPECT_NE(after, before) << k.what;
        HostReset();  // a fresh machine reads everything from the host
        EXPECT_EQ(Entries(k.spec, k.mask), after) << k.what;
    }
}

// Paths lead through the kept names of their directories and the kept
// chain of directories: a directory renamed, removed or made again on the
// host is found, or not, once the chain's time is over.
TEST_F(Listings, PathsFollowHostChanges) {
    EXPECT_EQ(ReadDos("SUB\\IN.TXT"), "in");
    std::string c = tmp / "c";
    ASSERT_EQ(rename((c + "/SUB").c_str(), (c + "/OTHER").c_str()), 0);
    EXPECT_EQ(ReadDos("SUB\\IN.TXT"), "in");  // the chain holds the directory it found
    HostPassTime(3000);
    EXPECT_EQ(ReadDos("SUB\\IN.TXT"), "#3");
    EXPECT_EQ(ReadDos("OTHER\\IN.TXT"), "in");
    EXPECT_EQ(DosChangeDir("SUB"), kDosPathNotFound);
    tmp.Write("c/SUB/IN.TXT", "again");
    HostPassTime(3000);
    EXPECT_EQ(DosChangeDir("SUB"), kDosOk);
    EXPECT_EQ(ReadDos("IN.TXT"), "again");
    EXPECT_EQ(DosChangeDir("\\"), kDosOk);

    // The drive's own directory moved away and made again.
    ASSERT_EQ(rename(c.c_str(), (tmp / "old").c_str()), 0);
    tmp.Write("c/FRESH.TXT", "fresh");
    HostPassTime(3000);
    EXPECT_EQ(List("*.*", 0x37), std::vector<std::string>{"FRESH.TXT"});
    EXPECT_EQ(ReadDos("A.TXT"), "#2");

    // A drive named through a link that comes to lead elsewhere.
    ASSERT_EQ(symlink("old", (tmp / "drive").c_str()), 0);
    Restart({{"DOSDRIVE_C", tmp / "drive"}});
    EXPECT_EQ(ReadDos("A.TXT"), "12345");
    ASSERT_EQ(unlink((tmp / "drive").c_str()), 0);
    ASSERT_EQ(symlink("c", (tmp / "drive").c_str()), 0);
    HostPassTime(3000);
    EXPECT_EQ(ReadDos("A.TXT"), "#2");
    EXPECT_EQ(ReadDos("FRESH.TXT"), "fresh");
}

// Where a symbolic link leads can change through a link elsewhere, with
// nothing changing in its own directory; a file with a second host name can
// change through the other one: both show at once.
TEST_F(Listings, LinksAndSecondNamesStayCurrent) {
    tmp.Write("c/ONE/X.TXT", "one");
    tmp.Write("c/TWO/X.TXT", "twotwo");
    std::string c = tmp / "c";
    ASSERT_EQ(symlink("ONE", (c + "/HOP").c_str()), 0);
    ASSERT_EQ(symlink("../HOP/X.TXT", (c + "/SUB/L.TXT").c_str()), 0);
    ASSERT_EQ(link((c + "/A.TXT").c_str(), (c + "/TWO/SECOND.TXT").c_str()), 0);
    EXPECT_EQ(Entry("SUB\\L.TXT", 0).substr(0, 7), "L.TXT 3");
    EXPECT_EQ(Entry("TWO\\SECOND.TXT", 0).substr(0, 12), "SECOND.TXT 5");

    ASSERT_EQ(unlink((c + "/HOP").c_str()), 0);
    ASSERT_EQ(symlink("TWO", (c + "/HOP").c_str()), 0);
    EXPECT_EQ(Entry("SUB\\L.TXT", 0).substr(0, 7), "L.TXT 6");
    FILE* f = fopen((c + "/A.TXT").c_str(), "ab");
    fputs("678", f);
    fclose(f);
    EXPECT_EQ(Entry("TWO\\SECOND.TXT", 0).substr(0, 12), "SECOND.TXT 8");
}

// One search asked again at once (a count, then the list) in a directory
// whose names are kept: the program's own write (seen before the file is
// closed) and a change behind a symbolic link show in the second, although
// nothing came or went.
TEST_F(Listings, ASearchAskedAgainShowsWhatChangedBetween) {
    std::string c = tmp / "c";
    tmp.MakeDir("c/LN");
    ASSERT_EQ(symlink("../SUB/IN.TXT", (c + "/LN/LNK.TXT").c_str()), 0);
    LetSettle();
    std::vector<std::string> first = Entries("*.TXT", 0x27);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(Entries("*.TXT", 0x27), first);
    uint16_t h, done;
    uint32_t end;
    ASSERT_EQ(DosOpen("A.TXT", kOpenReadWrite, &h), kDosOk);
    ASSERT_EQ(DosSeek(h, kSeekEnd, 0, &end), kDosOk);
    ASSERT_EQ(DosWrite(h, "678", 3, &done), kDosOk);
    EXPECT_EQ(Entries("*.TXT", 0x27)[0].substr(0, 7), "A.TXT 8");
    (void)DosClose(h);  // not what this checks

    EXPECT_EQ(Entry("LN\\*.TXT", 0x27).substr(0, 9), "LNK.TXT 2");
    FILE* f = fopen((c + "/SUB/IN.TXT").c_str(), "ab");
    fputs("side", f);
    fclose(f);
    EXPECT_EQ(Entry("LN\\*.TXT", 0x27).substr(0, 9), "LNK.TXT 6");
}

// The program's own changes show in its next call, also where the names
// of the directory were kept.
TEST_F(Listings, OwnChangesShow) {
    LetSettle();
    EXPECT_EQ(List("*.*", 0x37), (std::vector<std::string>{"A.TXT", "B.TXT", "SUB"}));
    uint16_t h, done;
    ASSERT_EQ(DosCreate("NEW.TXT", 0, &h), kDosOk);
    EXPECT_EQ(Entry("NEW.TXT", 0).substr(0, 9), "NEW.TXT 0");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(DosWrite(h, "abcd", 4, &done), kDosOk);
    EXPECT_EQ(Entry("NEW.TXT", 0).substr(0, 10), "NEW.TXT 12");  // written, not yet closed
    ASSERT_EQ(DosWrite(h, "ef", 2, &done), kDosOk);
    EXPECT_EQ(ReadDos("NEW.TXT"), "abcdabcdabcdef");
    (void)DosClose(h);  // not what this checks
    EXPECT_EQ(DosDelete("B.TXT"), kDosOk);
    EXPECT_EQ(DosRename("A.TXT", "SUB\\A.TXT"), kDosOk);
    EXPECT_EQ(DosMakeDir("MADE"), kDosOk);
    EXPECT_EQ(DosSetAttrib("NEW.TXT", kAttrHidden), kDosOk);
    EXPECT_EQ(List("*.*", 0x10), (std::vector<std::string>{"MADE", "SUB"}));
    EXPECT_EQ(List("*.*", 0x37), (std::vector<std::string>{"MADE", "NEW.TXT", "SUB"}));
    EXPECT_EQ(List("SUB\\*.*", 0x37), (std::vector<std::string>{".", "..", "A.TXT", "IN.TXT"}));
    EXPECT_EQ(ReadDos("SUB\\A.TXT"), "12345");
}

// A large directory: a name is looked up as the host spells it first, then
// among the directory's names (a second spelling after the first in byte
// order loses); Find First lists it whole.
TEST_F(Listings, LargeDirectory) {
    for (int i = 0; i < 300; ++i) tmp.Write("c/BIG/F" + std::to_string(i) + ".TXT", std::to_string(i));
    tmp.Write("c/BIG/f7.txt", "lower");  // the same DOS name as F7.TXT, after it in byte order
    EXPECT_EQ(ReadDos("BIG\\F299.TXT"), "299");
    EXPECT_EQ(ReadDos("BIG\\F7.TXT"), "7");
    EXPECT_EQ(List("BIG\\F2?.TXT", 0).size(), 11u);  // F2 and F20 to F29
    tmp.Write("c/BIG/LATE.TXT", "late");
    EXPECT_EQ(ReadDos("BIG\\LATE.TXT"), "late");
    EXPECT_EQ(List("BIG\\*.*", 0).size(), 301u);
}

// A directory with many entries of every kind: each shows as in a small one,
// and a subdirectory's time follows its entries.
TEST_F(Listings, ManyEntriesOfEveryKind) {
    for (int i = 0; i < 40; ++i) tmp.Write("c/MANY/F" + std::to_string(i) + ".TXT", "x");
    std::string m = tmp / "c/MANY";
    tmp.Write("c/MANY/HID.TXT", "hidden");
    setxattr((m + "/HID.TXT").c_str(), "user.DOSATTRIB", "0x22", 4, 0);
    tmp.Write("c/MANY/RO.TXT", "ro");
    chmod((m + "/RO.TXT").c_str(), 0444);
    tmp.Write("c/MANY/f7.txt", "second name");            // after F7.TXT in byte order
    ASSERT_EQ(symlink("NOWHERE", (m + "/DUP.TXT").c_str()), 0);  // first, but leads nowhere
    tmp.Write("c/MANY/dup.txt", "dup");
    ASSERT_EQ(symlink("F1.TXT", (m + "/LINK.TXT").c_str()), 0);
    ASSERT_EQ(mkfifo((m + "/PIPE").c_str(), 0644), 0);
    tmp.MakeDir("c/MANY/DIR");
    SetTime("c/MANY/DIR", 400000000);
    std::vector<std::string> all = List("MANY\\*.*", 0x37);
    EXPECT_EQ(all.size(), 2u + 40u + 5u);  // ".", "..", F0..F39, DIR DUP HID LINK RO
    EXPECT_EQ(Entry("MANY\\HID.TXT", 0x27).substr(0, 13), "HID.TXT 6 34 ");
    EXPECT_EQ(Entry("MANY\\RO.TXT", 0x27).substr(0, 11), "RO.TXT 2 33");
    EXPECT_EQ(Entry("MANY\\DUP.TXT", 0x27).substr(0, 9), "DUP.TXT 3");
    EXPECT_EQ(Entry("MANY\\LINK.TXT", 0x27).substr(0, 10), "LINK.TXT 1");
    EXPECT_EQ(Entry("MANY\\F7.TXT", 0x27).substr(0, 8), "F7.TXT 1");
    EXPECT_EQ(Entries("MANY\\PIPE", 0x37).size(), 0u);
    EXPECT_EQ(Entries("MANY\\F.TXT", 0x37).size(), 0u);  // between names that are there
    EXPECT_EQ(List("MANY\\*.*", 0x00).size(), 40u + 3u);  // no hidden file, no directories

    // The subdirectory's time follows its entries.
    unlink((m + "/LINK.TXT").c_str());
    unlink((m + "/DUP.TXT").c_str());
    std::string before = Entry("MANY\\DIR", 0x10);
    EXPECT_EQ(Entry("MANY\\DIR", 0x10), before);
    tmp.Write("c/MANY/DIR/NEW.TXT", "");
    EXPECT_NE(Entry("MANY\\DIR", 0x10), before);
    // A file that gets a second host name follows writes through that one:
    // made where a listed directory sees it come, or found later.
    ASSERT_EQ(link((m + "/F0.TXT").c_str(), (tmp / "c/OTHER.TXT").c_str()), 0);
    tmp.Write("c/OTHER.TXT", "longer");
    EXPECT_EQ(Entry("MANY\\F0.TXT", 0).substr(0, 8), "F0.TXT 6");
    tmp.MakeDir("c/Z1/Z2");
    EXPECT_EQ(Entry("MANY\\F1.TXT", 0).substr(0, 8), "F1.TXT 1");
    ASSERT_EQ(link((m + "/F1.TXT").c_str(), (tmp / "c/Z1/Z2/OTHER.TXT").c_str()), 0);
    EXPECT_EQ(Entry("Z1\\Z2\\OTHER.TXT", 0).substr(0, 11), "OTHER.TXT 1");
    tmp.Write("c/Z1/Z2/OTHER.TXT", "longer");
    EXPECT_EQ(Entry("MANY\\F1.TXT", 0).substr(0, 8), "F1.TXT 6");
}

}  // namespace
