// The run-time error report of the reporting programs.
#include "runerror.h"

#include "platform.h"
#include "text.h"

const char* RunErrorText(RunError error) {
    switch (error) {
    case kRunOutOfMemory: return "Out of memory";
    case kRunBadFileNumber: return "Bad file name or number";
    case kRunFileNotFound: return "File not found";
    case kRunDeviceIoError: return "Device I/O error";
    case kRunInputPastEnd: return "Input past end of file";
    case kRunTooManyFiles: return "Too many files";
    case kRunDeviceUnavailable: return "Device unavailable";
    case kRunPermissionDenied: return "Permission denied";
    case kRunDiskNotReady: return "Disk not ready";
    case kRunAccessError: return "Path/File access error";
    case kRunPathNotFound: return "Path not found";
    }
    return "Device I/O error";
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
