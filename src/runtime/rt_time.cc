// Time: the DOS clock and timer.device corrected by the opener's time-zone
// offset, the calendar breakdown, and microsecond waits.
#include "amiga/timer.h"
#include "internal/runtime.h"
#include "src/frame/tamzel_base.h"

using namespace amiga;

namespace tamzel::rt {

namespace {

// Eight years with two leap days, 1972 and 1976: 2922 days * 86400 = 252460800.
constexpr uint32_t kFrom1970To1978 = 252460800;

// Seconds since 1978 of the local clock as seconds since 1970 UTC.
time_t from_local(uint32_t since_1978) {
    // tz_offset is in minutes and is added to local time to reach UTC. The sum is unsigned, so a
    // negative offset wraps and in effect subtracts: -60 takes off 3600 seconds.
    return static_cast<time_t>(since_1978 + kFrom1970To1978 + static_cast<uint32_t>(opener->tz_offset * 60));
}

// February counts 29 days because gmtime_r shifts the day index in other years. December has no
// entry, as the month search stops at index 11.
constexpr int32_t kLeapMonths[11] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30};

bool is_leap(int32_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

}  // namespace

time_t time(time_t* t) {
    struct DateStamp ds;
    IDOS->DateStamp(&ds);
    auto secs = static_cast<uint32_t>(ds.ds_Days) * 86400u + static_cast<uint32_t>(ds.ds_Minute) * 60u +
                static_cast<uint32_t>(ds.ds_Tick / TICKS_PER_SECOND);
    time_t r = from_local(secs);
    if (t) *t = r;
    return r;
}

// The same sum as time(), but widened before multiplying, so it does not wrap at 32 bits.
int64_t time64() {
    struct DateStamp ds;
    IDOS->DateStamp(&ds);
    const int64_t secs = int64_t{ds.ds_Days} * 86400 + int64_t{ds.ds_Minute} * 60 + ds.ds_Tick / TICKS_PER_SECOND;
    return secs + kFrom1970To1978 + int64_t{opener->tz_offset} * 60;
}

tm* gmtime_r(const time_t* t, tm* out) {
    int32_t secs = *t;
    int32_t days = secs / 86400, rem = secs % 86400;
    out->tm_hour = rem / 3600;
    out->tm_min = rem % 3600 / 60;
    out->tm_sec = rem % 60;
    out->tm_wday = (days + 4) % 7;  // 1970-01-01 was a Thursday

    int32_t n = days + 719162;  // days since 0001-01-01
    // 1970-01-01 gives n = 719162: q400 = 4 leaves 134774, q100 = 3 leaves 25202, q4 = 17 leaves
    // 365, q1 = 1 leaves 0, so year = 1 + 1600 + 300 + 68 + 1 = 1970.
    int32_t q400 = n / 146097;
    n %= 146097;
    int32_t q100 = n / 36524;
    n %= 36524;
    if (q100 == 4) q100 = 3, n = 36524;  // the last day of a 400-year cycle
    int32_t q4 = n / 1461;
    n %= 1461;
    int32_t q1 = n / 365;
    n %= 365;
    if (q1 == 4) q1 = 3, n = 365;  // the last day of a 4-year block
    int32_t year = 1 + 400 * q400 + 100 * q100 + 4 * q4 + q1;
    out->tm_year = year - 1900;
    out->tm_yday = n;

    int32_t d = n;
    // In a common year index 59 is 1 March; raised to 60 it loses 31 and 29 in the loop and ends
    // as month 2, day 1.
    if (!is_leap(year) && d >= 59) ++d;  // skip 29 February
    int32_t month = 0;
    while (month < 11 && d >= kLeapMonths[month]) d -= kLeapMonths[month++];
    out->tm_mon = month;
    out->tm_mday = d + 1;
    out->tm_isdst = 0;
    return out;
}

int gettimeofday(timeval* tv, timezone* tz) {
    TaskRecord* rec = tamzel_task_record();
    // This call must come before timer_iface is used, since it opens the device and fills that
    // field on first use.
    if (!rec || !tamzel_task_timer(rec)) return -1;
    TimeVal now;
    static_cast<TimerIFace*>(rec->timer_iface)->GetSysTime(&now);
    if (tv) {
        tv->tv_sec = from_local(now.Seconds);
        tv->tv_usec = static_cast<int32_t>(now.Microseconds);
    }
    if (tz) {
        tz->tz_minuteswest = opener->tz_offset;
        tz->tz_dsttime = -1;
    }
    return 0;
}

uint64_t monotonic_us() {
    TaskRecord* rec = tamzel_task_record();
    if (!rec || !tamzel_task_timer(rec)) return 0;
    EClockVal ev;
    const uint64_t rate = static_cast<TimerIFace*>(rec->timer_iface)->ReadEClock(&ev);
    if (rate == 0) return 0;
    const uint64_t ticks = uint64_t{ev.ev_hi} << 32 | ev.ev_lo;
    // Whole seconds and the rest apart, so the product cannot overflow.
    return ticks / rate * 1000000 + ticks % rate * 1000000 / rate;
}

int usleep(uint32_t us) {
    TaskRecord* rec = tamzel_task_record();
    IORequest* io = rec ? tamzel_task_timer(rec) : nullptr;
    if (!io) return -1;
    auto* tr = reinterpret_cast<TimeRequest*>(io);
    io->io_Command = TR_ADDREQUEST;
    // The request wants microseconds below one million: 2500000 becomes 2 s and 500000 us. DoIO
    // then blocks until the delay is over.
    tr->Time.Seconds = us / 1000000;
    tr->Time.Microseconds = us % 1000000;
    IExec->DoIO(io);
    return 0;
}

}  // namespace tamzel::rt
