// FILEUSE, the sample drive's stand-in program: opens each file named on
// its command line and closes it again, as a word processor opens its
// document, so that the logger sees a program start and the opens. The
// sample drive carries it under many names (C:\DOS\FORMAT.COM, C:\WP\WP.COM...).
#include "platform.h"
#include "text.h"

void ProgramMain() {
    char tail[128];
    CommandTail(tail);
    uint16_t opened = 0, missing = 0;
    char* p = tail;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == 0) break;
        char* name = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        char end = *p;
        *p = 0;
        uint16_t handle;
        if (DosOpen(name, kOpenRead, &handle) == kDosOk) {
            (void)DosClose(handle);  // nothing to be done about a failed close
            ++opened;
        } else {
            ++missing;
        }
        *p = end;
    }
    Text<60> line;
    char number[13];
    FormatNumber(opened, number);
    line.Append("Program ran,").Append(number).Append(opened == 1 ? " file opened" : " files opened");
    if (missing > 0) {
        FormatNumber(missing, number);
        line.Append(",").Append(number).Append(" not found");
    }
    line.Append(".\r\n");
    DosPutText(line.chars, line.length);
}
