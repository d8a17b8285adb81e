// Private and public keys to and from DER: through test key types the
// traditional form of a key type and PKCS#8 (RFC 5208) as its fallback and
// type detection from the shape of the encoding; through keys the providers
// hold the decoder and encoder chains.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/err.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "support/hex.h"
#include "support/keygen.h"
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

class KeyDer : public testing::Test {
protected:
    void SetUp() override {
        a_ = OBJ_create("1.3.6.1.4.1.99999.42.1", "TZ-KEY-A", "test key type a");
        b_ = OBJ_create("1.3.6.1.4.1.99999.42.2", "TZ-KEY-B", "test key type b");
        ASSERT_GT(a_, 0);
        ASSERT_GT(b_, 0);
        add(a_, "TZ-KEY-A", true);
        add(b_, "TZ-KEY-B", false);
        ERR_empty_queue();
    }
    void TearDown() override {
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

// The key's DER by one of the encoding entries, as hex ("" on failure).
std::string der_hex(int (*encode)(const EVP_PKEY*, unsigned char**), const EVP_PKEY* k) {
    unsigned char* der = nullptr;
    int n = encode(k, &der);
    std::string h = n > 0 ? to_hex(Bytes(der, der + n)) : "";
    CRYPTO_mem_release(der, __FILE__, __LINE__);
    return h;
}
std::string encode_private(const EVP_PKEY* k) { return der_hex(&i2d_PrivateKey, k); }
std::string encode_public(const EVP_PKEY* k) { return der_hex(&i2d_PublicKey, k); }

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

TEST_F(KeyDer, ProviderKeysThroughTheEncoderAndDecoderChains) {
    tamzel_test::Key k = tamzel_test::rsa_key();
    ASSERT_NE(k, nullptr);
    ASSERT_NE(k->keymgmt, nullptr);
    // Length only, a new buffer, and the caller's buffer (advanced).
    const int n = i2d_PrivateKey(k.get(), nullptr);
    ASSERT_GT(n, 0);
    const std::string der = encode_private(k.get());
    ASSERT_EQ(der.size(), 2 * static_cast<size_t>(n));
    EXPECT_EQ(der.substr(0, 2), "30");  // an RSAPrivateKey
    Bytes buf(static_cast<size_t>(n) + 2, 0x11);
    unsigned char* out = buf.data();
    EXPECT_EQ(i2d_PrivateKey(k.get(), &out), n);
    EXPECT_EQ(out, buf.data() + n);
    EXPECT_EQ(to_hex(buf), der + "1111");

    // Read back through the decoder chain: a provider-held key, the trailing
    // bytes left, the same key and encoding.
    const unsigned char* p = buf.data();
    EVP_PKEY* back = d2i_PrivateKey_typed(6, nullptr, &p, static_cast<long>(buf.size()));
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back->keymgmt, nullptr);
    EXPECT_EQ(p, buf.data() + n);
    EXPECT_EQ(EVP_PKEY_compare_keys(back, k.get()), 1);
    EXPECT_EQ(encode_private(back), der);
    EVP_PKEY_release(back);
    // Detected from its shape.
    p = buf.data();
    back = d2i_AutoPrivateKey_detect(nullptr, &p, static_cast<long>(buf.size()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(EVP_PKEY_compare_keys(back, k.get()), 1);
    EVP_PKEY_release(back);

    // The public key alone: an RSAPublicKey that reads back as the same
    // public key, and that no private-key decoding takes.
    const Bytes pub = hex(encode_public(k.get()));
    ASSERT_FALSE(pub.empty());
    p = pub.data();
    EVP_PKEY* pk = d2i_PublicKey(6, nullptr, &p, static_cast<long>(pub.size()));
    ASSERT_NE(pk, nullptr);
    EXPECT_EQ(p, pub.data() + pub.size());
    EXPECT_EQ(EVP_PKEY_compare_keys(pk, k.get()), 1);
    EVP_PKEY_release(pk);
    ERR_empty_queue();
    p = pub.data();
    EXPECT_EQ(d2i_PrivateKey_typed(6, nullptr, &p, static_cast<long>(pub.size())), nullptr);
    EXPECT_EQ(p, pub.data());

    // RSA keys have no parameters: every route fails.
    ERR_empty_queue();
    EXPECT_EQ(i2d_KeyParams(k.get(), nullptr), -1);
    EXPECT_EQ(newest_reason(), ASN1_R_UNSUPPORTED_TYPE);
}

TEST_F(KeyDer, ProviderEcKeyParameters) {
    tamzel_test::Key k = tamzel_test::ec_key();
    ASSERT_NE(k, nullptr);
    unsigned char* der = nullptr;
    const int n = i2d_KeyParams(k.get(), &der);
    // ECParameters: the named curve prime256v1.
    EXPECT_EQ(n > 0 ? to_hex(Bytes(der, der + n)) : "", "06082a8648ce3d030107");
    CRYPTO_mem_release(der, __FILE__, __LINE__);
}

// The public key of a provider-held EC key is its point octets, as for a
// legacy key, and reads back into a key on the same group.
TEST_F(KeyDer, ProviderEcPublicKeyIsThePoint) {
    tamzel_test::Key k = tamzel_test::ec_key();
    ASSERT_NE(k, nullptr);
    ASSERT_NE(k->keymgmt, nullptr);
    unsigned char point[133];
    size_t point_len = 0;
    ASSERT_EQ(EVP_PKEY_query_octet_param(k.get(), "encoded-pub-key", point, sizeof point, &point_len), 1);
    EXPECT_EQ(i2d_PublicKey(k.get(), nullptr), static_cast<int>(point_len));
    EXPECT_EQ(encode_public(k.get()), to_hex(Bytes(point, point + point_len)));
    tamzel_test::Key legacy = tamzel_test::legacy_ec_key();
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(i2d_PublicKey(legacy.get(), nullptr), 65);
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
