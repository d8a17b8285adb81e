// Secret independence of the legacy ECX key-operation methods, the private
// key bytes secret: X25519 and X448 derivation (RFC 7748 sections 6.1 and
// 6.2, the zero check's verdict declassified) and Ed25519 and Ed448
// one-shot digest signing (RFC 8032 sections 7.1 TEST 2 and 7.4 "1 octet")
// through contexts of the legacy methods.
#include <gtest/gtest.h>

#include "internal/ec_key_impl.h"
#include "tests/secret_independence/ct_marks.h"
#include "tests/ecx/ecx_pmeth_util.h"
#include "varnel/pkey_ops.h"
#include "varnel/signature.h"

using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;
using tamzel_test::hex;
using tamzel_test::to_hex;
using namespace ecx_pmeth_test;

namespace {

using Declassifier = ct_check::Declassified<tamzel::ec::test_only_install_declassify>;

// Reaches the key through pk->pkey, the slot of the legacy key objects; keys made by the provider
// keep theirs in keydata. The cast is unchecked, so pk must hold an ECX_KEY. The marks cover
// keylen bytes, the length of the key type at hand.
void secret_private(EVP_PKEY* pk) {
    const auto* key = static_cast<const ECX_KEY*>(pk->pkey);
    secret(key->privkey, key->keylen);
}
// Takes the marks off the same keylen bytes, so the key is plain data again before its owner goes
// out of scope.
void reveal_private(EVP_PKEY* pk) {
    const auto* key = static_cast<const ECX_KEY*>(pk->pkey);
    reveal(key->privkey, key->keylen);
}

// The declassifier stays in scope across both derivations, because the verdict on an all-zero
// shared secret is reached inside the derive call.
void ecx_legacy_derive(uint32_t) {
    Declassifier dc;
    LegacyMethods lm;
    const struct {
        int nid;
        const char *priv, *peer, *shared;
    } cases[] = {
        {VARL_NID_X25519, "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
         "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
         "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
        {VARL_NID_X448,
         "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b",
         "3eb7a829b0cd20f5bcfc0b599b6feccf6da4627107bdb0d4f345b43027d8b972fc3e34fb4232a13ca706dcb57aec3dae07bdc1c67bf33609",
         "07fff4181ac6cc95ec1c16a94a0f74d12da232ce40a77552281d282bb60c0b56fd2464c335543936521c24403085d59a449a5037514a879d"},
    };
    // The last argument of legacy_key says how the bytes are read: true for the own private key,
    // false for the peer's public value.
    for (const auto& c : cases) {
        Pkey own = legacy_key(c.nid, hex(c.priv), true);
        Pkey peer = legacy_key(c.nid, hex(c.peer), false);
        Ctx ctx = legacy_ctx(own.get());
        ASSERT_EQ(EVP_PKEY_derive_start(ctx.get()), 1);
        ASSERT_EQ(EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 0), 1);
        // The expected value sets the buffer size: 64 hex digits give 32 bytes for X25519, 112
        // give 56 for X448.
        Bytes out(hex(c.shared).size());
        size_t len = out.size();
        // Marked after the context has its key and peer, so the derive call is the step that runs
        // on secret bytes.
        secret_private(own.get());
        const int ok = EVP_PKEY_derive(ctx.get(), out.data(), &len);
        // The hex conversion and the comparison depend on the output's values, so the output has
        // to be public before them.
        reveal(out);
        reveal_private(own.get());
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(to_hex(out), c.shared);
    }
}

// No declassifier is installed here, unlike in the derivation: signing has to get through without
// declaring a verdict public.
void ecx_legacy_sign(uint32_t) {
    LegacyMethods lm;
    const struct {
        int nid;
        const char *priv, *msg, *sig;
    } cases[] = {
        {VARL_NID_ED25519, "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
         "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {VARL_NID_ED448,
         "c4eab05d357007c632f3dbb48489924d552b08fe0c353a0d4a1f00acda2c463afbea67c5e8d2877c5e3bc397a659949ef8021e954e0a12274e",
         "03",
         "26b8f91727bd62897af15e41eb43c377efb9c610d48f2335cb0bd0087810f4352541b143c4b981b7e18f62de8ccdf633fc1bf037ab7cd77"
         "9805e0dbcc0aae1cbcee1afb2e027df36bc04dcecbf154336c19f0af7e0a6472905e799f1953d2a0ff3348ab21aa4adafd1d234441cf807c0"
         "3a00"},
    };
    for (const auto& c : cases) {
        Pkey key = legacy_key(c.nid, hex(c.priv), true);
        MdCtx md(EVP_MD_CTX_alloc());
        // No digest is named, since Ed25519 and Ed448 fix their own hashing of the message.
        ASSERT_EQ(EVP_DigestSignStart(md.get(), nullptr, nullptr, nullptr, key.get()), 1);
        const Bytes msg = hex(c.msg);
        Bytes sig(hex(c.sig).size());
        size_t len = sig.size();
        secret_private(key.get());
        // The message goes in whole, because these schemes hash it twice: once for the nonce, once
        // for the challenge.
        const int ok = EVP_DigestSignOneShot(md.get(), sig.data(), &len, msg.data(), msg.size());
        reveal(sig);
        reveal_private(key.get());
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(to_hex(sig), c.sig);
    }
}

// Both functions ignore their argument, so the cap of 0 has no effect.
const Case kCases[] = {
    {"ecx_legacy_derive", ecx_legacy_derive, 0},
    {"ecx_legacy_sign", ecx_legacy_sign, 0},
};

class EcxLegacySecrets : public ::testing::TestWithParam<Case> {};

// The value checks sit inside the case functions; a fatal one ends its own case and leaves the
// other to run.
TEST_P(EcxLegacySecrets, NoBranchOrIndexOnSecrets) { GetParam().run(GetParam().cap); }

INSTANTIATE_TEST_SUITE_P(EcxLegacy, EcxLegacySecrets, ::testing::ValuesIn(kCases), ct_check::case_name);

}  // namespace
