// The access log reader: lines of the log, checked against the record form.
#include "logreader.h"

namespace {

enum : uint8_t { kCr = 0x0D, kLf = 0x0A, kEndMark = 0x1A };

// kLogRecordSize bytes: a record when they are a name without line-end or
// end-of-file bytes, not all blank, followed by CR LF.
bool IsRecord(const uint8_t* bytes, char name[kLogNameWidth]) {
    if (bytes[kLogNameWidth] != kCr || bytes[kLogNameWidth + 1] != kLf) return false;
    // All three marks are control characters: four bytes at a time, a
    // double word shows whether any of its bytes is below 20h (the high bit
    // of w - 20202020h where w's own is clear), and only then are they
    // looked at one by one.
    // The last double word reaches back over the one before it.
    static_assert(kLogNameWidth % 4 != 0 && kLogNameWidth > 4, "a short last double word");
    uint32_t differs = 0;  // from blanks, in some bit
    for (uint16_t i = 0;; i = uint16_t(i + 4)) {
        if (i > kLogNameWidth - 4) i = kLogNameWidth - 4;
        uint32_t w;
        __builtin_memcpy(&w, bytes + i, 4);
        differs |= w ^ 0x20202020u;
        if (((w - 0x20202020u) & ~w & 0x80808080u) != 0) {
            for (uint16_t k = i; k < i + 4; ++k) {
                uint8_t c = bytes[k];
                if (c == kCr || c == kLf || c == kEndMark) return false;
            }
        }
        if (i == kLogNameWidth - 4) break;
    }
    __builtin_memcpy(name, bytes, kLogNameWidth);
    return differs != 0;
}

}  // namespace

LogItem NextLogItem(LogReader& log) {
    log.salvaged = false;
    // A record where a line starts, the usual case, is taken whole.
    if (const uint8_t* line = PeekInput(log.in, kLogRecordSize)) {
        if (IsRecord(line, log.name)) {
            SkipInput(log.in, kLogRecordSize);
            return kLogName;
        }
    }
    int16_t c;
    do {
        c = NextByte(log.in);
    } while (c == kEndMark);
    if (c < 0) return log.in.error ? kLogError : kLogEnd;
    uint32_t start = InputPosition(log.in) - 1;

    // One line, up to its line feed, keeping its last kLogRecordSize bytes
    // round from `slot`.
    uint8_t window[kLogRecordSize];
    uint32_t length = 0;
    uint16_t slot = 0;
    for (;;) {
        window[slot] = uint8_t(c);
        if (++slot == kLogRecordSize) slot = 0;
        ++length;
        if (c == kLf) break;
        c = NextByte(log.in);
        if (c < 0) {
            if (log.in.error) return kLogError;
            RewindInput(log.in, start);
            return kLogPartial;
        }
    }
    if (length < kLogRecordSize) return kLogDamaged;
    uint8_t last[kLogRecordSize];
    for (uint16_t i = 0; i < kLogRecordSize; ++i) {
        last[i] = window[slot];
        if (++slot == kLogRecordSize) slot = 0;
    }
    if (!IsRecord(last, log.name)) return kLogDamaged;
    log.salvaged = length > kLogRecordSize;
    return kLogName;
}
