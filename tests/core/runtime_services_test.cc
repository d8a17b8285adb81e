#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "amiga/intuition.h"
#include "amiga/standin.h"
#include "internal/services.h"
#include "varnel/services.h"

namespace {

TEST(Environment, LooksUpDosVariables) {
    amiga::standin::set_var("TAMZEL_CORE_TEST", "value 1");
    const char* v = varl_env_lookup("TAMZEL_CORE_TEST");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "value 1");
    amiga::standin::set_var("TAMZEL_CORE_TEST", nullptr);
    EXPECT_EQ(varl_env_lookup("TAMZEL_CORE_TEST"), nullptr);
}

TEST(Calendar, Breakdown) {
    struct Case {
        int32_t seconds;
        const char* want;  // from Python's datetime
        int wday, yday;
    };
    // The day of the year counts from 0 and the weekday from Sunday as 0: 29 February 2000 comes
    // after 31 + 28 days, giving 59, and is a Tuesday, 2.
    const Case cases[] = {
        {0, "1970-01-01 00:00:00", 4, 0},
        {951782400, "2000-02-29 00:00:00", 2, 59},
        {2147483647, "2038-01-19 03:14:07", 2, 18},
    };
    for (const Case& c : cases) {
        VARNEL_TM t{};
        ASSERT_EQ(VARNEL_utc_breakdown(&c.seconds, &t), &t);
        char b[80];
        std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec);
        EXPECT_STREQ(b, c.want);
        EXPECT_EQ(t.tm_wday, c.wday);
        EXPECT_EQ(t.tm_yday, c.yday);
    }
}

// The requester's body and buttons go to standard error for the death test.
amiga::LONG print_requester(const amiga::standin::Requester* r, void*) {
    std::fprintf(stderr, "[%s] [%s]\n", r->body, r->buttons);
    std::fflush(stderr);
    return 1;
}

// The % in the message must come through as plain text. The halt runs in a child process, so the
// backend set there is gone for later tests.
TEST(FatalHalt, ShowsTheReportAndStopsTheTask) {
    EXPECT_DEATH(
        {
            amiga::standin::set_requester_backend(&print_requester, nullptr);
            VARNEL_fatal_halt("pool empty 100%", "crypto/x.cc", 42);
        },
        "\\[crypto/x.cc:42: Varnel internal error: pool empty 100%\n\\] \\[Suspend\\]");
}

}  // namespace
