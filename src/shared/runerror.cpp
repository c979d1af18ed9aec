// The run-time error report of the reporting programs.
#include "runerror.h"

#include "platform.h"
#include "text.h"

// Each condition's number as one byte, its text and a NUL; a 0 ends the
// list. The first text is the one for a number not in it. (A switch over
// numbers from 7 to 76 became a 280-byte jump table.)
const char kRunErrorTexts[] =
    "\x39" "Device I/O error\0"         // 57
    "\x07" "Out of memory\0"            // 7
    "\x34" "Bad file name or number\0"  // 52
    "\x35" "File not found\0"           // 53
    "\x3E" "Input past end of file\0"   // 62
    "\x43" "Too many files\0"           // 67
    "\x44" "Device unavailable\0"       // 68
    "\x46" "Permission denied\0"        // 70
    "\x47" "Disk not ready\0"           // 71
    "\x4B" "Path/File access error\0"   // 75
    "\x4C" "Path not found\0";          // 76
static_assert(kRunDeviceIoError == 57 && kRunOutOfMemory == 7 && kRunBadFileNumber == 52 &&
                  kRunFileNotFound == 53 && kRunInputPastEnd == 62 && kRunTooManyFiles == 67 &&
                  kRunDeviceUnavailable == 68 && kRunPermissionDenied == 70 &&
                  kRunDiskNotReady == 71 && kRunAccessError == 75 && kRunPathNotFound == 76,
              "the list's numbers are the conditions'");

const char* RunErrorText(RunError error) {
    const char* at = kRunErrorTexts;
    while (*at && uint8_t(*at) != error) at += TextLength(at) + 1;
    return (*at ? at : kRunErrorTexts) + 1;
}

RunError RunErrorOfDos(Status dosError) {
    switch (dosError) {
    case kDosFileNotFound: return kRunFileNotFound;
    case kDosPathNotFound: return kRunPathNotFound;
    case kDosTooManyOpenFiles: return kRunTooManyFiles;
    case kDosAccessDenied: return kRunAccessError;
    case kDosInvalidHandle: return kRunBadFileNumber;
    case kDosInsufficientMemory: return kRunOutOfMemory;
    case kDosInvalidDrive: return kRunDeviceUnavailable;
    case kDosWriteProtected: return kRunPermissionDenied;
    case kDosNotReady: return kRunDiskNotReady;
    default: return kRunDeviceIoError;
    }
}

static void PutLine(const char* text) { DosPutText(text, TextLength(text)); }

void RunTimeError(RunError error) {
    char number[13];
    FormatNumber(error, number);
    PutLine("\r\nRuntime error");
    PutLine(number);
    PutLine(": ");
    PutLine(RunErrorText(error));
    PutLine("\r\n");
    DosExit(error);
}

void RunTimeDosError(Status dosError) { RunTimeError(RunErrorOfDos(dosError)); }
