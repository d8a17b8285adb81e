// UTCTime and GeneralizedTime: one parser, one formatter, and what is built
// on them. Seconds since 1970 are carried in 64 bits throughout.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/print.h"
#include "internal/asn1_decl.h"
#include "internal/ctype.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/runtime.h"
#include "varnel/bio.h"
#include "varnel/services.h"

namespace {

// Turns ASN.1 time text into broken-down UTC and back, and builds setting, comparing, shifting and
// printing on those two steps. varl_asn1_time_to_tm is the one parser: a flag on the value makes
// it strict, and a null output makes it a plain check. varl_asn1_time_from_tm is the one
// formatter, and writes UTCTime for 1950..2049 and GeneralizedTime otherwise when the type is left
// open. Epoch seconds enter through epoch_to_tm, so they share the same broken-down form. Several
// functions take a null time as the current time, while others refuse it.
constexpr ASN1_ITEM_DEF kTime = tamzel::asn1::multistring("ASN1_TIME", 0xC000);

constexpr int64_t kSecondsPerDay = 86400;
// Both month tables are for a common year; code that uses them adds the leap day itself.
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr char kMonthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Text fields: century, year, month, day, hour, minute, second, and the
// offset's hours and minutes.
enum Field { kCentury, kYear, kMonth, kDay, kHour, kMinute, kSecond };
// Indexed by Field, with entries 7 and 8 for the offset's hours and minutes. Seconds stop at 59,
// so a leap second written as 60 is refused.
constexpr int kMin[9] = {0, 0, 1, 1, 0, 0, 0, 0, 0};
constexpr int kMax[9] = {99, 99, 12, 31, 23, 59, 59, 12, 59};

// 2000 is a leap year by the 400 rule, while 1900 is not.
bool leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The caller must know that two bytes can be read. The output is left alone on failure.
bool two_digits(const unsigned char* p, int* v) {
    if (!varl_is_ascii_digit(p[0]) || !varl_is_ascii_digit(p[1]))
        return false;
    *v = (p[0] - '0') * 10 + (p[1] - '0');
    return true;
}

// Day of week by Zeller's congruence, 0 for Sunday. January and February
// count as months 13 and 14 of the year before; 400 years are added so the
// arithmetic stays on non-negative numbers.
int weekday(int64_t year, int mon1, int day) {
    if (mon1 < 3) {
        mon1 += 12;
        year -= 1;
    }
    // Adding 400 years raises the sum below by 21 (1 from j / 4 and 20 from 5 * j), a multiple of
    // 7, so the weekday does not move.
    year += 400;
    int64_t k = year % 100, j = year / 100;
    // For 1970-01-01 the month is 13 and the year 2369, so k is 69, j is 23 and the sum is 243,
    // which leaves 5. Zeller counts from Saturday, and the shift by 6 turns 5 into 4, Thursday.
    int64_t h = (day + 13 * (mon1 + 1) / 5 + k + k / 4 + j / 4 + 5 * j) % 7;
    return static_cast<int>((h + 6) % 7);
}

// Seconds since 1970 as broken-down UTC; false outside the years 1900..9999.
bool epoch_to_tm(int64_t t, VARNEL_TM* tm) {
    int64_t days = t / kSecondsPerDay;
    int64_t rest = t % kSecondsPerDay;
    // Division rounds toward zero, so times before 1970 need a borrow. For t = -1, rest becomes
    // 86399 and days -1, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += kSecondsPerDay;
        days--;
    }
    // 1900..9999 lies well inside this; farther values cannot be a day count.
    if (days < -100000 || days > 3000000)
        return false;
    // Built in a local so that the caller's value stays untouched on failure. The starting point
    // is 1970-01-01, as month 0 is January.
    VARNEL_TM r{};
    r.tm_mday = 1;
    r.tm_year = 70;
    if (!VARNEL_utc_adjust(&r, static_cast<int>(days), static_cast<long>(rest)))
        return false;
    // The 11 is 4 for Thursday plus 7, which keeps the sum positive when days % 7 is negative: day
    // -1 gives 10 % 7 = 3, Wednesday.
    r.tm_wday = static_cast<int32_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    // The leap day counts only from March on (tm_mon > 1). 1 March 1972 gives 59 + 1 - 1 + 1 = 60,
    // counting from 0.
    r.tm_yday = kDaysBefore[r.tm_mon] + r.tm_mday - 1 + (r.tm_mon > 1 && leap_year(int64_t{r.tm_year} + 1900));
    r.tm_isdst = 0;
    *tm = r;
    return true;
}

