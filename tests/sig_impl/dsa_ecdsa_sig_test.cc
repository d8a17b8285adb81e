// The DSA and ECDSA signatures through their dispatch tables: CAVP SigVer
// (FIPS 186-3) by digest-verify, sign and verify round trips, the digest
// rules, lengths, identifiers and duplicates.
#include <gtest/gtest.h>

#include <string>

#include "internal/ec.h"
#include "internal/mem.h"
#include "internal/prov_tables.h"
#include "tests/ec_key/ec_key_util.h"
#include "tests/sig_impl/sig_call.h"
#include "varnel/dsa.h"
#include "varnel/provider.h"

using namespace sig_test;
using ec_key_test::Key;
using bn_test::Ctx;
using bn_test::from_hex;

namespace {

// The tables under test. A SigCtx is built over one of them, so the same helper drives both
// algorithms.
const VARL_DISPATCH_ENTRY* const kEcdsa = varl_ecdsa_signature_functions;
const VARL_DISPATCH_ENTRY* const kDsa = varl_dsa_signature_functions;

// The DER (r, s) pair (DSA and ECDSA write the same form).
Bytes der_pair(const std::string& r, const std::string& s) {
    // release() hands both numbers to the signature object, which frees them with itself; they
    // must not be freed here as well.
    ec_key_test::Sig sig(ECDSA_SIG_new());
    EXPECT_TRUE(ECDSA_SIG_adopt_pair(sig.get(), bn_test::from_hex(r).release(), bn_test::from_hex(s).release()));
    unsigned char* der = nullptr;
    // With der null the encoder allocates the buffer, which is why it is freed below. A length of
    // zero or less gives an empty result.
    const int len = ECDSA_SIG_to_der(sig.get(), &der);
    Bytes out(der, der + (len > 0 ? len : 0));
    VARL_free(der);
    return out;
}

// "P-256,SHA-256" -> "SHA-256"; "mod = L=2048, N=256, SHA-256" -> "SHA-256".
std::string digest_of(const std::string& section) { return section.substr(section.rfind(',') + 1 + (section.find("mod") == 0)); }

// Each vector brings only a public point, which is enough to verify. The curve and the digest both
// come from the section name, for example "P-256,SHA-256". Vectors marked as failing must give
// exactly 0, not just something other than 1.
TEST(EcdsaSignature, CavpSigVerByDigestVerify) {
    Ctx bn(BN_CTX_create());
    int seen = 0;
    for (const auto& c : tamzel_test::load_vectors("ECDSA/SigVer.rsp")) {
        Key k = ec_key_test::key_on(ec_key_test::curve_label(c.section), bn.get());
        ec_test::Point q = ec_test::point_xy(EC_KEY_peek_group(k.get()), c.str("Qx"), c.str("Qy"), bn.get());
        ASSERT_TRUE(EC_KEY_put_public_point(k.get(), q.get()));
        SigCtx s(kEcdsa);
        ASSERT_EQ(s.digest_verify_init(digest_of(c.section).c_str(), k.get()), 1) << c.section;
        ASSERT_EQ(s.update(c.bytes("Msg")), 1);
        EXPECT_EQ(s.verify_final(der_pair(c.str("R"), c.str("S"))), c.fail ? 0 : 1) << c.section << " " << c.line;
        ++seen;
    }
    // Guards against a pass in which the vector file yields few or no cases.
    EXPECT_GT(seen, 100);
}

TEST(DsaSignature, CavpSigVerByDigestVerify) {
    int seen = 0;
    // These live outside the loop because a record with P carries only domain parameters, which
    // hold for the records after it until the next such record.
    std::string p, q, g;
    for (const auto& c : tamzel_test::load_vectors("nist-dsa2vs/FIPS_186-3/SigVer.rsp")) {
        if (c.has("P")) {
            p = c.str("P"), q = c.str("Q"), g = c.str("G");
            continue;
        }
        DSA* dsa = DSA_create();
        ASSERT_TRUE(DSA_attach_pqg(dsa, from_hex(p).release(), from_hex(q).release(), from_hex(g).release()));
        // No private key is attached, since verification needs only Y.
        ASSERT_TRUE(DSA_attach_key_pair(dsa, from_hex(c.str("Y")).release(), nullptr));
        SigCtx s(kDsa);
        // The DSA sections start with "mod", so digest_of skips one character more than the comma:
        // the space in ", SHA-256".
        ASSERT_EQ(s.digest_verify_init(digest_of(c.section).c_str(), dsa), 1) << c.section;
        ASSERT_EQ(s.update(c.bytes("Msg")), 1);
        EXPECT_EQ(s.verify_final(der_pair(c.str("R"), c.str("S"))), c.fail ? 0 : 1) << c.section << " " << c.line;
        DSA_release(dsa);
        ++seen;
    }
    EXPECT_GE(seen, 10);
}

// The key is random on each call, so the tests using it check signatures by verifying them and not
// against fixed bytes.
Key p256_key() {
    Key k(EC_KEY_create_by_curve_name(415));  // prime256v1
    EXPECT_TRUE(k && EC_KEY_generate_key(k.get()));
    return k;
}

// Signs "abc" and verifies it in a second context, then reuses both contexts to show what an init
// without a key or digest keeps and when the digest may change.
TEST(EcdsaSignature, DigestSignRoundTripAndIdentifiers) {
    Key k = p256_key();
    SigCtx s(kEcdsa);
    const Bytes msg = {'a', 'b', 'c'};
    ASSERT_EQ(s.digest_sign_init("SHA2-256", k.get()), 1);
    // DER: a SEQUENCE of 10 bytes holding an OID of 8 bytes, 1.2.840.10045.4.3.2, with no
    // parameters after it.
    EXPECT_EQ(s.algorithm_id(), "300a06082a8648ce3d040302");
    ASSERT_EQ(s.update(msg), 1);
    Bytes sig;
    ASSERT_EQ(s.sign_final(&sig, 80), 1);
    SigCtx v(kEcdsa);
    ASSERT_EQ(v.digest_verify_init("SHA256", k.get()), 1);
    ASSERT_EQ(v.update(msg), 1);
    EXPECT_EQ(v.verify_final(sig), 1);
    Bytes other = {'a', 'b', 'd'};
    // Null for both arguments keeps the key and SHA-256 from the first init, so only the message
    // differs and the old signature must fail.
    ASSERT_EQ(v.digest_verify_init(nullptr, nullptr), 1);
    ASSERT_EQ(v.update(other), 1);
    EXPECT_EQ(v.verify_final(sig), 0);
    // MD5 is usable but has no identifier; SHA3 has one. A digest operation
    // left open keeps its digest until its final step.
    ASSERT_EQ(s.digest_sign_init("MD5", nullptr), 1);
    EXPECT_EQ(s.algorithm_id(), "");
    EXPECT_EQ(s.digest_sign_init("SHA3-256", nullptr), 0);
    // The refused init leaves the MD5 operation intact. Finishing it, here over no data, is what
    // allows the change to SHA3-256 in the next step.
    ASSERT_EQ(s.sign_final(&sig, 80), 1);
    ASSERT_EQ(s.digest_sign_init("SHA3-256", nullptr), 1);
    EXPECT_EQ(s.algorithm_id(), "300b060960864801650304030a");
}

// The identifier of each digest: DSA (RFC 3279 2.2.2, RFC 5758 3.1 and the
// NIST arcs 2.16.840.1.101.3.4.3.5-8 for SHA-3) and ECDSA (RFC 3279 2.2.3,
// RFC 5758 3.2, 2.16.840.1.101.3.4.3.9-12), none for digests without one.
TEST(DsaFamilySignatures, IdentifierOfEachDigest) {
    struct Row {
        const char* digest;
        const char* dsa;
        const char* ecdsa;
    };
    // The length bytes follow the OID: 300b0609 is a SEQUENCE of 11 bytes, 2 for the OID's tag and
    // length and 9 for its body, while 300a0608 has an 8-byte body.
    const Row rows[] = {
        {"SHA1", "300906072a8648ce380403", "300906072a8648ce3d0401"},
        {"SHA2-224", "300b0609608648016503040301", "300a06082a8648ce3d040301"},
        {"SHA2-256", "300b0609608648016503040302", "300a06082a8648ce3d040302"},
        {"SHA2-384", "300b0609608648016503040303", "300a06082a8648ce3d040303"},
        {"SHA2-512", "300b0609608648016503040304", "300a06082a8648ce3d040304"},
        {"SHA3-224", "300b0609608648016503040305", "300b0609608648016503040309"},
        {"SHA3-256", "300b0609608648016503040306", "300b060960864801650304030a"},
        {"SHA3-384", "300b0609608648016503040307", "300b060960864801650304030b"},
        {"SHA3-512", "300b0609608648016503040308", "300b060960864801650304030c"},
        {"SHA2-512/224", "", ""},
        {"MD5", "", ""},
    };
    Key ec = p256_key();
    // The object stays without parameters or keys. Starting a verification and reading the
    // identifier must work without them.
    DSA* dsa = DSA_create();
    ASSERT_NE(dsa, nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.digest);
        // A new context for each row, because one with an open digest operation would refuse the
        // next row's digest.
        SigCtx e(kEcdsa);
        ASSERT_EQ(e.digest_sign_init(r.digest, ec.get()), 1);
        EXPECT_EQ(e.algorithm_id(), r.ecdsa);
        SigCtx d(kDsa);
        ASSERT_EQ(d.digest_verify_init(r.digest, dsa), 1);
        EXPECT_EQ(d.algorithm_id(), r.dsa);
    }
    DSA_release(dsa);
}

