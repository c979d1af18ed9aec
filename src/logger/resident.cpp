// Quarven's resident data and the work of its INT 21h handler, entered from
// the entry stub (hook.S) on the logger's own stack.
#include "resident.h"

#include "dos_only.h"

Signature ResidentSignature __attribute__((section(".resident.signature")));
uint16_t residentPsp;
Text<79> LogPath;

HookExit HookWork() {
    // Every call goes on to DOS unchanged, with the caller's frame.
    return kHookChain;
}
