// OBJECT IDENTIFIER content (X.690 8.19), BIT STRING (8.6) and OCTET STRING.
#include <gtest/gtest.h>

#include <string>

#include "internal/asn1_codec.h"
#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// Converts object identifiers, bit strings and octet strings between text or bytes, their DER form
// and in-memory values, and compares the results as hex. The small helpers turn a result into a
// string: a refused dotted text gives an empty one, and a bit string's content comes from a sizing
// call followed by a writing call. Refusals are checked through the newest entry of the error
// queue, so that check directly follows the failing call. The object tests turn on ownership,
// since known identifiers resolve to shared rows and unknown ones to allocated objects. Objects
// added at run time are shared state, and the test that adds one purges it again.
std::string a2d(const char* text) {
    unsigned char buf[64];
    int n = a2d_ASN1_OBJECT(buf, sizeof buf, text, -1);
    return n > 0 ? to_hex(buf, static_cast<size_t>(n)) : "";
}

TEST(Asn1Object, TextToContent) {
    // The first two arcs share one number: 1 * 40 + 2 = 42 = 2a. Later arcs are written in base
    // 128 with the high bit set on each byte but the last: 840 = 6 * 128 + 72 gives 86 48.
    EXPECT_EQ(a2d("1.2.840.113549"), "2a864886f70d");
    // Under first arc 2 the second may exceed 39: 80 + 999 = 1079 = 8 * 128 + 55, so 88 37.
    EXPECT_EQ(a2d("2.999"), "8837");
    EXPECT_EQ(a2d("2.100.3"), "813403");
    EXPECT_EQ(a2d("0.39"), "27");
    // Under first arc 0 or 1 the second stops at 39. 0.40 would give 40, the same byte as 1.0.
    EXPECT_EQ(a2d("0.40"), "");
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_SECOND_NUMBER_TOO_LARGE);
    EXPECT_EQ(a2d("1 2 3"), a2d("1.2.3"));
    EXPECT_EQ(a2d("1.2."), a2d("1.2"));
    // The first arc is a single digit, so the 2 stands where a separator is expected.
    EXPECT_EQ(a2d("12.3"), "");
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_INVALID_SEPARATOR);
    // An arc of 30 digits, 10^29 + 7, through the big-number path.
    EXPECT_EQ(a2d("1.2.100000000000000000000000000007"), "2a" "a8b1f0bedcedb985f9aa80808007");
}

TEST(Asn1Object, ContentOfAKnownObjectIsTheSharedRow) {
    Bytes der = hex("06092a864886f70d010101");
    const unsigned char* p = der.data();
    ASN1_OBJECT* o = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(p, der.data() + der.size());
    EXPECT_EQ(o->flags, 0);
    // Compares pointers, not contents: the decoder hands out the library's own row instead of a
    // copy.
    EXPECT_EQ(o, OBJ_nid2obj(o->nid));
    EXPECT_NE(o->nid, 0);
    ASN1_OBJECT_destroy(o);  // a shared row survives
    // Reading o after the destroy call works only because it is a shared row; an allocated object
    // would be gone here.
    EXPECT_EQ(OBJ_nid2obj(o->nid)->length, 9);
    // Into a caller's fresh object: it is freed and replaced by the row.
    ASN1_OBJECT* mine = ASN1_OBJECT_new();
    // The first decode moved p to the end of the input, so it has to be set back.
    p = der.data();
    ASSERT_EQ(d2i_ASN1_OBJECT(&mine, &p, static_cast<long>(der.size())), o);
    EXPECT_EQ(mine, o);
}

