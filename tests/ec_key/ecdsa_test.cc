// ECDSA: CAVP SigVer and SigGen (the published k gives the published s),
// sign-then-verify on every curve and digest length, the signature DER and
// the refusals of verification.
#include <gtest/gtest.h>

#include "internal/ec_key_impl.h"
#include "internal/mem.h"
#include "tests/ec_key/ec_key_util.h"

using namespace ec_key_test;

namespace {

// Gives the part of a section after its first comma, where curve_label gives the part before it:
// "P-256,SHA-256" yields "SHA-256", and digest() then drops the hyphen. With no comma, npos + 1
// wraps to 0 and the whole section comes back.
std::string hash_of(const std::string& section) { return section.substr(section.find(',') + 1); }

// FIPS 186-3 SigVer.rsp through the DER entry: the re-encoded (r, s)
// verifies exactly when the file says P.
TEST(Ecdsa, CavpSigVer) {
    Ctx ctx(BN_CTX_create());
    int seen = 0;
    for (const auto& c : tamzel_test::load_vectors("ECDSA/SigVer.rsp")) {
        Key k = key_on(curve_label(c.section), ctx.get());
        // The vectors give only the public half, so the key gets a group and Q but no private
        // scalar; verification needs nothing more.
        Point q = point_xy(EC_KEY_peek_group(k.get()), c.str("Qx"), c.str("Qy"), ctx.get());
        ASSERT_TRUE(EC_KEY_put_public_point(k.get(), q.get()));
        const Bytes dg = digest(hash_of(c.section), c.bytes("Msg"));
        Sig sig(ECDSA_SIG_new());
        // release() gives up the handles, so from here the signature owns both numbers and frees
        // them with itself.
        ASSERT_TRUE(ECDSA_SIG_adopt_pair(sig.get(), from_hex(c.str("R")).release(), from_hex(c.str("S")).release()));
        // Starting from a null pointer makes the encoder allocate the buffer, which is why the
        // loop has to free it at its end.
        unsigned char* der = nullptr;
        const int len = ECDSA_SIG_to_der(sig.get(), &der);
        ASSERT_GT(len, 0);
        // A failing vector must give exactly 0. A result of -1 would mean that the signature was
        // not processed at all, and that does not count as a rejection here.
        EXPECT_EQ(ECDSA_verify(0, dg.data(), static_cast<int>(dg.size()), der, len, k.get()), c.fail ? 0 : 1)
            << c.section << " line " << c.line;
        EXPECT_EQ(ECDSA_do_verify(dg.data(), static_cast<int>(dg.size()), sig.get(), k.get()), c.fail ? 0 : 1);
        VARL_free(der);
        ++seen;
    }
    // Without a lower bound, a vector file that loads as empty would let the test pass having
    // checked nothing.
    EXPECT_GT(seen, 100);
}

// FIPS 186-3 SigGen.txt: with k^-1 and r from the published k, signing
// gives the published s; the signature verifies under the published Q.
TEST(Ecdsa, CavpSigGenWithPublishedNonce) {
    Ctx ctx(BN_CTX_create());
    int seen = 0;
    for (const auto& c : tamzel_test::load_vectors("ECDSA/SigGen.txt")) {
        Key k = key_pair(curve_label(c.section), c.str("d"), c.str("Qx"), c.str("Qy"), ctx.get());
        ASSERT_TRUE(k) << c.section;
        const EC_GROUP* g = EC_KEY_peek_group(k.get());
        const BIGNUM* n = EC_GROUP_peek_order(g);
        // What signing normally draws at random is rebuilt here from the published k: R = k G, r =
        // R.x mod n and kinv = k^-1 mod n.
        Bn kk = from_hex(c.str("k")), kinv = make(), r = make(), x = make();
        Point R(EC_POINT_new(g));
        ASSERT_TRUE(EC_POINT_mul(g, R.get(), kk.get(), nullptr, nullptr, ctx.get()));
        ASSERT_TRUE(EC_POINT_get_affine_coordinates(g, R.get(), x.get(), nullptr, ctx.get()));
        // R.x is a field element and may be n or larger, so it has to be reduced before it can
        // serve as r.
        ASSERT_TRUE(BN_mod_nonneg(r.get(), x.get(), n, ctx.get()));
        ASSERT_TRUE(BN_mod_inverse(kinv.get(), kk.get(), n, ctx.get()));
        const Bytes dg = digest(hash_of(c.section), c.bytes("Msg"));
        // With kinv and r both supplied no nonce is drawn, so s = kinv (m + r d) mod n is fixed by
        // the vector and can be compared with the published S.
        Sig sig(ECDSA_do_sign_ex(dg.data(), static_cast<int>(dg.size()), kinv.get(), r.get(), k.get()));
        ASSERT_TRUE(sig) << c.section;
        EXPECT_EQ(bn_test::text(ECDSA_SIG_peek_r(sig.get())), bn_test::text(from_hex(c.str("R")).get()));
        EXPECT_EQ(bn_test::text(ECDSA_SIG_peek_s(sig.get())), bn_test::text(from_hex(c.str("S")).get()))
            << c.section << " line " << c.line;
        EXPECT_EQ(ECDSA_do_verify(dg.data(), static_cast<int>(dg.size()), sig.get(), k.get()), 1);
        // A fresh nonce signs the same digest differently, and still verifies.
        Sig fresh(ECDSA_sign_to_record(dg.data(), static_cast<int>(dg.size()), k.get()));
        ASSERT_TRUE(fresh);
        // r depends on the nonce alone, so two equal values would mean that the nonce k or its
        // negative had been used again.
        EXPECT_NE(BN_compare(ECDSA_SIG_peek_r(fresh.get()), ECDSA_SIG_peek_r(sig.get())), 0);
        EXPECT_EQ(ECDSA_do_verify(dg.data(), static_cast<int>(dg.size()), fresh.get(), k.get()), 1);
        ++seen;
    }
    EXPECT_GT(seen, 30);
}

// Every digest length from empty to past the order's length: the DER form
// verifies, a changed digest does not.
void sign_then_verify(const char* curve) {
    // One generated key serves every length. Lengths run from 0 to two octets past the order, so
    // both short digests and digests that must be cut down are signed.
    Ctx ctx(BN_CTX_create());
    Key k = key_on(curve, ctx.get());
    ASSERT_TRUE(EC_KEY_generate_key(k.get())) << curve;
    const int max = ECDSA_max_signature_size(k.get());
    ASSERT_GT(max, 0);
    // Rounds up to whole octets: P-256 gives (256 + 7) / 8 = 32, and P-521 gives (521 + 7) / 8 =
    // 66, so its lengths run to 68.
    const int order_bytes = (EC_GROUP_query_order_bits(EC_KEY_peek_group(k.get())) + 7) / 8;
    for (int len = 0; len <= order_bytes + 2; ++len) {
        // The spare octet keeps the buffer non-empty when len is 0. It is filled below but is not
        // signed, since len is what the calls receive.
        Bytes dg(static_cast<size_t>(len) + 1);
        Bn rnd = make();
        ASSERT_TRUE(BN_public_rand(rnd.get(), 8 * (len + 1), -1, 0));
        // The random number may have leading zero octets; padding to len + 1 keeps them, so the
        // digest always fills the buffer.
        BN_to_bytes_be_padded(rnd.get(), dg.data(), len + 1);
        Bytes sig(static_cast<size_t>(max));
        unsigned int siglen = 0;
        ASSERT_TRUE(ECDSA_sign_to_der(0, dg.data(), len, sig.data(), &siglen, k.get())) << curve << " " << len;
        ASSERT_LE(siglen, static_cast<unsigned>(max));
        EXPECT_EQ(ECDSA_verify(0, dg.data(), len, sig.data(), static_cast<int>(siglen), k.get()), 1)
            << curve << " " << len;
        // Picks lengths 1, 9, 17 and so on. Length 0 is never among them, so dg[0] is part of what
        // was signed. Its top bit is the leftmost one, which truncation keeps, so the flip must
        // change the outcome even for a digest longer than the order.
        if (len % 8 == 1) {
            dg[0] ^= 0x80;
            EXPECT_EQ(ECDSA_verify(0, dg.data(), len, sig.data(), static_cast<int>(siglen), k.get()), 0)
                << curve << " " << len;
        }
    }
}

// Each curve has its own test, so a failure names its curve and the others still run.
TEST(Ecdsa, SignThenVerifyP224) { sign_then_verify("P-224"); }
TEST(Ecdsa, SignThenVerifyP256) { sign_then_verify("P-256"); }
TEST(Ecdsa, SignThenVerifyP384) { sign_then_verify("P-384"); }
TEST(Ecdsa, SignThenVerifyP521) { sign_then_verify("P-521"); }
TEST(Ecdsa, SignThenVerifySecp256k1) { sign_then_verify("secp256k1"); }
TEST(Ecdsa, SignThenVerifyBrainpoolP256r1) { sign_then_verify("brainpoolP256r1"); }
TEST(Ecdsa, SignThenVerifyBrainpoolP384r1) { sign_then_verify("brainpoolP384r1"); }
TEST(Ecdsa, SignThenVerifyBrainpoolP512r1) { sign_then_verify("brainpoolP512r1"); }

// Digests longer than n keep their leftmost bits; P-521 uses all of SHA-512.
TEST(Ecdsa, DigestTruncation) {
    Ctx ctx(BN_CTX_create());
    const Bytes d64 = digest("SHA512", Bytes{'a', 'b', 'c'});
    {
        Key k = key_on("P-256", ctx.get());
        ASSERT_TRUE(EC_KEY_generate_key(k.get()));
        Sig sig(ECDSA_sign_to_record(d64.data(), 64, k.get()));
        ASSERT_TRUE(sig);
        // The order of P-256 has 256 bits, so signing used the first 32 octets of the 64.
        // Verifying just those 32 must therefore reach the same number m.
        EXPECT_EQ(ECDSA_do_verify(d64.data(), 32, sig.get(), k.get()), 1);
        Bytes other = d64;
        other[40] ^= 1;  // past the first 32 octets: ignored
        EXPECT_EQ(ECDSA_do_verify(other.data(), 64, sig.get(), k.get()), 1);
    }
    {
        Key k = key_on("P-521", ctx.get());
        ASSERT_TRUE(EC_KEY_generate_key(k.get()));
        Sig sig(ECDSA_sign_to_record(d64.data(), 64, k.get()));
        ASSERT_TRUE(sig);
        Bytes other = d64;
        // The 512 bits of the digest are fewer than the 521 of the order, so nothing is cut off
        // and even the last bit counts.
        other[63] ^= 1;
        EXPECT_EQ(ECDSA_do_verify(other.data(), 64, sig.get(), k.get()), 0);
    }
}

// r or s outside [1, n - 1] is a bad signature (0 with an error); a
// merely wrong r = n - 1 is 0 without one.
TEST(Ecdsa, VerifyRefusesOutOfRange) {
    Ctx ctx(BN_CTX_create());
    Key k = key_on("P-256", ctx.get());
    ASSERT_TRUE(EC_KEY_generate_key(k.get()));
    const Bytes dg(32, 0x5A);
    Sig good(ECDSA_sign_to_record(dg.data(), 32, k.get()));
    ASSERT_TRUE(good);
    const BIGNUM* n = EC_GROUP_peek_order(EC_KEY_peek_group(k.get()));
    Bn zero = make(), nm1 = make(), neg = make();
    ASSERT_TRUE(BN_assign(nm1.get(), n) && BN_decrement_by_word(nm1.get(), 1));
    // neg becomes -s, which has a magnitude in range; only its sign makes it unacceptable.
    ASSERT_TRUE(BN_assign(neg.get(), ECDSA_SIG_peek_s(good.get())));
    BN_set_sign(neg.get(), 1);
    const BIGNUM* r = ECDSA_SIG_peek_r(good.get());
    const BIGNUM* s = ECDSA_SIG_peek_s(good.get());
    // The rows borrow their pointers from good, the group's order and the handles above, all of
    // which outlive the loop.
    struct Row {
        const BIGNUM* r;
        const BIGNUM* s;
        bool bad;
    };
    // The first five rows break the range for r or s: zero, n itself, or a negative value. The
    // last has r = n - 1, the largest value allowed, so it passes the range check and fails only
    // in the final comparison.
    for (const Row& row : {Row{zero.get(), s, true}, Row{r, zero.get(), true}, Row{n, s, true}, Row{r, n, true},
                           Row{r, neg.get(), true}, Row{nm1.get(), s, false}}) {
        Sig sig(ECDSA_SIG_new());
        // The signature frees what it adopts, so it gets copies; handing over the row's own
        // pointers would free numbers that good or the group still owns.
        ASSERT_TRUE(ECDSA_SIG_adopt_pair(sig.get(), BN_duplicate(row.r), BN_duplicate(row.s)));
        ERR_empty_queue();
        EXPECT_EQ(ECDSA_do_verify(dg.data(), 32, sig.get(), k.get()), 0);
        // The queue was emptied just before, so a reason of 0 shows that the call itself raised no
        // error.
        EXPECT_EQ(last_reason(), row.bad ? static_cast<uint32_t>(EC_R_BAD_SIGNATURE) : 0u);
    }
}

// Verification under a key at infinity is an error, not a pass.
TEST(Ecdsa, VerifyRefusesKeyAtInfinity) {
    Ctx ctx(BN_CTX_create());
    Key k = key_on("P-256", ctx.get());
    const EC_GROUP* g = EC_KEY_peek_group(k.get());
    Point inf(EC_POINT_new(g));
    ASSERT_TRUE(EC_POINT_set_to_infinity(g, inf.get()));
    ASSERT_TRUE(EC_KEY_put_public_point(k.get(), inf.get()));
    // r = (u1 G).x mod n with Q = 0 would be forgeable: take s = 1, m = 1.
    const Bytes dg = {1};
    // With m = s = 1, u1 is 1 and u2 is r. A point at infinity adds nothing, so the sum would be
    // G, and r is set to G.x mod n to match it exactly.
    Bn x = make(), r = make();
    ASSERT_TRUE(EC_POINT_get_affine_coordinates(g, EC_GROUP_peek_generator(g), x.get(), nullptr, ctx.get()));
    ASSERT_TRUE(BN_mod_nonneg(r.get(), x.get(), EC_GROUP_peek_order(g), ctx.get()));
    Sig sig(ECDSA_SIG_new());
    ASSERT_TRUE(ECDSA_SIG_adopt_pair(sig.get(), BN_duplicate(r.get()), BN_duplicate(BN_const_one())));
    ERR_empty_queue();
    // The equation would hold for this signature, so only an explicit check of the key can give
    // this result.
    EXPECT_EQ(ECDSA_do_verify(dg.data(), 1, sig.get(), k.get()), -1);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_POINT_AT_INFINITY));
}