bool now_tm(VARNEL_TM* tm) {
    *tm = VARNEL_TM{};
    return epoch_to_tm(tamzel::rt::time64(), tm);
}

// The value's time, or the current time for NULL.
bool time_or_now(const ASN1_TIME* s, VARNEL_TM* tm) {
    if (s == nullptr)
        return now_tm(tm);
    return varl_asn1_time_to_tm(s, tm) != 0;
}

// Shared by the three epoch setters. The base time must itself be in range, even if the offset
// would bring it back. With record set, a base time out of range also raises an error; the later
// failures raise none here.
ASN1_TIME* adjust(ASN1_TIME* s, int64_t t, int offset_day, long offset_sec, int type, bool record) {
    VARNEL_TM tm;
    if (!epoch_to_tm(t, &tm)) {
        if (record)
            ASN1_RAISE_AS("ASN1_TIME_adj", ASN1_R_ERROR_GETTING_TIME);
        return nullptr;
    }
    if ((offset_day != 0 || offset_sec != 0) && !VARNEL_utc_adjust(&tm, offset_day, offset_sec))
        return nullptr;
    return varl_asn1_time_from_tm(s, &tm, type);
}

// Parses a text leniently as the given type and copies it into s.
int assign_text(ASN1_STRING* s, const char* str, int type) {
    if (str == nullptr)
        return 0;
    // A temporary that borrows the caller's text without copying. The parser only reads it, which
    // is why casting const away does no harm. Zero flags select lenient parsing.
    ASN1_STRING t{};
    t.type = type;
    t.length = static_cast<int32_t>(std::strlen(str));
    t.data = reinterpret_cast<unsigned char*>(const_cast<char*>(str));
    t.flags = 0;
    if (!varl_asn1_time_to_tm(&t, nullptr))
        return 0;
    // With a null s the call only checks the text.
    if (s != nullptr && !ASN1_STRING_copy_into(s, &t))
        return 0;
    return 1;
}

}  // namespace

