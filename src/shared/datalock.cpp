// Locking the data directory against other programs of the family (the
// scheme is in datalock.h).
#include "datalock.h"

#include "platform.h"
#include "print.h"
#include "sysfile.h"

namespace {

enum : int16_t { kEscape = 27 };

uint16_t gLockHandle;
bool gToldWaiting;  // the waiting line is shown once a run
uint32_t gLockAt, gLockLength;  // length 0: nothing locked

// The slot of an output file: the sum of its name's characters (as the
// program names it, in upper case).
uint8_t SlotOf(const char* name) {
    uint8_t sum = 0;
    for (; *name; ++name) sum = uint8_t(sum + *name);
    return uint8_t(sum % kLockSlots);
}

}  // namespace

bool LockData(const char* dataDir, const char* output, bool escapable) {
    UnlockData();  // a lock held already is given up, not lost
    // Opened as the lookup opens it, to read in compatibility mode: SHARE
    // lets such opens of other programs sit beside it (a "deny none" open
    // would make theirs fail). No system file to lock now (renamed since it
    // was read): no locks, as on a DOS without sharing.
    if (DosOpen(SystemFilePath(), kOpenRead, &gLockHandle) != kDosOk) return true;
    uint32_t at = output ? kLockBase + SlotOf(output) : kLockBase;
    uint32_t length = output ? 1 : kLockSlots;
    for (;;) {
        Status status = DosLockRegion(gLockHandle, kLockRegion, at, length);
        if (status == kDosOk) {
            gLockAt = at;
            gLockLength = length;
            return true;
        }
        if (status != kDosLockViolation) break;  // no sharing: alone anyway
        if (!gToldWaiting) {
            Print("Waiting for another program using ");
            Print(dataDir);
            Print(" ...");
            PrintLineEnd();
            gToldWaiting = true;
        }
        if (escapable && KeyPoll() == kEscape) {
            (void)DosClose(gLockHandle);  // nothing to be done about a failed close
            return false;
        }
        DosIdle();
    }
    (void)DosClose(gLockHandle);  // nothing to be done about a failed close
    return true;
}

void UnlockData() {
    if (gLockLength == 0) return;
    // the close below ends the lock anyway
    (void)DosLockRegion(gLockHandle, kUnlockRegion, gLockAt, gLockLength);
    (void)DosClose(gLockHandle);  // nothing to be done about a failed close
    gLockLength = 0;
}
