// The rest of the host machine: version and boot drive, screen model,
// key script, clock, simulated memory and far pointers, command tail and
// program end.
#include <string.h>

#include "host_fixture.h"

namespace {

using Machine = HostMachine;

TEST_F(Machine, VersionAndBootDrive) {
    struct { const char* version; const char* boot; uint16_t ax; uint8_t dl; } cases[] = {
        {nullptr, nullptr, 0x0005, 3},
        {"6.22", "a", 0x1606, 1},
        {"4.0", "B:", 0x0004, 2},
        {"3.3", "A", 0x1E03, 0},  // before 4.0 AX=3305h is unknown: DL stays 0
        {"2.11", nullptr, 0x0B02, 0},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> env{{"DOSDRIVE_C", tmp / "c"}};
        if (c.version) env["DOSVERSION"] = c.version;
        if (c.boot) env["DOSBOOT"] = c.boot;
        Restart(env);
        EXPECT_EQ(DosVersion(), c.ax) << (c.version ? c.version : "default");
        EXPECT_EQ(DosBootDrive(), c.dl) << (c.version ? c.version : "default");
    }
}

std::vector<std::string> Screen(int rows) {
    std::vector<std::string> s;
    for (int r = 0; r < rows; ++r) {
        char text[81];
        HostScreenRow(uint8_t(r), text);
        s.push_back(text);
    }
    return s;
}

void Dos(const std::string& s) { DosPutText(s.data(), uint16_t(s.size())); }
void Bios(const std::string& s) {
    for (char c : s) BiosPutChar(c);
}

// The teletype rules, the same for DOS and BIOS output except the tab,
// which only DOS's console expands.
TEST_F(Machine, TeletypeRules) {
    struct { const char* name; bool dos; std::string text; std::vector<std::string> rows; uint8_t row, col; } cases[] = {
        {"cr overwrites", true, "ABCD\rxy", {"xyCD", ""}, 0, 2},
        {"lf keeps column", false, "AB\nCD", {"AB", "  CD"}, 1, 4},
        {"backspace moves only", true, "ABC\b\bx\b\b\b\bY", {"YxC", ""}, 0, 1},
        {"bell draws nothing", false, "A\aB", {"AB", ""}, 0, 2},
        {"dos tab to column 8", true, "A\tB\t\tC", {"A       B               C", ""}, 0, 25},
        {"bios tab is a glyph", false, "A\tB", {"A\tB", ""}, 0, 3},
        {"wrap at column 80", true, std::string(81, 'x'), {std::string(80, 'x'), "x"}, 1, 1},
    };
    for (const auto& c : cases) {
        Restart({{"DOSDRIVE_C", tmp / "c"}});
        if (c.dos) Dos(c.text);
        else Bios(c.text);
        EXPECT_EQ(Screen(2), c.rows) << c.name;
        uint8_t r, col;
        BiosGetCursor(&r, &col);
        EXPECT_EQ(r, c.row) << c.name;
        EXPECT_EQ(col, c.col) << c.name;
    }
}

TEST_F(Machine, ScrollsAtBottomAndPlacesCursor) {
    for (int i = 0; i < 26; ++i) Dos("line " + std::to_string(i) + "\r\n");
    std::vector<std::string> s = Screen(25);
    EXPECT_EQ(s[0], "line 2");
    EXPECT_EQ(s[23], "line 25");
    EXPECT_EQ(s[24], "");
    uint8_t r, c;
    BiosGetCursor(&r, &c);
    EXPECT_EQ(r, 24);
    EXPECT_EQ(c, 0);
    BiosSetCursor(3, 10);
    Bios("HERE");
    EXPECT_EQ(Screen(4)[3], "line 5    HERE");
    BiosSetCursor(99, 99);  // kept on the screen
    BiosGetCursor(&r, &c);
    EXPECT_EQ(r, 24);
    EXPECT_EQ(c, 79);
}

TEST_F(Machine, ScreenFileAndExitCode) {
    Restart({{"DOSDRIVE_C", tmp / "c"}, {"DOSSCREEN", tmp / "screen.txt"}});
    Dos("\r\nHello   \r\n");
    BiosSetCursor(5, 2);
    Bios("x");
    try {
        DosExit(7);
        FAIL() << "DosExit returned";
    } catch (const HostProgramEnd& end) {
        EXPECT_EQ(end.code, 7);
        EXPECT_FALSE(end.resident);
    }
    std::string expected = "\nHello\n\n\n\n  x\n" + std::string(19, '\n');
    EXPECT_EQ(tmp.Read("screen.txt"), expected);
}

TEST_F(Machine, KeyScript) {
    Restart({{"DOSDRIVE_C", tmp / "c"}, {"DOSKEYS", "2:27,4:65,4:66"}});
    std::vector<int> got;
    for (int i = 0; i < 7; ++i) got.push_back(KeyPoll());
    EXPECT_EQ(got, (std::vector<int>{-1, 27, -1, 65, 66, -1, -1}));
}

TEST_F(Machine, FixedClock) {
    Restart({{"DOSDRIVE_C", tmp / "c"}, {"DOSCLOCK", "2026-12-20 19:34:05"}});
    DosDate d;
    DosTime t;
    DosGetDate(&d);
    DosGetTime(&t);
    EXPECT_EQ(d.year, 2026);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.day, 20);
    EXPECT_EQ(d.weekday, 0);  // a Sunday
    EXPECT_EQ(t.hour, 19);
    EXPECT_EQ(t.minute, 34);
    EXPECT_EQ(t.second, 5);
    EXPECT_EQ(t.hundredths, 0);
    Restart({{"DOSDRIVE_C", tmp / "c"}, {"DOSCLOCK", "2000-02-29 00:00:00"}});
    DosGetDate(&d);
    EXPECT_EQ(d.weekday, 2);  // a Tuesday
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);
}