extern "C" {

// Parses UTCTime or GeneralizedTime text into UTC. The strict form demands seconds and a final Z,
// and allows neither fraction nor offset. The lenient form allows seconds to be left out and an
// offset in place of Z, and GeneralizedTime may carry a fraction. The result is written only when
// the whole text is valid. d itself must not be null.
int varl_asn1_time_to_tm(const ASN1_TIME* d, VARNEL_TM* out) {
    const bool strict = (d->flags & ASN1_STRING_FLAG_X509_TIME) != 0;
    int first, min_len;
    if (d->type == V_ASN1_UTCTIME) {
        // UTCTime has no century, so its parse starts one field later and its minimum is two
        // characters shorter. The shortest lenient UTCTime is ten digits and Z, 11 characters.
        first = kYear;
        min_len = strict ? 13 : 11;
    } else if (d->type == V_ASN1_GENERALIZEDTIME) {
        first = kCentury;
        min_len = strict ? 15 : 13;
    } else {
        return 0;
    }
    const unsigned char* a = d->data;
    const int32_t l = d->length;
    if (a == nullptr || l < min_len)
        return 0;

    // Starting from zero means that absent seconds read as 0.
    VARNEL_TM tm{};
    int32_t o = 0;
    // Each pass checks that a character follows its two digits, so a[o] can be read at the next
    // pass and after the loop.
    for (int i = first; i <= kSecond; i++) {
        if (!strict && i == kSecond && (a[o] == 'Z' || a[o] == '+' || a[o] == '-'))
            break;  // seconds absent
        int n;
        // Two digits and at least one character after them.
        if (o + 2 >= l || !two_digits(a + o, &n))
            return 0;
        o += 2;
        if (n < kMin[i] || n > kMax[i])
            return 0;
        switch (i) {
        case kCentury:
            // Century and year add up in two steps: for 2024, 20 gives 100 and the next field
            // brings it to 124.
            tm.tm_year = n * 100 - 1900;
            break;
        case kYear:
            // The UTCTime window is 1950..2049: 49 becomes 149 and 50 stays 50.
            if (d->type == V_ASN1_UTCTIME)
                tm.tm_year = n < 50 ? n + 100 : n;
            else
                tm.tm_year += n;
            break;
        case kMonth:
            tm.tm_mon = n - 1;
            break;
        // Needs the year and month, which earlier passes have already stored. The table limit of
        // 31 is narrowed here to the real month length, so 29 February passes in 2000 but not in
        // 1900.
        case kDay: {
            const int64_t year = int64_t{tm.tm_year} + 1900;
            const bool leap = leap_year(year);
            if (n > kMonthDays[tm.tm_mon] + (tm.tm_mon == 1 && leap))
                return 0;
            tm.tm_mday = n;
            tm.tm_yday = kDaysBefore[tm.tm_mon] + n - 1 + (leap && tm.tm_mon > 1);
            tm.tm_wday = weekday(year, tm.tm_mon + 1, n);
            break;
        }
        case kHour:
            tm.tm_hour = n;
            break;
        case kMinute:
            tm.tm_min = n;
            break;
        default:
            tm.tm_sec = n;
            break;
        }
    }

    // A fraction of a second: lenient GeneralizedTime only, and ignored.
    if (d->type == V_ASN1_GENERALIZEDTIME && a[o] == '.') {
        if (strict)
            return 0;
        int32_t start = ++o;
        while (o < l && varl_is_ascii_digit(a[o]))
            o++;
        // At least one digit must follow the dot, and a zone character must follow the digits; the
        // second test also keeps a[o] below inside the text.
        if (o == start || o >= l)
            return 0;
    }

    if (a[o] == 'Z') {
        o++;
    } else if (!strict && (a[o] == '+' || a[o] == '-')) {
        // The sign is reversed because the offset is taken off to reach UTC. "2401011200-0500" is
        // 12:00 five hours behind UTC, so 18000 seconds are added and the result is 17:00.
        const int sign = a[o] == '-' ? 1 : -1;
        o++;
        int hh, mm;
        // The offset must be exactly the last four characters, which also bounds both reads.
        if (o + 4 != l || !two_digits(a + o, &hh) || !two_digits(a + o + 2, &mm))
            return 0;
        if (hh < kMin[7] || hh > kMax[7] || mm < kMin[8] || mm > kMax[8])
            return 0;
        o += 4;
        const long offset = (hh * 60L + mm) * 60L;
        if (out != nullptr && offset != 0 && !VARNEL_utc_adjust(&tm, 0, sign * offset))
            return 0;
    } else {
        return 0;
    }
    // Anything after the zone is refused.
    if (o != l)
        return 0;
    if (out != nullptr)
        *out = tm;
    return 1;
}

// Writes broken-down UTC as text into s, or into a new string when s is null. Type -1 picks
// UTCTime for 1950..2049 and GeneralizedTime for the rest of years 0..9999. A year the type cannot
// hold gives null before s is touched.
ASN1_TIME* varl_asn1_time_from_tm(ASN1_TIME* s, const VARNEL_TM* ts, int type) {
    const int64_t year = int64_t{ts->tm_year} + 1900;
    if (type == -1)
        type = (ts->tm_year >= 50 && ts->tm_year < 150) ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME;
    if (type == V_ASN1_UTCTIME) {
        if (ts->tm_year < 50 || ts->tm_year >= 150)
            return nullptr;
    } else if (type != V_ASN1_GENERALIZEDTIME || year < 0 || year > 9999) {
        // Four year digits are all GeneralizedTime has.
        return nullptr;
    }
    ASN1_TIME* tmps = s != nullptr ? s : ASN1_STRING_create();
    if (tmps == nullptr)
        return nullptr;
    // Reserves room first; the real length is set after formatting. On failure only a string made
    // here is destroyed, as s belongs to the caller.
    if (!ASN1_STRING_set(tmps, nullptr, 20)) {
        if (s == nullptr)
            ASN1_STRING_destroy(tmps);
        return nullptr;
    }
    tmps->type = type;
    char* p = reinterpret_cast<char*>(tmps->data);
    int n;
    // 2024-03-05 06:07:08 comes out as "20240305060708Z" here and as "240305060708Z" in the
    // UTCTime branch. The size 21 counts the closing NUL, so the buffer must hold one byte more
    // than the 20 asked for.
    if (type == V_ASN1_GENERALIZEDTIME)
        n = BIO_format_into(p, 21, "%04d%02d%02d%02d%02d%02dZ", static_cast<int>(year), ts->tm_mon + 1, ts->tm_mday,
                          ts->tm_hour, ts->tm_min, ts->tm_sec);
    else
        n = BIO_format_into(p, 21, "%02d%02d%02d%02d%02d%02dZ", ts->tm_year % 100, ts->tm_mon + 1, ts->tm_mday,
                          ts->tm_hour, ts->tm_min, ts->tm_sec);
    tmps->length = n > 20 ? 20 : n;
    return tmps;
}

const ASN1_ITEM_DEF* ASN1_TIME_item(void) { return &kTime; }
ASN1_TIME* ASN1_TIME_create(void) { return reinterpret_cast<ASN1_TIME*>(ASN1_item_create(&kTime)); }
void ASN1_TIME_destroy(ASN1_TIME* a) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(a), &kTime); }
ASN1_TIME* ASN1_TIME_from_der(ASN1_TIME** a, const unsigned char** in, long len) {
    return reinterpret_cast<ASN1_TIME*>(ASN1_item_decode(reinterpret_cast<ASN1_VALUE**>(a), in, len, &kTime));
}
int ASN1_TIME_to_der(const ASN1_TIME* a, unsigned char** out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(a), out, &kTime);
}
ASN1_TIME* ASN1_TIME_clone(const ASN1_TIME* a) { return static_cast<ASN1_TIME*>(varl_asn1_item_copy(&kTime, a)); }
ASN1_UTCTIME* ASN1_UTCTIME_clone(const ASN1_UTCTIME* a) {
    return static_cast<ASN1_UTCTIME*>(varl_asn1_item_copy(ASN1_UTCTIME_item(), a));
}
ASN1_GENERALIZEDTIME* ASN1_GENERALIZEDTIME_clone(const ASN1_GENERALIZEDTIME* a) {
    return static_cast<ASN1_GENERALIZEDTIME*>(varl_asn1_item_copy(ASN1_GENERALIZEDTIME_item(), a));
}

