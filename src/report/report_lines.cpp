// Morwinge's order table and the builders of the lines of STATS.TXT.
#include "morwinge.h"

#include "dbkit.h"
#include "usage.h"

const ReportOrder kReportOrders[3] = {
    {"/N", kFileNameField, kFileNameWidth, kKeyCharacter, kLocateFirst, kLocateNext, "file name."},
    {"/A", kHitsField, kHitsWidth, kKeyNumeric, kLocateLast, kLocatePrevious, "file access."},
    {"/D", kDateField, kDateWidth, kKeyCharacter, kLocateLast, kLocatePrevious, "access date."},
};

const ReportOrder& ChooseOrder(const char* tail) {
    Text<128> upper;
    upper.Assign(tail);
    UpperCase(upper.chars);
    for (const ReportOrder& order : kReportOrders)
        if (upper.Contains(order.switchText)) return order;
    return kReportOrders[0];
}

// Enough low digits to give the last five characters of any count exactly;
// a magnitude that reaches it needs more than six characters anyway.
static const uint32_t kKeptDigits = 100000000u;

// The count is the number the sort key is made from (ScanNumberText's
// reading, exponent included: "  1E+9" is 10^9, "1.5e2" is 150), rounded to
// a whole number.
void FormatAccessCount(const char* text, uint16_t width, char out[kCountColumns + 1]) {
#if __STDC_HOSTED__
    // On the host the usual field, 6 characters of blanks and then digits
    // with no leading zero, is set as it stands.
    if (width == kCountColumns) {
        uint16_t k = 0, j;
        while (k < kCountColumns - 1 && text[k] == ' ') ++k;
        for (j = k; j < kCountColumns && uint8_t(text[j] - '0') <= 9; ++j) {
        }
        if (j == kCountColumns && (text[k] != '0' || k == kCountColumns - 1)) {
            __builtin_memcpy(out, text, kCountColumns);
            out[kCountColumns] = 0;
            return;
        }
    }
#endif
    NumberParts parts;
    ScanNumberText(text, width, &parts);
    // The digits as one row, the point left out; the whole part is the
    // first `whole` of them (zeros past their end).
    uint16_t digitCount = uint16_t(parts.end - parts.first - (parts.point < parts.end ? 1 : 0));
    int32_t whole = parts.anyDigit ? int32_t(parts.point - parts.first) + parts.exponent : 0;
    auto digitAt = [&](int32_t k) {
        uint16_t at = uint16_t(parts.first + k);
        if (at >= parts.point) ++at;
        return uint32_t(text[at] - '0');
    };
    // The magnitude modulo kKeptDigits, and whether it ever reached it;
    // nine more zeros leave nothing of it below kKeptDigits.
    uint32_t magnitude = 0;
    bool huge = false;
    int32_t last = whole < int32_t(digitCount) + 9 ? whole : int32_t(digitCount) + 9;
    for (int32_t k = 0; k < last; ++k) {
        magnitude = magnitude * 10u + (k < digitCount ? digitAt(k) : 0u);
        if (magnitude >= kKeptDigits) {
            magnitude %= kKeptDigits;
            huge = true;
        }
    }
    // A first fraction digit of 5 or more rounds the magnitude up: halves go
    // away from zero.
    if (whole >= 0 && whole < digitCount && digitAt(whole) >= 5) {
        if (++magnitude == kKeptDigits) {
            magnitude = 0;
            huge = true;
        }
    }
    bool negative = parts.negative;
    if (!huge) {
        int32_t value = negative ? -int32_t(magnitude) : int32_t(magnitude);
        FormatMasked(value, kCountColumns, false, out);
        return;
    }
    out[0] = '%';
    for (uint16_t k = kCountColumns - 1; k >= 1; --k) {
        out[k] = char('0' + magnitude % 10u);
        magnitude /= 10u;
    }
    out[kCountColumns] = 0;
}

// Character `n` (from 1) of a stored field, a blank past its end.
static char FieldChar(const char* text, uint16_t width, uint16_t n) {
    return n <= width ? text[n - 1] : ' ';
}

// The columns are filled in place: a line is made for every record.
void BuildReportLine(const char* name, uint16_t nameWidth, const char* hits, uint16_t hitsWidth,
                     const char* date, uint16_t dateWidth, ReportLine& line) {
    static_assert(kNameColumns + kCountColumns + 4 + 8 + 2 <= sizeof line.chars - 1, "a report line fits");
    char* p = line.chars;
#if __STDC_HOSTED__
    // On the host the usual fields, a whole name and a whole date, are
    // moved with fixed sizes.
    if (nameWidth >= kNameColumns && dateWidth >= 8) {
        __builtin_memcpy(p, name, kNameColumns);
        FormatAccessCount(hits, hitsWidth, p + kNameColumns);
        p += kNameColumns + kCountColumns;
        __builtin_memcpy(p, "    ", 4);
        const char shown[8] = {date[4], date[5], '-', date[6], date[7], '-', date[2], date[3]};
        __builtin_memcpy(p + 4, shown, 8);
        __builtin_memcpy(p + 12, "\r\n", 3);
        line.length = kNameColumns + kCountColumns + 4 + 8 + 2;
        return;
    }
#endif
    uint16_t n = nameWidth < kNameColumns ? nameWidth : uint16_t(kNameColumns);
    __builtin_memcpy(p, name, n);
    __builtin_memset(p + n, ' ', kNameColumns - n);
    p += kNameColumns;
    FormatAccessCount(hits, hitsWidth, p);
    p += kCountColumns;
    __builtin_memset(p, ' ', 4);
    p += 4;
    // YYYYMMDD as MM-DD-YY; a blank date gives "  -  -  ".
    static const uint8_t kDateOrder[8] = {5, 6, 0, 7, 8, 0, 3, 4};
    for (uint8_t k : kDateOrder) *p++ = k ? FieldChar(date, dateWidth, k) : '-';
    *p++ = '\r';
    *p++ = '\n';
    *p = 0;
    line.length = uint16_t(p - line.chars);
}

// Two digits of a value below 100, or four of a year.
static void AppendDigits(ReportLine& line, uint16_t value, uint8_t digits) {
    char text[4];
    for (uint8_t k = digits; k-- > 0;) {
        text[k] = char('0' + value % 10u);
        value /= 10u;
    }
    line.Append(text, digits);
}

void BuildCreatedLine(const DosDate& date, const DosTime& time, ReportLine& line) {
    uint16_t hour = time.hour, minute = time.minute, second = time.second;
    if (time.hundredths >= 50 && !(hour == 23 && minute == 59 && second == 59)) {
        // Rounding up carries into the minute and the hour; at the very end
        // of the day the time stays 23:59:59 so that it keeps its date.
        if (++second == 60) {
            second = 0;
            if (++minute == 60) {
                minute = 0;
                ++hour;
            }
        }
    }
    line.Assign("File created on ");
    AppendDigits(line, date.month, 2);
    line.Append('-');
    AppendDigits(line, date.day, 2);
    line.Append('-');
    AppendDigits(line, date.year, 4);
    line.Append(" at ");
    AppendDigits(line, hour, 2);
    line.Append(':');
    AppendDigits(line, minute, 2);
    line.Append(':');
    AppendDigits(line, second, 2);
    line.Append("\r\n");
}