struct Mcb {
    uint16_t seg;
    char type;
    uint16_t owner, size;
};

std::vector<Mcb> Chain() {
    FarPtr lol = DosListOfLists();
    uint16_t m = FarPeek16(FarPtr{uint16_t(lol.off - 2), lol.seg});
    std::vector<Mcb> chain;
    for (int guard = 0; guard < 1000; ++guard) {
        Mcb b{m, char(FarPeek8(FarAt(m, 0))), FarPeek16(FarAt(m, 1)), FarPeek16(FarAt(m, 3))};
        chain.push_back(b);
        if (b.type != 'M') break;
        m = uint16_t(m + b.size + 1);
    }
    return chain;
}

// DOS's memory services over the MCB chain in the simulated megabyte: what
// a walker of the chain sees agrees with what the services did.
TEST_F(Machine, MemoryBlocks) {
    std::vector<Mcb> start = Chain();
    ASSERT_GE(start.size(), 3u);
    EXPECT_EQ(start.back().type, 'Z');
    EXPECT_EQ(uint32_t(start.back().seg) + start.back().size + 1, 0xA000u);  // 640 KB
    uint16_t psp = DosGetPsp();
    bool ownBlock = false;
    for (const Mcb& b : start) ownBlock |= (b.seg + 1 == psp && b.owner == psp);
    EXPECT_TRUE(ownBlock);

    uint16_t largest = 0, seg;
    EXPECT_EQ(DosAllocate(0xFFFF, &seg, &largest), kDosInsufficientMemory);
    uint16_t free0 = largest;
    EXPECT_GT(free0, 0x3200);  // room for 200 KB
    uint16_t a, b, c;
    ASSERT_EQ(DosAllocate(0x1000, &a, nullptr), kDosOk);
    ASSERT_EQ(DosAllocate(0x1000, &b, nullptr), kDosOk);
    ASSERT_EQ(DosAllocate(0x1080, &c, nullptr), kDosOk);  // 200 KB in three blocks
    EXPECT_EQ(b, a + 0x1001);
    FarPoke8(FarAt(a, 0xFFFF), 0x5A);
    FarPoke16(FarAt(b, 0), 0x1234);
    EXPECT_EQ(FarPeek8(FarPtr{0xFFFF, a}), 0x5A);
    EXPECT_EQ(FarPeek8(FarAt(a, 0x10000)), 'M');    // b's MCB follows a's last paragraph
    EXPECT_EQ(FarPeek8(FarAt(a, 0x10010)), 0x34);
    EXPECT_EQ(DosFree(b), kDosOk);
    EXPECT_EQ(DosFree(b + 1), kDosInvalidBlock);
    EXPECT_EQ(DosResize(a, 0x2001), kDosOk);  // grows into the freed block
    EXPECT_EQ(DosResize(a, 0x3000), kDosInsufficientMemory);
    EXPECT_EQ(DosResize(a, 0x10), kDosOk);
    EXPECT_EQ(DosFree(a), kDosOk);
    EXPECT_EQ(DosFree(c), kDosOk);
    EXPECT_EQ(DosAllocate(0xFFFF, &seg, &largest), kDosInsufficientMemory);
    EXPECT_EQ(largest, free0);  // all joined again

    // Blocks belong to the PSP current at allocation, as DOS does it.
    DosSetPsp(0x5000);
    ASSERT_EQ(DosAllocate(1, &a, nullptr), kDosOk);
    DosSetPsp(psp);
    EXPECT_EQ(FarPeek16(FarAt(a - 1, 1)), 0x5000);
}

