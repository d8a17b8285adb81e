// Secret independence of the elliptic-curve paths with a secret scalar: the
// reduction of a scalar into [0, n) that the fixed-width forms are handed,
// k G on P-256 and P-384 and k Q on P-256 through the group layer's route
// to those forms, up to the result's fixed-width bytes. Expected values are FIPS 186-3 key pairs (CAVP
// KeyPair.rsp) and a CAVP KAS ECC shared secret.
#include <gtest/gtest.h>

#include <string>

#include "internal/ec_impl.h"
#include "internal/ec_fixed.h"
#include "tests/secret_independence/ct_marks.h"
#include "tests/ec/ec_test_util.h"

using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;
using namespace ec_test;

namespace {

void secret_limbs(BIGNUM* a) {
    BN_add_flags(a, BN_FLAG_CONSTANT_TIME);
    secret(a->limbs, static_cast<size_t>(a->used) * sizeof(BN_ULONG));
}

struct KeyPair {
    const char* curve;
    const char* d;
    const char* qx;
    const char* qy;
};

const KeyPair kP256 = {"P-256", "C9806898A0334916C860748880A541F093B579A9B1F32934D86C363C39800357",
                       "D0720DC691AA80096BA32FED1CB97C2B620690D06DE0317B8618D5CE65EB728F",
                       "9681B517B1CDA17D0D83D335D9C4A8A9A9B0B1B3C7106D8F3C72BC5093DC275F"};
const KeyPair kP384 = {
    "P-384", "5394F7973EA868C52BF3FF8D8CEEB4DB90A683653B12485D5F627C3CE5ABD8978FC9673D14A71D925747931662493C37",
    "FD3C84E5689BED270E601B3D80F90D67A9AE451CCE890F53E583229AD0E2EE645611FA9936DFA45306EC18066774AA24",
    "B83CA4126CFC4C4D1D18A4B6C21C7F699D5123DD9C24F66F833846EEB58296196B42EC06425DB5B70A4B81B7FCF705A0"};

// d + n and d + 2^40 n - n reduce to the published d; so do the
// negatives of n - d.
void scalar_reduce(uint32_t) {
    Ctx ctx(BN_CTX_create());
    const char* p521_d =
        "0184258EA667AB99D09D4363B3F51384FC0ACD2F3B66258EF31203ED30363FCDA7661B6A817DAAF831415A1F21CB1CDA3A74CC1865F2EF"
        "40F683C14174EA72803CFF";
    struct Row {
        const char* curve;
        const char* d;
    };
    for (const Row& r : {Row{"P-256", kP256.d}, Row{"P-384", kP384.d}, Row{"P-521", p521_d}}) {
        Bn n = from_hex(curve_row(r.curve).str("Order")), d = from_hex(r.d);
        const size_t len = (static_cast<size_t>(BN_bit_length(n.get())) + 7) / 8;
        tamzel_test::Bytes want(len);
        ASSERT_EQ(BN_to_bytes_be_padded(d.get(), want.data(), static_cast<int>(len)), static_cast<int>(len));
        Bn a = make(), b = make(), c = make();
        ASSERT_TRUE(BN_sum(a.get(), d.get(), n.get()));
        ASSERT_TRUE(BN_lshift(b.get(), n.get(), 40) && BN_sum(b.get(), b.get(), d.get()));
        ASSERT_TRUE(BN_difference(c.get(), d.get(), n.get()));  // -(n - d)
        for (BIGNUM* k : {a.get(), b.get(), c.get()}) {
            secret_limbs(k);
            tamzel_test::Bytes got(len);
            ASSERT_TRUE(tamzel::ec::reduce_scalar_ct(k, n.get(), got.data(), len, ctx.get()));
            reveal(got.data(), got.size());
            reveal(k->limbs, static_cast<size_t>(k->used) * sizeof(BN_ULONG));
            EXPECT_EQ(got, want) << r.curve;
        }
    }
}

// Upper-case hex of an affine coordinate.
std::string hex_of(const uint8_t* b, size_t len) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < len; ++i) s += {kDigits[b[i] >> 4], kDigits[b[i] & 15]};
    return s;
}