// u1 G + u2 Q at infinity has no x: -1 with "EC lib", the same on the
// fixed-width route (Montgomery group) and the generic one (simple group).
// With d = 1, r = 1 and m = n - 1, u1 + u2 d = (m + r) / s = 0 mod n.
TEST(Ecdsa, VerifyFailsWhenTheSumIsInfinity) {
    Ctx ctx(BN_CTX_create());
    for (const EC_ARITH_METHOD* meth : {EC_ARITH_prime_mont(), EC_ARITH_prime_simple()}) {
        Key k(EC_KEY_create());
        Group g = curve_group(meth, "P-256", ctx.get());
        ASSERT_TRUE(EC_KEY_put_group(k.get(), g.get()));
        ASSERT_TRUE(EC_KEY_put_private_scalar(k.get(), BN_const_one()));
        // Q = d G with d = 1 is the generator itself.
        ASSERT_TRUE(EC_KEY_put_public_point(k.get(), EC_GROUP_peek_generator(g.get())));
        // m = n - 1 fills all 32 octets of the order's width, so it is used without truncation.
        // With r = s = 1 this gives u1 = n - 1 and u2 = 1, and (n - 1) G + G = n G is infinity.
        Bn m(BN_duplicate(EC_GROUP_peek_order(g.get())));
        ASSERT_TRUE(BN_decrement_by_word(m.get(), 1));
        Bytes dg(32);
        ASSERT_EQ(BN_to_bytes_be_padded(m.get(), dg.data(), 32), 32);
        Sig sig(ECDSA_SIG_new());
        ASSERT_TRUE(ECDSA_SIG_adopt_pair(sig.get(), BN_duplicate(BN_const_one()), BN_duplicate(BN_const_one())));
        ERR_empty_queue();
        EXPECT_EQ(ECDSA_do_verify(dg.data(), 32, sig.get(), k.get()), -1);
        EXPECT_EQ(last_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_EC_LIB)));
    }
}

