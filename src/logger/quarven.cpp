// Quarven, the resident access logger: start-up, switches, installation and
// removal. A copy started with "/U" finds the installed one through its
// signature in memory and takes it out of the INT 21h chain and out of
// memory.
#include "dos_only.h"
#include "platform.h"
#include "resident.h"
#include "switches.h"
#include "sysfile.h"
#include "text.h"

// Run-wide state of the start-up.
static Switches switches;
static Banner banner;
static char dataDirectory[kDataDirSize];
// The signature as an installed copy holds it.
static char searchKey[kSignatureTextSize];

enum : uint16_t { kPspEnvironment = 0x2C };  // the PSP word that holds the environment segment
static const FarPtr kInt21Vector = {0x21 * 4, 0};
static const FarPtr kInt21VectorSegment = {0x21 * 4 + 2, 0};

// The logger writes to the screen through the video BIOS, never through DOS,
// so its messages cannot be redirected.
static void PutLine(const char* text) {
    for (; *text; ++text) BiosPutChar(*text);
    BiosPutChar('\r');
    BiosPutChar('\n');
}

// A message that "/Q" leaves out.
static void Say(const char* text) {
    if (!switches.quiet) PutLine(text);
}

// The memory control block chain. A block's owner (word at 1) is the PSP of
// the program it belongs to, 0 when free; its size (word at 3) counts the
// paragraphs after the MCB; the last block has type 'Z'.
static uint16_t FirstMcb() {
    FarPtr lists = DosListOfLists();
    return FarPeek16(FarPtr{uint16_t(lists.off - 2), lists.seg});
}

static bool IsMcb(uint16_t mcb) {
    uint8_t type = FarPeek8(FarPtr{0, mcb});
    return type == 'M' || type == 'Z';
}

static uint16_t McbOwner(uint16_t mcb) { return FarPeek16(FarPtr{1, mcb}); }

// The first upper memory block's MCB: from DOS 5 on the word at offset 66h
// of the list of lists, FFFFh when DOS has no upper memory.
static uint16_t UpperMcb() {
    if (uint8_t(DosVersion()) < 5) return 0xFFFF;
    FarPtr lists = DosListOfLists();
    return FarPeek16(FarPtr{uint16_t(lists.off + 0x66), lists.seg});
}

// The block after `mcb`; 0 after the last one. DOS keeps the upper memory
// blocks unlinked unless a program asks for them: then the last block of
// conventional memory ends where they begin, and the chain goes on there,
// so that a copy loaded high (LH) is found and freed as well.
static uint16_t NextMcb(uint16_t mcb) {
    uint16_t next = uint16_t(mcb + FarPeek16(FarPtr{3, mcb}) + 1);
    if (FarPeek8(FarPtr{0, mcb}) != 'Z') return next;
    const uint16_t upper = UpperMcb();
    return next == upper && mcb < upper ? next : 0;
}

// The data-area segment of another copy of this build that is installed, or
// 0. Only a program's own block (owner = the paragraph after the MCB) can
// hold an installed copy: a freed block may still carry an old signature.
static uint16_t FindInstalledCopy() {
    const uint16_t offset = FarOf(&ResidentSignature).off;
    for (uint16_t mcb = FirstMcb(); mcb && IsMcb(mcb); mcb = NextMcb(mcb)) {
        uint16_t psp = uint16_t(mcb + 1);
        if (psp == residentPsp || McbOwner(mcb) != psp) continue;
        Signature theirs;
        FarRead(FarPtr{offset, psp}, &theirs, sizeof theirs);
        bool same = true;
        for (uint16_t i = 0; i < kSignatureTextSize; ++i) same = same && theirs.text[i] == searchKey[i];
        if (same) return theirs.dataSegment;
    }
    return 0;
}

// Address of one of our resident variables in the installed copy's data
// area: the same offset, since both copies are the same program.
static FarPtr InCopy(uint16_t dataSegment, const void* ours) {
    return FarPtr{FarOf(ours).off, dataSegment};
}

static void Install() {
    // DOS 2.x only: the flag that the handler's write raises around Get and
    // Set PSP.
    uint16_t version = DosVersion();
    if (uint8_t(version) < 3) criticalErrorFlag = FindCriticalErrorFlag(version);
    // The hook's block and flags live in the PSP (quarven.ld): not busy,
    // not on the own stack, not resident until the last step.
    interruptBlock = InterruptBlock{};
    hookResident = 0;
    ownStackMarker = 0;
    interruptBlock.number = 0x21;
    interruptBlock.previous = DosGetVector(0x21);
    interruptBlock.own = FarOf(reinterpret_cast<void*>(&HookEntry));
    DosSetVector(0x21, interruptBlock.own);
    // From here the handler is in the chain and passes every call through.
    Say("Quarven installed.");

    // The environment is not needed resident; the PSP's pointer to it is
    // cleared so that nobody follows it into memory that is no longer ours.
    FarPtr environment = FarPtr{kPspEnvironment, residentPsp};
    (void)DosFree(FarPeek16(environment));  // nothing to be done about a failed free
    FarPoke16(environment, 0);

    for (uint16_t i = 0; i < kSignatureTextSize; ++i) ResidentSignature.text[i] = searchKey[i];
    hookResident = 0xFFFF;
    const char* end = dosTrueName ? _dos2_start : _resident_end;
    DosKeepResident(0, uint16_t(reinterpret_cast<uintptr_t>(end) / 16));
}

