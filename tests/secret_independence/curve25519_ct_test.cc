// Secret independence of X25519 and Ed25519 signing: the private scalar or
// key is secret; the peer value, message and public key are public. X25519
// runs in each form (the x86-64 field form where the processor has ADX, with
// AVX2 the base table read by vector, with IFMA the eight-lane ladder and the
// eight-lane base multiplication); Ed25519 in each of these forms.
#include <gtest/gtest.h>

#include "internal/curve25519.h"
#include "internal/x86cap.h"
#include "support/hex.h"
#include "support/x86_forms.h"
#include "tests/secret_independence/ct_marks.h"

namespace {

using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;
using tamzel_test::hex;
using tamzel_test::to_hex;

// RFC 7748 section 6.1.
void x25519_shared_and_public(uint32_t cap) {
    tamzel_test::CapWord w(cap);
    auto alice = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const auto bob_pub = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    secret(alice);
    uint8_t shared[32], pub[32];
    int ok = varl_x25519_compute(shared, alice.data(), bob_pub.data());
    varl_x25519_derive_public(pub, alice.data());
    reveal(shared, sizeof shared);
    reveal(pub, sizeof pub);
    EXPECT_EQ(ct_check::revealed(ok), 1);
    EXPECT_EQ(to_hex(shared, 32), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(to_hex(pub, 32), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
}


// RFC 8032 section 7.1, test 2. The base step runs before the word is set:
// the digest fetch must not set it again.
void ed25519_public_and_sign(uint32_t cap) {
    VARNEL_init_crypto(0, nullptr);
    tamzel_test::CapWord w(cap);
    auto priv = hex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
    const auto msg = hex("72");
    secret(priv);
    uint8_t pub[32], sig[64];
    int ok1 = varl_ed25519_derive_public(nullptr, pub, priv.data(), nullptr);
    reveal(pub, sizeof pub);
    int ok2 = varl_ed25519_signature_create(sig, msg.data(), msg.size(), pub, priv.data(), nullptr, nullptr);
    reveal(sig, sizeof sig);
    EXPECT_EQ(ct_check::revealed(ok1), 1);
    EXPECT_EQ(ct_check::revealed(ok2), 1);
    EXPECT_EQ(to_hex(pub, 32), "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    EXPECT_EQ(to_hex(sig, 64),
              "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
              "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
}

const Case kCases[] = {
    {"x25519", x25519_shared_and_public, 0},
    {"x25519_adx", x25519_shared_and_public, VARNEL_X86_ADX},
    {"x25519_adx_avx2", x25519_shared_and_public, VARNEL_X86_ADX | VARNEL_X86_AVX2},
    // Memcheck cannot run AVX-512: argued in tests/secret_independence/README.md.
    {"x25519_ifma", x25519_shared_and_public, VARNEL_X86_ADX | VARNEL_X86_AVX512 | VARNEL_X86_IFMA},
    {"ed25519", ed25519_public_and_sign, 0},
    {"ed25519_adx", ed25519_public_and_sign, VARNEL_X86_ADX},
    {"ed25519_adx_avx2", ed25519_public_and_sign, VARNEL_X86_ADX | VARNEL_X86_AVX2},
    // Argued as x25519_ifma.
    {"ed25519_ifma", ed25519_public_and_sign, VARNEL_X86_ADX | VARNEL_X86_AVX2 | VARNEL_X86_AVX512 | VARNEL_X86_IFMA},
};

class Curve25519Secrets : public ::testing::TestWithParam<Case> {};

TEST_P(Curve25519Secrets, NoBranchOrIndexOnSecrets) {
    if (!ct_check::runnable(GetParam().cap)) GTEST_SKIP() << "not on this processor";
    GetParam().run(GetParam().cap);
}

INSTANTIATE_TEST_SUITE_P(Curve25519, Curve25519Secrets, ::testing::ValuesIn(kCases), ct_check::case_name);

}  // namespace
