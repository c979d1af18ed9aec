// Quarven's INT 21h handler, entered from the entry stub (hook.S) on the
// logger's own stack. Only Open (3Dh), Create (3Ch) and Exec (4Bh) get here:
// the logger is built with HOOK_FUNCTIONS naming them (CMakeLists.txt), so
// the stub chains every other call at once.
#include "resident.h"

#include "dos_only.h"

Signature ResidentSignature __attribute__((section(".resident.signature")));

enum : uint8_t { kDosOpen = 0x3D };
enum : uint16_t { kCarryFlag = 0x0001 };

HookExit HookWork() {
    CaptureName(FarPtr{interruptBlock.regs.dx, interruptBlock.regs.ds}, NameField);
    // Create and Exec are logged before DOS creates the file or starts the
    // program, so the name stays logged whatever DOS then does. Only an
    // open that worked is logged, and the caller gets DOS's answer, carry
    // and AX included.
    HookExit exit = kHookChain;
    if (uint8_t(interruptBlock.regs.ax >> 8) == kDosOpen) {
        HookCallPrevious();
        exit = kHookReturn;
        if (interruptBlock.regs.flags & kCarryFlag) return exit;
    }
    LogName(NameField);
    return exit;
}
