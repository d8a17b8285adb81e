// X25519: the RFC 7748 vectors, the peer-value and scalar rules of the
// function, small-order peers and the public value from the Edwards side, on
// every form this processor runs (the portable limbs, the x86-64 field form
// where it has MULX/ADX, with AVX2 the base table read by vector, the
// four-lane ladder where it has IFMA).
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "internal/curve25519.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "support/x86_forms.h"
#include "tests/curve25519/curve25519_forms.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

using Key = std::array<uint8_t, 32>;

Key key(const char* h) {
    Bytes b = hex(h);
    EXPECT_EQ(b.size(), 32u);
    Key k{};
    std::memcpy(k.data(), b.data(), std::min<size_t>(b.size(), 32));
    return k;
}

std::string x25519(const Key& k, const Key& u, int* ret = nullptr) {
    Key out;
    out.fill(0xaa);
    const int r = varl_x25519_compute(out.data(), k.data(), u.data());
    if (ret) *ret = r;
    return to_hex(out.data(), out.size());
}

class X25519 : public curve25519_test::FormTest {};
TAMZEL_CURVE25519_FORMS(X25519);

const Key kNine = key("0900000000000000000000000000000000000000000000000000000000000000");

TEST_P(X25519, Rfc7748SingleApplication) {
    auto cases = tamzel_test::load_vectors("rfc7748/rfc7748.txt");
    ASSERT_EQ(cases.size(), 3u);
    for (const auto& c : cases) {
        int r = 0;
        EXPECT_EQ(x25519(key(c.str("INPUT_SCALAR").c_str()), key(c.str("INPUT_U").c_str()), &r), c.str("OUTPUT_U"))
            << "COUNT " << c.str("COUNT");
        EXPECT_EQ(r, 1);
    }
}

