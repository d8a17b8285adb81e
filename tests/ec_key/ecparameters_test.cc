// X9.62 explicit parameters through the parameter values: the group's
// encoding byte for byte against one assembled from the curve's published
// values, recognition of built-in curves, the named and implicit choices,
// and the structural refusals (bases, sizes, field kinds).
#include <gtest/gtest.h>

#include "internal/ec_key_impl.h"
#include "internal/mem.h"
#include "tests/ec_key/ec_key_util.h"
#include "varnel/ec_asn1.h"
#include "varnel/objects.h"

using namespace ec_key_test;

namespace {

constexpr int kPrime256v1 = 415;
const Bytes kPrimeFieldOid = tlv(0x06, tamzel_test::hex("2a8648ce3d0101"));
const Bytes kCharTwoOid = tlv(0x06, tamzel_test::hex("2a8648ce3d0102"));

// ECParameters of a prime curve from the named-curves row, seed optional.
Bytes explicit_der(const std::string& row, bool seed) {
    const auto& r = curve_row(row);
    Bytes curve = cat({tlv(0x04, r.bytes("A")), tlv(0x04, r.bytes("B"))});
    if (seed) curve = cat({curve, tlv(0x03, cat({Bytes{0}, r.bytes("Seed")}))});
    return tlv(0x30, cat({integer("01"), tlv(0x30, cat({kPrimeFieldOid, integer(r.str("P"))})), tlv(0x30, curve),
                          tlv(0x04, cat({Bytes{4}, r.bytes("Gx"), r.bytes("Gy")})), integer(r.str("Order")),
                          integer("0" + r.str("Cofactor"))}));
}

Bytes encode(const EC_GROUP* g) {
    unsigned char* out = nullptr;
    const int len = i2d_ECPKParameters(g, &out);
    Bytes b(out, out + (len > 0 ? len : 0));
    VARL_free(out);
    return b;
}

Group decode_group(const Bytes& der) {
    const unsigned char* p = der.data();
    Group g(EC_GROUP_decode_ecpkparameters(nullptr, &p, static_cast<long>(der.size())));
    if (g) {
        EXPECT_EQ(p, der.data() + der.size());
    }
    return g;
}

// The built-in P-256 written explicitly, and read back as that curve.
TEST(EcParameters, ExplicitP256MatchesThePublishedValues) {
    Ctx ctx(BN_CTX_create());
    Group named(EC_GROUP_new_by_curve_nid(kPrime256v1));
    ASSERT_TRUE(named);
    EC_GROUP_assign_encoding_kind(named.get(), EC_ENCODING_EXPLICIT);
    const Bytes want = explicit_der("prime256v1", true);
    EXPECT_EQ(tamzel_test::to_hex(encode(named.get())), tamzel_test::to_hex(want));

    for (bool seed : {true, false}) {
        const Bytes der = explicit_der("prime256v1", seed);
        Group g = decode_group(der);
        ASSERT_TRUE(g) << seed;
        EXPECT_EQ(EC_GROUP_query_curve_nid(g.get()), kPrime256v1);
        EXPECT_EQ(EC_GROUP_query_encoding_kind(g.get()), EC_ENCODING_EXPLICIT);
        EXPECT_EQ(EC_GROUP_peek_seed(g.get()) != nullptr, seed);
        EXPECT_EQ(EC_GROUP_compare(g.get(), named.get(), ctx.get()), 0);
        // Explicit again, the seed as it came; and on the fixed-width forms.
        EXPECT_EQ(encode(g.get()), der) << seed;
        EXPECT_TRUE(tamzel::ec::fixed_curve(g.get()).has_value());
    }
}

// Other built-in curves (with and without a seed) are recognised too; a
// generator that is not the curve's keeps the group explicit and unnamed.
TEST(EcParameters, RecognitionNeedsTheWholeCurve) {
    Ctx ctx(BN_CTX_create());
    for (const char* label : {"secp256k1", "brainpoolP256r1", "P-384", "P-521"}) {
        Group g = curve_group(EC_ARITH_prime_mont(), label, ctx.get());
        ASSERT_TRUE(g) << label;
        EXPECT_EQ(EC_GROUP_query_curve_nid(g.get()), 0);
        const Bytes der = encode(g.get());
        Group back = decode_group(der);
        ASSERT_TRUE(back) << label;
        EXPECT_NE(EC_GROUP_query_curve_nid(back.get()), 0) << label;
        EXPECT_EQ(encode(back.get()), der) << label;
    }
    Group g = curve_group(EC_ARITH_prime_mont(), "P-256", ctx.get());
    Point g2(EC_POINT_new(g.get()));
    ASSERT_TRUE(EC_POINT_dbl(g.get(), g2.get(), EC_GROUP_peek_generator(g.get()), ctx.get()));
    ASSERT_TRUE(EC_GROUP_set_generator(g.get(), g2.get(), EC_GROUP_peek_order(g.get()), BN_const_one()));
    const Bytes der = encode(g.get());
    Group back = decode_group(der);
    ASSERT_TRUE(back);
    EXPECT_EQ(EC_GROUP_query_curve_nid(back.get()), 0);
    EXPECT_EQ(encode(back.get()), der);
}

TEST(EcParameters, NamedAndImplicitChoices) {
    const Bytes oid = tamzel_test::hex("06082a8648ce3d030107");
    Group g = decode_group(oid);
    ASSERT_TRUE(g);
    EXPECT_EQ(EC_GROUP_query_curve_nid(g.get()), kPrime256v1);
    EXPECT_EQ(EC_GROUP_query_encoding_kind(g.get()), EC_ENCODING_NAMED_CURVE);
    EXPECT_EQ(encode(g.get()), oid);

    // implicitlyCA: no group and no error.
    ERR_empty_queue();
    const Bytes null_der = {0x05, 0x00};
    const unsigned char* p = null_der.data();
    EXPECT_EQ(EC_GROUP_decode_ecpkparameters(nullptr, &p, 2), nullptr);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);

