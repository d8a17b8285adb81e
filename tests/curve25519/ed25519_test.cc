// Ed25519: the RFC 8032 vectors and the authors' sign.input file, the range
// check on S, the decoding rules for public keys, and what the digest fetch
// failing does.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>

#include "internal/curve25519.h"
#include "internal/curve25519_impl.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "tests/curve25519/curve25519_forms.h"

using namespace tamzel::c25519;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// One test vector in raw bytes: a 32-byte secret, a 32-byte public key, a message of any length
// and a 64-byte signature.
struct Vector {
    Bytes secret, pub, msg, sig;
};

// Derives, signs and verifies in turn. Ed25519 signatures are deterministic, so the created
// signature must match byte for byte. Signing and verifying use the vector's own key and
// signature, not the values just computed, so a mismatch in one step does not spill into the next.
// A failed ASSERT leaves only this function, and the caller's loop goes on.
void check_vector(const Vector& v, const std::string& where) {
    uint8_t pub[32], sig[64];
    ASSERT_EQ(varl_ed25519_derive_public(nullptr, pub, v.secret.data(), nullptr), 1) << where;
    EXPECT_EQ(to_hex(pub, 32), to_hex(v.pub)) << where;
    ASSERT_EQ(varl_ed25519_signature_create(sig, v.msg.data(), v.msg.size(), v.pub.data(), v.secret.data(), nullptr,
                                            nullptr),
              1)
        << where;
    EXPECT_EQ(to_hex(sig, 64), to_hex(v.sig)) << where;
    EXPECT_EQ(varl_ed25519_signature_verify(v.msg.data(), v.msg.size(), v.sig.data(), v.pub.data(), nullptr, nullptr),
              1)
        << where;
}

class Ed25519 : public curve25519_test::FormTest {};
TAMZEL_CURVE25519_FORMS(Ed25519);

TEST_P(Ed25519, Rfc8032Vectors) {
    auto cases = tamzel_test::load_vectors("rfc8032/ed25519.txt");
    // A fixed count catches a file that was cut short or only partly parsed.
    ASSERT_EQ(cases.size(), 5u);
    for (const auto& c : cases)
        check_vector({c.bytes("SECRET"), c.bytes("PUBLIC"), c.bytes("MESSAGE"), c.bytes("SIGNATURE")},
                     "line " + std::to_string(c.line));
}

// The authors' sign.input file.
TEST_P(Ed25519, SignInputFile) {
    const auto lines = tamzel_test::load_ed25519_sign_input();
    // With no entries the loop below would pass without checking anything.
    ASSERT_FALSE(lines.empty());
    for (size_t n = 0; n < lines.size(); ++n) {
        const auto& l = lines[n];
        check_vector({l.secret, l.pub, l.msg, l.sig}, "entry " + std::to_string(n));
    }
}

// RFC 8032 test 2 as a fixture for the rejections.
struct Fixture {
    // The defaults are set in the members, so each new Fixture starts from the valid triple and
    // alterations do not build up from one case to the next.
    Bytes pub = hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    Bytes msg = hex("72");
    Bytes sig = hex(
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
        "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    int verify() const {
        return varl_ed25519_signature_verify(msg.data(), msg.size(), sig.data(), pub.data(), nullptr, nullptr);
    }
};

TEST_P(Ed25519, AlteredInputsAreRejected) {
    Fixture good;
    ASSERT_EQ(good.verify(), 1);
    // Bits 0 to 255 lie in R and 256 to 511 in S. Bit 77, for example, is bit 5 of byte 9. Bit 255
    // is the sign bit of R, and setting bit 511 pushes S above L.
    for (int bit : {0, 77, 255, 256, 300, 511}) {
        Fixture f;
        f.sig[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
        EXPECT_EQ(f.verify(), 0) << "signature bit " << bit;
    }
    Fixture m;
    m.msg[0] ^= 1;
    EXPECT_EQ(m.verify(), 0);
    Fixture k;
    k.pub[3] ^= 0x10;
    EXPECT_EQ(k.verify(), 0);
}

// S + L satisfies the verification equation as well as S: only the range
// check refuses it.
TEST_P(Ed25519, NonCanonicalSIsRejected) {
    Fixture f;
    const Bytes l = hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        const unsigned v = f.sig[32 + i] + l[i] + carry;
        f.sig[32 + i] = static_cast<uint8_t>(v);
        carry = v >> 8;
    }
    // S is below L, so S + L is below 2L, which is less than 2^254 and fits in 32 bytes. A carry
    // out would mean the altered signature no longer held S + L.
    ASSERT_EQ(carry, 0u);
    EXPECT_EQ(f.verify(), 0);
}