// Objects added at run time are found before the built-in rows, also for
// content decoded before (and looked up again after) they were added.
TEST(Asn1Object, AddedObjectOfABuiltInOidIsFoundFirst) {
    const Bytes der = hex("06092a864886f70d010101");  // rsaEncryption
    // Decodes afresh with its own cursor on each call, so the lookup runs again each time. A
    // failed decode gives -1, which cannot be confused with 0, the number of an unknown object.
    auto nid_of = [&] {
        const unsigned char* p = der.data();
        ASN1_OBJECT* o = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size()));
        const int nid = o != nullptr ? o->nid : -1;
        ASN1_OBJECT_destroy(o);
        return nid;
    };
    const int builtin = nid_of();
    ASSERT_EQ(builtin, 6);
    EXPECT_EQ(nid_of(), builtin);
    // Skipping two bytes passes the tag and length, leaving the nine content bytes. The twin has
    // the same identifier as the built-in row but a newly reserved number and new names.
    ASN1_OBJECT* twin = ASN1_OBJECT_build(OBJ_reserve_nids(1), der.data() + 2, 9, "tz-rsa-twin", "tz rsa twin");
    ASSERT_NE(twin, nullptr);
    const int added = OBJ_add_object(twin);
    // The lookup below still finds the entry after this, so the table does not depend on the
    // caller's object.
    ASN1_OBJECT_destroy(twin);
    ASSERT_NE(added, 0);
    ASSERT_NE(added, builtin);
    EXPECT_EQ(nid_of(), added);
    // Without the purge, later decodes of this identifier in the same process would keep giving
    // the added number.
    OBJ_added_purge();
    EXPECT_EQ(nid_of(), builtin);
}

TEST(Asn1Object, UnknownContentGivesAFreshObject) {
    Bytes der = hex("06032a0304");
    const unsigned char* p = der.data();
    ASN1_OBJECT* o = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->nid, 0);
    EXPECT_EQ(o->sn, nullptr);
    // Both the record and its bytes are marked as allocated, so destroying the object frees both.
    EXPECT_EQ(o->flags, ASN1_OBJECT_FLAG_DYNAMIC | ASN1_OBJECT_FLAG_DYNAMIC_DATA);
    EXPECT_EQ(to_hex(o->data, static_cast<size_t>(o->length)), "2a0304");
    // Reused for a shorter encoding: the buffer stays.
    const unsigned char* data = o->data;
    Bytes shorter = hex("06022a05");
    p = shorter.data();
    ASSERT_EQ(d2i_ASN1_OBJECT(&o, &p, 4), o);
    EXPECT_EQ(o->data, data);
    // The length has to shrink with the reused buffer, or the old third byte 04 would still count
    // as content.
    EXPECT_EQ(o->length, 2);
    // Round trip through the encoder, into a fresh buffer and at a cursor.
    unsigned char* out = nullptr;
    // A null out makes the encoder allocate, and out is left at the start of the block. With a
    // buffer given, as below, the cursor ends up past the written bytes instead.
    ASSERT_EQ(i2d_ASN1_OBJECT(o, &out), 4);
    EXPECT_EQ(to_hex(out, 4), "06022a05");
    unsigned char buf[4];
    unsigned char* q = buf;
    ASSERT_EQ(i2d_ASN1_OBJECT(o, &q), 4);
    EXPECT_EQ(q, buf + 4);
    EXPECT_EQ(i2d_ASN1_OBJECT(o, nullptr), 4);
    EXPECT_EQ(i2d_ASN1_OBJECT(nullptr, nullptr), 0);
    tamzel_test::Bytes copy(out, out + 4);
    ASN1_STRING_destroy(nullptr);
    ASN1_OBJECT_destroy(o);
    ASN1_OCTET_STRING holder{};
    ASN1_STRING_adopt(&holder, out, 4);  // frees it through the hubs
    // The holder lives on the stack, so its bytes are released but not the record itself.
    ASN1_STRING_release_embedded(&holder, 1);
}

TEST(Asn1Object, BadEncodingsRefused) {
    // In order: an arc padded with a leading 80, an arc whose last byte still has the continuation
    // bit, no content, a wrong tag, a length of five with one byte present, and a tag with no
    // length.
    const struct {
        const char* der;
        int reason;
    } cases[] = {{"0603 2a8001", ASN1_R_INVALID_OBJECT_ENCODING},
                 {"0602 2a86", ASN1_R_INVALID_OBJECT_ENCODING},
                 {"0600", ASN1_R_INVALID_OBJECT_ENCODING},
                 {"0501 2a", ASN1_R_EXPECTING_AN_OBJECT},
                 {"0605 2a", ASN1_R_BAD_OBJECT_HEADER},
                 {"06", ASN1_R_BAD_OBJECT_HEADER}};
    for (const auto& c : cases) {
        Bytes der = hex(c.der);
        const unsigned char* p = der.data();
        EXPECT_EQ(d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size())), nullptr) << c.der;
        // A refusal leaves the cursor at the start of the input.
        EXPECT_EQ(p, der.data());
        EXPECT_EQ(asn1_test::newest_reason(), c.reason) << c.der;
    }
}