// Only canonical DER verifies; anything else is -1.
TEST(Ecdsa, DerMustBeCanonical) {
    Ctx ctx(BN_CTX_create());
    Key k = key_on("P-256", ctx.get());
    ASSERT_TRUE(EC_KEY_generate_key(k.get()));
    const Bytes dg(32, 0x33);
    // 72 octets is the most a P-256 signature takes; the vector is then cut to the length really
    // written, so that the variants below start from exact DER.
    Bytes sig(72);
    unsigned int len = 0;
    ASSERT_TRUE(ECDSA_sign_to_der(0, dg.data(), 32, sig.data(), &len, k.get()));
    sig.resize(len);
    // The unchanged signature must verify first; otherwise the refusals below would prove nothing
    // about the encoding.
    ASSERT_EQ(ECDSA_verify(0, dg.data(), 32, sig.data(), static_cast<int>(len), k.get()), 1);

    Bytes trailing = sig;
    trailing.push_back(0);
    // Writes the same length as 81 xx. The content is at most 70 octets, below 128, so DER demands
    // the one-octet form.
    Bytes long_form = {0x30, 0x81, static_cast<uint8_t>(sig[1])};
    long_form.insert(long_form.end(), sig.begin() + 2, sig.end());
    // r with a superfluous leading zero octet.
    Bytes padded_r = {0x30, static_cast<uint8_t>(sig[1] + 1), 0x02, static_cast<uint8_t>(sig[3] + 1), 0x00};
    // Copies from the first octet of r, after the four header octets. Both lengths were raised by
    // one for the added zero, so the structure stays consistent and only the minimal-integer rule
    // is broken.
    padded_r.insert(padded_r.end(), sig.begin() + 4, sig.end());
    for (const Bytes* bad : {&trailing, &long_form, &padded_r}) {
        EXPECT_EQ(ECDSA_verify(0, dg.data(), 32, bad->data(), static_cast<int>(bad->size()), k.get()), -1);
    }
    // One octet short: the SEQUENCE claims more than the input holds.
    EXPECT_EQ(ECDSA_verify(0, dg.data(), 32, sig.data(), static_cast<int>(len) - 1, k.get()), -1);
}

