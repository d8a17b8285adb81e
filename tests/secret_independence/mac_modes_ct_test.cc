// Secret independence of the doublings and of the paths around them: CMAC
// subkeys from a secret key (RFC 4493) and OCB sealing through the front end
// with a secret key and message, each checked against the published result.
// SIV is left out: its CTR counter is the tag, public by design, and the
// counter's carry branches on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/evp_impl.h"
#include "support/hex.h"
#include "tests/secret_independence/ct_marks.h"
#include "varnel/cmac.h"
#include "varnel/evp.h"
#include "varnel/params.h"

namespace {

using ct_check::reveal;
using ct_check::secret;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

TEST(ModeSecrets, CmacSubkeysAndTag) {
    EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, "AES-128-CBC", nullptr);
    ASSERT_NE(c, nullptr);
    Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    Bytes msg = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411");
    secret(key.data(), key.size());
    secret(msg.data(), msg.size());
    CMAC_CTX* m = CMAC_CTX_new();
    ASSERT_TRUE(CMAC_setup(m, key.data(), key.size(), c, nullptr));
    ASSERT_TRUE(CMAC_absorb(m, msg.data(), msg.size()));
    unsigned char tag[16];
    ASSERT_TRUE(CMAC_finish(m, tag, nullptr));
    reveal(tag, 16);
    reveal(m->k1, 16);
    reveal(m->k2, 16);
    EXPECT_EQ(to_hex(tag, 16), "dfa66747de9ae63030ca32611497c827");
    EXPECT_EQ(to_hex(m->k2, 16), "f7ddac306ae266ccf90bc11ee46d513b");
    CMAC_CTX_destroy(m);
    EVP_CIPHER_release(c);
}

// Seal through the front end; the tag comes from the provider's context.
std::string seal(const char* name, Bytes key, const Bytes& nonce, const Bytes& aad, Bytes pt, size_t taglen) {
    EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    secret(key.data(), key.size());
    secret(pt.data(), pt.size());
    Bytes out(pt.size() + 16);
    unsigned char tag[16];
    int n = 0, m = 0;
    bool ok = c && EVP_CipherInitFresh(ctx, c, key.data(), nonce.empty() ? nullptr : nonce.data(), 1) &&
              EVP_CipherProcess(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) &&
              EVP_CipherProcess(ctx, out.data(), &n, pt.data(), static_cast<int>(pt.size())) &&
              EVP_CipherFinish(ctx, out.data() + n, &m);
    VARL_PARAM p[] = {VARL_PARAM_make_octet_string("tag", tag, taglen), VARL_PARAM_make_terminator()};
    ok = ok && evp_cipher_ctx_query_generic(ctx->cipher, ctx->algctx, p);
    std::string r = "failed";
    if (ok) {
        const size_t len = static_cast<size_t>(n + m);
        reveal(out.data(), len);
        reveal(tag, taglen);
        r = to_hex(out.data(), len) + to_hex(tag, taglen);
    }
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_release(c);
    return r;
}

// RFC 7253 appendix A, the sample with nonce ...0C (32 bytes, no AAD).
TEST(ModeSecrets, OcbSeal) {
    const Bytes key = hex("000102030405060708090a0b0c0d0e0f"), nonce = hex("bbaa9988776655443322110c");
    Bytes msg(32);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(seal("AES-128-OCB", key, nonce, {}, msg, 16),
              "2942bfc773bda23cabc6acfd9bfd5835bd300f0973792ef46040c53f1432bcdf"
              "b5e1dde3bc18a5f840b52e653444d5df");
}

}  // namespace
