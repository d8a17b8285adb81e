// Key values by name: the typed readers and writers, point form and field
// kind, default digests, the digest-sign question and the fallback line of
// a key nothing can print.
#include <gtest/gtest.h>

#include <string.h>

#include "pkey_periph/periph_keys.h"
#include "varnel/bn.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/signature.h"
#include "support/hex.h"

namespace {

using namespace periph_test;

TEST(KeyParams, Utf8ReaderNeedsRoomForTheTerminator) {
    Pkey ec = ec_key();
    ASSERT_TRUE(ec);
    char buf[16];
    size_t len = 0;
    ASSERT_EQ(EVP_PKEY_query_utf8_param(ec.get(), "group", buf, sizeof buf, &len), 1);
    EXPECT_STREQ(buf, "prime256v1");
    // The reported length leaves out the terminator, so a caller needs len + 1 bytes, here 11.
    EXPECT_EQ(len, 10u);
    // Ten characters in ten bytes: no room for the NUL.
    char tight[10];
    len = 0;
    // A buffer that is too small is a failure, not a truncation, unlike the default digest name
    // further down.
    EXPECT_EQ(EVP_PKEY_query_utf8_param(ec.get(), "group", tight, sizeof tight, &len), 0);
    EXPECT_EQ(EVP_PKEY_query_utf8_param(ec.get(), nullptr, buf, sizeof buf, &len), 0);
    EXPECT_EQ(EVP_PKEY_query_utf8_param(ec.get(), "no-such-name", buf, sizeof buf, &len), 0);
}

TEST(KeyParams, NumberReaderAndWriter) {
    Pkey rsa = rsa_key();
    ASSERT_TRUE(rsa);
    // A null start value makes the reader allocate the number; the test owns it and destroys it at
    // the end.
    BIGNUM* n = nullptr;
    ASSERT_EQ(EVP_PKEY_query_bn_param(rsa.get(), "n", &n), 1);
    BIGNUM* want = nullptr;
    ASSERT_GT(BN_hex2bn(&want, kRsaN), 0);
    EXPECT_EQ(BN_compare(n, want), 0);
    EXPECT_EQ(EVP_PKEY_query_bn_param(rsa.get(), "n", nullptr), 0);
    int bits = 0;
    EXPECT_EQ(EVP_PKEY_query_int_param(rsa.get(), "bits", &bits), 1);
    EXPECT_EQ(bits, 512);
    size_t size = 0;
    // The same value can be read as an int or as a size_t; the reader converts to the type asked
    // for.
    EXPECT_EQ(EVP_PKEY_query_size_param(rsa.get(), "bits", &size), 1);
    EXPECT_EQ(size, 512u);

    // Longer than 2048 bytes: refused before the key manager sees it.
    BIGNUM* big = BN_new();
    // Bit 16384 is the 16385th bit, so the number takes 2049 bytes, one more than the limit.
    ASSERT_EQ(BN_enable_bit(big, 2048 * 8), 1);
    EXPECT_EQ(EVP_PKEY_store_bn_param(rsa.get(), "e", big), 0);
    BIGNUM* e = nullptr;
    ASSERT_EQ(EVP_PKEY_query_bn_param(rsa.get(), "e", &e), 1);
    // The refused write must leave the old exponent in place.
    EXPECT_TRUE(BN_equals_word(e, 65537));
    EXPECT_EQ(EVP_PKEY_store_bn_param(rsa.get(), nullptr, want), 0);
    BN_destroy(big);
    BN_destroy(e);
    BN_destroy(want);
    BN_destroy(n);
}

TEST(KeyParams, WritersNeedAProviderKey) {
    // A fresh key has neither a type nor a provider, so there is nothing that could take a value.
    EVP_PKEY* empty = EVP_PKEY_new();
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_store_int_param(empty, "bits", 1), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 163);
    ERR_empty_queue();
    // A NULL name fails without an error.
    EXPECT_EQ(EVP_PKEY_store_utf8_param(empty, nullptr, "x"), 0);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    // For a key that cannot answer, 0 stands for "not known" rather than for a form or a kind.
    EXPECT_EQ(EVP_PKEY_query_point_form(empty), 0);
    EXPECT_EQ(EVP_PKEY_query_field_kind(empty), 0);
    EXPECT_EQ(EVP_PKEY_gettable_list(empty), nullptr);
    EVP_PKEY_release(empty);
}

TEST(KeyParams, PointFormAndFieldKind) {
    Pkey ec = ec_key();
    ASSERT_TRUE(ec);
    EXPECT_EQ(EVP_PKEY_query_point_form(ec.get()), 4);
    EXPECT_EQ(EVP_PKEY_query_field_kind(ec.get()), 406);
    // The form is changed by writing a text value and read back as a number: 4 before the write, 2
    // after it.
    ASSERT_EQ(EVP_PKEY_store_utf8_param(ec.get(), "point-format", "compressed"), 1);
    EXPECT_EQ(EVP_PKEY_query_point_form(ec.get()), 2);
    Pkey rsa = rsa_key();
    // An RSA key has no curve points, so both questions give 0, just as for an empty key.
    EXPECT_EQ(EVP_PKEY_query_point_form(rsa.get()), 0);
    EXPECT_EQ(EVP_PKEY_query_field_kind(rsa.get()), 0);
    EXPECT_NE(EVP_PKEY_gettable_list(ec.get()), nullptr);
}

