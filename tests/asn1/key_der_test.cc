// Private and public keys to and from DER through test key types: the
// traditional form of a key type and PKCS#8 (RFC 5208) as its fallback,
// type detection from the shape of the encoding, and a provider stand-in
// behind the decoder and encoder chains.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/err.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_seam.h"
#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/crypto.h"
#include "varnel/err.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"

namespace {

using asn1_test::newest_reason;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

const int kAsn1Lib = static_cast<int>(ERR_REASON_ID(ERR_R_ASN1_LIB));

// Key data of the test types: one OCTET STRING, the secret.
ASN1_OCTET_STRING* secret_of(const EVP_PKEY* k) { return static_cast<ASN1_OCTET_STRING*>(k->pkey); }
std::string secret_hex(const EVP_PKEY* k) {
    const ASN1_OCTET_STRING* s = secret_of(k);
    return s != nullptr ? to_hex(Bytes(s->data, s->data + s->length)) : "";
}
void set_secret(EVP_PKEY* k, const unsigned char* p, int n) {
    ASN1_OCTET_STRING_destroy(secret_of(k));
    k->pkey = ASN1_OCTET_STRING_create();
    ASN1_STRING_set(secret_of(k), p, n);
}
void key_free(EVP_PKEY* k) { ASN1_OCTET_STRING_destroy(secret_of(k)); }

// Traditional form: the secret as a DER OCTET STRING.
int old_decode(EVP_PKEY* k, const unsigned char** pp, int len) {
    ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_from_der(nullptr, pp, len);
    if (s == nullptr)
        return 0;
    ASN1_OCTET_STRING_destroy(secret_of(k));
    k->pkey = s;
    return 1;
}
int old_encode(const EVP_PKEY* k, unsigned char** pp) { return ASN1_OCTET_STRING_to_der(secret_of(k), pp); }

// PKCS#8 form: the secret is the private-key octets.
int p8_decode(EVP_PKEY* k, const PKCS8_PRIV_KEY_INFO* p8) {
    const unsigned char* p;
    int n;
    PKCS8_PRIV_KEY_INFO_read(nullptr, &p, &n, nullptr, p8);
    set_secret(k, p, n);
    return 1;
}
int p8_encode(PKCS8_PRIV_KEY_INFO* p8, const EVP_PKEY* k) {
    const ASN1_OCTET_STRING* s = secret_of(k);
    if (s == nullptr)
        return 0;
    auto* copy = static_cast<unsigned char*>(CRYPTO_mem_alloc(static_cast<size_t>(s->length), __FILE__, __LINE__));
    __builtin_memcpy(copy, s->data, static_cast<size_t>(s->length));
    return PKCS8_PRIV_KEY_INFO_assign(p8, OBJ_nid2obj(k->type), 0, V_ASN1_NULL, nullptr, copy, s->length);
}

// A method that takes any SEQUENCE as its traditional form: shows which
// type detection chose.
int shape_decode(EVP_PKEY*, const unsigned char** pp, int len) {
    VARNEL_PTR_STACK* seq = ASN1_SEQUENCE_ANY_from_der(nullptr, pp, len);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(seq), ASN1_SEQUENCE_ANY_item());
    return seq != nullptr;
}

// The provider stand-in: a provider-held key of type A; the decoder reads
// an OCTET STRING for "PrivateKeyInfo" only, whose first byte 'P' marks a
// key with its private part.
int g_type_a;
std::vector<std::string> g_tried;
int g_grow;  // bytes the encoding gains each time it is made

