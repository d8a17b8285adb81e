// EC keys: CAVP key pairs and public-key validation, generation, the octet
// forms of d and Q, the key checks and the key method records.
#include <gtest/gtest.h>

#include "internal/ec.h"
#include "internal/mem.h"
#include "tests/bn/bn_test_rand.h"
#include "tests/ec_key/ec_key_util.h"
#include "varnel/x509.h"

using namespace ec_key_test;

namespace {

// FIPS 186-3 KeyPair.rsp: d with its Q passes every check; d with another
// row's Q fails the pair-wise check.
TEST(EcKey, CavpKeyPairs) {
    Ctx ctx(BN_CTX_create());
    const auto rows = tamzel_test::load_vectors("ECDSA/KeyPair.rsp");
    ASSERT_FALSE(rows.empty());
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& c = rows[i];
        Key k = key_pair(c.section, c.str("d"), c.str("Qx"), c.str("Qy"), ctx.get());
        EXPECT_TRUE(k) << c.section << " line " << c.line;
        const auto& other = rows[i + 1 < rows.size() && rows[i + 1].section == c.section ? i + 1 : i - 1];
        ERR_empty_queue();
        EXPECT_FALSE(key_pair(c.section, c.str("d"), other.str("Qx"), other.str("Qy"), ctx.get()));
        EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_INVALID_PRIVATE_KEY));
    }
}

// FIPS 186-3 PKV.rsp: public keys accepted exactly when the file says so.
TEST(EcKey, CavpPublicKeyValidation) {
    Ctx ctx(BN_CTX_create());
    int seen = 0;
    for (const auto& c : tamzel_test::load_vectors("ECDSA/PKV.rsp")) {
        Key k = key_on(c.section, ctx.get());
        const bool ok = EC_KEY_set_public_key_affine_coordinates(k.get(), from_hex(c.str("Qx")).get(),
                                                                 from_hex(c.str("Qy")).get()) == 1;
        EXPECT_EQ(ok, !c.fail) << c.section << " line " << c.line;
        ++seen;
    }
    EXPECT_GT(seen, 0);
}

TEST(EcKey, CoordinatesMustBeReduced) {
    Ctx ctx(BN_CTX_create());
    const auto& row = curve_row("P-256");
    Key k = key_on("P-256", ctx.get());
    Bn x = from_hex(row.str("Gx")), y = from_hex(row.str("Gy")), p = from_hex(row.str("P"));
    ASSERT_TRUE(BN_sum(x.get(), x.get(), p.get()));
    ERR_empty_queue();
    EXPECT_FALSE(EC_KEY_set_public_key_affine_coordinates(k.get(), x.get(), y.get()));
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_COORDINATES_OUT_OF_RANGE));
}

// Generated keys pass the checks, d lies in [1, n), and two draws differ.
TEST(EcKey, GenerateOnEveryCurve) {
    Ctx ctx(BN_CTX_create());
    for (const char* curve : {"P-224", "P-256", "P-384", "P-521", "secp256k1", "brainpoolP256r1"}) {
        Key a = key_on(curve, ctx.get()), b = key_on(curve, ctx.get());
        ASSERT_TRUE(EC_KEY_generate_key(a.get())) << curve;
        ASSERT_TRUE(EC_KEY_generate_key(b.get())) << curve;
        EXPECT_EQ(EC_KEY_check_key(a.get()), 1) << curve;
        const BIGNUM* d = EC_KEY_peek_private_scalar(a.get());
        EXPECT_FALSE(BN_equals_zero(d));
        EXPECT_LT(BN_compare(d, EC_GROUP_peek_order(EC_KEY_peek_group(a.get()))), 0);
        EXPECT_TRUE(BN_flag_bits(d, BN_FLAG_CONSTANT_TIME));
        EXPECT_NE(BN_compare(d, EC_KEY_peek_private_scalar(b.get())), 0) << curve;
    }
}

