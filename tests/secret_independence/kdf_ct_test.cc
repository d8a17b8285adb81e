// Secret independence of HMAC and the key derivations built on it: the key,
// password and input keying material are secret; lengths and counts are
// public.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hex.h"
#include "tests/secret_independence/ct_marks.h"
#include "varnel/evp.h"
#include "varnel/hmac.h"
#include "varnel/mac.h"
#include "varnel/params.h"

namespace {

using ct_check::reveal;
using ct_check::secret;
using tamzel_test::hex;
using tamzel_test::to_hex;

TEST(KdfSecrets, HmacKeyAndData) {
    // RFC 4231 test case 2.
    std::string key = "Jefe", data = "what do ya want for nothing?";
    secret(key.data(), key.size());
    secret(data.data(), data.size());
    HMAC_STATE* s = HMAC_STATE_alloc();
    unsigned char mac[32];
    ASSERT_EQ(HMAC_begin(s, key.data(), static_cast<int>(key.size()), EVP_builtin_sha256(), nullptr), 1);
    HMAC_feed(s, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    ASSERT_EQ(HMAC_finish(s, mac, nullptr), 1);
    HMAC_STATE_dispose(s);
    reveal(mac, sizeof mac);
    EXPECT_EQ(to_hex(mac, sizeof mac), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// New secret keys on a state already keyed, of the block's length and
// shorter: the pads go straight into the digest contexts the state keeps.
TEST(KdfSecrets, HmacNewKeysOnAKeyedState) {
    EVP_MD* md = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
    ASSERT_NE(md, nullptr);
    // RFC 4231 test cases 2 and 1, then a key of the block's length.
    std::string key2 = "Jefe", data2 = "what do ya want for nothing?";
    std::string key1(20, '\x0b'), data1 = "Hi There";
    std::string key64(64, '\x5a');
    for (std::string* k : {&key2, &key1, &key64}) secret(k->data(), k->size());
    HMAC_STATE* s = HMAC_STATE_alloc();
    ASSERT_NE(s, nullptr);
    auto mac = [&](const std::string& key, const std::string& data) {
        unsigned char out[32];
        EXPECT_EQ(HMAC_begin(s, key.data(), static_cast<int>(key.size()), md, nullptr), 1);
        HMAC_feed(s, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        EXPECT_EQ(HMAC_finish(s, out, nullptr), 1);
        reveal(out, sizeof out);
        return to_hex(out, sizeof out);
    };
    EXPECT_EQ(mac(key2, data2), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(mac(key1, data1), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    const std::string long_key = mac(key64, data1);
    EXPECT_EQ(mac(key2, data2), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_NE(long_key, mac(key1, data1));
    HMAC_STATE_dispose(s);
    EVP_MD_release(md);
}

// Derives `len` bytes with `name` over the given parameters; the output is
// revealed before it is compared.
std::string derive(const char* name, std::vector<VARL_PARAM> params, size_t len) {
    params.push_back(VARL_PARAM_make_terminator());
    EVP_KDF* kdf = EVP_KDF_obtain(nullptr, name, nullptr);
    EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    std::vector<unsigned char> out(len);
    const bool ok = ctx && EVP_KDF_derive_key(ctx, out.data(), len, params.data()) == 1;
    EVP_KDF_CTX_dispose(ctx);
    EVP_KDF_release(kdf);
    reveal(out.data(), out.size());
    return ok ? to_hex(out.data(), out.size()) : "failed";
}

TEST(KdfSecrets, HkdfKeyingMaterial) {
    // RFC 5869 A.1.
    auto ikm = hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
    auto salt = hex("000102030405060708090a0b0c"), info = hex("f0f1f2f3f4f5f6f7f8f9");
    secret(ikm.data(), ikm.size());
    char digest[] = "SHA256";
    EXPECT_EQ(derive("HKDF",
                     {VARL_PARAM_make_utf8_string("digest", digest, 0),
                      VARL_PARAM_make_octet_string("key", ikm.data(), ikm.size()),
                      VARL_PARAM_make_octet_string("salt", salt.data(), salt.size()),
                      VARL_PARAM_make_octet_string("info", info.data(), info.size())},
                     42),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
}

// One context keeps HMAC states keyed with its recent keys: a secret key
// that comes back restarts from its pads, one that differs (in its last
// byte only) is keyed afresh. Only the verdict of the comparison is
// declassified.
TEST(KdfSecrets, HkdfKeptKeyStates) {
    ct_check::DeclassifyVerdicts d;
    // RFC 5869 A.1, expand only.
    auto prk = hex("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
    auto other = prk;
    other.back() ^= 1;
    auto info = hex("f0f1f2f3f4f5f6f7f8f9");
    secret(prk.data(), prk.size());
    secret(other.data(), other.size());
    char digest[] = "SHA256";
    int mode = 2;
    EVP_KDF* kdf = EVP_KDF_obtain(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    ASSERT_NE(ctx, nullptr);
    std::vector<std::string> got;
    for (auto* key : {&prk, &prk, &other, &prk}) {
        VARL_PARAM params[] = {VARL_PARAM_make_utf8_string("digest", digest, 0), VARL_PARAM_make_int("mode", &mode),
                               VARL_PARAM_make_octet_string("key", key->data(), key->size()),
                               VARL_PARAM_make_octet_string("info", info.data(), info.size()),
                               VARL_PARAM_make_terminator()};
        unsigned char out[42];
        ASSERT_EQ(EVP_KDF_derive_key(ctx, out, sizeof out, params), 1);
        reveal(out, sizeof out);
        got.push_back(to_hex(out, sizeof out));
    }
    EVP_KDF_CTX_dispose(ctx);
    EVP_KDF_release(kdf);
    const std::string want = "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865";
    EXPECT_EQ(got[0], want);
    EXPECT_EQ(got[1], want);
    EXPECT_NE(got[2], want);
    EXPECT_EQ(got[3], want);
}

TEST(KdfSecrets, Pbkdf2Password) {
    // RFC 6070, two iterations.
    std::string pass = "password", salt = "salt";
    secret(pass.data(), pass.size());
    uint64_t iter = 2;
    char digest[] = "SHA1";
    EXPECT_EQ(derive("PBKDF2",
                     {VARL_PARAM_make_octet_string("pass", pass.data(), pass.size()),
                      VARL_PARAM_make_octet_string("salt", salt.data(), salt.size()),
                      VARL_PARAM_make_uint64("iter", &iter), VARL_PARAM_make_utf8_string("digest", digest, 0)},
                     20),
              "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957");
}

}  // namespace