// Frees every block the installed copy owns, with its PSP made current, as
// if it freed them itself. False when DOS refused one.
static bool FreeCopyMemory(uint16_t copyPsp) {
    uint16_t noted = DosGetPsp();
    DosSetPsp(copyPsp);
    bool freed = true;
    for (uint16_t mcb = FirstMcb(); freed && mcb && IsMcb(mcb); mcb = NextMcb(mcb))
        if (McbOwner(mcb) == copyPsp) freed = DosFree(uint16_t(mcb + 1)) == kDosOk;
    DosSetPsp(noted);
    return freed;
}

// The lines still waiting in the installed copy's buffer (at most three) go
// to its access log before its memory is given back, so nothing it logged
// is lost. Run once the copy is out of the INT 21h chain: its handler would
// log our own open of the file otherwise. No removal record is added: the
// log's reader relies on whole name records.
static void WritePendingNames(uint16_t dataSegment) {
    FarPtr theirCount = InCopy(dataSegment, &PendingCount);
    int16_t pending = int16_t(FarPeek16(theirCount));
    if (pending <= 0 || pending >= kBufferLines) return;
    FarRead(InCopy(dataSegment, LogBuffer), LogBuffer, uint16_t(pending * kLogRecordSize));
    FarRead(InCopy(dataSegment, &LogPath), &LogPath, sizeof LogPath);
    FarPoke16(theirCount, 0);
    WriteLogBuffer(uint16_t(pending * kLogRecordSize));
}

static void RemoveCopy(uint16_t dataSegment) {
    if (dataSegment == 0) {
        PutLine("Quarven not installed.");
        return;
    }
    InterruptBlock theirs;
    FarRead(InCopy(dataSegment, &interruptBlock), &theirs, sizeof theirs);
    // Own-handler segment 0: an earlier removal unhooked the copy but could
    // not free its memory; only the freeing is left to do.
    if (theirs.own.seg != 0) {
        FarPtr vector = {FarPeek16(kInt21Vector), FarPeek16(kInt21VectorSegment)};
        if (vector.off != theirs.own.off || vector.seg != theirs.own.seg) {
            // Another program hooked INT 21h after the copy: unhooking it
            // would cut that program out of the chain too.
            PutLine("Unable to de-install. RE-BOOT NOW!");
            return;
        }
        InterruptsOff();
        FarPoke16(kInt21Vector, theirs.previous.off);
        FarPoke16(kInt21VectorSegment, theirs.previous.seg);
        FarPoke16(InCopy(dataSegment, &interruptBlock.own.seg), 0);
        InterruptsOn();
    }
    WritePendingNames(dataSegment);
    if (!FreeCopyMemory(FarPeek16(InCopy(dataSegment, &residentPsp)))) {
        PutLine("Unable to de-install. RE-BOOT NOW!");
        return;
    }
    Say("Quarven terminated.");
}

void ProgramMain() {
    // First of all: the handler's variables live where the command tail is
    // (quarven.ld), and nothing has set them yet.
    char tail[128];
    CommandTail(tail);
    residentPsp = DosGetPsp();
    PendingCount = 0;
    criticalErrorFlag = FarPtr{0, 0};
    dosTrueName = uint8_t(DosVersion()) >= 3 ? 0xFFFF : 0;
    ResidentSignature.dataSegment = FarOf(&ResidentSignature).seg;
    BuildBanner(banner);
    for (uint16_t i = 0; i < kSignatureTextSize; ++i) searchKey[i] = banner.chars[i];
    searchKey[0] = char(~searchKey[0]);
    searchKey[1] = char(~searchKey[1]);

    // Before anything is shown: even the usage text needs the system file.
    FindDataDirectory(kSysFileLogger, dataDirectory);

    switches = ParseSwitches(tail);
    if (!switches.quiet) {
        PutLine("");
        PutLine(banner.c_str());
    }
    LogPath.Assign(dataDirectory).Append(kAccessLogName);

    if (!switches.proceed) {
        PutLine("");
        PutLine(kUsageQuiet);
        PutLine(kUsageRemove);
        return;
    }
    uint16_t installed = FindInstalledCopy();
    if (switches.remove) return RemoveCopy(installed);
    if (installed) return Say("Quarven already installed.");
    Install();
}