// Checks the encoding octet by octet, then the decoder: how far it moves the caller's pointer, and
// that it returns null and leaves that pointer alone on malformed input.
TEST(Ecdsa, SignatureDer) {
    // Values whose bit length is a multiple of 8 get a leading zero octet.
    Sig sig(ECDSA_SIG_new());
    ASSERT_TRUE(ECDSA_SIG_adopt_pair(sig.get(), from_hex("80").release(), from_hex("7F").release()));
    unsigned char* der = nullptr;
    // 80 has its top bit set and needs a zero in front, giving 02 02 00 80; 7F does not, giving 02
    // 01 7f. These are 4 + 3 = 7 octets, plus 2 for the SEQUENCE header.
    ASSERT_EQ(ECDSA_SIG_to_der(sig.get(), &der), 9);
    EXPECT_EQ(tamzel_test::to_hex(der, 9), "3007020200800201" "7f");
    // Bytes after the SEQUENCE are left unread; the pointer moves past it.
    Bytes in(der, der + 9);
    in.push_back(0xEE);
    VARL_free(der);
    const unsigned char* p = in.data();
    ECDSA_SIG* raw = nullptr;
    ASSERT_NE(ECDSA_SIG_from_der(&raw, &p, static_cast<long>(in.size())), nullptr);
    // raw started as null, so the decoder made a new record, and this handle now has to free it.
    Sig back(raw);
    EXPECT_EQ(p, in.data() + 9);
    EXPECT_TRUE(BN_equals_word(ECDSA_SIG_peek_r(back.get()), 0x80));
    // Among these, the first has r = 80 without a leading zero, which reads as negative; the third
    // has s = ff, which is -1; the last claims 7 octets where 6 follow.
    for (const char* bad : {"3006020180020101", "300602020001020101", "30060201000201ff", "3007020101020101"}) {
        const Bytes b = tamzel_test::hex(bad);
        const unsigned char* q = b.data();
        EXPECT_EQ(ECDSA_SIG_from_der(nullptr, &q, static_cast<long>(b.size())), nullptr) << bad;
        EXPECT_EQ(q, b.data());
    }
    const unsigned char* q = in.data();
    EXPECT_EQ(ECDSA_SIG_from_der(nullptr, &q, -1), nullptr);
}

