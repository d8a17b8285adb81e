// Calendar arithmetic on broken-down UTC times through Julian day numbers.
#include <cstdint>

#include "internal/runtime.h"
#include "internal/slots.h"
#include "varnel/services.h"

namespace {

// Moves and compares UTC times by turning each calendar date into a day number plus a second of
// the day, where the arithmetic is plain integer work. day_and_second does that normalisation for
// both VARNEL_utc_adjust and VARNEL_utc_diff, and date_of turns the day number back into a date.
// VARNEL_utc_breakdown stands apart and relies on the runtime's gmtime_r.
constexpr int64_t kSecondsPerDay = 86400;

// Division truncates toward zero, so (m - 14) / 12 is -1 for January and February and 0 otherwise;
// those two months count with the previous year, which puts the leap day last. 1970-01-01 gives
// 2440588.
int64_t julian_of(int64_t y, int64_t m, int64_t d) {
    return 1461 * (y + 4800 + (m - 14) / 12) / 4 + 367 * (m - 2 - 12 * ((m - 14) / 12)) / 12 -
           3 * ((y + 4900 + (m - 14) / 12) / 100) / 4 + d - 32075;
}

// The inverse of julian_of, so the two must change together: 2440588 gives 1970, 1, 1.
void date_of(int64_t j, int64_t* y, int64_t* m, int64_t* d) {
    int64_t L = j + 68569;
    int64_t n = (4 * L) / 146097;
    L = L - (146097 * n + 3) / 4;
    int64_t i = (4000 * (L + 1)) / 1461001;
    L = L - (1461 * i) / 4 + 31;
    int64_t k = (80 * L) / 2447;
    *d = L - (2447 * k) / 80;
    L = k / 11;
    *m = k + 2 - 12 * L;
    *y = 100 * (n - 49) + i + L;
}

// The day number and second of the day of tm moved by the offset; false
// when the day number would be negative.
bool day_and_second(const VARNEL_TM* tm, int64_t off_day, int64_t off_sec, int64_t* day, int64_t* sec) {
    // Both parts keep the sign of off_sec, so with in-range time fields one correction by a day is
    // enough. One second back from midnight gives rest = -1, which becomes the day before at
    // 86399.
    int64_t days = off_sec / kSecondsPerDay;
    int64_t rest = off_sec - days * kSecondsPerDay;
    days += off_day;
    rest += int64_t{tm->tm_hour} * 3600 + int64_t{tm->tm_min} * 60 + tm->tm_sec;
    if (rest >= kSecondsPerDay) {
        ++days;
        rest -= kSecondsPerDay;
    } else if (rest < 0) {
        --days;
        rest += kSecondsPerDay;
    }
    int64_t j = julian_of(int64_t{tm->tm_year} + 1900, int64_t{tm->tm_mon} + 1, tm->tm_mday) + days;
    if (j < 0) return false;
    *day = j;
    *sec = rest;
    return true;
}

}  // namespace

extern "C" {

VARNEL_TM* VARNEL_utc_breakdown(const int32_t* seconds, VARNEL_TM* record) {
    tamzel::rt::tm t{};
    tamzel::rt::time_t when = *seconds;
    if (!tamzel::rt::gmtime_r(&when, &t)) return nullptr;
    *record = {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
    return record;
}

int VARNEL_utc_adjust(VARNEL_TM* tm, int days, long seconds) {
    int64_t j, rest;
    if (!day_and_second(tm, days, seconds, &j, &rest)) return 0;
    int64_t y, m, d;
    date_of(j, &y, &m, &d);
    // The range is tested before the first store, so a refused adjustment leaves *tm as it was.
    if (y < 1900 || y > 9999) return 0;
    tm->tm_year = static_cast<int32_t>(y - 1900);
    tm->tm_mon = static_cast<int32_t>(m - 1);
    tm->tm_mday = static_cast<int32_t>(d);
    tm->tm_hour = static_cast<int32_t>(rest / 3600);
    tm->tm_min = static_cast<int32_t>((rest / 60) % 60);
    tm->tm_sec = static_cast<int32_t>(rest % 60);
    return 1;
}

int VARNEL_utc_diff(int* pday, int* psec, const VARNEL_TM* from, const VARNEL_TM* to) {
    int64_t fj, fs, tj, ts;
    if (!day_and_second(from, 0, 0, &fj, &fs) || !day_and_second(to, 0, 0, &tj, &ts)) return 0;
    int64_t dd = tj - fj, ds = ts - fs;
    // Both results must carry the same sign or be zero. From 23:00 to 01:00 the next day starts as
    // 1 day and -79200 seconds and ends as 0 days and 7200 seconds.
    if (dd > 0 && ds < 0) {
        --dd;
        ds += kSecondsPerDay;
    } else if (dd < 0 && ds > 0) {
        ++dd;
        ds -= kSecondsPerDay;
    }
    if (pday) *pday = static_cast<int>(dd);
    if (psec) *psec = static_cast<int>(ds);
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(VARNEL_utc_breakdown, VARNEL_utc_breakdown);
TAMZEL_SLOT(VARNEL_utc_adjust, VARNEL_utc_adjust);
TAMZEL_SLOT(VARNEL_utc_diff, VARNEL_utc_diff);