// The route's result as bytes, revealed: the coordinates leave the secret
// part there (big numbers made of them show their length).
std::string revealed_xy(const tamzel::ec::fixed::Affine& a, tamzel::ec::fixed::Curve curve) {
    const size_t len = tamzel::ec::fixed::field_bytes(curve);
    reveal(&a, sizeof a);
    return a.infinity ? "infinity" : hex_of(a.x, len) + "," + hex_of(a.y, len);
}

void generator_product(const KeyPair& kp, tamzel::ec::fixed::Curve curve) {
    if (!tamzel::ec::fixed::available(curve)) GTEST_SKIP() << "no fixed-width form for " << kp.curve;
    Ctx ctx(BN_CTX_create());
    Group g = curve_group(EC_ARITH_prime_mont(), kp.curve, ctx.get());
    ASSERT_TRUE(g);
    Bn d = from_hex(kp.d);
    secret_limbs(d.get());
    tamzel::ec::fixed::Affine out{};
    ASSERT_EQ(tamzel::ec::fixed_mul_affine(g.get(), &out, d.get(), nullptr, nullptr, ctx.get()), 1);
    EXPECT_EQ(revealed_xy(out, curve), std::string(kp.qx) + "," + kp.qy);
}

// NIST CAVP KAS ECC (KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_init.fax),
// [EC] P-256, COUNT = 2: Z is the x of dsIUT QsCAVS.
constexpr const char* kCdhD = "8087AB163864BFA81001C72F736B6D94E7612559AC4C847D06BA2171840684D6";
constexpr const char* kCdhQx = "5A3955C54A49645ED818F3774EA10971A1DB88C370D8966C5A6E88234ED5D820";
constexpr const char* kCdhQy = "03B13F0DAD73F64532F42B8B2FA6D1450D9AB24896E95C24674298F2DA07CCDA";
constexpr const char* kCdhZ = "0CB890A0DCC277C3DDE0F91B4322A32E6365D7EC85316185D3286B4977849410";

void mul_point_p256(uint32_t) {
    using tamzel::ec::fixed::Curve;
    if (!tamzel::ec::fixed::available(Curve::P256)) GTEST_SKIP() << "no fixed-width form for P-256";
    Ctx ctx(BN_CTX_create());
    Group g = curve_group(EC_ARITH_prime_mont(), "P-256", ctx.get());
    ASSERT_TRUE(g);
    Point q = point_xy(g.get(), kCdhQx, kCdhQy, ctx.get());
    Bn d = from_hex(kCdhD);
    secret_limbs(d.get());
    tamzel::ec::fixed::Affine out{};
    ASSERT_EQ(tamzel::ec::fixed_mul_affine(g.get(), &out, nullptr, q.get(), d.get(), ctx.get()), 1);
    const std::string xy = revealed_xy(out, Curve::P256);
    EXPECT_EQ(xy.substr(0, xy.find(',')), kCdhZ);
}

void mul_p256(uint32_t) { generator_product(kP256, tamzel::ec::fixed::Curve::P256); }
void mul_p384(uint32_t) { generator_product(kP384, tamzel::ec::fixed::Curve::P384); }

const Case kCases[] = {
    {"ec_scalar_reduce", scalar_reduce, 0},
    {"ec_mul_p256", mul_p256, 0},
    {"ec_mul_p384", mul_p384, 0},
    {"ec_mul_point_p256", mul_point_p256, 0},
};

class EcSecrets : public ::testing::TestWithParam<Case> {};

TEST_P(EcSecrets, NoBranchOrIndexOnSecrets) { GetParam().run(GetParam().cap); }

INSTANTIATE_TEST_SUITE_P(EllipticCurves, EcSecrets, ::testing::ValuesIn(kCases), ct_check::case_name);

}  // namespace
