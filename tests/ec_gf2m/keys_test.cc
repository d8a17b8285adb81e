// Keys, ECDSA and ECDH on K- and B-curves: CAVP key pairs, public-key
// validation and signature verification (FIPS 186-3 files, K-233, B-233
// and B-571), sign-then-verify with fresh keys, and ECDH on sect283k1 and
// sect571r1 against the textbook oracle.
#include <gtest/gtest.h>

#include "internal/mem.h"
#include "tests/ec_gf2m/gf2m_util.h"
#include "tests/ec_key/ec_key_util.h"

using namespace gf2m_test;
using ec_key_test::Bytes;
using ec_key_test::Key;
using ec_key_test::Sig;

namespace {

// Returns a key that has a group but neither scalar nor point; the tests add those themselves. A
// failure here is only recorded, so the caller still gets the key back.
Key key_on(const std::string& curve) {
    Key k(EC_KEY_create());
    Group g = named(curve);
    EXPECT_TRUE(g && EC_KEY_put_group(k.get(), g.get())) << curve;
    return k;
}

// d G gives the published Q; d with Q passes the key checks, with the next
// row's Q it does not.
TEST(BinaryKeys, CavpKeyPairs) {
    Ctx ctx(BN_CTX_create());
    const auto rows = tamzel_test::load_vectors("ECDSA-binary/KeyPair.rsp");
    // The exact count keeps a short or empty vector file from passing with nothing checked.
    ASSERT_EQ(rows.size(), 12u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& c = rows[i];
        SCOPED_TRACE(c.section + " line " + std::to_string(c.line));
        Group g = named(c.section);
        // Checks the multiplication alone, before any key object is involved, so a wrong product
        // can be told apart from a failing key check.
        EXPECT_EQ(product(g.get(), from_hex(c.str("d")).get(), ctx.get()), want_xy(c, "Q"));
        Key k = key_on(c.section);
        // The scalar goes in before the coordinates, so that setting the point can also be held
        // against d. The refusal expected for the bad key below depends on this order.
        ASSERT_TRUE(EC_KEY_put_private_scalar(k.get(), from_hex(c.str("d")).get()));
        EXPECT_EQ(EC_KEY_set_public_key_affine_coordinates(k.get(), from_hex(c.str("Qx")).get(),
                                                           from_hex(c.str("Qy")).get()),
                  1);
        EXPECT_EQ(EC_KEY_check_key(k.get()), 1);
        // The other Q stays within the same block of four rows: row 2 takes row 3, row 3 goes back
        // to row 2, and row 4 starts the next block with row 5. The last row, 11, therefore never
        // reads past the end.
        const auto& other = rows[i % 4 == 3 ? i - 1 : i + 1];
        Key bad = key_on(c.section);
        ASSERT_TRUE(EC_KEY_put_private_scalar(bad.get(), from_hex(c.str("d")).get()));
        EXPECT_FALSE(EC_KEY_set_public_key_affine_coordinates(bad.get(), from_hex(other.str("Qx")).get(),
                                                              from_hex(other.str("Qy")).get()));
    }
}

TEST(BinaryKeys, CavpPublicKeyValidation) {
    int pass = 0, fail = 0;
    for (const auto& c : tamzel_test::load_vectors("ECDSA-binary/PKV.rsp")) {
        Key k = key_on(c.section);
        // No private scalar is set here, so the verdict rests on the coordinates alone.
        const bool ok = EC_KEY_set_public_key_affine_coordinates(k.get(), from_hex(c.str("Qx")).get(),
                                                                 from_hex(c.str("Qy")).get()) == 1;
        EXPECT_EQ(ok, !c.fail) << c.section << " line " << c.line;
        (ok ? pass : fail)++;
    }
    // Lower bounds on both outcomes make sure that the file held valid and invalid points; a loop
    // over no rows would otherwise pass.
    EXPECT_GT(pass, 5);
    EXPECT_GT(fail, 10);
}

TEST(BinaryKeys, CavpSigVer) {
    Ctx ctx(BN_CTX_create());
    int pass = 0, fail = 0;
    for (const auto& c : tamzel_test::load_vectors("ECDSA-binary/SigVer.rsp")) {
        // The section label names the curve and, after a comma, the hash. The curve is cut out
        // here and the rest goes to the digest helper below.
        const std::string curve = ec_key_test::curve_label(c.section);
        Key k = key_on(curve);
        Point q = point_xy(EC_KEY_peek_group(k.get()), c.str("Qx"), c.str("Qy"), ctx.get());
        ASSERT_TRUE(EC_KEY_put_public_point(k.get(), q.get()));
        const Bytes dg = ec_key_test::digest(c.section.substr(c.section.find(',') + 1), c.bytes("Msg"));
        Sig sig(ECDSA_SIG_new());
        // release() gives up ownership of R and S because the signature takes both numbers over
        // and frees them with itself.
        ASSERT_TRUE(ECDSA_SIG_adopt_pair(sig.get(), from_hex(c.str("R")).release(), from_hex(c.str("S")).release()));
        // The result is compared with exactly 0 for a bad signature, so an error return such as -1
        // does not count as a proper rejection.
        EXPECT_EQ(ECDSA_do_verify(dg.data(), static_cast<int>(dg.size()), sig.get(), k.get()), c.fail ? 0 : 1)
            << c.section << " line " << c.line;
        (c.fail ? fail : pass)++;
    }
    EXPECT_GT(pass, 3);
    EXPECT_GT(fail, 10);
}

// Fresh keys sign and verify; a changed digest fails.
TEST(BinaryKeys, GenerateSignVerify) {
    for (const char* curve : {"K-233", "B-233", "B-571", "sect163r1"}) {
        SCOPED_TRACE(curve);
        Key k = key_on(curve);
        ASSERT_TRUE(EC_KEY_generate_key(k.get()));
        EXPECT_EQ(EC_KEY_check_key(k.get()), 1);
        // Five set octets and 27 zeros serve as a ready-made digest; nothing is hashed here.
        unsigned char dg[32] = {1, 2, 3, 4, 5};
        Sig sig(ECDSA_sign_to_record(dg, sizeof dg, k.get()));
        ASSERT_TRUE(sig);
        EXPECT_EQ(ECDSA_do_verify(dg, sizeof dg, sig.get(), k.get()), 1);
        // The flip is in the first octet because ECDSA keeps the leftmost bits of a digest longer
        // than the order. On sect163r1 a change in the last octets of the 32 would be cut off and
        // the signature would still verify.
        dg[0] ^= 1;
        EXPECT_EQ(ECDSA_do_verify(dg, sizeof dg, sig.get(), k.get()), 0);
    }
}

// dA QB gives the oracle's Z, and both sides of a fresh exchange agree.
TEST(BinaryKeys, EcdhMatchesTheOracle) {
    Ctx ctx(BN_CTX_create());
    int seen = 0;
    for (const auto& c : tamzel_test::load_vectors("ec-gf2m/oracle.txt")) {
        // Only sections that begin with "ecdh " belong to this test; the five characters dropped
        // below leave the curve name.
        if (c.section.rfind("ecdh ", 0) != 0) continue;
        const std::string curve = c.section.substr(5);
        Key a = key_on(curve);
        ASSERT_TRUE(EC_KEY_put_private_scalar(a.get(), from_hex(c.str("dA")).get()));
        Point qb = point_xy(EC_KEY_peek_group(a.get()), c.str("QBx"), c.str("QBy"), ctx.get());
        Bytes z(100);
        // With no derivation function the result is the raw shared x-coordinate, and n is its
        // length. The buffer is larger than needed, so it is cut to n before the comparison.
        const int n = ECDH_compute_key(z.data(), z.size(), qb.get(), a.get(), nullptr);
        ASSERT_GT(n, 0) << curve;
        z.resize(static_cast<size_t>(n));
        EXPECT_EQ(tamzel_test::to_hex(z), tamzel_test::to_hex(c.bytes("Z"))) << curve << " line " << c.line;
        ++seen;
    }
    // Sections are skipped by name, so a fixed count shows that the filter still finds its rows.
    EXPECT_EQ(seen, 6);
    for (const char* curve : {"sect283k1", "sect571r1"}) {
        Key a = key_on(curve), b = key_on(curve);
        ASSERT_TRUE(EC_KEY_generate_key(a.get()) && EC_KEY_generate_key(b.get()));
        // 80 octets hold the largest secret here, (571 + 7) / 8 = 72. Both vectors start zeroed,
        // so the unused tails are equal and whole vectors can be compared.
        Bytes za(80), zb(80);
        const int na = ECDH_compute_key(za.data(), za.size(), EC_KEY_peek_public_point(b.get()), a.get(), nullptr);
        const int nb = ECDH_compute_key(zb.data(), zb.size(), EC_KEY_peek_public_point(a.get()), b.get(), nullptr);
        ASSERT_GT(na, 0);
        EXPECT_EQ(na, nb);
        EXPECT_EQ(za, zb) << curve;
    }
}

}  // namespace

