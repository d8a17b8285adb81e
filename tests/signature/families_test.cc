// The signature families beyond RSA through the digest-sign front end with
// provider keys: Ed25519 against the authors' sign.input subset (one-shot
// only) and RFC 8032 (Ed25519, Ed448), ECDSA and DSA against CAVP SigVer,
// and HMAC as a signature against RFC 4231.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/bn.h"
#include "varnel/ec.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/param_build.h"
#include "varnel/params.h"
#include "varnel/signature.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;

// Lets the smart pointer release the key on each way out of a test, including the early return of
// a failed ASSERT.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_release(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
// Same for digest contexts, which the tests create anew for each operation.
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_dispose(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// A provider key of the named type from its private bytes.
Pkey private_key(const char* type, Bytes priv) {
    // The null library context selects the default one.
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_name(nullptr, type, nullptr);
    EXPECT_NE(pctx, nullptr) << type;
    EVP_PKEY* key = nullptr;
    // The parameter takes a non-const pointer into priv, so priv is passed by value and lives
    // until the import below has finished.
    VARL_PARAM params[] = {VARL_PARAM_make_octet_string("priv", priv.data(), priv.size()),
                           VARL_PARAM_make_terminator()};
    EXPECT_EQ(EVP_PKEY_fromdata_start(pctx), 1) << type;
    EXPECT_EQ(EVP_PKEY_fromdata(pctx, &key, EVP_KEY_PARTS_KEYPAIR, params), 1) << type;
    EVP_PKEY_CTX_release(pctx);
    // If the import failed, key is still null and the returned pointer is empty; callers check for
    // that before using it.
    return Pkey(key);
}

// room is the capacity offered to the signer. It goes in through len, which comes back as the real
// length, and the buffer is then cut to it. md is null for schemes that take no separate digest,
// such as Ed25519.
Bytes sign(EVP_PKEY* key, const char* md, const Bytes& msg, size_t room) {
    MdCtx ctx(EVP_MD_CTX_alloc());
    // EXPECT is used in these helpers because ASSERT returns without a value and so cannot stand
    // in a function that returns one.
    EXPECT_EQ(EVP_DigestSignStart_ex(ctx.get(), nullptr, md, nullptr, nullptr, key, nullptr), 1);
    Bytes out(room);
    size_t len = out.size();
    EXPECT_EQ(EVP_DigestSignOneShot(ctx.get(), out.data(), &len, msg.data(), msg.size()), 1);
    out.resize(len);
    return out;
}

// The raw result is handed back, so callers can tell a mismatch, 0, from a negative error. No
// digest name is passed, which suits the Ed25519 and Ed448 keys it is used with.
int verify(EVP_PKEY* key, const Bytes& sig, const Bytes& msg) {
    MdCtx ctx(EVP_MD_CTX_alloc());
    EXPECT_EQ(EVP_DigestVerifyStart_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, key, nullptr), 1);
    return EVP_DigestVerifyOneShot(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size());
}

TEST(SignatureFamilies, Ed25519SignInputThroughTheFrontEnd) {
    const auto lines = tamzel_test::load_ed25519_sign_input();
    // The loop below indexes the first 16 lines directly, so fewer lines must stop the test here.
    ASSERT_GE(lines.size(), 16u);
    for (size_t n = 0; n < 16; ++n) {
        Pkey key = private_key("ED25519", lines[n].secret);
        ASSERT_NE(key, nullptr);
        const Bytes& m = lines[n].msg;
        const Bytes& want = lines[n].sig;
        // Ed25519 signatures are deterministic, so the output must equal the published one
        // exactly.
        EXPECT_EQ(sign(key.get(), nullptr, m, 64), want) << n;
        EXPECT_EQ(verify(key.get(), want, m), 1) << n;
        Bytes bad = want;
        // The damaged position moves with the case: n runs from 0 to 15, so bytes 0 to 15 are hit
        // in turn, which lie in the first half of the signature.
        bad[n % 64] ^= 0x01;
        EXPECT_EQ(verify(key.get(), bad, m), 0) << n;
    }
    ERR_empty_queue();
}

