// INTEGER items held as native numbers: range limits of each width, signed
// and unsigned, zero-default omission, the long items' absence values and
// padding rules, and big numbers read as unsigned magnitudes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "internal/asn1_decl.h"
#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1t.h"
#include "varnel/bio.h"
#include "varnel/bn.h"
#include "varnel/err.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;
using asn1_test::der_hex;
using asn1_test::queue_has;

// Tests ASN.1 INTEGER items whose C value is a plain number or a BIGNUM instead of an
// ASN1_INTEGER. Small records are declared through the item templates, and hex content is wrapped
// into DER, decoded, compared as a number and encoded again. The tables sit on the edges of each
// width, where sign, padding and range rules meet. LongRec is used with two items that differ only
// in which number means "absent", so the same struct encodes differently under each.
struct LongRec {
    int32_t value;
};
// Both numbers lie inside the record itself, not behind pointers, which is what the embedded flag
// on the fields below tells the codec.
struct EmbeddedRec {
    int32_t small;
    uint64_t big;
};

// Under LONG the number 0x7fffffff marks the optional field as absent.
constexpr auto kLongFields =
    tamzel::asn1::fields<LongRec>({TAMZEL_ASN1_FIELD(LongRec, value, ASN1_FIELD_OPTIONAL, 0, LONG_item)});
constexpr ASN1_ITEM_DEF kLongRec = tamzel::asn1::sequence<LongRec>("LONG_REC", kLongFields);
// Under ZLONG the mark for absence is 0, so a zero can't be told from a missing field.
constexpr auto kZlongFields =
    tamzel::asn1::fields<LongRec>({TAMZEL_ASN1_FIELD(LongRec, value, ASN1_FIELD_OPTIONAL, 0, ZLONG_item)});
constexpr ASN1_ITEM_DEF kZlongRec = tamzel::asn1::sequence<LongRec>("ZLONG_REC", kZlongFields);
constexpr auto kEmbeddedFields = tamzel::asn1::fields<EmbeddedRec>({
    TAMZEL_ASN1_FIELD(EmbeddedRec, small, ASN1_FIELD_EMBEDDED, 0, INT32_item),
    TAMZEL_ASN1_FIELD(EmbeddedRec, big, ASN1_FIELD_EMBEDDED, 0, UINT64_item),
});
constexpr ASN1_ITEM_DEF kEmbeddedRec = tamzel::asn1::sequence<EmbeddedRec>("EMBEDDED_REC", kEmbeddedFields);

// "02 len content" for short contents.
std::string integer_tlv(const std::string& content) {
    char len[24];
    // Two hex digits make one byte: "0080" has length 2 and gives "02020080". The single length
    // byte is right up to 127 bytes of content, since longer DER lengths use another form.
    std::snprintf(len, sizeof len, "%02zx", content.size() / 2);
    return "02" + std::string(len) + content;
}

std::string wrap_sequence(const std::string& inner) {
    char len[24];
    // Holds to the same 127-byte limit. Two zero INTEGERs are six bytes, giving
    // "3006020100020100".
    std::snprintf(len, sizeof len, "%02zx", inner.size() / 2);
    return "30" + std::string(len) + inner;
}

ASN1_VALUE* decode(const std::string& h, const ASN1_ITEM_DEF* it) {
    Bytes in = hex(h);
    const unsigned char* p = in.data();
    // The advanced pointer is dropped, so this helper doesn't show whether bytes were left over.
    // The caller releases the result with the same item.
    return ASN1_item_decode(nullptr, &p, static_cast<long>(in.size()), it);
}