// Each size allows two INTEGERs of full width. For P-256 that is 33 octets each with the leading
// zero: 2 + 2 * (2 + 33) = 72. P-521 needs no leading zero in its 66 octets, but its content of 2
// * (2 + 66) = 136 passes 127, so the header takes 3 octets: 139.
TEST(Ecdsa, MaxSignatureSize) {
    Ctx ctx(BN_CTX_create());
    struct Row {
        const char* curve;
        int size;
    };
    for (const Row& r : {Row{"P-224", 64}, Row{"P-256", 72}, Row{"P-384", 104}, Row{"P-521", 139}}) {
        Key k = key_on(r.curve, ctx.get());
        EXPECT_EQ(ECDSA_max_signature_size(k.get()), r.size) << r.curve;
    }
    // A key without a group has no order to size by, and the answer is 0.
    Key none(EC_KEY_create());
    EXPECT_EQ(ECDSA_max_signature_size(none.get()), 0);
}

// Values from ECDSA_sign_setup serve one signature.
TEST(Ecdsa, PreparedNonce) {
    Ctx ctx(BN_CTX_create());
    Key k = key_on("P-384", ctx.get());
    ASSERT_TRUE(EC_KEY_generate_key(k.get()));
    BIGNUM* kinv = nullptr;
    BIGNUM* r = nullptr;
    // Setup allocates both numbers into the null pointers, and the caller has to free them.
    ASSERT_TRUE(ECDSA_sign_setup(k.get(), ctx.get(), &kinv, &r));
    const Bytes dg(48, 0x11);
    Sig sig(ECDSA_do_sign_ex(dg.data(), 48, kinv, r, k.get()));
    ASSERT_TRUE(sig);
    // The same r in the signature shows that the prepared values were used and no new nonce was
    // drawn.
    EXPECT_EQ(BN_compare(ECDSA_SIG_peek_r(sig.get()), r), 0);
    EXPECT_EQ(ECDSA_do_verify(dg.data(), 48, sig.get(), k.get()), 1);
    // Wiped as well as freed: whoever knows k and a signature made with it can solve s = k^-1 (m +
    // r d) for the private key.
    BN_wipe_and_destroy(kinv);
    BN_wipe_and_destroy(r);
}

