// X448: the RFC 7748 vectors, the peer-value and scalar rules of the
// function, small-order peers and the public value from the Edwards side.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "internal/curve448.h"
#include "support/hex.h"
#include "support/vectors.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

using Key = std::array<uint8_t, 56>;

Key key(const std::string& h) {
    Bytes b = hex(h);
    EXPECT_EQ(b.size(), 56u);
    Key k{};
    std::memcpy(k.data(), b.data(), std::min<size_t>(b.size(), 56));
    return k;
}

std::string x448(const Key& k, const Key& u, int* ret = nullptr) {
    Key out;
    out.fill(0xaa);
    const int r = varl_x448_compute(out.data(), k.data(), u.data());
    if (ret) *ret = r;
    return to_hex(out.data(), out.size());
}

Key five() {
    Key k{};
    k[0] = 5;
    return k;
}

TEST(X448, Rfc7748SingleApplication) {
    auto cases = tamzel_test::load_vectors("X448/rfc7748.txt");
    ASSERT_EQ(cases.size(), 3u);
    for (const auto& c : cases) {
        int r = 0;
        EXPECT_EQ(x448(key(c.str("INPUT_SCALAR")), key(c.str("INPUT_U")), &r), c.str("OUTPUT_U"))
            << "COUNT " << c.str("COUNT");
        EXPECT_EQ(r, 1);
    }
}

// RFC 7748 section 5.2: k and u start at 5; each round u takes k's old value
// and k the output.
TEST(X448, Rfc7748Iterated) {
    Key k = five(), u = five();
    for (int i = 1; i <= 1000; ++i) {
        Key out;
        ASSERT_EQ(varl_x448_compute(out.data(), k.data(), u.data()), 1);
        u = k;
        k = out;
    }
    EXPECT_EQ(to_hex(k.data(), 56),
              "aa3b4749d55b9daf1e5b00288826c467274ce3ebbdd5c17b975e09d4af6c67cf10d087202db88286e2b79fceea3ec353ef54faa26e219f38");
}

// RFC 7748 section 6.2.
TEST(X448, Rfc7748KeyAgreement) {
    const Key a = key("9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b");
    const Key b = key("1c306a7ac2a0e2e0990b294470cba339e6453772b075811d8fad0d1d6927c120bb5ee8972b0d3e21374c9c921b09d1b0366f10b65173992d");
    const std::string a_pub = "9b08f7cc31b7e3e67d22d5aea121074a273bd2b83de09c63faa73d2c22c5d9bbc836647241d953d40c5b12da88120d53177f80e532c41fa0";
    const std::string b_pub = "3eb7a829b0cd20f5bcfc0b599b6feccf6da4627107bdb0d4f345b43027d8b972fc3e34fb4232a13ca706dcb57aec3dae07bdc1c67bf33609";
    const std::string shared = "07fff4181ac6cc95ec1c16a94a0f74d12da232ce40a77552281d282bb60c0b56fd2464c335543936521c24403085d59a449a5037514a879d";
    Key pub;
    varl_x448_derive_public(pub.data(), a.data());
    EXPECT_EQ(to_hex(pub.data(), 56), a_pub);
    varl_x448_derive_public(pub.data(), b.data());
    EXPECT_EQ(to_hex(pub.data(), 56), b_pub);
    EXPECT_EQ(x448(a, five()), a_pub);
    EXPECT_EQ(x448(a, key(b_pub)), shared);
    EXPECT_EQ(x448(b, key(a_pub)), shared);
}

// u = 0, 1 and p - 1 have small order: the result is zero and refused.
TEST(X448, SmallOrderPeersGiveZero) {
    const Key k = key("9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b");
    Key one{}, pm1;
    one[0] = 1;
    pm1.fill(0xff);
    pm1[0] = 0xfe;
    pm1[28] = 0xfe;
    for (const Key& u : {Key{}, one, pm1}) {
        int r = 1;
        EXPECT_EQ(x448(k, u, &r), std::string(112, '0'));
        EXPECT_EQ(r, 0);
    }
}

// Bits 0-1 and 447 of the scalar are fixed by the function; a u at or
// above p is taken as its residue.
TEST(X448, ScalarConditioningAndPeerResidue) {
    const Key k = key("3d262fddf9ec8e88495266fea19a34d28882acef045104d0d1aae121700a779c984c24f8cdd78fbff44943eba368f54b29259a4f1c600ad3");
    const Key u = key("06fce640fa3487bfda5f6cf2d5263f8aad88334cbd07437f020f08f9814dc031ddbdc38c19c6da2583fa5429db94ada18aa7a7fb4ef8a086");
    Key k2 = k;
    k2[0] ^= 0x03;
    k2[55] ^= 0x80;
    EXPECT_EQ(x448(k2, u), x448(k, u));
    Key derived1, derived2;
    varl_x448_derive_public(derived1.data(), k.data());
    varl_x448_derive_public(derived2.data(), k2.data());
    EXPECT_EQ(to_hex(derived1.data(), 56), to_hex(derived2.data(), 56));

    // p + 5 = 2^448 - 2^224 + 4
    Key p5;
    p5.fill(0xff);
    p5[0] = 0x04;
    for (int i = 1; i < 28; ++i) p5[i] = 0;
    EXPECT_EQ(x448(k, p5), x448(k, five()));
    EXPECT_EQ(x448(k, five()), to_hex(derived1.data(), 56));
}

// Peers whose limbs sit at their limits, against a plain-integer ladder
// (RFC 7748 section 5): 2^448 - 1 (above p, the residue 2^224), p - 2,
// and 2^56 - 1 in every other 56-bit limb; the scalar is all ones.
TEST(X448, PeersAtLimbLimits) {
    Key k;
    k.fill(0xff);
    struct Case {
        const char *u, *want;
    } cases[] = {
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
         "a9ab04d558b9779d9276ba740124fcf484590b144c564fa616b3b459131a52b619ff1a736f52363c5dcf5ad028dbc2ef17117eb7280ee017"},
        {"fdfffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffffffffffffffffffffffffffffffffffffffffffffffffff",
         "90f174b6e73df58f73ae38d8fea0f7229ad6550f186d0605cfb5a2e89a853ab22181e000ef5e8f3d78818745f4309902038ddc1ed842a01a"},
        {"ffffffffffffff00000000000000ffffffffffffff00000000000000ffffffffffffff00000000000000ffffffffffffff00000000000000",
         "c2df243d84adee1ace6164d1293ccf2594bd43806e586841f5cb17d098956aeeabf8798a6b0b8f5f0ae71593c33385848488fa87a62723d8"},
    };
    for (const auto& c : cases) EXPECT_EQ(x448(k, key(c.u)), c.want) << c.u;
}

}  // namespace