// Takes one key pair with its parameters from the vector file, as signing needs the private X,
// then follows the digest rules through a digest sign, plain signing and a change of digest.
TEST(DsaSignature, IdentifiersAndDigestLength) {
    std::string p, q, g, x, y;
    for (const auto& c : tamzel_test::load_vectors("nist-dsa2vs/FIPS_186-3/SigVer.rsp")) {
        if (c.section.find("N=256, SHA-256") == std::string::npos) continue;
        if (c.has("P")) {
            p = c.str("P"), q = c.str("Q"), g = c.str("G");
        } else if (x.empty() && c.has("X")) {
            // X and Y are taken from the same record, and only from the first one that has X, so
            // they stay a matching pair.
            x = c.str("X"), y = c.str("Y");
        }
    }
    ASSERT_FALSE(x.empty());
    DSA* dsa = DSA_create();
    ASSERT_TRUE(DSA_attach_pqg(dsa, from_hex(p).release(), from_hex(q).release(), from_hex(g).release()));
    ASSERT_TRUE(DSA_attach_key_pair(dsa, from_hex(y).release(), from_hex(x).release()));
    SigCtx s(kDsa);
    ASSERT_EQ(s.digest_sign_init("SHA2-256", dsa), 1);
    EXPECT_EQ(s.algorithm_id(), "300b0609608648016503040302");
    EXPECT_EQ(list_length(s.settable()), 0u);  // nothing during a digest operation
    Bytes sig;
    ASSERT_EQ(s.update(Bytes{1, 2, 3}), 1);
    ASSERT_EQ(s.sign_final(&sig, 80), 1);
    // The final step closes the digest operation, and the two settable parameters are offered
    // again.
    EXPECT_EQ(list_length(s.settable()), 2u);
    // Plain signing: the digest set fixes the input length.
    const Bytes dg(32, 0x11), short_dg(31, 0x11);
    // The null key keeps the DSA key, and SHA2-256 is still set from the digest sign. Input must
    // therefore be 32 bytes, and the 31 bytes tried next are refused.
    ASSERT_EQ(s.sign_init(nullptr), 1);
    EXPECT_EQ(s.sign(&sig, short_dg, s.sign_size()), 0);
    ASSERT_EQ(s.sign(&sig, dg, s.sign_size()), 1);
    ASSERT_EQ(s.verify_init(nullptr), 1);
    EXPECT_EQ(s.verify(sig, dg), 1);
    EXPECT_EQ(s.sign_init(nullptr, nullptr), 1);
    // MD5 is accepted; the identifier is then empty.
    VARL_PARAM md5[] = {utf8("digest", "MD5"), end()};
    ASSERT_EQ(s.set(md5), 1);
    EXPECT_EQ(s.algorithm_id(), "");
    DSA_release(dsa);
}

