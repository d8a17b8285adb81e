/*
 * Checks how single VARL_PARAM records are found, described, read and written, with stress on the
 * conversions between integer widths, signedness and reals. A record borrows the caller's buffer:
 * readers take the length from data_size, and writers report through return_size, which starts as
 * VARL_PARAM_UNMODIFIED. A conversion succeeds when the exact value survives it, and is refused
 * otherwise. Writing with a null data pointer asks for the size needed. Larger groups of cases are
 * tables whose rows run through several functions each.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "internal/mem.h"
#include "support/hex.h"
#include "varnel/params.h"

using tamzel_test::Bytes;
using tamzel_test::hex;

namespace {

// Integer records hold the host's byte order; tables give the value most
// significant byte first.
Bytes native(std::string_view be) {
    Bytes b = hex(be);
    // On a little-endian host 7fff is stored as ff 7f; on a big-endian one it stays as written.
    if constexpr (std::endian::native == std::endian::little) std::reverse(b.begin(), b.end());
    return b;
}

// Describes buf without copying it, so buf must outlive the record and keep its size. Taking the
// width from the buffer permits odd sizes such as 3 or 9 bytes, which the typed constructors do
// not offer.
VARL_PARAM int_record(unsigned type, Bytes& buf) {
    return VARL_PARAM{"k", type, buf.data(), buf.size(), VARL_PARAM_UNMODIFIED};
}

TEST(Params, FindScansUpToTheTerminator) {
    int a = 1, b = 2;
    // "gamma" stands behind the terminator to show that the search does not go past it.
    VARL_PARAM ps[] = {VARL_PARAM_make_int("alpha", &a), VARL_PARAM_make_int("beta", &b),
                       VARL_PARAM_make_terminator(), VARL_PARAM_make_int("gamma", &a)};
    EXPECT_EQ(VARL_PARAM_find(ps, "beta"), &ps[1]);
    EXPECT_EQ(VARL_PARAM_find(ps, "gamma"), nullptr);
    // Lookup here respects case, unlike VARL_PARAM_merge, which treats "Beta" and "beta" as one
    // key.
    EXPECT_EQ(VARL_PARAM_find(ps, "Beta"), nullptr);
    EXPECT_EQ(VARL_PARAM_find(ps, nullptr), nullptr);
    EXPECT_EQ(VARL_PARAM_find(nullptr, "beta"), nullptr);
    // Starts at the terminator itself, so the array is empty from there even though "alpha" lies
    // before it.
    EXPECT_EQ(VARL_PARAM_find_const(ps + 2, "alpha"), nullptr);
    // Names alike in their first letters, a prefix of another and the empty name.
    VARL_PARAM alike[] = {VARL_PARAM_make_int("salt", &a), VARL_PARAM_make_int("size", &b),
                          VARL_PARAM_make_int("s", &a), VARL_PARAM_make_int("", &b), VARL_PARAM_make_terminator()};
    EXPECT_EQ(VARL_PARAM_find(alike, "size"), &alike[1]);
    // Two earlier keys begin with "s", yet the whole key must match. "si" likewise finds nothing,
    // though "size" starts with it.
    EXPECT_EQ(VARL_PARAM_find(alike, "s"), &alike[2]);
    EXPECT_EQ(VARL_PARAM_find(alike, "si"), nullptr);
    // An empty name is an ordinary key; it is the null key that ends an array.
    EXPECT_EQ(VARL_PARAM_find(alike, ""), &alike[3]);
}

TEST(Params, ResultMarks) {
    int a = 0;
    VARL_PARAM ps[] = {VARL_PARAM_make_int("a", &a), VARL_PARAM_make_int("b", &a), VARL_PARAM_make_terminator()};
    EXPECT_FALSE(VARL_PARAM_has_result(&ps[0]));
    // A write replaces the unmodified mark in return_size with a size, and that is what has_result
    // looks for.
    EXPECT_TRUE(VARL_PARAM_write_int(&ps[0], 5));
    EXPECT_TRUE(VARL_PARAM_has_result(&ps[0]));
    VARL_PARAM_reset_results(ps);
    EXPECT_FALSE(VARL_PARAM_has_result(&ps[0]));
    EXPECT_EQ(ps[2].return_size, 0u);  // the terminator is left alone
    EXPECT_FALSE(VARL_PARAM_has_result(nullptr));
    VARL_PARAM_reset_results(nullptr);
}

TEST(Params, ConstructorsDescribeTheirBuffers) {
    // These stay unset because the constructors just take their address and size.
    int64_t i64;
    double d;
    char text[] = "hello";
    VARL_PARAM p = VARL_PARAM_make_int64("x", &i64);
    EXPECT_EQ(p.data_type, static_cast<unsigned>(VARL_PARAM_INTEGER));
    EXPECT_EQ(p.data_size, 8u);
    EXPECT_EQ(p.return_size, VARL_PARAM_UNMODIFIED);
    p = VARL_PARAM_make_double("x", &d);
    EXPECT_EQ(p.data_type, static_cast<unsigned>(VARL_PARAM_REAL));
    p = VARL_PARAM_make_utf8_string("x", text, 0);
    EXPECT_EQ(p.data_size, 5u);  // the string's length when no size is given
    p = VARL_PARAM_make_utf8_string("x", nullptr, 0);
    EXPECT_EQ(p.data_size, 0u);
    VARL_PARAM t = VARL_PARAM_make_terminator();
    EXPECT_EQ(t.key, nullptr);
    EXPECT_EQ(t.return_size, 0u);
}

// One stored integer and what three readers should make of the same bytes. Where an ok flag is
// false, the value beside it is a filler that is not compared.
struct ReadCase {
    const char* what;
    unsigned type;
    const char* stored;  // most significant byte first
    bool ok32s;
    int32_t v32s;
    bool ok32u;
    uint32_t v32u;
    bool ok64s;
    int64_t v64s;
};

// Width alone does not decide: extra leading bytes are fine if they merely repeat the sign or are
// zero. So -1 in nine bytes reads as -1, and 1 in sixteen bytes reads as 1. Three bytes 800000
// extend their sign to -8388608. The value 2^31 fits uint32 and int64 but not int32, and 2^63 is
// one too many for int64.
const ReadCase kReads[] = {
    {"signed 4 bytes -5", VARL_PARAM_INTEGER, "fffffffb", true, -5, false, 0, true, -5},
    {"signed 8 bytes in 32-bit range", VARL_PARAM_INTEGER, "ffffffff80000000", true, INT32_MIN, false, 0, true,
     INT32_MIN},
    {"signed 8 bytes 2^31", VARL_PARAM_INTEGER, "0000000080000000", false, 0, true, 0x80000000u, true,
     0x80000000LL},
    {"signed 3 bytes 0x800000", VARL_PARAM_INTEGER, "800000", true, -8388608, false, 0, true, -8388608},
    {"signed 2 bytes 0x7fff", VARL_PARAM_INTEGER, "7fff", true, 0x7fff, true, 0x7fff, true, 0x7fff},
    {"unsigned 4 bytes 0x80000000", VARL_PARAM_UNSIGNED_INTEGER, "80000000", false, 0, true, 0x80000000u, true,
     0x80000000LL},
    {"unsigned 16 bytes holding 1", VARL_PARAM_UNSIGNED_INTEGER, "00000000000000000000000000000001", true, 1, true,
     1, true, 1},
    {"unsigned 16 bytes too large", VARL_PARAM_UNSIGNED_INTEGER, "00000000010000000000000000000001", false, 0, false,
     0, false, 0},
    {"unsigned 8 bytes 2^63", VARL_PARAM_UNSIGNED_INTEGER, "8000000000000000", false, 0, false, 0, false, 0},
    {"signed 9 bytes -1", VARL_PARAM_INTEGER, "ffffffffffffffffff", true, -1, false, 0, true, -1},
};

TEST(Params, IntegerReadersConvertAndCheckRanges) {
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.what);
        Bytes buf = native(c.stored);
        VARL_PARAM p = int_record(c.type, buf);
        int32_t s = 0;
        uint32_t u = 0;
        int64_t s64 = 0;
        ASSERT_EQ(VARL_PARAM_read_int32(&p, &s), c.ok32s);
        if (c.ok32s) {
            EXPECT_EQ(s, c.v32s);
        }
        ASSERT_EQ(VARL_PARAM_read_uint32(&p, &u), c.ok32u);
        if (c.ok32u) {
            EXPECT_EQ(u, c.v32u);
        }
        ASSERT_EQ(VARL_PARAM_read_int64(&p, &s64), c.ok64s);
        if (c.ok64s) {
            EXPECT_EQ(s64, c.v64s);
        }
        EXPECT_EQ(p.return_size, VARL_PARAM_UNMODIFIED);  // readers never change the record
    }
}

TEST(Params, Uint64ReaderRefusesNegativeValues) {
    // The same pattern of ff bytes is -1 in a signed record and the largest value in an unsigned
    // one, so just the second can be read as uint64.
    Bytes neg = native("ffffffff"), big = native("ffffffffffffffff");
    VARL_PARAM p = int_record(VARL_PARAM_INTEGER, neg);
    uint64_t v;
    EXPECT_FALSE(VARL_PARAM_read_uint64(&p, &v));
    VARL_PARAM q = int_record(VARL_PARAM_UNSIGNED_INTEGER, big);
    ASSERT_TRUE(VARL_PARAM_read_uint64(&q, &v));
    EXPECT_EQ(v, UINT64_MAX);
}

TEST(Params, RealRecordsReadAsIntegersOnlyWhenIntegral) {
    double d = 3.0;
    // The record points at d, so each new value of d below changes what the readers see.
    VARL_PARAM p = VARL_PARAM_make_double("d", &d);
    int32_t s;
    uint64_t u;
    ASSERT_TRUE(VARL_PARAM_read_int32(&p, &s));
    EXPECT_EQ(s, 3);
    d = 3.5;
    EXPECT_FALSE(VARL_PARAM_read_int32(&p, &s));
    d = -1.0;
    EXPECT_FALSE(VARL_PARAM_read_uint64(&p, &u));
    // 2^31 is one above INT32_MAX. Likewise 2^64 below is one above UINT64_MAX, so both are
    // refused although they are whole numbers.
    d = 2147483648.0;
    EXPECT_FALSE(VARL_PARAM_read_int32(&p, &s));
    d = 18446744073709551616.0;
    EXPECT_FALSE(VARL_PARAM_read_uint64(&p, &u));
    d = NAN;
    EXPECT_FALSE(VARL_PARAM_read_int32(&p, &s));
    // A real record must have the size of a double, so the read fails even for 1.0. This comes
    // last because it leaves the record altered.
    p.data_size = 4;
    d = 1.0;
    EXPECT_FALSE(VARL_PARAM_read_int32(&p, &s));
}

// Each width and signedness stores the whole value read from a real.
TEST(Params, RealRecordsReadIntoEveryIntegerWidth) {
    double d = 0;
    VARL_PARAM p = VARL_PARAM_make_double("d", &d);
    int32_t s32 = 0;
    uint32_t u32 = 0;
    int64_t s64 = 0;
    uint64_t u64 = 0;
    d = -7.0;
    ASSERT_TRUE(VARL_PARAM_read_int32(&p, &s32));
    EXPECT_EQ(s32, -7);
    d = 4294967295.0;
    ASSERT_TRUE(VARL_PARAM_read_uint32(&p, &u32));
    EXPECT_EQ(u32, 4294967295u);
    // This is -2^53, and the value after it is 2^63. A double holds both exactly, and 2^63 fits
    // the unsigned 64-bit type but not the signed one.
    d = -9007199254740992.0;
    ASSERT_TRUE(VARL_PARAM_read_int64(&p, &s64));
    EXPECT_EQ(s64, -9007199254740992ll);
    d = 9223372036854775808.0;
    ASSERT_TRUE(VARL_PARAM_read_uint64(&p, &u64));
    EXPECT_EQ(u64, 9223372036854775808ull);
    d = 4294967296.0;
    EXPECT_FALSE(VARL_PARAM_read_uint32(&p, &u32));
    // A refused read leaves the caller's variable with its previous value.
    EXPECT_EQ(u32, 4294967295u);
}

TEST(Params, ReadDoubleFromIntegersBelow2To53) {
    // Up to 2^53 a double can tell every integer from its neighbours. The reader accepts
    // magnitudes below that and refuses 2^53 itself, on either side of zero.
    int64_t v = (int64_t{1} << 53) - 1;
    VARL_PARAM p = VARL_PARAM_make_int64("v", &v);
    double d;
    ASSERT_TRUE(VARL_PARAM_read_double(&p, &d));
    EXPECT_EQ(d, 9007199254740991.0);
    v = int64_t{1} << 53;
    EXPECT_FALSE(VARL_PARAM_read_double(&p, &d));
    v = -(int64_t{1} << 53) + 1;
    EXPECT_TRUE(VARL_PARAM_read_double(&p, &d));
    uint32_t u = 0xffffffffu;
    VARL_PARAM q = VARL_PARAM_make_uint32("u", &u);
    ASSERT_TRUE(VARL_PARAM_read_double(&q, &d));
    EXPECT_EQ(d, 4294967295.0);
    // Reading as a double refuses a three-byte integer, while the integer readers accept that
    // width.
    Bytes odd = native("000001");
    VARL_PARAM r = int_record(VARL_PARAM_INTEGER, odd);
    EXPECT_FALSE(VARL_PARAM_read_double(&r, &d));
}

// One integer write into a record of a given type and size. The kind picks the writer, and value
// is wide enough to carry the argument for all four. The expected return_size is checked on
// refusal too.
struct WriteCase {
    const char* what;
    unsigned type;
    size_t size;  // record size; 0 = no buffer
    int kind;     // 0 int32, 1 uint32, 2 int64, 3 uint64
    int64_t value;
    bool ok;
    size_t return_size;
    const char* stored;  // most significant byte first, when ok
};

// When a value does not fit, the size reported is that of the writer's type: 70000 in two bytes
// asks for 4, and 2^32 in four bytes asks for 8. A report of 0 means no size would help, as for -2
// in an unsigned record or an integer in a text record. 0x80000000 needs a fifth byte in a signed
// record, because in four it would read as negative.
const WriteCase kWrites[] = {
    {"-1 into 2 signed bytes", VARL_PARAM_INTEGER, 2, 0, -1, true, 2, "ffff"},
    {"70000 into 2 signed bytes", VARL_PARAM_INTEGER, 2, 0, 70000, false, 4, nullptr},
    {"0x80000000u into 4 signed bytes", VARL_PARAM_INTEGER, 4, 1, 0x80000000LL, false, 4, nullptr},
    {"0x80000000u into 5 signed bytes", VARL_PARAM_INTEGER, 5, 1, 0x80000000LL, true, 5, "0080000000"},
    {"-2 into 8 signed bytes", VARL_PARAM_INTEGER, 8, 0, -2, true, 8, "fffffffffffffffe"},
    {"-2 into unsigned", VARL_PARAM_UNSIGNED_INTEGER, 4, 0, -2, false, 0, nullptr},
    {"2^32 into 4 unsigned bytes", VARL_PARAM_UNSIGNED_INTEGER, 4, 2, 0x100000000LL, false, 8, nullptr},
    {"2^32-1 (64-bit) into 4 unsigned bytes", VARL_PARAM_UNSIGNED_INTEGER, 4, 2, 0xffffffffLL, true, 4, "ffffffff"},
    {"size query 32-bit", VARL_PARAM_INTEGER, 0, 0, 5, true, 4, nullptr},
    {"size query 64-bit", VARL_PARAM_UNSIGNED_INTEGER, 0, 3, 5, true, 8, nullptr},
    {"1 into 16 unsigned bytes", VARL_PARAM_UNSIGNED_INTEGER, 16, 1, 1, true, 16, "00000000000000000000000000000001"},
    {"uint64 into real without buffer", VARL_PARAM_REAL, 0, 3, 5, true, 8, nullptr},
    {"string type refuses integers", VARL_PARAM_UTF8_STRING, 4, 0, 5, false, 0, nullptr},
};

TEST(Params, IntegerWritersConvertAndReportSizes) {
    for (const WriteCase& c : kWrites) {
        SCOPED_TRACE(c.what);
        // Filled with AA so that bytes a writer fails to set show up in the comparison. Size
        // queries still get one byte here, but their record receives a null pointer instead.
        Bytes buf(c.size ? c.size : 1, 0xAA);
        VARL_PARAM p{"k", c.type, c.size ? buf.data() : nullptr, c.size, VARL_PARAM_UNMODIFIED};
        int ok = 0;
        switch (c.kind) {
        case 0: ok = VARL_PARAM_write_int32(&p, static_cast<int32_t>(c.value)); break;
        case 1: ok = VARL_PARAM_write_uint32(&p, static_cast<uint32_t>(c.value)); break;
        case 2: ok = VARL_PARAM_write_int64(&p, c.value); break;
        default: ok = VARL_PARAM_write_uint64(&p, static_cast<uint64_t>(c.value)); break;
        }
        EXPECT_EQ(ok, c.ok ? 1 : 0);
        EXPECT_EQ(p.return_size, c.return_size);
        if (c.ok && c.stored) {
            EXPECT_EQ(tamzel_test::to_hex(buf), tamzel_test::to_hex(native(c.stored)));
        }
    }
}

TEST(Params, RealWritesOfIntegers) {
    double d = 0;
    VARL_PARAM p = VARL_PARAM_make_double("d", &d);
    EXPECT_TRUE(VARL_PARAM_write_int32(&p, -7));
    EXPECT_EQ(d, -7.0);
    // The same limit as for reading applies to writing into a real: 2^53 - 1 is stored and 2^53 is
    // refused.
    EXPECT_TRUE(VARL_PARAM_write_int64(&p, (int64_t{1} << 53) - 1));
    EXPECT_FALSE(VARL_PARAM_write_int64(&p, int64_t{1} << 53));
    EXPECT_FALSE(VARL_PARAM_write_uint64(&p, UINT64_MAX));
    // Four bytes cannot hold a double. The write fails and reports the 8 bytes it needs.
    p.data_size = 4;
    EXPECT_FALSE(VARL_PARAM_write_int32(&p, 1));
    EXPECT_EQ(p.return_size, 8u);
}

// Both signednesses at both widths, and a size query without data.
TEST(Params, WriteDoubleIntoEveryIntegerWidth) {
    uint64_t u64 = 0;
    VARL_PARAM pu64 = VARL_PARAM_make_uint64("u", &u64);
    EXPECT_TRUE(VARL_PARAM_write_double(&pu64, 9223372036854775808.0));
    EXPECT_EQ(u64, 9223372036854775808ull);
    EXPECT_EQ(pu64.return_size, 8u);
    // 2^64 is the first value past the unsigned range, while 2^63 just above is well inside it.
    EXPECT_FALSE(VARL_PARAM_write_double(&pu64, 18446744073709551616.0));
    uint32_t u32 = 0;
    VARL_PARAM pu32 = VARL_PARAM_make_uint32("u", &u32);
    EXPECT_TRUE(VARL_PARAM_write_double(&pu32, 4294967295.0));
    EXPECT_EQ(u32, 4294967295u);
    int32_t s32 = 0;
    VARL_PARAM ps32 = VARL_PARAM_make_int32("s", &s32);
    EXPECT_TRUE(VARL_PARAM_write_double(&ps32, 2147483647.0));
    EXPECT_EQ(s32, INT32_MAX);
    EXPECT_EQ(ps32.return_size, 4u);
    // One below INT32_MIN. A double holds this value exactly, so it is the range check that
    // refuses it and not rounding.
    EXPECT_FALSE(VARL_PARAM_write_double(&ps32, -2147483649.0));
    for (unsigned type : {VARL_PARAM_INTEGER, VARL_PARAM_UNSIGNED_INTEGER}) {
        // The copy keeps the data_size of 4, but without data the answer is 8, the size of a
        // double, for both integer types.
        VARL_PARAM query = pu32;
        query.data_type = type;
        query.data = nullptr;
        EXPECT_TRUE(VARL_PARAM_write_double(&query, 5.0)) << type;
        EXPECT_EQ(query.return_size, 8u) << type;
    }
}

TEST(Params, WriteDouble) {
    uint32_t u = 0;
    VARL_PARAM pu = VARL_PARAM_make_uint32("u", &u);
    // A fraction is refused, not rounded, and u keeps its value.
    EXPECT_FALSE(VARL_PARAM_write_double(&pu, 3.5));
    EXPECT_TRUE(VARL_PARAM_write_double(&pu, 3.0));
    EXPECT_EQ(u, 3u);
    EXPECT_EQ(pu.return_size, 4u);
    EXPECT_FALSE(VARL_PARAM_write_double(&pu, 4294967296.0));
    EXPECT_FALSE(VARL_PARAM_write_double(&pu, -1.0));
    int32_t s = 0;
    VARL_PARAM ps = VARL_PARAM_make_int32("s", &s);
    // The signed range is uneven: -2^31 is accepted here and 2^31 is refused below. The 64-bit
    // record shows the same at 2^63.
    EXPECT_TRUE(VARL_PARAM_write_double(&ps, -2147483648.0));
    EXPECT_EQ(s, INT32_MIN);
    EXPECT_FALSE(VARL_PARAM_write_double(&ps, 2147483648.0));
    EXPECT_FALSE(VARL_PARAM_write_double(&ps, NAN));
    int64_t s64 = 0;
    VARL_PARAM p64 = VARL_PARAM_make_int64("s", &s64);
    EXPECT_TRUE(VARL_PARAM_write_double(&p64, -9223372036854775808.0));
    EXPECT_EQ(s64, INT64_MIN);
    EXPECT_FALSE(VARL_PARAM_write_double(&p64, 9223372036854775808.0));
    // Writing a double refuses a three-byte integer record, just as reading one as a double does.
    Bytes three(3);
    VARL_PARAM p3 = int_record(VARL_PARAM_INTEGER, three);
    EXPECT_FALSE(VARL_PARAM_write_double(&p3, 1.0));
    double d;
    VARL_PARAM pd = VARL_PARAM_make_double("d", &d);
    EXPECT_TRUE(VARL_PARAM_write_double(&pd, 2.25));
    EXPECT_EQ(d, 2.25);
}

TEST(Params, Utf8Strings) {
    char buf[3];
    VARL_PARAM p = VARL_PARAM_make_utf8_string("s", buf, sizeof buf);
    // Text that fills the buffer exactly is accepted and stored without its NUL; return_size
    // counts the characters alone.
    EXPECT_TRUE(VARL_PARAM_write_utf8_string(&p, "abc"));
    EXPECT_EQ(p.return_size, 3u);
    EXPECT_EQ(std::memcmp(buf, "abc", 3), 0);  // no room for the NUL
    VARL_PARAM small = VARL_PARAM_make_utf8_string("s", buf, 2);
    EXPECT_FALSE(VARL_PARAM_write_utf8_string(&small, "abc"));
    // The size needed is reported even though the text did not fit in two bytes.
    EXPECT_EQ(small.return_size, 3u);
    VARL_PARAM query{"s", VARL_PARAM_OCTET_STRING, nullptr, 0, VARL_PARAM_UNMODIFIED};
    EXPECT_TRUE(VARL_PARAM_write_utf8_string(&query, "hello"));  // size query, any type
    EXPECT_EQ(query.return_size, 5u);
    // Null text is refused and the reported size set to 0, while the buffer keeps "abc" for the
    // reads below.
    EXPECT_FALSE(VARL_PARAM_write_utf8_string(&p, nullptr));
    EXPECT_EQ(p.return_size, 0u);

    // Reading into a new block always terminates the text.
    char* out = nullptr;
    ASSERT_TRUE(VARL_PARAM_read_utf8_string(&p, &out, 0));
    EXPECT_STREQ(out, "abc");
    VARL_free(out);
    // A caller buffer of exactly the data size needs a NUL inside the data.
    char dst[3];
    char* d = dst;
    EXPECT_FALSE(VARL_PARAM_read_utf8_string(&p, &d, sizeof dst));
    char with_nul[] = {'a', '\0', 'z'};
    VARL_PARAM q = VARL_PARAM_make_utf8_string("s", with_nul, sizeof with_nul);
    ASSERT_TRUE(VARL_PARAM_read_utf8_string(&q, &d, sizeof dst));
    EXPECT_STREQ(dst, "a");
    // The buffer is measured against the record's three bytes, so two are refused although "a" and
    // its NUL would fit.
    EXPECT_FALSE(VARL_PARAM_read_utf8_string(&q, &d, 2));
}

TEST(Params, Octets) {
    uint8_t buf[4];
    VARL_PARAM p = VARL_PARAM_make_octet_string("o", buf, sizeof buf);
    const uint8_t data[] = {1, 2, 3};
    EXPECT_TRUE(VARL_PARAM_write_octets(&p, data, 3));
    EXPECT_EQ(p.return_size, 3u);
    // The length must be refused before any byte is copied, because data holds just three.
    EXPECT_FALSE(VARL_PARAM_write_octets(&p, data, 5));
    // Writing sets return_size and leaves data_size alone, so the test shortens the record itself
    // before reading it back.
    p.data_size = 3;
    size_t len = 0;
    EXPECT_TRUE(VARL_PARAM_read_octets(&p, nullptr, 0, &len));  // length query
    EXPECT_EQ(len, 3u);
    void* out = nullptr;
    ASSERT_TRUE(VARL_PARAM_read_octets(&p, &out, 0, &len));
    EXPECT_EQ(std::memcmp(out, data, 3), 0);
    VARL_free(out);
    uint8_t two[2];
    void* t = two;
    EXPECT_FALSE(VARL_PARAM_read_octets(&p, &t, sizeof two, &len));
    EXPECT_EQ(len, 3u);  // the length is reported even when the read fails
    // With neither an output nor a length to fill, the call has nothing to do and fails.
    EXPECT_FALSE(VARL_PARAM_read_octets(&p, nullptr, 0, nullptr));
    // A record with no bytes can still be read into a new block, and the length comes back as 0.
    VARL_PARAM empty = VARL_PARAM_make_octet_string("o", buf, 0);
    out = nullptr;
    ASSERT_TRUE(VARL_PARAM_read_octets(&empty, &out, 0, &len));
    EXPECT_EQ(len, 0u);
    VARL_free(out);
}

TEST(Params, ReferencesAndViews) {
    char* sref = nullptr;
    // A reference record points at the variable sref, and writing to it stores the text's address
    // there, not the characters.
    VARL_PARAM ps = VARL_PARAM_make_utf8_ref("r", &sref, 0);
    EXPECT_TRUE(VARL_PARAM_write_utf8_ref(&ps, "text"));
    EXPECT_EQ(ps.return_size, 4u);
    const char* got = nullptr;
    ASSERT_TRUE(VARL_PARAM_read_utf8_ref(&ps, &got));
    EXPECT_STREQ(got, "text");
    // A view works for both kinds of record: it follows the reference here and returns the inline
    // text's own address below. The plain reference reader refuses the inline record.
    ASSERT_TRUE(VARL_PARAM_read_utf8_view(&ps, &got));
    EXPECT_STREQ(got, "text");
    char inline_text[] = "inline";
    VARL_PARAM pi = VARL_PARAM_make_utf8_string("s", inline_text, 0);
    ASSERT_TRUE(VARL_PARAM_read_utf8_view(&pi, &got));
    EXPECT_EQ(got, inline_text);
    EXPECT_FALSE(VARL_PARAM_read_utf8_ref(&pi, &got));

    void* oref = nullptr;
    VARL_PARAM po = VARL_PARAM_make_octet_ref("o", &oref, 0);
    static const uint8_t bytes[] = {9, 8, 7};
    EXPECT_TRUE(VARL_PARAM_write_octet_ref(&po, bytes, 3));
    // As with octet strings, the writer reports the length in return_size, and the readers take it
    // from data_size.
    po.data_size = 3;
    const void* ov = nullptr;
    size_t len = 0;
    ASSERT_TRUE(VARL_PARAM_read_octet_view(&po, &ov, &len));
    EXPECT_EQ(ov, bytes);
    EXPECT_EQ(len, 3u);
    VARL_PARAM wrong = VARL_PARAM_make_utf8_ref("r", &sref, 0);
    EXPECT_FALSE(VARL_PARAM_write_octet_ref(&wrong, bytes, 3));
    // The record has the wrong kind of reference, yet the length is still reported.
    EXPECT_EQ(wrong.return_size, 3u);
    // A reference record without data has no place to fetch the address from.
    VARL_PARAM nobuf{"r", VARL_PARAM_UTF8_PTR, nullptr, 0, VARL_PARAM_UNMODIFIED};
    EXPECT_FALSE(VARL_PARAM_read_utf8_view(&nobuf, &got));
}

TEST(Params, NullArgumentsFail) {
    int32_t v;
    EXPECT_FALSE(VARL_PARAM_read_int32(nullptr, &v));
    int32_t x = 1;
    VARL_PARAM p = VARL_PARAM_make_int32("x", &x);
    EXPECT_FALSE(VARL_PARAM_read_int32(&p, nullptr));
    EXPECT_FALSE(VARL_PARAM_write_int32(nullptr, 1));
    EXPECT_FALSE(VARL_PARAM_write_double(nullptr, 1.0));
    // A valid pointer with size 0 is not a size query; that needs a null data pointer. Both
    // reading and writing fail.
    VARL_PARAM empty{"x", VARL_PARAM_INTEGER, &x, 0, VARL_PARAM_UNMODIFIED};
    EXPECT_FALSE(VARL_PARAM_read_int32(&empty, &v));
    EXPECT_FALSE(VARL_PARAM_write_int32(&empty, 1));
}

}  // namespace
