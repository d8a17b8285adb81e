// ECDH: CAVP KAS ECC shared secrets, the RFC 7027 brainpool exchanges both
// ways, cofactor mode, output lengths, and the X9.63 KDF on its examples.
#include <gtest/gtest.h>

#include "internal/mem.h"
#include "tests/ec_key/ec_key_util.h"

using namespace ec_key_test;

namespace {

// The curve of a KAS section "[EB - SHA224]".
std::string kas_curve(const std::string& section) {
    switch (section[1]) {
        case 'B': return "P-224";
        case 'C': return "P-256";
        case 'D': return "P-384";
        case 'E': return "P-521";
    }
    return "";
}

Bytes shared(const EC_KEY* key, const EC_POINT* peer) {
    Bytes out(200);
    const int n = ECDH_compute_key(out.data(), out.size(), peer, key, nullptr);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// NIST CAVP KAS ECC (ZZOnly, responder): Z for every passing case; a
// failing case has a CAVS key that fails validation or a different Z.
TEST(Ecdh, CavpKasZ) {
    Ctx ctx(BN_CTX_create());
    int pass = 0, fail = 0;
    for (const auto& c : tamzel_test::load_vectors("ECDH/KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_resp.fax")) {
        if (!c.has("dsIUT")) continue;
        const std::string curve = kas_curve(c.section);
        Key iut = key_on(curve, ctx.get());
        ASSERT_TRUE(EC_KEY_put_private_scalar(iut.get(), from_hex(c.str("dsIUT")).get()));
        Key peer = key_on(curve, ctx.get());
        const bool peer_ok = EC_KEY_set_public_key_affine_coordinates(peer.get(), from_hex(c.str("QsCAVSx")).get(),
                                                                      from_hex(c.str("QsCAVSy")).get()) == 1;
        const Bytes z = peer_ok ? shared(iut.get(), EC_KEY_peek_public_point(peer.get())) : Bytes{};
        if (c.fail) {
            EXPECT_TRUE(!peer_ok || z != c.bytes("Z")) << c.section << " line " << c.line;
            ++fail;
        } else {
            EXPECT_TRUE(peer_ok) << c.section << " line " << c.line;
            EXPECT_EQ(tamzel_test::to_hex(z), tamzel_test::to_hex(c.bytes("Z"))) << c.section << " line " << c.line;
            ++pass;
        }
    }
    EXPECT_GT(pass, 10);
    EXPECT_GT(fail, 5);
}

// RFC 7027 section 4: dA QB and dB QA give the same x_Z.
TEST(Ecdh, Rfc7027Brainpool) {
    Ctx ctx(BN_CTX_create());
    int seen = 0;
    for (const auto& c : tamzel_test::load_vectors("ECDH/brainpool.txt")) {
        const std::string curve = c.str("curve");
        Key a = key_pair(curve, c.str("dA"), c.str("x_qA"), c.str("y_qA"), ctx.get());
        Key b = key_pair(curve, c.str("dB"), c.str("x_qB"), c.str("y_qB"), ctx.get());
        ASSERT_TRUE(a && b) << curve;
        EXPECT_EQ(tamzel_test::to_hex(shared(a.get(), EC_KEY_peek_public_point(b.get()))),
                  tamzel_test::to_hex(c.bytes("x_Z")))
            << curve;
        EXPECT_EQ(shared(b.get(), EC_KEY_peek_public_point(a.get())), c.bytes("x_Z")) << curve;
        ++seen;
    }
    EXPECT_EQ(seen, 3);
}

// The secret has the field's length whatever x's value; a shorter output
// takes its leading octets, a longer one is lowered to the secret's length.
TEST(Ecdh, OutputLengths) {
    Ctx ctx(BN_CTX_create());
    struct Row {
        const char* curve;
        size_t len;
    };
    for (const Row& r : {Row{"P-224", 28}, Row{"P-256", 32}, Row{"P-384", 48}, Row{"P-521", 66}}) {
        Key a = key_on(r.curve, ctx.get()), b = key_on(r.curve, ctx.get());
        ASSERT_TRUE(EC_KEY_generate_key(a.get()) && EC_KEY_generate_key(b.get()));
        const Bytes z = shared(a.get(), EC_KEY_peek_public_point(b.get()));
        EXPECT_EQ(z.size(), r.len) << r.curve;
        EXPECT_EQ(z, shared(b.get(), EC_KEY_peek_public_point(a.get())));
        Bytes part(5);
        EXPECT_EQ(ECDH_compute_key(part.data(), 5, EC_KEY_peek_public_point(b.get()), a.get(), nullptr), 5);
        EXPECT_EQ(part, Bytes(z.begin(), z.begin() + 5));
    }
    Key a = key_on("P-256", ctx.get());
    ASSERT_TRUE(EC_KEY_generate_key(a.get()));
    unsigned char out[1];
    ERR_empty_queue();
    EXPECT_EQ(ECDH_compute_key(out, size_t{1} << 31, EC_KEY_peek_public_point(a.get()), a.get(), nullptr), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_INVALID_OUTPUT_LENGTH));
}

// Cofactor mode on a cofactor-1 curve changes nothing; with an unknown
// cofactor it fails; without a private key there is no secret.
TEST(Ecdh, CofactorModeAndRefusals) {
    Ctx ctx(BN_CTX_create());
    Key a = key_on("secp256k1", ctx.get()), b = key_on("secp256k1", ctx.get());
    ASSERT_TRUE(EC_KEY_generate_key(a.get()) && EC_KEY_generate_key(b.get()));
    const Bytes plain = shared(a.get(), EC_KEY_peek_public_point(b.get()));
    EC_KEY_add_flags(a.get(), EC_KEY_COFACTOR_ECDH);
    EXPECT_EQ(shared(a.get(), EC_KEY_peek_public_point(b.get())), plain);

    BN_make_zero(a->key_group->group_cofactor);
    ERR_empty_queue();
    EXPECT_TRUE(shared(a.get(), EC_KEY_peek_public_point(b.get())).empty());
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_MALLOC_FAILURE)));
    EC_KEY_drop_flags(a.get(), EC_KEY_COFACTOR_ECDH);
    ERR_empty_queue();
    EXPECT_TRUE(shared(a.get(), EC_KEY_peek_public_point(b.get())).empty());
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_UNKNOWN_COFACTOR));

    Key pub = key_on("secp256k1", ctx.get());
    ERR_empty_queue();
    EXPECT_TRUE(shared(pub.get(), EC_KEY_peek_public_point(b.get())).empty());
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_MISSING_PRIVATE_KEY));
}