// (r, s) from hex into the DER pair.
Bytes der_pair(const std::string& r, const std::string& s) {
    // A null pointer makes BN_hex2bn allocate the number itself.
    BIGNUM* br = nullptr;
    BIGNUM* bs = nullptr;
    EXPECT_GT(BN_hex2bn(&br, r.c_str()), 0);
    EXPECT_GT(BN_hex2bn(&bs, s.c_str()), 0);
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // The signature object takes over br and bs, so releasing sig below frees them too and they
    // must not be freed separately.
    EXPECT_TRUE(ECDSA_SIG_adopt_pair(sig, br, bs));
    unsigned char* der = nullptr;
    const int len = ECDSA_SIG_to_der(sig, &der);
    // A failed encoding has a length of zero or less and yields an empty result instead of a bad
    // range.
    Bytes out(der, der + (len > 0 ? len : 0));
    VARL_free(der);
    ECDSA_SIG_release(sig);
    return out;
}

// Turns hex into at least n bytes by adding zeros on the left. An odd digit count first gets a
// leading 0: "abc" with n = 4 becomes 0a bc and then 00 00 0a bc. Input longer than n bytes is not
// cut.
Bytes padded(const std::string& hex_text, size_t n) {
    Bytes b = hex(std::string(hex_text.size() % 2, '0') + hex_text);
    Bytes out(n - std::min(n, b.size()), 0);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST(SignatureFamilies, EcdsaCavpSigVerThroughTheFrontEnd) {
    int seen = 0;
    for (const auto& c : tamzel_test::load_vectors("ECDSA/SigVer.rsp")) {
        // The curve stands before the first comma and the digest after the last one:
        // "P-256,SHA-256" splits into P-256 and SHA-256.
        const std::string curve = c.section.substr(0, c.section.find(','));
        const std::string md = c.section.substr(c.section.rfind(',') + 1);
        // Bytes per coordinate, rounded up, so 521 bits need 66. Other curves get 0 and are
        // skipped.
        const size_t n = curve == "P-256" ? 32 : curve == "P-384" ? 48 : curve == "P-521" ? 66 : 0;
        if (n == 0)
            continue;
        // An uncompressed point is the byte 04, then x and y at full width: 65 bytes for P-256,
        // 133 for P-521. Without the padding, a coordinate with leading zeros could make the point
        // too short.
        Bytes pub = {0x04};
        const Bytes x = padded(c.str("Qx"), n), y = padded(c.str("Qy"), n);
        pub.insert(pub.end(), x.begin(), x.end());
        pub.insert(pub.end(), y.begin(), y.end());
        EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_name(nullptr, "EC", nullptr);
        ASSERT_NE(pctx, nullptr);
        EVP_PKEY* raw = nullptr;
        std::string group = curve;
        VARL_PARAM params[] = {VARL_PARAM_make_utf8_string("group", group.data(), 0),
                               VARL_PARAM_make_octet_string("pub", pub.data(), pub.size()),
                               VARL_PARAM_make_terminator()};
        ASSERT_EQ(EVP_PKEY_fromdata_start(pctx), 1);
        ASSERT_EQ(EVP_PKEY_fromdata(pctx, &raw, EVP_KEY_PARTS_PUBLIC | 0x04, params), 1) << c.line;
        EVP_PKEY_CTX_release(pctx);
        Pkey key(raw);
        MdCtx ctx(EVP_MD_CTX_alloc());
        ASSERT_EQ(EVP_DigestVerifyStart_ex(ctx.get(), nullptr, md.c_str(), nullptr, nullptr, key.get(), nullptr), 1)
            << md;
        const Bytes msg = c.bytes("Msg");
        const Bytes sig = der_pair(c.str("R"), c.str("S"));
        // A failing case must return 0, so an error code in place of a clean mismatch is caught as
        // well.
        EXPECT_EQ(EVP_DigestVerifyOneShot(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size()), c.fail ? 0 : 1)
            << c.section << " " << c.line;
        ++seen;
    }
    // Guards against the curve filter or the parser skipping nearly everything.
    EXPECT_GT(seen, 40);
    ERR_empty_queue();
}

// The caller owns the returned number and has to destroy it.
BIGNUM* bn_of(const std::string& hex_text) {
    BIGNUM* b = nullptr;
    EXPECT_GT(BN_hex2bn(&b, hex_text.c_str()), 0);
    return b;
}

TEST(SignatureFamilies, DsaCavpSigVerThroughTheFrontEnd) {
    int seen = 0;
    // The domain parameters live outside the loop because the file gives P, Q and G in a record of
    // their own, which then applies to the cases after it until the next such record.
    std::string p, q, g;
    for (const auto& c : tamzel_test::load_vectors("nist-dsa2vs/FIPS_186-3/SigVer.rsp")) {
        if (c.has("P")) {
            p = c.str("P"), q = c.str("Q"), g = c.str("G");
            continue;
        }
        VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
        BIGNUM* nums[] = {bn_of(p), bn_of(q), bn_of(g), bn_of(c.str("Y"))};
        // Matched to nums by index, so the two arrays must keep the same order.
        const char* names[] = {"p", "q", "g", "pub"};
        for (int i = 0; i < 4; i++)
            ASSERT_EQ(VARL_PARAM_BLD_push_bignum(bld, names[i], nums[i]), 1);
        VARL_PARAM* params = VARL_PARAM_BLD_to_param(bld);
        ASSERT_NE(params, nullptr);
        EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_name(nullptr, "DSA", nullptr);
        ASSERT_NE(pctx, nullptr);
        EVP_PKEY* raw = nullptr;
        ASSERT_EQ(EVP_PKEY_fromdata_start(pctx), 1);
        ASSERT_EQ(EVP_PKEY_fromdata(pctx, &raw, EVP_KEY_PARTS_PUBLIC | 0x04, params), 1) << c.line;
        EVP_PKEY_CTX_release(pctx);
        // The parameters, the builder and the numbers are released only after the import has read
        // them.
        VARL_PARAM_destroy(params);
        VARL_PARAM_BLD_destroy(bld);
        for (BIGNUM* b : nums)
            BN_destroy(b);
        Pkey key(raw);
        // Skips the comma and the space after it: from "L=1024, N=160, SHA-1" this takes "SHA-1".
        const std::string md = c.section.substr(c.section.rfind(',') + 2);
        MdCtx ctx(EVP_MD_CTX_alloc());
        ASSERT_EQ(EVP_DigestVerifyStart_ex(ctx.get(), nullptr, md.c_str(), nullptr, nullptr, key.get(), nullptr), 1)
            << md;
        const Bytes msg = c.bytes("Msg");
        const Bytes sig = der_pair(c.str("R"), c.str("S"));
        EXPECT_EQ(EVP_DigestVerifyOneShot(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size()), c.fail ? 0 : 1)
            << c.section << " " << c.line;
        ++seen;
    }
    EXPECT_GE(seen, 10);
    ERR_empty_queue();
}

TEST(SignatureFamilies, Rfc8032ThroughTheFrontEnd) {
    const struct {
        const char* file;
        const char* type;
        size_t siglen;
    } sets[] = {{"rfc8032/ed25519.txt", "ED25519", 64}, {"Ed448/rfc8032.txt", "ED448", 114}};
    for (const auto& set : sets) {
        int n = 0;
        for (const auto& c : tamzel_test::load_vectors(set.file)) {
            if (c.has("CONTEXT") || c.has("PH"))
                continue;  // the pure forms only
            Pkey key = private_key(set.type, c.bytes("SECRET"));
            ASSERT_NE(key, nullptr) << set.type;
            // The buffer is exactly as long as the scheme's signature, 64 or 114 bytes, so the
            // signer has no slack to rely on.
            EXPECT_EQ(sign(key.get(), nullptr, c.bytes("MESSAGE"), set.siglen), c.bytes("SIGNATURE"))
                << set.type << " " << c.line;
            EXPECT_EQ(verify(key.get(), c.bytes("SIGNATURE"), c.bytes("MESSAGE")), 1) << set.type << " " << c.line;
            ++n;
        }
        // Counted per set, so one file cannot hide that the filter emptied the other.
        EXPECT_GT(n, 0) << set.type;
    }
    ERR_empty_queue();
}

// SM2 signing uses a fresh random number and the key is generated here, so there is no fixed value
// to compare; the test signs and then verifies.
TEST(SignatureFamilies, Sm2RoundTripThroughTheFrontEnd) {
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_name(nullptr, "SM2", nullptr);
    ASSERT_NE(pctx, nullptr);
    ASSERT_EQ(EVP_PKEY_keygen_start(pctx), 1);
    EVP_PKEY* raw = nullptr;
    ASSERT_EQ(EVP_PKEY_keygen(pctx, &raw), 1);
    EVP_PKEY_CTX_release(pctx);
    Pkey key(raw);
    const std::string text = "message digest";
    const Bytes msg(text.begin(), text.end());
    // Two 32-byte integers, each with a possible sign byte and a 2-byte header, plus the outer
    // header make at most 72 bytes of DER, so 80 is enough.
    const Bytes sig = sign(key.get(), "SM3", msg, 80);
    ASSERT_FALSE(sig.empty());
    MdCtx ctx(EVP_MD_CTX_alloc());
    ASSERT_EQ(EVP_DigestVerifyStart_ex(ctx.get(), nullptr, "SM3", nullptr, nullptr, key.get(), nullptr), 1);
    EXPECT_EQ(EVP_DigestVerifyOneShot(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size()), 1);
    Bytes other = msg;
    other[0] ^= 1;
    // The first context has finished its operation, so the altered message gets a new one.
    MdCtx ctx2(EVP_MD_CTX_alloc());
    ASSERT_EQ(EVP_DigestVerifyStart_ex(ctx2.get(), nullptr, "SM3", nullptr, nullptr, key.get(), nullptr), 1);
    EXPECT_EQ(EVP_DigestVerifyOneShot(ctx2.get(), sig.data(), sig.size(), other.data(), other.size()), 0);
    ERR_empty_queue();
}

TEST(SignatureFamilies, HmacAsASignatureIsThePlainMac) {
    // RFC 4231 test case 1.
    Pkey key = private_key("HMAC", Bytes(20, 0x0b));
    ASSERT_NE(key, nullptr);
    const std::string text = "Hi There";
    const Bytes msg(text.begin(), text.end());
    EXPECT_EQ(sign(key.get(), "SHA256", msg, 32),
              hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"));
}

TEST(SignatureFamilies, MacKeyInOneCallAndWhoCanSign) {
    const Bytes k(20, 0x0b);
    // Same key bytes and message as the test above, but made in one call, so the same tag must
    // come out.
    Pkey mac(EVP_PKEY_keygen_oneshot(855, nullptr, k.data(), static_cast<int>(k.size())));  // HMAC
    ASSERT_NE(mac, nullptr);
    const std::string text = "Hi There";
    EXPECT_EQ(sign(mac.get(), "SHA256", Bytes(text.begin(), text.end()), 32),
              hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"));
    EXPECT_EQ(EVP_PKEY_supports_signing(mac.get()), 1);
    Pkey ed = private_key("ED25519", Bytes(32, 7));
    EXPECT_EQ(EVP_PKEY_supports_signing(ed.get()), 1);
    Pkey x = private_key("X25519", Bytes(32, 7));
    EXPECT_EQ(EVP_PKEY_supports_signing(x.get()), 0);  // a key-exchange key
    // This key has a type but no key material, so the answer has to come from the type. It is a
    // raw pointer and is released by hand.
    EVP_PKEY* legacy_dh = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_assign_type(legacy_dh, 28), 1);
    EXPECT_EQ(EVP_PKEY_supports_signing(legacy_dh), 0);
    EVP_PKEY_release(legacy_dh);
    EXPECT_EQ(EVP_PKEY_supports_signing(nullptr), 0);
    // An unknown type makes no key.
    EXPECT_EQ(EVP_PKEY_keygen_oneshot(-5, nullptr, k.data(), 20), nullptr);
    ERR_empty_queue();
}

}  // namespace
