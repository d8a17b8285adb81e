// SM2 on the fixed-width curve form: which groups take it, its products
// through EC_POINT_mul against the generic code of the same curve on edge
// scalars, and signing and encryption on the SM2 curve with a chosen k
// against values from Python's integers.
#include <gtest/gtest.h>

#include <string>

#include "internal/ec_impl.h"
#include "internal/sm2_impl.h"
#include "tests/sm2/sm2_test_util.h"

using namespace sm2_test;

namespace {

constexpr const char* kP = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF";
constexpr const char* kA = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC";
constexpr const char* kB = "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93";
constexpr const char* kN = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";
constexpr const char* kGx = "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7";
constexpr const char* kGy = "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0";
constexpr int kSm2Form = 4;  // fixed_form counts P-256, P-384, P-521, SM2 from 1

// Hex as to_hex writes it.
std::string hex_text(const std::string& h) { return tamzel_test::to_hex(tamzel_test::hex(h)); }

Group sm2_group(const EC_ARITH_METHOD* meth, BN_CTX* ctx, const char* gx = kGx, const char* gy = kGy,
                const char* h = "1") {
    return raw_group(meth, kP, kA, kB, gx, gy, kN, h, ctx);
}

TEST(Sm2FixedRoute, WhichGroupsQualify) {
    Ctx ctx(BN_CTX_create());
    Group named(EC_GROUP_new_by_curve_nid(kSm2CurveNid));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->fixed_form, kSm2Form);
    EXPECT_EQ(sm2_group(EC_ARITH_prime_mont(), ctx.get())->fixed_form, kSm2Form);
    EXPECT_EQ(sm2_group(EC_ARITH_prime_simple(), ctx.get())->fixed_form, 0);
    // Another generator (2 G) or cofactor: the generic code.
    const std::string g2x = "56CEFD60D7C87C000D58EF57FA73BA4D9C0DFA08C08A7331495C2E1DA3F2BD52";
    const std::string g2y = "31B7E7E6CC8189F668535CE0F8EAF1BD6DE84C182F6C8E716F780D3A970A23C3";
    EXPECT_EQ(sm2_group(EC_ARITH_prime_mont(), ctx.get(), g2x.c_str(), g2y.c_str())->fixed_form, 0);
    EXPECT_EQ(sm2_group(EC_ARITH_prime_mont(), ctx.get(), kGx, kGy, "2")->fixed_form, 0);
    // The draft's test curve has no fixed form.
    Key test_curve = example_key(example("A.2 Fp-256 signature"), "dA", "xA", "yA");
    EXPECT_EQ(EC_KEY_peek_group(test_curve.get())->fixed_form, 0);
}

