// The access log reader: lines of the log, checked against the record form.
#include "logreader.h"

namespace {

enum : uint8_t { kCr = 0x0D, kLf = 0x0A, kEndMark = 0x1A };

// The last kLogRecordSize bytes of a line, held in `window` from `start`
// round: a record when they are a name without line-end or end-of-file
// bytes, not all blank, followed by CR LF.
bool IsRecord(const uint8_t* window, uint16_t start, char name[kLogNameWidth]) {
    bool blank = true;
    for (uint16_t i = 0; i < kLogRecordSize; ++i) {
        uint8_t c = window[(start + i) % kLogRecordSize];
        if (i >= kLogNameWidth) {
            if (c != (i == kLogNameWidth ? kCr : kLf)) return false;
            continue;
        }
        if (c == kCr || c == kLf || c == kEndMark) return false;
        if (c != ' ') blank = false;
        name[i] = char(c);
    }
    return !blank;
}

}  // namespace

LogItem NextLogItem(LogReader& log) {
    log.salvaged = false;
    int16_t c;
    do {
        c = NextByte(log.in);
    } while (c == kEndMark);
    if (c < 0) return log.in.error ? kLogError : kLogEnd;
    uint32_t start = InputPosition(log.in) - 1;

    // One line, up to its line feed, keeping its last kLogRecordSize bytes.
    uint8_t window[kLogRecordSize];
    uint32_t length = 0;
    for (;;) {
        window[length % kLogRecordSize] = uint8_t(c);
        ++length;
        if (c == kLf) break;
        c = NextByte(log.in);
        if (c < 0) {
            if (log.in.error) return kLogError;
            RewindInput(log.in, start);
            return kLogPartial;
        }
    }
    if (length < kLogRecordSize || !IsRecord(window, uint16_t(length % kLogRecordSize), log.name))
        return kLogDamaged;
    log.salvaged = length > kLogRecordSize;
    return kLogName;
}