// A group whose cofactor is unknown (small orders leave it so) would run
// d G on the windowed method: generation refuses it.
TEST(EcKey, GenerateRefusesUnknownCofactor) {
    Ctx ctx(BN_CTX_create());
    Group g = curve_group(EC_ARITH_prime_mont(), "P-256", ctx.get());
    ASSERT_TRUE(g);
    BN_make_zero(g->group_cofactor);
    Key k(EC_KEY_create());
    ASSERT_TRUE(EC_KEY_put_group(k.get(), g.get()));
    ERR_empty_queue();
    EXPECT_FALSE(EC_KEY_generate_key(k.get()));
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_UNKNOWN_COFACTOR));
}

TEST(EcKey, PrivateOctets) {
    Ctx ctx(BN_CTX_create());
    Key k = key_on("P-256", ctx.get());
    EXPECT_EQ(EC_KEY_priv2oct(k.get(), nullptr, 0), 0u);  // no d yet
    ASSERT_TRUE(EC_KEY_put_private_scalar(k.get(), BN_const_one()));
    EXPECT_EQ(EC_KEY_priv2oct(k.get(), nullptr, 0), 32u);
    unsigned char buf[32];
    ERR_empty_queue();
    EXPECT_EQ(EC_KEY_priv2oct(k.get(), buf, 31), 0u);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    unsigned char* out = nullptr;
    ASSERT_EQ(EC_KEY_priv2buf(k.get(), &out), 32u);
    Bytes want(32, 0);
    want[31] = 1;
    EXPECT_EQ(Bytes(out, out + 32), want);
    VARL_free(out);

    // Octets back to d; the leading zeros do not matter.
    Key k2 = key_on("P-256", ctx.get());
    ASSERT_TRUE(EC_KEY_oct2priv(k2.get(), want.data(), want.size()));
    EXPECT_TRUE(BN_equals_one(EC_KEY_peek_private_scalar(k2.get())));

    EXPECT_EQ(EC_KEY_put_private_scalar(k.get(), nullptr), 0);
    EXPECT_EQ(EC_KEY_peek_private_scalar(k.get()), nullptr);
}

// Q's octets record their form; infinity (a single 0x00) is refused.
TEST(EcKey, PublicOctets) {
    Ctx ctx(BN_CTX_create());
    Key k = key_on("P-256", ctx.get());
    ASSERT_TRUE(EC_KEY_generate_key(k.get()));
    struct Row {
        int form;
        int recorded;
    };
    for (const Row& r : {Row{EC_POINT_FORM_COMPRESSED, 2}, Row{EC_POINT_FORM_HYBRID, 6},
                         Row{EC_POINT_FORM_UNCOMPRESSED, 4}}) {
        unsigned char* buf = nullptr;
        const size_t len = EC_KEY_public_to_buf(k.get(), r.form, &buf, ctx.get());
        ASSERT_GT(len, 0u);
        Key k2 = key_on("P-256", ctx.get());
        ASSERT_TRUE(EC_KEY_public_from_octets(k2.get(), buf, len, ctx.get()));
        EXPECT_EQ(EC_KEY_query_point_form(k2.get()), r.recorded);
        EXPECT_EQ(EC_POINT_cmp(EC_KEY_peek_group(k.get()), EC_KEY_peek_public_point(k.get()),
                               EC_KEY_peek_public_point(k2.get()), ctx.get()),
                  0);
        VARL_free(buf);
    }
    const unsigned char inf[1] = {0};
    const unsigned char* p = inf;
    EC_KEY* raw = k.get();
    ERR_empty_queue();
    EXPECT_EQ(o2i_ECPublicKey(&raw, &p, 1), nullptr);
    EXPECT_EQ(p, inf);

    // i2o and o2i round trip and advance the pointers.
    const int len = i2o_ECPublicKey(k.get(), nullptr);
    ASSERT_EQ(len, 65);
    Bytes enc(static_cast<size_t>(len));
    unsigned char* w = enc.data();
    ASSERT_EQ(i2o_ECPublicKey(k.get(), &w), len);
    EXPECT_EQ(w, enc.data() + len);
    Key k3 = key_on("P-256", ctx.get());
    raw = k3.get();
    const unsigned char* q = enc.data();
    ASSERT_EQ(o2i_ECPublicKey(&raw, &q, len), k3.get());
    EXPECT_EQ(q, enc.data() + len);
}

