// The simulated first megabyte: interrupt vector table, a little of DOS's
// own data, the memory control block chain with the program's environment
// and PSP, and the far-pointer access to it.
#include <string.h>

#include <map>

#include "host_internal.h"

namespace host {

// 1 MB of real-mode memory; addresses wrap at 1 MB as on an 8086.
constexpr uint32_t kMemorySize = 0x100000;
static uint8_t gMemory[kMemorySize];

// Where things are, all in paragraphs (segments):
//   0000:0000  interrupt vector table
//   0070:0010  InDOS flag (always 0: the host program never runs inside DOS)
//   0070:0024  first MCB's segment, the word before the list of lists
//   0070:0026  list of lists
//   0100       MCB of a block owned by DOS (owner 0008h), 255 paragraphs
//   0200       MCB of the program's environment, 16 paragraphs
//   0211       MCB of the program: PSP at 0212, 64 KB (a .COM program's
//              block after its start-up has given the rest back)
//   1212       MCB 'Z' of the free memory up to A000 (640 KB)
constexpr uint16_t kDosDataSeg = 0x0070;
constexpr uint16_t kInDosOff = 0x0010;
constexpr uint16_t kListOfListsOff = 0x0026;
constexpr uint16_t kFirstMcb = 0x0100;
constexpr uint16_t kDosBlockSize = 0x00FF;
constexpr uint16_t kEnvMcb = 0x0200;
constexpr uint16_t kEnvSize = 0x0010;
constexpr uint16_t kProgramMcb = kEnvMcb + kEnvSize + 1;
constexpr uint16_t kProgramPsp = kProgramMcb + 1;
constexpr uint16_t kProgramSize = 0x1000;
constexpr uint16_t kFreeMcb = kProgramPsp + kProgramSize;
constexpr uint16_t kMemoryTop = 0xA000;
// Every vector starts at an IRET in a fake BIOS, INT 21h at a fake DOS.
constexpr FarPtr kBiosIret = {0xFF53, 0xF000};
constexpr FarPtr kDosEntry = {0x0400, kDosDataSeg};

// Memory control block:
//   OFFSET SIZE MEANING
//        0    1 'M', or 'Z' for the last block
//        1    2 owner: PSP segment, 0 = free, 8 = DOS
//        3    2 size in paragraphs, not counting the MCB
//        8    8 owner's program name (DOS 4+), blank-free, NUL-padded
constexpr uint32_t kMcbOwner = 1, kMcbSize = 3, kMcbName = 8;

// Far pointers to near objects of the host program (FarOf): a segment from
// F000h up stands for one registered object, the offset counts from it.
// The last 4096 objects keep their tokens.
constexpr uint16_t kTokenBase = 0xF000;
constexpr uint16_t kTokenCount = 0x1000;
static uint8_t* gTokens[kTokenCount];
static std::map<const void*, uint16_t> gTokenOf;
static uint16_t gNextToken;

static uint16_t gCurrentPsp;

static uint32_t Linear(uint16_t seg, uint32_t off) { return ((uint32_t(seg) << 4) + off) % kMemorySize; }

static uint8_t* At(FarPtr p, uint32_t i) {
    if (p.seg >= kTokenBase && gTokens[p.seg - kTokenBase]) return gTokens[p.seg - kTokenBase] + p.off + i;
    return &gMemory[Linear(p.seg, uint16_t(p.off + i))];
}

static uint16_t Word(uint16_t seg, uint32_t off) {
    return uint16_t(gMemory[Linear(seg, off)] | (gMemory[Linear(seg, off + 1)] << 8));
}

static void SetWord(uint16_t seg, uint32_t off, uint16_t v) {
    gMemory[Linear(seg, off)] = uint8_t(v);
    gMemory[Linear(seg, off + 1)] = uint8_t(v >> 8);
}

static void SetMcb(uint16_t mcb, char type, uint16_t owner, uint16_t size, const char* name) {
    gMemory[Linear(mcb, 0)] = uint8_t(type);
    SetWord(mcb, kMcbOwner, owner);
    SetWord(mcb, kMcbSize, size);
    for (uint32_t i = 0; i < 8; ++i) gMemory[Linear(mcb, kMcbName + i)] = 0;
    for (uint32_t i = 0; name && name[i] && i < 8; ++i) gMemory[Linear(mcb, kMcbName + i)] = uint8_t(name[i]);
}

static char McbType(uint16_t mcb) { return char(gMemory[Linear(mcb, 0)]); }

void ResetMemory() {
    memset(gMemory, 0, sizeof gMemory);
    memset(gTokens, 0, sizeof gTokens);
    gTokenOf.clear();
    gNextToken = 0;
    for (int i = 0; i < 256; ++i) {
        FarPtr v = i == 0x21 ? kDosEntry : kBiosIret;
        SetWord(0, uint32_t(i) * 4, v.off);
        SetWord(0, uint32_t(i) * 4 + 2, v.seg);
    }
    SetWord(kDosDataSeg, kListOfListsOff - 2, kFirstMcb);

    std::string name = ProgramName();
    SetMcb(kFirstMcb, 'M', 0x0008, kDosBlockSize, "SD");
    SetMcb(kEnvMcb, 'M', kProgramPsp, kEnvSize, name.c_str());
    SetMcb(kProgramMcb, 'M', kProgramPsp, kProgramSize, name.c_str());
    SetMcb(kFreeMcb, 'Z', 0, uint16_t(kMemoryTop - kFreeMcb - 1), nullptr);

    // Environment: one variable, then the program's path after a word of 1.
    std::string env = std::string("COMSPEC=C:\\COMMAND.COM") + '\0' + '\0' + '\1' + '\0' +
                      "C:\\" + name + ".COM" + '\0';
    memcpy(&gMemory[Linear(kEnvMcb + 1, 0)], env.data(), env.size());

    // PSP: INT 20h at 0, top of memory at 2, environment at 2Ch, INT 21h and
    // RETF at 50h; the command tail at 80h comes from WriteCommandTailToPsp.
    gMemory[Linear(kProgramPsp, 0)] = 0xCD;
    gMemory[Linear(kProgramPsp, 1)] = 0x20;
    SetWord(kProgramPsp, 2, kMemoryTop);
    SetWord(kProgramPsp, 0x2C, kEnvMcb + 1);
    gMemory[Linear(kProgramPsp, 0x50)] = 0xCD;
    gMemory[Linear(kProgramPsp, 0x51)] = 0x21;
    gMemory[Linear(kProgramPsp, 0x52)] = 0xCB;
    gCurrentPsp = kProgramPsp;
}

uint16_t ProgramPsp() { return kProgramPsp; }

void WriteCommandTailToPsp(const char* tail, uint8_t length) {
    gMemory[Linear(kProgramPsp, 0x80)] = length;
    memcpy(&gMemory[Linear(kProgramPsp, 0x81)], tail, length);
    gMemory[Linear(kProgramPsp, 0x81 + length)] = '\r';
}

// The MCB of the block at `segment` when it is one of the chain: 0 if not.
// *broken is set when the chain itself is damaged.
static uint16_t McbOfBlock(uint16_t segment, bool* broken) {
    *broken = false;
    for (uint16_t m = kFirstMcb;;) {
        char t = McbType(m);
        if (t != 'M' && t != 'Z') { *broken = true; return 0; }
        if (uint16_t(m + 1) == segment) return m;
        if (t == 'Z') return 0;
        m = uint16_t(m + Word(m, kMcbSize) + 1);
    }
}

// Joins the free blocks that follow the free block at `m`, as DOS does when
// it walks the chain for an allocation.
static void JoinFree(uint16_t m) {
    while (McbType(m) == 'M') {
        uint16_t next = uint16_t(m + Word(m, kMcbSize) + 1);
        if (Word(next, kMcbOwner) != 0 || (McbType(next) != 'M' && McbType(next) != 'Z')) return;
        SetWord(m, kMcbSize, uint16_t(Word(m, kMcbSize) + Word(next, kMcbSize) + 1));
        gMemory[Linear(m, 0)] = uint8_t(McbType(next));
    }
}

// Cuts the block at `m` to `paragraphs`; the rest becomes a free block.
static void Split(uint16_t m, uint16_t paragraphs) {
    uint16_t size = Word(m, kMcbSize);
    if (size <= paragraphs) return;
    uint16_t rest = uint16_t(m + 1 + paragraphs);
    SetMcb(rest, McbType(m), 0, uint16_t(size - paragraphs - 1), nullptr);
    gMemory[Linear(m, 0)] = 'M';
    SetWord(m, kMcbSize, paragraphs);
}

}  // namespace host