// Type -1 lets the shifted year choose the form, whereas the UTCTIME and GENERALIZEDTIME versions
// below force theirs.
ASN1_TIME* ASN1_TIME_adj(ASN1_TIME* s, int64_t t, int offset_day, long offset_sec) {
    return adjust(s, t, offset_day, offset_sec, -1, true);
}
ASN1_TIME* ASN1_TIME_from_epoch(ASN1_TIME* s, int64_t t) { return ASN1_TIME_adj(s, t, 0, 0); }
// Gives null when the shifted time falls outside 1950..2049.
ASN1_UTCTIME* ASN1_UTCTIME_adjust(ASN1_UTCTIME* s, int64_t t, int offset_day, long offset_sec) {
    return adjust(s, t, offset_day, offset_sec, V_ASN1_UTCTIME, false);
}
ASN1_UTCTIME* ASN1_UTCTIME_from_epoch(ASN1_UTCTIME* s, int64_t t) { return ASN1_UTCTIME_adjust(s, t, 0, 0); }
ASN1_GENERALIZEDTIME* ASN1_GENERALIZEDTIME_adjust(ASN1_GENERALIZEDTIME* s, int64_t t, int offset_day,
                                                  long offset_sec) {
    return adjust(s, t, offset_day, offset_sec, V_ASN1_GENERALIZEDTIME, false);
}
ASN1_GENERALIZEDTIME* ASN1_GENERALIZEDTIME_from_epoch(ASN1_GENERALIZEDTIME* s, int64_t t) {
    return ASN1_GENERALIZEDTIME_adjust(s, t, 0, 0);
}

