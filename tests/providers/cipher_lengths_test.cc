// The key and IV lengths a cipher context reports, whichever way the front
// end finds them, against what the provider's own "keylen" and "ivlen"
// parameters say: for every cipher of the default and legacy providers,
// before a key, after one, and after a new length on the variable ones.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "evp/both_providers.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/params.h"

namespace {

struct Lengths {
    int key = -2;
    int iv = -2;
};

// The lengths as the context's parameters give them (-2 when not given).
Lengths read_by_params(EVP_CIPHER_CTX* ctx) {
    size_t key = 0, iv = 0;
    VARL_PARAM params[] = {VARL_PARAM_make_size("keylen", &key), VARL_PARAM_make_size("ivlen", &iv),
                           VARL_PARAM_make_terminator()};
    Lengths l;
    if (EVP_CIPHER_CTX_read_params(ctx, params) != 1) return l;
    if (VARL_PARAM_has_result(&params[0])) l.key = static_cast<int>(key);
    if (VARL_PARAM_has_result(&params[1])) l.iv = static_cast<int>(iv);
    return l;
}

void expect_agree(EVP_CIPHER_CTX* ctx, const char* when) {
    SCOPED_TRACE(when);
    const Lengths p = read_by_params(ctx);
    ASSERT_NE(p.key, -2);
    EXPECT_EQ(EVP_CIPHER_CTX_key_length_of(ctx), p.key);
    if (p.iv != -2) {
        EXPECT_EQ(EVP_CIPHER_CTX_iv_length_of(ctx), p.iv);
    }
}

void collect(EVP_CIPHER* c, void* arg) {
    if (EVP_CIPHER_add_ref(c)) static_cast<std::vector<EVP_CIPHER*>*>(arg)->push_back(c);
}

class CipherLengths : public BothProviders {};

TEST_F(CipherLengths, EveryCipherReportsWhatItsParametersSay) {
    std::vector<EVP_CIPHER*> all;
    EVP_CIPHER_each_provided(libctx_, &collect, &all);
    ASSERT_FALSE(all.empty());
    std::set<std::string> checked, variable;
    for (EVP_CIPHER* c : all) {
        const char* name = EVP_CIPHER_name_of(c);
        SCOPED_TRACE(name);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
        ASSERT_NE(ctx, nullptr);
        if (EVP_CipherInitEngine(ctx, c, nullptr, nullptr, nullptr, 1) == 1) {
            expect_agree(ctx, "no key");
            EXPECT_EQ(EVP_CIPHER_CTX_key_length_of(ctx), EVP_CIPHER_key_length_of(c));
            const int kl = EVP_CIPHER_CTX_key_length_of(ctx);
            ASSERT_GE(kl, 0);
            // A key of that length, then another on the same context.
            std::vector<unsigned char> key(static_cast<size_t>(kl) + 1, 0x5a), iv(64, 0x11);
            for (int round = 0; round < 2; ++round) {
                key[0] = static_cast<unsigned char>(round);
                if (EVP_CipherInitEngine(ctx, nullptr, nullptr, key.data(), iv.data(), 1) == 1) {
                    expect_agree(ctx, round == 0 ? "first key" : "second key");
                    EXPECT_EQ(EVP_CIPHER_CTX_key_length_of(ctx), kl);
                }
                ERR_empty_queue();
            }
            // A new length where the cipher takes one (the variable ones).
            const int other = kl == 10 ? 11 : 10;
            if (EVP_CIPHER_CTX_set_key_length(ctx, other) == 1) {
                expect_agree(ctx, "new length");
                EXPECT_EQ(EVP_CIPHER_CTX_key_length_of(ctx), other);
                variable.insert(name);
            }
            checked.insert(name);
        }
        ERR_empty_queue();
        EVP_CIPHER_CTX_dispose(ctx);
        EVP_CIPHER_release(c);
    }
    // Each kind of built-in context is among those checked: generic block
    // modes, ciphertext stealing, GCM, ChaCha20-Poly1305, CCM, a variable
    // length cipher of the legacy provider.
    for (const char* want : {"AES-256-ECB", "AES-128-CBC", "AES-128-CTR", "AES-256-CBC-CTS", "ARIA-192-CFB",
                             "AES-128-GCM", "AES-256-GCM", "ChaCha20-Poly1305", "AES-192-CCM", "RC4"})
        EXPECT_TRUE(checked.count(want)) << want;
    EXPECT_TRUE(variable.count("RC4"));
    EXPECT_FALSE(variable.count("AES-128-GCM"));
}

}  // namespace