using namespace host;

Status DosAllocate(uint16_t paragraphs, uint16_t* segment, uint16_t* largest) {
    Ready();
    uint16_t best = 0;
    for (uint16_t m = kFirstMcb;;) {
        char t = McbType(m);
        if (t != 'M' && t != 'Z') return kDosMcbDestroyed;
        if (Word(m, kMcbOwner) == 0) {
            JoinFree(m);
            t = McbType(m);
            uint16_t size = Word(m, kMcbSize);
            if (size >= paragraphs) {
                Split(m, paragraphs);
                SetWord(m, kMcbOwner, gCurrentPsp);
                *segment = uint16_t(m + 1);
                return kDosOk;
            }
            if (size > best) best = size;
        }
        if (t == 'Z') break;
        m = uint16_t(m + Word(m, kMcbSize) + 1);
    }
    if (largest) *largest = best;
    return kDosInsufficientMemory;
}

Status DosFree(uint16_t segment) {
    Ready();
    bool broken;
    uint16_t m = McbOfBlock(segment, &broken);
    if (broken) return kDosMcbDestroyed;
    if (!m) return kDosInvalidBlock;
    SetWord(m, kMcbOwner, 0);
    return kDosOk;
}

Status DosResize(uint16_t segment, uint16_t paragraphs) {
    Ready();
    bool broken;
    uint16_t m = McbOfBlock(segment, &broken);
    if (broken) return kDosMcbDestroyed;
    if (!m) return kDosInvalidBlock;
    uint16_t size = Word(m, kMcbSize);
    if (paragraphs > size) {
        // Grow into the free blocks behind it, if they are enough.
        uint16_t owner = Word(m, kMcbOwner);
        SetWord(m, kMcbOwner, 0);
        JoinFree(m);
        SetWord(m, kMcbOwner, owner);
        if (Word(m, kMcbSize) < paragraphs) {
            Split(m, size);
            return kDosInsufficientMemory;
        }
    }
    Split(m, paragraphs);
    return kDosOk;
}