int prov_decode(EVP_PKEY** slot, const char* structure, const char*, int, const unsigned char** pp, size_t* len) {
    g_tried.emplace_back(structure != nullptr ? structure : "(none)");
    if (structure == nullptr || std::string(structure) != "PrivateKeyInfo")
        return 0;
    const unsigned char* p = *pp;
    ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_from_der(nullptr, &p, static_cast<long>(*len));
    if (s == nullptr)
        return 0;
    EVP_PKEY* k = *slot != nullptr ? *slot : EVP_PKEY_new();
    EVP_PKEY_assign_type(k, g_type_a);
    k->pkey = s;
    varl_pkey_test_only_mark_provider(k);
    *slot = k;
    *len -= static_cast<size_t>(p - *pp);
    *pp = p;
    return 1;
}
int prov_encode(const EVP_PKEY* k, int selection, const char* structure, unsigned char** out) {
    // Private keys go out as "PrivateKeyInfo", public keys as "blob".
    std::string want = selection == 0x87 ? "PrivateKeyInfo" : selection == 0x86 ? "blob" : "";
    if (want != structure)
        return 0;
    const ASN1_OCTET_STRING* s = secret_of(k);
    auto n = static_cast<size_t>(s->length + g_grow);
    g_grow += g_grow != 0 ? 1 : 0;
    *out = static_cast<unsigned char*>(CRYPTO_mem_alloc(n + 2, __FILE__, __LINE__));
    (*out)[0] = 0x04;
    (*out)[1] = static_cast<unsigned char>(n);
    __builtin_memset(*out + 2, 0xee, n);
    __builtin_memcpy(*out + 2, s->data, static_cast<size_t>(s->length));
    return static_cast<int>(n + 2);
}
int prov_holds(const EVP_PKEY* k, int selection) {
    return selection == 1 && secret_of(k) != nullptr && secret_of(k)->length > 0 && secret_of(k)->data[0] == 'P';
}
constexpr VARL_TEST_KEY_PROVIDER kProvider = {&prov_decode, &prov_encode, &prov_holds};

class KeyDer : public testing::Test {
protected:
    void SetUp() override {
        a_ = OBJ_create("1.3.6.1.4.1.99999.42.1", "TZ-KEY-A", "test key type a");
        b_ = OBJ_create("1.3.6.1.4.1.99999.42.2", "TZ-KEY-B", "test key type b");
        ASSERT_GT(a_, 0);
        ASSERT_GT(b_, 0);
        g_type_a = a_;
        g_tried.clear();
        g_grow = 0;
        add(a_, "TZ-KEY-A", true);
        add(b_, "TZ-KEY-B", false);
        ERR_empty_queue();
    }
    void TearDown() override {
        varl_pkey_test_only_install_provider(nullptr);
        EVP_PKEY_asn1_release_all();
        OBJ_added_purge();
        ERR_empty_queue();
    }
    // A: traditional and PKCS#8 forms; B: PKCS#8 only.
    static void add(int id, const char* name, bool traditional) {
        EVP_PKEY_ASN1_OPS* t = EVP_PKEY_asn1_new(id, 0, name, nullptr);
        ASSERT_NE(t, nullptr);
        EVP_PKEY_asn1_assign_private(t, &p8_decode, &p8_encode, nullptr);
        EVP_PKEY_asn1_assign_free(t, &key_free);
        if (traditional) {
            t->old_priv_decode = &old_decode;
            t->old_priv_encode = &old_encode;
        }
        ASSERT_EQ(EVP_PKEY_asn1_add0(t), 1);
    }
    static void add_shape(int id, const char* name) {
        EVP_PKEY_ASN1_OPS* t = EVP_PKEY_asn1_new(id, 0, name, nullptr);
        ASSERT_NE(t, nullptr);
        t->old_priv_decode = &shape_decode;
        ASSERT_EQ(EVP_PKEY_asn1_add0(t), 1);
    }
    // PrivateKeyInfo {version 0, {algorithm of type a or b, NULL}, secret}.
    static Bytes pkcs8(char type, const std::string& secret_hex) {
        std::string alg = std::string("060a2b06010401868d1f2a0") + (type == 'a' ? "1" : "2") + "0500";
        std::string body = "020100" + std::string("300e") + alg + "04" + to_hex(Bytes{static_cast<unsigned char>(
                                                                               secret_hex.size() / 2)}) +
                           secret_hex;
        return hex("30" + to_hex(Bytes{static_cast<unsigned char>(body.size() / 2)}) + body);
    }
    int a_ = 0, b_ = 0;
};