// Verification with the neutral point as public key: h A vanishes, so any
// (encode(S B), S) verifies. Every encoding of y = 1 decodes to it.
TEST_P(Ed25519, NeutralPublicKeyEncodingsDecode) {
    // The top byte is zero, which keeps this scalar below L so that it passes the range check on
    // S.
    const Bytes s = hex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f00");
    ed25519_point_ext r;
    ed25519_base_multiply(r, s.data());
    uint8_t sig[64];
    ed25519_point_encode(sig, r);
    std::memcpy(sig + 32, s.data(), 32);
    const uint8_t msg[3] = {1, 2, 3};
    const char* neutral[] = {
        "0100000000000000000000000000000000000000000000000000000000000000",  // y = 1
        "0100000000000000000000000000000000000000000000000000000000000080",  // y = 1, sign bit set (x = 0)
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 1
    };
    for (const char* pk : neutral) {
        const Bytes pub = hex(pk);
        ed25519_point_ext a;
        ASSERT_TRUE(ed25519_point_decode(a, pub.data())) << pk;
        uint8_t e[32];
        ed25519_point_encode(e, a);
        // Whichever encoding came in, the decoded point must encode to the canonical one, with y
        // reduced and the sign bit clear.
        EXPECT_EQ(to_hex(e, 32), neutral[0]) << pk;
        EXPECT_EQ(varl_ed25519_signature_verify(msg, sizeof msg, sig, pub.data(), nullptr, nullptr), 1) << pk;
    }
}

TEST_P(Ed25519, PublicKeyWithoutPointIsRejected) {
    // y = 2: (y^2 - 1) / (d y^2 + 1) is not a square.
    const Bytes pub = hex("0200000000000000000000000000000000000000000000000000000000000000");
    ed25519_point_ext a;
    EXPECT_FALSE(ed25519_point_decode(a, pub.data()));
    Fixture f;
    // The message and signature are the valid ones from the fixture; the undecodable key must give
    // a plain 0.
    EXPECT_EQ(varl_ed25519_signature_verify(f.msg.data(), f.msg.size(), f.sig.data(), pub.data(), nullptr, nullptr),
              0);
}

TEST_P(Ed25519, DigestThatCannotBeFetched) {
    Fixture f;
    const Bytes secret = hex("4cc0bbe6d2fb48242cf0f6ae9e468999c0b87fd57e9eccb90b6ea340e32da108");
    // A property query that no provider satisfies, so fetching the digest fails. Each of the three
    // entry points must report that as 0.
    const char* none = "provider=no-such-provider";
    uint8_t out[64];
    EXPECT_EQ(varl_ed25519_derive_public(nullptr, out, secret.data(), none), 0);
    EXPECT_EQ(varl_ed25519_signature_create(out, f.msg.data(), 1, f.pub.data(), secret.data(), nullptr, none), 0);
    EXPECT_EQ(varl_ed25519_signature_verify(f.msg.data(), 1, f.sig.data(), f.pub.data(), nullptr, none), 0);
    // The same verification with a query that can be met succeeds, which shows that the refusal
    // above came from the query and not from the inputs.
    EXPECT_EQ(varl_ed25519_signature_verify(f.msg.data(), 1, f.sig.data(), f.pub.data(), nullptr, "provider=default"), 1);
}

}  // namespace
