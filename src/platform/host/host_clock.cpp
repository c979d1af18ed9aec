// DOS date and time: the host's local clock, or the moment DOSCLOCK fixes.
#include <time.h>

#include "host_internal.h"

namespace host {

int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *day = int(doy - (153 * mp + 2) / 5 + 1);
    *month = int(mp < 10 ? mp + 3 : mp - 9);
    *year = int(yoe + era * 400 + (*month <= 2));
}

// The moment as local broken-down time.
static void Now(struct tm* tm, int* hundredths) {
    if (gSettings.clockFixed) {
        int64_t days = gSettings.clockSeconds / 86400, secs = gSettings.clockSeconds % 86400;
        int y, m, d;
        CivilFromDays(days, &y, &m, &d);
        tm->tm_year = y - 1900;
        tm->tm_mon = m - 1;
        tm->tm_mday = d;
        tm->tm_wday = int((days + 4) % 7);  // 1970-01-01 was a Thursday
        tm->tm_hour = int(secs / 3600);
        tm->tm_min = int(secs / 60 % 60);
        tm->tm_sec = int(secs % 60);
        *hundredths = 0;
        return;
    }
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    localtime_r(&ts.tv_sec, tm);
    *hundredths = int(ts.tv_nsec / 10000000);
}

}  // namespace host

using namespace host;

void DosGetDate(DosDate* date) {
    Ready();
    struct tm tm;
    int h;
    Now(&tm, &h);
    int year = tm.tm_year + 1900;
    date->year = uint16_t(year < 1980 ? 1980 : year > 2099 ? 2099 : year);
    date->month = uint8_t(tm.tm_mon + 1);
    date->day = uint8_t(tm.tm_mday);
    date->weekday = uint8_t(tm.tm_wday);
}

void DosGetTime(DosTime* time) {
    Ready();
    struct tm tm;
    int h;
    Now(&tm, &h);
    time->hour = uint8_t(tm.tm_hour);
    time->minute = uint8_t(tm.tm_min);
    time->second = uint8_t(tm.tm_sec);
    time->hundredths = uint8_t(h);
}