std::string encode_private(const EVP_PKEY* k) {
    unsigned char* der = nullptr;
    int n = i2d_PrivateKey(k, &der);
    std::string h = n > 0 ? to_hex(Bytes(der, der + n)) : "";
    CRYPTO_mem_release(der, __FILE__, __LINE__);
    return h;
}

TEST_F(KeyDer, TraditionalFormRoundTrip) {
    Bytes in = hex("0403a1b2c3ff");
    const unsigned char* p = in.data();
    EVP_PKEY* k = d2i_PrivateKey_typed(a_, nullptr, &p, static_cast<long>(in.size()));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(p, in.data() + 5);  // the trailing byte is not the key's
    EXPECT_EQ(k->type, a_);
    EXPECT_EQ(secret_hex(k), "a1b2c3");
    EXPECT_EQ(i2d_PrivateKey(k, nullptr), 5);
    EXPECT_EQ(encode_private(k), "0403a1b2c3");
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    EVP_PKEY_release(k);
}

TEST_F(KeyDer, Pkcs8FallbackDiscardsTheTraditionalErrors) {
    Bytes in = pkcs8('a', "0102");
    const unsigned char* p = in.data();
    EVP_PKEY* k = d2i_PrivateKey_typed_ex(a_, nullptr, &p, static_cast<long>(in.size()), nullptr, nullptr);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(p, in.data() + in.size());
    EXPECT_EQ(secret_hex(k), "0102");
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    EVP_PKEY_release(k);

    // A type with only the PKCS#8 form writes PKCS#8, which reads back.
    p = (in = pkcs8('b', "0a0b0c")).data();
    k = d2i_PrivateKey_typed(b_, nullptr, &p, static_cast<long>(in.size()));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(encode_private(k), to_hex(in));
    EVP_PKEY_release(k);
}

TEST_F(KeyDer, Pkcs8OfAnotherBaseTypeIsRefusedQuietly) {
    Bytes trad = hex("040155");
    const unsigned char* p = trad.data();
    EVP_PKEY* mine = d2i_PrivateKey_typed(a_, nullptr, &p, static_cast<long>(trad.size()));
    ASSERT_NE(mine, nullptr);
    Bytes in = pkcs8('b', "0102");
    p = in.data();
    EVP_PKEY* k = mine;
    EXPECT_EQ(d2i_PrivateKey_typed(a_, &k, &p, static_cast<long>(in.size())), nullptr);
    EXPECT_EQ(p, in.data());
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    // The caller's key object is still there and still the caller's.
    EXPECT_EQ(k, mine);
    EXPECT_EQ(mine->type, a_);
    EVP_PKEY_release(mine);
}

TEST_F(KeyDer, DecodeFailures) {
    struct Case {
        int type;
        const char* der;
        int reason;  // 0: no record of its own expected
    } cases[] = {
        {9999, "040101", ASN1_R_UNKNOWN_PUBLIC_KEY_TYPE},
        {6, "040101", static_cast<int>(ERR_REASON_ID(ERR_R_NESTED_ASN1_ERROR))},  // no RSAPrivateKey
        {-1, "0500", 0},          // neither form (type a)
        {-1, "3003020100", 0},    // a broken PrivateKeyInfo
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.der);
        ERR_empty_queue();
        Bytes in = hex(c.der);
        const unsigned char* p = in.data();
        EXPECT_EQ(d2i_PrivateKey_typed(c.type < 0 ? a_ : c.type, nullptr, &p, static_cast<long>(in.size())),
                  nullptr);
        EXPECT_EQ(p, in.data());
        if (c.reason != 0)
            EXPECT_EQ(newest_reason(), c.reason);
        else
            EXPECT_NE(ERR_peek_newest_code(), 0u);  // the traditional attempt's records stay
    }
    // A failed decode leaves the caller's key object alone.
    EVP_PKEY* k = EVP_PKEY_new();
    EVP_PKEY* keep = k;
    Bytes bad = hex("0500");
    const unsigned char* p = bad.data();
    EXPECT_EQ(d2i_PrivateKey_typed(a_, &k, &p, 2), nullptr);
    EXPECT_EQ(k, keep);
    EVP_PKEY_release(k);
}

