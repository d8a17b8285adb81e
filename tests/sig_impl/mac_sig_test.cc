// The MAC signatures through their dispatch tables with keys of the MAC
// key managers: the "signature" is the MAC (RFC 4231, RFC 8439, RFC 4493,
// the SipHash reference) and equals the plain MAC of the same key and data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "internal/prov_mac_legacy_kmgmt.h"
#include "internal/prov_signature.h"
#include "internal/prov_tables.h"
#include "tests/ecx_kmgmt/dispatch_util.h"
#include "varnel/mac.h"
#include "varnel/provider.h"

using namespace dispatch_test;
namespace sig = tamzel::sig;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// Runs each MAC signature table on a known answer and compares the result with the plain MAC of
// the same key and data. A row of kCases feeds both parameterized tests: make_key turns it into a
// key object, the signature context signs with that key, and plain_mac computes the reference
// through the EVP_MAC interface. The key's reference count is followed throughout: 1 from
// make_key, one more for each context holding it, and back to 1 once the contexts are freed. The
// last test takes the SipHash row alone and asks for a shorter output.
struct Case {
    const char* mac;
    const VARL_DISPATCH_ENTRY* sig;
    const char* digest;  // or NULL
    const char* cipher;  // CMAC keys
    const char* key;
    std::string data;
    const char* tag;
};

