// Secret independence of MAC signing through the key managers and the
// HMAC signature: the key bytes are secret from import to the tag (RFC
// 4231 test case 2); the key match compares them in fixed time.
#include <gtest/gtest.h>

#include "internal/evp_pkey.h"
#include "internal/prov_mac_legacy_kmgmt.h"
#include "internal/prov_signature.h"
#include "internal/prov_tables.h"
#include "support/hex.h"
#include "tests/secret_independence/ct_marks.h"

using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;

namespace {

// Signs one message with HMAC-SHA256 through the provider's dispatch tables while the key bytes
// carry the secret mark. A lookup helper turns a function id into a typed pointer, and the test
// body chains the calls it finds: two key objects are filled from one parameter array and matched,
// then the first one signs. The parameterised suite at the end runs the body from a table of
// cases.
template <class F>
F fn(const VARL_DISPATCH_ENTRY* t, uint32_t id) {
    // The walk ends at the entry whose function is null, so an id the table lacks gives nullptr. F
    // has to match the entry's real signature, as the cast checks nothing.
    for (; t->function != nullptr; ++t)
        if (t->function_id == id) return reinterpret_cast<F>(t->function);
    return nullptr;
}

void mac_signature(uint32_t) {
    const VARL_DISPATCH_ENTRY* km = varl_mac_legacy_keymgmt_functions;
    const VARL_DISPATCH_ENTRY* sig = varl_mac_legacy_hmac_signature_functions;
    VARL_PROV_CONTEXT* prov = varl_prov_ctx_new();
    tamzel_test::Bytes key = tamzel_test::hex("4a656665");
    const std::string data = "what do ya want for nothing?";
    auto* k1 = static_cast<mac_key*>(fn<void* (*)(void*)>(km, EVP_KM_NEW)(prov));
    auto* k2 = static_cast<mac_key*>(fn<void* (*)(void*)>(km, EVP_KM_NEW)(prov));
    // Marked before the imports, so both key objects are filled from secret bytes; the size, 4,
    // stays public.
    secret(key);
    VARL_PARAM params[] = {VARL_PARAM_make_octet_string("priv", key.data(), key.size()), VARL_PARAM_make_terminator()};
    auto import = fn<int (*)(void*, int, const VARL_PARAM*)>(km, EVP_KM_IMPORT);
    ASSERT_EQ(import(k1, EVP_KEY_PARTS_PRIVATE, params), 1);
    ASSERT_EQ(import(k2, EVP_KEY_PARTS_PRIVATE, params), 1);
    int same = fn<int (*)(const void*, const void*, int)>(km, EVP_KM_MATCH)(k1, k2, EVP_KEY_PARTS_PRIVATE);
    // The verdict is computed from secret bytes, so its mark is lifted before EXPECT_EQ branches
    // on it.
    reveal(&same, sizeof same);
    EXPECT_EQ(same, 1);
    void* ctx = fn<void* (*)(void*, const char*)>(sig, tamzel::sig::kNewCtx)(prov, nullptr);
    ASSERT_EQ(fn<int (*)(void*, const char*, void*, const VARL_PARAM*)>(sig, tamzel::sig::kDigestSignInit)(
                  ctx, "SHA256", k1, nullptr),
              1);
    ASSERT_EQ(fn<int (*)(void*, const unsigned char*, size_t)>(sig, tamzel::sig::kDigestSignUpdate)(
                  ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()),
              1);
    unsigned char tag[32];
    size_t len = 0;
    ASSERT_EQ(fn<int (*)(void*, unsigned char*, size_t*, size_t)>(sig, tamzel::sig::kDigestSignFinal)(ctx, tag, &len,
                                                                                                   sizeof tag),
              1);
    reveal(tag, sizeof tag);
    // The expected text has 64 hex digits, so this also fails unless the final call set len to 32.
    EXPECT_EQ(tamzel_test::to_hex(tag, len), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // The context was initialised with k1, so it goes before the keys.
    fn<void (*)(void*)>(sig, tamzel::sig::kFreeCtx)(ctx);
    varl_mac_key_free(k1);
    varl_mac_key_free(k2);
    varl_prov_ctx_free(prov);
}

const Case kCases[] = {
    {"mac_signature", mac_signature, 0},
};

class MacSignatureSecrets : public ::testing::TestWithParam<Case> {};

TEST_P(MacSignatureSecrets, NoBranchOrIndexOnSecrets) { GetParam().run(GetParam().cap); }

INSTANTIATE_TEST_SUITE_P(MacKeys, MacSignatureSecrets, ::testing::ValuesIn(kCases), ct_check::case_name);

}  // namespace
