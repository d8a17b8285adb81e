// DER of EC keys: SEC 1 ECPrivateKey (RFC 5915) round trips with and
// without parameters and public key, the range checks on decoding, and
// X9.62 explicit parameters with their size limits.
#include <gtest/gtest.h>

#include "internal/mem.h"
#include "tests/ec_key/ec_key_util.h"

using namespace ec_key_test;

namespace {

// The encoder allocates the buffer because out starts null; it is copied and freed here. A failed
// encoding, with length zero or below, becomes an empty vector.
Bytes der_of(const EC_KEY* key) {
    unsigned char* out = nullptr;
    const int len = i2d_ECPrivateKey(key, &out);
    Bytes b(out, out + (len > 0 ? len : 0));
    VARL_free(out);
    return b;
}

// With into, the key is filled in place and the returned Key is empty, since the caller already
// owns it and a second owner would free it twice. Success and failure then look alike, so such
// callers must inspect into afterwards.
Key decode(const Bytes& der, EC_KEY* into = nullptr) {
    const unsigned char* p = der.data();
    EC_KEY* k = into;
    EC_KEY* got = d2i_ECPrivateKey(into != nullptr ? &k : nullptr, &p, static_cast<long>(der.size()));
    if (got != nullptr) {
        // A successful decode has to consume the input exactly, with no octets left over.
        EXPECT_EQ(p, der.data() + der.size());
    }
    return Key(into != nullptr ? nullptr : got);
}

TEST(EcDer, PrivateKeyRoundTripExplicit) {
    Ctx ctx(BN_CTX_create());
    for (const char* curve : {"P-256", "P-384", "secp256k1", "brainpoolP512r1"}) {
        Key k = key_on(curve, ctx.get());
        ASSERT_TRUE(EC_KEY_generate_key(k.get()));
        const Bytes der = der_of(k.get());
        ASSERT_FALSE(der.empty()) << curve;
        Key back = decode(der);
        ASSERT_TRUE(back) << curve;
        EXPECT_EQ(BN_compare(EC_KEY_peek_private_scalar(back.get()), EC_KEY_peek_private_scalar(k.get())), 0);
        EXPECT_EQ(EC_GROUP_compare(EC_KEY_peek_group(back.get()), EC_KEY_peek_group(k.get()), ctx.get()), 0);
        // The decoded key remembers that its parameters were explicit. The byte-for-byte
        // comparison below needs this, as a curve name in their place would change the encoding.
        EXPECT_EQ(varl_ec_key_explicit_params_flag(back.get()), 1);
        // The private scalar must come out of decoding already marked for constant-time
        // arithmetic.
        EXPECT_TRUE(BN_flag_bits(EC_KEY_peek_private_scalar(back.get()), BN_FLAG_CONSTANT_TIME));
        EXPECT_EQ(EC_KEY_check_key(back.get()), 1);
        EXPECT_EQ(der_of(back.get()), der) << curve;
        // The length query agrees with the encoding.
        EXPECT_EQ(i2d_ECPrivateKey(k.get(), nullptr), static_cast<int>(der.size()));
    }
}

// X9.62 explicit prime-field parameters: the field identifier opens them.
TEST(EcDer, ExplicitParametersLayout) {
    Ctx ctx(BN_CTX_create());
    Group g = curve_group(EC_ARITH_prime_mont(), "P-256", ctx.get());
    unsigned char* out = nullptr;
    const int len = i2d_ECPKParameters(g.get(), &out);
    ASSERT_GT(len, 0);
    const std::string hex = tamzel_test::to_hex(out, static_cast<size_t>(len));
    VARL_free(out);
    // A sequence of 0xe0 = 224 octets, version 1, then a field identifier of 0x2c = 44 octets: 9
    // for the prime-field OID and 35 for the prime.
    EXPECT_EQ(hex.substr(0, 6 + 6 + 4 + 18), "3081e0" "020101" "302c" "06072a8648ce3d0101");
    // The prime has its top bit set, so DER puts a zero octet in front to keep the integer
    // positive: 33 octets (0x21) instead of 32.
    EXPECT_NE(hex.find("022100ffffffff00000001000000000000000000000000ffffffffffffffffffffffff"), std::string::npos);
    const unsigned char* p = nullptr;
    Bytes der = tamzel_test::hex(hex);
    p = der.data();
    EC_GROUP* back = EC_GROUP_decode_ecpkparameters(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(EC_GROUP_compare(back, g.get(), ctx.get()), 0);
    EC_GROUP_release(back);
}

// A key's parameters alone, into a new key or a caller's.
TEST(EcDer, KeyParameters) {
    Ctx ctx(BN_CTX_create());
    Key k = key_on("secp256k1", ctx.get());
    unsigned char* out = nullptr;
    const int len = i2d_ECParameters(k.get(), &out);
    ASSERT_GT(len, 0);
    const unsigned char* p = out;
    Key back(d2i_ECParameters(nullptr, &p, len));
    ASSERT_TRUE(back);
    EXPECT_EQ(p, out + len);
    EXPECT_EQ(EC_GROUP_compare(EC_KEY_peek_group(back.get()), EC_KEY_peek_group(k.get()), ctx.get()), 0);
    Key into(EC_KEY_create());
    EC_KEY* raw = into.get();
    // The first decode moved p to the end, so it is set back before the second attempt.
    p = out;
    EXPECT_EQ(d2i_ECParameters(&raw, &p, len - 1), nullptr);  // cut short
    // The failed decode must leave the caller's key alive and still without a group.
    EXPECT_EQ(EC_KEY_peek_group(into.get()), nullptr);
    VARL_free(out);
}

// d = 1 on a 256-bit order is written as 32 octets; without Q the decoder
// computes it and keeps the public key out of later encodings.
TEST(EcDer, NoPublicKeyAndPadding) {
    Ctx ctx(BN_CTX_create());
    Key k = key_on("P-256", ctx.get());
    // Only d is set and no public point is computed, so the encoder has to manage without one.
    ASSERT_TRUE(EC_KEY_put_private_scalar(k.get(), BN_const_one()));
    EC_KEY_put_enc_flags(k.get(), EC_KEY_ENC_NO_PUBLIC);
    const Bytes der = der_of(k.get());
    const std::string hex = tamzel_test::to_hex(der);
    // Tag 04, length 0x20 = 32, then 31 zero octets and 01. The fixed width keeps the size of d
    // from showing in the length.
    EXPECT_NE(hex.find("0420" + std::string(62, '0') + "01"), std::string::npos);
    // a1 44 would open the public key: 0x44 = 68 octets, made of a two-octet bit string header,
    // the unused-bits octet and the 65 octets of an uncompressed point.
    EXPECT_EQ(hex.find("a144"), std::string::npos);
    Key back = decode(der);
    ASSERT_TRUE(back);
    EXPECT_TRUE(EC_KEY_query_enc_flags(back.get()) & EC_KEY_ENC_NO_PUBLIC);
    const EC_GROUP* g = EC_KEY_peek_group(back.get());
    // With d = 1 the computed public point is the generator itself, so no vector is needed.
    EXPECT_EQ(EC_POINT_cmp(g, EC_KEY_peek_public_point(back.get()), EC_GROUP_peek_generator(g), ctx.get()), 0);
    EXPECT_EQ(der_of(back.get()), der);
}

// Without parameters the key must already hold its group.
TEST(EcDer, NoParametersNeedsTheCallersGroup) {
    Ctx ctx(BN_CTX_create());
    Key k = key_on("P-384", ctx.get());
    ASSERT_TRUE(EC_KEY_generate_key(k.get()));
    EC_KEY_put_enc_flags(k.get(), EC_KEY_ENC_NO_PARAMETERS);
    const Bytes der = der_of(k.get());
    ERR_empty_queue();
    // A new key has no group, and the encoding does not say which curve d belongs to.
    EXPECT_FALSE(decode(der));
    Key into = key_on("P-384", ctx.get());
    // The return value is empty by design here; the two checks on into show whether the decode
    // worked.
    decode(der, into.get());
    EXPECT_EQ(BN_compare(EC_KEY_peek_private_scalar(into.get()), EC_KEY_peek_private_scalar(k.get())), 0);
    EXPECT_EQ(EC_KEY_check_key(into.get()), 1);
}

// Decoded keys are range-checked: d in [1, n), Q = d G, Q not infinity.
TEST(EcDer, DecodingRefusesBadKeys) {
    Ctx ctx(BN_CTX_create());
    Key k = key_on("P-256", ctx.get());
    ASSERT_TRUE(EC_KEY_generate_key(k.get()));
    EC_KEY_put_enc_flags(k.get(), EC_KEY_ENC_NO_PARAMETERS);
    const BIGNUM* n = EC_GROUP_peek_order(EC_KEY_peek_group(k.get()));
    // The order as 32 octets, the smallest d that is out of range at the top.
    Bytes nb(32);
    BN_to_bytes_be_padded(n, nb.data(), 32);
    unsigned char* q = nullptr;
    // The public point of the random key, used below as a well-formed Q that does not match d = 1.
    const size_t qlen = EC_KEY_public_to_buf(k.get(), EC_POINT_FORM_UNCOMPRESSED, &q, ctx.get());
    Bytes qb(q, q + qlen);
    VARL_free(q);
    unsigned char* qg = nullptr;
    const EC_GROUP* g = EC_KEY_peek_group(k.get());
    const size_t glen = EC_POINT_point2buf(g, EC_GROUP_peek_generator(g), EC_POINT_FORM_UNCOMPRESSED, &qg, ctx.get());
    Bytes gb(qg, qg + glen);
    VARL_free(qg);
    // Builds an ECPrivateKey by hand: version 1, d as an octet string and, unless pub is empty,
    // the public key under tag A1. The zero octet before the point says that the bit string has no
    // unused bits.
    auto key_der = [](const Bytes& d, const Bytes& pub) {
        Bytes body = cat({tlv(0x02, {1}), tlv(0x04, d)});
        if (!pub.empty()) body = cat({body, tlv(0xA1, tlv(0x03, cat({Bytes{0}, pub})))});
        return tlv(0x30, body);
    };
    Bytes one(32, 0);
    one[31] = 1;
    struct Row {
        const char* what;
        Bytes der;
        uint32_t reason;
    };
    // Each row has valid DER structure, so the refusal has to come from the values. The single
    // octet 0 in the last one is the encoding of infinity.
    const Row rows[] = {
        {"d = 0", key_der(Bytes(32, 0), {}), EC_R_INVALID_PRIVATE_KEY},
        {"d = n", key_der(nb, {}), EC_R_INVALID_PRIVATE_KEY},
        {"Q is not d G", key_der(one, qb), EC_R_INVALID_PRIVATE_KEY},
        {"Q at infinity", key_der(one, Bytes{0}), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_EC_LIB))},
    };
    for (const Row& r : rows) {
        // A new key per row, with its group set because the DER carries no parameters; nothing
        // from one refusal reaches the next.
        Key into = key_on("P-256", ctx.get());
        const unsigned char* p = r.der.data();
        EC_KEY* raw = into.get();
        ERR_empty_queue();
        EXPECT_EQ(d2i_ECPrivateKey(&raw, &p, static_cast<long>(r.der.size())), nullptr) << r.what;
        EXPECT_EQ(last_reason(), r.reason) << r.what;
        // The input pointer moves only on success, so a caller can still find the start of the
        // refused data.
        EXPECT_EQ(p, r.der.data());
    }
    // d = 1 with Q = G is fine.
    Key into = key_on("P-256", ctx.get());
    // The same builder with a matching pair is accepted, which shows that the refusals above are
    // not due to its layout.
    decode(key_der(one, gb), into.get());
    EXPECT_TRUE(BN_equals_one(EC_KEY_peek_private_scalar(into.get())));
}

