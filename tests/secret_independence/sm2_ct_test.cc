// Secret independence of SM2: signing and decryption whole, d and the
// drawn k secret through the point products, on the SM2 curve (its
// fixed-width form, in each form) and on the draft-shen-sm2 test curve
// (the generic fixed-width ladder); on the test curve also signing piece
// by piece (the inverse of 1 + d, the nonce draw, the ladder's scalar
// set-up, k G, r and s) and the ladder's scalar set-up for decryption's
// d C1; and decryption after the point product (the shared coordinates
// x2 || y2 secret: the mask, the message and the C3 check, only the
// verdict declassified). Expected values are the draft-shen-sm2 examples
// and, on the SM2 curve, values from Python's integers.
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/ec_key_impl.h"
#include "internal/ffc.h"
#include "internal/sm2.h"
#include "internal/sm2_impl.h"
#include "support/hex.h"
#include "support/x86_forms.h"
#include "tests/secret_independence/ct_marks.h"
#include "tests/sm2/sm2_test_util.h"
#include "varnel/evp.h"

using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;

namespace {

void declassify(const void* p, size_t n) { reveal(p, n); }

struct Declassifier {
    Declassifier() { varl_ffc_test_only_install_declassify(declassify); }
    ~Declassifier() { varl_ffc_test_only_install_declassify(nullptr); }
};

// draft-shen-sm2-ecdsa-02 C.2: [k]PB, C2, C3 and M.
constexpr const char* kX2Y2 =
    "64D20D27D0632957F8028C1E024F6B02EDF23102A566C932AE8BD613A8E865FE"
    "58D225ECA784AE300A81A2D48281A828E1CEDF11C4219099840265375077BF78";
constexpr const char* kC2 = "650053A89B41C418B0C3AAD00D886C00286467";
constexpr const char* kC3 = "9C3D7360C30156FAB7C80A0276712DA9D8094A634B766D3A285E07480653426D";
constexpr const char* kM = "656E6372797074696F6E207374616E64617264";

void sm2_decrypt_tail(uint32_t) {
    Declassifier d;
    EVP_MD* md = EVP_MD_obtain(nullptr, "SM3", nullptr);
    ASSERT_NE(md, nullptr);
    tamzel_test::Bytes x2y2 = tamzel_test::hex(kX2Y2), c2 = tamzel_test::hex(kC2), c3 = tamzel_test::hex(kC3);
    for (bool good : {true, false}) {
        tamzel_test::Bytes tag = c3;
        if (!good) tag[7] ^= 0x40;
        tamzel_test::Bytes out(c2.size());
        secret(x2y2);
        const int ok = tamzel::sm2::finish_decrypt(md, x2y2.data(), 32, c2.data(), c2.size(), tag.data(), out.data(),
                                                   nullptr, nullptr);
        reveal(&ok, sizeof ok);
        reveal(out);
        reveal(x2y2);
        EXPECT_EQ(ok, good ? 1 : 0);
        if (good) {
            EXPECT_EQ(tamzel_test::to_hex(out), tamzel_test::to_hex(tamzel_test::hex(kM)));
        }
    }
    EVP_MD_release(md);
}

void secret_limbs(const BIGNUM* a) { secret(a->limbs, static_cast<size_t>(a->allocated) * sizeof(BN_ULONG)); }
void reveal_limbs(const BIGNUM* a) { reveal(a->limbs, static_cast<size_t>(a->allocated) * sizeof(BN_ULONG)); }

// Values the EC code declassifies are revealed to the checker.
struct EcDeclassifier {
    EcDeclassifier() { tamzel::ec::test_only_install_declassify(declassify); }
    ~EcDeclassifier() { tamzel::ec::test_only_install_declassify(nullptr); }
};

// Private draws hand out k (left-padded) as secret bytes; public draws a
// fixed stream.
class SecretNonce {
public:
    explicit SecretNonce(const tamzel_test::Bytes& k) {
        value() = k;
        bn_test_only_install_rand_source(&draw);
    }
    ~SecretNonce() { bn_test_only_install_rand_source(nullptr); }

private:
    static tamzel_test::Bytes& value() {
        static tamzel_test::Bytes k;
        return k;
    }
    static int draw(int priv, unsigned char* buf, size_t num, unsigned) {
        for (size_t i = 0; i < num; ++i) buf[i] = static_cast<unsigned char>(i * 37 + 11);
        if (!priv) return 1;
        const tamzel_test::Bytes& k = value();
        if (k.size() > num) return 0;
        std::fill(buf, buf + num, 0);
        std::copy(k.begin(), k.end(), buf + (num - k.size()));
        secret(buf, num);
        return 1;
    }
};

// The ladder's scalar for s secret: revealed and checked against s mod c
// plus c once or twice, whichever sets bit bits(c).
void check_ladder_scalar(const EC_GROUP* g, const BIGNUM* s, BN_CTX* ctx) {
    sm2_test::Bn c = sm2_test::make(), k = sm2_test::make(), lambda = sm2_test::make(), want = sm2_test::make();
    ASSERT_TRUE(BN_multiply(c.get(), EC_GROUP_peek_order(g), EC_GROUP_peek_cofactor(g), ctx));
    const int bits = BN_bit_length(c.get());
    BN_add_flags(k.get(), BN_FLAG_CONSTANT_TIME);
    BN_add_flags(lambda.get(), BN_FLAG_CONSTANT_TIME);
    ASSERT_TRUE(tamzel::ec::ladder_scalar(k.get(), lambda.get(), s, c.get(), ctx));
    reveal_limbs(k.get());
    reveal_limbs(lambda.get());
    reveal_limbs(s);
    bn_trim_top(c.get());
    ASSERT_TRUE(BN_mod_nonneg(want.get(), s, c.get(), ctx));
    ASSERT_TRUE(BN_sum(want.get(), want.get(), c.get()));
    if (!BN_test_bit(want.get(), bits)) {
        ASSERT_TRUE(BN_sum(want.get(), want.get(), c.get()));
    }
    bn_trim_top(k.get());
    EXPECT_EQ(bn_test::text(k.get()), bn_test::text(want.get()));
    EXPECT_EQ(BN_bit_length(k.get()), bits + 1);
}

// Signing of the draft's A.2 example with d and k secret, piece by piece:
// the test curve has no fixed-width form of its own, so k G runs on the
// generic fixed-width ladder.
void sm2_sign_test_curve(uint32_t) {
    EcDeclassifier dc;
    const auto& c = sm2_test::example("A.2 Fp-256 signature");
    sm2_test::Key key = sm2_test::example_key(c, "dA", "xA", "yA");
    const EC_GROUP* g = EC_KEY_peek_group(key.get());
    sm2_test::Ctx ctx(BN_CTX_create());
    sm2_test::Bn d(BN_duplicate(EC_KEY_peek_private_scalar(key.get())));
    sm2_test::Bn dw = sm2_test::make(), inv = sm2_test::make(), k = sm2_test::make(), r = sm2_test::make(),
                 s = sm2_test::make();
    secret_limbs(d.get());
    ASSERT_EQ(tamzel::sm2::sign_inverse(g, inv.get(), dw.get(), d.get(), ctx.get()), 1);
    {
        SecretNonce nonce(c.bytes("k"));
        ASSERT_TRUE(tamzel::sm2::draw_nonce(g, k.get(), ctx.get()));
    }
    check_ladder_scalar(g, k.get(), ctx.get());
    secret_limbs(k.get());
    // x1 of k G on the generic ladder, k secret; x1 is public with r.
    tamzel_test::Bytes xy(64);
    ASSERT_EQ(tamzel::sm2::fixed_product(g, k.get(), nullptr, xy.data(), 32, ctx.get()), 1);
    reveal(xy.data(), 32);
    sm2_test::Bn x1 = sm2_test::make();
    ASSERT_TRUE(BN_from_bytes_be(xy.data(), 32, x1.get()));
    sm2_test::Bn e = sm2_test::from_hex(c.str("e"));
    const int done = tamzel::sm2::sign_finish(g, r.get(), s.get(), e.get(), x1.get(), k.get(), dw.get(), inv.get(),
                                              ctx.get());
    reveal(&done, sizeof done);
    for (const BIGNUM* v : {d.get(), dw.get(), inv.get(), k.get(), r.get(), s.get()}) reveal_limbs(v);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(bn_test::text(r.get()), c.str("r"));
    EXPECT_EQ(bn_test::text(s.get()), c.str("s"));
}

// The ladder's scalar set-up of decryption's d C1 on the draft's C.2 key
// and on edge scalars (0, n - 1, n, above the bit length, negative), each
// secret.
void sm2_decrypt_ladder_scalar(uint32_t) {
    const auto& c = sm2_test::example("C.2 Fp-256 encryption");
    sm2_test::Key key = sm2_test::example_key(c, "dB", "xB", "yB");
    const EC_GROUP* g = EC_KEY_peek_group(key.get());
    sm2_test::Ctx ctx(BN_CTX_create());
    const std::string n = c.str("n");
    const std::string scalars[] = {c.str("dB"), "0", "1", n, "-1", "-" + n + "05",
                                   "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                   "1" + std::string(80, '0')};
    for (const std::string& v : scalars) {
        sm2_test::Bn s = sm2_test::from_hex(v);
        secret_limbs(s.get());
        check_ladder_scalar(g, s.get(), ctx.get());
    }
}

// The whole digest-form signature, the key's d and the drawn k secret;
// only the DER signature is revealed.
void sign_whole(sm2_test::Key key, const char* e_hex, const char* k_hex, const char* r_hex, const char* s_hex) {
    EcDeclassifier dc;
    const tamzel_test::Bytes e = tamzel_test::hex(e_hex);
    const tamzel_test::Bytes want = sm2_test::tlv(0x30, sm2_test::cat({sm2_test::integer(r_hex), sm2_test::integer(s_hex)}));
    tamzel_test::Bytes sig(80);
    unsigned int len = 0;
    const BIGNUM* d = EC_KEY_peek_private_scalar(key.get());
    secret_limbs(d);
    int ok = 0;
    {
        SecretNonce nonce(tamzel_test::hex(k_hex));
        ok = varl_sm2_internal_sign(e.data(), static_cast<int>(e.size()), sig.data(), &len, key.get());
    }
    reveal_limbs(d);
    reveal(&ok, sizeof ok);
    reveal(&len, sizeof len);
    ASSERT_EQ(ok, 1);
    reveal(sig.data(), len);
    sig.resize(len);
    EXPECT_EQ(tamzel_test::to_hex(sig), tamzel_test::to_hex(want));
}

// On the SM2 curve (k G on its fixed-width form).
void sm2_sign(uint32_t cap) {
    tamzel_test::CapWord w(cap);
    const auto& x = sm2_test::kSm2Example;
    sm2_test::Key key = sm2_test::sm2_example_key();
    ASSERT_NE(EC_KEY_peek_group(key.get())->fixed_form, 0);
    sign_whole(std::move(key), x.e, x.k, x.r, x.s);
}

// On the draft's A.2 curve, explicit parameters without a form of their
// own: k G on the generic fixed-width ladder.
void sm2_sign_generic(uint32_t) {
    const auto& c = sm2_test::example("A.2 Fp-256 signature");
    sm2_test::Key key = sm2_test::example_key(c, "dA", "xA", "yA");
    ASSERT_EQ(EC_KEY_peek_group(key.get())->fixed_form, 0);
    sign_whole(std::move(key), c.str("e").c_str(), c.str("k").c_str(), c.str("r").c_str(), c.str("s").c_str());
}

// The whole decryption (d C1, the mask, the message and the C3 check),
// the key's d secret; the ciphertext comes from an encryption with a
// public k. Good and bad C3.
void decrypt_whole(const sm2_test::Key& key, const char* k_hex) {
    Declassifier ffc;
    EcDeclassifier dc;
    sm2_test::Md md = sm2_test::sm3();
    const tamzel_test::Bytes msg = tamzel_test::hex(kM);
    size_t room = 0;
    ASSERT_EQ(varl_sm2_encrypted_size(key.get(), md.get(), msg.size(), &room), 1);
    tamzel_test::Bytes ct(room);
    {
        sm2_test::ChosenNonce nonce;
        nonce.push(tamzel_test::hex(k_hex));
        ASSERT_EQ(varl_sm2_encrypt(key.get(), md.get(), msg.data(), msg.size(), ct.data(), &room), 1);
    }
    ct.resize(room);
    for (bool good : {true, false}) {
        tamzel_test::Bytes in = ct;
        if (!good) in[in.size() - msg.size() - 9] ^= 0x04;  // a byte of C3
        tamzel_test::Bytes out(msg.size());
        size_t out_len = out.size();
        const BIGNUM* d = EC_KEY_peek_private_scalar(key.get());
        secret_limbs(d);
        const int ok = varl_sm2_decrypt(key.get(), md.get(), in.data(), in.size(), out.data(), &out_len);
        reveal_limbs(d);
        reveal(&ok, sizeof ok);
        reveal(out);
        EXPECT_EQ(ok, good ? 1 : 0);
        if (good) {
            EXPECT_EQ(tamzel_test::to_hex(out), tamzel_test::to_hex(msg));
        }
    }
}

// On the SM2 curve (d C1 on the fixed-width form).
void sm2_decrypt(uint32_t cap) {
    tamzel_test::CapWord w(cap);
    sm2_test::Key key = sm2_test::sm2_example_key();
    ASSERT_NE(EC_KEY_peek_group(key.get())->fixed_form, 0);
    decrypt_whole(key, sm2_test::kSm2Example.k);
}

// On the draft's C.2 key (the A.2 curve): d C1 on the generic ladder.
void sm2_decrypt_generic(uint32_t) {
    const auto& c = sm2_test::example("C.2 Fp-256 encryption");
    sm2_test::Key key = sm2_test::example_key(c, "dB", "xB", "yB");
    ASSERT_EQ(EC_KEY_peek_group(key.get())->fixed_form, 0);
    decrypt_whole(key, c.str("k").c_str());
}

const Case kCases[] = {
    {"sm2_decrypt_tail", sm2_decrypt_tail, 0},
    {"sm2_sign", sm2_sign, 0},
    {"sm2_decrypt", sm2_decrypt, 0},
    {"sm2_sign_adx", sm2_sign, VARNEL_X86_ADX},
    {"sm2_decrypt_adx", sm2_decrypt, VARNEL_X86_ADX},
    {"sm2_sign_generic", sm2_sign_generic, 0},
    {"sm2_decrypt_generic", sm2_decrypt_generic, 0},
    {"sm2_sign_test_curve", sm2_sign_test_curve, 0},
    {"sm2_decrypt_ladder_scalar", sm2_decrypt_ladder_scalar, 0},
};

class Sm2Secrets : public ::testing::TestWithParam<Case> {};

TEST_P(Sm2Secrets, NoBranchOrIndexOnSecrets) {
    if (!ct_check::runnable(GetParam().cap)) GTEST_SKIP() << "not on this processor";
    GetParam().run(GetParam().cap);
}

INSTANTIATE_TEST_SUITE_P(Sm2, Sm2Secrets, ::testing::ValuesIn(kCases), ct_check::case_name);

}  // namespace
