// A string whose length is known when it is made keeps short bytes in its
// own block: decoded values and copies. Such bytes behave as bytes of their
// own in every operation on the record (set shorter and longer, copy, take
// over new bytes, grow bit by bit, release), at every length around the
// limit of that room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/mem.h"
#include "support/alloc_watch.h"
#include "support/hex.h"
#include "varnel/asn1.h"
#include "varnel/stack.h"

namespace {

using tamzel_test::Bytes;

// A DER header for a primitive or constructed element.
Bytes header(int tag, size_t len) {
    Bytes h{static_cast<unsigned char>(tag)};
    if (len < 0x80) {
        h.push_back(static_cast<unsigned char>(len));
    } else if (len < 0x100) {
        h.insert(h.end(), {0x81, static_cast<unsigned char>(len)});
    } else {
        h.insert(h.end(), {0x82, static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)});
    }
    return h;
}

Bytes element(int tag, const Bytes& content) {
    Bytes e = header(tag, content.size());
    e.insert(e.end(), content.begin(), content.end());
    return e;
}

Bytes text_of(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>('a' + i % 26);
    return b;
}

std::string str(const ASN1_STRING* s) { return std::string(reinterpret_cast<const char*>(s->data), s->length); }

const size_t kLengths[] = {0, 1, 7, 8, 9, 23, 24, 25, 100, 254, 255, 256, 257, 258, 300};

TEST(Asn1StringBytes, DecodedValuesOfEveryLengthRoundTripAndEdit) {
    for (size_t n : kLengths) {
        SCOPED_TRACE(n);
        // A SEQUENCE of a UTF8String, a PrintableString, an INTEGER, a BIT
        // STRING and an OCTET STRING, each with n content bytes (the INTEGER
        // and BIT STRING at least one).
        const Bytes text = text_of(n);
        Bytes integer = text;
        if (integer.empty()) integer.push_back(0);
        integer[0] = 0x01;
        Bytes bits{0x00};
        bits.insert(bits.end(), text.begin(), text.end());
        Bytes body;
        for (const Bytes& e : {element(V_ASN1_UTF8STRING, text), element(V_ASN1_PRINTABLESTRING, text),
                               element(V_ASN1_INTEGER, integer), element(V_ASN1_BIT_STRING, bits),
                               element(V_ASN1_OCTET_STRING, text)})
            body.insert(body.end(), e.begin(), e.end());
        const Bytes der = element(V_ASN1_SEQUENCE | V_ASN1_CONSTRUCTED, body);

        const unsigned char* p = der.data();
        VARNEL_PTR_STACK* seq = ASN1_SEQUENCE_ANY_from_der(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(seq, nullptr);
        ASSERT_EQ(VARNEL_sk_count(seq), 5);
        unsigned char* out = nullptr;
        const int len = ASN1_SEQUENCE_ANY_to_der(seq, &out);
        ASSERT_GT(len, 0);
        EXPECT_EQ(Bytes(out, out + len), der);
        VARL_free(out);

        auto value = [&](int i) { return static_cast<ASN1_TYPE*>(VARNEL_sk_value(seq, i))->value.asn1_string; };
        ASN1_STRING* utf8 = value(0);
        EXPECT_EQ(str(utf8), std::string(text.begin(), text.end()));
        EXPECT_EQ(utf8->data[n], 0);  // the terminator after the bytes
        EXPECT_EQ(Bytes(value(2)->data, value(2)->data + value(2)->length), integer);
        EXPECT_EQ(value(3)->length, static_cast<int>(n));
        EXPECT_EQ(str(value(4)), std::string(text.begin(), text.end()));

        // Shorter keeps the buffer; as long or longer moves the bytes.
        unsigned char* was = utf8->data;
        ASSERT_EQ(ASN1_STRING_set(utf8, "xy", n >= 3 ? 2 : 0), 1);
        if (n >= 3) {
            EXPECT_EQ(utf8->data, was);
            EXPECT_EQ(str(utf8), "xy");
        }
        const std::string longer(n + 5, 'q');
        ASSERT_EQ(ASN1_STRING_set(utf8, longer.data(), static_cast<int>(longer.size())), 1);
        EXPECT_EQ(str(utf8), longer);
        EXPECT_EQ(utf8->data[longer.size()], 0);

        // A string of the value's length set without bytes keeps the old
        // ones, as a reallocation would.
        ASN1_STRING* printable = value(1);
        ASSERT_EQ(ASN1_STRING_set(printable, nullptr, static_cast<int>(n) + 3), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(printable->data), n), std::string(text.begin(), text.end()));

        // Copies, both ways, and new bytes taken over.
        ASN1_STRING* copy = ASN1_STRING_clone(value(2));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(ASN1_STRING_compare(copy, value(2)), 0);
        EXPECT_EQ(copy->data[copy->length], 0);
        ASSERT_EQ(ASN1_STRING_copy_into(value(2), utf8), 1);
        EXPECT_EQ(str(value(2)), longer);
        auto* fresh = static_cast<unsigned char*>(VARL_malloc(3));
        ASSERT_NE(fresh, nullptr);
        fresh[0] = 'n', fresh[1] = 'e', fresh[2] = 'w';
        ASN1_STRING_adopt(copy, fresh, 3);
        EXPECT_EQ(str(copy), "new");
        ASN1_STRING_destroy(copy);

        // A bit set past the end grows the bit string; the bits before stay.
        ASN1_BIT_STRING* b = value(3);
        const Bytes before(b->data, b->data + b->length);
        ASSERT_EQ(ASN1_BIT_STRING_set_bit(b, static_cast<int>(n) * 8 + 20, 1), 1);
        ASSERT_EQ(b->length, static_cast<int>(n) + 3);
        EXPECT_EQ(Bytes(b->data, b->data + n), before);
        EXPECT_EQ(ASN1_BIT_STRING_test_bit(b, static_cast<int>(n) * 8 + 20), 1);

        VARNEL_sk_release_all(seq, reinterpret_cast<void (*)(void*)>(ASN1_TYPE_destroy));
    }
}