    ERR_empty_queue();
    const Bytes unknown = tamzel_test::hex("06032a0304");
    p = unknown.data();
    EXPECT_EQ(EC_GROUP_decode_ecpkparameters(nullptr, &p, static_cast<long>(unknown.size())), nullptr);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), static_cast<uint32_t>(EC_R_EC_GROUP_NEW_BY_NAME_FAILURE));
}

// The value records: a caller's value is reused and its old choice freed;
// missing pieces are refused with their reasons.
TEST(EcParameters, ValueRecords) {
    Group named(EC_GROUP_new_by_curve_nid(kPrime256v1));
    ASSERT_TRUE(named);
    EC_GROUP_assign_encoding_kind(named.get(), EC_ENCODING_EXPLICIT);
    ECPKPARAMETERS* v = EC_GROUP_get_ecpkparameters(named.get(), nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, 1);
    EXPECT_EQ(v->value.parameters->version, 1);
    EXPECT_EQ(v->value.parameters->curve->a->length, 32);
    EC_GROUP_assign_encoding_kind(named.get(), EC_ENCODING_NAMED_CURVE);
    ASSERT_EQ(EC_GROUP_get_ecpkparameters(named.get(), v), v);
    EXPECT_EQ(v->type, 0);
    EXPECT_EQ(OBJ_object_to_nid(v->value.named_curve), kPrime256v1);
    Group back(EC_GROUP_new_from_ecpkparameters(v));
    ASSERT_TRUE(back);
    EXPECT_EQ(EC_GROUP_query_encoding_kind(back.get()), EC_ENCODING_NAMED_CURVE);
    ECPKPARAMETERS_destroy(v);
    // An implicitly-CA value is refilled too.
    const Bytes null_der = {0x05, 0x00};
    const unsigned char* q = null_der.data();
    ECPKPARAMETERS* implicit = ECPKPARAMETERS_from_der(nullptr, &q, 2);
    ASSERT_NE(implicit, nullptr);
    EXPECT_EQ(implicit->type, 2);
    ASSERT_EQ(EC_GROUP_get_ecpkparameters(named.get(), implicit), implicit);
    EXPECT_EQ(implicit->type, 0);
    ECPKPARAMETERS_destroy(implicit);

    ERR_empty_queue();
    EXPECT_EQ(EC_GROUP_new_from_ecpkparameters(nullptr), nullptr);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_MISSING_PARAMETERS));

    // A curve without a generator has no explicit parameters.
    Ctx ctx(BN_CTX_create());
    const auto& r = curve_row("prime256v1");
    Group bare(EC_GROUP_create(EC_ARITH_prime_mont()));
    ASSERT_TRUE(EC_GROUP_set_curve(bare.get(), from_hex(r.str("P")).get(), from_hex(r.str("A")).get(),
                                   from_hex(r.str("B")).get(), ctx.get()));
    ERR_empty_queue();
    EXPECT_EQ(EC_GROUP_get_ecparameters(bare.get(), nullptr), nullptr);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), static_cast<uint32_t>(EC_R_UNDEFINED_GENERATOR));

    ECPARAMETERS* empty = ECPARAMETERS_create();
    ASSERT_NE(empty, nullptr);
    ERR_empty_queue();
    EXPECT_EQ(EC_GROUP_new_from_ecparameters(empty), nullptr);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), static_cast<uint32_t>(EC_R_ASN1_ERROR));
    ECPARAMETERS_destroy(empty);
}