// Checks leniently unless the value itself carries the X509 flag, because the parser takes
// strictness from there.
int ASN1_TIME_validate(const ASN1_TIME* t) {
    if (t->type != V_ASN1_UTCTIME && t->type != V_ASN1_GENERALIZEDTIME)
        return 0;
    return varl_asn1_time_to_tm(t, nullptr);
}
int ASN1_UTCTIME_validate(const ASN1_UTCTIME* t) {
    return t->type == V_ASN1_UTCTIME ? varl_asn1_time_to_tm(t, nullptr) : 0;
}
int ASN1_GENERALIZEDTIME_validate(const ASN1_GENERALIZEDTIME* t) {
    return t->type == V_ASN1_GENERALIZEDTIME ? varl_asn1_time_to_tm(t, nullptr) : 0;
}

int ASN1_UTCTIME_assign_text(ASN1_UTCTIME* s, const char* str) { return assign_text(s, str, V_ASN1_UTCTIME); }
int ASN1_GENERALIZEDTIME_assign_text(ASN1_GENERALIZEDTIME* s, const char* str) {
    return assign_text(s, str, V_ASN1_GENERALIZEDTIME);
}
// UTCTime is tried first and wins when a text fits both. "200112010100Z" is taken as 2020-01-12
// 01:01:00, not as 2001-12-01 01:00.
int ASN1_TIME_assign_text(ASN1_TIME* s, const char* str) {
    return ASN1_UTCTIME_assign_text(s, str) || ASN1_GENERALIZEDTIME_assign_text(s, str);
}

// Accepts only the strict forms, and stores a GeneralizedTime of 1950..2049 as UTCTime. A null s
// makes it a check only.
int ASN1_TIME_set_string_X509(ASN1_TIME* s, const char* str) {
    if (str == nullptr)
        return 0;
    ASN1_TIME t{};
    t.length = static_cast<int32_t>(std::strlen(str));
    t.data = reinterpret_cast<unsigned char*>(const_cast<char*>(str));
    t.flags = ASN1_STRING_FLAG_X509_TIME;
    t.type = V_ASN1_UTCTIME;
    if (!varl_asn1_time_to_tm(&t, nullptr)) {
        t.type = V_ASN1_GENERALIZEDTIME;
        if (!varl_asn1_time_to_tm(&t, nullptr))
            return 0;
    }
    if (s == nullptr)
        return 1;
    unsigned char* shortened = nullptr;
    if (t.type == V_ASN1_GENERALIZEDTIME) {
        VARNEL_TM tm;
        // The checks above discarded the fields; this parse is needed to learn the year.
        if (!varl_asn1_time_to_tm(&t, &tm))
            return 0;
        if (tm.tm_year >= 50 && tm.tm_year < 150) {
            // The years 1950..2049 are written as UTCTime.
            shortened = static_cast<unsigned char*>(VARL_zalloc(static_cast<size_t>(t.length) - 1));
            if (shortened == nullptr) {
                ASN1_RAISE_AS("ASN1_TIME_set_string_X509", ERR_R_MALLOC_FAILURE);
                return 0;
            }
            // Skips the two century digits: the 15 characters of "20240305060708Z" become the 13
            // of "240305060708Z". The zeroed buffer has one byte more, which ends the text.
            std::memcpy(shortened, str + 2, static_cast<size_t>(t.length) - 2);
            t.length -= 2;
            t.data = shortened;
            t.type = V_ASN1_UTCTIME;
        }
    }
    int rv = ASN1_STRING_copy_into(s, &t);
    // The temporary can go now because s was filled by copying; shortened stays null when no
    // rewrite was needed.
    VARL_free(shortened);
    return rv;
}

