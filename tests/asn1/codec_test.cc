// The template codec: round trips of hand-made types, one fixture per
// decoder refusal, the nesting limits, SET OF order, saved encodings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "tests/asn1/codec_types.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

using namespace codec_types;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// Decodes into a new value that the caller must release. It also checks the pointer rule for every
// test that uses it: on success p stands just past the whole input, on failure it has not moved.
ASN1_VALUE* decode(const std::string& h, const ASN1_ITEM_DEF* it) {
    Bytes in = hex(h);
    const unsigned char* p = in.data();
    ASN1_VALUE* v = ASN1_item_decode(nullptr, &p, static_cast<long>(in.size()), it);
    if (v != nullptr) {
        EXPECT_EQ(p, in.data() + in.size()) << h;
    } else {
        EXPECT_EQ(p, in.data()) << h;
    }
    return v;
}

// Returns the encoding as hex, or "fail:" and the result when nothing was written, so a failure
// shows up in a plain string comparison.
std::string encode(const ASN1_VALUE* v, const ASN1_ITEM_DEF* it) {
    unsigned char* out = nullptr;
    int n = ASN1_item_encode(v, &out, it);
    if (n <= 0)
        return "fail:" + std::to_string(n);
    // A call with a null output only measures, and it must agree with the length of the call that
    // wrote the bytes.
    EXPECT_EQ(ASN1_item_encode(v, nullptr, it), n);
    std::string s = to_hex(out, static_cast<size_t>(n));
    // The library allocated the buffer, so the library must free it: a string on the stack adopts
    // the bytes and its contents are then released.
    ASN1_STRING holder{};
    ASN1_STRING_adopt(&holder, out, n);
    ASN1_STRING_release_embedded(&holder, 1);
    return s;
}

// Searches the whole queue, since one failure can leave several records. It keeps reading after a
// match, so the queue is empty when it returns.
bool queue_has(int reason) {
    unsigned long code;
    bool found = false;
    while ((code = ERR_take_oldest_code()) != 0)
        if (ERR_LIBRARY_ID(code) == ERR_LIB_ASN1 && static_cast<int>(ERR_REASON_ID(code)) == reason)
            found = true;
    return found;
}

// Builds the nesting from the inside out, each pass putting a tag and a length before what is
// there. With tag 30 and an empty inner, two levels give 3000 and then 30023000. The inner text
// must be hex without spaces, because its length is taken as half its characters.
std::string nested(int levels, const char* tag, const char* inner) {
    std::string h = inner;
    for (int i = 0; i < levels; i++) {
        size_t len = h.size() / 2;
        char buf[24];
        // Two hex digits are a valid short length only up to 7f. The deepest use here, 31 empty
        // levels, has an outer length of 60, or 3c.
        std::snprintf(buf, sizeof buf, "%02zx", len);  // short lengths only
        h = std::string(tag) + buf + h;
    }
    return h;
}

TEST(Asn1Codec, DerRoundTripsOfHandMadeTypes) {
    const struct {
        const ASN1_ITEM_DEF* (*item)();
        const char* der;
    } cases[] = {
        // Everything present; the SET OF already in DER order.
        {Record_item, "301d a003020102 020105 010100 8103616263 3106020101020103 8101 07 0500"},
        // OPTIONAL fields absent, DEFAULT TRUE omitted, an empty SET OF, ANY as OTHER.
        {Record_item, "300a 020101 3100 a0 03 020101"},
        // The CHOICE's other alternative and an ANY holding an OBJECT.
        {Record_item, "300d 020101 3100 0401ff 0603 2a0304"},
        {Typed_item, "300a 06052b0e03021a 020107"},
        {Typed_item, "3010 06092a864886f70d010101 a003 040100"},
        {Pair_item, "3006 020100 0201ff"},
        {Either_item, "8102 0080"},
        {ASN1_SEQUENCE_ANY_item, "3006 020101 0101ff"},
        {ASN1_PRINTABLE_item, "0c02 c3a9"},
        {DIRECTORYSTRING_item, "1302 4142"},
    };
    for (const auto& c : cases) {
        ASN1_VALUE* v = decode(c.der, c.item());
        ASSERT_NE(v, nullptr) << c.der;
        // The table's text has spaces for reading; a trip through bytes brings it to the form that
        // encode returns.
        std::string want = to_hex(hex(c.der));
        EXPECT_EQ(encode(v, c.item()), want) << c.der;
        ASN1_item_release(v, c.item());
    }
}