TEST(EcdsaSignature, SizesAndDigestSizeRule) {
    Key k = p256_key();
    SigCtx s(kEcdsa);
    size_t size = 32;
    // The parameter points at size and does not copy it, so assigning to size further down changes
    // what s.set(params) passes.
    VARL_PARAM params[] = {VARL_PARAM_make_size("digest-size", &size), end()};
    ASSERT_EQ(s.sign_init(k.get(), params), 1);
    const size_t max = s.sign_size();
    EXPECT_EQ(max, static_cast<size_t>(ECDSA_max_signature_size(k.get())));
    Bytes sig;
    const Bytes dg(32, 0x42), dg31(31, 0x42);
    // The buffer is measured against the maximum and not the actual signature, whose DER length
    // varies with the values of r and s.
    EXPECT_EQ(s.sign(&sig, dg, max - 1), 0);  // one byte short of the maximum
    EXPECT_EQ(s.sign(&sig, dg31, max), 0);
    ASSERT_EQ(s.sign(&sig, dg, max), 1);
    ASSERT_EQ(s.verify_init(nullptr), 1);
    EXPECT_EQ(s.verify(sig, dg), 1);
    // The size rule holds for verification too: a 31-byte digest is turned down even with a good
    // signature.
    EXPECT_EQ(s.verify(sig, dg31), 0);
    // During a digest sign the size can be set only to its current value.
    ASSERT_EQ(s.digest_sign_init("SHA2-384", nullptr), 1);
    // SHA2-384 gives 48 bytes, so 32 is refused and 48, which changes nothing, is accepted.
    size = 32;
    EXPECT_EQ(s.set(params), 0);
    size = 48;
    EXPECT_EQ(s.set(params), 1);
    const VARL_PARAM* during = s.settable();
    ASSERT_EQ(list_length(during), 1u);
    EXPECT_STREQ(during[0].key, "kat");
    // Another digest is refused while the operation runs.
    VARL_PARAM other[] = {utf8("digest", "SHA2-256"), end()};
    // Emptied first, so that the newest reason can only come from the call under test.
    ERR_empty_queue();
    EXPECT_EQ(s.set(other), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(PROV_R_DIGEST_NOT_ALLOWED));
}