uint16_t DosGetPsp() {
    Ready();
    return gCurrentPsp;
}

void DosSetPsp(uint16_t psp) {
    Ready();
    gCurrentPsp = psp;
}

uint16_t DosSwapPsp(uint16_t psp, FarPtr criticalErrorFlag) {
    auto step = [&](int by) {
        if (criticalErrorFlag.seg) FarPoke8(criticalErrorFlag, uint8_t(FarPeek8(criticalErrorFlag) + by));
    };
    step(1);
    uint16_t was = DosGetPsp();
    step(-1);
    step(1);
    DosSetPsp(psp);
    step(-1);
    return was;
}

FarPtr DosGetVector(uint8_t number) {
    Ready();
    return FarPtr{Word(0, number * 4u), Word(0, number * 4u + 2)};
}

void DosSetVector(uint8_t number, FarPtr handler) {
    Ready();
    SetWord(0, number * 4u, handler.off);
    SetWord(0, number * 4u + 2, handler.seg);
}

FarPtr DosListOfLists() {
    Ready();
    return FarPtr{kListOfListsOff, kDosDataSeg};
}

FarPtr DosInDosFlag() {
    Ready();
    return FarPtr{kInDosOff, kDosDataSeg};
}

FarPtr FarAt(uint16_t seg, uint32_t linearOffset) {
    return FarPtr{uint16_t(linearOffset & 15), uint16_t(seg + (linearOffset >> 4))};
}

FarPtr FarOf(const void* near) {
    Ready();
    // An object inside the simulated memory has a real address.
    const uint8_t* p = static_cast<const uint8_t*>(near);
    if (p >= gMemory && p < gMemory + kMemorySize) {
        uint32_t lin = uint32_t(p - gMemory);
        return FarPtr{uint16_t(lin & 15), uint16_t(lin >> 4)};
    }
    auto it = gTokenOf.find(near);
    if (it != gTokenOf.end()) return FarPtr{0, uint16_t(kTokenBase + it->second)};
    uint16_t slot = gNextToken;
    gNextToken = uint16_t((gNextToken + 1) % kTokenCount);
    if (gTokens[slot]) gTokenOf.erase(gTokens[slot]);
    gTokens[slot] = const_cast<uint8_t*>(p);
    gTokenOf[near] = slot;
    return FarPtr{0, uint16_t(kTokenBase + slot)};
}

uint8_t FarPeek8(FarPtr p) {
    Ready();
    return *At(p, 0);
}

uint16_t FarPeek16(FarPtr p) {
    Ready();
    return uint16_t(*At(p, 0) | (*At(p, 1) << 8));
}

void FarPoke8(FarPtr p, uint8_t v) {
    Ready();
    *At(p, 0) = v;
}

void FarPoke16(FarPtr p, uint16_t v) {
    Ready();
    *At(p, 0) = uint8_t(v);
    *At(p, 1) = uint8_t(v >> 8);
}

// True when `count` bytes from `p` are one piece of host memory (a token's
// object, or simulated memory wrapping neither at 64 KB nor at 1 MB).
static bool Contiguous(FarPtr p, uint16_t count) {
    if (p.seg >= kTokenBase && gTokens[p.seg - kTokenBase]) return true;
    return p.off + uint32_t(count) <= 0x10000 && (uint32_t(p.seg) << 4) + p.off + count <= kMemorySize;
}

void FarRead(FarPtr src, void* dst, uint16_t count) {
    Ready();
    uint8_t* d = static_cast<uint8_t*>(dst);
    if (Contiguous(src, count)) { memmove(d, At(src, 0), count); return; }
    for (uint16_t i = 0; i < count; ++i) d[i] = *At(src, i);
}

void FarWrite(FarPtr dst, const void* src, uint16_t count) {
    Ready();
    const uint8_t* s = static_cast<const uint8_t*>(src);
    if (Contiguous(dst, count)) { memmove(At(dst, 0), s, count); return; }
    for (uint16_t i = 0; i < count; ++i) *At(dst, i) = s[i];
}