// k G, k P and a G + b P on the fixed route equal the generic code's on
// the same curve, for edge scalars: 0, 1, 2, n - 2, n - 1, n, n + 1,
// runs of ones and zeros, wider than n and negative.
TEST(Sm2FixedRoute, ProductsAgreeWithTheGenericCode) {
    Ctx ctx(BN_CTX_create());
    Group fast = sm2_group(EC_ARITH_prime_mont(), ctx.get());
    Group slow = sm2_group(EC_ARITH_prime_simple(), ctx.get());
    ASSERT_EQ(fast->fixed_form, kSm2Form);
    ASSERT_EQ(slow->fixed_form, 0);
    const std::string n = kN;
    const std::string n1 = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54122";
    const std::string n2 = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54121";
    const std::string n_plus = "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54124";
    const std::string scalars[] = {"0", "1", "2", n2, n1, n, n_plus, kSm2Example.d,
                                   std::string(32, 'F'),                        // low half ones
                                   std::string(32, 'F') + std::string(32, '0'),  // high half ones
                                   "1" + std::string(63, '0') + "1",             // a long run of zeros
                                   std::string(64, 'F'),                          // above n
                                   "-1", "1" + std::string(80, '0') + "7"};
    // P = d G on both groups.
    Point pf = point_xy(fast.get(), kSm2Example.qx, kSm2Example.qy, ctx.get());
    Point ps = point_xy(slow.get(), kSm2Example.qx, kSm2Example.qy, ctx.get());
    const Bn b = from_hex("5A5A5A5A00000000FFFFFFFF0123456789");
    for (const std::string& v : scalars) {
        SCOPED_TRACE(v);
        const Bn k = from_hex(v);
        Point rf(EC_POINT_new(fast.get())), rs(EC_POINT_new(slow.get()));
        ASSERT_TRUE(EC_POINT_mul(fast.get(), rf.get(), k.get(), nullptr, nullptr, ctx.get()));
        ASSERT_TRUE(EC_POINT_mul(slow.get(), rs.get(), k.get(), nullptr, nullptr, ctx.get()));
        EXPECT_EQ(xy(fast.get(), rf.get(), ctx.get()), xy(slow.get(), rs.get(), ctx.get())) << "k G";
        ASSERT_TRUE(EC_POINT_mul(fast.get(), rf.get(), nullptr, pf.get(), k.get(), ctx.get()));
        ASSERT_TRUE(EC_POINT_mul(slow.get(), rs.get(), nullptr, ps.get(), k.get(), ctx.get()));
        EXPECT_EQ(xy(fast.get(), rf.get(), ctx.get()), xy(slow.get(), rs.get(), ctx.get())) << "k P";
        // k G + b P and b G + k P.
        for (bool swap : {false, true}) {
            const BIGNUM* a1 = swap ? b.get() : k.get();
            const BIGNUM* a2 = swap ? k.get() : b.get();
            ASSERT_TRUE(EC_POINT_mul(fast.get(), rf.get(), a1, pf.get(), a2, ctx.get()));
            ASSERT_TRUE(EC_POINT_mul(slow.get(), rs.get(), a1, ps.get(), a2, ctx.get()));
            EXPECT_EQ(xy(fast.get(), rf.get(), ctx.get()), xy(slow.get(), rs.get(), ctx.get())) << "sum " << swap;
        }
    }
    // (n - 1) G + 1 G is infinity; d G equals the example's Q.
    Point r(EC_POINT_new(fast.get()));
    const Bn one = from_hex("1"), last = from_hex(n1), d = from_hex(kSm2Example.d);
    ASSERT_TRUE(EC_POINT_mul(fast.get(), r.get(), last.get(), EC_GROUP_peek_generator(fast.get()), one.get(),
                             ctx.get()));
    EXPECT_EQ(xy(fast.get(), r.get(), ctx.get()), "INF");
    ASSERT_TRUE(EC_POINT_mul(fast.get(), r.get(), d.get(), nullptr, nullptr, ctx.get()));
    EXPECT_EQ(xy(fast.get(), r.get(), ctx.get()), std::string(kSm2Example.qx) + "," + kSm2Example.qy);
}

// The fixed product as bytes: x || y of k P and k G, and infinity refused;
// the generic ladder's bytes on a group without the fixed form.
TEST(Sm2FixedRoute, ProductBytes) {
    Ctx ctx(BN_CTX_create());
    Group g = sm2_group(EC_ARITH_prime_mont(), ctx.get());
    Point q = point_xy(g.get(), kSm2Example.qx, kSm2Example.qy, ctx.get());
    const Bn k = from_hex(kSm2Example.k), n = from_hex(kN);
    Bytes out(64);
    ASSERT_EQ(tamzel::sm2::fixed_product(g.get(), k.get(), nullptr, out.data(), 32, ctx.get()), 1);
    EXPECT_EQ(tamzel_test::to_hex(out), hex_text(std::string(kSm2Example.x1) + kSm2Example.y1));
    ASSERT_EQ(tamzel::sm2::fixed_product(g.get(), k.get(), q.get(), out.data(), 32, ctx.get()), 1);
    EXPECT_EQ(tamzel_test::to_hex(out), hex_text(kSm2Example.x2y2));
    EXPECT_EQ(tamzel::sm2::fixed_product(g.get(), n.get(), q.get(), out.data(), 32, ctx.get()), -1);
    // Without the fixed form (the simple method) the generic ladder gives
    // the same bytes.
    Group generic = sm2_group(EC_ARITH_prime_simple(), ctx.get());
    ASSERT_EQ(tamzel::sm2::fixed_product(generic.get(), k.get(), nullptr, out.data(), 32, ctx.get()), 1);
    EXPECT_EQ(tamzel_test::to_hex(out), hex_text(std::string(kSm2Example.x1) + kSm2Example.y1));
    Point gq = point_xy(generic.get(), kSm2Example.qx, kSm2Example.qy, ctx.get());
    ASSERT_EQ(tamzel::sm2::fixed_product(generic.get(), k.get(), gq.get(), out.data(), 32, ctx.get()), 1);
    EXPECT_EQ(tamzel_test::to_hex(out), hex_text(kSm2Example.x2y2));
}

