// Ed448: the RFC 8032 section 7.4 vectors (contexts included) and Ed448ph,
// and the refusals of verification: S at or above q, undecodable keys and
// R, altered messages and contexts, contexts above 255 bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/curve448.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/evp.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

struct Vec {
    Bytes priv, pub, msg, ctx, sig;
};

// CONTEXT is optional in the vector file; a case without it is treated as having an empty context.
Vec vec(const tamzel_test::VectorCase& c) {
    return {c.bytes("SECRET"), c.bytes("PUBLIC"), c.bytes("MESSAGE"), c.has("CONTEXT") ? c.bytes("CONTEXT") : Bytes{},
            c.bytes("SIGNATURE")};
}

// SHAKE256 of in through the front end, n bytes.
Bytes shake256(const Bytes& in, size_t n) {
    Bytes out(n);
    // The fetched digest is owned here and is released after the context that uses it. The checks
    // in between are EXPECT, not ASSERT, so a failure still reaches both releases.
    EVP_MD* shake = EVP_MD_obtain(nullptr, "SHAKE256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    EXPECT_EQ(EVP_DigestInitEngine(ctx, shake, nullptr), 1);
    EXPECT_EQ(EVP_DigestUpdate(ctx, in.data(), in.size()), 1);
    // The XOF final call takes the output length, which lets one helper produce both the 64-byte
    // prehash and the 57-byte key expansion.
    EXPECT_EQ(EVP_DigestFinalXOF(ctx, out.data(), n), 1);
    EVP_MD_CTX_dispose(ctx);
    EVP_MD_release(shake);
    return out;
}

// sig and pub are bare pointers to 114 and 57 bytes with no length passed, so the caller's buffers
// must be full size. Returns the library's result, 1 for a good signature and 0 for a refused one.
int verify(const Bytes& msg, const uint8_t* sig, const uint8_t* pub, const Bytes& ctx = {}) {
    return varl_ed448_signature_verify(nullptr, msg.data(), msg.size(), sig, pub, ctx.data(), ctx.size(), nullptr);
}

TEST(Ed448, Rfc8032Vectors) {
    auto cases = tamzel_test::load_vectors("Ed448/rfc8032.txt");
    ASSERT_EQ(cases.size(), 9u);
    for (const auto& c : cases) {
        const Vec v = vec(c);
        SCOPED_TRACE("COUNT " + c.str("COUNT"));
        uint8_t pub[57], sig[114];
        ASSERT_EQ(varl_ed448_derive_public(nullptr, pub, v.priv.data(), nullptr), 1);
        EXPECT_EQ(to_hex(pub, 57), to_hex(v.pub.data(), 57));
        // Ed448 signing is deterministic, so the signature can be compared byte for byte. It is
        // given the vector's public key, not the one derived above, so that a wrong derivation
        // doesn't also spoil this check.
        ASSERT_EQ(varl_ed448_signature_create(nullptr, sig, v.msg.data(), v.msg.size(), v.pub.data(), v.priv.data(),
                                              v.ctx.data(), v.ctx.size(), nullptr),
                  1);
        EXPECT_EQ(to_hex(sig, 114), to_hex(v.sig.data(), 114));
        EXPECT_EQ(verify(v.msg, v.sig.data(), v.pub.data(), v.ctx), 1);
    }
}

// RFC 8032 section 7.5: Ed448ph of "abc", without and with the context "foo".
TEST(Ed448, Rfc8032Prehash) {
    const Bytes priv = hex("833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42ef7822e0d5104127dc05d6dbefde69e3ab2cec7c867c6e2c49");
    const Bytes pub = hex("259b71c19f83ef77a7abd26524cbdb3161b590a48f7d17de3ee0ba9c52beb743c09428a131d6b1b57303d90d8132c276d5ed3d5d01c0f53880");
    const Bytes msg = hex("616263");
    // PH(M) for Ed448ph is SHAKE256 with 64 bytes of output. It is computed by the caller, as the
    // ph functions take the digest and not the message.
    const Bytes phb = shake256(msg, 64);
    // Points into phb, which must stay alive and unchanged while ph is used.
    const uint8_t* ph = phb.data();

    struct Case {
        const char* ctx;
        const char* sig;
    } cases[] = {
        {"", "822f6901f7480f3d5f562c592994d9693602875614483256505600bbc281ae381f54d6bce2ea911574932f52a4e6cadd78769375ec3ffd1b801a0d9b3f4030cd433964b6457ea39476511214f97469b57dd32dbc560a9a94d00bff07620464a3ad203df7dc7ce360c3cd3696d9d9fab90f00"},
        {"666f6f", "c32299d46ec8ff02b54540982814dce9a05812f81962b649d528095916a2aa481065b1580423ef927ecf0af5888f90da0f6a9a85ad5dc3f280d91224ba9911a3653d00e484e2ce232521481c8658df304bb7745a73514cdb9bf3e15784ab71284f8d0704a608c54a6b62d97beb511d132100"},
    };
    for (const auto& c : cases) {
        const Bytes cx = hex(c.ctx);
        uint8_t sig[114];
        ASSERT_EQ(varl_ed448ph_signature_create(nullptr, sig, ph, pub.data(), priv.data(), cx.data(), cx.size(), nullptr), 1);
        EXPECT_EQ(to_hex(sig, 114), c.sig);
        EXPECT_EQ(varl_ed448ph_signature_verify(nullptr, ph, sig, pub.data(), cx.data(), cx.size(), nullptr), 1);
        // The same bytes are not a pure Ed448 signature of PH(M).
        EXPECT_EQ(varl_ed448_signature_verify(nullptr, ph, 64, sig, pub.data(), cx.data(), cx.size(), nullptr), 0);
    }
}

// Starts each test from a signature already shown to verify, so a later 0 comes from the change
// the test made. gtest builds a new fixture for each test, so edits to sig and pub don't carry
// over.
class Ed448Refusals : public ::testing::Test {
protected:
    void SetUp() override {
        auto cases = tamzel_test::load_vectors("Ed448/rfc8032.txt");
        // A fatal failure in SetUp keeps the test body from running, so cases[2] and the buffers
        // are valid in each test.
        ASSERT_GE(cases.size(), 3u);
        v = vec(cases[2]);  // message 03, context "foo"
        std::memcpy(sig, v.sig.data(), 114);
        std::memcpy(pub, v.pub.data(), 57);
        ASSERT_EQ(verify(v.msg, sig, pub, v.ctx), 1);
    }
    // Holds the untouched vector; tests copy from v.sig to undo their changes to sig.
    Vec v;
    uint8_t sig[114];
    uint8_t pub[57];
};

TEST_F(Ed448Refusals, SAtOrAboveOrder) {
    // q in little-endian order, padded with a zero 57th byte to the width of S.
    static const uint8_t q[57] = {0xf3, 0x44, 0x58, 0xab, 0x92, 0xc2, 0x78, 0x23, 0x55, 0x8f, 0xc5, 0x8d,
                                  0x72, 0xc2, 0x6c, 0x21, 0x90, 0x36, 0xd6, 0xae, 0x49, 0xdb, 0x4e, 0xc4,
                                  0xe9, 0x23, 0xca, 0x7c, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                  0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                  0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x3f, 0x00};
    // R fills bytes 0 to 56 and S bytes 57 to 113. S = q is the smallest value out of range.
    std::memcpy(sig + 57, q, 57);
    EXPECT_EQ(verify(v.msg, sig, pub, v.ctx), 0);
    // S + q: the same residue, still refused.
    std::memcpy(sig, v.sig.data(), 114);
    // Byte-wise addition from the low end: 0x20 + 0xf3 is 0x113, which stores 0x13 and carries 1.
    // S is below q, so S + q is below 2^447 and nothing is carried out of the 57 bytes.
    unsigned carry = 0;
    for (int i = 0; i < 57; ++i) {
        carry += sig[57 + i] + q[i];
        sig[57 + i] = static_cast<uint8_t>(carry);
        carry >>= 8;
    }
    EXPECT_EQ(verify(v.msg, sig, pub, v.ctx), 0);
    std::memcpy(sig, v.sig.data(), 114);
    // Sets bit 448 of S, which puts it far above q whatever the lower bytes hold.
    sig[113] = 1;
    EXPECT_EQ(verify(v.msg, sig, pub, v.ctx), 0);
}

TEST_F(Ed448Refusals, UndecodablePoints) {
    // Byte 56 ends both an encoded key and R. Its top bit is the sign of x and the other seven
    // must be zero: 0x01 and 0x40 set the lowest and highest of those, and 0x81 sets one together
    // with the sign bit.
    struct Case {
        int byte;
        uint8_t value;
    } cases[] = {{56, 0x01}, {56, 0x40}, {56, 0x81}};
    for (const auto& c : cases) {
        uint8_t bad[57];
        std::memcpy(bad, pub, 57);
        bad[c.byte] |= c.value;
        EXPECT_EQ(verify(v.msg, sig, bad, v.ctx), 0) << c.byte;
        uint8_t s2[114];
        std::memcpy(s2, sig, 114);
        s2[c.byte] |= c.value;
        EXPECT_EQ(verify(v.msg, s2, pub, v.ctx), 0) << c.byte;
    }
    // y = p, and the neutral point (y = 1, no x).
    uint8_t y_p[57], neutral[57] = {1};
    // All 448 bits set is 2^448 - 1; clearing the low bit of byte 28, which is bit 224, takes off
    // 2^224 and leaves p.
    std::memset(y_p, 0xff, 56);
    y_p[28] = 0xfe;
    y_p[56] = 0;
    EXPECT_EQ(verify(v.msg, sig, y_p, v.ctx), 0);
    EXPECT_EQ(verify(v.msg, sig, neutral, v.ctx), 0);
}

TEST_F(Ed448Refusals, AlteredInputs) {
    Bytes m = v.msg;
    // Needs a message that isn't empty; the fixture's vector has one byte.
    m[0] ^= 1;
    EXPECT_EQ(verify(m, sig, pub, v.ctx), 0);
    EXPECT_EQ(verify(v.msg, sig, pub), 0);  // context dropped
    Bytes cx = v.ctx;
    // A trailing zero byte must count, since the context's length is hashed along with its bytes.
    cx.push_back(0);
    EXPECT_EQ(verify(v.msg, sig, pub, cx), 0);
    sig[3] ^= 0x10;  // R
    EXPECT_EQ(verify(v.msg, sig, pub, v.ctx), 0);
    // Puts R back, so that the next check has only S altered. Byte 60 is byte 3 of S.
    sig[3] ^= 0x10;
    sig[60] ^= 0x01;  // S
    EXPECT_EQ(verify(v.msg, sig, pub, v.ctx), 0);
}

TEST_F(Ed448Refusals, ContextAbove255Bytes) {
    // The context length is hashed as a single octet, so 255 is the longest that can be expressed.
    // Both signing and verifying must refuse 256, and 255 must still work.
    const Bytes long_ctx(256, 0x61), max_ctx(255, 0x61);
    uint8_t s[114];
    EXPECT_EQ(varl_ed448_signature_create(nullptr, s, v.msg.data(), v.msg.size(), pub, v.priv.data(), long_ctx.data(),
                                          long_ctx.size(), nullptr),
              0);
    EXPECT_EQ(verify(v.msg, sig, pub, long_ctx), 0);
    ASSERT_EQ(varl_ed448_signature_create(nullptr, s, v.msg.data(), v.msg.size(), pub, v.priv.data(), max_ctx.data(),
                                          max_ctx.size(), nullptr),
              1);
    EXPECT_EQ(verify(v.msg, s, pub, max_ctx), 1);
    // S is below q and so below 2^446, which leaves its 57th byte zero.
    EXPECT_EQ(s[113], 0);
}

TEST(Ed448, ConvertToX448Private) {
    const Bytes priv = hex("6c82a562cb808d10d632be89c8513ebf6c929f34ddfa8c9f63c9960ef6e348a3528c8a3fcc2f044e39a3fc5b94492f8f032e7549a20098f95b");
    uint8_t x[56];
    // Success here is an all-ones mask, unlike the 1 that signing returns.
    ASSERT_EQ(varl_ed448_convert_to_x448_private(nullptr, x, priv.data(), nullptr), 0xffffffffu);
    const Bytes full = shake256(priv, 57);
    // The X448 key is the first 56 of the 57 hashed bytes, as hashed: no clamping is applied to
    // the stored form.
    EXPECT_EQ(to_hex(x, 56), to_hex(full.data(), 56));
}

}  // namespace
