// Secret independence of key generation, ECDSA signing and ECDH on prime
// curves without a fixed-width form of their own: P-224, secp256k1,
// brainpoolP256r1, brainpoolP384r1, brainpoolP512r1 (groups of the
// named-curve table) and the draft-shen-sm2 A.2 curve given by explicit
// parameters, all through the generic fixed-width ladder; and on K-233 and
// sect283k1 through the characteristic-two ladder. Key generation
// draws d from a private source that hands out secret bytes; signing and
// ECDH mark the key's d. Expected values come from the ladder's affine
// oracle (tests/vectors/ec/ladder.txt), the draft's key pair, CAVP key
// pairs and the binary oracle's ECDH secret.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "internal/ec_key_impl.h"
#include "internal/ec_ladder.h"
#include "tests/bn/bn_test_rand.h"
#include "tests/secret_independence/ct_marks.h"
#include "tests/ec_key/ec_key_util.h"

using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;
using namespace ec_key_test;

namespace {

using ct_check::secret_all_limbs;
void reveal_number(const BIGNUM* a) {
    reveal(a, sizeof *a);
    reveal(a->limbs, static_cast<size_t>(a->allocated) * sizeof(BN_ULONG));
}

// Values the library declassifies are revealed to the checker.
using Declassifier = ct_check::Declassified<tamzel::ec::test_only_install_declassify>;

// Private draws hand out d (left-padded) as secret bytes, public draws a
// fixed stream.
class SecretDraws {
public:
    explicit SecretDraws(const Bytes& d) {
        value() = d;
        bn_test_only_install_rand_source(&draw);
    }
    ~SecretDraws() { bn_test_only_install_rand_source(nullptr); }
    SecretDraws(const SecretDraws&) = delete;
    SecretDraws& operator=(const SecretDraws&) = delete;

private:
    static Bytes& value() {
        static Bytes d;
        return d;
    }
    static int draw(int priv, unsigned char* buf, size_t num, unsigned) {
        for (size_t i = 0; i < num; ++i) buf[i] = static_cast<unsigned char>(i * 29 + 7);
        if (!priv) return 1;
        const Bytes& d = value();
        std::fill(buf, buf + num, 0);
        const size_t take = std::min(num, d.size());
        std::copy(d.end() - static_cast<std::ptrdiff_t>(take), d.end(), buf + (num - take));
        secret(buf, num);
        return 1;
    }
};

struct Curve {
    const char* label;
    int nid;  // 0: the draft-shen-sm2 A.2 curve by explicit parameters
    const char* oracle;  // the section of ladder.txt; null: elsewhere
};
const Curve kP224 = {"P-224", 713, "ladder secp224r1"};
const Curve kK256 = {"secp256k1", 714, "ladder secp256k1"};
const Curve kBp256 = {"brainpoolP256r1", 927, "ladder brainpoolP256r1"};
const Curve kBp384 = {"brainpoolP384r1", 931, "ladder brainpoolP384r1"};
const Curve kBp512 = {"brainpoolP512r1", 933, "ladder brainpoolP512r1"};
const Curve kExplicit = {"draft A.2", 0, nullptr};
// Characteristic two (the binary ladder): CAVP key pairs on K-233, the
// binary oracle's ECDH on sect283k1.
const Curve kK233 = {"K-233", 726, nullptr};
const Curve kSect283k1 = {"sect283k1", 729, nullptr};

const tamzel_test::VectorCase& draft_a2() {
    static const auto rows = tamzel_test::load_vectors("draft-shen-sm2/draft-shen-sm2-ecdsa.txt");
    for (const auto& r : rows)
        if (r.section == "A.2 Fp-256 signature") return r;
    ADD_FAILURE() << "no A.2 example";
    return rows.front();
}

Key key_on(const Curve& cv, BN_CTX* ctx) {
    Key k(EC_KEY_create());
    if (cv.nid != 0) {
        Group g(EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, cv.nid));
        EXPECT_TRUE(g && EC_KEY_put_group(k.get(), g.get())) << cv.label;
        return k;
    }
    const auto& c = draft_a2();
    Group g = ec_test::raw_group(EC_ARITH_prime_mont(), c.str("p"), c.str("a"), c.str("b"), c.str("xG"), c.str("yG"),
                                 c.str("n"), "1", ctx);
    EXPECT_TRUE(g && EC_KEY_put_group(k.get(), g.get()));
    return k;
}

// A key pair (d, Q = d G) and a product (k, P, k P) of the curve: the
// oracle's first random k G and k Q, or the draft's key with G.
struct Pair {
    std::string d, qx, qy;
};
struct Product {
    std::string k, px, py, rx;
};