TEST(EcKey, ChecksRefuseBadKeys) {
    Ctx ctx(BN_CTX_create());
    Key k = key_on("P-256", ctx.get());
    ASSERT_TRUE(EC_KEY_generate_key(k.get()));
    // d = n is out of range although d G (infinity) is not compared first.
    Bn n = make();
    ASSERT_TRUE(BN_assign(n.get(), EC_GROUP_peek_order(EC_KEY_peek_group(k.get()))));
    ASSERT_TRUE(EC_KEY_put_private_scalar(k.get(), n.get()));
    ERR_empty_queue();
    EXPECT_EQ(EC_KEY_check_key(k.get()), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_INVALID_PRIVATE_KEY));
    // Q at infinity.
    Point inf(EC_POINT_new(EC_KEY_peek_group(k.get())));
    ASSERT_TRUE(EC_POINT_set_to_infinity(EC_KEY_peek_group(k.get()), inf.get()));
    ASSERT_TRUE(EC_KEY_put_public_point(k.get(), inf.get()));
    ERR_empty_queue();
    EXPECT_EQ(EC_KEY_check_key(k.get()), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_POINT_AT_INFINITY));
    // No Q at all.
    Key empty = key_on("P-256", ctx.get());
    ERR_empty_queue();
    EXPECT_EQ(EC_KEY_check_key(empty.get()), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER)));
}

// n Q = infinity is taken for granted only on a standard prime-order curve:
// the same curve with another order for its generator is multiplied out.
TEST(EcKey, PublicCheckMultipliesByTheOrderOffTheStandardCurves) {
    Ctx ctx(BN_CTX_create());
    Key k = key_on("P-256", ctx.get());
    ASSERT_TRUE(EC_KEY_generate_key(k.get()));
    ERR_empty_queue();
    EXPECT_EQ(varl_ec_key_public_check(k.get(), ctx.get()), 1);

    Group g(EC_GROUP_duplicate(EC_KEY_peek_group(k.get())));
    ASSERT_TRUE(g);
    Bn other = make();
    ASSERT_TRUE(BN_assign(other.get(), EC_GROUP_peek_order(g.get())));
    ASSERT_TRUE(BN_decrement_by_word(other.get(), 2));
    ASSERT_TRUE(EC_GROUP_set_generator(g.get(), EC_GROUP_peek_generator(g.get()), other.get(), BN_const_one()));
    Key off(EC_KEY_create());
    ASSERT_TRUE(EC_KEY_put_group(off.get(), g.get()));
    ASSERT_TRUE(EC_KEY_put_public_point(off.get(), EC_KEY_peek_public_point(k.get())));
    ERR_empty_queue();
    EXPECT_EQ(varl_ec_key_public_check(off.get(), ctx.get()), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_WRONG_ORDER));
}

TEST(EcKey, CopyAndReferences) {
    Ctx ctx(BN_CTX_create());
    Key k = key_on("secp256k1", ctx.get());
    ASSERT_TRUE(EC_KEY_generate_key(k.get()));
    EC_KEY_add_flags(k.get(), EC_KEY_COFACTOR_ECDH);
    EC_KEY_put_enc_flags(k.get(), EC_KEY_ENC_NO_PUBLIC);
    Key c(EC_KEY_create());
    ASSERT_EQ(EC_KEY_copy(c.get(), k.get()), c.get());
    EXPECT_EQ(BN_compare(EC_KEY_peek_private_scalar(c.get()), EC_KEY_peek_private_scalar(k.get())), 0);
    EXPECT_EQ(EC_POINT_cmp(EC_KEY_peek_group(c.get()), EC_KEY_peek_public_point(c.get()),
                           EC_KEY_peek_public_point(k.get()), ctx.get()),
              0);
    EXPECT_EQ(EC_KEY_query_flags(c.get()), static_cast<unsigned>(EC_KEY_COFACTOR_ECDH));
    EXPECT_EQ(EC_KEY_query_enc_flags(c.get()), static_cast<unsigned>(EC_KEY_ENC_NO_PUBLIC));
    EXPECT_EQ(EC_KEY_check_key(c.get()), 1);
    EXPECT_NE(EC_KEY_peek_group(c.get()), EC_KEY_peek_group(k.get()));  // never shared
    EXPECT_EQ(EC_KEY_copy(k.get(), k.get()), k.get());

    EXPECT_EQ(EC_KEY_retain(k.get()), 1);
    EC_KEY_release(k.get());  // back to one holder
    EXPECT_EQ(EC_KEY_check_key(k.get()), 1);
}

