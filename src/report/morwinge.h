// Morwinge, the usage report: the order table and the builders of the
// report's lines, which its tests reach directly.
#pragma once

#include <stdint.h>

#include "platform.h"
#include "text.h"

// The settings of one report order, fixed once per run.
struct ReportOrder {
    const char* switchText;     // "/N", "/A", "/D" in the upper-cased tail
    const char* keyExpression;  // field of the usage table the sort key is built on
    int16_t keyLength;
    int16_t keyType;            // kKeyCharacter / kKeyNumeric
    int16_t startPosition;      // IndexLocate code of the first entry of the order
    int16_t step;               // IndexLocate code of each further step
    const char* description;    // ends the closing screen line
};

// In order of precedence; the first row is also the default.
extern const ReportOrder kReportOrders[3];

// The row chosen by a command tail as DOS gives it (any case).
const ReportOrder& ChooseOrder(const char* tail);

// Every line of STATS.TXT is built whole with its CR LF; the longest is a
// report line, 68 columns plus the line end, or the banner line.
typedef Text<100> ReportLine;
enum : uint16_t { kReportWidth = 68, kNameColumns = 50, kCountColumns = 6 };

// The access-count field's text read as a number, the same number the
// sort key by accesses is made from (dbkit.h's ScanNumberText: blank = 0,
// a sign, a fraction, an exponent, so "  1E+9" is 10^9 and "1.5e2" 150),
// rounded to a whole number with halves away from zero and set into the
// mask "######": 6 characters and a NUL.
void FormatAccessCount(const char* text, uint16_t width, char out[kCountColumns + 1]);

// A report line from the three fields as stored, with its CR LF:
// name (cut or padded to 50), count (6), four blanks, MM-DD-YY.
void BuildReportLine(const char* name, uint16_t nameWidth, const char* hits, uint16_t hitsWidth,
                     const char* date, uint16_t dateWidth, ReportLine& line);

// "File created on MM-DD-YYYY at HH:MM:SS" with its CR LF, the seconds
// rounded to the nearest whole second.
void BuildCreatedLine(const DosDate& date, const DosTime& time, ReportLine& line);