TEST(Asn1Codec, DecodedValuesHoldWhatTheInputSays) {
    auto* r = reinterpret_cast<Record*>(
        decode("301d a003020102 020105 010100 8103616263 3106020101020103 8101 07 0500", Record_item()));
    ASSERT_NE(r, nullptr);
    // The wrapper a003 holds the INTEGER 020102, so version is 2, while the bare 020105 after it
    // is the serial.
    EXPECT_EQ(ASN1_INTEGER_value(r->version), 2);
    EXPECT_EQ(ASN1_INTEGER_value(r->serial), 5);
    EXPECT_EQ(r->ok, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r->label->data), 3), "abc");
    // The input carries only the tag 81 here, so the string's type must come from the field's
    // declaration.
    EXPECT_EQ(r->label->type, V_ASN1_OCTET_STRING);
    ASSERT_EQ(VARNEL_sk_count(r->items), 2);
    ASSERT_NE(r->choice, nullptr);
    // The selector is the index of the chosen alternative; 8101 07 picks number 1 and stores 7 in
    // d.number.
    EXPECT_EQ(r->choice->selector, 1);
    EXPECT_EQ(ASN1_INTEGER_value(r->choice->d.number), 7);
    EXPECT_EQ(r->extra->type, V_ASN1_NULL);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(r), Record_item());

    r = reinterpret_cast<Record*>(decode("300a 020101 3100 a0 03 020101", Record_item()));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->version, nullptr);
    EXPECT_EQ(r->ok, 1);  // the default
    EXPECT_EQ(r->choice, nullptr);
    // The tag a0 is not a universal type, so the ANY keeps the complete encoding, header included:
    // five bytes, not the three inside.
    EXPECT_EQ(r->extra->type, V_ASN1_OTHER);
    EXPECT_EQ(to_hex(r->extra->value.asn1_string->data, 5), "a003020101");
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(r), Record_item());
}

TEST(Asn1Codec, BerFormsReencodeAsDer) {
    const struct {
        const ASN1_ITEM_DEF* (*item)();
        const char* ber;
        const char* der;
    } cases[] = {
        {Pair_item, "3080 020101 020102 0000", "3006020101020102"},
        {ASN1_OCTET_STRING_item, "2480 04024142 040143 0000", "0403414243"},
        {ASN1_OCTET_STRING_item, "2409 0402 4142 2403 040143", "0403414243"},
        {Record_item, "3080 a0800201010000 020105 3180 020103 020101 0000 0500 0000",
         "3012 a003020101 020105 3106020101020103 0500"},
        {ASN1_SET_ANY_item, "3106 020105 020103", "3106020103020105"},
        {ASN1_SET_ANY_item, "3107 04020000 040107", "3107040107 04020000"},
    };
    for (const auto& c : cases) {
        ASN1_VALUE* v = decode(c.ber, c.item());
        ASSERT_NE(v, nullptr) << c.ber;
        // The last row shows how SET OF elements are ordered by their encoded bytes: 040107 goes
        // before 04020000 because the second byte, 01, is less than 02, whatever the contents are.
        EXPECT_EQ(encode(v, c.item()), to_hex(hex(c.der))) << c.ber;
        ASN1_item_release(v, c.item());
    }
    // The collected bytes carry a terminator past their length.
    auto* s = reinterpret_cast<ASN1_STRING*>(decode("2480 04024142 040143 0000", ASN1_OCTET_STRING_item()));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length, 3);
    // data[3] lies past the length of 3 but is still readable and zero, so the joined text "ABC"
    // can also be used as a C string.
    EXPECT_EQ(s->data[3], 0);
    ASN1_STRING_destroy(s);
}