// Signs a digest with the key and verifies it: 1 when both succeed.
int sign_and_verify(EC_KEY* k, unsigned char tag) {
    const unsigned char dg[32] = {tag};
    Sig sig(ECDSA_sign_to_record(dg, 32, k));
    return sig ? ECDSA_do_verify(dg, 32, sig.get(), k) : -2;
}

// Q in the key's point form, as the key encodes it.
Bytes public_octets(const EC_KEY* k) {
    unsigned char* buf = nullptr;
    const size_t n = EC_KEY_public_to_buf(k, EC_KEY_query_point_form(k), &buf, nullptr);
    Bytes out(buf, buf + n);
    VARL_free(buf);
    return out;
}

// Keys on a named curve (by NID, from a key info, copies) hold the
// context's group of the curve together; the group outlives the key that
// brought it, and a key that changes its group first takes a copy, so the
// others keep theirs as it was.
TEST(EcKey, KeysOnANamedCurveShareItsGroupReadOnly) {
    Key a(EC_KEY_create_by_curve_name(415)), b(EC_KEY_create_by_curve_name(415));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(EC_KEY_generate_key(a.get()) && EC_KEY_generate_key(b.get()));
    const EC_GROUP* shared = EC_KEY_peek_group(a.get());
    EXPECT_EQ(EC_KEY_peek_group(b.get()), shared);

    // A key read from its info, and copies of every kind, join them.
    unsigned char* der = nullptr;
    const int len = i2d_EC_PUBKEY(a.get(), &der);
    ASSERT_GT(len, 0);
    const unsigned char* p = der;
    Key read(EC_KEY_from_spki_der(nullptr, &p, len));
    ASSERT_TRUE(read);
    EXPECT_EQ(EC_KEY_peek_group(read.get()), shared);
    unsigned char* again = nullptr;
    ASSERT_EQ(i2d_EC_PUBKEY(read.get(), &again), len);
    EXPECT_EQ(Bytes(again, again + len), Bytes(der, der + len));
    VARL_free(again);
    VARL_free(der);
    Key copy(EC_KEY_create()), dup(EC_KEY_duplicate(a.get())), put(EC_KEY_create());
    ASSERT_EQ(EC_KEY_copy(copy.get(), a.get()), copy.get());
    ASSERT_TRUE(dup && EC_KEY_put_group(put.get(), shared));
    for (const Key* k : {&copy, &dup, &put}) EXPECT_EQ(EC_KEY_peek_group(k->get()), shared);

    // The first holders go; the group serves the rest.
    a.reset();
    read.reset();
    EXPECT_EQ(sign_and_verify(b.get(), 1), 1);
    EXPECT_EQ(sign_and_verify(copy.get(), 2), 1);
    EXPECT_EQ(EC_KEY_check_key(dup.get()), 1);

    // Changes stay with the key that makes them.
    const Bytes before = public_octets(b.get());
    ASSERT_EQ(before.size(), 65u);
    EC_KEY_put_point_form(copy.get(), EC_POINT_FORM_COMPRESSED);
    EXPECT_EQ(EC_GROUP_query_point_form(EC_KEY_peek_group(copy.get())), EC_POINT_FORM_COMPRESSED);
    EXPECT_NE(EC_KEY_peek_group(copy.get()), EC_KEY_peek_group(b.get()));
    EXPECT_EQ(EC_GROUP_query_point_form(EC_KEY_peek_group(b.get())), EC_POINT_FORM_UNCOMPRESSED);
    EXPECT_EQ(public_octets(b.get()), before);
    EXPECT_EQ(public_octets(copy.get()).size(), 33u);
    EXPECT_EQ(sign_and_verify(copy.get(), 3), 1);
    EC_KEY_put_encoding_kind(dup.get(), EC_ENCODING_EXPLICIT);
    EXPECT_EQ(EC_GROUP_query_encoding_kind(EC_KEY_peek_group(dup.get())), EC_ENCODING_EXPLICIT);
    EXPECT_EQ(EC_GROUP_query_encoding_kind(EC_KEY_peek_group(b.get())), EC_ENCODING_NAMED_CURVE);
    ASSERT_EQ(EC_KEY_prepare_multiples(put.get(), nullptr), 1);
    EXPECT_NE(EC_KEY_peek_group(put.get()), EC_KEY_peek_group(b.get()));
    ASSERT_TRUE(EC_KEY_generate_key(put.get()));
    EXPECT_EQ(sign_and_verify(put.get(), 4), 1);

    // A group by name, or a copy of a key's group, is the caller's own.
    Group mine(EC_GROUP_duplicate(EC_KEY_peek_group(b.get())));
    Group named(EC_GROUP_new_by_curve_nid(415));
    ASSERT_TRUE(mine && named);
    EXPECT_NE(mine.get(), EC_KEY_peek_group(b.get()));
    EXPECT_NE(named.get(), EC_KEY_peek_group(b.get()));
    EC_GROUP_assign_point_form(mine.get(), EC_POINT_FORM_HYBRID);
    EC_GROUP_assign_point_form(named.get(), EC_POINT_FORM_HYBRID);
    Key late(EC_KEY_create_by_curve_name(415));
    ASSERT_TRUE(late);
    EXPECT_EQ(EC_KEY_peek_group(late.get()), EC_KEY_peek_group(b.get()));
    EXPECT_EQ(EC_GROUP_query_point_form(EC_KEY_peek_group(late.get())), EC_POINT_FORM_UNCOMPRESSED);

    // The default context named by its pointer is the same context; another
    // context has a group of its own.
    Key named_ctx(EC_KEY_create_by_curve_name_ex(VARL_LIBRARY_CONTEXT_global_default(), nullptr, 415));
    ASSERT_TRUE(named_ctx);
    EXPECT_EQ(EC_KEY_peek_group(named_ctx.get()), EC_KEY_peek_group(b.get()));
    VARL_LIBRARY_CONTEXT* other = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(other, nullptr);
    Key elsewhere(EC_KEY_create_by_curve_name_ex(other, nullptr, 415));
    ASSERT_TRUE(elsewhere);
    EXPECT_NE(EC_KEY_peek_group(elsewhere.get()), EC_KEY_peek_group(b.get()));
    ASSERT_TRUE(EC_KEY_generate_key(elsewhere.get()));
    EXPECT_EQ(sign_and_verify(elsewhere.get(), 5), 1);
    elsewhere.reset();
    VARL_LIBRARY_CONTEXT_destroy(other);
}