// RFC 7748 section 5.2: k and u start at 9; each round u takes k's old value
// and k the output. The million-round value is a benchmark's business.
TEST_P(X25519, Rfc7748Iterated) {
    Key k = kNine, u = kNine;
    for (int i = 1; i <= 1000; ++i) {
        Key out;
        ASSERT_EQ(varl_x25519_compute(out.data(), k.data(), u.data()), 1);
        u = k;
        k = out;
        if (i == 1) {
            EXPECT_EQ(to_hex(k.data(), 32), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
        }
    }
    EXPECT_EQ(to_hex(k.data(), 32), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

// RFC 7748 section 6.1.
TEST_P(X25519, Rfc7748DiffieHellman) {
    const Key alice = key("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const Key bob = key("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const char* alice_pub = "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
    const char* bob_pub = "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";
    const char* shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    EXPECT_EQ(x25519(alice, kNine), alice_pub);
    EXPECT_EQ(x25519(bob, kNine), bob_pub);
    Key pub;
    varl_x25519_derive_public(pub.data(), alice.data());
    EXPECT_EQ(to_hex(pub.data(), 32), alice_pub);
    varl_x25519_derive_public(pub.data(), bob.data());
    EXPECT_EQ(to_hex(pub.data(), 32), bob_pub);
    EXPECT_EQ(x25519(alice, key(bob_pub)), shared);
    EXPECT_EQ(x25519(bob, key(alice_pub)), shared);
}

// The Edwards route to the public value agrees with the ladder on keys whose
// bytes run through every value.
TEST_P(X25519, DerivedPublicIsScalarTimesNine) {
    for (int seed = 0; seed < 16; ++seed) {
        Key k;
        for (int i = 0; i < 32; ++i) k[i] = static_cast<uint8_t>(seed * 37 + i * 101 + (seed ^ i) * 13);
        Key pub;
        varl_x25519_derive_public(pub.data(), k.data());
        EXPECT_EQ(to_hex(pub.data(), 32), x25519(k, kNine)) << seed;
    }
}

// Points of small order (and their non-canonical forms) give the all-zero
// value and the result 0.
TEST_P(X25519, SmallOrderPeersGiveZero) {
    const Key k = key("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
    const char* peers[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",  // 0
        "0100000000000000000000000000000000000000000000000000000000000000",  // 1
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",  // order 8
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",  // order 8
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p - 1
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p, that is 0
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p + 1, that is 1
        "0000000000000000000000000000000000000000000000000000000000000080",  // 0 with bit 255
    };
    for (const char* p : peers) {
        int r = -1;
        EXPECT_EQ(x25519(k, key(p), &r), std::string(64, '0')) << p;
        EXPECT_EQ(r, 0) << p;
    }
}

TEST_P(X25519, PeerBit255AndResiduesAreIgnored) {
    const Key k = key("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
    Key u = key("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c");
    const std::string plain = x25519(k, u);
    u[31] |= 0x80;
    EXPECT_EQ(x25519(k, u), plain);
    // p + 9 is 9; all 256 bits set is p + 18 with bit 255, that is 18.
    EXPECT_EQ(x25519(k, key("f6ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")), x25519(k, kNine));
    EXPECT_EQ(x25519(k, key("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff")),
              x25519(k, key("1200000000000000000000000000000000000000000000000000000000000000")));
}

TEST_P(X25519, ClampedScalarBitsHaveNoEffect) {
    const Key u = key("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c");
    Key k = key("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
    const std::string want = "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552";
    k[0] ^= 0x07;
    EXPECT_EQ(x25519(k, u), want);
    k[31] ^= 0x80;
    EXPECT_EQ(x25519(k, u), want);
    k[31] &= 0xbf;  // bit 254 is always taken as set
    EXPECT_EQ(x25519(k, u), want);
    Key pub1, pub2;
    varl_x25519_derive_public(pub1.data(), k.data());
    k[31] |= 0xc0;
    k[0] |= 0x07;
    varl_x25519_derive_public(pub2.data(), k.data());
    EXPECT_EQ(to_hex(pub1.data(), 32), to_hex(pub2.data(), 32));
}

// Each form agrees with the portable one on scalars and peers whose bytes
// run through every value, and on the peers at the field's edges: 0, 1,
// p - 1, p and above (non-canonical), bit 255 set, every limb of either
// radix at its largest.
class X25519FormsAgree : public ::testing::TestWithParam<uint32_t> {};
// Without x86 forms (the PowerPC lane, say) there is nothing to compare.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(X25519FormsAgree);
INSTANTIATE_TEST_SUITE_P(Forms, X25519FormsAgree,
                         ::testing::ValuesIn(tamzel_test::runnable(
                             {VARNEL_PPC_FPU | VARNEL_X86_ADX, VARNEL_PPC_FPU | VARNEL_X86_ADX | VARNEL_X86_AVX2,
                              curve25519_test::kIfmaWord})),
                         curve25519_test::form_name);

TEST_P(X25519FormsAgree, ScalarsAndPeers) {
    std::vector<Key> peers = {
        key("0000000000000000000000000000000000000000000000000000000000000000"),
        key("0100000000000000000000000000000000000000000000000000000000000000"),
        key("0900000000000000000000000000000000000000000000000000000000000000"),
        key("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),  // p - 1
        key("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),  // p
        key("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),  // p + 1
        key("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),  // p + 18
        key("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"),  // and bit 255
        key("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c"),
        key("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1ccc"),  // bit 255 set
        key("ffffffffffff070000000000c0ffffffffffff010000000000f0ffffffffff7f"),  // 51-bit limbs 0, 2, 4 full
        key("000000000000f8ffffffffff3f000000000000feffffffffff0f000000000000"),  // 51-bit limbs 1, 3 full
    };
    std::vector<Key> scalars = {
        key("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"),
        key("0000000000000000000000000000000000000000000000000000000000000000"),
        key("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"),
        key("5555555555555555555555555555555555555555555555555555555555555555"),
    };
    // Every edge peer with every edge scalar, then the seeded pairs.
    const size_t edge_peers = peers.size(), edge_scalars = scalars.size();
    for (int seed = 0; seed < 24; ++seed) {
        Key k, u;
        for (int i = 0; i < 32; ++i) {
            k[i] = static_cast<uint8_t>(seed * 59 + i * 83 + (seed ^ (3 * i)) * 7);
            u[i] = static_cast<uint8_t>(seed * 29 + i * 151 + 11);
        }
        if (seed % 3 == 0) std::memset(u.data() + 1, 0xff, 31);  // at and above p
        peers.push_back(u);
        scalars.push_back(k);
    }
    for (size_t pi = 0; pi < peers.size(); ++pi) {
        for (size_t si = 0; si < scalars.size(); ++si) {
            if (pi >= edge_peers && si >= edge_scalars && pi - edge_peers != si - edge_scalars) continue;
            std::string want, got;
            int want_r = -1, got_r = -1;
            {
                tamzel_test::CapWord w(VARNEL_PPC_FPU);
                want = x25519(scalars[si], peers[pi], &want_r);
            }
            {
                tamzel_test::CapWord w(GetParam());
                got = x25519(scalars[si], peers[pi], &got_r);
            }
            EXPECT_EQ(got, want) << "peer " << pi << ", scalar " << si;
            EXPECT_EQ(got_r, want_r) << "peer " << pi << ", scalar " << si;
        }
    }
}

}  // namespace
