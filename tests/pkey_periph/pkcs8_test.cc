// Keys to and from PKCS#8 private key infos, through the provider chains and
// the legacy key-type methods, and the key object's attribute list.
#include <gtest/gtest.h>

#include <string>

#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/x509_attribute.h"
#include "pkey_periph/periph_keys.h"
#include "support/hex.h"
#include "varnel/asn1.h"
#include "varnel/bn.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"
#include "varnel/rsa.h"

namespace {

using namespace periph_test;

// Converts keys to PKCS#8 private key infos and back, and checks the result by key comparison, DER
// bytes and error queue entries. Two kinds of RSA key take part: rsa_key builds one through a
// provider, legacy_rsa one around an RSA object, and both have to yield the same encoding. The
// last test leaves the infos aside and works on the attribute list of an empty key. Tests that
// look at errors empty the queue first, because earlier failures would otherwise still be in it.
struct P8Free {
    void operator()(PKCS8_PRIV_KEY_INFO* p) const { PKCS8_PRIV_KEY_INFO_destroy(p); }
};
using P8 = std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free>;

// Returns a number the caller owns. legacy_rsa passes each one straight to an assign call, which
// takes it over, so it is not destroyed here.
BIGNUM* bn(const char* h) {
    BIGNUM* b = nullptr;
    EXPECT_GT(BN_hex2bn(&b, h), 0);
    return b;
}

Pkey legacy_rsa() {
    RSA* rsa = RSA_create();
    EXPECT_EQ(RSA_assign_key_triple(rsa, bn(kRsaN), bn("10001"), bn(kRsaD)), 1);
    EXPECT_EQ(RSA_assign_factors(rsa, bn(kRsaP), bn(kRsaQ)), 1);
    EXPECT_EQ(RSA_assign_crt_params(rsa, bn(kRsaDp), bn(kRsaDq), bn(kRsaQinv)), 1);
    EVP_PKEY* k = EVP_PKEY_new();
    EXPECT_EQ(EVP_PKEY_attach_RSA(k, rsa), 1);
    RSA_release(rsa);  // the key object holds its own reference
    return Pkey(k);
}

TEST(Pkcs8, ProviderKeyRoundTripsThroughTheChains) {
    Pkey x = x25519_key(true);
    ASSERT_TRUE(x);
    P8 p8(EVP_PKEY2PKCS8(x.get()));
    ASSERT_TRUE(p8);
    const ASN1_OBJECT* alg = nullptr;
    // The outputs that are not needed are passed as null. The algorithm read here belongs to the
    // info and is not freed.
    ASSERT_EQ(PKCS8_PRIV_KEY_INFO_read(&alg, nullptr, nullptr, nullptr, p8.get()), 1);
    // The object identifier is that of X25519.
    EXPECT_EQ(OBJ_object_to_nid(alg), OBJ_text_to_nid("1.3.101.110"));
    Pkey back(EVP_PKEY_from_PKCS8(p8.get()));
    ASSERT_TRUE(back);
    // A set keymgmt shows that the key came back through a provider rather than as a legacy key.
    EXPECT_NE(back->keymgmt, nullptr);
    EXPECT_EQ(EVP_PKEY_compare_keys(back.get(), x.get()), 1);
}

TEST(Pkcs8, LegacyKeyWritesThroughItsMethodAndReadsBack) {
    Pkey rsa = legacy_rsa();
    P8 p8(EVP_PKEY2PKCS8(rsa.get()));
    ASSERT_TRUE(p8);
    Pkey back(EVP_PKEY_from_PKCS8(p8.get()));
    ASSERT_TRUE(back);
    // 6 is the identifier of rsaEncryption.
    EXPECT_EQ(EVP_PKEY_query_id(back.get()), 6);
    EXPECT_EQ(EVP_PKEY_compare_keys(back.get(), rsa.get()), 1);
    // The provider key writes the same info through its encoder.
    Pkey prov = rsa_key();
    P8 p8b(EVP_PKEY2PKCS8(prov.get()));
    ASSERT_TRUE(p8b);
    unsigned char* a = nullptr;
    unsigned char* b = nullptr;
    // With a null pointer passed in, the call allocates the output itself, so both buffers are
    // freed at the end of the test.
    const int la = PKCS8_PRIV_KEY_INFO_to_der(p8.get(), &a);
    const int lb = PKCS8_PRIV_KEY_INFO_to_der(p8b.get(), &b);
    ASSERT_GT(la, 0);
    EXPECT_EQ(tamzel_test::to_hex(a, static_cast<size_t>(la)), tamzel_test::to_hex(b, static_cast<size_t>(lb)));
    VARL_free(a);
    VARL_free(b);
    ERR_empty_queue();
}

TEST(Pkcs8, UnknownAlgorithmNamesItsObject) {
    P8 p8(PKCS8_PRIV_KEY_INFO_create());
    // Allocated with the library's allocator because the assign call below takes the buffer over
    // and the info frees it later.
    auto* key = static_cast<unsigned char*>(VARL_malloc(4));
    for (int i = 0; i < 4; ++i) key[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(PKCS8_PRIV_KEY_INFO_assign(p8.get(), OBJ_txt2obj("1.2.3.4", 1), 0, V_ASN1_NULL, nullptr, key, 4), 1);
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_from_PKCS8(p8.get()), nullptr);
    const char* data = nullptr;
    int flags = 0;
    // Fetches the text attached to the newest error. It belongs to the queue, so it has to be
    // compared before the queue is emptied.
    const uint32_t e = ERR_peek_newest_line_data(nullptr, nullptr, &data, &flags);
    EXPECT_EQ(ERR_LIBRARY_ID(e), 6);
    EXPECT_EQ(ERR_REASON_ID(e), 118);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data, "TYPE=1.2.3.4");
    ERR_empty_queue();
}

