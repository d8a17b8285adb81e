// Conversions: bytes in both orders, MPI, hexadecimal and decimal text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "bn_test_util.h"
#include "internal/bn_impl.h"
#include "internal/mem.h"

using namespace bn_test;
using tamzel_test::Bytes;
using tamzel_test::hex;

namespace {

// Takes over the string s: it is copied and then freed, so callers can compare the result without
// cleaning up. A null return from a conversion shows as "(null)" in the failure message.
std::string take(char* s) {
    std::string r = s ? s : "(null)";
    VARL_free(s);
    return r;
}

TEST(BnConv, BytesPaddedAndMinimal) {
    Bn a = from_hex("0102");
    unsigned char out[8];
    ASSERT_EQ(BN_to_bytes_be_padded(a.get(), out, 4), 4);
    EXPECT_EQ(Bytes(out, out + 4), hex("00000102"));
    ASSERT_EQ(BN_to_bytes_le_padded(a.get(), out, 4), 4);
    EXPECT_EQ(Bytes(out, out + 4), hex("02010000"));
    // Native order is big-endian on this target, so the padding goes in front, as in the first
    // case.
    ASSERT_EQ(BN_to_bytes_native_padded(a.get(), out, 3), 3);
    EXPECT_EQ(Bytes(out, out + 3), hex("000102"));
    // The value needs two bytes. An output that is too short is refused with -1 rather than cut,
    // and so is a negative length.
    EXPECT_EQ(BN_to_bytes_be_padded(a.get(), out, 1), -1);
    EXPECT_EQ(BN_to_bytes_be_padded(a.get(), out, -2), -1);
    EXPECT_EQ(BN_to_bytes_be(a.get(), out), 2);
    Bn zero = make();
    EXPECT_EQ(BN_to_bytes_be(zero.get(), out), 0);
    // Filled with a nonzero pattern so that the zeros seen afterwards must have been written by
    // the call.
    out[0] = out[1] = 0xEE;
    EXPECT_EQ(BN_to_bytes_be_padded(zero.get(), out, 2), 2);  // no limbs at all
    EXPECT_EQ(Bytes(out, out + 2), hex("0000"));
}

TEST(BnConv, FixedTopValueConvertsAtItsRealLength) {
    Bn a = from_words({0x01020304, 0, 0});  // two zero limbs on top
    unsigned char out[12];
    // The record spans twelve bytes of limbs, but only four are significant, so four bytes of
    // output are enough.
    ASSERT_EQ(BN_to_bytes_be_padded(a.get(), out, 4), 4);
    EXPECT_EQ(Bytes(out, out + 4), hex("01020304"));
    // The flag may change how the length check is done, but not the result.
    BN_add_flags(a.get(), BN_FLAG_CONSTANT_TIME);
    ASSERT_EQ(BN_to_bytes_le_padded(a.get(), out, 6), 6);
    EXPECT_EQ(Bytes(out, out + 6), hex("040302010000"));
    // Three bytes cannot hold 01020304, so the zero limbs on top do not hide a real overflow.
    EXPECT_EQ(BN_to_bytes_be_padded(a.get(), out, 3), -1);
}

TEST(BnConv, PaddingReadsNoFurtherThanTheArray) {
    // A long output over a short array: the sanitizer lane checks the reads.
    Bn a = from_hex("AABBCCDD");
    std::vector<unsigned char> out(64);
    ASSERT_EQ(BN_to_bytes_be_padded(a.get(), out.data(), 64), 64);
    // Everything above the single limb must come out as zero.
    for (int i = 0; i < 60; ++i) EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(Bytes(out.begin() + 60, out.end()), hex("AABBCCDD"));
}

TEST(BnConv, BytesIn) {
    const unsigned char lead[] = {0, 0, 1};
    Bn a(BN_from_bytes_be(lead, 3, nullptr));
    EXPECT_EQ(text(a.get()), "01");
    const unsigned char zeros[] = {0, 0, 0, 0, 0};
    Bn b = from_hex("-0123456789");
    // Passing a number reuses it and returns the same pointer. Its old five-byte value must leave
    // no limb in use.
    ASSERT_EQ(BN_from_bytes_be(zeros, 5, b.get()), b.get());
    EXPECT_EQ(b->used, 0);
    // The two zeros at the end are the most significant bytes here and must be dropped.
    const unsigned char le[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00};
    Bn c(BN_from_bytes_le(le, 7, nullptr));
    EXPECT_EQ(text(c.get()), "0504030201");
    // Read in native order the first byte is the most significant, so the same five bytes give the
    // reverse of the little-endian value.
    Bn d(BN_from_bytes_native(le, 5, nullptr));
    EXPECT_EQ(text(d.get()), "0102030405");
    // A negative length returns null and makes no number.
    EXPECT_EQ(BN_from_bytes_be(le, -1, nullptr), nullptr);
}

TEST(BnConv, BytesRoundTrip) {
    std::mt19937 gen(11);
    // Starts at length 0, where an empty input must give zero and write nothing back.
    for (int len = 0; len < 40; ++len) {
        Bytes in(static_cast<size_t>(len));
        for (auto& x : in) x = static_cast<uint8_t>(gen());
        // Makes the leading byte nonzero. Otherwise the minimal form would be shorter than len and
        // the comparison below would not hold.
        if (len) in[0] |= 1;
        Bn a(BN_from_bytes_be(in.data(), len, nullptr));
        Bytes out(static_cast<size_t>(len));
        ASSERT_EQ(BN_to_bytes_be(a.get(), out.data()), len);
        EXPECT_EQ(out, in);
        // The same bytes reversed and read as little-endian must give the same number.
        Bytes rev(in.rbegin(), in.rend());
        Bn b(BN_from_bytes_le(rev.data(), len, nullptr));
        EXPECT_EQ(BN_compare(a.get(), b.get()), 0);
        ASSERT_EQ(BN_to_bytes_le_padded(b.get(), out.data(), len), len);
        EXPECT_EQ(out, rev);
    }
}

TEST(BnConv, Mpi) {
    struct {
        const char* value;
        const char* mpi;
    } const rows[] = {
        {"0", "00000000"},       {"80", "000000020080"},       {"-80", "000000028080"},
        {"-01", "0000000181"},   {"7F", "000000017F"},         {"0100", "000000020100"},
        {"-0123456789ABCDEF", "000000088123456789ABCDEF"},
    };
    // An MPI is a four-byte big-endian length and then the magnitude, with the sign in the top bit
    // of its first byte. 80 already uses that bit, so it takes an extra byte: 0080 for plus, 8080
    // for minus, both of length 2.
    for (const auto& r : rows) {
        Bn a = from_hex(r.value);
        Bytes want = hex(r.mpi);
        // A null output asks only for the size, which is how a caller learns what to allocate.
        ASSERT_EQ(BN_to_mpi(a.get(), nullptr), static_cast<int>(want.size())) << r.value;
        Bytes out(want.size());
        ASSERT_EQ(BN_to_mpi(a.get(), out.data()), static_cast<int>(want.size()));
        EXPECT_EQ(out, want) << r.value;
        Bn back(BN_mpi2bn(want.data(), static_cast<int>(want.size()), nullptr));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(text(back.get()), r.value);
    }
    // The sign bit alone: negative zero comes back as +0.
    Bytes mzero = hex("0000000180");
    Bn z(BN_mpi2bn(mzero.data(), 5, nullptr));
    EXPECT_EQ(text(z.get()), "0");
    // The length field says 3 but only two bytes follow it.
    Bytes bad_len = hex("000000030102");
    EXPECT_EQ(BN_mpi2bn(bad_len.data(), 6, nullptr), nullptr);
    // As a length, 80000000 is beyond both the input and the range of a positive int.
    Bytes top_bit = hex("80000000");
    EXPECT_EQ(BN_mpi2bn(top_bit.data(), 4, nullptr), nullptr);
    // Three bytes are too few even for the length field.
    EXPECT_EQ(BN_mpi2bn(top_bit.data(), 3, nullptr), nullptr);
    Bytes ok = hex("0000000105");
    // Starts out negative and longer, so an old sign or old digits would show in the result.
    Bn into = from_hex("-FFFF");
    EXPECT_EQ(BN_mpi2bn(ok.data(), 5, into.get()), into.get());
    EXPECT_EQ(text(into.get()), "05");
}

TEST(BnConv, HexOut) {
    struct {
        const char *value, *want;
    } const rows[] = {{"0", "0"}, {"FF", "FF"}, {"0100", "0100"}, {"-01", "-01"}, {"0F", "0F"},
                      {"0100000000", "0100000000"}, {"-ABCDEF0123456789", "-ABCDEF0123456789"}};
    // This form writes whole bytes, so 0F keeps its leading zero; plain zero is the exception,
    // with a single digit.
    for (const auto& r : rows) {
        Bn a = from_hex(r.value);
        EXPECT_EQ(take(BN_bn2hex(a.get())), r.want);
    }
}

TEST(BnConv, HexDigitsForPrinting) {
    struct {
        const char *value, *want;
    } const rows[] = {{"0100", "100"}, {"0", "0"}, {"0F", "F"}, {"-0100000000", "-100000000"}};
    // Here leading zeros go digit by digit: 0100 prints as 100.
    for (const auto& r : rows) {
        Bn a = from_hex(r.value);
        std::string got;
        // The callback receives one character at a time, the sign included, and returns true to go
        // on; the comma expression appends and then yields true.
        EXPECT_EQ(tamzel::bn::write_hex_digits(a.get(), [&](char c) { return got += c, true; }), 1);
        EXPECT_EQ(got, r.want);
    }
    Bn a = from_hex("-0123");
    // The sink accepts two characters of -123 and turns down the third. That refusal has to come
    // back as 0.
    int budget = 2;
    EXPECT_EQ(tamzel::bn::write_hex_digits(a.get(), [&](char) { return budget-- > 0; }), 0);
}

TEST(BnConv, HexIn) {
    struct {
        const char* text;
        int ret;
        const char* value;
    } const rows[] = {
        {"-0", 2, "0"},       {"1G", 1, "01"},       {"ff", 2, "FF"},
        {"-aBc", 4, "-0ABC"}, {"123456789", 9, "0123456789"},
        {"000000000000000000000001", 24, "01"},
        {"FFFFFFFFFFFFFFFFF", 17, "0FFFFFFFFFFFFFFFFF"},
    };
    // The return value counts the characters used, the sign included, and parsing stops at the
    // first one that is not a digit: -aBc gives 4, 1G gives 1.
    for (const auto& r : rows) {
        BIGNUM* a = nullptr;
        ASSERT_EQ(BN_hex2bn(&a, r.text), r.ret) << r.text;
        EXPECT_EQ(text(a), r.value) << r.text;
        // Without a destination the text is only measured, with the same count.
        EXPECT_EQ(BN_hex2bn(nullptr, r.text), r.ret);
        BN_destroy(a);
    }
    BIGNUM* a = nullptr;
    EXPECT_EQ(BN_hex2bn(&a, ""), 0);
    EXPECT_EQ(BN_hex2bn(&a, nullptr), 0);
    EXPECT_EQ(BN_hex2bn(&a, "-"), 0);
    EXPECT_EQ(BN_hex2bn(&a, "xyz"), 0);
    // None of the four rejected texts may have created a number.
    EXPECT_EQ(a, nullptr);
    // Into an existing number; a number without its own limbs is refused.
    Bn b = from_hex("-0123456789ABCDEF0123");
    BIGNUM* bp = b.get();
    // The short value replaces a long negative one in place, so neither the sign nor the upper
    // limbs may survive, and the pointer must stay the same.
    ASSERT_EQ(BN_hex2bn(&bp, "5"), 1);
    EXPECT_EQ(bp, b.get());
    EXPECT_EQ(text(b.get()), "05");
    BIGNUM alias;
    bn_record_init(&alias);
    // The alias shares b's limbs without owning them, so parsing into it would overwrite b. The
    // call must refuse and leave b at 05.
    BN_alias_with_flags(&alias, b.get(), 0);
    BIGNUM* ap = &alias;
    EXPECT_EQ(BN_hex2bn(&ap, "7"), 0);
    EXPECT_EQ(text(b.get()), "05");
}

TEST(BnConv, DecimalOutAndIn) {
    struct {
        const char *hexv, *dec;
    } const rows[] = {
        {"0", "0"},
        {"3B9ACA00", "1000000000"},
        {"-7B", "-123"},
        {"FFFFFFFF", "4294967295"},
        {"0DE0B6B3A7640000", "1000000000000000000"},
        {"-0DE0B6B3A7640001", "-1000000000000000001"},
        {"0123456789ABCDEF0123456789ABCDEF", "1512366075204170929049582354406559215"},
    };
    // Decimal text is built in groups of nine digits, and every group below the top keeps its
    // leading zeros: 10^18 is 1 followed by two groups of nine zeros.
    for (const auto& r : rows) {
        Bn a = from_hex(r.hexv);
        EXPECT_EQ(take(BN_bn2dec(a.get())), r.dec) << r.hexv;
        BIGNUM* b = nullptr;
        ASSERT_EQ(BN_from_decimal(&b, r.dec), static_cast<int>(std::string(r.dec).size()));
        EXPECT_EQ(text(b), r.hexv) << r.dec;
        BN_destroy(b);
    }
    // Group edges: ten digits (one, then nine) and nine digits (one group).
    for (const char* digits : {"4294967296", "999999999", "1000000001", "007"}) {
        BIGNUM* b = nullptr;
        ASSERT_EQ(BN_from_decimal(&b, digits), static_cast<int>(std::string(digits).size()));
        // The reference is built one digit at a time, without any grouping: 007 goes 0, 0, 7.
        Bn slow = make();
        for (const char* p = digits; *p; ++p) {
            BN_scale_by_word(slow.get(), 10);
            BN_increment_by_word(slow.get(), static_cast<BN_ULONG>(*p - '0'));
        }
        EXPECT_EQ(BN_compare(b, slow.get()), 0) << digits;
        BN_destroy(b);
    }
    BIGNUM* b = nullptr;
    // Both characters are counted, yet the result is plain zero without a sign.
    EXPECT_EQ(BN_from_decimal(&b, "-0"), 2);
    EXPECT_EQ(text(b), "0");
    EXPECT_EQ(BN_from_decimal(&b, "abc"), 0);
    // Measures without a destination: the sign and two digits, up to the x.
    EXPECT_EQ(BN_from_decimal(nullptr, "-12x"), 3);
    BN_destroy(b);
}

TEST(BnConv, DecimalRoundTripOfLongNumbers) {
    std::mt19937 gen(5);
    // The sizes lie on and beside the four-byte limb, and reach numbers of many decimal groups.
    for (int bytes : {1, 4, 5, 9, 37, 128, 257}) {
        Bytes in(static_cast<size_t>(bytes));
        for (auto& x : in) x = static_cast<uint8_t>(gen());
        Bn a(BN_from_bytes_be(in.data(), bytes, nullptr));
        // Odd sizes are made negative, so the sign takes part in the round trip as well.
        if (bytes % 2) BN_set_sign(a.get(), 1);
        std::string dec = take(BN_bn2dec(a.get()));
        BIGNUM* b = nullptr;
        ASSERT_GT(BN_from_decimal(&b, dec.c_str()), 0);
        EXPECT_EQ(BN_compare(a.get(), b), 0) << dec;
        BN_destroy(b);
        BIGNUM* h = nullptr;
        std::string hx = take(BN_bn2hex(a.get()));
        ASSERT_EQ(BN_hex2bn(&h, hx.c_str()), static_cast<int>(hx.size()));
        EXPECT_EQ(BN_compare(a.get(), h), 0) << hx;
        BN_destroy(h);
    }
}

TEST(BnConv, EitherBase) {
    struct {
        const char* text;
        int ok;
        const char* value;
    } const rows[] = {{"-0x1f", 1, "-1F"}, {"0X10", 1, "10"}, {"-15", 1, "-0F"}, {"-0x0", 1, "0"},
                      {"0x", 0, nullptr}, {"", 0, nullptr}, {"--5", 0, nullptr}, {"0x-5", 0, nullptr},
                      {"-0x-5", 0, nullptr}, {"-", 0, nullptr}};
    // The minus sign may come once and only in front; after it 0x or 0X selects hexadecimal,
    // anything else is decimal. A prefix with no digits fails, and so does a sign after the
    // prefix.
    for (const auto& r : rows) {
        BIGNUM* a = nullptr;
        EXPECT_EQ(BN_from_text(&a, r.text), r.ok) << r.text;
        // Rejected rows have no value, and then a may still be null, so it must not be read.
        if (r.value) {
            EXPECT_EQ(text(a), r.value) << r.text;
        }
        BN_destroy(a);
    }
}

TEST(BnConv, OptionsText) {
    const char* t = BN_options_text();
    EXPECT_STREQ(t, "bn(64,32)");
    // Both calls must return the same pointer: callers do not get a fresh copy and have nothing to
    // free.
    EXPECT_EQ(BN_options_text(), t);
}

}  // namespace
