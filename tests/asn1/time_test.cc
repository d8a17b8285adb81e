// UTCTime and GeneralizedTime: the RFC 5280 (4.1.2.5) rules in strict
// mode, the lenient forms, the 1950/2050 switch on 64-bit seconds, printing,
// comparison and the DER item.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "amiga/standin.h"
#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/services.h"

namespace {

// Calendar values as people write them, with the full year and months from 1. The type stays a
// plain aggregate so that table rows can fill it with braces.
struct Stamp {
    int year, mon, day, hour, min, sec;
};

// A value over the given text without copying it.
ASN1_TIME view(int type, const char* text, int flags = 0) {
    // The zeroed struct leaves any field not set below at zero. The result borrows the text, so it
    // must not outlive it, and it must not go to a call that writes, frees or reuses the value.
    // That is why tests of in-place rewriting use allocated values instead.
    ASN1_TIME t{};
    t.type = type;
    // The terminator is not counted, so an empty text gives length 0 with a non-null data pointer.
    t.length = static_cast<int32_t>(std::strlen(text));
    t.data = reinterpret_cast<unsigned char*>(const_cast<char*>(text));
    t.flags = flags;
    return t;
}

// Takes the length from the value and does not look for a terminator, so a stray or missing byte
// at the end shows up in the comparison.
std::string text_of(const ASN1_TIME* t) {
    return std::string(reinterpret_cast<const char*>(t->data), static_cast<size_t>(t->length));
}

// VARNEL_TM counts years from 1900 and months from 0: December 2049 is held as 149 and 11, and
// comes out here as 2049 and 12.
Stamp stamp_of(const VARNEL_TM& tm) {
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// A field added to Stamp has to be added here as well, or the tables will stop checking it without
// any failure.
bool operator==(const Stamp& a, const Stamp& b) {
    return a.year == b.year && a.mon == b.mon && a.day == b.day && a.hour == b.hour && a.min == b.min &&
           a.sec == b.sec;
}

constexpr int kUtc = V_ASN1_UTCTIME;
constexpr int kGen = V_ASN1_GENERALIZEDTIME;
// Strictness is a flag on the value, not an argument of the parser, so it stays with a value
// through later calls.
constexpr int kStrict = ASN1_STRING_FLAG_X509_TIME;

// Each row goes through the same parser twice, once flagged strict and once not. Offsets are
// subtracted to reach UTC: 00:00 at +0130 is 22:30 the day before, and 23:00 at -1200 is 11:00 the
// next day.
TEST(Asn1Time, ParsesStrictlyAndLeniently) {
    const struct {
        // The type is given apart from the text because the parser checks both: the last row is a
        // well-formed UTCTime text under an octet string type and is refused.
        int type;
        const char* text;
        // Strict accepts a subset of lenient, so no row may have the first true and the second
        // false.
        bool strict_ok, lenient_ok;
        Stamp when;  // checked when the lenient parse succeeds
    } cases[] = {
        // UTCTime years 50..99 are 19YY, 00..49 are 20YY.
        {kUtc, "491231235959Z", true, true, {2049, 12, 31, 23, 59, 59}},
        {kUtc, "500101000000Z", true, true, {1950, 1, 1, 0, 0, 0}},
        {kUtc, "000101000000Z", true, true, {2000, 1, 1, 0, 0, 0}},
        {kUtc, "991231235959Z", true, true, {1999, 12, 31, 23, 59, 59}},
        // GeneralizedTime from 2050, and any four-digit year.
        {kGen, "20500101000000Z", true, true, {2050, 1, 1, 0, 0, 0}},
        {kGen, "99991231235959Z", true, true, {9999, 12, 31, 23, 59, 59}},
        {kGen, "19000101000000Z", true, true, {1900, 1, 1, 0, 0, 0}},
        // Seconds missing: lenient only.
        {kUtc, "0001010000Z", false, true, {2000, 1, 1, 0, 0, 0}},
        {kGen, "205001010000Z", false, true, {2050, 1, 1, 0, 0, 0}},
        // Fractions: lenient only, and a point needs digits.
        {kGen, "20230102030405.123Z", false, true, {2023, 1, 2, 3, 4, 5}},
        {kGen, "20230102030405.Z", false, false, {}},
        {kGen, "20230102030405.123", false, false, {}},
        {kUtc, "230102030405.1Z", false, false, {}},
        // Offsets: lenient only, four digits, hours up to 12.
        {kGen, "20230101000000+0130", false, true, {2022, 12, 31, 22, 30, 0}},
        {kGen, "20231231230000-1200", false, true, {2024, 1, 1, 11, 0, 0}},
        {kUtc, "230101000000+0000", false, true, {2023, 1, 1, 0, 0, 0}},
        {kGen, "20230101000000+1300", false, false, {}},
        {kGen, "20230101000000+0160", false, false, {}},
        {kGen, "20230101000000+013", false, false, {}},
        {kGen, "20230101000000+01300", false, false, {}},
        // The calendar: leap years and month lengths.
        {kGen, "20230229000000Z", false, false, {}},
        {kGen, "20240229000000Z", true, true, {2024, 2, 29, 0, 0, 0}},
        {kGen, "21000229000000Z", false, false, {}},
        {kGen, "20000229000000Z", true, true, {2000, 2, 29, 0, 0, 0}},
        {kGen, "20230230000000Z", false, false, {}},
        {kGen, "20230431000000Z", false, false, {}},
        {kUtc, "230131000000Z", true, true, {2023, 1, 31, 0, 0, 0}},
        // Field limits.
        {kUtc, "230101240000Z", false, false, {}},
        {kUtc, "230101236000Z", false, false, {}},
        {kUtc, "230101235960Z", false, false, {}},
        {kUtc, "231301000000Z", false, false, {}},
        {kUtc, "230001000000Z", false, false, {}},
        {kUtc, "230100000000Z", false, false, {}},
        // Zone and shape: Z required, nothing after it, digits only.
        {kUtc, "230101000000", false, false, {}},
        {kUtc, "230101000000z", false, false, {}},
        {kUtc, "230101000000ZZ", false, false, {}},
        {kUtc, "2301010000 0Z", false, false, {}},
        {kUtc, "23010100000Z", false, false, {}},
        {kGen, "2023010100000Z", false, false, {}},
        {kUtc, "", false, false, {}},
        {V_ASN1_OCTET_STRING, "230101000000Z", false, false, {}},
    };
    for (const auto& c : cases) {
        ASN1_TIME strict = view(c.type, c.text, kStrict);
        // With a null output the parser only gives its verdict, which is all the strict pass
        // needs.
        EXPECT_EQ(varl_asn1_time_to_tm(&strict, nullptr), c.strict_ok ? 1 : 0) << c.text;
        ASN1_TIME lenient = view(c.type, c.text);
        VARNEL_TM tm{};
        EXPECT_EQ(varl_asn1_time_to_tm(&lenient, &tm), c.lenient_ok ? 1 : 0) << c.text;
        // Refused rows carry an empty Stamp as filler, so the fields are compared only after a
        // successful parse.
        if (c.lenient_ok) {
            EXPECT_TRUE(stamp_of(tm) == c.when) << c.text;
        }
        // The validator must agree with the parser on the same unflagged value.
        EXPECT_EQ(ASN1_TIME_validate(&lenient), c.lenient_ok ? 1 : 0) << c.text;
    }
}

// The weekday and day of the year are not in the text, so the parser has to work them out from the
// date. The rows cover both sides of a leap day, the century years 1900 and 2000, and the two ends
// of the four-digit range, year 0 included.
TEST(Asn1Time, DayOfWeekAndYear) {
    const struct {
        const char* text;
        // Weekdays run from Sunday as 0 and days of the year from 0. 29 February 2024 has 31 + 28
        // days before it, so it is day 59, and it is a Thursday, 4.
        int wday, yday;
    } cases[] = {
        {"20240229120000Z", 4, 59}, {"20000301000000Z", 3, 60}, {"19000101000000Z", 1, 0},
        {"20230102030405Z", 1, 1},  {"99991231235959Z", 5, 364}, {"00000101000000Z", 6, 0},
    };
    for (const auto& c : cases) {
        ASN1_TIME t = view(kGen, c.text);
        VARNEL_TM tm{};
        ASSERT_EQ(varl_asn1_time_to_tm(&t, &tm), 1) << c.text;
        EXPECT_EQ(tm.tm_wday, c.wday) << c.text;
        EXPECT_EQ(tm.tm_yday, c.yday) << c.text;
        EXPECT_EQ(tm.tm_isdst, 0);
    }
}

// The form is chosen from the final moment, after days and seconds have been added to the base.
// 2524607999 alone is the last second of 2049 and gives UTCTime; with one second added it gives
// GeneralizedTime.
TEST(Asn1Time, SecondsSince1970ChooseTheForm) {
    const struct {
        int64_t t;
        int days;
        // Days and seconds may have opposite signs: 365 days less 86400 seconds is 364 days after
        // 1 January 1970, which is 31 December 1970.
        long secs;
        int type;
        const char* text;
    } cases[] = {
        {2524608000, 0, 0, kGen, "20500101000000Z"},
        {2524607999, 0, 0, kUtc, "491231235959Z"},
        {-631152000, 0, 0, kUtc, "500101000000Z"},
        {-631152001, 0, 0, kGen, "19491231235959Z"},
        // Past the 32-bit signed range.
        {2147483648, 0, 0, kUtc, "380119031408Z"},
        {2222164800, 0, 0, kUtc, "400601120000Z"},
        {253402300799, 0, 0, kGen, "99991231235959Z"},
        {-2208988800, 0, 0, kGen, "19000101000000Z"},
        // Offsets move across the switch both ways.
        {2524607999, 0, 1, kGen, "20500101000000Z"},
        {2524608000, -1, 0, kUtc, "491231000000Z"},
        {0, 365, -86400, kUtc, "701231000000Z"},
    };
    for (const auto& c : cases) {
        // A null first argument asks for a new value, which the caller must destroy.
        ASN1_TIME* s = ASN1_TIME_adj(nullptr, c.t, c.days, c.secs);
        ASSERT_NE(s, nullptr) << c.text;
        EXPECT_EQ(s->type, c.type) << c.text;
        EXPECT_EQ(text_of(s), c.text);
        // A new value does not carry the strict flag, even though its text has the strict form.
        EXPECT_EQ(s->flags, 0);
        // Reads the written text back and compares it with the sum worked out here, so the writer
        // and the parser check each other. The int64_t factor keeps the whole sum in 64 bits.
        EXPECT_EQ(ASN1_TIME_compare_epoch(s, c.t + c.days * int64_t{86400} + c.secs), 0) << c.text;
        ASN1_TIME_destroy(s);
    }
}

TEST(Asn1Time, FixedFormsAndRangeErrors) {
    ASN1_TIME* g = ASN1_GENERALIZEDTIME_from_epoch(nullptr, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(text_of(g), "19700101000000Z");
    // A reused value is rewritten in place and keeps its flags.
    g->flags = kStrict;
    // The same pointer comes back although the value was made as GeneralizedTime: reuse replaces
    // type and text together.
    EXPECT_EQ(ASN1_UTCTIME_from_epoch(g, 2524607999), g);
    EXPECT_EQ(g->type, kUtc);
    EXPECT_EQ(text_of(g), "491231235959Z");
    EXPECT_EQ(g->flags, kStrict);
    // UTCTime cannot hold 2050; the value is left alone.
    EXPECT_EQ(ASN1_UTCTIME_from_epoch(g, 2524608000), nullptr);
    // A null return here means refusal, not that the value was freed. It still belongs to the test
    // and is destroyed below.
    EXPECT_EQ(text_of(g), "491231235959Z");
    // The limit applies to the sum: the base still fits UTCTime, but the added second makes it
    // 2050.
    EXPECT_EQ(ASN1_UTCTIME_adjust(nullptr, 2524607999, 0, 1), nullptr);
    ASN1_STRING_destroy(g);

    // Outside the years 1900..9999.
    ERR_empty_queue();
    // One second after the last moment of 9999. The base itself is out of range, and this is the
    // case that queues an error.
    EXPECT_EQ(ASN1_TIME_adj(nullptr, 253402300800, 0, 0), nullptr);
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_ERROR_GETTING_TIME);
    EXPECT_EQ(asn1_test::newest_function(), "ASN1_TIME_adj");
    // Emptied so that the peeks below can see only what the following calls queue.
    ERR_empty_queue();
    // Here the base is valid and only the added second leaves the range. The call still fails, but
    // without queuing an error.
    EXPECT_EQ(ASN1_TIME_adj(nullptr, 253402300799, 0, 1), nullptr);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    // One second before 1900. The base is out of range here too, yet this function, unlike
    // ASN1_TIME_adj, queues nothing.
    EXPECT_EQ(ASN1_GENERALIZEDTIME_adjust(nullptr, -2208988801, 0, 0), nullptr);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

TEST(Asn1Time, FormatterRefusesWhatItCannotWrite) {
    VARNEL_TM tm{};
    // 150 stands for the year 2050, the first that UTCTime cannot express.
    tm.tm_year = 150;
    // Days count from 1, so the zeroed struct needs this to name a real date. The month can stay
    // 0, which is January.
    tm.tm_mday = 1;
    EXPECT_EQ(varl_asn1_time_from_tm(nullptr, &tm, kUtc), nullptr);
    EXPECT_EQ(varl_asn1_time_from_tm(nullptr, &tm, V_ASN1_OCTET_STRING), nullptr);
    // Gives 8100, the year 10000, which no longer fits in four digits.
    tm.tm_year = 10000 - 1900;
    EXPECT_EQ(varl_asn1_time_from_tm(nullptr, &tm, kGen), nullptr);
    tm.tm_year = 49;
    // Type -1 leaves the choice of form to the formatter. A tm_year of 49 is 1949, not 2049, so it
    // falls before the UTCTime window and comes out as GeneralizedTime.
    ASN1_TIME* s = varl_asn1_time_from_tm(nullptr, &tm, -1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(text_of(s), "19490101000000Z");
    ASN1_STRING_destroy(s);
}

TEST(Asn1Time, AssignTextValidatesAndCopies) {
    ASN1_TIME* s = ASN1_STRING_type_new(kUtc);
    ASSERT_EQ(ASN1_TIME_assign_text(s, "230102030405Z"), 1);
    EXPECT_EQ(s->type, kUtc);
    EXPECT_EQ(text_of(s), "230102030405Z");
    // The type follows the text, so the UTCTime value turns into GeneralizedTime. The text is kept
    // as given, with its fraction and offset, and is not normalised.
    ASSERT_EQ(ASN1_TIME_assign_text(s, "20230102030405.5+0100"), 1);
    EXPECT_EQ(s->type, kGen);
    EXPECT_EQ(text_of(s), "20230102030405.5+0100");
    // A refused text leaves the value as it was.
    EXPECT_EQ(ASN1_TIME_assign_text(s, "20230230000000Z"), 0);
    // The text is a valid time but not a UTCTime, and the typed setter does not fall back to the
    // other form.
    EXPECT_EQ(ASN1_UTCTIME_assign_text(s, "20230102030405Z"), 0);
    EXPECT_EQ(ASN1_TIME_assign_text(s, nullptr), 0);
    // One check covers the three refusals above: an impossible date, the wrong form and a null
    // text.
    EXPECT_EQ(text_of(s), "20230102030405.5+0100");
    // Without a value only the check is made.
    EXPECT_EQ(ASN1_GENERALIZEDTIME_assign_text(nullptr, "20230102030405Z"), 1);
    // Read as GeneralizedTime this is 2301-02-03 04:05 without seconds.
    EXPECT_EQ(ASN1_GENERALIZEDTIME_assign_text(nullptr, "230102030405Z"), 1);
    // Read with a four-digit year this is 2301-02-03 04 with no minutes, and only the seconds may
    // be left out.
    EXPECT_EQ(ASN1_GENERALIZEDTIME_assign_text(nullptr, "2301020304Z"), 0);
    ASN1_STRING_destroy(s);
}

// The setter takes only texts that pass the strict rules, then shortens GeneralizedTime to UTCTime
// when the year lies in 1950..2049: "20300101000000Z" loses its century and becomes
// "300101000000Z". The years 1949 and 2050 fall just outside and stay as they are.
TEST(Asn1Time, X509SetterUsesUtcTimeUntil2049) {
    const struct {
        const char* in;
        // On refused rows the type and the output text are fillers that are not compared.
        int ok, type;
        const char* out;
    } cases[] = {
        {"20300101000000Z", 1, kUtc, "300101000000Z"},
        {"20500101000000Z", 1, kGen, "20500101000000Z"},
        {"19491231235959Z", 1, kGen, "19491231235959Z"},
        {"19500101000000Z", 1, kUtc, "500101000000Z"},
        {"300101000000Z", 1, kUtc, "300101000000Z"},
        {"3001010000Z", 0, 0, nullptr},
        {"20300101000000.5Z", 0, 0, nullptr},
        {"20300101000000+0100", 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        ASN1_TIME* s = ASN1_TIME_create();
        ASSERT_NE(s, nullptr);
        // Without a value to fill, the call must reach the same verdict as the one below that
        // stores the result.
        EXPECT_EQ(ASN1_TIME_set_string_X509(nullptr, c.in), c.ok) << c.in;
        ASSERT_EQ(ASN1_TIME_set_string_X509(s, c.in), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(s->type, c.type) << c.in;
            EXPECT_EQ(text_of(s), c.out);
            // The setter leaves the strict flag on the value, so the validation that follows
            // applies the strict rules to the rewritten text.
            EXPECT_EQ(s->flags & kStrict, kStrict) << c.in;
            EXPECT_EQ(ASN1_TIME_validate(s), 1) << c.in;
        }
        ASN1_TIME_destroy(s);
    }
}

TEST(Asn1Time, GeneralizedAndNormalisedForms) {
    ASN1_TIME in = view(kUtc, "491231235959Z");
    // A null output pointer means the new value is handed over only through the return value.
    ASN1_GENERALIZEDTIME* g = ASN1_TIME_to_generalized(&in, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->type, kGen);
    EXPECT_EQ(text_of(g), "20491231235959Z");
    // Into the caller's value; fraction and offset normalised away.
    ASN1_TIME off = view(kGen, "20230101000000.25+0130");
    // Since g already holds a value, it is rewritten and returned, and nothing new is left to
    // free. Midnight less 1:30 gives 22:30 on 31 December 2022, and the quarter second is dropped.
    EXPECT_EQ(ASN1_TIME_to_generalized(&off, &g), g);
    EXPECT_EQ(text_of(g), "20221231223000Z");
    // A pointer that holds null is the third case: the new value is stored in it, so one destroy
    // of made is enough.
    ASN1_GENERALIZEDTIME* made = nullptr;
    ASSERT_NE(ASN1_TIME_to_generalized(&in, &made), nullptr);
    EXPECT_EQ(text_of(made), "20491231235959Z");
    ASN1_STRING_destroy(made);
    ASN1_TIME bad = view(kUtc, "491331235959Z");
    EXPECT_EQ(ASN1_TIME_to_generalized(&bad, nullptr), nullptr);

    // Normalising writes the years 1950..2049 as UTCTime.
    EXPECT_EQ(ASN1_TIME_normalise(g), 1);
    EXPECT_EQ(g->type, kUtc);
    EXPECT_EQ(text_of(g), "221231223000Z");
    ASN1_STRING_destroy(g);
    EXPECT_EQ(ASN1_TIME_normalise(nullptr), 0);
}

TEST(Asn1Time, ComparesAndSubtracts) {
    ASN1_TIME a = view(kUtc, "991231235959Z");
    ASN1_TIME b = view(kGen, "20000101000000Z");
    EXPECT_EQ(ASN1_TIME_compare_times(&a, &b), -1);
    EXPECT_EQ(ASN1_TIME_compare_times(&b, &a), 1);
    EXPECT_EQ(ASN1_TIME_compare_times(&a, &a), 0);
    // Starting values that no result below uses, so the expected 0 for the day proves that the
    // call wrote it.
    int day = 9, sec = 9;
    // The result runs from the first time to the second and is positive when the second is later.
    ASSERT_EQ(ASN1_TIME_difference(&day, &sec, &a, &b), 1);
    EXPECT_EQ(day, 0);
    EXPECT_EQ(sec, 1);
    // Across the 2038 and 2050 lines, in both signs.
    ASN1_TIME c = view(kUtc, "380101000000Z");
    ASN1_TIME d = view(kGen, "20510101000001Z");
    ASSERT_EQ(ASN1_TIME_difference(&day, &sec, &c, &d), 1);
    // Thirteen years of 365 days are 4745, and the leap days of 2040, 2044 and 2048 make 4748.
    EXPECT_EQ(day, 4748);
    EXPECT_EQ(sec, 1);
    ASSERT_EQ(ASN1_TIME_difference(&day, &sec, &d, &c), 1);
    EXPECT_EQ(day, -4748);
    // Days and seconds share one sign. Swapping the times negates both, rather than giving a
    // negative day count with a positive remainder.
    EXPECT_EQ(sec, -1);
    // An offset counts; the same instant compares equal.
    ASN1_TIME e = view(kGen, "20230101013000+0130");
    ASN1_TIME f = view(kUtc, "230101000000Z");
    EXPECT_EQ(ASN1_TIME_compare_times(&e, &f), 0);

    ASN1_TIME bad = view(kUtc, "991232000000Z");
    // -2 marks a time that cannot be read, so a caller must not take every negative result to mean
    // earlier.
    EXPECT_EQ(ASN1_TIME_compare_times(&bad, &a), -2);
    EXPECT_EQ(ASN1_TIME_difference(&day, &sec, &a, &bad), 0);
    EXPECT_EQ(ASN1_TIME_compare_epoch(&bad, 0), -2);

    EXPECT_EQ(ASN1_TIME_compare_epoch(&b, 946684800), 0);
    EXPECT_EQ(ASN1_TIME_compare_epoch(&b, 946684799), 1);
    EXPECT_EQ(ASN1_TIME_compare_epoch(&b, 946684801), -1);
    // The first second of 2051 plus one, a count too large for signed 32 bits.
    EXPECT_EQ(ASN1_TIME_compare_epoch(&d, 2556144001), 0);
    // The moment matches, but b is a GeneralizedTime and this function accepts only UTCTime.
    EXPECT_EQ(ASN1_UTCTIME_compare_epoch(&b, 946684800), -2);
    // Null is an error for this function, whereas ASN1_TIME_compare_epoch takes it as the current
    // time.
    EXPECT_EQ(ASN1_UTCTIME_compare_epoch(nullptr, 0), -2);
    EXPECT_EQ(ASN1_UTCTIME_compare_epoch(&a, 946684799), 0);
}

// Uses the running clock, so the checks are only loose bounds; exact values need the frozen clock
// of the fixture further down.
TEST(Asn1Time, NullMeansNow) {
    VARNEL_TM now{};
    ASSERT_EQ(ASN1_TIME_to_broken_down(nullptr, &now), 1);
    // 120 is the year 2020, so the test needs a machine whose clock is set to that year or later.
    EXPECT_GE(now.tm_year, 120);
    ASN1_TIME past = view(kUtc, "000101000000Z");
    EXPECT_EQ(ASN1_TIME_compare_times(&past, nullptr), -1);
    ASN1_TIME future = view(kGen, "99991231235959Z");
    EXPECT_EQ(ASN1_TIME_compare_times(&future, nullptr), 1);
    ASN1_GENERALIZEDTIME* g = ASN1_TIME_to_generalized(nullptr, nullptr);
    ASSERT_NE(g, nullptr);
    // Fourteen digits and the Z: the current time is written with seconds and without a fraction.
    EXPECT_EQ(g->length, 15);
    ASN1_STRING_destroy(g);
}

// Gives each call a memory BIO of its own, so the returned text is the output of that call alone.
// The printer's result goes to rv, which must not be null.
std::string printed(int (*print)(BIO*, const ASN1_TIME*), const ASN1_TIME* t, int* rv) {
    asn1_test::MemBio mem;
    *rv = print(mem.b, t);
    return mem.text();
}

// Fixes the flag argument so that the ISO style fits the two-argument signature printed() expects.
int print_iso(BIO* b, const ASN1_TIME* t) { return ASN1_TIME_print_flags(b, t, ASN1_DTFLGS_ISO8601); }

// The classic style pads a one-digit day with a space, which is why two spaces follow "Jan". Both
// styles keep the fraction and show missing seconds as 00.
TEST(Asn1Time, PrintsInBothStyles) {
    const struct {
        int type;
        const char* text;
        const char* classic;
        const char* iso;
    } cases[] = {
        {kUtc, "230102030405Z", "Jan  2 03:04:05 2023 GMT", "2023-01-02 03:04:05Z"},
        {kGen, "20501231235959Z", "Dec 31 23:59:59 2050 GMT", "2050-12-31 23:59:59Z"},
        {kGen, "20230102030405.123Z", "Jan  2 03:04:05.123 2023 GMT", "2023-01-02 03:04:05.123Z"},
        // An offset prints the UTC time without the zone.
        {kGen, "20230101000000+0130", "Dec 31 22:30:00 2022", "2022-12-31 22:30:00"},
        {kUtc, "2301020304Z", "Jan  2 03:04:00 2023 GMT", "2023-01-02 03:04:00Z"},
    };
    for (const auto& c : cases) {
        ASN1_TIME t = view(c.type, c.text);
        int rv = 0;
        EXPECT_EQ(printed(ASN1_TIME_print_bio, &t, &rv), c.classic);
        EXPECT_EQ(rv, 1);
        EXPECT_EQ(printed(print_iso, &t, &rv), c.iso);
        EXPECT_EQ(rv, 1);
    }
    ASN1_TIME utc = view(kUtc, "230102030405Z");
    ASN1_TIME gen = view(kGen, "20230102030405Z");
    int rv = 0;
    // A value of the wrong type writes nothing at all, while an unreadable value of the right type
    // does leave a message.
    EXPECT_EQ(printed(ASN1_UTCTIME_print_bio, &gen, &rv), "");
    EXPECT_EQ(rv, 0);
    EXPECT_EQ(printed(ASN1_GENERALIZEDTIME_print_bio, &utc, &rv), "");
    EXPECT_EQ(rv, 0);
    EXPECT_EQ(printed(ASN1_GENERALIZEDTIME_print_bio, &gen, &rv), "Jan  2 03:04:05 2023 GMT");

    // A bad value is named and reported as a failure.
    ASN1_TIME bad = view(kUtc, "231302030405Z");
    EXPECT_EQ(printed(ASN1_TIME_print_bio, &bad, &rv), "Bad time value");
    EXPECT_EQ(rv, 0);
    BIO* mem = BIO_create(BIO_sink_memory());
    // The inner function reports a bad value as -1, where ASN1_TIME_print_bio above gives 0, so
    // their results must not be tested in the same way.
    EXPECT_EQ(varl_asn1_time_print_flags(mem, &bad, 0), -1);
    BIO_release(mem);
}

// Decodes, clones and encodes each form again through the one ASN1_TIME item. The bytes must come
// back unchanged, which also shows that the type survives the clone.
TEST(Asn1Time, DerItemTakesEitherTimeType) {
    const struct {
        const char* der;
        int type;
    } cases[] = {
        {"170d3233303130323033303430355a", kUtc},
        {"180f32303530303130313030303030305a", kGen},
    };
    for (const auto& c : cases) {
        tamzel_test::Bytes in = tamzel_test::hex(c.der);
        // The decoder gets the address of this cursor, so a separate pointer is used and the
        // buffer must stay alive while it is read.
        const unsigned char* p = in.data();
        ASN1_TIME* t = ASN1_TIME_from_der(nullptr, &p, static_cast<long>(in.size()));
        ASSERT_NE(t, nullptr) << c.der;
        EXPECT_EQ(t->type, c.type);
        EXPECT_EQ(ASN1_TIME_validate(t), 1);
        // The clone and its source are separate values, each destroyed on its own.
        ASN1_TIME* copy = ASN1_TIME_clone(t);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(ASN1_STRING_compare(copy, t), 0);
        EXPECT_EQ(asn1_test::der_hex(copy, ASN1_TIME_item()), c.der);
        ASN1_TIME_destroy(copy);
        ASN1_TIME_destroy(t);
    }
    // Another universal type is refused.
    tamzel_test::Bytes octets = tamzel_test::hex("040d3233303130323033303430355a");
    const unsigned char* p = octets.data();
    EXPECT_EQ(ASN1_TIME_from_der(nullptr, &p, static_cast<long>(octets.size())), nullptr);
    // A refused decode leaves the cursor at the start, so a caller can try another type on the
    // same bytes.
    EXPECT_EQ(p, octets.data());
    // Clears whatever the refused decode may have queued, so it cannot show up in a later error
    // check.
    ERR_empty_queue();

    ASN1_TIME u = view(kUtc, "230102030405Z");
    ASN1_UTCTIME* uc = ASN1_UTCTIME_clone(&u);
    ASSERT_NE(uc, nullptr);
    EXPECT_EQ(text_of(uc), "230102030405Z");
    ASN1_STRING_destroy(uc);
    EXPECT_EQ(ASN1_GENERALIZEDTIME_clone(nullptr), nullptr);
}

// Both texts are valid for their own type, so the refusals come from the type alone.
TEST(Asn1Time, TypeBoundValidators) {
    ASN1_TIME u = view(kUtc, "230102030405Z");
    ASN1_TIME g = view(kGen, "20230102030405Z");
    EXPECT_EQ(ASN1_UTCTIME_validate(&u), 1);
    EXPECT_EQ(ASN1_UTCTIME_validate(&g), 0);
    EXPECT_EQ(ASN1_GENERALIZEDTIME_validate(&g), 1);
    EXPECT_EQ(ASN1_GENERALIZEDTIME_validate(&u), 0);
}

// The current time read past 2038 and across the 2050 switch: the clock is
// frozen at each moment and every operation that takes NULL for now sees it.
class FrozenNow : public testing::Test {
protected:
    // AmigaOS counts seconds from 1 January 1978, 2922 days after the start of 1970, and 2922 *
    // 86400 is the 252460800 taken off. The result must fit an unsigned 32-bit ULONG, so moments
    // before 1978 or above 4547428095 cannot be set. The latest row, 4102444800, becomes
    // 3849984000 and fits.
    static void freeze_at(int64_t since_1970) {
        amiga::standin::freeze_clock(static_cast<amiga::ULONG>(since_1970 - 252460800), 0);
    }
    // Runs even when an ASSERT ends the test early, so the frozen clock does not carry over into
    // tests that read the real time.
    void TearDown() override { amiga::standin::thaw_clock(); }
};

TEST_F(FrozenNow, NowIsReadInSixtyFourBits) {
    const struct {
        int64_t t;
        Stamp when;
        const char* generalized;
        int normalised_type;
    } cases[] = {
        {2147483647, {2038, 1, 19, 3, 14, 7}, "20380119031407Z", kUtc},
        {2147483648, {2038, 1, 19, 3, 14, 8}, "20380119031408Z", kUtc},
        {2524607999, {2049, 12, 31, 23, 59, 59}, "20491231235959Z", kUtc},
        {2524608000, {2050, 1, 1, 0, 0, 0}, "20500101000000Z", kGen},
        {4102444800, {2100, 1, 1, 0, 0, 0}, "21000101000000Z", kGen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        // Must come before any call that takes null. With the clock standing still, separate
        // readings of now are equal and can be compared to the second.
        freeze_at(c.t);
        VARNEL_TM now{};
        ASSERT_EQ(ASN1_TIME_to_broken_down(nullptr, &now), 1);
        EXPECT_TRUE(stamp_of(now) == c.when);
        EXPECT_EQ(ASN1_TIME_compare_epoch(nullptr, c.t), 0);
        // Now is the left operand: compared with a moment one second earlier it gives 1, and with
        // one second later -1.
        EXPECT_EQ(ASN1_TIME_compare_epoch(nullptr, c.t - 1), 1);
        EXPECT_EQ(ASN1_TIME_compare_epoch(nullptr, c.t + 1), -1);

        ASN1_GENERALIZEDTIME* g = ASN1_TIME_to_generalized(nullptr, nullptr);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(text_of(g), c.generalized);
        EXPECT_EQ(ASN1_TIME_compare_times(g, nullptr), 0);
        // Normalised, the years up to 2049 go back to UTCTime.
        ASSERT_EQ(ASN1_TIME_normalise(g), 1);
        EXPECT_EQ(g->type, c.normalised_type);
        ASN1_STRING_destroy(g);

        // Built from the row's own number rather than from the clock, so the difference below
        // tests how now is read against an independent value.
        ASN1_TIME* later = ASN1_TIME_adj(nullptr, c.t, 1, 61);
        ASSERT_NE(later, nullptr);
        int day = 0, sec = 0;
        // Null may stand on either side of the difference. As the start it gives 1 day and 61
        // seconds; as the end, in the call further down, both parts turn negative.
        ASSERT_EQ(ASN1_TIME_difference(&day, &sec, nullptr, later), 1);
        EXPECT_EQ(day, 1);
        EXPECT_EQ(sec, 61);
        ASSERT_EQ(ASN1_TIME_difference(&day, &sec, later, nullptr), 1);
        EXPECT_EQ(day, -1);
        EXPECT_EQ(sec, -61);
        ASN1_STRING_destroy(later);
    }
}

}  // namespace