// Field identifiers refused before any group is made: the binary bases
// with their rules, sizes, and unknown or negative fields.
TEST(EcParameters, FieldRefusals) {
    auto basis = [](const char* last, const Bytes& params) {
        return cat({tlv(0x06, tamzel_test::hex(std::string("2a8648ce3d010203") + last)), params});
    };
    auto binary = [&](const std::string& m, const Bytes& basis_and_params) {
        return tlv(0x30, cat({kCharTwoOid, tlv(0x30, cat({integer(m), basis_and_params}))}));
    };
    auto params = [](const Bytes& field) {
        const Bytes curve = tlv(0x30, cat({tlv(0x04, {0x01}), tlv(0x04, {0x01})}));
        return tlv(0x30, cat({integer("01"), field, curve, tlv(0x04, {0x02, 0x01}), integer("05")}));
    };
    auto penta = [](const char* k1, const char* k2, const char* k3) {
        return tlv(0x30, cat({integer(k1), integer(k2), integer(k3)}));
    };
    struct Row {
        const char* what;
        Bytes der;
        int reason;
    };
    const Row rows[] = {
        {"m = 662", params(binary("0296", basis("02", integer("01")))), EC_R_FIELD_TOO_LARGE},
        {"trinomial k = m", params(binary("a3", basis("02", integer("a3")))), EC_R_INVALID_TRINOMIAL_BASIS},
        {"trinomial k = 0", params(binary("a3", basis("02", integer("00")))), EC_R_INVALID_TRINOMIAL_BASIS},
        {"pentanomial k1 = 0", params(binary("a3", basis("03", penta("00", "02", "07")))),
         EC_R_INVALID_PENTANOMIAL_BASIS},
        {"pentanomial k2 = k3", params(binary("a3", basis("03", penta("01", "07", "07")))),
         EC_R_INVALID_PENTANOMIAL_BASIS},
        {"normal basis", params(binary("a3", basis("01", {0x05, 0x00}))), EC_R_NOT_IMPLEMENTED},
        {"unknown basis", params(binary("a3", cat({tlv(0x06, {0x2a, 0x03}), Bytes{0x05, 0x00}}))), EC_R_ASN1_ERROR},
        // A well-formed binary field passes these checks (what follows
        // depends on the binary curves this build has): reason -1.
        {"sect163k1 field", params(binary("a3", basis("03", penta("03", "06", "07")))), -1},
        {"unknown field", params(tlv(0x30, cat({tlv(0x06, {0x2a, 0x03}), integer("17")}))), EC_R_INVALID_FIELD},
        {"negative prime", params(tlv(0x30, cat({kPrimeFieldOid, tlv(0x02, {0xe9})}))), EC_R_INVALID_FIELD},
    };
    for (const Row& r : rows) {
        const unsigned char* p = r.der.data();
        ERR_empty_queue();
        EXPECT_EQ(EC_GROUP_decode_ecpkparameters(nullptr, &p, static_cast<long>(r.der.size())), nullptr) << r.what;
        const uint32_t got = ERR_REASON_ID(ERR_peek_oldest_code());
        if (r.reason >= 0) {
            EXPECT_EQ(got, static_cast<uint32_t>(r.reason)) << r.what;
        } else {
            for (int field_reason : {EC_R_FIELD_TOO_LARGE, EC_R_INVALID_TRINOMIAL_BASIS, EC_R_INVALID_PENTANOMIAL_BASIS,
                                     EC_R_NOT_IMPLEMENTED, EC_R_ASN1_ERROR, EC_R_INVALID_FIELD})
                EXPECT_NE(got, static_cast<uint32_t>(field_reason)) << r.what;
        }
        EXPECT_EQ(p, r.der.data()) << r.what;
    }
}

