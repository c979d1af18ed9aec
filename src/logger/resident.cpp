// Quarven's INT 21h handler, entered from the entry stub (hook.S) on the
// logger's own stack. Only Open (3Dh), Create (3Ch) and Exec (4Bh) get here:
// the logger is built with HOOK_FUNCTIONS naming them (CMakeLists.txt), so
// the stub chains every other call at once.
#include "resident.h"

#include "dos_only.h"

Signature ResidentSignature __attribute__((section(".resident.signature")));

enum : uint8_t { kDosOpen = 0x3D, kDosExec = 0x4B };
enum : uint16_t { kCarryFlag = 0x0001 };

HookExit HookWork() {
    const uint8_t function = uint8_t(interruptBlock.regs.ax >> 8);
    // The full name of what the caller names, now, before DOS acts on it:
    // the current directory of this moment counts. A name DOS cannot
    // resolve is taken as written.
    char full[kFullNameSize];
    FullName(FarPtr{interruptBlock.regs.dx, interruptBlock.regs.ds}, full);
    CaptureName(full, NameField());
    // A program start is logged before DOS starts it (whatever DOS then
    // does), so that it comes before the names the program opens. Open and
    // Create are logged once DOS has answered, and the caller gets that
    // answer, carry and AX included: an open that failed is not logged (a
    // create is, whatever DOS did), nor a handle that DOS opened on a
    // device (CON, PRN, NUL, a driver's), which is no file.
    if (function == kDosExec) {
        LogName();
        return kHookChain;
    }
    HookCallPrevious();
    bool failed = interruptBlock.regs.flags & kCarryFlag;
    if (failed ? function == kDosOpen : DosHandleIsDevice(interruptBlock.regs.ax)) return kHookReturn;
    LogName();
    return kHookReturn;
}