// Reuses *out when it holds a string and otherwise stores the new one there. On failure *out keeps
// its value. An offset is folded into UTC and a fraction is lost, since the broken-down form has
// no place for it.
ASN1_GENERALIZEDTIME* ASN1_TIME_to_generalized(const ASN1_TIME* t, ASN1_GENERALIZEDTIME** out) {
    VARNEL_TM tm;
    if (!time_or_now(t, &tm))
        return nullptr;
    ASN1_GENERALIZEDTIME* ret = varl_asn1_time_from_tm(out != nullptr ? *out : nullptr, &tm, V_ASN1_GENERALIZEDTIME);
    if (ret != nullptr && out != nullptr && *out == nullptr)
        *out = ret;
    return ret;
}

// Rewrites the value in place as UTC in the form its year calls for: "20240305060708.5Z" becomes
// "240305060708Z". Unlike the conversion functions around it, it refuses null instead of using the
// current time.
int ASN1_TIME_normalise(ASN1_TIME* s) {
    VARNEL_TM tm;
    if (s == nullptr || !varl_asn1_time_to_tm(s, &tm))
        return 0;
    return varl_asn1_time_from_tm(s, &tm, -1) != nullptr;
}

int ASN1_TIME_to_broken_down(const ASN1_TIME* s, VARNEL_TM* tm) { return time_or_now(s, tm) ? 1 : 0; }

// The result is to minus from, in days and seconds. Each null argument reads the clock on its own.
int ASN1_TIME_difference(int* pday, int* psec, const ASN1_TIME* from, const ASN1_TIME* to) {
    VARNEL_TM tm_from, tm_to;
    if (!time_or_now(from, &tm_from) || !time_or_now(to, &tm_to))
        return 0;
    return VARNEL_utc_diff(pday, psec, &tm_from, &tm_to);
}

}  // extern "C"

namespace {

// Any positive part wins, so the answer is right only if day and sec never have opposite signs.
int sign_of(int day, int sec) {
    if (day > 0 || sec > 0)
        return 1;
    if (day < 0 || sec < 0)
        return -1;
    return 0;
}

}  // namespace