// Covers two incomplete keys: one with a group but no private scalar, which cannot sign, and one
// without even a group, for which verification gives -1, an error, and not 0.
TEST(Ecdsa, SigningNeedsThePrivateKey) {
    Ctx ctx(BN_CTX_create());
    Key k = key_on("P-256", ctx.get());
    const Bytes dg(32, 1);
    ERR_empty_queue();
    EXPECT_EQ(ECDSA_sign_to_record(dg.data(), 32, k.get()), nullptr);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_MISSING_PRIVATE_KEY));
    Key empty(EC_KEY_create());
    Sig sig(ECDSA_SIG_new());
    ERR_empty_queue();
    EXPECT_EQ(ECDSA_do_verify(dg.data(), 32, sig.get(), empty.get()), -1);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_CURVE_DOES_NOT_SUPPORT_ECDSA));
}

}  // namespace

namespace {

// The nonce keeps n's limb count whatever its value; a scalar with zero top
// limbs multiplies like its trimmed value.
TEST(Ecdsa, FixedWidthScalars) {
    Ctx ctx(BN_CTX_create());
    for (const char* curve : {"P-256", "P-521"}) {
        Group g = curve_group(EC_ARITH_prime_mont(), curve, ctx.get());
        const BIGNUM* n = EC_GROUP_peek_order(g.get());
        // The limb count of n is the width that scalars are held to. With 64-bit limbs it is 4 for
        // P-256 and 9 for P-521.
        const int nw = bn_used_words(n);
        const unsigned char five[1] = {5};
        Bn k = make();
        // Stores 5 in nw limbs, so that on a curve whose order needs several limbs the upper ones
        // are zero.
        ASSERT_TRUE(tamzel::ec::octets_to_fixed(k.get(), five, 1, nw));
        EXPECT_EQ(bn_used_words(k.get()), nw);
        Point r(EC_POINT_new(g.get())), want(EC_POINT_new(g.get()));
        // The same value in ordinary trimmed form, as the reference for the multiplication and the
        // inverse below.
        Bn k5 = from_hex("05");
        ASSERT_TRUE(EC_POINT_mul(g.get(), r.get(), k.get(), nullptr, nullptr, ctx.get()));
        ASSERT_TRUE(EC_POINT_mul(g.get(), want.get(), k5.get(), nullptr, nullptr, ctx.get()));
        EXPECT_EQ(EC_POINT_cmp(g.get(), r.get(), want.get(), ctx.get()), 0) << curve;
        Bn inv = make(), one = make();
        ASSERT_TRUE(tamzel::ec::order_inverse_ct(g.get(), inv.get(), k.get(), ctx.get()));
        // The inverse came from the padded scalar but is multiplied by the trimmed one. A product
        // of 1 mod n shows that the padding did not change the value.
        ASSERT_TRUE(BN_mod_product(one.get(), inv.get(), k5.get(), n, ctx.get()));
        EXPECT_TRUE(BN_equals_one(one.get())) << curve;
        Bn nonce = make();
        const unsigned char dg[32] = {7};
        ASSERT_TRUE(tamzel::ec::hedged_nonce(nonce.get(), n, k5.get(), dg, sizeof dg, nullptr, ctx.get()));
        EXPECT_EQ(bn_used_words(nonce.get()), nw);
        // The width has been checked, so the zero top limbs can go; the comparison with n then
        // works on a number in normal form.
        bn_trim_top(nonce.get());
        EXPECT_LT(BN_compare(nonce.get(), n), 0);
        // More octets than the width holds, unless they are zero.
        const unsigned char wide[3] = {0, 0, 1};
        // No limbs at all cannot hold the 1 in the last octet, so this is refused; a single limb
        // holds it, and the next call succeeds.
        EXPECT_TRUE(tamzel::ec::octets_to_fixed(k.get(), wide, 3, 0) == false);
        EXPECT_TRUE(tamzel::ec::octets_to_fixed(k.get(), wide, 3, 1));
    }
}

}  // namespace