TEST(Asn1Codec, SetOfOrderAndStackOrder) {
    VARNEL_PTR_STACK* sk = VARNEL_sk_create_empty();
    // The values go in as 5 and then 3, out of DER order, so sorted and unsorted output can be
    // told apart. The stack takes each ASN1_TYPE, which in turn takes its INTEGER.
    for (long v : {5L, 3L}) {
        ASN1_TYPE* t = ASN1_TYPE_create();
        ASN1_INTEGER* i = ASN1_INTEGER_create();
        ASN1_INTEGER_assign_long(i, v);
        ASN1_TYPE_assign(t, V_ASN1_INTEGER, i);
        VARNEL_sk_append(sk, t);
    }
    unsigned char* out = nullptr;
    int n = ASN1_SET_ANY_to_der(sk, &out);
    // Two header bytes and two INTEGERs of three bytes each.
    ASSERT_EQ(n, 8);
    EXPECT_EQ(to_hex(out, 8), "3106020103020105");
    // SET OF alone sorts the output and leaves the stack as it was.
    EXPECT_EQ(ASN1_INTEGER_value(static_cast<ASN1_TYPE*>(VARNEL_sk_value(sk, 0))->value.integer), 5);
    unsigned char* seq = nullptr;
    ASSERT_EQ(ASN1_SEQUENCE_ANY_to_der(sk, &seq), 8);
    // SEQUENCE OF keeps the stack's order, 5 before 3, also after the SET OF encoding above has
    // sorted its own output.
    EXPECT_EQ(to_hex(seq, 8), "3006020105020103");
    ASN1_STRING a{}, b{};
    ASN1_STRING_adopt(&a, out, n);
    ASN1_STRING_adopt(&b, seq, 8);
    ASN1_STRING_release_embedded(&a, 1);
    ASN1_STRING_release_embedded(&b, 1);
    // Releasing the stack through its item also frees the elements and the INTEGERs they hold.
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(sk), ASN1_SEQUENCE_ANY_item());
}

// reason must be found somewhere in the queue, not necessarily as the newest record. der is a
// std::string because one input is built by nested().
struct Refusal {
    const ASN1_ITEM_DEF* (*item)();
    std::string der;
    int reason;
};