// The size limits at their edges: a 661-bit field is accepted, and an
// order of field bits + 1, one bit more is not. y^2 = x^3 + x + 1 over
// p = 2^660 + 1 with G = (0, 1) (no check here asks p to be prime).
TEST(EcParameters, SizeLimitsAtTheirEdges) {
    const std::string p = "1" + std::string(164, '0') + "1";  // 2^660 + 1
    Bytes g(1 + 2 * 83, 0);
    g[0] = 0x04;
    g.back() = 0x01;
    auto params = [&](const std::string& order) {
        const Bytes curve = tlv(0x30, cat({tlv(0x04, {0x01}), tlv(0x04, {0x01})}));
        return tlv(0x30, cat({integer("01"), tlv(0x30, cat({kPrimeFieldOid, integer(p)})), curve, tlv(0x04, g),
                              integer(order)}));
    };
    const std::string order662 = "2" + std::string(165, '0');  // 2^661: 662 bits
    const std::string order663 = "4" + std::string(165, '0');
    Group ok = decode_group(params(order662));
    ASSERT_TRUE(ok);
    EXPECT_EQ(EC_GROUP_get_degree(ok.get()), 661);
    ERR_empty_queue();
    const Bytes der = params(order663);
    const unsigned char* q = der.data();
    EXPECT_EQ(EC_GROUP_decode_ecpkparameters(nullptr, &q, static_cast<long>(der.size())), nullptr);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), static_cast<uint32_t>(EC_R_INVALID_GROUP_ORDER));
}

// ECPrivateKey as a value record: a key's own DER decodes field by field.
TEST(EcParameters, PrivateKeyValue) {
    Ctx ctx(BN_CTX_create());
    Key k(EC_KEY_create());
    Group named(EC_GROUP_new_by_curve_nid(kPrime256v1));
    ASSERT_TRUE(EC_KEY_put_group(k.get(), named.get()));
    ASSERT_TRUE(EC_KEY_generate_key(k.get()));
    unsigned char* der = nullptr;
    const int len = i2d_ECPrivateKey(k.get(), &der);
    ASSERT_GT(len, 0);
    const unsigned char* p = der;
    EC_PRIVATEKEY* v = EC_PRIVATEKEY_from_der(nullptr, &p, len);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(p, der + len);
    EXPECT_EQ(v->version, 1);
    EXPECT_EQ(v->privateKey->length, 32);
    ASSERT_NE(v->parameters, nullptr);
    EXPECT_EQ(v->parameters->type, 0);
    ASSERT_NE(v->publicKey, nullptr);
    EXPECT_EQ(v->publicKey->length, 65);
    unsigned char* again = nullptr;
    EXPECT_EQ(EC_PRIVATEKEY_to_der(v, &again), len);
    EXPECT_EQ(Bytes(again, again + len), Bytes(der, der + len));
    VARL_free(again);
    EC_PRIVATEKEY_destroy(v);
    VARL_clear_free(der, static_cast<size_t>(len));
}

}  // namespace