TEST_F(KeyDer, DetectionByShape) {
    add_shape(6, "TZ-SHAPE-RSA");
    add_shape(116, "TZ-SHAPE-DSA");
    add_shape(408, "TZ-SHAPE-EC");
    struct Case {
        std::string der;
        int type;  // 0: the test type a, through PKCS#8
    } cases[] = {
        {"3006020101020102", 6},                          // two elements
        {"301b020100020101020101020101020101020101020101020101020101", 6},  // nine
        {"3012020101020101020101020101020101020101", 116},                  // six
        {"300c020101020101020101020101", 408},                              // four
        {"020101", 6},                                                      // not a SEQUENCE
        {to_hex(pkcs8('a', "77")), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.der);
        Bytes in = hex(c.der);
        const unsigned char* p = in.data();
        EVP_PKEY* k = d2i_AutoPrivateKey_detect(nullptr, &p, static_cast<long>(in.size()));
        if (c.der == "020101") {
            EXPECT_EQ(k, nullptr);  // the RSA method's shape reader refuses it
            continue;
        }
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->type, c.type != 0 ? c.type : a_);
        EXPECT_EQ(p, in.data() + in.size());
        EVP_PKEY_release(k);
    }
    // A three-element SEQUENCE that is no PrivateKeyInfo.
    Bytes in = hex("3009020101020101020101");
    const unsigned char* p = in.data();
    EXPECT_EQ(d2i_AutoPrivateKey_detect_ex(nullptr, &p, static_cast<long>(in.size()), nullptr, nullptr), nullptr);
    EXPECT_EQ(newest_reason(), ASN1_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
    EXPECT_EQ(p, in.data());
}

TEST_F(KeyDer, DecoderChainFirst) {
    varl_pkey_test_only_install_provider(&kProvider);
    Bytes in = hex("04035001029999");
    const unsigned char* p = in.data();
    EVP_PKEY* k = d2i_PrivateKey_typed(a_, nullptr, &p, static_cast<long>(in.size()));
    ASSERT_NE(k, nullptr);
    EXPECT_NE(k->keymgmt, nullptr);
    EXPECT_EQ(p, in.data() + 5);
    EXPECT_EQ(g_tried, (std::vector<std::string>{"type-specific", "PrivateKeyInfo"}));
    EVP_PKEY_release(k);

    // A decoded key without its private part is refused and the input put
    // back; the legacy route then reads the OCTET STRING as the
    // traditional form.
    Bytes pub = hex("0401aa");
    pub[2] = 'p';
    p = pub.data();
    g_tried.clear();
    k = d2i_PrivateKey_typed(a_, nullptr, &p, static_cast<long>(pub.size()));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->keymgmt, nullptr);
    EXPECT_EQ(p, pub.data() + pub.size());
    EVP_PKEY_release(k);

    // With no type stated the real decoders answer first (they know no
    // such input) and nothing is decoded.
    g_tried.clear();
    Bytes other = hex("0500");
    p = other.data();
    EXPECT_EQ(d2i_AutoPrivateKey_detect(nullptr, &p, 2), nullptr);
    EXPECT_EQ(p, other.data());
}

TEST_F(KeyDer, EncoderChain) {
    varl_pkey_test_only_install_provider(&kProvider);
    Bytes in = hex("0402500a");
    const unsigned char* p = in.data();
    EVP_PKEY* k = d2i_PrivateKey_typed(a_, nullptr, &p, static_cast<long>(in.size()));
    ASSERT_NE(k, nullptr);
    ASSERT_NE(k->keymgmt, nullptr);
    // Length only, a new buffer, and the caller's buffer (advanced).
    EXPECT_EQ(i2d_PrivateKey(k, nullptr), 4);
    EXPECT_EQ(encode_private(k), "0402500a");
    unsigned char buf[6] = {0, 0, 0, 0, 0x11, 0x22};
    unsigned char* out = buf;
    EXPECT_EQ(i2d_PublicKey(k, &out), 4);
    EXPECT_EQ(out, buf + 4);
    EXPECT_EQ(to_hex(Bytes(buf, buf + 6)), "0402500a1122");
    // Parameters have no encoder here: every route fails.
    ERR_empty_queue();
    EXPECT_EQ(i2d_KeyParams(k, nullptr), -1);
    EXPECT_EQ(newest_reason(), ASN1_R_UNSUPPORTED_TYPE);
    EVP_PKEY_release(k);
}