TEST(Asn1Codec, EachRefusalHasItsReason) {
    // Each input breaks one rule. For example, a005 020101 0500 has a wrapper of 5 bytes whose
    // INTEGER uses 3, leaving 2 over; 3009 with 6 bytes after it claims more than there is; and
    // 0202007f has a leading zero byte that 7f does not need.
    std::vector<Refusal> cases = {
        {ASN1_OCTET_STRING_item, "0480", ASN1_R_BAD_OBJECT_HEADER},
        {ASN1_BOOLEAN_item, "01020000", ASN1_R_BOOLEAN_IS_WRONG_LENGTH},
        {Record_item, "300e a005020101 0500 020101 3100 0500", ASN1_R_EXPLICIT_LENGTH_MISMATCH},
        {Record_item, "300c 8003020101 020101 3100 0500", ASN1_R_EXPLICIT_TAG_NOT_CONSTRUCTED},
        {Pair_item, "3003 020101", ASN1_R_FIELD_MISSING},
        {OptionalAnyFirst_item, "3006 020101 020102", ASN1_R_ILLEGAL_OPTIONAL_ANY},
        {TaggedAny_item, "3003 800101", ASN1_R_ILLEGAL_TAGGED_ANY},
        {Pair_item, "3080 020101 020102", ASN1_R_MISSING_EOC},
        {DIRECTORYSTRING_item, "800141", ASN1_R_MSTRING_NOT_UNIVERSAL},
        {ASN1_PRINTABLE_item, "020101", ASN1_R_MSTRING_WRONG_TAG},
        {Either_item, "0101ff", ASN1_R_NO_MATCHING_CHOICE_TYPE},
        {ASN1_NULL_item, "050100", ASN1_R_NULL_IS_WRONG_LENGTH},
        {Pair_item, "3009 020101 020102 020103", ASN1_R_SEQUENCE_LENGTH_MISMATCH},
        {Pair_item, "1006 020101 020102", ASN1_R_SEQUENCE_NOT_CONSTRUCTED},
        {Pair_item, "3009 020101 020102", ASN1_R_TOO_LONG},
        {ASN1_SEQUENCE_item, "1000", ASN1_R_TYPE_NOT_CONSTRUCTED},
        {Pair_item, "3007 0000 020101 020102", ASN1_R_UNEXPECTED_EOC},
        {ASN1_ANY_item, "2000", ASN1_R_UNEXPECTED_EOC},  // universal tag 0 is no value
        {ASN1_SET_ANY_item, "3102 2000", ASN1_R_UNEXPECTED_EOC},
        {Typed_item, "3008 06032a0304 020101", ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE},
        {ASN1_INTEGER_item, "040100", ASN1_R_WRONG_TAG},
        {ASN1_INTEGER_item, "2203 020101", ASN1_R_TYPE_NOT_PRIMITIVE},
        {ASN1_OCTET_STRING_item, nested(7, "24", "040141"), ASN1_R_NESTED_ASN1_STRING},
        {ASN1_BMPSTRING_item, "1e0141", ASN1_R_BMPSTRING_IS_WRONG_LENGTH},
        {ASN1_UNIVERSALSTRING_item, "1c020041", ASN1_R_UNIVERSALSTRING_IS_WRONG_LENGTH},
        {ASN1_INTEGER_item, "0200", ASN1_R_ILLEGAL_ZERO_CONTENT},
        {ASN1_INTEGER_item, "0202007f", ASN1_R_ILLEGAL_PADDING},
        {Nest_item, "3003 020101", ASN1_R_WRONG_TAG},  // the last field is never optional
    };
    for (const auto& c : cases) {
        // Without this, a record left by an earlier case could satisfy the check below.
        ERR_empty_queue();
        ASN1_VALUE* v = decode(c.der, c.item());
        EXPECT_EQ(v, nullptr) << c.der;
        EXPECT_TRUE(queue_has(c.reason)) << c.der << " reason " << c.reason;
    }
    // No input at all.
    const unsigned char* p = nullptr;
    unsigned char none = 0;
    // The pointer refers to a real byte while the length is 0, so the refusal comes from the
    // length and not from a null pointer.
    p = &none;
    EXPECT_EQ(ASN1_item_decode(nullptr, &p, 0, Pair_item()), nullptr);
    EXPECT_TRUE(queue_has(ASN1_R_TOO_SMALL));
}

TEST(Asn1Codec, TemplateOptionsOnTheWrongItems) {
    Bytes in = hex("3003020101");
    const unsigned char* p = in.data();
    ASN1_VALUE* v = nullptr;
    // The cache carries state, such as the depth, from one call to the next, so it is cleared
    // before each separate decode in this test.
    ASN1_HEADER_CACHE cache{};
    ERR_empty_queue();
    // Tag 0 of the context-specific class asks for an implicit tag, which this item does not
    // accept from outside.
    EXPECT_EQ(ASN1_item_decode_tagged(&v, &p, 5, ASN1_SEQUENCE_ANY_item(), 0, V_ASN1_CONTEXT_SPECIFIC, 0, &cache), 0);
    EXPECT_TRUE(queue_has(ASN1_R_ILLEGAL_OPTIONS_ON_ITEM_TEMPLATE));
    cache = {};
    // A CHOICE has no tag of its own that an implicit tag could replace, so the same request is
    // refused here with another reason.
    EXPECT_EQ(ASN1_item_decode_tagged(&v, &p, 5, Either_item(), 0, V_ASN1_CONTEXT_SPECIFIC, 0, &cache), 0);
    EXPECT_TRUE(queue_has(ASN1_R_BAD_TEMPLATE));
    // An optional CHOICE that matches nothing is absent and leaves no value.
    Bytes b = hex("0101ff");
    p = b.data();
    cache = {};
    // Tag -1 asks for no retagging and the 1 marks the value as optional. The result -1 means
    // absent, which differs from 0, a failure; the input must stay unread for whatever field comes
    // next.
    EXPECT_EQ(ASN1_item_decode_tagged(&v, &p, 3, Either_item(), -1, 0, 1, &cache), -1);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(p, b.data());
}

