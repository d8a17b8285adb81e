// Secret independence of derivation through the key-exchange front end and
// the default provider's X25519 and X448 exchanges: the private key bytes
// are secret (RFC 7748 sections 6.1 and 6.2); the peer's public key and
// the lengths are public, and only the zero check's verdict is revealed.
#include <gtest/gtest.h>

#include "crypto/ec/ec_key_local.h"
#include "internal/ecx.h"
#include "internal/evp_pkey.h"
#include "support/hex.h"
#include "tests/ct/ct_marks.h"
#include "varnel/err.h"
#include "varnel/pkey_ops.h"

namespace {

using ct_check::reveal;
using ct_check::secret;
using tamzel_test::hex;
using tamzel_test::to_hex;

// One published exchange in lower-case hex, the form to_hex gives for the comparison. Keys and
// shared secret are 32 bytes for X25519 and 56 for X448.
struct Case {
    const char* type;
    const char *priv, *peer, *shared;
};

// The hook takes a plain function pointer. Through this one, whatever the library declassifies
// during the derivation becomes readable to the checker as well.
void reveal_bytes(const void* p, size_t n) { reveal(p, n); }

TEST(ExchangeSecrets, EcxDeriveThroughFrontEnd) {
    tamzel::ec::test_only_install_declassify(reveal_bytes);
    const Case cases[] = {
        {"X25519", "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
         "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
         "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
        {"X448",
         "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b",
         "3eb7a829b0cd20f5bcfc0b599b6feccf6da4627107bdb0d4f345b43027d8b972fc3e34fb4232a13ca706dcb57aec3dae07bdc1c67bf33609",
         "07fff4181ac6cc95ec1c16a94a0f74d12da232ce40a77552281d282bb60c0b56fd2464c335543936521c24403085d59a449a5037514a879d"},
    };
    for (const Case& c : cases) {
        const auto priv = hex(c.priv), peer = hex(c.peer);
        EVP_PKEY* own = EVP_PKEY_make_raw_private_key_ex(nullptr, c.type, nullptr, priv.data(), priv.size());
        EVP_PKEY* other = EVP_PKEY_make_raw_public_key_ex(nullptr, c.type, nullptr, peer.data(), peer.size());
        ASSERT_NE(own, nullptr);
        ASSERT_NE(other, nullptr);
        // The test reaches into the key object because the marks must lie on the very bytes the
        // exchange reads, not on the copy in priv.
        auto* key = static_cast<ECX_KEY*>(own->keydata);
        ASSERT_NE(key->privkey, nullptr);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_create_for_key(nullptr, own, nullptr);
        ASSERT_EQ(EVP_PKEY_derive_start(ctx), 1);
        ASSERT_EQ(EVP_PKEY_derive_set_peer_ex(ctx, other, 0), 1);
        // Marked only now, after both keys are loaded and the peer is set, so that the derivation
        // alone runs on secret bytes.
        secret(key->privkey, key->keylen);
        // Sized for X448. X25519 fills 32 bytes and lowers n to 32, so the comparison below covers
        // n bytes.
        unsigned char out[56];
        size_t n = sizeof out;
        // The result depends on the secret through the zero check, so it is revealed before
        // EXPECT_EQ branches on it.
        const int ok = ct_check::revealed(EVP_PKEY_derive(ctx, out, &n));
        reveal(out, sizeof out);
        EXPECT_EQ(ok, 1) << c.type;
        EXPECT_EQ(to_hex(out, n), c.shared) << c.type;
        // The key becomes ordinary memory again before the releases below work on it.
        reveal(key->privkey, key->keylen);
        EVP_PKEY_CTX_release(ctx);
        EVP_PKEY_release(other);
        EVP_PKEY_release(own);
    }
    tamzel::ec::test_only_install_declassify(nullptr);
}

}  // namespace