TEST(KeyParams, DefaultDigests) {
    Pkey rsa = rsa_key();
    Pkey ec = ec_key();
    Pkey x = x25519_key(true);
    ASSERT_TRUE(rsa && ec && x);
    char name[32];
    int nid = 0;
    EXPECT_EQ(EVP_PKEY_query_default_digest_name(rsa.get(), name, sizeof name), 1);
    EXPECT_STREQ(name, "SHA256");
    EXPECT_EQ(EVP_PKEY_query_default_digest_nid(rsa.get(), &nid), 1);
    EXPECT_EQ(nid, 672);
    // Truncated, always terminated.
    char tiny[4];
    // The call returns 1 even though the name was cut, so success does not prove that the whole
    // name fitted.
    EXPECT_EQ(EVP_PKEY_query_default_digest_name(ec.get(), tiny, sizeof tiny), 1);
    EXPECT_STREQ(tiny, "SHA");
    EXPECT_EQ(EVP_PKEY_query_default_digest_nid(ec.get(), &nid), 1);
    EXPECT_EQ(nid, 672);
    EVP_PKEY* empty = EVP_PKEY_new();
    EXPECT_EQ(EVP_PKEY_query_default_digest_name(empty, name, sizeof name), 0);
    EVP_PKEY_release(empty);
}

TEST(KeyParams, CanDigestSignWith) {
    Pkey rsa = rsa_key();
    ASSERT_TRUE(rsa);
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_can_digest_sign_with(rsa.get(), nullptr, "SHA256", nullptr), 1);
    // Any value up to 0 means no; the test does not tell a plain no from an error.
    EXPECT_LE(EVP_PKEY_can_digest_sign_with(rsa.get(), nullptr, "NO-SUCH-DIGEST", nullptr), 0);
    // Asking leaves nothing on the queue.
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

TEST(KeyParams, KeyNothingPrintsGetsTheUnsupportedLine) {
    // The remaining 13 bytes are zero. All 16 are passed by explicit size, so the zeros are part
    // of the key.
    unsigned char k[16] = {1, 2, 3};
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_create_for_name(nullptr, "HMAC", nullptr);
    ASSERT_NE(ctx, nullptr);
    EVP_PKEY* key = nullptr;
    VARL_PARAM params[] = {VARL_PARAM_make_octet_string("priv", k, sizeof k), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_PKEY_fromdata_start(ctx), 1);
    ASSERT_EQ(EVP_PKEY_fromdata(ctx, &key, EVP_KEY_PARTS_KEYPAIR, params), 1);
    // The key does not depend on the context that made it, so the context can go before the key is
    // printed.
    EVP_PKEY_CTX_release(ctx);
    MemBio out;
    // The fallback line counts as a successful print; a caller must read the text to learn that no
    // key values were shown.
    EXPECT_EQ(EVP_PKEY_print_private_bio(out.get(), key, 0, nullptr), 1);
    EXPECT_EQ(out.text(), "Public Key algorithm \"HMAC\" unsupported\n");
    EVP_PKEY_release(key);
}

}  // namespace

namespace {

// RFC 4493 section 4, examples 1 and 2 (AES-128).
TEST(CmacKey, SignsAsTheRfcExamples) {
    const tamzel_test::Bytes key = tamzel_test::hex("2b7e151628aed2a6abf7158809cf4f3c");
    const tamzel_test::Bytes msg = tamzel_test::hex("6bc1bee22e409f96e93d7e117393172a");
    const EVP_CIPHER* aes = EVP_find_cipher_by_name_ex(nullptr, "AES-128-CBC");
    ASSERT_NE(aes, nullptr);
    Pkey k(EVP_PKEY_make_CMAC_key(nullptr, key.data(), key.size(), aes));
    ASSERT_TRUE(k);
    struct Case {
        size_t len;
        // Expected MAC in lower-case hex, for the first len bytes of msg. Length 0 covers the
        // empty message, where the data pointer is valid but nothing is read from it.
        const char* mac;
    } cases[] = {{0, "bb1d6929e95937287fa37d129b756746"}, {16, "070a16b46b4d4144f79bdd9dd04a287c"}};
    for (const auto& c : cases) {
        // Each case gets a new context, so no state from the first MAC can reach the second.
        EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
        // No digest is named, since CMAC works with the cipher stored in the key.
        ASSERT_EQ(EVP_DigestSignStart_ex(ctx, nullptr, nullptr, nullptr, nullptr, k.get(), nullptr), 1);
        unsigned char out[16];
        // Holds the buffer size on entry and the number of bytes written afterwards, which is what
        // the hex comparison uses.
        size_t outlen = sizeof out;
        ASSERT_EQ(EVP_DigestSignOneShot(ctx, out, &outlen, msg.data(), c.len), 1);
        EXPECT_EQ(tamzel_test::to_hex(out, outlen), c.mac);
        EVP_MD_CTX_dispose(ctx);
    }
    // No cipher: refused with "key setup failed".
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_make_CMAC_key(nullptr, key.data(), key.size(), nullptr), nullptr);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 180);
    ERR_empty_queue();
}

}  // namespace