TEST(Asn1Codec, NestingLimitIsThirty) {
    ASN1_VALUE* v = decode(nested(30, "30", ""), Nest_item());
    ASSERT_NE(v, nullptr);
    int depth = 0;
    // Counts one Nest for each SEQUENCE. The innermost 3000 is empty, so its next is null and the
    // walk ends at 30.
    for (auto* n = reinterpret_cast<Nest*>(v); n != nullptr; n = n->next)
        depth++;
    EXPECT_EQ(depth, 30);
    ASN1_item_release(v, Nest_item());
    EXPECT_EQ(decode(nested(31, "30", ""), Nest_item()), nullptr);
    // Each level adds its own record, so the reason is read from a decode
    // that continues a count of 25, as an external type's nested decode does.
    Bytes six = hex(nested(6, "30", ""));
    const unsigned char* p = six.data();
    ASN1_VALUE* slot = nullptr;
    ASN1_HEADER_CACHE cache{};
    // Starting at 25, six more levels reach 31 and fail, while the five levels decoded further
    // down reach exactly 30 and pass.
    cache.depth = 25;
    ERR_empty_queue();
    EXPECT_EQ(ASN1_item_decode_tagged(&slot, &p, static_cast<long>(six.size()), Nest_item(), -1, 0, 0, &cache), 0);
    EXPECT_EQ(slot, nullptr);
    const char* data = nullptr;
    int flags = 0;
    bool seen = false;
    unsigned long code;
    // The text is fetched together with its code, so it is sure to belong to the record whose
    // reason matched.
    while ((code = ERR_take_oldest_line_data(nullptr, nullptr, &data, &flags)) != 0)
        if (ERR_REASON_ID(code) == ASN1_R_NESTED_TOO_DEEP) {
            seen = true;
            EXPECT_STREQ(data, "Type=NEST");
        }
    EXPECT_TRUE(seen);
    Bytes five = hex(nested(5, "30", ""));
    p = five.data();
    cache = {};
    cache.depth = 25;
    EXPECT_EQ(ASN1_item_decode_tagged(&slot, &p, static_cast<long>(five.size()), Nest_item(), -1, 0, 0, &cache), 1);
    ASN1_item_release(slot, Nest_item());
    // Constructed strings: five levels below the outermost are allowed.
    auto* s = reinterpret_cast<ASN1_STRING*>(decode(nested(7, "24", "040141"), ASN1_OCTET_STRING_item()));
    EXPECT_EQ(s, nullptr);
    s = reinterpret_cast<ASN1_STRING*>(decode(nested(6, "24", "040141"), ASN1_OCTET_STRING_item()));
    ASSERT_NE(s, nullptr);
    // Six constructed levels, the outermost and five below it, around one primitive string; the
    // single byte 41 is all that remains.
    EXPECT_EQ(s->length, 1);
    ASN1_STRING_destroy(s);
}