TEST(Asn1NativeItems, FixedWidthRanges) {
    // The rows come in pairs around each limit. For INT32, "0080000000" is 2147483648, one above
    // the maximum, and "ff7fffffff" is -2147483649, one below the minimum. The leading 00 or ff
    // there carries the sign, so it isn't padding.
    const struct {
        const ASN1_ITEM_DEF* (*item)();
        const char* content;
        int64_t value;  // read through the item's width and sign
        int reason;     // 0: decodes
    } cases[] = {
        {INT32_item, "7fffffff", 2147483647, 0},
        {INT32_item, "0080000000", 0, ASN1_R_TOO_LARGE},
        {INT32_item, "80000000", -2147483648LL, 0},
        {INT32_item, "ff7fffffff", 0, ASN1_R_TOO_SMALL},
        {INT32_item, "ff", -1, 0},
        {INT32_item, "", 0, 0},
        {UINT32_item, "00ffffffff", 4294967295LL, 0},
        {UINT32_item, "0100000000", 0, ASN1_R_TOO_LARGE},
        {UINT32_item, "ff", 0, ASN1_R_ILLEGAL_NEGATIVE_VALUE},
        {INT64_item, "7fffffffffffffff", INT64_MAX, 0},
        {INT64_item, "008000000000000000", 0, ASN1_R_TOO_LARGE},
        {INT64_item, "8000000000000000", INT64_MIN, 0},
        {UINT64_item, "00ffffffffffffffff", -1, 0},  // all ones, read as uint64
        {UINT64_item, "010000000000000000", 0, ASN1_R_TOO_LARGE},
        {UINT64_item, "80", 0, ASN1_R_ILLEGAL_NEGATIVE_VALUE},
        {ZUINT64_item, "", 0, 0},
        // Non-minimal content is refused by the INTEGER reader.
        {INT32_item, "0001", 0, ASN1_R_ILLEGAL_PADDING},
    };
    for (const auto& c : cases) {
        const ASN1_ITEM_DEF* it = c.item();
        ERR_empty_queue();
        ASN1_VALUE* v = decode(integer_tlv(c.content), it);
        if (c.reason != 0) {
            EXPECT_EQ(v, nullptr) << it->name << " " << c.content;
            EXPECT_TRUE(queue_has(c.reason)) << it->name << " " << c.content;
            // A refused value is null, so there is nothing to compare or release.
            continue;
        }
        ASSERT_NE(v, nullptr) << it->name << " " << c.content;
        // The value must be read at its true width. The 64-bit items share one hooks table, which
        // identifies them; for the others, bit 2 of value_size marks a signed item. Content
        // "00ffffffff" then reads as 4294967295 for UINT32, where a signed read would give -1.
        const bool wide = it->hooks == UINT64_item()->hooks;
        int64_t got = wide ? static_cast<int64_t>(*reinterpret_cast<uint64_t*>(v))
                           : (it->value_size & 2 ? *reinterpret_cast<int32_t*>(v)
                                                 : static_cast<int64_t>(*reinterpret_cast<uint32_t*>(v)));
        EXPECT_EQ(got, c.value) << it->name << " " << c.content;
        // Written back minimally (empty content comes back as 0).
        std::string back = std::string(c.content).empty() ? "00" : c.content;
        // ZUINT64 is left out because its only row decodes to 0, which that item doesn't write at
        // all.
        if (std::string(it->name) != "ZUINT64") {
            EXPECT_EQ(der_hex(v, it), integer_tlv(back)) << it->name;
        }
        ASN1_item_release(v, it);
    }
}

TEST(Asn1NativeItems, ZeroDefaultsAreOmitted) {
    // A newly created number is 0. The plain items write it as 020100, while the items starting
    // with Z produce no bytes.
    const struct {
        const ASN1_ITEM_DEF* (*item)();
        const char* der;
    } cases[] = {
        {UINT64_item, "020100"},   {INT64_item, "020100"},  {UINT32_item, "020100"},
        {INT32_item, "020100"},    {ZUINT64_item, "len:0"}, {ZINT64_item, "len:0"},
        {ZUINT32_item, "len:0"},   {ZINT32_item, "len:0"},
    };
    for (const auto& c : cases) {
        ASN1_VALUE* v = ASN1_item_create(c.item());
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(der_hex(v, c.item()), c.der) << c.item()->name;
        ASN1_item_release(v, c.item());
    }
    // Signed items write negative values; unsigned ones read the bits as a number.
    ASN1_VALUE* v = ASN1_item_create(ZINT32_item());
    *reinterpret_cast<int32_t*>(v) = -129;
    // One byte reaches down to -128 only, so -129 needs two: ff7f.
    EXPECT_EQ(der_hex(v, ZINT32_item()), "0202ff7f");
    *reinterpret_cast<int32_t*>(v) = INT32_MIN;
    // The top bit of 80000000 already says negative, so four bytes are enough.
    EXPECT_EQ(der_hex(v, ZINT32_item()), "020480000000");
    ASN1_item_release(v, ZINT32_item());
    v = ASN1_item_create(UINT32_item());
    *reinterpret_cast<uint32_t*>(v) = 0x80000000u;
    // The same bits as INT32_MIN, but unsigned: a leading 00 keeps the number positive and makes
    // the content five bytes.
    EXPECT_EQ(der_hex(v, UINT32_item()), "02050080000000");
    ASN1_item_release(v, UINT32_item());
    v = ASN1_item_create(INT64_item());
    *reinterpret_cast<int64_t*>(v) = INT64_MIN;
    EXPECT_EQ(der_hex(v, INT64_item()), "02088000000000000000");
    ASN1_item_release(v, INT64_item());
}