// ANSI X9.63 KDF examples (CAVP ansx963_2001), SHA-1 to SHA-512, with and
// without shared info.
TEST(Ecdh, X963KdfExamples) {
    int seen = 0;
    for (const auto& c : tamzel_test::load_vectors("KDF/ansx963_2001-subset.txt")) {
        if (!c.has("key_data")) continue;
        std::string md_name = c.section;
        md_name.erase(md_name.find('-'), 1);
        EVP_MD* md = EVP_MD_obtain(nullptr, md_name.c_str(), nullptr);
        ASSERT_NE(md, nullptr) << md_name;
        const Bytes z = c.bytes("Z"), info = c.bytes("SharedInfo"), want = c.bytes("key_data");
        Bytes got(want.size());
        EXPECT_EQ(varl_ecdh_x963_kdf_no_ctx(got.data(), got.size(), z.data(), z.size(), info.data(), info.size(), md),
                  1);
        EXPECT_EQ(tamzel_test::to_hex(got), tamzel_test::to_hex(want)) << md_name << " line " << c.line;
        EVP_MD_release(md);
        ++seen;
    }
    EXPECT_GE(seen, 10);
}

// The derivation as ECDH_compute_key's kdf: 32 octets of SHA-256 X9.63
// over Z equal the KDF applied to the plain secret.
void* kdf_sha256(const void* in, size_t inlen, void* out, size_t* outlen) {
    EVP_MD* md = EVP_MD_obtain(nullptr, "SHA256", nullptr);
    const int ok = varl_ecdh_x963_kdf_no_ctx(static_cast<unsigned char*>(out), *outlen,
                                             static_cast<const unsigned char*>(in), inlen, nullptr, 0, md);
    EVP_MD_release(md);
    if (!ok) *outlen = 0;
    return out;
}

TEST(Ecdh, ComputeKeyWithKdf) {
    Ctx ctx(BN_CTX_create());
    Key a = key_on("P-256", ctx.get()), b = key_on("P-256", ctx.get());
    ASSERT_TRUE(EC_KEY_generate_key(a.get()) && EC_KEY_generate_key(b.get()));
    const Bytes z = shared(a.get(), EC_KEY_peek_public_point(b.get()));
    Bytes want(40);
    size_t wlen = want.size();
    kdf_sha256(z.data(), z.size(), want.data(), &wlen);
    Bytes got(40);
    EXPECT_EQ(ECDH_compute_key(got.data(), got.size(), EC_KEY_peek_public_point(b.get()), a.get(), kdf_sha256), 40);
    EXPECT_EQ(got, want);
}

}  // namespace

namespace {

// A peer point off the curve (set through Jacobian coordinates, which take
// no check) gives no secret on the fixed-width curves nor on the generic
// code: k P on another curve would give away bits of the key.
TEST(Ecdh, PeerOffTheCurveIsRefused) {
    Ctx ctx(BN_CTX_create());
    for (const char* curve : {"P-256", "P-384", "P-224", "secp256k1"}) {
        SCOPED_TRACE(curve);
        Key a = key_on(curve, ctx.get()), b = key_on(curve, ctx.get());
        ASSERT_TRUE(EC_KEY_generate_key(a.get()) && EC_KEY_generate_key(b.get()));
        const EC_GROUP* g = EC_KEY_peek_group(b.get());
        Bn x(BN_new()), y(BN_new());
        ASSERT_TRUE(EC_POINT_get_affine_coordinates(g, EC_KEY_peek_public_point(b.get()), x.get(), y.get(), ctx.get()));
        ASSERT_TRUE(BN_increment_by_word(y.get(), 1));
        std::unique_ptr<EC_POINT, decltype(&EC_POINT_release)> bad(EC_POINT_new(g), EC_POINT_release);
        ASSERT_TRUE(EC_POINT_set_Jprojective_coordinates_GFp(g, bad.get(), x.get(), y.get(), BN_const_one(), ctx.get()));
        ASSERT_EQ(EC_POINT_is_on_curve(g, bad.get(), ctx.get()), 0);
        ERR_empty_queue();
        EXPECT_TRUE(shared(a.get(), bad.get()).empty());
        EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_POINT_IS_NOT_ON_CURVE));
        EXPECT_FALSE(shared(a.get(), EC_KEY_peek_public_point(b.get())).empty());
    }
}

}  // namespace
