// Secret independence of the fixed-width curve multiplications: k G and
// k P with the scalar secret, for each curve and form. Expected points are
// the first FIPS 186-2 key pair of each NIST curve (Q = d G; on SM2 a key
// pair from Python's integers) and, for 0 and n, infinity; the results are revealed before they are compared.
#include <gtest/gtest.h>

#include <string>

#include "internal/ec_fixed.h"
#include "internal/x86cap.h"
#include "support/vectors.h"
#include "support/x86_forms.h"
#include "tests/secret_independence/ct_marks.h"
#include "tests/ec_fixed/ec_fixed_util.h"
#include "tests/sm2/sm2_test_util.h"

using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;
using namespace ec_fixed_test;
namespace fixed = tamzel::ec::fixed;

namespace {

std::string revealed_text(Curve c, Affine* r) {
    reveal(r, sizeof *r);
    return text(c, *r);
}

void multiplications(Curve c, uint32_t cap) {
    tamzel_test::CapWord w(cap);
    const auto table = tamzel_test::load_vectors("nist-ecdsa-186-2/KeyPair.rsp");
    std::string d = sm2_test::kSm2Example.d, qx = sm2_test::kSm2Example.qx, qy = sm2_test::kSm2Example.qy;
    if (c != Curve::SM2) {
        const tamzel_test::VectorCase* pair = nullptr;
        for (const auto& v : table)
            if (v.section == curve_name(c)) {
                pair = &v;
                break;
            }
        ASSERT_NE(pair, nullptr);
        d = pair->str("d"), qx = pair->str("Qx"), qy = pair->str("Qy");
    }
    Affine g{};
    ASSERT_TRUE(fixed::mul_base(c, fixed_bytes(c, "01"), &g));
    struct Row {
        std::string k, want;
    };
    const Row rows[] = {
        {d, text(c, qx, qy)},
        {"00", "inf"},
        {order_hex(c), "inf"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.k);
        const Bytes k = fixed_bytes(c, row.k);
        Affine r{};
        secret(k.data(), k.size());
        ASSERT_TRUE(fixed::mul_base(c, k, &r));
        EXPECT_EQ(revealed_text(c, &r), row.want);
        ASSERT_TRUE(fixed::mul_point(c, k, g, &r));
        EXPECT_EQ(revealed_text(c, &r), row.want);
        reveal(k.data(), k.size());
    }
}

void p256(uint32_t cap) { multiplications(Curve::P256, cap); }
void p384(uint32_t cap) { multiplications(Curve::P384, cap); }
void p521(uint32_t cap) { multiplications(Curve::P521, cap); }
void sm2(uint32_t cap) { multiplications(Curve::SM2, cap); }

const Case kCases[] = {
    {"ec_fixed_p256", p256, 0},
    {"ec_fixed_p384", p384, 0},
    {"ec_fixed_p521", p521, 0},
    {"ec_fixed_p256_adx", p256, VARNEL_X86_ADX},
    {"ec_fixed_p384_adx", p384, VARNEL_X86_ADX},
    {"ec_fixed_sm2", sm2, 0},
    {"ec_fixed_sm2_adx", sm2, VARNEL_X86_ADX},
};

class EcFixedSecrets : public ::testing::TestWithParam<Case> {};

TEST_P(EcFixedSecrets, NoBranchOrIndexOnSecrets) {
    if (!ct_check::runnable(GetParam().cap)) GTEST_SKIP() << "not on this processor";
    GetParam().run(GetParam().cap);
}

INSTANTIATE_TEST_SUITE_P(FixedCurves, EcFixedSecrets, ::testing::ValuesIn(kCases), ct_check::case_name);

}  // namespace