namespace {

// A key on a named binary curve travels as ECPrivateKey with the curve's
// OID and comes back with the same d, group and public point.
TEST(BinaryKeys, NamedCurvePrivateKeyRoundTrip) {
    Ctx ctx(BN_CTX_create());
    for (const char* curve : {"sect283k1", "B-571"}) {
        SCOPED_TRACE(curve);
        Key k = key_on(curve);
        ASSERT_TRUE(EC_KEY_generate_key(k.get()));
        unsigned char* out = nullptr;
        const int len = i2d_ECPrivateKey(k.get(), &out);
        ASSERT_GT(len, 0);
        // Decoding moves p forward, so a copy is passed and out keeps the start of the allocation
        // for VARL_free.
        const unsigned char* p = out;
        Key back(d2i_ECPrivateKey(nullptr, &p, len));
        VARL_free(out);
        ASSERT_TRUE(back);
        EXPECT_EQ(BN_compare(EC_KEY_peek_private_scalar(back.get()), EC_KEY_peek_private_scalar(k.get())), 0);
        // The nid survives only if the encoding named the curve and the decoder looked it up
        // again; equal parameters alone would not show that.
        EXPECT_EQ(EC_GROUP_query_curve_nid(EC_KEY_peek_group(back.get())), nid_of(curve));
        EXPECT_EQ(EC_POINT_cmp(EC_KEY_peek_group(k.get()), EC_KEY_peek_public_point(back.get()),
                               EC_KEY_peek_public_point(k.get()), ctx.get()),
                  0);
        EXPECT_EQ(EC_KEY_check_key(back.get()), 1);
    }
}

}  // namespace