void oracle_cases(const Curve& cv, Pair* pair, Product* product) {
    // The first case of a section of another file.
    auto first = [](const char* file, const char* section) -> const tamzel_test::VectorCase* {
        static std::map<std::string, std::vector<tamzel_test::VectorCase>> files;
        auto& rows = files[file];
        if (rows.empty()) rows = tamzel_test::load_vectors(file);
        for (const auto& r : rows)
            if (r.section == section) return &r;
        return nullptr;
    };
    if (cv.nid == kK233.nid) {
        const auto* r = first("ECDSA-binary/KeyPair.rsp", "K-233");
        ASSERT_NE(r, nullptr);
        *pair = {r->str("d"), r->str("Qx"), r->str("Qy")};
        return;
    }
    if (cv.nid == kSect283k1.nid) {
        const auto* r = first("ec-gf2m/oracle.txt", "ecdh sect283k1");
        ASSERT_NE(r, nullptr);
        *product = {r->str("dA"), r->str("QBx"), r->str("QBy"), r->str("Z")};
        return;
    }
    if (cv.oracle == nullptr) {
        const auto& c = draft_a2();
        *pair = {c.str("dA"), c.str("xA"), c.str("yA")};
        *product = {c.str("dA"), c.str("xG"), c.str("yG"), c.str("xA")};
        return;
    }
    static const auto rows = tamzel_test::load_vectors("ec/ladder.txt");
    bool have_pair = false, have_product = false;
    for (const auto& r : rows) {
        if (r.section != cv.oracle || r.has("R")) continue;
        // The random scalars: below n, of n's length, neither n - 1 nor n + 1.
        const std::string& k = r.str("k");
        if (k.size() < 40 || k[0] == '-' || k.find("FFFFFFFF") != std::string::npos) continue;
        if (!have_pair && !r.has("Qx")) {
            Bn kv = bn_test::from_hex(k);
            Group g(EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, cv.nid));
            if (BN_compare(kv.get(), EC_GROUP_peek_order(g.get())) >= 0) continue;
            Bn nm1(BN_duplicate(EC_GROUP_peek_order(g.get())));
            BN_decrement_by_word(nm1.get(), 1);
            if (BN_compare(kv.get(), nm1.get()) == 0) continue;
            *pair = {k, r.str("Rx"), r.str("Ry")};
            have_pair = true;
        } else if (!have_product && r.has("Qx")) {
            *product = {k, r.str("Qx"), r.str("Qy"), r.str("Rx")};
            have_product = true;
        }
    }
    ASSERT_TRUE(have_pair && have_product) << cv.label;
}

// What each case starts from: the curve's oracle values, a key on the
// curve, the declassification hook.
struct Setup {
    explicit Setup(const Curve& cv) : key(key_on(cv, ctx.get())) { oracle_cases(cv, &pair, &product); }
    Pair pair;
    Product product;
    Declassifier dc;
    Ctx ctx{BN_CTX_create()};
    Key key;
};

// d drawn secret, Q = d G declassified as the public key it is.
void keygen(const Curve& cv) {
    Setup su(cv);
    const Pair& pair = su.pair;
    Key& key = su.key;
    Ctx& ctx = su.ctx;
    int ok = 0;
    {
        SecretDraws draws(tamzel_test::hex(pair.d));
        ok = EC_KEY_generate_key(key.get());
    }
    reveal(&ok, sizeof ok);
    ASSERT_EQ(ok, 1);
    const BIGNUM* d = EC_KEY_peek_private_scalar(key.get());
    reveal_number(d);
    EXPECT_EQ(bn_test::text(d), bn_test::text(bn_test::from_hex(pair.d).get()));
    Bn x = make(), y = make();
    ASSERT_TRUE(EC_POINT_get_affine_coordinates(EC_KEY_peek_group(key.get()), EC_KEY_peek_public_point(key.get()),
                                                x.get(), y.get(), ctx.get()));
    EXPECT_EQ(bn_test::text(x.get()), bn_test::text(bn_test::from_hex(pair.qx).get()));
    EXPECT_EQ(bn_test::text(y.get()), bn_test::text(bn_test::from_hex(pair.qy).get()));
}

