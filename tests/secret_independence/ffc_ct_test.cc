// Secret independence of the DH shared secret and DSA signing: the private
// values are marked secret; what the library declares public (the verdict
// on z, a signature once made) it declassifies through the hook installed
// here. Expected values are the RFC 5114 test data and the verifier.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/bn.h"
#include "ffc/ffc_test_util.h"
#include "internal/dh.h"
#include "internal/dsa.h"
#include "tests/secret_independence/ct_marks.h"

using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;
using namespace ffc_test;

namespace {

using Declassifier = ct_check::FfcDeclassified;
using ct_check::secret_used_limbs;

// RFC 5114 A.3 (2048-bit group, 256-bit subgroup): the responder's key
// and the initiator's public value.
constexpr const char* kX = "7D62A7E3EF36DE617B13D1AFB82C780D83A23BD4EE6705645121F371F546A53D";
constexpr const char* kPeer =
    "2E9380C8323AF97545BC4941DEB0EC3742C62FE0ECE824A6ABDBE66C59BEE0242911BFB967235CEBA35AE13E4EC752BE630B92DC4BDE2847A"
    "9C62CB8152745421FB7EB60A63C0FE9159FCCE726CE7CD8523D7450667EF840E4919121EB5F01C8C9B0D3D648A93BFB75689E8244AC134AF"
    "544711CE79A02DCC34226684780DDDCB498594106C37F5BC79856487AF5AB022A2E5E42F09897C1A85A11EA0212AF04D9B4CEBC937C3C1A3"
    "E15A8A0342E337615C84E7FE3B8B9B87FB1E73A15AF12A30D746E06DFC34F290D797CE51AA13AA785BF6658AFF5E4B093003CBEAF665B3C2E"
    "113A3A4E905269341DC0711426685F4EF37E868A8126FF3F2279B57CA67E29";
// Lower case, unlike the inputs above, because it is compared as text with the output of to_hex.
constexpr const char* kZ =
    "86c70bf8d0bb81bb01078a17219cb7d27203db2a19c877f1d1f19fd7d77ef22546a68f005ad52dc84553b78fc60330be51ea7c0672cac1515e"
    "4b35c047b9a551b88f39dc26da14a09ef74774d47c762dd177f9ed5bc2f11e52c879bd95098504cd9eecd8a8f9b3efbd1f008ac5853097d9d1"
    "837f2b18f77cd7be01af80a7c7b5ea3ca54cc02d0c116fee3f95bb87399385875d7e86747e676e728938acbff7098e05be4dcfb24052b83aef"
    "fb14783f029adbde7f53fae92084224090e007cee94d4bf2bace9ffd4b57d2af7c724d0caa19bf0501f6f17b4aa10f425e3ea76080b4b9d6b3"
    "cefea115b2ceb8789bb8a3b0ea87febe63b6c8f846ec6db0c26c5d7c";

// Both shared-secret forms with x secret, against the expected z.
void derive_with_secret_x(DH* dh, const char* x_hex, const char* peer_hex, const char* z_hex) {
    // Takes over dh and releases it at the end, so callers can pass a freshly made group straight
    // in.
    Declassifier d;
    ASSERT_NE(dh, nullptr);
    // x goes to dh when attached, so it is not freed separately; the raw pointer is kept to set
    // and clear the marks and is valid until dh is released.
    BIGNUM* x = raw(x_hex);
    // The flag asks the big-number code for its constant-time paths, so it has to be on x before
    // the first derivation.
    BN_add_flags(x, BN_FLAG_CONSTANT_TIME);
    // The public half may be left out: deriving needs the own private value and the peer's public
    // one.
    ASSERT_TRUE(DH_attach_key_pair(dh, nullptr, x));
    Bn peer = hex_bn(peer_hex);
    std::vector<unsigned char> out(256);
    // The padded form keeps leading zero bytes and the other drops them. The expected secrets
    // begin with 86 and 07, so there is nothing to drop and both forms must return 256.
    for (bool padded : {false, true}) {
        secret_used_limbs(x);
        int n = padded ? DH_derive_secret_padded(out.data(), peer.get(), dh)
                       : DH_derive_secret(out.data(), peer.get(), dh);
        // Both the length and the bytes come from secret data, so both are made public before the
        // checks read them.
        reveal(&n, sizeof n);
        reveal(out);
        ASSERT_EQ(n, 256);
        EXPECT_EQ(tamzel_test::to_hex(out.data(), 256), z_hex);
    }
    // Covers the allocated limbs, not just those in use. The count is in limbs while reveal takes
    // bytes: four limbs of 8 bytes make 32.
    reveal(x->limbs, static_cast<size_t>(x->allocated) * sizeof(BN_ULONG));
    DH_release(dh);
}

void dh_derive(uint32_t) { derive_with_secret_x(DH_group_2048_256(), kX, kPeer, kZ); }

// ffdhe2048 (RFC 7919) with a private value of the group's 225 bits, which
// takes the exponentiation over those bits; the peer value and the shared
// value from Python integers.
constexpr const char* kFfdheX = "1746DE220587B4F82E4D2A8E32ED1076DF51223167E8FE6D1A3A6AE52";
constexpr const char* kFfdhePeer =
    "58864E67CBDF53B78B3C961A25C8C51A4DE4F2A86059AC6E197E3CC49D5A1C1277B11A0EDC5764A0F45283A90D1A84320F07EF5E9237C20C88"
    "E24ECF068A462C0EBA9E0088F131191182876D63A0E716CB6FDC3FD7075082B502842C0AA65BE2BD2913411A6131F3B82EB3EDF79731DC05B9"
    "DFDDE25734E54D2E73D05A42D9D948B9C16AA5AB84B2C5EFBBC1D7FE3E1C508E8D3B671627CF6A7020D0C18D4509D53BA0DD201A3898E6D121"
    "DA9780EEA10CCF463103B66F4038E709D773360124A334F985FA73CC8FA8A3D9ECB4A87F85A035CA3358DEEFC598579BBDE60C7157D3E93623"
    "D0A95108512176438EC3DCBFCB319D797679C46E464DAAB3E1416B75";
constexpr const char* kFfdheZ =
    "074f90f54c9d5c5151f2e8e7e5ee0ca03d6a6798e4920dd0d1376f07697fa372bfda50680fdaed2525099d4dec606ac8d59129f1c0de4a5ecb"
    "3324f1371758fb47aac028957630cfa2b04294c1755eb1af6a254652c63a485b82fddaeece91e4c6117398aefbbb7d84ac358bace8d8465714"
    "69951e391d62e66836f95263d0a655aa90f1c0fa72ecf83ffde0fe970f2bff60838b6620a27c14b97565494890aa855275d5195532fdd15f0b"
    "59deb1ef3d828fefbfbc31a54ca37d178dd6536f79be1ab3776595465c53d1a0781ef4617b7f16530daed319433c4a8be3228a2fe6536c3361"
    "ab5d8f229e78ad7f3665cea2cde9867c42ed184ae13ce3f8b6764b1e";

// The same check on a group whose private value is shorter than the 256 bits used above.
void dh_derive_ffdhe2048(uint32_t) {
    derive_with_secret_x(DH_create_by_group_id(FFC_ID_FFDHE2048), kFfdheX, kFfdhePeer, kFfdheZ);
}

// FIPS 186-2 CAVP KeyPair.rsp, the first key.
constexpr const char* kDsaP =
    "F3F247F3DA3BFC0058BA7C22487D64645649B90CB9ED29DBF2554ED91B5129E2E8D9AF68289E428B16C15797C050EEE8FBBD713D20699624"
    "559F430D2125AC5BF616BB4BCA5BE2FF40682C0F494870147E766EF9CAC0BBC4D4731173B4354BFC42A1E55E7C84A7C52A78B95267DAB100"
    "F01C928417C0864868468A219B0E53BF";
// 40 hex digits, so q has 160 bits and a 20-byte digest is used whole, without truncation.
constexpr const char* kDsaQ = "B8AF6C52D2600385CBED1861614E090EDAAE4FED";
constexpr const char* kDsaG =
    "86D85809430F53F9AED61AB40DD802658EFD3FD19994E868687C0E4D12C28D66958C393F2C563CC1627FE1F6E771C5C71C98D26ED17D7722"
    "B648A8ECAAE64F94D94A6E53C81A6C1E0062C5F1438A1810A6331C8A1FF38EE2E76933AD6F7501DFCBADEDED15DD59149AB6B94522682FF6"
    "08F3E54C68C3BD9A3C3F695CC9951BA7";
// A private value has to lie between 0 and q; this one does, as 62 is below q's leading byte B8.
constexpr const char* kDsaX = "6286674F33950D91DA6E0FF4DD1F9236843B166F";
constexpr const char* kDsaY =
    "4F005E534FAD5548505D29BE35ACEE720D3F74D09C6B721C3D15E0ED477AE20A82BAC5ADA8A629BF4B09E3534B7B9F45DC42590B7AF5E91A"
    "BDE8E64B4B3602D73F66A3E99A1C837DE2E6E63391A2E5521097D3659CACCBB7DBB9FA3BDEBD3499E678EABD929E609715D5EDA845C8D252"
    "3856ACF61400C72A98359A022C7A90A4";

// The key above signs a SHA-1 size digest: the nonce's values with k
// secret, then s with x, kinv and the blinding factor secret. The nonce
// itself comes from the big-number nonce generator, outside this case.
void dsa_sign(uint32_t) {
    Declassifier d;
    DSA* dsa = DSA_create();
    // The numbers made by raw pass to the key, which frees them on release. The same goes for y
    // and x below.
    ASSERT_TRUE(DSA_attach_pqg(dsa, raw(kDsaP), raw(kDsaQ), raw(kDsaG)));
    BIGNUM* x = raw(kDsaX);
    BN_add_flags(x, BN_FLAG_CONSTANT_TIME);
    ASSERT_TRUE(DSA_attach_key_pair(dsa, raw(kDsaY), x));
    const BIGNUM* q = DSA_peek_q(dsa);
    BN_CTX* ctx = BN_CTX_create();
    const unsigned char digest[20] = {0xA9, 0x99, 0x3E, 0x36, 0x47, 0x06, 0x81, 0x6A, 0xBA, 0x3E,
                                      0x25, 0x71, 0x78, 0x50, 0xC2, 0x6C, 0x9C, 0xD0, 0xD8, 0x9D};
    // A fixed nonce makes the run repeatable. It is below q, its first byte being 01 against B8,
    // and nonzero, so it has an inverse.
    Bn k = hex_bn("0123456789ABCDEF0123456789ABCDEF01234567"), kinv(BN_new()), r(BN_new());
    // An unmarked copy, taken before k becomes secret, lets the inverse be checked below without
    // touching the marked number.
    Bn k_copy(BN_duplicate(k.get()));
    secret_used_limbs(k.get());
    // Yields r, which is g^k mod p reduced mod q, and kinv, the inverse of k mod q.
    ASSERT_TRUE(varl_dsa_nonce_values(dsa, ctx, k.get(), kinv.get(), r.get()));
    // The struct is revealed as well as the limbs, since fields such as the limb count may have
    // been written from secret data.
    reveal(kinv.get(), sizeof(BIGNUM));
    reveal(kinv->limbs, static_cast<size_t>(kinv->allocated) * sizeof(BN_ULONG));
    reveal(r.get(), sizeof(BIGNUM));
    reveal(r->limbs, static_cast<size_t>(r->allocated) * sizeof(BN_ULONG));
    // Dropping leading zero limbs looks at their values, so it has to wait until the number is
    // public. The ordinary arithmetic that follows expects a trimmed number.
    bn_trim_top(kinv.get());
    Bn check(BN_new());
    BN_mod_product(check.get(), kinv.get(), k_copy.get(), q, ctx);
    EXPECT_TRUE(BN_equals_one(check.get()));

    Bn m = hex_bn(tamzel_test::to_hex(digest, 20)), blind = hex_bn("0FEDCBA9876543210FEDCBA9876543210FEDCBA9");
    // The signing step works with values below q. This digest already is, A9 against B8, so the
    // reduction leaves it unchanged.
    BN_mod_nonneg(m.get(), m.get(), q, ctx);
    BN_MONT_CTX* mont_q = BN_MONT_CTX_new();
    ASSERT_TRUE(BN_MONT_CTX_setup(mont_q, q, ctx));
    Bn sig_s(BN_new());
    secret_used_limbs(x);
    // kinv was made public for the check above, so it is marked again: knowing it together with s
    // and r would give away x.
    secret_used_limbs(kinv.get());
    secret_used_limbs(blind.get());
    // The blinding factor hides the intermediate products and cancels out, so s does not depend on
    // which value is chosen. r and m go in unmarked, being public parts of a signature.
    ASSERT_TRUE(varl_dsa_blinded_s(q, mont_q, x, kinv.get(), r.get(), m.get(), blind.get(), sig_s.get(), ctx));
    reveal(sig_s.get(), sizeof(BIGNUM));
    reveal(sig_s->limbs, static_cast<size_t>(sig_s->allocated) * sizeof(BN_ULONG));
    // x and kinv are used again below in plain arithmetic that makes no promise about secrets, so
    // their marks come off first.
    for (const BIGNUM* t : {static_cast<const BIGNUM*>(x), static_cast<const BIGNUM*>(kinv.get())})
        reveal(t->limbs, static_cast<size_t>(t->allocated) * sizeof(BN_ULONG));
    bn_trim_top(sig_s.get());
    // The signature verifies, and s is kinv (m + x r) mod q.
    DSA_SIG* sig = DSA_SIG_new();
    // The signature object takes ownership of what it is given, so it gets duplicates; r and sig_s
    // are still needed for the second check.
    DSA_SIG_attach_pair(sig, BN_duplicate(r.get()), BN_duplicate(sig_s.get()));
    EXPECT_EQ(DSA_verify_digest(digest, 20, sig, dsa), 1);
    DSA_SIG_release(sig);
    // Recomputes s without blinding. With small numbers, q = 11, x = 3, r = 4, m = 5 and kinv = 6:
    // 3 * 4 is 1 mod 11, plus 5 is 6, times 6 is 36, so s = 3.
    BN_mod_product(check.get(), x, r.get(), q, ctx);
    BN_mod_sum(check.get(), check.get(), m.get(), q, ctx);
    BN_mod_product(check.get(), check.get(), kinv.get(), q, ctx);
    EXPECT_EQ(BN_compare(check.get(), sig_s.get()), 0);
    BN_MONT_CTX_destroy(mont_q);
    BN_CTX_destroy(ctx);
    // Released last, because q and x used above belong to it.
    DSA_release(dsa);
}

// None of the three functions reads its argument, so the cap of 0 is a placeholder the table's
// type requires.
const Case kCases[] = {
    {"dh_derive", dh_derive, 0},
    {"dh_derive_ffdhe2048", dh_derive_ffdhe2048, 0},
    {"dsa_sign", dsa_sign, 0},
};

class FfcSecrets : public ::testing::TestWithParam<Case> {};

// A case fails here through a wrong value; dependence on secrets is for the tool that tracks the
// marks to report.
TEST_P(FfcSecrets, NoBranchOrIndexOnSecrets) { GetParam().run(GetParam().cap); }

INSTANTIATE_TEST_SUITE_P(FiniteField, FfcSecrets, ::testing::ValuesIn(kCases), ct_check::case_name);

}  // namespace