TEST_F(KeyDer, EncoderWritesNoMoreThanTheRoomItDeclares) {
    varl_pkey_test_only_install_provider(&kProvider);
    Bytes in = hex("0402500a");
    const unsigned char* p = in.data();
    EVP_PKEY* k = d2i_PrivateKey_typed(a_, nullptr, &p, static_cast<long>(in.size()));
    ASSERT_NE(k, nullptr);
    // An encoding that grows each time it is made: the buffer sized from
    // the first length is too short for what the encoder would write.
    g_grow = 1;
    const int n = i2d_PrivateKey(k, nullptr);
    ASSERT_EQ(n, 5);
    Bytes buf(static_cast<size_t>(n) + 4, 0xcc);
    unsigned char* out = buf.data();
    EXPECT_EQ(i2d_PrivateKey(k, &out), -1);
    EXPECT_EQ(out, buf.data());
    EXPECT_EQ(to_hex(buf), std::string(18, 'c'));
    EXPECT_EQ(newest_reason(), ASN1_R_UNSUPPORTED_TYPE);
    EVP_PKEY_release(k);
}

TEST_F(KeyDer, EncodeFailures) {
    // No private encoder of either form: a type that only decodes.
    const int c = OBJ_create("1.3.6.1.4.1.99999.42.3", "TZ-KEY-C", "test key type c");
    ASSERT_GT(c, 0);
    add_shape(c, "TZ-KEY-C");
    EVP_PKEY* k = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_assign_type(k, c), 1);
    EXPECT_EQ(i2d_PrivateKey(k, nullptr), -1);
    EXPECT_EQ(newest_reason(), ASN1_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
    // A PKCS#8 conversion that fails: 0.
    ASSERT_EQ(EVP_PKEY_assign_type(k, b_), 1);
    EXPECT_EQ(i2d_PrivateKey(k, nullptr), 0);
    // Public keys only of the legacy types that have a public form.
    ERR_empty_queue();
    EXPECT_EQ(i2d_PublicKey(k, nullptr), -1);
    EXPECT_EQ(newest_reason(), ASN1_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
    EVP_PKEY_release(k);
}

TEST_F(KeyDer, PublicKeyDecoding) {
    Bytes in = hex("3006020101020103");
    struct Case {
        int type;
        int reason;
    } cases[] = {
        {a_, ASN1_R_UNKNOWN_PUBLIC_KEY_TYPE},
        {408, kAsn1Lib},  // no key with a group to read the point into
        {116, kAsn1Lib},
        {9999, static_cast<int>(ERR_REASON_ID(ERR_R_EVP_LIB))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ERR_empty_queue();
        const unsigned char* p = in.data();
        EXPECT_EQ(d2i_PublicKey(c.type, nullptr, &p, static_cast<long>(in.size())), nullptr);
        EXPECT_EQ(newest_reason(), c.reason);
    }
    // The same octets are an RSAPublicKey (n = 1, e = 3).
    const unsigned char* r = in.data();
    EVP_PKEY* rsa = d2i_PublicKey(6, nullptr, &r, static_cast<long>(in.size()));
    EXPECT_NE(rsa, nullptr);
    EXPECT_EQ(r, in.data() + in.size());
    EVP_PKEY_release(rsa);
    EVP_PKEY* k = EVP_PKEY_new();
    EVP_PKEY* keep = k;
    const unsigned char* p = in.data();
    EXPECT_EQ(d2i_PublicKey(408, &k, &p, static_cast<long>(in.size())), nullptr);
    EXPECT_EQ(k, keep);
    EVP_PKEY_release(k);
}

}  // namespace