// Copies keep the source's bytes, type and flags but the embedded bit, at
// every length, and a copy of a value without bytes has none to read.
TEST(Asn1StringBytes, ClonesOfEveryLength) {
    for (size_t n : kLengths) {
        SCOPED_TRACE(n);
        ASN1_STRING* s = ASN1_STRING_type_new(V_ASN1_IA5STRING);
        ASSERT_NE(s, nullptr);
        const Bytes text = text_of(n);
        ASSERT_EQ(ASN1_STRING_set(s, text.data(), static_cast<int>(n)), 1);
        s->flags = ASN1_STRING_FLAG_MSTRING | ASN1_STRING_FLAG_EMBED;
        ASN1_STRING* c = ASN1_STRING_clone(s);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->type, V_ASN1_IA5STRING);
        EXPECT_EQ(c->flags, ASN1_STRING_FLAG_MSTRING);
        EXPECT_EQ(ASN1_STRING_compare(c, s), 0);
        EXPECT_EQ(c->data[n], 0);
        ASN1_STRING* cc = ASN1_STRING_clone(c);
        ASSERT_NE(cc, nullptr);
        ASSERT_EQ(ASN1_STRING_set(cc, "0123456789", 10), 1);
        EXPECT_EQ(str(cc), "0123456789");
        ASN1_STRING_destroy_cleansed(cc);
        ASN1_STRING_destroy(c);
        s->flags = 0;
        ASN1_STRING_destroy(s);
    }
}

// What the room saves: a short decoded value is one block, a long one two;
// character strings and octet strings alike.
TEST(Asn1StringBytes, AShortDecodedValueIsOneBlock) {
    struct Kind {
        int tag;
        ASN1_STRING* (*from_der)(ASN1_STRING**, const unsigned char**, long);
        void (*destroy)(ASN1_STRING*);
    };
    const Kind kinds[] = {{V_ASN1_UTF8STRING, ASN1_UTF8STRING_from_der, ASN1_UTF8STRING_destroy},
                          {V_ASN1_OCTET_STRING, ASN1_OCTET_STRING_from_der, ASN1_OCTET_STRING_destroy}};
    tamzel_test::AllocWatch w;
    tamzel_test::in_watched_opener(w, [&] {
        for (const Kind& k : kinds) {
            for (size_t n : {size_t{10}, size_t{300}}) {
                SCOPED_TRACE(k.tag);
                const Bytes der = element(k.tag, text_of(n));
                const size_t blocks = w.live.size();
                const unsigned char* p = der.data();
                ASN1_STRING* s = k.from_der(nullptr, &p, static_cast<long>(der.size()));
                ASSERT_NE(s, nullptr);
                EXPECT_EQ(w.live.size() - blocks, n < 100 ? 1u : 2u) << n;
                EXPECT_EQ(str(s), std::string(reinterpret_cast<const char*>(der.data()) + (der.size() - n), n));
                k.destroy(s);
                EXPECT_EQ(w.live.size(), blocks);
            }
        }
    });
}

}  // namespace
