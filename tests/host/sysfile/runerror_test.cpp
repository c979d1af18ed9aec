// The run-time error report's texts: each condition's own, and the one for
// a number that names none.
#include <gtest/gtest.h>

#include <string>

#include "runerror.h"

namespace {

TEST(RunErrorTexts, EachConditionHasItsOwnText) {
    struct Case {
        RunError error;
        const char* text;
    };
    const Case cases[] = {
        {kRunOutOfMemory, "Out of memory"},
        {kRunBadFileNumber, "Bad file name or number"},
        {kRunFileNotFound, "File not found"},
        {kRunDeviceIoError, "Device I/O error"},
        {kRunInputPastEnd, "Input past end of file"},
        {kRunTooManyFiles, "Too many files"},
        {kRunDeviceUnavailable, "Device unavailable"},
        {kRunPermissionDenied, "Permission denied"},
        {kRunDiskNotReady, "Disk not ready"},
        {kRunAccessError, "Path/File access error"},
        {kRunPathNotFound, "Path not found"},
        // No condition of its own: the device error's text.
        {RunError(0), "Device I/O error"},
        {RunError(1), "Device I/O error"},
        {RunError(77), "Device I/O error"},
        {RunError(255), "Device I/O error"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(c.text), RunErrorText(c.error)) << int(c.error);
}

TEST(RunErrorTexts, DosErrorsNameTheirConditions) {
    EXPECT_STREQ("File not found", RunErrorText(RunErrorOfDos(kDosFileNotFound)));
    EXPECT_STREQ("Path/File access error", RunErrorText(RunErrorOfDos(kDosAccessDenied)));
    EXPECT_STREQ("Device I/O error", RunErrorText(RunErrorOfDos(kDosSeekError)));
}

}  // namespace
