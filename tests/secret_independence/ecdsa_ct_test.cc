// Secret independence of ECDSA signing and ECDH with the private key
// secret: the nonce from d, k^-1 and s on P-256 and P-384; the whole
// signature and the shared secret on P-256, P-384 and P-521, where the
// product's x stays fixed-width bytes (R's x declassified as the signature
// makes it public). Expected values are CAVP SigGen (FIPS 186-3, with the
// published k) and KAS ECC cases.
#include <gtest/gtest.h>

#include <string>

#include "internal/ec_key_impl.h"
#include "internal/ec_fixed.h"
#include "internal/x86cap.h"
#include "support/x86_forms.h"
#include "tests/secret_independence/ct_marks.h"
#include "tests/ec_key/ec_key_util.h"

using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;
using namespace ec_key_test;

namespace {

using ct_check::reveal_all_limbs;
using ct_check::secret_all_limbs;

const tamzel_test::VectorCase& siggen(const std::string& section) {
    static const auto rows = tamzel_test::load_vectors("ECDSA/SigGen.txt");
    for (const auto& r : rows)
        if (r.section == section) return r;
    ADD_FAILURE() << section;
    return rows.front();
}

struct Curve {
    const char* siggen;
    const char* label;
    const char* hash;
    tamzel::ec::fixed::Curve fixed;
};
const Curve kP256 = {"P-256,SHA-256", "P-256", "SHA256", tamzel::ec::fixed::Curve::P256};
const Curve kP384 = {"P-384,SHA-384", "P-384", "SHA384", tamzel::ec::fixed::Curve::P384};
const Curve kP521 = {"P-521,SHA-512", "P-521", "SHA512", tamzel::ec::fixed::Curve::P521};

// Values the library declassifies are revealed to the checker.
using Declassifier = ct_check::Declassified<tamzel::ec::test_only_install_declassify>;

// k from d (the hedged nonce), then k^-1 and s with d and k secret; the
// published k gives the published s.
void nonce_and_s(const Curve& cv) {
    const auto& c = siggen(cv.siggen);
    Ctx ctx(BN_CTX_create());
    Key key = key_pair(cv.label, c.str("d"), c.str("Qx"), c.str("Qy"), ctx.get());
    ASSERT_TRUE(key);
    const EC_GROUP* g = EC_KEY_peek_group(key.get());
    const BIGNUM* n = EC_GROUP_peek_order(g);
    const Bytes dg = digest(cv.hash, c.bytes("Msg"));
    const BIGNUM* d = EC_KEY_peek_private_scalar(key.get());
    Bn m = make();
    ASSERT_TRUE(tamzel::ec::digest_to_scalar(m.get(), dg.data(), static_cast<int>(dg.size()), n));
    ASSERT_TRUE(BN_mod_nonneg(m.get(), m.get(), n, ctx.get()));

    // A nonce drawn from the secret d.
    secret_all_limbs(d);
    Bn drawn(BN_new_in_secure_heap());
    BN_add_flags(drawn.get(), BN_FLAG_CONSTANT_TIME);
    ASSERT_TRUE(tamzel::ec::hedged_nonce(drawn.get(), n, d, dg.data(), dg.size(), nullptr, ctx.get(),
                                         tamzel::ec::fixed_curve(g)));
    Bn drawn_inv = make();
    ASSERT_TRUE(tamzel::ec::order_inverse_ct(g, drawn_inv.get(), drawn.get(), ctx.get()));
    reveal_all_limbs(drawn_inv.get());
    reveal_all_limbs(drawn.get());

    // The published k: r in the open, then k^-1 and s in secret.
    Bn k = from_hex(c.str("k")), r = from_hex(c.str("R")), kinv = make(), s = make();
    BN_add_flags(k.get(), BN_FLAG_CONSTANT_TIME);
    secret_all_limbs(k.get());
    ASSERT_TRUE(tamzel::ec::order_inverse_ct(g, kinv.get(), k.get(), ctx.get()));
    ASSERT_TRUE(tamzel::ec::ecdsa_s(g, s.get(), r.get(), d, m.get(), kinv.get(), ctx.get()));
    reveal_all_limbs(s.get());
    reveal_all_limbs(kinv.get());
    reveal_all_limbs(k.get());
    reveal_all_limbs(d);
    Bn one = make();
    ASSERT_TRUE(BN_mod_product(one.get(), kinv.get(), k.get(), n, ctx.get()));
    EXPECT_TRUE(BN_equals_one(one.get()));
    Bn check = make();
    ASSERT_TRUE(BN_mod_product(check.get(), drawn_inv.get(), drawn.get(), n, ctx.get()));
    EXPECT_TRUE(BN_equals_one(check.get()));
    bn_trim_top(s.get());
    EXPECT_EQ(bn_test::text(s.get()), bn_test::text(from_hex(c.str("S")).get()));
}

// The whole signature with d secret: k from d goes through k G.
void sign(const Curve& cv) {
    if (!tamzel::ec::fixed::available(cv.fixed)) GTEST_SKIP() << "no fixed-width form for " << cv.label;
    const auto& c = siggen(cv.siggen);
    Declassifier declassifier;
    Ctx ctx(BN_CTX_create());
    Key key = key_pair(cv.label, c.str("d"), c.str("Qx"), c.str("Qy"), ctx.get());
    ASSERT_TRUE(key);
    const Bytes dg = digest(cv.hash, c.bytes("Msg"));
    const BIGNUM* d = EC_KEY_peek_private_scalar(key.get());
    secret_all_limbs(d);
    Sig sig(ECDSA_sign_to_record(dg.data(), static_cast<int>(dg.size()), key.get()));
    reveal_all_limbs(d);
    ASSERT_TRUE(sig);
    reveal_all_limbs(ECDSA_SIG_peek_r(sig.get()));
    reveal_all_limbs(ECDSA_SIG_peek_s(sig.get()));
    EXPECT_EQ(ECDSA_do_verify(dg.data(), static_cast<int>(dg.size()), sig.get(), key.get()), 1);
}

// The shared secret with d secret (CAVP KAS ECC, the first passing case).
void derive(const Curve& cv, char section) {
    if (!tamzel::ec::fixed::available(cv.fixed)) GTEST_SKIP() << "no fixed-width form for " << cv.label;
    Declassifier declassifier;
    static const auto rows =
        tamzel_test::load_vectors("ECDH/KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_resp.fax");
    const tamzel_test::VectorCase* c = nullptr;
    for (const auto& r : rows)
        if (!c && r.section[1] == section && r.has("dsIUT") && !r.fail) c = &r;
    ASSERT_NE(c, nullptr);
    Ctx ctx(BN_CTX_create());
    Key key = key_on(cv.label, ctx.get());
    ASSERT_TRUE(EC_KEY_put_private_scalar(key.get(), from_hex(c->str("dsIUT")).get()));
    Point q = point_xy(EC_KEY_peek_group(key.get()), c->str("QsCAVSx"), c->str("QsCAVSy"), ctx.get());
    secret_all_limbs(EC_KEY_peek_private_scalar(key.get()));
    Bytes z(80);
    const int len = ECDH_compute_key(z.data(), z.size(), q.get(), key.get(), nullptr);
    reveal_all_limbs(EC_KEY_peek_private_scalar(key.get()));
    reveal(z.data(), z.size());
    ASSERT_GT(len, 0);
    z.resize(static_cast<size_t>(len));
    EXPECT_EQ(tamzel_test::to_hex(z), tamzel_test::to_hex(c->bytes("Z")));
}

void nonce_and_s_p256(uint32_t) { nonce_and_s(kP256); }
void nonce_and_s_p384(uint32_t) { nonce_and_s(kP384); }
void sign_p256(uint32_t) { sign(kP256); }
void sign_p384(uint32_t) { sign(kP384); }
void derive_p256(uint32_t) { derive(kP256, 'C'); }
void derive_p384(uint32_t) { derive(kP384, 'D'); }
void sign_p521(uint32_t) { sign(kP521); }
void derive_p521(uint32_t) { derive(kP521, 'E'); }
// The same through the MULX/ADX form.
void sign_p256_adx(uint32_t cap) {
    tamzel_test::CapWord w(cap);
    sign(kP256);
}
void sign_p384_adx(uint32_t cap) {
    tamzel_test::CapWord w(cap);
    sign(kP384);
}
void derive_p256_adx(uint32_t cap) {
    tamzel_test::CapWord w(cap);
    derive(kP256, 'C');
}
void derive_p384_adx(uint32_t cap) {
    tamzel_test::CapWord w(cap);
    derive(kP384, 'D');
}

const Case kCases[] = {
    {"ecdsa_nonce_and_s_p256", nonce_and_s_p256, 0},
    {"ecdsa_nonce_and_s_p384", nonce_and_s_p384, 0},
    {"ecdsa_sign_p256", sign_p256, 0},
    {"ecdsa_sign_p384", sign_p384, 0},
    {"ecdh_derive_p256", derive_p256, 0},
    {"ecdh_derive_p384", derive_p384, 0},
    {"ecdsa_sign_p521", sign_p521, 0},
    {"ecdh_derive_p521", derive_p521, 0},
    {"ecdsa_sign_p256_adx", sign_p256_adx, VARNEL_X86_ADX},
    {"ecdsa_sign_p384_adx", sign_p384_adx, VARNEL_X86_ADX},
    {"ecdh_derive_p256_adx", derive_p256_adx, VARNEL_X86_ADX},
    {"ecdh_derive_p384_adx", derive_p384_adx, VARNEL_X86_ADX},
};

class EcdsaSecrets : public ::testing::TestWithParam<Case> {};

TEST_P(EcdsaSecrets, NoBranchOrIndexOnSecrets) {
    if (!ct_check::runnable(GetParam().cap)) GTEST_SKIP() << "not on this processor";
    GetParam().run(GetParam().cap);
}

INSTANTIATE_TEST_SUITE_P(EcdsaEcdh, EcdsaSecrets, ::testing::ValuesIn(kCases), ct_check::case_name);

}  // namespace