TEST(Asn1Object, BuildAndText) {
    const unsigned char content[] = {0x2a, 0x03, 0x04};
    ASN1_OBJECT* o = ASN1_OBJECT_build(0, content, 3, "short", "a long name");
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->sn, "short");
    EXPECT_NE(o->data, content);
    char buf[32];
    EXPECT_EQ(ASN1_OBJECT_to_text(buf, sizeof buf, o), 7);
    EXPECT_STREQ(buf, "1.2.3.4");
    BIO* mem = BIO_create(BIO_sink_memory());
    EXPECT_EQ(i2a_ASN1_OBJECT(mem, o), 7);
    EXPECT_EQ(i2a_ASN1_OBJECT(mem, nullptr), 4);
    ASN1_OBJECT bad{};
    // The continuation bit of 83 promises another byte that never comes, so the second arc has no
    // end.
    const unsigned char unfinished[] = {0x2a, 0x83};
    bad.data = unfinished;
    bad.length = 2;
    // The marker <INVALID> alone is nine characters; a larger count shows that more is written
    // after it.
    EXPECT_GT(i2a_ASN1_OBJECT(mem, &bad), 9);
    char text[128];
    int n = BIO_read_bytes(mem, text, sizeof text);
    ASSERT_GT(n, 20);
    std::string all(text, static_cast<size_t>(n));
    // The three writes pile up in one memory BIO: 7 + 4 + 9 = 20 characters before the rest of the
    // invalid object's output.
    EXPECT_EQ(all.substr(0, 20), "1.2.3.4NULL<INVALID>");
    BIO_release(mem);
    ASN1_OBJECT_destroy(o);
}

std::string bit_content(const ASN1_BIT_STRING* a) {
    int n = asn1_bit_string_to_content(a, nullptr);
    Bytes out(static_cast<size_t>(n));
    unsigned char* p = out.data();
    EXPECT_EQ(asn1_bit_string_to_content(a, &p), n);
    return to_hex(out);
}