int g_vetoes = 0;
int veto_group(EC_KEY*, const EC_GROUP*) {
    ++g_vetoes;
    return 0;
}

TEST(EcKey, MethodRecords) {
    const EC_KEY_ops* builtin = EC_KEY_builtin_method();
    EXPECT_EQ(EC_KEY_current_default_method(), builtin);
    EC_KEY_ops_destroy(const_cast<EC_KEY_ops*>(builtin));  // left alone
    EXPECT_EQ(EC_KEY_builtin_method()->generate, builtin->generate);

    EC_KEY_ops* ops = EC_KEY_ops_create(builtin);
    ASSERT_NE(ops, nullptr);
    EXPECT_TRUE(ops->ops_flags & EC_KEY_OPS_DYNAMIC);
    EC_KEY_ops_put_init(ops, nullptr, nullptr, nullptr, veto_group, nullptr, nullptr);
    int (*gen)(EC_KEY*) = nullptr;
    EC_KEY_ops_read_keygen(ops, &gen);
    EXPECT_EQ(gen, builtin->generate);
    EC_KEY_ops_read_keygen(ops, nullptr);

    EC_KEY_select_default_method(ops);
    Ctx ctx(BN_CTX_create());
    Group g = curve_group(EC_ARITH_prime_mont(), "P-256", ctx.get());
    {
        Key k(EC_KEY_create());
        EXPECT_EQ(EC_KEY_method_of(k.get()), ops);
        g_vetoes = 0;
        EXPECT_EQ(EC_KEY_put_group(k.get(), g.get()), 0);
        EXPECT_EQ(g_vetoes, 1);
        EXPECT_EQ(EC_KEY_peek_group(k.get()), nullptr);
        EXPECT_EQ(EC_KEY_install_method(k.get(), builtin), 1);
        EXPECT_EQ(EC_KEY_put_group(k.get(), g.get()), 1);
    }
    EC_KEY_select_default_method(nullptr);
    EXPECT_EQ(EC_KEY_current_default_method(), builtin);

    // An empty generate slot.
    EC_KEY_ops_put_keygen(ops, nullptr);
    Key k(EC_KEY_create());
    ASSERT_TRUE(EC_KEY_install_method(k.get(), ops));
    EC_KEY_ops_put_init(ops, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(EC_KEY_put_group(k.get(), g.get()));
    ERR_empty_queue();
    EXPECT_EQ(EC_KEY_generate_key(k.get()), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_OPERATION_NOT_SUPPORTED));
    k.reset();
    EC_KEY_ops_destroy(ops);
}