// Three rules hold for the rows. Data needs at least 5 bytes, because the test splits it there and
// a shorter size minus 5 would wrap around. Binary data needs an explicit length, as the SipHash
// message starts with a zero byte and would otherwise be empty. SipHash must stay at index 3,
// where the 8-byte test looks for it.
const Case kCases[] = {
    // RFC 4231 4.3 (test case 2)
    {"HMAC", varl_mac_legacy_hmac_signature_functions, "SHA256", nullptr, "4a656665", "what do ya want for nothing?",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    // RFC 8439 2.5.2
    {"POLY1305", varl_mac_legacy_poly1305_signature_functions, nullptr, nullptr,
     "85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b", "Cryptographic Forum Research Group",
     "a8061dc1305136c6c22b8baf0c0127a9"},
    // RFC 4493 4, example 2
    {"CMAC", varl_mac_legacy_cmac_signature_functions, nullptr, "AES-128-CBC", "2b7e151628aed2a6abf7158809cf4f3c",
     std::string("\x6b\xc1\xbe\xe2\x2e\x40\x9f\x96\xe9\x3d\x7e\x11\x73\x93\x17\x2a", 16),
     "070a16b46b4d4144f79bdd9dd04a287c"},
    // SipHash-2-4 reference (key 00..0f, message 00..0e), 16-byte output
    {"SIPHASH", varl_mac_legacy_siphash_signature_functions, nullptr, nullptr, "000102030405060708090a0b0c0d0e0f",
     std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e", 15), nullptr},
};

// The caller owns the one reference of the returned key and drops it with varl_mac_key_free. A
// failed import is recorded but the key is still returned.
mac_key* make_key(void* provctx, const Case& c) {
    // A key and its import must go through the same key manager, and a row with a cipher selects
    // the CMAC one.
    const VARL_DISPATCH_ENTRY* km =
        c.cipher != nullptr ? varl_cmac_legacy_keymgmt_functions : varl_mac_legacy_keymgmt_functions;
    auto* key = static_cast<mac_key*>(fn<void* (*)(void*)>(km, EVP_KM_NEW)(provctx));
    const Bytes k = hex(c.key);
    // Without a cipher the second element is already the terminator, so the import sees "priv"
    // alone.
    VARL_PARAM params[] = {octets("priv", k), c.cipher != nullptr ? utf8("cipher", c.cipher) : end(), end()};
    EXPECT_EQ(fn<int (*)(void*, int, const VARL_PARAM*)>(km, EVP_KM_IMPORT)(key, EVP_KEY_PARTS_PRIVATE, params), 1);
    return key;
}

// The MAC of the same key and data, computed directly.
std::string plain_mac(const Case& c) {
    EVP_MAC* mac = EVP_MAC_obtain(nullptr, c.mac, nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    // Starting with terminators gives Poly1305 and SipHash an empty list. Digest and cipher share
    // slot 0, so a row naming both would lose its digest.
    VARL_PARAM params[3] = {end(), end(), end()};
    if (c.digest != nullptr) params[0] = utf8("digest", c.digest);
    if (c.cipher != nullptr) params[0] = utf8("cipher", c.cipher);
    const Bytes k = hex(c.key);
    unsigned char out[64];
    size_t len = 0;
    EXPECT_TRUE(EVP_MAC_start(ctx, k.data(), k.size(), params));
    EXPECT_TRUE(EVP_MAC_feed(ctx, reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size()));
    EXPECT_TRUE(EVP_MAC_finish(ctx, out, &len, sizeof out));
    EVP_MAC_CTX_dispose(ctx);
    EVP_MAC_release(mac);
    return to_hex(out, len);
}

// The empty fixture just carries the row; four rows and two tests make eight runs.
class MacSignature : public ::testing::TestWithParam<Case> {};

TEST_P(MacSignature, SignatureIsTheMac) {
    const Case& c = GetParam();
    ProvCtx prov;
    mac_key* key = make_key(prov.ctx, c);
    void* ctx = fn<CtxNewFn>(c.sig, sig::kNewCtx)(prov.ctx, nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(fn<CtxInitFn>(c.sig, sig::kDigestSignInit)(ctx, c.digest, key, nullptr), 1);
    // The context holds its own reference besides the test's, so the count goes from 1 to 2.
    EXPECT_EQ(key->refcnt, 2);
    const auto* data = reinterpret_cast<const unsigned char*>(c.data.data());
    // In two pieces, through a duplicate made between them.
    ASSERT_EQ(fn<CtxUpdateFn>(c.sig, sig::kDigestSignUpdate)(ctx, data, 5), 1);
    // The duplicate carries the MAC state after 5 bytes and takes a third reference to the key.
    void* copy = fn<CtxDupFn>(c.sig, sig::kDupCtx)(ctx);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(key->refcnt, 3);
    unsigned char out[64];
    std::string got[2];
    // Each context gets the remaining bytes itself. If the two shared state, the second would have
    // absorbed the tail twice and the tags would differ.
    for (int i = 0; i < 2; ++i) {
        void* x = i == 0 ? ctx : copy;
        ASSERT_EQ(fn<CtxUpdateFn>(c.sig, sig::kDigestSignUpdate)(x, data + 5, c.data.size() - 5), 1);
        size_t len = 0;
        // A null output only asks for the length. It must leave the MAC unfinished, because the
        // next call still has to produce the tag.
        ASSERT_EQ(fn<CtxFinalFn>(c.sig, sig::kDigestSignFinal)(x, nullptr, &len, 0), 1);
        ASSERT_LE(len, sizeof out);
        ASSERT_EQ(fn<CtxFinalFn>(c.sig, sig::kDigestSignFinal)(x, out, &len, sizeof out), 1);
        got[i] = to_hex(out, len);
    }
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[0], plain_mac(c));
    // The 16-byte SipHash row has no tag of its own and rests on the comparison with plain_mac.
    if (c.tag != nullptr) {
        EXPECT_EQ(got[0], c.tag);
    }
    // A second init without key data reuses the key and restarts the MAC.
    ASSERT_EQ(fn<CtxInitFn>(c.sig, sig::kDigestSignInit)(ctx, c.digest, nullptr, nullptr), 1);
    // This time the data goes in as one piece, so an equal tag also shows that the split at 5
    // bytes made no difference.
    ASSERT_EQ(fn<CtxUpdateFn>(c.sig, sig::kDigestSignUpdate)(ctx, data, c.data.size()), 1);
    size_t len = 0;
    ASSERT_EQ(fn<CtxFinalFn>(c.sig, sig::kDigestSignFinal)(ctx, out, &len, sizeof out), 1);
    EXPECT_EQ(to_hex(out, len), got[0]);
    fn<FreeFn>(c.sig, sig::kFreeCtx)(copy);
    fn<FreeFn>(c.sig, sig::kFreeCtx)(ctx);
    // Each freed context gave back one reference, 3 down to 1, and the last one is the test's own.
    EXPECT_EQ(key->refcnt, 1);
    varl_mac_key_free(key);
}

TEST_P(MacSignature, NoKeySetAndSettableList) {
    const Case& c = GetParam();
    ProvCtx prov;
    void* ctx = fn<CtxNewFn>(c.sig, sig::kNewCtx)(prov.ctx, nullptr);
    // Emptying the queue first makes sure the newest record comes from the refused init.
    ERR_empty_queue();
    EXPECT_EQ(fn<CtxInitFn>(c.sig, sig::kDigestSignInit)(ctx, c.digest, nullptr, nullptr), 0);
    EXPECT_EQ(newest_lib(), 57);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(PROV_R_NO_KEY_SET));
    EVP_MAC* mac = EVP_MAC_obtain(nullptr, c.mac, nullptr);
    // This compares pointers: the signature hands out the MAC's own list, not a copy with the same
    // entries.
    EXPECT_EQ(fn<CtxSettableFn>(c.sig, sig::kSettableCtxParams)(ctx, prov.ctx), EVP_MAC_ctx_settable_list(mac));
    EVP_MAC_release(mac);
    fn<FreeFn>(c.sig, sig::kFreeCtx)(ctx);
    // Only digest signing: no sign, verify or parameter reading.
    for (uint32_t id : {sig::kSign, sig::kVerify, sig::kDigestVerifyInit, sig::kGetCtxParams})
        EXPECT_FALSE(has_fn(c.sig, id)) << id;
}

// The MAC name becomes the suffix of the test name, so it must be unique and hold only characters
// GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Mac, MacSignature, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.mac); });

// The SipHash reference's 8-byte form, asked through the MAC's "size".
TEST(MacSignatureSipHash, EightByteReferenceVector) {
    const Case& c = kCases[3];
    ProvCtx prov;
    mac_key* key = make_key(prov.ctx, c);
    void* ctx = fn<CtxNewFn>(c.sig, sig::kNewCtx)(prov.ctx, nullptr);
    // The parameter points at this variable, so it must stay alive until the init has read it.
    size_t size = 8;
    VARL_PARAM params[] = {VARL_PARAM_make_size("size", &size), end()};
    ASSERT_EQ(fn<CtxInitFn>(c.sig, sig::kDigestSignInit)(ctx, nullptr, key, params), 1);
    ASSERT_EQ(fn<CtxUpdateFn>(c.sig, sig::kDigestSignUpdate)(
                  ctx, reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size()),
              1);
    unsigned char out[16];
    size_t len = 0;
    ASSERT_EQ(fn<CtxFinalFn>(c.sig, sig::kDigestSignFinal)(ctx, out, &len, sizeof out), 1);
    // Eight bytes give 16 hex digits. SipHash mixes the output size into its computation, so this
    // is not the start of the 16-byte tag.
    EXPECT_EQ(to_hex(out, len), "e545be4961ca29a1");
    fn<FreeFn>(c.sig, sig::kFreeCtx)(ctx);
    varl_mac_key_free(key);
}

}  // namespace