TEST(Asn1NativeItems, EmbeddedIntegers) {
    // The content fe is -2, and eight ff bytes after a 00 are the largest uint64. Reading both
    // back shows that each field is stored at its own offset and width.
    ASN1_VALUE* v = decode(wrap_sequence(integer_tlv("fe") + integer_tlv("00ffffffffffffffff")), &kEmbeddedRec);
    ASSERT_NE(v, nullptr);
    auto* r = reinterpret_cast<EmbeddedRec*>(v);
    EXPECT_EQ(r->small, -2);
    EXPECT_EQ(r->big, UINT64_MAX);
    EXPECT_EQ(der_hex(v, &kEmbeddedRec), wrap_sequence(integer_tlv("fe") + integer_tlv("00ffffffffffffffff")));
    ASN1_item_release(v, &kEmbeddedRec);
    v = ASN1_item_create(&kEmbeddedRec);
    ASSERT_NE(v, nullptr);
    // A new record holds zeros, and both are written, because these items aren't the zero-omitting
    // kind.
    EXPECT_EQ(der_hex(v, &kEmbeddedRec), "3006020100020100");
    ASN1_item_release(v, &kEmbeddedRec);
}

TEST(Asn1NativeItems, LongValues) {
    // Covers the points where a length changes: 127 fits in one byte, 128 needs a 00 in front,
    // -128 fits in one byte and -129 doesn't. The largest usable value is 2147483646, one below
    // the absence mark.
    const struct {
        int32_t value;
        const char* content;
    } cases[] = {
        {0, "00"},     {-1, "ff"},     {127, "7f"},           {128, "0080"},         {-129, "ff7f"},
        {-128, "80"},  {255, "00ff"},  {-2147483647 - 1, "80000000"}, {2147483646, "7ffffffe"},
    };
    for (const auto& c : cases) {
        // The encoder only reads the record, so one on the stack will do. Decoded records are
        // allocated and must be released.
        LongRec rec{c.value};
        EXPECT_EQ(der_hex(reinterpret_cast<ASN1_VALUE*>(&rec), &kLongRec), wrap_sequence(integer_tlv(c.content)))
            << c.value;
        ASN1_VALUE* v = decode(wrap_sequence(integer_tlv(c.content)), &kLongRec);
        ASSERT_NE(v, nullptr) << c.content;
        EXPECT_EQ(reinterpret_cast<LongRec*>(v)->value, c.value);
        ASN1_item_release(v, &kLongRec);
    }
    // The absence value is never written and never read.
    LongRec absent{0x7fffffff};
    // With its only field left out, the record is an empty SEQUENCE.
    EXPECT_EQ(der_hex(reinterpret_cast<ASN1_VALUE*>(&absent), &kLongRec), "3000");
    ASN1_VALUE* made = ASN1_item_create(&kLongRec);
    ASSERT_NE(made, nullptr);
    // Creation stores the absence mark, not 0, so an untouched record leaves the field out.
    EXPECT_EQ(reinterpret_cast<LongRec*>(made)->value, 0x7fffffff);
    ASN1_item_release(made, &kLongRec);

    // 7fffffff fits in 32 bits but is refused because it would read back as "absent"; ZLONG
    // refuses a written 0, or empty content, for the same reason. In "007f" and "ff80" the first
    // byte only repeats the sign that the second one already shows, so it counts as padding.
    const struct {
        const ASN1_ITEM_DEF* item;
        const char* content;
        int reason;
    } bad[] = {
        {&kLongRec, "7fffffff", ASN1_R_INTEGER_TOO_LARGE_FOR_LONG},
        {&kLongRec, "0080000000", ASN1_R_INTEGER_TOO_LARGE_FOR_LONG},
        {&kLongRec, "ff7fffffff", ASN1_R_INTEGER_TOO_LARGE_FOR_LONG},
        {&kLongRec, "0100000000", ASN1_R_INTEGER_TOO_LARGE_FOR_LONG},
        {&kLongRec, "007f", ASN1_R_ILLEGAL_PADDING},
        {&kLongRec, "ff80", ASN1_R_ILLEGAL_PADDING},
        {&kZlongRec, "00", ASN1_R_INTEGER_TOO_LARGE_FOR_LONG},
        {&kZlongRec, "", ASN1_R_INTEGER_TOO_LARGE_FOR_LONG},
    };
    for (const auto& c : bad) {
        ERR_empty_queue();
        EXPECT_EQ(decode(wrap_sequence(integer_tlv(c.content)), c.item), nullptr) << c.content;
        EXPECT_TRUE(queue_has(c.reason)) << c.content;
    }
    // Empty content is 0 for LONG; ZLONG's absent field is 0.
    ASN1_VALUE* v = decode(wrap_sequence(integer_tlv("")), &kLongRec);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(reinterpret_cast<LongRec*>(v)->value, 0);
    ASN1_item_release(v, &kLongRec);
    v = decode("3000", &kZlongRec);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(reinterpret_cast<LongRec*>(v)->value, 0);
    EXPECT_EQ(der_hex(v, &kZlongRec), "3000");
    ASN1_item_release(v, &kZlongRec);
}