// Generation with a reproducible source gives the same key twice.
TEST(EcKey, ReproducibleDraws) {
    Ctx ctx(BN_CTX_create());
    std::string first;
    for (int i = 0; i < 2; ++i) {
        bn_test::SeededRandom rnd(42);
        Key k = key_on("P-384", ctx.get());
        ASSERT_TRUE(EC_KEY_generate_key(k.get()));
        const std::string d = bn_test::text(EC_KEY_peek_private_scalar(k.get()));
        if (i == 0) first = d;
        EXPECT_EQ(d, first);
    }
}

// Application data of a key: stored and read by index, carried over by a
// duplicate (through the index's duplicate callback) and handed to the
// free callback once per key when the keys go.
int ec_freed = 0;
void count_ec_free(void*, void* value, CRYPTO_EX_RECORD*, int, long, void*) {
    if (value != nullptr) ++ec_freed;
}
int keep_ec_value(CRYPTO_EX_RECORD*, const CRYPTO_EX_RECORD*, void**, int, long, void*) { return 1; }

TEST(EcKey, ApplicationDataByIndex) {
    const int idx = CRYPTO_alloc_ex_index(CRYPTO_EX_INDEX_EC_KEY, 0, nullptr, nullptr, keep_ec_value, count_ec_free);
    ASSERT_GE(idx, 0);
    int value = 7;
    ec_freed = 0;
    {
        Key k(EC_KEY_create_by_curve_name(415));  // prime256v1
        ASSERT_TRUE(k);
        EXPECT_EQ(EC_KEY_fetch_ex_value(k.get(), idx), nullptr);
        EXPECT_EQ(EC_KEY_fetch_ex_value(k.get(), idx + 1000), nullptr);
        ASSERT_EQ(EC_KEY_store_ex_value(k.get(), idx, &value), 1);
        EXPECT_EQ(EC_KEY_fetch_ex_value(k.get(), idx), &value);
        Key copy(EC_KEY_duplicate(k.get()));
        ASSERT_TRUE(copy);
        EXPECT_EQ(EC_KEY_fetch_ex_value(copy.get(), idx), &value);
        ASSERT_EQ(EC_KEY_store_ex_value(copy.get(), idx, nullptr), 1);
        EXPECT_EQ(EC_KEY_fetch_ex_value(copy.get(), idx), nullptr);
        EXPECT_EQ(EC_KEY_fetch_ex_value(k.get(), idx), &value);
    }
    EXPECT_EQ(ec_freed, 1);  // the copy's slot was emptied before it went
    CRYPTO_free_ex_index(CRYPTO_EX_INDEX_EC_KEY, idx);
}

}  // namespace