extern "C" {

// Returns 1, 0 or -1 as a is later than, equal to or earlier than b. The arguments are passed
// swapped because the difference is its second time minus its first.
int ASN1_TIME_compare_times(const ASN1_TIME* a, const ASN1_TIME* b) {
    int day, sec;
    // Failure is -2, so a caller must not read every negative result as "earlier".
    if (!ASN1_TIME_difference(&day, &sec, b, a))
        return -2;
    return sign_of(day, sec);
}

int ASN1_TIME_compare_epoch(const ASN1_TIME* s, int64_t t) {
    VARNEL_TM stm, ttm;
    int day, sec;
    // The order matters: both times must be filled in before the difference is taken, and the
    // epoch time goes first so that a positive result means s is later.
    if (!time_or_now(s, &stm) || !epoch_to_tm(t, &ttm) || !VARNEL_utc_diff(&day, &sec, &ttm, &stm))
        return -2;
    return sign_of(day, sec);
}

int ASN1_UTCTIME_compare_epoch(const ASN1_UTCTIME* s, int64_t t) {
    // Null is refused here, whereas ASN1_TIME_compare_epoch would take it as the current time.
    if (s == nullptr || s->type != V_ASN1_UTCTIME)
        return -2;
    return ASN1_TIME_compare_epoch(s, t);
}

// Returns 1 on success, 0 when writing fails, and -1 when the value is invalid but the notice
// about it was written. Callers therefore test for more than 0.
int varl_asn1_time_print_flags(BIO* bp, const ASN1_TIME* tm, unsigned long flags) {
    VARNEL_TM stm;
    if (!varl_asn1_time_to_tm(tm, &stm))
        return BIO_write_bytes(bp, "Bad time value", 14) > 0 ? -1 : 0;
    const char* v = reinterpret_cast<const char*>(tm->data);
    const int l = tm->length;
    // The last byte exists because the parser has accepted the text. The zone mark appears only if
    // the text ends in Z.
    const char* gmt = v[l - 1] == 'Z' ? "Z" : "";
    const bool iso = (flags & ASN1_DTFLGS_TYPE_MASK) == ASN1_DTFLGS_ISO8601;
    const int year = stm.tm_year + 1900;
    int n;
    if (tm->type == V_ASN1_GENERALIZEDTIME) {
        const char* f = nullptr;
        int f_len = 0;
        // The parser allows a fraction only after all 14 digits, so the dot can only be at index
        // 14. f_len counts the dot and its digits: ".25" gives 3.
        if (l > 15 && v[14] == '.') {
            f = v + 14;
            f_len = 1;
            while (14 + f_len < l && varl_is_ascii_digit(f[f_len]))
                f_len++;
        }
        // The fraction is printed from the original text, with %.*s bounding it because it is not
        // terminated. "20240305060708.25Z" prints as "2024-03-05 06:07:08.25Z" in ISO form and as
        // "Mar  5 06:07:08.25 2024 GMT" otherwise.
        if (iso)
            n = BIO_format(bp, "%4d-%02d-%02d %02d:%02d:%02d%.*s%s", year, stm.tm_mon + 1, stm.tm_mday, stm.tm_hour,
                           stm.tm_min, stm.tm_sec, f_len, f != nullptr ? f : "", gmt);
        else
            n = BIO_format(bp, "%s %2d %02d:%02d:%02d%.*s %d%s", kMonthNames[stm.tm_mon], stm.tm_mday, stm.tm_hour,
                           stm.tm_min, stm.tm_sec, f_len, f != nullptr ? f : "", year, *gmt ? " GMT" : "");
    } else if (iso) {
        n = BIO_format(bp, "%4d-%02d-%02d %02d:%02d:%02d%s", year, stm.tm_mon + 1, stm.tm_mday, stm.tm_hour,
                       stm.tm_min, stm.tm_sec, gmt);
    } else {
        n = BIO_format(bp, "%s %2d %02d:%02d:%02d %d%s", kMonthNames[stm.tm_mon], stm.tm_mday, stm.tm_hour, stm.tm_min,
                       stm.tm_sec, year, *gmt ? " GMT" : "");
    }
    return n > 0 ? 1 : 0;
}

// Folds the -1 for an invalid value into 0, so the caller cannot tell it from a write failure.
int ASN1_TIME_print_flags(BIO* bp, const ASN1_TIME* tm, unsigned long flags) {
    return varl_asn1_time_print_flags(bp, tm, flags) > 0;
}
int ASN1_TIME_print_bio(BIO* bp, const ASN1_TIME* tm) { return varl_asn1_time_print_flags(bp, tm, 0) > 0; }
// A value of another type returns 0 with nothing written, not even the notice for a bad value.
int ASN1_UTCTIME_print_bio(BIO* bp, const ASN1_UTCTIME* tm) {
    return tm->type == V_ASN1_UTCTIME ? ASN1_TIME_print_bio(bp, tm) : 0;
}
int ASN1_GENERALIZEDTIME_print_bio(BIO* bp, const ASN1_GENERALIZEDTIME* tm) {
    return tm->type == V_ASN1_GENERALIZEDTIME ? ASN1_TIME_print_bio(bp, tm) : 0;
}

}  // extern "C"