TEST(Asn1NativeItems, BigNumbersAreUnsignedMagnitudes) {
    // The content ff would be -1 as a signed INTEGER, yet it is read as 255 and written back as
    // 00ff. The sign bit of the input is thus ignored, and output gets a 00 wherever the top bit
    // is set.
    const struct {
        const char* content;
        const char* hex;
        const char* back;
    } cases[] = {
        {"ff", "FF", "00ff"},
        {"00", "0", "00"},
        {"0100", "0100", "0100"},
        {"00ffffffffffffffffff", "FFFFFFFFFFFFFFFFFF", "00ffffffffffffffffff"},
    };
    for (const ASN1_ITEM_DEF* it : {BIGNUM_item(), CBIGNUM_item()}) {
        for (const auto& c : cases) {
            ASN1_VALUE* v = decode(integer_tlv(c.content), it);
            ASSERT_NE(v, nullptr) << c.content;
            auto* bn = reinterpret_cast<BIGNUM*>(v);
            char* h = BN_bn2hex(bn);
            EXPECT_STREQ(h, c.hex);
            ASN1_STRING holder{};
            // BN_bn2hex allocates the string. Handing it to a holder on the stack lets the library
            // free it along with the holder's contents.
            ASN1_STRING_adopt(&holder, h, 0);
            ASN1_STRING_release_embedded(&holder, 1);
            // Both items decode to the same number; bit 0x4 on the BIGNUM is what sets a CBIGNUM
            // value apart.
            EXPECT_EQ(BN_flag_bits(bn, 0x4) != 0, it == CBIGNUM_item()) << it->name;
            EXPECT_EQ(der_hex(v, it), integer_tlv(c.back));
            ASN1_item_release(v, it);
        }
    }
    // The sign of a big number is not written.
    ASN1_VALUE* v = ASN1_item_create(BIGNUM_item());
    ASSERT_NE(v, nullptr);
    BN_assign_word(reinterpret_cast<BIGNUM*>(v), 5);
    BN_set_sign(reinterpret_cast<BIGNUM*>(v), 1);
    // The number is -5 here, but only its magnitude is encoded, so the DER is the same as for 5.
    EXPECT_EQ(der_hex(v, BIGNUM_item()), "020105");
    ASN1_item_release(v, BIGNUM_item());
}

TEST(Asn1NativeItems, Printers) {
    BIO* mem = BIO_create(BIO_sink_memory());
    int32_t i32 = -5;
    // Above the int32 range: printed as signed it would show as -294967296.
    uint32_t u32 = 4000000000u;
    int64_t i64 = INT64_MIN;
    int32_t lv = -7;
    const ASN1_VALUE* p;
    auto print = [&](const ASN1_ITEM_DEF* it, const ASN1_VALUE** pv) {
        // The printers are called straight from the item's hooks. They get the address of a value
        // pointer, so what p holds has to match the way each item stores its number.
        const auto* hooks = static_cast<const ASN1_PRIM_HOOKS*>(it->hooks);
        return hooks->print(mem, pv, it, 0, nullptr);
    };
    p = reinterpret_cast<const ASN1_VALUE*>(&i32);
    EXPECT_EQ(print(INT32_item(), &p), 1);
    p = reinterpret_cast<const ASN1_VALUE*>(&u32);
    EXPECT_EQ(print(UINT32_item(), &p), 1);
    p = reinterpret_cast<const ASN1_VALUE*>(&i64);
    EXPECT_EQ(print(INT64_item(), &p), 1);
    // A LONG sits in the pointer slot itself, not behind it, so the number is copied over the
    // first bytes of p. From here on p is no usable address and must not be followed.
    std::memcpy(&p, &lv, sizeof lv);
    EXPECT_EQ(print(LONG_item(), &p), 1);
    char buf[128];
    int n = BIO_read_bytes(mem, buf, sizeof buf);
    ASSERT_GT(n, 0);
    // Each printer ends its number with a newline, and the order is that of the calls.
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "-5\n4000000000\n-9223372036854775808\n-7\n");
    BIO_release(mem);
}

}  // namespace