TEST(Asn1Codec, FailedDecodeLeavesTheCallersValue) {
    auto* pair = reinterpret_cast<Pair*>(decode("3006 020101 020102", Pair_item()));
    ASSERT_NE(pair, nullptr);
    ASN1_VALUE* slot = reinterpret_cast<ASN1_VALUE*>(pair);
    // The first field, 3, is valid and the second has the wrong tag, so the failure comes after
    // part of the new value was read. The caller's pair must still hold 1.
    Bytes bad = hex("3006 020103 0401ff");
    const unsigned char* p = bad.data();
    EXPECT_EQ(ASN1_item_decode(&slot, &p, static_cast<long>(bad.size()), Pair_item()), nullptr);
    EXPECT_EQ(slot, reinterpret_cast<ASN1_VALUE*>(pair));
    EXPECT_EQ(p, bad.data());
    EXPECT_EQ(ASN1_INTEGER_value(pair->a), 1);
    Bytes good = hex("3006 020107 020108");
    p = good.data();
    ASSERT_NE(ASN1_item_decode(&slot, &p, static_cast<long>(good.size()), Pair_item()), nullptr);
    // Read through slot and not pair, since a successful decode may have replaced the object that
    // pair points to.
    EXPECT_EQ(ASN1_INTEGER_value(reinterpret_cast<Pair*>(slot)->a), 7);
    ASN1_item_release(slot, Pair_item());
}

TEST(Asn1Codec, SavedEncodingIsReusedUntilModified) {
    // Not DER (long-form length): written back as received while unmodified.
    auto* k = reinterpret_cast<Kept*>(decode("308103 020105", Kept_item()));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->refs, 1);
    EXPECT_EQ(encode(reinterpret_cast<ASN1_VALUE*>(k), Kept_item()), "308103020105");
    // Marks the saved bytes as out of date by hand, so the encoder has to build from the fields
    // and the length 8103 becomes the DER form 03.
    k->enc.modified = 1;
    EXPECT_EQ(encode(reinterpret_cast<ASN1_VALUE*>(k), Kept_item()), "3003020105");
    // Two references: the first release only counts down.
    ASN1_VALUE* v = reinterpret_cast<ASN1_VALUE*>(k);
    // Adds one reference and returns the new count, 2.
    EXPECT_EQ(varl_asn1_do_lock(&v, 1, Kept_item()), 2);
    ASN1_item_release(v, Kept_item());
    // Reading k is still valid because one reference is left; the second release frees the record.
    EXPECT_EQ(k->refs, 1);
    ASN1_item_release(v, Kept_item());
}

TEST(Asn1Codec, EncoderRules) {
    // A mandatory field without a value fails the whole encoding.
    Pair* p = reinterpret_cast<Pair*>(ASN1_item_create(Pair_item()));
    ASSERT_NE(p, nullptr);
    ASN1_INTEGER_assign_long(p->a, 1);
    ASN1_INTEGER_assign_long(p->b, 2);
    EXPECT_EQ(encode(reinterpret_cast<ASN1_VALUE*>(p), Pair_item()), "3006020101020102");
    ASN1_INTEGER_destroy(p->b);
    // The field is cleared once its INTEGER is destroyed. The encoder then sees it as missing, and
    // the release of the record below does not free it a second time.
    p->b = nullptr;
    ERR_empty_queue();
    EXPECT_EQ(ASN1_item_encode(reinterpret_cast<ASN1_VALUE*>(p), nullptr, Pair_item()), -1);
    EXPECT_TRUE(queue_has(ASN1_R_ILLEGAL_ZERO_CONTENT));
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(p), Pair_item());

    // A CHOICE without a selection writes nothing; DEFAULT TRUE is omitted.
    Either* e = reinterpret_cast<Either*>(ASN1_item_create(Either_item()));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->selector, -1);
    // No selection gives a length of 0, not the -1 of the missing mandatory field above, although
    // both leave nothing written.
    EXPECT_EQ(ASN1_item_encode(reinterpret_cast<ASN1_VALUE*>(e), nullptr, Either_item()), 0);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(e), Either_item());

    // An empty ANY is omitted, never read.
    ASN1_TYPE* t = ASN1_TYPE_create();
    EXPECT_EQ(t->type, -1);
    EXPECT_EQ(ASN1_TYPE_to_der(t, nullptr), 0);
    ASN1_TYPE_destroy(t);

    // Streaming asked for: the NDEF SEQUENCE and its streamed field go indefinite.
    Streamed* s = reinterpret_cast<Streamed*>(ASN1_item_create(Streamed_item()));
    ASSERT_NE(s, nullptr);
    // The record takes over the string, which is freed along with it at the end.
    s->body = ASN1_OCTET_STRING_create();
    ASN1_OCTET_STRING_assign(s->body, reinterpret_cast<const unsigned char*>("hi"), 2);
    EXPECT_EQ(encode(reinterpret_cast<ASN1_VALUE*>(s), Streamed_item()), "3006a00404026869");
    unsigned char* out = nullptr;
    int n = ASN1_item_encode_indefinite(reinterpret_cast<ASN1_VALUE*>(s), &out, Streamed_item());
    ASSERT_GT(n, 0);
    // The SEQUENCE and the a0 wrapper both have length 80, so two end marks of 0000 follow, the
    // first for the wrapper. The OCTET STRING inside keeps its definite length, 0402.
    EXPECT_EQ(to_hex(out, static_cast<size_t>(n)), "3080a080040268690000" "0000");
    ASN1_STRING holder{};
    ASN1_STRING_adopt(&holder, out, n);
    ASN1_STRING_release_embedded(&holder, 1);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(s), Streamed_item());
}

