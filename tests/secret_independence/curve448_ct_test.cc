// Secret independence of X448 and Ed448 signing: the private scalar or key
// is secret; the peer value, message and public key are public.
#include <gtest/gtest.h>

#include "internal/curve448.h"
#include "support/hex.h"
#include "tests/secret_independence/ct_marks.h"

namespace {

using ct_check::reveal;
using ct_check::secret;
using tamzel_test::hex;
using tamzel_test::to_hex;

// RFC 7748 section 6.2.
TEST(Curve448Secrets, X448SharedAndPublic) {
    auto alice = hex("9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b");
    const auto bob_pub = hex("3eb7a829b0cd20f5bcfc0b599b6feccf6da4627107bdb0d4f345b43027d8b972fc3e34fb4232a13ca706dcb57aec3dae07bdc1c67bf33609");
    // The mark is set before either call, so both the shared-secret and the public-key computation
    // read a marked scalar. The peer value stays unmarked, so a branch on it is not reported.
    secret(alice);
    uint8_t shared[56], pub[56];
    int ok = varl_x448_compute(shared, alice.data(), bob_pub.data());
    varl_x448_derive_public(pub, alice.data());
    // Results computed from the scalar carry its mark, so they are revealed before the hex
    // conversion and comparisons, which would otherwise be reported themselves.
    reveal(shared, sizeof shared);
    reveal(pub, sizeof pub);
    // The return code may also derive from marked data, and the assertion branches on it.
    EXPECT_EQ(ct_check::revealed(ok), 1);
    EXPECT_EQ(to_hex(shared, 56), "07fff4181ac6cc95ec1c16a94a0f74d12da232ce40a77552281d282bb60c0b56fd2464c335543936521c24403085d59a449a5037514a879d");
    EXPECT_EQ(to_hex(pub, 56), "9b08f7cc31b7e3e67d22d5aea121074a273bd2b83de09c63faa73d2c22c5d9bbc836647241d953d40c5b12da88120d53177f80e532c41fa0");
}

// RFC 8032 section 7.4, the 1-octet message with the context "foo".
TEST(Curve448Secrets, Ed448PublicAndSign) {
    auto priv = hex("c4eab05d357007c632f3dbb48489924d552b08fe0c353a0d4a1f00acda2c463afbea67c5e8d2877c5e3bc397a659949ef8021e954e0a12274e");
    const auto msg = hex("03");
    const auto ctx = hex("666f6f");
    secret(priv);
    // An Ed448 public key takes 57 bytes, 56 for the 448-bit coordinate and one for the sign bit;
    // a signature is two such halves, 114 bytes.
    uint8_t pub[57], sig[114];
    int ok1 = varl_ed448_derive_public(nullptr, pub, priv.data(), nullptr);
    // Revealed before signing, because the signer takes this key as a public input and it would
    // otherwise still carry the mark of the private key.
    reveal(pub, sizeof pub);
    int ok2 = varl_ed448_signature_create(nullptr, sig, msg.data(), msg.size(), pub, priv.data(), ctx.data(), ctx.size(),
                                          nullptr);
    reveal(sig, sizeof sig);
    EXPECT_EQ(ct_check::revealed(ok1), 1);
    EXPECT_EQ(ct_check::revealed(ok2), 1);
    EXPECT_EQ(to_hex(pub, 57), "43ba28f430cdff456ae531545f7ecd0ac834a55d9358c0372bfa0c6c6798c0866aea01eb00742802b8438ea4cb82169c235160627b4c3a9480");
    // Ed448 signing is deterministic, so a fixed expected signature can be compared.
    EXPECT_EQ(to_hex(sig, 114),
              "d4f8f6131770dd46f40867d6fd5d5055de43541f8c5e35abbcd001b32a89f7d2151f7647f11d8ca2ae279fb842d607217fce6e042f6815ea000c85741de5c8da1144a6a1aba7f96de42505d7a7298524fda538fccbbb754f578c1cad10d54d0d5428407e85dcbc98a49155c13764e66c3c00");
}

}  // namespace
