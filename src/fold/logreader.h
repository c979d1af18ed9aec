// Reading the access log QUARVEN.DAT (or the work file it was renamed to):
// one 52-byte record per logged name (its layout is in usage.h).
//
// What else a log can hold, and what the reader makes of it:
// - 1Ah bytes where a line would start: end-of-file marks left by a copy or
//   an editor; skipped, and not counted as damaged lines (nothing is lost).
// - a line that is not a record (a removal note of the logger, a fragment of
//   a write cut short, an empty line): one damaged line; when such a line
//   ends in a whole record (a fragment followed by the next write's record)
//   the record still counts.
// - a last line without its line feed: a record still being written (or the
//   piece of a write that never finished); it is not read, and the reader
//   stands at its start.
#pragma once

#include <stdint.h>

#include "infile.h"
#include "usage.h"

enum LogItem : uint8_t {
    kLogName,     // a record: the name is in LogReader::name
    kLogDamaged,  // a line that is no record, skipped
    kLogPartial,  // an unfinished last line; the position stays at its start
    kLogEnd,      // nothing more (trailing 1Ah marks skipped)
    kLogError,    // a DOS read failed: LogReader::in.error
};

struct LogReader {
    InputFile in;              // started (StartInput) where reading begins
    bool salvaged;             // the last name ended a damaged line
    char name[kLogNameWidth];  // of the last kLogName
};

// The next item; InputPosition(log.in) is then just after it (at the start
// of an unfinished line).
LogItem NextLogItem(LogReader& log);