// The whole signature with d secret: the hedged nonce, k G, R's x
// (declassified), k^-1 and s; checked by verifying.
void sign(const Curve& cv) {
    Setup su(cv);
    const Pair& pair = su.pair;
    Key& key = su.key;
    ASSERT_TRUE(EC_KEY_put_private_scalar(key.get(), bn_test::from_hex(pair.d).get()));
    ASSERT_TRUE(EC_KEY_set_public_key_affine_coordinates(key.get(), bn_test::from_hex(pair.qx).get(),
                                                         bn_test::from_hex(pair.qy).get()));
    const Bytes dg = digest("SHA256", tamzel_test::hex("616263"));
    const BIGNUM* d = EC_KEY_peek_private_scalar(key.get());
    secret_all_limbs(d);
    Sig sig(ECDSA_sign_to_record(dg.data(), static_cast<int>(dg.size()), key.get()));
    reveal_number(d);
    ASSERT_TRUE(sig);
    reveal_number(ECDSA_SIG_peek_r(sig.get()));
    reveal_number(ECDSA_SIG_peek_s(sig.get()));
    EXPECT_EQ(ECDSA_do_verify(dg.data(), static_cast<int>(dg.size()), sig.get(), key.get()), 1);
}

// d P to the shared x with d secret; the oracle's k P.
void derive(const Curve& cv) {
    Setup su(cv);
    const Product& product = su.product;
    Key& key = su.key;
    Ctx& ctx = su.ctx;
    ASSERT_TRUE(EC_KEY_put_private_scalar(key.get(), bn_test::from_hex(product.k).get()));
    Point peer = point_xy(EC_KEY_peek_group(key.get()), product.px, product.py, ctx.get());
    secret_all_limbs(EC_KEY_peek_private_scalar(key.get()));
    Bytes z(80);
    const int len = ECDH_compute_key(z.data(), z.size(), peer.get(), key.get(), nullptr);
    reveal_number(EC_KEY_peek_private_scalar(key.get()));
    reveal(z.data(), z.size());
    ASSERT_GT(len, 0);
    z.resize(static_cast<size_t>(len));
    Bn want = bn_test::from_hex(product.rx);
    Bytes wb(z.size());
    ASSERT_EQ(BN_to_bytes_be_padded(want.get(), wb.data(), static_cast<int>(wb.size())), static_cast<int>(wb.size()));
    EXPECT_EQ(tamzel_test::to_hex(z), tamzel_test::to_hex(wb));
}

#define TAMZEL_LADDER_ROWS(name, curve)                          \
    void keygen_##name(uint32_t) { keygen(curve); }             \
    void sign_##name(uint32_t) { sign(curve); }                 \
    void derive_##name(uint32_t) { derive(curve); }
TAMZEL_LADDER_ROWS(p224, kP224)
TAMZEL_LADDER_ROWS(secp256k1, kK256)
TAMZEL_LADDER_ROWS(bp256, kBp256)
TAMZEL_LADDER_ROWS(bp384, kBp384)
TAMZEL_LADDER_ROWS(bp512, kBp512)
TAMZEL_LADDER_ROWS(explicit, kExplicit)
#undef TAMZEL_LADDER_ROWS
void keygen_k233(uint32_t) { keygen(kK233); }
void sign_k233(uint32_t) { sign(kK233); }
void derive_sect283k1(uint32_t) { derive(kSect283k1); }

const Case kCases[] = {
    {"ec_keygen_p224", keygen_p224, 0},
    {"ecdsa_sign_p224", sign_p224, 0},
    {"ecdh_derive_p224", derive_p224, 0},
    {"ec_keygen_secp256k1", keygen_secp256k1, 0},
    {"ecdsa_sign_secp256k1", sign_secp256k1, 0},
    {"ecdh_derive_secp256k1", derive_secp256k1, 0},
    {"ec_keygen_bp256", keygen_bp256, 0},
    {"ecdsa_sign_bp256", sign_bp256, 0},
    {"ecdh_derive_bp256", derive_bp256, 0},
    {"ec_keygen_bp384", keygen_bp384, 0},
    {"ecdsa_sign_bp384", sign_bp384, 0},
    {"ecdh_derive_bp384", derive_bp384, 0},
    {"ec_keygen_bp512", keygen_bp512, 0},
    {"ecdsa_sign_bp512", sign_bp512, 0},
    {"ecdh_derive_bp512", derive_bp512, 0},
    {"ec_keygen_explicit", keygen_explicit, 0},
    {"ecdsa_sign_explicit", sign_explicit, 0},
    {"ecdh_derive_explicit", derive_explicit, 0},
    {"ec_keygen_k233", keygen_k233, 0},
    {"ecdsa_sign_k233", sign_k233, 0},
    {"ecdh_derive_sect283k1", derive_sect283k1, 0},
};

class LadderSecrets : public ::testing::TestWithParam<Case> {};

TEST_P(LadderSecrets, NoBranchOrIndexOnSecrets) {
    if (!ct_check::runnable(GetParam().cap)) GTEST_SKIP() << "not on this processor";
    GetParam().run(GetParam().cap);
}

INSTANTIATE_TEST_SUITE_P(EcLadder, LadderSecrets, ::testing::ValuesIn(kCases), ct_check::case_name);

}  // namespace