TEST(Asn1Codec, EventCallbacks) {
    Bytes in = hex("3006 020101 020102");
    for (int ev : {ASN1_EVENT_DECODE_BEFORE, ASN1_EVENT_DECODE_AFTER}) {
        // One bit for each event makes the type's callback refuse that event. The mask is shared
        // state, so it has to be set before each step.
        refusing_events = 1 << ev;
        ERR_empty_queue();
        const unsigned char* p = in.data();
        EXPECT_EQ(ASN1_item_decode(nullptr, &p, 8, Refusing_item()), nullptr);
        EXPECT_TRUE(queue_has(ASN1_R_AUX_ERROR));
    }
    refusing_events = 1 << ASN1_EVENT_NEW_BEFORE;
    EXPECT_EQ(ASN1_item_create(Refusing_item()), nullptr);
    refusing_events = 1 << ASN1_EVENT_ENCODE_BEFORE;
    const unsigned char* p = in.data();
    refusing_events = 0;
    ASN1_VALUE* v = ASN1_item_decode(nullptr, &p, 8, Refusing_item());
    ASSERT_NE(v, nullptr);
    refusing_events = 1 << ASN1_EVENT_ENCODE_BEFORE;
    // A refusal before encoding gives 0, not a negative result.
    EXPECT_EQ(ASN1_item_encode(v, nullptr, Refusing_item()), 0);
    // Cleared before the release, so that no refusal carries over into it or into later uses of
    // the type.
    refusing_events = 0;
    ASN1_item_release(v, Refusing_item());
}

TEST(Asn1Universal, Items) {
    int* null = ASN1_NULL_create();
    // A NULL has no content, so its value is the marker pointer 1 and not an object: it must not
    // be dereferenced, and there is nothing to free. Decoding 0500 gives the same marker.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(null), 1u);
    Bytes in = hex("0500");
    const unsigned char* p = in.data();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ASN1_NULL_from_der(nullptr, &p, 2)), 1u);
    ASN1_OCTET_STRING* o = ASN1_OCTET_STRING_create();
    EXPECT_EQ(o->type, V_ASN1_OCTET_STRING);
    EXPECT_EQ(o->length, 0);
    ASN1_OCTET_STRING_destroy(o);
    auto* s = reinterpret_cast<ASN1_STRING*>(decode("0c0141", ASN1_PRINTABLE_item()));
    ASSERT_NE(s, nullptr);
    // The item accepts several string types, and the value records the one in the input: tag 0c
    // gives a UTF8String.
    EXPECT_EQ(s->type, V_ASN1_UTF8STRING);
    ASN1_PRINTABLE_destroy(s);
    ASN1_TYPE* t = reinterpret_cast<ASN1_TYPE*>(decode("a003020101", ASN1_ANY_item()));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, V_ASN1_OTHER);
    EXPECT_EQ(t->value.asn1_string->length, 5);
    ASN1_TYPE_destroy(t);
    t = reinterpret_cast<ASN1_TYPE*>(decode("0101ff", ASN1_ANY_item()));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->value.boolean, 255);
    ASN1_TYPE_destroy(t);
    // BER BOOLEAN keeps its byte (not DER on the way out).
    t = reinterpret_cast<ASN1_TYPE*>(decode("010101", ASN1_ANY_item()));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->value.boolean, 1);
    EXPECT_EQ(encode(reinterpret_cast<ASN1_VALUE*>(t), ASN1_ANY_item()), "010101");
    ASN1_TYPE_destroy(t);
}

