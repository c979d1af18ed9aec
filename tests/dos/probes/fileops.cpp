// FILEOPS op op ...: makes the DOS calls that the logger looks at (and one
// that it does not), as any program makes them, and writes one line per
// call with everything DOS gave back, so that a scenario can compare the
// answers with and without the logger resident. Each op is a letter, a
// colon and a file name:
//   O:name   Open (3Dh, read only); closed again when it worked
//   C:name   Create (3Ch, attribute 0); closed again
//   E:name   Extended Open/Create (6Ch, open an existing file); closed again
//   X:name   Exec (4Bh, AL=0) with the rest of the command line as the
//            child's command tail; the last op
//   T:name   Truename (60h): "T name = FULL NAME", or the error as below
//   M:kb     Takes DOS memory (48h) until no free block is larger than
//            `kb` KB, so that a program started next gets at most that;
//            the blocks stay taken until FILEOPS ends; no line
//   N:count:pattern
//            Open (and close) `count` times, the "##" in the pattern
//            replaced by 00 to 99 in turn; one line with the failures
// A line: "O NAME CF=0 AX=0005 BX=.. CX=.. DX=.. SI=.. DI=.. BP=.. FL=..
// SEG=OK" (hex words; FL without the undefined bits; SEG=OK when DS and ES
// came back as passed).
#include "dos_only.h"
#include "probe.h"

// Values that DOS has no reason to change, passed in the registers that
// the call does not use, to see that they come back.
enum : uint16_t { kMarkSi = 0x5151, kMarkDi = 0xD1D1, kMarkBp = 0xB0B0 };
// CF PF AF ZF SF TF IF DF OF.
enum : uint16_t { kFlagsShown = 0x0FD5 };

static char tail[128];
static uint16_t ourSegment;

static DosRegisters Prepared(uint16_t ax, uint16_t bx, uint16_t cx, const char* name) {
    DosRegisters r = {};
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = uint16_t(reinterpret_cast<uintptr_t>(name));
    r.si = kMarkSi;
    r.di = kMarkDi;
    r.bp = kMarkBp;
    r.ds = r.es = ourSegment;
    return r;
}

static void PrintWord(const char* label, uint16_t value) {
    Print(label);
    PrintHex(value);
}

static void Report(char op, const char* name, const DosRegisters& r) {
    char head[3] = {op, ' ', 0};
    Print(head);
    Print(name);
    Print(r.flags & 1 ? " CF=1" : " CF=0");
    PrintWord(" AX=", r.ax);
    PrintWord(" BX=", r.bx);
    PrintWord(" CX=", r.cx);
    PrintWord(" DX=", r.dx);
    PrintWord(" SI=", r.si);
    PrintWord(" DI=", r.di);
    PrintWord(" BP=", r.bp);
    PrintWord(" FL=", r.flags & kFlagsShown);
    Print(r.ds == ourSegment && r.es == ourSegment ? " SEG=OK\r\n" : " SEG=CHANGED\r\n");
}

// The call, and the handle closed again when it gave one.
static DosRegisters Call(DosRegisters r) {
    DosInterrupt(&r);
    if (!(r.flags & 1)) (void)DosClose(r.ax);  // not what this checks
    return r;
}

// Exec parameter block (AX=4B00h, ES:BX):
//   OFFSET SIZE MEANING
//        0    2 environment segment (0: a copy of ours)
//        2    4 command tail (length byte, text, CR)
//        6    4 first FCB
//       10    4 second FCB
struct ExecBlock {
    uint16_t environment;
    FarPtr tail, fcb1, fcb2;
} __attribute__((packed));
static_assert(sizeof(ExecBlock) == 14, "exec parameter block");

static void Exec(const char* name, const char* rest) {
    static char childTail[128];
    static char noFcb[37];
    static ExecBlock block;
    // As COMMAND.COM passes it: a blank, then the text.
    uint16_t n = 0;
    if (*rest) childTail[1 + n++] = ' ';
    for (; *rest && n < 125; ++rest) childTail[1 + n++] = *rest;
    childTail[0] = char(n);
    childTail[1 + n] = '\r';
    block = ExecBlock{0, FarOf(childTail), FarOf(noFcb), FarOf(noFcb)};
    DosRegisters r = Prepared(0x4B00, uint16_t(reinterpret_cast<uintptr_t>(&block)), 0, name);
    DosInterrupt(&r);
    Report('X', name, r);
}

// T:name: what DOS gives as the full name.
static void TrueName(const char* name) {
    static char full[128];
    DosRegisters r = Prepared(0x6000, 0, 0, name);
    r.si = r.dx;
    r.di = uint16_t(reinterpret_cast<uintptr_t>(full));
    DosInterrupt(&r);
    if (r.flags & 1) return Report('T', name, r);
    Print("T ");
    Print(name);
    Print(" = ");
    Print(full);
    Print("\r\n");
}

// M:kb: each free block larger than the limit is taken but for its last
// `kb` KB (less the paragraph of the MCB that splits it off).
static void Squeeze(const char* kb) {
    uint16_t limit = 0;
    while (*kb >= '0' && *kb <= '9') limit = uint16_t(limit * 10 + (*kb++ - '0'));
    limit = uint16_t(limit * 64);  // paragraphs
    for (;;) {
        uint16_t segment, largest = 0;
        // not what this checks
        if (DosAllocate(0xFFFF, &segment, &largest) == 0) (void)DosFree(segment);
        if (largest <= limit || DosAllocate(uint16_t(largest - limit), &segment, nullptr) != 0) return;
    }
}

// N:count:pattern
static void Repeat(char* spec) {
    uint16_t count = 0;
    while (*spec >= '0' && *spec <= '9') count = uint16_t(count * 10 + (*spec++ - '0'));
    if (*spec == ':') ++spec;
    char* digits = spec;
    while (*digits && !(digits[0] == '#' && digits[1] == '#')) ++digits;
    uint16_t failed = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (*digits) {
            digits[0] = char('0' + i % 100 / 10);
            digits[1] = char('0' + i % 10);
        }
        if (Call(Prepared(0x3D00, 0, 0, spec)).flags & 1) ++failed;
    }
    Print("N ");
    PrintNumber(count);
    Print(" opens, ");
    PrintNumber(failed);
    Print(" failed\r\n");
}

void ProgramMain() {
    ourSegment = FarOf(tail).seg;
    char* p = const_cast<char*>(TailWord(tail));
    while (*p) {
        char* word = p;
        while (*p && *p != ' ') ++p;
        bool last = *p == 0;
        *p = 0;
        char* rest = last ? p : p + 1;
        if (word[0] && word[1] == ':') {
            char op = UpperChar(word[0]);
            char* name = word + 2;
            switch (op) {
            case 'O': Report(op, name, Call(Prepared(0x3D00, 0, 0, name))); break;
            case 'C': Report(op, name, Call(Prepared(0x3C00, 0, 0, name))); break;
            case 'E': {
                // 6Ch takes the name in DS:SI: DX is the action (1: open if it exists).
                DosRegisters r = Prepared(0x6C00, 0, 0, name);
                r.si = r.dx;
                r.dx = 1;
                Report(op, name, Call(r));
                break;
            }
            case 'X': return Exec(name, rest);
            case 'N': Repeat(name); break;
            case 'T': TrueName(name); break;
            case 'M': Squeeze(name); break;
            default: Print("FILEOPS: unknown op\r\n");
            }
        }
        p = rest;
        while (*p == ' ') ++p;
    }
}