TEST(Asn1BitString, ContentFromBytes) {
    // The strings carry no explicit count, so the encoder drops trailing zero bytes and counts the
    // zero bits at the end of the last one. 80 00 becomes 80 with seven unused bits, hence 07 80;
    // 0a = 00001010 ends in one zero bit, hence 01 0a.
    const struct {
        const char* bytes;
        const char* content;
    } cases[] = {{"8000", "0780"}, {"01", "0001"}, {"0000", "00"}, {"", "00"}, {"f0", "04f0"}, {"0a", "010a"}};
    for (const auto& c : cases) {
        ASN1_BIT_STRING* b = ASN1_STRING_type_new(V_ASN1_BIT_STRING);
        Bytes bytes = hex(c.bytes);
        ASN1_BIT_STRING_assign(b, bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(bit_content(b), c.content) << c.bytes;
        ASN1_STRING_destroy(b);
    }
}

TEST(Asn1BitString, ContentToValue) {
    // The first content byte counts the unused bits, and those bits are cleared on reading: 04 f8
    // keeps the upper four bits, f0. A count above 7 is refused, and so is content without the
    // count byte.
    const struct {
        const char* content;
        const char* bytes;  // nullptr: refused
        int unused;
        const char* again;
        int reason;
    } cases[] = {{"05e0", "e0", 5, "05e0", 0},
                 {"04f8", "f0", 4, "04f0", 0},
                 {"00", "", 0, "00", 0},
                 {"0000", "00", 0, "0000", 0},  // explicit count: kept as received
                 {"08ff", nullptr, 0, nullptr, ASN1_R_INVALID_BIT_STRING_BITS_LEFT},
                 {"", nullptr, 0, nullptr, ASN1_R_STRING_TOO_SHORT}};
    for (const auto& c : cases) {
        Bytes in = hex(c.content);
        const unsigned char* p = in.data();
        ASN1_BIT_STRING* keep = ASN1_STRING_type_new(V_ASN1_BIT_STRING);
        // The decoder may write to slot, so keep holds the original pointer for the comparison and
        // for the release on both paths.
        ASN1_BIT_STRING* slot = keep;
        ASN1_BIT_STRING* b = varl_c2i_ASN1_BIT_STRING(&slot, &p, static_cast<long>(in.size()));
        if (c.bytes == nullptr) {
            EXPECT_EQ(b, nullptr) << c.content;
            EXPECT_EQ(slot, keep);
            EXPECT_EQ(asn1_test::newest_reason(), c.reason);
            EXPECT_EQ(asn1_test::newest_function(), "varl_c2i_ASN1_BIT_STRING");
        } else {
            ASSERT_EQ(b, keep) << c.content;
            EXPECT_EQ(to_hex(b->data, static_cast<size_t>(b->length)), c.bytes);
            // The low three bits of flags hold the unused-bit count, and BITS_LEFT marks it as
            // explicit.
            EXPECT_EQ(b->flags, ASN1_STRING_FLAG_BITS_LEFT | c.unused);
            EXPECT_EQ(bit_content(b), c.again);
            EXPECT_EQ(p, in.data() + in.size());
        }
        ASN1_STRING_destroy(keep);
    }
}

TEST(Asn1BitString, NamedBits) {
    ASN1_BIT_STRING* b = ASN1_STRING_type_new(V_ASN1_BIT_STRING);
    EXPECT_EQ(ASN1_BIT_STRING_set_bit(b, 9, 0), 1);  // clearing beyond: nothing allocated
    EXPECT_EQ(b->data, nullptr);
    // Bit 0 is the top bit of the first byte. Bit 9 lies in byte 9 / 8 = 1 under the mask 80 >> 1
    // = 40, so the string grows to 00 40.
    ASSERT_EQ(ASN1_BIT_STRING_set_bit(b, 9, 1), 1);
    EXPECT_EQ(to_hex(b->data, static_cast<size_t>(b->length)), "0040");
    EXPECT_EQ(ASN1_BIT_STRING_test_bit(b, 9), 1);
    EXPECT_EQ(ASN1_BIT_STRING_test_bit(b, 8), 0);
    EXPECT_EQ(ASN1_BIT_STRING_test_bit(b, 100), 0);
    EXPECT_EQ(ASN1_BIT_STRING_test_bit(b, -1), 0);
    EXPECT_EQ(ASN1_BIT_STRING_set_bit(b, -1, 1), 0);
    const unsigned char mask[] = {0x00, 0x40};
    EXPECT_EQ(ASN1_BIT_STRING_within_mask(b, mask, 2), 1);
    EXPECT_EQ(ASN1_BIT_STRING_within_mask(b, mask, 1), 0);  // the mask is shorter than the data
    ASSERT_EQ(ASN1_BIT_STRING_set_bit(b, 0, 1), 1);
    // The bytes are now 80 40, and bit 0 is not allowed by the mask's first byte 00.
    EXPECT_EQ(ASN1_BIT_STRING_within_mask(b, mask, 2), 0);
    ASSERT_EQ(ASN1_BIT_STRING_set_bit(b, 9, 0), 1);
    // Clearing bit 9 leaves 80 00, and the trailing zero byte is dropped.
    EXPECT_EQ(b->length, 1);
    ASSERT_EQ(ASN1_BIT_STRING_set_bit(b, 0, 0), 1);
    EXPECT_EQ(b->length, 0);
    // Setting a bit makes the unused-bit count implicit again.
    b->flags = ASN1_STRING_FLAG_BITS_LEFT | 3;
    ASN1_BIT_STRING_set_bit(b, 1, 1);
    EXPECT_EQ(b->flags, 0);
    // 40 ends in six zero bits, so the count is 6; the old explicit count would have given 03.
    EXPECT_EQ(bit_content(b), "0640");
    // A null string has no bits set, so it fits within the mask.
    EXPECT_EQ(ASN1_BIT_STRING_within_mask(nullptr, mask, 2), 1);
    ASN1_STRING_destroy(b);
}

TEST(Asn1OctetString, CloneCompareAssign) {
    ASN1_OCTET_STRING* a = ASN1_STRING_create();
    ASSERT_EQ(ASN1_OCTET_STRING_assign(a, reinterpret_cast<const unsigned char*>("abc"), 3), 1);
    ASN1_OCTET_STRING* b = ASN1_OCTET_STRING_clone(a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ASN1_OCTET_STRING_compare(a, b), 0);
    ASN1_OCTET_STRING_assign(b, reinterpret_cast<const unsigned char*>("abd"), 3);
    // Changing the clone leaves the source at "abc", which sorts before "abd" at equal length.
    EXPECT_LT(ASN1_OCTET_STRING_compare(a, b), 0);
    ASN1_STRING_destroy(a);
    ASN1_STRING_destroy(b);
}

}  // namespace