// An overlong digest name and an unknown one must end in the same reason, so callers see one error
// for both.
TEST(EcdsaSignature, RefusedDigestNamesAndNoKey) {
    Key k = p256_key();
    SigCtx s(kEcdsa);
    const std::string long_name(50, 'S');
    ERR_empty_queue();
    EXPECT_EQ(s.digest_sign_init(long_name.c_str(), k.get()), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(PROV_R_INVALID_DIGEST));
    ERR_empty_queue();
    EXPECT_EQ(s.digest_sign_init("NO-SUCH-DIGEST", k.get()), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(PROV_R_INVALID_DIGEST));
    // The context above was already offered a key in the refused calls, so the case without a key
    // starts from a new one.
    SigCtx fresh(kEcdsa);
    ERR_empty_queue();
    EXPECT_EQ(fresh.sign_init(nullptr), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(PROV_R_NO_KEY_SET));
}

TEST(EcdsaSignature, DuplicateOutlivesItsOriginal) {
    Key k = p256_key();
    // On the heap so that the original can be destroyed while its duplicate is still in use.
    auto* s = new SigCtx(kEcdsa);
    ASSERT_EQ(s->digest_sign_init("SHA2-512", k.get()), 1);
    ASSERT_EQ(s->update(Bytes{9, 9}), 1);
    // Duplicated after the update and before the final step, so the copy has to carry the running
    // digest of {9, 9} as well as the key.
    void* copy = fn<void* (*)(void*)>(kEcdsa, sig::kDupCtx)(s->ctx);
    ASSERT_NE(copy, nullptr);
    // Read before the delete, to compare with what the copy reports afterwards.
    const std::string aid = s->algorithm_id();
    delete s;
    SigCtx view(kEcdsa);
    EXPECT_EQ(view.algorithm_id(copy), aid);
    EXPECT_EQ(aid, "300a06082a8648ce3d040304");
    // The copy finishes the digest it was given.
    std::swap(view.ctx, copy);
    Bytes sig;
    ASSERT_EQ(view.sign_final(&sig, 80), 1);
    SigCtx v(kEcdsa);
    ASSERT_EQ(v.digest_verify_init("SHA2-512", k.get()), 1);
    ASSERT_EQ(v.update(Bytes{9, 9}), 1);
    EXPECT_EQ(v.verify_final(sig), 1);
    // After the swap, copy names the context that view was created with, and that is the one freed
    // here. The duplicate stays with view.
    fn<void (*)(void*)>(kEcdsa, sig::kFreeCtx)(copy);
}

}  // namespace