TEST(Pkcs8, ProviderKeyWithoutAnEncoderGivesNullQuietly) {
    // No PrivateKeyInfo encoder writes MAC keys.
    unsigned char k[16] = {1, 2, 3};
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_create_for_name(nullptr, "HMAC", nullptr);
    ASSERT_NE(ctx, nullptr);
    EVP_PKEY* key = nullptr;
    VARL_PARAM params[] = {VARL_PARAM_make_octet_string("priv", k, sizeof k), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_PKEY_fromdata_start(ctx), 1);
    ASSERT_EQ(EVP_PKEY_fromdata(ctx, &key, EVP_KEY_PARTS_KEYPAIR, params), 1);
    EVP_PKEY_CTX_release(ctx);
    Pkey mac(key);
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY2PKCS8(mac.get()), nullptr);
    // Goes through the whole queue. Entries from other libraries are tolerated, but none may come
    // from library 6, the one that reports the unknown algorithm in the test above.
    for (uint32_t e; (e = ERR_take_oldest_code()) != 0;) EXPECT_NE(ERR_LIBRARY_ID(e), 6);
}

TEST(Pkcs8, TypeNameAndProvider) {
    Pkey rsa = rsa_key();
    Pkey legacy = legacy_rsa();
    // Held as a plain pointer and released by hand. The checks in between are EXPECT, not ASSERT,
    // so the release is reached even when one of them fails.
    EVP_PKEY* empty = EVP_PKEY_new();
    EXPECT_STREQ(EVP_PKEY_type_name_of(rsa.get()), "RSA");
    EXPECT_STREQ(EVP_PKEY_type_name_of(legacy.get()), "RSA");
    EXPECT_EQ(EVP_PKEY_type_name_of(empty), nullptr);
    EXPECT_NE(EVP_PKEY_provider_of(rsa.get()), nullptr);
    // A legacy key has a type name but no provider behind it.
    EXPECT_EQ(EVP_PKEY_provider_of(legacy.get()), nullptr);
    EVP_PKEY_release(empty);
}

TEST(Pkcs8, Attributes) {
    EVP_PKEY* k = EVP_PKEY_new();
    // No list yet.
    EXPECT_EQ(EVP_PKEY_attr_count(k), -1);
    const int friendly = OBJ_text_to_nid("1.2.840.113549.1.9.1");  // emailAddress
    const int local_id = OBJ_text_to_nid("1.2.840.113549.1.9.7");  // challengePassword
    ASSERT_NE(friendly, 0);
    const auto* name = reinterpret_cast<const unsigned char*>("my key");
    ASSERT_EQ(EVP_PKEY_attr_add_by_nid(k, friendly, V_ASN1_UTF8STRING, name, 6), 1);
    // The length of 2 stores just "my" out of "my key".
    ASSERT_EQ(EVP_PKEY_attr_add_by_text(k, "1.2.840.113549.1.9.7", V_ASN1_UTF8STRING, name, 2), 1);
    ASSERT_EQ(EVP_PKEY_attr_add_by_object(k, OBJ_nid2obj(friendly), V_ASN1_UTF8STRING, name, 2), 1);
    EXPECT_EQ(EVP_PKEY_attr_count(k), 3);
    // The list now holds friendly, local_id, friendly. A search begins after the index given, so
    // -1 covers the whole list, and starting from 0 skips the first match and finds the one at 2.
    EXPECT_EQ(EVP_PKEY_attr_find_by_nid(k, friendly, -1), 0);
    EXPECT_EQ(EVP_PKEY_attr_find_by_nid(k, friendly, 0), 2);
    EXPECT_EQ(EVP_PKEY_attr_find_by_object(k, OBJ_nid2obj(local_id), -1), 1);
    // local_id sits at 1, and the search starts behind it, so nothing is found.
    EXPECT_EQ(EVP_PKEY_attr_find_by_nid(k, local_id, 1), -1);
    // Removal hands the attribute to the caller and closes the gap, which leaves the two friendly
    // entries at 0 and 1.
    X509_ATTRIBUTE* a = EVP_PKEY_attr_remove_at(k, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(EVP_PKEY_attr_count(k), 2);
    EXPECT_EQ(EVP_PKEY_attr_find_by_nid(k, local_id, -1), -1);
    // The list appends a duplicate at index 2, so the removed attribute still belongs to the test
    // and is destroyed separately.
    ASSERT_EQ(EVP_PKEY_attr_add_copy(k, a), 1);
    EXPECT_EQ(EVP_PKEY_attr_find_by_nid(k, local_id, -1), 2);
    EXPECT_NE(EVP_PKEY_attr_at(k, 2), a);
    X509_ATTRIBUTE_destroy(a);
    while (EVP_PKEY_attr_count(k) > 0) X509_ATTRIBUTE_destroy(EVP_PKEY_attr_remove_at(k, 0));
    // A list that has been emptied counts 0, unlike the -1 of a key that never had one.
    EXPECT_EQ(EVP_PKEY_attr_count(k), 0);
    EVP_PKEY_release(k);
}

}  // namespace