// The varl_ functions above have no entry in this list; it names only the ASN1_ functions.
TAMZEL_SLOT(ASN1_UTCTIME_validate, ASN1_UTCTIME_validate);
TAMZEL_SLOT(ASN1_UTCTIME_from_epoch, ASN1_UTCTIME_from_epoch);
TAMZEL_SLOT(ASN1_UTCTIME_assign_text, ASN1_UTCTIME_assign_text);
TAMZEL_SLOT(ASN1_UTCTIME_compare_epoch, ASN1_UTCTIME_compare_epoch);
TAMZEL_SLOT(ASN1_GENERALIZEDTIME_validate, ASN1_GENERALIZEDTIME_validate);
TAMZEL_SLOT(ASN1_GENERALIZEDTIME_from_epoch, ASN1_GENERALIZEDTIME_from_epoch);
TAMZEL_SLOT(ASN1_GENERALIZEDTIME_assign_text, ASN1_GENERALIZEDTIME_assign_text);
TAMZEL_SLOT(ASN1_TIME_create, ASN1_TIME_create);
TAMZEL_SLOT(ASN1_TIME_destroy, ASN1_TIME_destroy);
TAMZEL_SLOT(ASN1_TIME_from_der, ASN1_TIME_from_der);
TAMZEL_SLOT(ASN1_TIME_to_der, ASN1_TIME_to_der);
TAMZEL_SLOT(ASN1_TIME_item, ASN1_TIME_item);
TAMZEL_SLOT(ASN1_TIME_from_epoch, ASN1_TIME_from_epoch);
TAMZEL_SLOT(ASN1_TIME_validate, ASN1_TIME_validate);
TAMZEL_SLOT(ASN1_TIME_to_generalized, ASN1_TIME_to_generalized);
TAMZEL_SLOT(ASN1_UTCTIME_print_bio, ASN1_UTCTIME_print_bio);
TAMZEL_SLOT(ASN1_GENERALIZEDTIME_print_bio, ASN1_GENERALIZEDTIME_print_bio);
TAMZEL_SLOT(ASN1_TIME_print_bio, ASN1_TIME_print_bio);
TAMZEL_SLOT(ASN1_UTCTIME_adjust, ASN1_UTCTIME_adjust);
TAMZEL_SLOT(ASN1_TIME_adj, ASN1_TIME_adj);
TAMZEL_SLOT(ASN1_GENERALIZEDTIME_adjust, ASN1_GENERALIZEDTIME_adjust);
TAMZEL_SLOT(ASN1_TIME_assign_text, ASN1_TIME_assign_text);
TAMZEL_SLOT(ASN1_TIME_difference, ASN1_TIME_difference);
TAMZEL_SLOT(ASN1_TIME_to_broken_down, ASN1_TIME_to_broken_down);
TAMZEL_SLOT(ASN1_TIME_set_string_X509, ASN1_TIME_set_string_X509);
TAMZEL_SLOT(ASN1_TIME_normalise, ASN1_TIME_normalise);
TAMZEL_SLOT(ASN1_TIME_compare_epoch, ASN1_TIME_compare_epoch);
TAMZEL_SLOT(ASN1_TIME_compare_times, ASN1_TIME_compare_times);
TAMZEL_SLOT(ASN1_TIME_clone, ASN1_TIME_clone);
TAMZEL_SLOT(ASN1_UTCTIME_clone, ASN1_UTCTIME_clone);
TAMZEL_SLOT(ASN1_GENERALIZEDTIME_clone, ASN1_GENERALIZEDTIME_clone);
TAMZEL_SLOT(ASN1_TIME_print_flags, ASN1_TIME_print_flags);