// The digest form with the chosen k gives the oracle's (r, s), and verifies.
TEST(Sm2FixedRoute, SignatureOnTheSm2Curve) {
    Key key = sm2_example_key();
    ASSERT_EQ(EC_KEY_peek_group(key.get())->fixed_form, kSm2Form);
    const Bytes e = tamzel_test::hex(kSm2Example.e);
    const Bytes der = tlv(0x30, cat({integer(kSm2Example.r), integer(kSm2Example.s)}));
    ChosenNonce nonce;
    nonce.push(tamzel_test::hex(kSm2Example.k));
    Bytes sig(80);
    unsigned int len = 0;
    ASSERT_EQ(varl_sm2_internal_sign(e.data(), static_cast<int>(e.size()), sig.data(), &len, key.get()), 1);
    sig.resize(len);
    EXPECT_EQ(tamzel_test::to_hex(sig), tamzel_test::to_hex(der));
    EXPECT_EQ(varl_sm2_internal_verify(e.data(), static_cast<int>(e.size()), der.data(),
                                       static_cast<int>(der.size()), key.get()),
              1);
    Bytes e2 = e;
    e2[0] ^= 0x80;
    EXPECT_EQ(varl_sm2_internal_verify(e2.data(), static_cast<int>(e2.size()), der.data(),
                                       static_cast<int>(der.size()), key.get()),
              0);
}

// The mask's input is x2 || y2: recorded here, so encryption (k Q) and
// decryption (d C1) are both checked against the oracle's shared point.
struct MaskInputs {
    static Bytes& last() {
        static Bytes z;
        return z;
    }
    static int source(unsigned char* out, size_t len, const unsigned char* z, size_t zlen) {
        last().assign(z, z + zlen);
        for (size_t i = 0; i < len; ++i) out[i] = static_cast<unsigned char>(0x5C ^ i);
        return 1;
    }
    MaskInputs() { varl_sm2_test_only_install_mask(&source); }
    ~MaskInputs() { varl_sm2_test_only_install_mask(nullptr); }
};

TEST(Sm2FixedRoute, EncryptionOnTheSm2Curve) {
    Key key = sm2_example_key();
    Md md = sm3();
    const Bytes msg = {'f', 'i', 'x', 'e', 'd'};
    MaskInputs masks;
    ChosenNonce nonce;
    nonce.push(tamzel_test::hex(kSm2Example.k));
    size_t room = 0;
    ASSERT_EQ(varl_sm2_encrypted_size(key.get(), md.get(), msg.size(), &room), 1);
    Bytes ct(room);
    ASSERT_EQ(varl_sm2_encrypt(key.get(), md.get(), msg.data(), msg.size(), ct.data(), &room), 1);
    ct.resize(room);
    EXPECT_EQ(tamzel_test::to_hex(MaskInputs::last()), hex_text(kSm2Example.x2y2));
    tamzel::sm2::Ciphertext parts;
    ASSERT_TRUE(tamzel::sm2::decode_ciphertext(ct.data(), ct.size(), &parts));
    EXPECT_EQ(bn_test::text(parts.x), bn_test::text(from_hex(kSm2Example.x1).get()));
    EXPECT_EQ(bn_test::text(parts.y), kSm2Example.y1);
    MaskInputs::last().clear();
    Bytes out(msg.size() + 3);
    size_t out_len = out.size();
    ASSERT_EQ(varl_sm2_decrypt(key.get(), md.get(), ct.data(), ct.size(), out.data(), &out_len), 1);
    EXPECT_EQ(tamzel_test::to_hex(MaskInputs::last()), hex_text(kSm2Example.x2y2));
    out.resize(out_len);
    EXPECT_EQ(out, msg);
}

}  // namespace
