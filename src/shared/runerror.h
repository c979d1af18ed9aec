// The run-time error report: how a reporting program stops on a DOS failure
// that it does not test for (an empty or unreadable system file, a missing
// file at a delete, ...).
//
// Layout, through DOS output like the rest of the reporting programs' screen:
// an empty line, then one line
//     Runtime error 62: Input past end of file
// The number is the run-time's error number for the condition (the table in
// runerror.cpp) and is also the program's exit code, so a batch file can
// tell it from an ordinary end (always exit code 0) with IF ERRORLEVEL.
#pragma once

#include <stdint.h>

#include "status.h"

enum RunError : uint8_t {
    kRunOutOfMemory = 7,
    kRunBadFileNumber = 52,
    kRunFileNotFound = 53,
    kRunDeviceIoError = 57,
    kRunInputPastEnd = 62,
    kRunTooManyFiles = 67,
    kRunDeviceUnavailable = 68,
    kRunPermissionDenied = 70,
    kRunDiskNotReady = 71,
    kRunAccessError = 75,
    kRunPathNotFound = 76,
};

// Shows the report for `error` and ends the program with exit code `error`.
[[noreturn]] void RunTimeError(RunError error);
// The same for the condition behind a DOS error code.
[[noreturn]] void RunTimeDosError(Status dosError);
// The condition's text, e.g. "File not found" (for tests and callers that
// show it themselves).
const char* RunErrorText(RunError error);
// The condition a DOS error code stands for.
RunError RunErrorOfDos(Status dosError);
