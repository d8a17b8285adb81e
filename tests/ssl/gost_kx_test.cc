// The GOST key-exchange message: its DER form both ways, the optional
// opaque blob, and the inputs the decoder refuses.
#include <gtest/gtest.h>

#include <vector>

#include "internal/mem.h"
#include "varnel/asn1.h"
#include "varnel/err.h"
#include "varnel/ssl.h"

namespace {

using Bytes = std::vector<unsigned char>;

// SEQUENCE { kxBlob SEQUENCE { INTEGER 5 } }
const Bytes kPlain = {0x30, 0x05, 0x30, 0x03, 0x02, 0x01, 0x05};
// ... with opaqueBlob OCTET STRING "ab"
const Bytes kWithOpaque = {0x30, 0x09, 0x30, 0x03, 0x02, 0x01, 0x05, 0x04, 0x02, 0x61, 0x62};

Bytes encode(const GOST_KX_MESSAGE* m) {
    unsigned char* out = nullptr;
    const int n = GOST_KX_MESSAGE_encode(m, &out);
    Bytes b;
    if (n > 0) b.assign(out, out + n);
    VARL_free(out);
    return b;
}

TEST(GostKxMessage, DecodesBothFormsAndEncodesThemBack) {
    for (const Bytes* der : {&kPlain, &kWithOpaque}) {
        const unsigned char* p = der->data();
        GOST_KX_MESSAGE* m = GOST_KX_MESSAGE_decode(nullptr, &p, static_cast<long>(der->size()));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(p, der->data() + der->size());
        ASSERT_NE(m->kxBlob, nullptr);
        EXPECT_EQ(ASN1_TYPE_get_kind(m->kxBlob), V_ASN1_SEQUENCE);
        EXPECT_EQ(m->opaqueBlob != nullptr, der == &kWithOpaque);
        if (m->opaqueBlob != nullptr) {
            EXPECT_EQ(ASN1_TYPE_get_kind(m->opaqueBlob), V_ASN1_OCTET_STRING);
        }
        EXPECT_EQ(encode(m), *der);
        GOST_KX_MESSAGE_release(m);
    }
}

TEST(GostKxMessage, CreatedMessageEncodesItsBlob) {
    GOST_KX_MESSAGE* m = GOST_KX_MESSAGE_create();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->opaqueBlob, nullptr);  // the optional field starts absent
    const unsigned char inner[] = {0x30, 0x03, 0x02, 0x01, 0x05};
    const unsigned char* p = inner;
    ASN1_TYPE_destroy(m->kxBlob);
    m->kxBlob = ASN1_TYPE_from_der(nullptr, &p, sizeof inner);
    ASSERT_NE(m->kxBlob, nullptr);
    EXPECT_EQ(encode(m), kPlain);
    EXPECT_EQ(GOST_KX_MESSAGE_encode(m, nullptr), static_cast<int>(kPlain.size()));
    GOST_KX_MESSAGE_release(m);
    GOST_KX_MESSAGE_release(nullptr);
}

// No kxBlob, a cut-off message, a length beyond the input, and a
// message that is not a SEQUENCE are all refused.
TEST(GostKxMessage, RefusesMalformedInput) {
    const Bytes cases[] = {
        {0x30, 0x00},
        {0x30, 0x05, 0x30, 0x03, 0x02, 0x01},
        {0x30, 0x07, 0x30, 0x03, 0x02, 0x01, 0x05},
        {0x31, 0x05, 0x30, 0x03, 0x02, 0x01, 0x05},
    };
    for (const Bytes& der : cases) {
        const unsigned char* p = der.data();
        EXPECT_EQ(GOST_KX_MESSAGE_decode(nullptr, &p, static_cast<long>(der.size())), nullptr)
            << "case of " << der.size() << " bytes, second byte " << int{der[1]};
        EXPECT_EQ(p, der.data());
        EXPECT_NE(ERR_take_oldest_code(), 0u);
        ERR_empty_queue();
    }
}

}  // namespace