TEST_F(Machine, VectorsAndFarTokens) {
    FarPtr old = DosGetVector(0x21);
    EXPECT_EQ(FarPeek16(FarPtr{0x84, 0}), old.off);
    EXPECT_EQ(FarPeek16(FarPtr{0x86, 0}), old.seg);
    DosSetVector(0x21, FarPtr{0x1234, 0x5678});
    EXPECT_EQ(FarPeek16(FarPtr{0x84, 0}), 0x1234);
    EXPECT_EQ(FarPeek16(FarPtr{0x86, 0}), 0x5678);
    EXPECT_EQ(FarPeek8(DosInDosFlag()), 0);

    // A near object's far address reaches the object itself, offsets included.
    char buf[16] = "abcdef";
    FarPtr p = FarOf(buf);
    EXPECT_EQ(FarOf(buf).seg, p.seg);
    EXPECT_EQ(FarPeek8(FarPtr{uint16_t(p.off + 2), p.seg}), 'c');
    FarWrite(FarPtr{uint16_t(p.off + 1), p.seg}, "XY", 2);
    EXPECT_STREQ(buf, "aXYdef");
    uint16_t seg;
    ASSERT_EQ(DosAllocate(1, &seg, nullptr), kDosOk);
    FarWrite(FarAt(seg, 0), buf, 7);
    char back[7];
    FarRead(FarAt(seg, 0), back, 7);
    EXPECT_STREQ(back, "aXYdef");
}

TEST_F(Machine, CommandTailAndPsp) {
    const char* argv[] = {"prog", "/U", "a:*.COM"};
    HostSetArgs(3, argv);
    char tail[128];
    EXPECT_EQ(CommandTail(tail), 11);
    EXPECT_STREQ(tail, " /U a:*.COM");
    uint16_t psp = DosGetPsp();
    EXPECT_EQ(FarPeek8(FarPtr{0x80, psp}), 11);
    EXPECT_EQ(FarPeek8(FarPtr{0x81 + 11, psp}), '\r');
    EXPECT_EQ(FarPeek16(FarPtr{0, psp}), 0x20CD);
    const char* none[] = {"prog"};
    HostSetArgs(1, none);
    EXPECT_EQ(CommandTail(tail), 0);
    EXPECT_STREQ(tail, "");
    std::string longArg(200, 'x');
    const char* big[] = {"prog", longArg.c_str()};
    HostSetArgs(2, big);
    EXPECT_EQ(CommandTail(tail), 126);
}

TEST_F(Machine, KeepResidentEndsTheProgram) {
    try {
        DosKeepResident(0, 0x40);
        FAIL();
    } catch (const HostProgramEnd& end) {
        EXPECT_TRUE(end.resident);
        EXPECT_EQ(end.code, 0);
    }
    uint16_t psp = DosGetPsp();
    EXPECT_EQ(FarPeek16(FarAt(psp - 1, 3)), 0x40);
}

// A whole program with stdout not a terminal: each row goes out as a line
// when the cursor leaves it downwards, rows rewritten in place go out as
// they finally are; the exit code is DosExit's.
TEST(PlainOutput, RowsAsLines) {
    TempDir t;
    ChildResult r = RunChild(PLATFORM_PROBE, {}, {{"DOSDRIVE_C", t.path()}, {"DOSKEYS", "3:27"}});
    EXPECT_EQ(r.out, "\nProbe v1\nScanning disk...\ncount  3\nkey 27\n");
    EXPECT_EQ(r.exitCode, 3);
}

}  // namespace

namespace {

// A variable the host cannot use stops the program before it starts.
TEST(PlainOutput, BadVariableStopsTheProgram) {
    TempDir t;
    for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"DOSCLOCK", "2026-13-01 00:00:00"}, {"DOSKEYS", "0:27"}, {"DOSBOOT", "AB"},
             {"DOSVERSION", "five"}}) {
        ChildResult r = RunChild(PLATFORM_PROBE, {}, {{"DOSDRIVE_C", t.path()}, {name, value}});
        EXPECT_EQ(r.exitCode, 2) << name;
        EXPECT_EQ(r.out, "") << name;
    }
}

}  // namespace
