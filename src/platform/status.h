// The one status word of the platform, the table kit and the programs: 0 for
// success, a DOS error code (1..88) as DOS gave it, or one of the kit's own
// codes (104 and up). A plain 16-bit value, so it costs nothing over the
// bare word; a status may not be dropped by mistake: where a caller ignores
// one on purpose it writes `(void)Call(...);  // why` at the call.
#pragma once

#include <stdint.h>

enum [[nodiscard]] Status : uint16_t {
    // DOS error codes that program code names.
    kDosOk = 0,
    kDosInvalidFunction = 1,
    kDosFileNotFound = 2,
    kDosPathNotFound = 3,
    kDosTooManyOpenFiles = 4,
    kDosAccessDenied = 5,
    kDosInvalidHandle = 6,
    kDosMcbDestroyed = 7,
    kDosInsufficientMemory = 8,
    kDosInvalidBlock = 9,
    kDosInvalidAccess = 12,
    kDosInvalidDrive = 15,
    kDosNotSameDevice = 17,
    kDosNoMoreFiles = 18,
    kDosWriteProtected = 19,
    kDosNotReady = 21,
    kDosSeekError = 25,
    kDosWriteFault = 29,
    kDosSharingViolation = 32,
    kDosLockViolation = 33,
    kDosDiskFull = 39,
    kDosFailOnInt24 = 83,

    // The table kit's own codes.
    kKitOk = 0,
    kKitNotOpen = 104,        // handle not open
    kKitNoRecord = 113,       // record number 0 or past the record count
    kKitBadBuffer = 114,      // record buffer not one record long
    kKitBadTable = 115,       // not a table the kit accepts
    kKitNoField = 119,        // field number past the last field
    kKitBadIndex = 120,       // not an index the kit accepts
    kKitKeyNotFound = 122,    // IndexLocate mode 0: no such key
    kKitNoMoreEntries = 123,  // IndexLocate: no entry in that direction
    kKitBadKey = 125,         // key of the wrong length / expression unknown
    kKitDiskFull = kDosDiskFull,  // a write came back short
};
