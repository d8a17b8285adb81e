/*
 * Compares calendar arithmetic, version and information texts, processor capability bits, trace
 * category names and a few fixed answers with expected values, largely in tables of cases. The
 * calendar tests build records with one helper and print them with another, so whole dates are
 * compared as text. The capability word is shared by the process and the processor text is tied to
 * it, so the test that overwrites the word puts the saved one back.
 */
#include <gtest/gtest.h>

#include <string>

#include "internal/mem.h"
#include "internal/services.h"
#include "varnel/services.h"

namespace {

// Takes the year and month as written and stores them the way the record holds them, years since
// 1900 and months from 0: 2024, 2 becomes 124, 1. The weekday and day of the year stay 0.
VARNEL_TM T(int y, int mon, int d, int h = 0, int mi = 0, int s = 0) {
    VARNEL_TM t{};
    t.tm_year = y - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

std::string show(const VARNEL_TM& t) {
    char b[64];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return b;
}

TEST(Calendar, Adjust) {
    struct Case {
        VARNEL_TM start;
        int days;
        long seconds;
        const char* want;  // nullptr: fails, record unchanged
    };
    // Expected dates from Python's datetime arithmetic.
    const Case cases[] = {
        {T(2024, 2, 28), 1, 0, "2024-02-29 00:00:00"},
        {T(2023, 2, 28), 1, 0, "2023-03-01 00:00:00"},
        {T(2023, 3, 1), 0, -1, "2023-02-28 23:59:59"},
        {T(2000, 1, 1), 10000, -1, "2027-05-18 23:59:59"},
        {T(1970, 1, 1), 0, 2147483647L, "2038-01-19 03:14:07"},
        {T(2024, 12, 31, 12), -400, 43207, "2023-11-28 00:00:07"},
        {T(2024, 1, 1, 23, 59, 59), 0, 86401, "2024-01-03 00:00:00"},
        {T(9999, 12, 31, 23, 59, 59), 0, 1, nullptr},
        {T(1900, 1, 1), 0, -1, nullptr},
        {T(1900, 1, 1), 0, 0, "1900-01-01 00:00:00"},
    };
    // Seconds may exceed a day and carry into the date: noon plus 43207 seconds is 24:00:07, so
    // -400 days becomes -399 and 31 December 2024 ends at 28 November 2023. Stepping past the end
    // of 9999 or before the start of 1900 fails.
    for (const Case& c : cases) {
        VARNEL_TM t = c.start;
        int ok = VARNEL_utc_adjust(&t, c.days, c.seconds);
        if (c.want) {
            EXPECT_EQ(ok, 1) << show(c.start);
            EXPECT_EQ(show(t), c.want);
        } else {
            EXPECT_EQ(ok, 0) << show(c.start);
            EXPECT_EQ(show(t), show(c.start));
        }
    }
}

TEST(Calendar, Difference) {
    struct Case {
        VARNEL_TM from, to;
        int days, seconds;
    };
    // Days and seconds share one sign, and a day not yet full counts as seconds: from 00:00:10 to
    // 00:00:05 on the next day is 86400 - 5 = 86395 seconds and 0 days. Swapping the ends negates
    // both parts.
    const Case cases[] = {
        {T(2024, 1, 1, 0, 0, 10), T(2024, 1, 2, 0, 0, 5), 0, 86395},
        {T(2024, 1, 2, 0, 0, 5), T(2024, 1, 1, 0, 0, 10), 0, -86395},
        {T(1999, 12, 31, 23, 59, 59), T(2030, 6, 15, 8, 30, 0), 11123, 30601},
        {T(2030, 6, 15, 8, 30, 0), T(1999, 12, 31, 23, 59, 59), -11123, -30601},
        {T(2024, 3, 1), T(2024, 3, 1), 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 makes an output left unwritten show in the rows that expect 0.
        int d = -1, s = -1;
        EXPECT_EQ(VARNEL_utc_diff(&d, &s, &c.from, &c.to), 1);
        EXPECT_EQ(d, c.days) << show(c.from) << " -> " << show(c.to);
        EXPECT_EQ(s, c.seconds) << show(c.from) << " -> " << show(c.to);
    }
    // A null seconds output is allowed; the whole days still come back.
    VARNEL_TM a = T(2020, 1, 1), b = T(2020, 1, 3);
    int d = 0;
    EXPECT_EQ(VARNEL_utc_diff(&d, nullptr, &a, &b), 1);
    EXPECT_EQ(d, 2);
}

TEST(Version, Numbers) {
    EXPECT_EQ(VARNEL_version_number(), 0x30000060u);
    EXPECT_EQ(VARNEL_version_major(), 3u);
    EXPECT_EQ(VARNEL_version_minor(), 0u);
    EXPECT_EQ(VARNEL_version_patch(), 6u);
    EXPECT_STREQ(VARNEL_version_pre_release(), "");
    EXPECT_STREQ(VARNEL_version_build_metadata(), "");
}

TEST(Version, Texts) {
    struct Case {
        int type;
        const char* want;
    };
    const Case cases[] = {
        {0, "Varnel 3.0.6 11 Oct 2022"},
        {2, "built on: Tue Oct 11 18:27:14 2022 UTC"},
        {3, "platform: amiga-os4"},
        {4, "VARNELDIR: \"Tamzel:\""},
        {5, "ENGINESDIR: \"Tamzel:engines\""},
        {6, "3.0.6"},
        {7, "3.0.6"},
        {8, "MODULESDIR: \"Tamzel:modules\""},
        {42, "not available"},
        {-1, "not available"},
    };
    for (const Case& c : cases) EXPECT_STREQ(VARNEL_version_text(c.type), c.want) << c.type;
    // Only the start is compared, since the rest of the compiler text depends on the build.
    EXPECT_EQ(std::string(VARNEL_version_text(1)).rfind("compiler: ", 0), 0u);
}

TEST(Version, InformationTexts) {
    struct Case {
        int type;
        const char* want;
    };
    const Case cases[] = {
        {1001, "Tamzel:"}, {1002, "Tamzel:engines"}, {1003, "Tamzel:modules"}, {1004, ".so"},
        {1005, "/"},       {1006, ";"},              {1007, "os-specific"},
    };
    for (const Case& c : cases) EXPECT_STREQ(VARNEL_info(c.type), c.want) << c.type;
    // A type without a text gives null here, where the version text answers "not available".
    EXPECT_EQ(VARNEL_info(999), nullptr);
    // The processor text is built once, from the word of the first call.
    char want[64];
    std::snprintf(want, sizeof want, "VARNEL_ppccap=0x%x", varl_ppccap());
    EXPECT_STREQ(VARNEL_info(1008), want);
    EXPECT_EQ(std::string(VARNEL_version_text(9)), std::string("CPUINFO: ") + want);
}

TEST(Capability, ComputedFromTheProcessor) {
    struct Case {
        uint32_t family, vector_unit, version, revision, want;
    };
    // Version and revision are compared as a pair: 51.12 and 52.0 give ALTIVEC, 51.11 and 50.99 do
    // not, however high the revision. Vector unit 2 gives none even at version 53.
    const Case cases[] = {
        {8, 0, 53, 0, 0},  // no floating point on family 8
        {5, 0, 53, 0, VARNEL_PPC_FPU | VARNEL_PPC_FAMILY57},
        {7, 1, 51, 12, VARNEL_PPC_FPU | VARNEL_PPC_FAMILY57 | VARNEL_PPC_ALTIVEC},
        {7, 1, 51, 11, VARNEL_PPC_FPU | VARNEL_PPC_FAMILY57},
        {3, 1, 52, 0, VARNEL_PPC_FPU | VARNEL_PPC_ALTIVEC},
        {3, 2, 53, 0, VARNEL_PPC_FPU},
        {6, 1, 50, 99, VARNEL_PPC_FPU},
    };
    for (const Case& c : cases)
        EXPECT_EQ(varl_ppccap_compute(c.family, c.vector_unit, c.version, c.revision), c.want) << c.family;
    uint32_t saved = varl_ppccap();
    varl_ppccap_set(VARNEL_PPC_FPU | VARNEL_PPC_ALTIVEC);
    EXPECT_EQ(varl_ppccap(), VARNEL_PPC_FPU | VARNEL_PPC_ALTIVEC);
    varl_ppccap_set(saved);
}

TEST(Trace, Categories) {
    EXPECT_EQ(VARL_trace_category_number("tls"), 3);
    EXPECT_EQ(VARL_trace_category_number("Ref_Count"), 17);
    // 0 is a real category, so an unknown or null name has to answer -1.
    EXPECT_EQ(VARL_trace_category_number("ALL"), 0);
    EXPECT_EQ(VARL_trace_category_number("nope"), -1);
    EXPECT_EQ(VARL_trace_category_number(nullptr), -1);
    EXPECT_STREQ(VARL_trace_category_name(4), "TLS_CIPHER");
    EXPECT_EQ(VARL_trace_category_name(18), nullptr);
    EXPECT_EQ(VARL_trace_noop(), 0);
}

TEST(Services, FixedAnswers) {
    EXPECT_EQ(VARNEL_service_query(), 0);
    EXPECT_EQ(VARNEL_noop_success(), 1);
    EXPECT_EQ(VARNEL_setuid_check(), 0);
    EXPECT_EQ(VARNEL_file_open_unsupported("x", "r"), nullptr);
    EXPECT_EQ(VARNEL_cycle_counter(), 0u);
}

}  // namespace