TEST(Asn1Any, AssignCopyCompare) {
    ASN1_TYPE* a = ASN1_TYPE_create();
    ASN1_TYPE* b = ASN1_TYPE_create();
    EXPECT_EQ(ASN1_TYPE_get_kind(a), 0);
    // For a BOOLEAN the pointer only says true or false. Any non-null one, here a itself, gives
    // 255 and is not kept; null gives false.
    ASN1_TYPE_assign(a, V_ASN1_BOOLEAN, a);
    EXPECT_EQ(a->value.boolean, 255);
    EXPECT_EQ(ASN1_TYPE_get_kind(a), 1);
    ASN1_TYPE_assign(b, V_ASN1_BOOLEAN, nullptr);
    EXPECT_NE(ASN1_TYPE_compare(a, b), 0);
    ASN1_TYPE_assign(a, V_ASN1_NULL, nullptr);
    ASN1_TYPE_assign(b, V_ASN1_NULL, nullptr);
    EXPECT_EQ(ASN1_TYPE_get_kind(a), 5);
    EXPECT_EQ(ASN1_TYPE_compare(a, b), 0);
    ASN1_TYPE_assign(a, V_ASN1_OCTET_STRING, nullptr);
    // The type is set but no value is attached, so the kind is reported as 0, just as for the
    // empty ANY at the start.
    EXPECT_EQ(ASN1_TYPE_get_kind(a), 0);
    ASN1_OCTET_STRING* o = ASN1_OCTET_STRING_create();
    ASN1_OCTET_STRING_assign(o, reinterpret_cast<const unsigned char*>("x"), 1);
    // Both calls copy o, so a and b hold separate strings and o is still the test's to destroy.
    ASSERT_EQ(ASN1_TYPE_assign_copy(a, V_ASN1_OCTET_STRING, o), 1);
    ASSERT_EQ(ASN1_TYPE_assign_copy(b, V_ASN1_OCTET_STRING, o), 1);
    EXPECT_EQ(ASN1_TYPE_compare(a, b), 0);
    ASSERT_EQ(ASN1_TYPE_assign_copy(b, V_ASN1_OBJECT, OBJ_nid2obj(64)), 1);
    // Different types compare as -1 whatever their contents, and so does a comparison with null.
    EXPECT_EQ(ASN1_TYPE_compare(a, b), -1);
    EXPECT_EQ(ASN1_TYPE_compare(a, nullptr), -1);
    ASN1_OCTET_STRING_destroy(o);

    // A SEQUENCE carried as its encoding, replaced without a leak.
    Pair* p = reinterpret_cast<Pair*>(decode("3006 020101 020102", Pair_item()));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(ASN1_TYPE_encode_sequence(Pair_item(), p, &a), a);
    // The second call finds a already holding an encoding; it must replace that and return the
    // same object.
    ASSERT_EQ(ASN1_TYPE_encode_sequence(Pair_item(), p, &a), a);
    EXPECT_EQ(a->type, V_ASN1_SEQUENCE);
    auto* back = static_cast<Pair*>(ASN1_TYPE_decode_sequence(Pair_item(), a));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ASN1_INTEGER_value(back->b), 2);
    // b holds an OBJECT at this point, and a value that is not a SEQUENCE must give null.
    EXPECT_EQ(ASN1_TYPE_decode_sequence(Pair_item(), b), nullptr);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(back), Pair_item());
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(p), Pair_item());
    ASN1_TYPE_destroy(a);
    ASN1_TYPE_destroy(b);
}

}  // namespace