// Explicit parameters: size limits and structure.
TEST(EcDer, ExplicitParameterLimits) {
    // 166 hex digits: 165 * 4 bits plus 2 for the leading digit 2 make 662.
    const std::string p662 = "2" + std::string(164, '0') + "3";  // 662 bits
    const Bytes prime_field = tlv(0x06, tamzel_test::hex("2a8648ce3d0101"));
    // Assembles the X9.62 sequence around a toy curve with a = 1, b = 2 and generator 04 01 02,
    // leaving out the cofactor. The seed comes already tagged and is added only if not empty.
    auto params = [&](const std::string& p, const Bytes& seed, const std::string& order) {
        Bytes curve = cat({tlv(0x04, {0x01}), tlv(0x04, {0x02})});
        if (!seed.empty()) curve = cat({curve, seed});
        return tlv(0x30, cat({integer("01"), tlv(0x30, cat({prime_field, integer(p)})), tlv(0x30, curve),
                              tlv(0x04, {0x04, 0x01, 0x02}), integer(order)}));
    };
    struct Row {
        const char* what;
        Bytes der;
        uint32_t reason;
    };
    // The seed row holds just the unused-bits octet, so there are no seed bits. In the order row
    // the prime is 0x17 = 23, for which a curve has at most 33 points by Hasse's bound, so 0x7f =
    // 127 cannot be an order.
    const Row rows[] = {
        {"662-bit prime", params(p662, {}, "05"), EC_R_FIELD_TOO_LARGE},
        {"zero-length seed", params("17", tlv(0x03, {0}), "05"), EC_R_ASN1_ERROR},
        {"order too long", params("17", {}, "7f"), EC_R_INVALID_GROUP_ORDER},
        {"zero prime", params("00", {}, "05"), EC_R_INVALID_FIELD},
    };
    for (const Row& r : rows) {
        const unsigned char* p = r.der.data();
        ERR_empty_queue();
        EXPECT_EQ(EC_GROUP_decode_ecpkparameters(nullptr, &p, static_cast<long>(r.der.size())), nullptr) << r.what;
        // The oldest entry is read because the innermost check queues its reason first and outer
        // layers may add their own after it.
        EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), r.reason) << r.what;
    }
}

}  // namespace
