// Secret independence of the AEAD provider ciphers: AES-128-GCM, AES-128-CCM
// and ChaCha20-Poly1305 sealing a message and a TLS record under a secret
// key and plaintext, each checked against the same seal of unmarked input.
#include <gtest/gtest.h>

#include <vector>

#include "internal/bn_rand_source.h"
#include "internal/evp_impl.h"
#include "tests/secret_independence/ct_marks.h"
#include "varnel/evp.h"
#include "varnel/params.h"

namespace {

using Bytes = std::vector<unsigned char>;
using ct_check::reveal;
using ct_check::secret;

// Seals with key and plaintext marked through ct_check and compares the bytes with those of an
// unmarked run. The seal function does a whole run: it obtains the cipher, marks its inputs, sets
// lengths, key and nonce in the order the modes need, and reveals the output before returning it.
// The test body calls it twice for each cipher, form and length, with a fixed random source
// installed throughout.
int set(EVP_CIPHER_CTX* ctx, VARL_PARAM* p) { return evp_cipher_ctx_apply_generic(ctx->cipher, ctx->algctx, p); }

int set_octets(EVP_CIPHER_CTX* ctx, const char* key, const unsigned char* v, size_t n) {
    // The array carries no length of its own, so the terminator has to come last.
    VARL_PARAM p[] = {VARL_PARAM_make_octet_string(key, const_cast<unsigned char*>(v), n),
                      VARL_PARAM_make_terminator()};
    return set(ctx, p);
}

// Gives the same bytes, 0x30, 0x31 and so on, at each call, so anything drawn at random is equal
// in the marked and the unmarked run.
int fixed_random(int, unsigned char* buf, size_t n, unsigned int) {
    for (size_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(0x30 + i);
    return 1;
}

// Ciphertext and tag of one message, or of one TLS record when tls is set.
Bytes seal(const char* name, Bytes key, Bytes pt, bool tls, bool mark) {
    EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, name, nullptr);
    EXPECT_NE(c, nullptr) << name;
    if (!c) return {};
    const bool ccm = std::string(name).find("CCM") != std::string::npos;
    const bool chacha = std::string(name).find("ChaCha") != std::string::npos;
    if (mark) {
        secret(key.data(), key.size());
        secret(pt.data(), pt.size());
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    const unsigned char iv[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    unsigned char aad[13] = {0, 0, 0, 0, 0, 0, 0, 5, 23, 3, 3, 0, 0};
    Bytes out;
    // The cipher is set first without a key, because CCM needs its nonce and tag lengths before
    // the key and nonce arrive.
    EXPECT_EQ(EVP_CipherInitParams(ctx, c, nullptr, nullptr, 1, nullptr), 1);
    if (ccm) {
        size_t ivlen = 12;
        VARL_PARAM p[] = {VARL_PARAM_make_size("ivlen", &ivlen), VARL_PARAM_make_octet_string("tag", nullptr, 16),
                          VARL_PARAM_make_terminator()};
        EXPECT_EQ(set(ctx, p), 1);
    }
    if (tls) {
        EXPECT_EQ(EVP_CipherInitParams(ctx, nullptr, key.data(), nullptr, 1, nullptr), 1);
        // The AES modes take 4 fixed bytes and carry the other 8 of the nonce in the record;
        // ChaCha20 fixes all 12 and carries none.
        EXPECT_EQ(set_octets(ctx, "tlsivfixed", iv, chacha ? 12 : 4), 1);
        // The length field counts the explicit nonce and the text but not the tag. For 300 bytes
        // under GCM it is 308, or 0x0134, stored as 1 and 0x34.
        const size_t nonce = chacha ? 0 : 8, field = nonce + pt.size();
        aad[11] = static_cast<unsigned char>(field >> 8);
        aad[12] = static_cast<unsigned char>(field);
        EXPECT_EQ(set_octets(ctx, "tlsaad", aad, sizeof(aad)), 1);
        // The record is sealed in place, laid out as explicit nonce, text and 16 bytes of tag.
        out.assign(nonce + pt.size() + 16, 0);
        std::copy(pt.begin(), pt.end(), out.begin() + static_cast<long>(nonce));
        EXPECT_GE(EVP_CipherRaw(ctx, out.data(), out.data(), static_cast<unsigned>(out.size())), 0);
    } else {
        EXPECT_EQ(EVP_CipherInitParams(ctx, nullptr, key.data(), iv, 1, nullptr), 1);
        int n = 0;
        if (ccm) {
            // CCM authenticates the message length in its first block, so the total has to be
            // given before any associated data.
            EXPECT_EQ(EVP_CipherProcess(ctx, nullptr, &n, nullptr, static_cast<int>(pt.size())), 1);
        }
        EXPECT_EQ(EVP_CipherProcess(ctx, nullptr, &n, aad, sizeof(aad)), 1);
        out.assign(pt.size() + 16, 0);
        EXPECT_EQ(EVP_CipherProcess(ctx, out.data(), &n, pt.data(), static_cast<int>(pt.size())), 1);
        EXPECT_EQ(EVP_CipherFinish(ctx, out.data() + pt.size(), &n), 1);
        // The tag goes behind the ciphertext, and can be read only after the finishing call has
        // computed it.
        VARL_PARAM p[] = {VARL_PARAM_make_octet_string("tag", out.data() + pt.size(), 16),
                          VARL_PARAM_make_terminator()};
        EXPECT_EQ(evp_cipher_ctx_query_generic(ctx->cipher, ctx->algctx, p), 1);
    }
    // Must come before the caller's comparison, which branches on these bytes and would itself be
    // reported if they were still marked.
    reveal(out.data(), out.size());
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_release(c);
    return out;
}

TEST(AeadSecrets, SealAndTlsRecordOnSecretKeyAndText) {
    bn_test_only_install_rand_source(&fixed_random);
    const struct {
        const char* name;
        size_t key;
    } ciphers[] = {{"AES-128-GCM", 16}, {"AES-128-CCM", 16}, {"ChaCha20-Poly1305", 32}};
    for (const auto& c : ciphers)
        for (bool tls : {false, true})
            for (size_t n : {size_t{1}, size_t{64}, size_t{65}, size_t{300}}) {
                // The lengths cover a single byte, exactly one 64-byte ChaCha20 block (four AES
                // blocks), one byte more, and a longer text that ends in a partial block for both
                // ciphers.
                Bytes key(c.key), pt(n);
                for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 13 + 7);
                for (size_t i = 0; i < n; ++i) pt[i] = static_cast<unsigned char>(i * 7 + 1);
                EXPECT_EQ(seal(c.name, key, pt, tls, true), seal(c.name, key, pt, tls, false))
                    << c.name << (tls ? " record " : " message ") << n;
            }
    bn_test_only_install_rand_source(nullptr);
}

}  // namespace
