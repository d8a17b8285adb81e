// Secret independence of the characteristic-two ladder: k G on K-233 and
// B-571 (FIPS 186-3 key pairs, CAVP KeyPair.rsp) and k Q on sect283k1 (an
// ECDH secret of the textbook oracle), the scalar secret, up to the
// ladder's affine words; in the portable form and with PCLMULQDQ.
#include <gtest/gtest.h>

#include <string>

#include "internal/ec2_impl.h"
#include "internal/x86cap.h"
#include "support/x86_forms.h"
#include "tests/secret_independence/ct_marks.h"
#include "tests/ec_gf2m/gf2m_util.h"

using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;
using namespace gf2m_test;

namespace {

// The first key pair of each section.
const tamzel_test::VectorCase& key_pair(const std::string& curve) {
    static const auto rows = tamzel_test::load_vectors("ECDSA-binary/KeyPair.rsp");
    for (const auto& r : rows)
        if (r.section == curve) return r;
    ADD_FAILURE() << curve;
    return rows.front();
}

const tamzel_test::VectorCase& ecdh_case(const std::string& curve) {
    static const auto rows = tamzel_test::load_vectors("ec-gf2m/oracle.txt");
    for (const auto& r : rows)
        if (r.section == "ecdh " + curve) return r;
    ADD_FAILURE() << curve;
    return rows.front();
}

std::string hex_of(const uint64_t* w, int m) {
    Bn b = make();
    for (int i = 0; i < m; ++i)
        if ((w[i / 64] >> (i % 64)) & 1) BN_enable_bit(b.get(), i);
    return bn_test::text(b.get());
}

// k P with k secret; the result's words revealed and compared.
std::string revealed_product(const EC_GROUP* g, const BIGNUM* k, const EC_POINT* p, BN_CTX* ctx) {
    Bn kk = make();
    EXPECT_TRUE(BN_assign(kk.get(), k));
    BN_add_flags(kk.get(), BN_FLAG_CONSTANT_TIME);
    secret(kk->limbs, static_cast<size_t>(kk->used) * sizeof(BN_ULONG));
    tamzel::ec::Gf2Affine out{};
    EXPECT_EQ(tamzel::ec::binary_mul_affine(g, &out, kk.get(), p, ctx), 1);
    reveal(&out, sizeof out);
    reveal(kk->limbs, static_cast<size_t>(kk->used) * sizeof(BN_ULONG));
    const int m = EC_GROUP_get_degree(g);
    return out.infinity ? "INF" : hex_of(out.x, m) + "," + hex_of(out.y, m);
}

void generator_product(const char* curve, uint32_t cap) {
    tamzel_test::CapWord w(cap);
    Ctx ctx(BN_CTX_create());
    Group g = named(curve);
    const auto& kp = key_pair(curve);
    Bn d = from_hex(kp.str("d"));
    EXPECT_EQ(revealed_product(g.get(), d.get(), nullptr, ctx.get()), want_xy(kp, "Q"));
}

void point_product(uint32_t cap) {
    tamzel_test::CapWord w(cap);
    Ctx ctx(BN_CTX_create());
    Group g = named("sect283k1");
    const auto& c = ecdh_case("sect283k1");
    Point q = point_xy(g.get(), c.str("QBx"), c.str("QBy"), ctx.get());
    Bn d = from_hex(c.str("dA"));
    const std::string r = revealed_product(g.get(), d.get(), q.get(), ctx.get());
    EXPECT_EQ(r.substr(0, r.find(',')), bn_test::text(from_hex(c.str("Z")).get()));
}

void k233(uint32_t cap) { generator_product("K-233", cap); }
void b571(uint32_t cap) { generator_product("B-571", cap); }

const Case kCases[] = {
    {"ec2_mul_k233", k233, 0},
    {"ec2_mul_b571", b571, 0},
    {"ec2_mul_point_sect283k1", point_product, 0},
    {"ec2_mul_k233_pclmul", k233, VARNEL_X86_PCLMUL},
    {"ec2_mul_point_sect283k1_pclmul", point_product, VARNEL_X86_PCLMUL},
};

class Ec2Secrets : public ::testing::TestWithParam<Case> {};

TEST_P(Ec2Secrets, NoBranchOrIndexOnSecrets) {
    if (!ct_check::runnable(GetParam().cap)) GTEST_SKIP() << "not on this processor";
    GetParam().run(GetParam().cap);
}

INSTANTIATE_TEST_SUITE_P(BinaryCurves, Ec2Secrets, ::testing::ValuesIn(kCases), ct_check::case_name);

}  // namespace
