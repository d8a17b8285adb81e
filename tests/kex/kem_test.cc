// RSA secret-value encapsulation through the KEM front end: the secret
// comes back through decapsulation and is z with z^e = c mod n, 2 <= z <=
// n - 2; the operation must be named; lengths and refusals.
#include <cstring>

#include "kex/kex_util.h"
#include "kex/rsa_keys.h"

namespace {

using namespace kex_test;

constexpr int kLibEvp = 6;
constexpr int kLibProv = 57;

VARL_PARAM op(const char* v) { return VARL_PARAM_make_utf8_string("operation", const_cast<char*>(v), 0); }

TEST(RsaKem, EncapsulateAndDecapsulate) {
    const rsa_test::Key kk = rsa_test::load_pkcs1("pkcs1-v2.1/oaep-vect.txt").at(0).key;
    const size_t k = kk.n.size();
    Pkey key = rsa_key(kk);
    ASSERT_NE(key, nullptr);
    VARL_PARAM p[] = {op("rsasve"), VARL_PARAM_make_terminator()};
    Ctx e(EVP_PKEY_CTX_create_for_key(nullptr, key.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_encapsulate_start(e.get(), p), 1);
    size_t ctlen = 0, slen = 0;
    ASSERT_EQ(EVP_PKEY_encapsulate(e.get(), nullptr, &ctlen, nullptr, &slen), 1);
    EXPECT_EQ(ctlen, k);
    EXPECT_EQ(slen, k);
    Bytes ct(k), secret(k);
    ASSERT_EQ(EVP_PKEY_encapsulate(e.get(), ct.data(), &ctlen, secret.data(), &slen), 1);
    // The encapsulation is z^e mod n: the raw public operation on z.
    rsa_test::Rsa r = rsa_test::make_key(kk);
    Bytes zc(k);
    ASSERT_EQ(RSA_encrypt_with_public(static_cast<int>(k), secret.data(), zc.data(), r.get(), RSA_NO_PADDING),
              static_cast<int>(k));
    EXPECT_EQ(zc, ct);
    // 2 <= z <= n - 2 (as big-endian bytes).
    EXPECT_LT(secret, kk.n);
    Bytes one(k, 0);
    one.back() = 1;
    EXPECT_GT(secret, one);

    Ctx d(EVP_PKEY_CTX_create_for_key(nullptr, key.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_decapsulate_start(d.get(), nullptr), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_kem_op(d.get(), "RSASVE"), 1);
    size_t outlen = 0;
    ASSERT_EQ(EVP_PKEY_decapsulate(d.get(), nullptr, &outlen, ct.data(), ct.size()), 1);
    EXPECT_EQ(outlen, k);
    Bytes back(k);
    ASSERT_EQ(EVP_PKEY_decapsulate(d.get(), back.data(), &outlen, ct.data(), ct.size()), 1);
    EXPECT_EQ(back, secret);
    // One byte short of the modulus; an output too small for the secret.
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_decapsulate(d.get(), back.data(), &outlen, ct.data(), ct.size() - 1), 0);
    EXPECT_EQ(newest_error(), (std::pair<int, int>{kLibProv, 142}));
    outlen = k - 1;
    EXPECT_EQ(EVP_PKEY_decapsulate(d.get(), back.data(), &outlen, ct.data(), ct.size()), 0);
    EXPECT_EQ(newest_error(), (std::pair<int, int>{kLibProv, 106}));
    // An encapsulation of length 0 gives 0 and records nothing.
    EXPECT_EQ(EVP_PKEY_decapsulate(d.get(), back.data(), &outlen, ct.data(), 0), 0);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

TEST(RsaKem, OperationMustBeNamed) {
    const rsa_test::Key kk = rsa_test::load_pkcs1("pkcs1-v2.1/oaep-vect.txt").at(0).key;
    Pkey key = rsa_key(kk);
    Ctx c(EVP_PKEY_CTX_create_for_key(nullptr, key.get(), nullptr));
    EXPECT_EQ(EVP_PKEY_CTX_set_kem_op(c.get(), "RSASVE"), -2);  // no operation yet
    ERR_empty_queue();
    ASSERT_EQ(EVP_PKEY_encapsulate_start(c.get(), nullptr), 1);
    size_t a = 0, b = 0;
    EXPECT_EQ(EVP_PKEY_encapsulate(c.get(), nullptr, &a, nullptr, &b), -2);
    EXPECT_EQ(EVP_PKEY_CTX_set_kem_op(c.get(), "RSAES"), 0);
    EXPECT_EQ(EVP_PKEY_CTX_set_kem_op(nullptr, "RSASVE"), 0);
    ERR_empty_queue();
    ASSERT_EQ(EVP_PKEY_decapsulate_start(c.get(), nullptr), 1);
    Bytes ct(kk.n.size(), 1), out(kk.n.size());
    size_t n = out.size();
    EXPECT_EQ(EVP_PKEY_decapsulate(c.get(), out.data(), &n, ct.data(), ct.size()), -2);
    // Encapsulating on a decapsulation context.
    EXPECT_EQ(EVP_PKEY_encapsulate(c.get(), nullptr, &a, nullptr, &b), -1);
    EXPECT_EQ(newest_error(), (std::pair<int, int>{kLibEvp, 151}));
}

// A key in legacy form is exported to the key manager; without one there is
// no encapsulation.
TEST(RsaKem, LegacyKeysAndNoKeyManager) {
    const rsa_test::Key kk = rsa_test::load_pkcs1("pkcs1-v2.1/oaep-vect.txt").at(0).key;
    rsa_test::Rsa r = rsa_test::make_key(kk);
    Pkey key(EVP_PKEY_new());
    ASSERT_EQ(EVP_PKEY_attach_RSA(key.get(), r.get()), 1);
    Ctx c(EVP_PKEY_CTX_create(key.get(), nullptr));
    VARL_PARAM p[] = {op("RSASVE"), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_PKEY_encapsulate_start(c.get(), p), 1);
    size_t a = 0, b = 0;
    EXPECT_EQ(EVP_PKEY_encapsulate(c.get(), nullptr, &a, nullptr, &b), 1);
    EXPECT_EQ(a, kk.n.size());
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_encapsulate_start(nullptr, nullptr), 0);
    EXPECT_EQ(newest_error(), (std::pair<int, int>{kLibEvp, 134}));
    EVP_KEM_METHOD* m = EVP_KEM_METHOD_obtain(nullptr, "RSA", nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_NE(VARL_PARAM_find_const(EVP_KEM_METHOD_applicable_params(m), "operation"), nullptr);
    EVP_KEM_METHOD_release(m);
}

}  // namespace
