// Time comparisons of certificate checks.
#include "tests/x509_vfy/vfy_fixtures.h"

namespace {

using namespace vfy_test;

// Checks certificate time handling: comparing one ASN.1 time with a reference second, placing a
// check time against a start and an end, and writing a time from a reference plus an offset. make
// supplies the inputs with type and text stored as given, and Time owns them. The reference is
// pinned around the last second of 1999, so results do not move with the clock; a null parameter
// block is the case that falls back on the present.
struct TimeFree {
    void operator()(ASN1_TIME* t) const { ASN1_TIME_destroy(t); }
};
using Time = std::unique_ptr<ASN1_TIME, TimeFree>;

Time make(int type, const char* text) {
    Time t(ASN1_TIME_create());
    // Type and text go in unparsed, so malformed digits, wrong lengths and even an octet string
    // type reach the comparison under test.
    t->type = type;
    ASN1_STRING_set(t.get(), text, static_cast<int>(strlen(text)));
    return t;
}

// 1999-12-31T23:59:59Z.
constexpr int64_t kEnd1999 = 946684799;

TEST(X509VfyTime, CompareTime) {
    struct Row {
        int type;
        const char* text;
        int64_t ref;
        // -1 means at or before ref, 1 means later, and 0 means the value could not be read, so
        // equality does not give 0.
        int want;
    } rows[] = {
        {V_ASN1_UTCTIME, "991231235959Z", kEnd1999 + 1, -1},
        {V_ASN1_UTCTIME, "991231235959Z", kEnd1999, -1},  // equal counts as not later
        {V_ASN1_UTCTIME, "991231235959Z", kEnd1999 - 1, 1},
        {V_ASN1_GENERALIZEDTIME, "19991231235959Z", kEnd1999, -1},
        {V_ASN1_UTCTIME, "9912312359Z", kEnd1999, 0},          // 12 characters: malformed
        {V_ASN1_UTCTIME, "991231235959+0000", kEnd1999, 0},    // no 'Z'
        {V_ASN1_GENERALIZEDTIME, "991231235959Z", kEnd1999, 0}, // wrong length for the type
        {V_ASN1_UTCTIME, "99123123595aZ", kEnd1999, 0},
        {V_ASN1_OCTET_STRING, "991231235959Z", kEnd1999, 0},
    };
    for (const Row& r : rows) {
        Time t = make(r.type, r.text);
        EXPECT_EQ(X509_compare_time(t.get(), &r.ref), r.want) << r.text << " @" << r.ref;
    }
}

TEST(X509VfyTime, Timeframe) {
    Time start = make(V_ASN1_UTCTIME, "990101000000Z");
    Time end = make(V_ASN1_UTCTIME, "991231235959Z");
    struct VpmFree {
        void operator()(X509_VERIFY_PARAM* p) const { X509_VERIFY_PARAM_release(p); }
    };
    std::unique_ptr<X509_VERIFY_PARAM, VpmFree> vpm(X509_VERIFY_PARAM_new());
    // One day is 86400 seconds, so this is 1999-12-30T23:59:59Z, inside the frame.
    X509_VERIFY_PARAM_set_check_time(vpm.get(), kEnd1999 - 86400);
    EXPECT_EQ(X509_compare_timeframe(vpm.get(), start.get(), end.get()), 0);
    X509_VERIFY_PARAM_set_check_time(vpm.get(), kEnd1999 + 1);
    EXPECT_EQ(X509_compare_timeframe(vpm.get(), start.get(), end.get()), 1);
    // Zero is taken as a real check time, the start of 1970, which lies before the frame; it does
    // not mean unset.
    X509_VERIFY_PARAM_set_check_time(vpm.get(), 0);
    EXPECT_EQ(X509_compare_timeframe(vpm.get(), start.get(), end.get()), -1);
    // No time checks: always inside (the present is after the end).
    std::unique_ptr<X509_VERIFY_PARAM, VpmFree> off(X509_VERIFY_PARAM_new());
    X509_VERIFY_PARAM_add_flags(off.get(), X509_V_FLAG_NO_CHECK_TIME);
    EXPECT_EQ(X509_compare_timeframe(off.get(), start.get(), end.get()), 0);
    EXPECT_EQ(X509_compare_timeframe(nullptr, start.get(), end.get()), 1);
}

TEST(X509VfyTime, AdjustKeepsTheType) {
    const int64_t ref = kEnd1999;
    // A value of one fixed type (as a decoded field is) keeps it.
    Time g = make(V_ASN1_GENERALIZEDTIME, "20000101000000Z");
    g->flags &= ~ASN1_STRING_FLAG_MSTRING;
    // One day and one second after 1999-12-31T23:59:59Z is 2000-01-02T00:00:00Z; the text held
    // before plays no part in the sum.
    ASSERT_EQ(X509_time_adjust_ex(g.get(), 1, 1, &ref), g.get());
    EXPECT_EQ(g->type, V_ASN1_GENERALIZEDTIME);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(g->data), g->length), "20000102000000Z");
    // A choice of either type takes the one the date calls for.
    Time choice = make(V_ASN1_GENERALIZEDTIME, "20000101000000Z");
    choice->flags |= ASN1_STRING_FLAG_MSTRING;
    ASSERT_EQ(X509_time_adjust_ex(choice.get(), 1, 1, &ref), choice.get());
    // 2000 lies within 1950 to 2049, the years a UTCTime can express, so the two-digit form is
    // chosen.
    EXPECT_EQ(choice->type, V_ASN1_UTCTIME);
    Time u = make(V_ASN1_UTCTIME, "000101000000Z");
    u->flags &= ~ASN1_STRING_FLAG_MSTRING;
    ASSERT_EQ(X509_time_adjust(u.get(), 60, &ref), u.get());
    EXPECT_EQ(u->type, V_ASN1_UTCTIME);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(u->data), u->length), "000101000059Z");
    Time made(X509_time_adjust_ex(nullptr, 0, 0, &ref));
    ASSERT_NE(made, nullptr);
    // A zero offset gives exactly ref, and an equal time compares as -1.
    EXPECT_EQ(X509_compare_time(made.get(), &ref), -1);
}

}  // namespace
