#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/mem.h"
#include "internal/print.h"

namespace {

#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#pragma GCC diagnostic ignored "-Wformat-zero-length"

std::string F(const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    int n = BIO_vformat_into(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) return "<FAILED>";
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf));
    return buf;
}

struct Case {
    std::string got;
    const char* want;
};

TEST(Format, Integers) {
    const Case cases[] = {
        {F("%d", 0), "0"},
        {F("%d|%i", -42, 42), "-42|42"},
        {F("%5.3d", 7), "  007"},
        {F("%-5d|", 7), "7    |"},
        {F("%05d", -7), "-0007"},
        {F("%-05d", 7), "00007"},  // for integers the zeros win
        {F("%+d % d", 5, 5), "+5  5"},
        {F("%+u", 5u), "5"},  // no sign for unsigned
        {F("%#x", 0), "0x0"},
        {F("%#o", 8), "010"},
        {F("%#X", 0xabcu), "0xABC"},  // the prefix stays lower case
        {F("%x %X %o %u", 255u, 255u, 8u, 4294967295u), "ff FF 10 4294967295"},
        {F("%.0d", 0), "0"},
        {F("%8.4x|", 0x1fu), "    001f|"},
        {F("%*d|%-*d|", 4, 1, 3, 2), "   1|2  |"},
        {F("%.*d", 3, 5), "005"},
        {F("%1*d|", 4, 9), "   9|"},  // a star after digits still takes the width
        {F("%hd %hu", 0x18001, 0x18001), "-32767 32769"},
        {F("%lld", -9223372036854775807LL - 1), "-9223372036854775808"},
        {F("%llu %qx %jd", 18446744073709551615ULL, 0x123456789abcULL, 7LL), "18446744073709551615 123456789abc 7"},
        {F("%ld %lu", -5L, 5UL), "-5 5"},
        {F("%zu %zx", size_t{123}, size_t{255}), "123 ff"},
        {F("%#llo", 01777777777777777777777ULL), "01777777777777777777777"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, PointersCharsAndPercent) {
    const Case cases[] = {
        {F("%p", reinterpret_cast<void*>(0x1234)), "0x1234"},
        {F("%10p|", reinterpret_cast<void*>(0xbeef)), "    0xbeef|"},
        {F("%c%c", 'a', 0x142), "aB"},
        {F("%5c|", 'z'), "z|"},  // width ignored
        {F("100%%"), "100%"},
        {F("%5%|"), "%|"},
        {F("%hhd", 5), "d"},  // the second 'h' is no conversion: nothing, no argument
        {F("a%yb"), "ab"},
        {F("%wXz"), "z"},  // 'w' skips the character after it
        {F("end%"), "end"},
        {F("%-"), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, Strings) {
    const Case cases[] = {
        {F("%s", static_cast<const char*>(nullptr)), "<NULL>"},
        {F("%.2s", "abc"), "ab"},
        {F("%5.2s|", "abc"), "   ab|"},
        {F("%-5.2s|", "abc"), "ab   |"},
        {F("%6s|%-6s|", "ab", "cd"), "    ab|cd    |"},
        {F("%2s", "abcdef"), "abcdef"},
        {F("%.0s|", "abc"), "|"},
        {F("%.10s", "abc"), "abc"},
        {F("%s=%d", "x", 3), "x=3"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, FloatingPoint) {
    const Case cases[] = {
        {F("%f", 1.5), "1.500000"},
        {F("%f", -0.25), "-0.250000"},
        {F("%.0f", 2.5), "3"},
        {F("%.0f", 2.4), "2"},
        {F("%#.0f", 2.0), "2."},
        {F("%.2f", 0.999), "1.00"},
        {F("%.12f", 0.1), "0.100000000"},  // at most 9 fraction digits
        {F("%8.3f|", 3.14159), "   3.142|"},
        {F("%08.3f", -3.14159), "-003.142"},
        {F("%-08.2f|", 1.5), "1.50    |"},  // for floating point left wins
        {F("%+.1f % .1f", 1.0, 1.0), "+1.0  1.0"},
        {F("%Lf", 2.0), "2.000000"},
        {F("%f", 4294967295.0), "4294967295.000000"},
        {F("%f", 4294967296.0), "<FAILED>"},
        {F("%f", 5e9), "<FAILED>"},
        {F("%e", 1234.5), "1.234500e+03"},
        {F("%e", 0.0), "0.000000e+00"},
        {F("%E", 0.00012), "1.200000E-04"},
        {F("%e", -2.5), "-2.500000e+00"},
        {F("%e", 100.0), "10.000000e+01"},  // a mantissa of exactly 10 is kept
        {F("%.2e", 1e-100), "1.00e-100"},
        {F("%12.2e|", 5.0), "    5.00e+00|"},
        {F("%g", 0.5), "0.5"},
        {F("%g", 100.0), "100"},
        {F("%g", 1234567.0), "1.23457e+06"},
        {F("%g", 0.00001), "1e-05"},
        {F("%g", -1.5), "-1.5"},
        {F("%g", 0.0), "0"},
        {F("%g", 1e7), "10e+06"},
        {F("%G", 0.00001), "1E-05"},
        {F("%.0g", 5.0), "5"},
        {F("%.0g", 50.0), "5e+01"},
        {F("%.3g", 3.14159), "3.14"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, NonFiniteValuesFail) {
    const double inf = __builtin_inf();
    EXPECT_EQ(F("%f", inf), "<FAILED>");
    EXPECT_EQ(F("%e", -inf), "<FAILED>");
    EXPECT_EQ(F("%g", inf), "<FAILED>");
    EXPECT_EQ(F("%f", __builtin_nan("")), "<FAILED>");
}

TEST(Format, PercentNIsRefused) {
    int target = 1234;
    char buf[32];
    EXPECT_EQ(BIO_format_into(buf, sizeof buf, "abc%n", &target), -1);
    EXPECT_EQ(target, 1234);
    EXPECT_EQ(BIO_format_into(buf, sizeof buf, "%ln", reinterpret_cast<long*>(&target)), -1);
    EXPECT_EQ(target, 1234);
}

TEST(FixedBuffer, TruncationAndSizes) {
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(BIO_format_into(buf, 10, "%s", "abcdefghijkl"), -1);
    EXPECT_STREQ(buf, "abcdefghi");
    EXPECT_EQ(buf[10], '#');

    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(BIO_format_into(buf, 0, "abc"), -1);
    EXPECT_EQ(buf[0], '#');

    EXPECT_EQ(BIO_format_into(buf, 1, "abc"), -1);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(BIO_format_into(buf, 1, ""), 0);

    EXPECT_EQ(BIO_format_into(buf, 4, "abc"), 3);  // exactly fits
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(BIO_format_into(buf, 4, "abcd"), -1);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(BIO_format_into(buf, 6, "%5d", 1234567), -1);
    EXPECT_STREQ(buf, "12345");
    EXPECT_EQ(BIO_format_into(buf, 8, "%s!", "ab"), 3);
}

// The linear form: 4 bytes per int, 8 for 64-bit values, pointers and
// longs in the host width.
class Words {
public:
    template <class T>
    Words& add(T v) {
        size_t at = bytes_.size();
        bytes_.resize(at + sizeof v);
        std::memcpy(bytes_.data() + at, &v, sizeof v);
        return *this;
    }
    const void* data() const { return bytes_.data(); }

private:
    std::vector<unsigned char> bytes_;
};

TEST(LinearArguments, ReadInOrderWithoutPadding) {
    Words w;
    w.add(int32_t{-3}).add(int64_t{1} << 40).add(1.25).add(static_cast<const char*>("hi")).add(int32_t{'!'});
    w.add(static_cast<long>(-9)).add(size_t{77});
    char buf[128];
    ASSERT_GT(varl_format_into_words(buf, sizeof buf, "%d %lld %.2f %s%c %ld %zu", w.data()), 0);
    EXPECT_STREQ(buf, "-3 1099511627776 1.25 hi! -9 77");
    Words star;
    star.add(int32_t{6}).add(int32_t{2}).add(3.14159);
    ASSERT_GT(varl_format_into_words(buf, sizeof buf, "[%*.*f]", star.data()), 0);
    EXPECT_STREQ(buf, "[  3.14]");
}

char* alloc_text(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    tamzel::fmt::Args args(ap);
    char* r = tamzel::fmt::format_alloc(format, args);
    va_end(ap);
    return r;
}

bool grow(char* first, size_t n, char** heap, size_t* len, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    tamzel::fmt::Args args(ap);
    bool ok = tamzel::fmt::format_grow(first, n, heap, len, format, args);
    va_end(ap);
    return ok;
}

TEST(Growable, MovesToTheHeapWhenTheFirstBufferFills) {
    std::string big(3000, 'q');
    big[2999] = 'Z';
    char first[2048];
    char* heap = reinterpret_cast<char*>(1);
    size_t len = 0;
    ASSERT_TRUE(grow(first, sizeof first, &heap, &len, "<%s>", big.c_str()));
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(len, 3002u);
    EXPECT_EQ(std::string(heap, len), "<" + big + ">");
    VARL_free(heap);

    ASSERT_TRUE(grow(first, sizeof first, &heap, &len, "%d-%s", 12, "ab"));
    EXPECT_EQ(heap, nullptr);  // short texts stay in the first buffer
    EXPECT_EQ(std::string(first, len), "12-ab");

    EXPECT_FALSE(grow(first, sizeof first, &heap, &len, "%s%f", big.c_str(), 1e10));
    EXPECT_EQ(heap, nullptr);  // a failure leaves nothing allocated
}

TEST(Growable, AllocatedText) {
    char* t = alloc_text("%s:%d:%s", "file.c", 42, "data");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "file.c:42:data");
    VARL_free(t);
    std::string big(5000, 'x');
    t = alloc_text("%s", big.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::strlen(t), 5000u);
    VARL_free(t);
    EXPECT_EQ(alloc_text("%n", nullptr), nullptr);
}

}  // namespace
