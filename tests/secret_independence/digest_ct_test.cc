// Secret independence of the provider digests on secret input (keys and
// secrets are hashed): SHA-3, SHAKE and the BLAKE2 digests through the
// front end, each checked against the same digest of the unmarked input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/secret_independence/ct_marks.h"
#include "varnel/evp.h"

namespace {

using ct_check::reveal;
using ct_check::secret;

std::vector<unsigned char> digest(const char* name, std::vector<unsigned char> msg, bool mark, size_t xof) {
    EVP_MD* md = EVP_MD_obtain(nullptr, name, nullptr);
    EXPECT_NE(md, nullptr) << name;
    std::vector<unsigned char> out(xof ? xof : EVP_MAX_MD_SIZE);
    if (md == nullptr) return out;
    if (mark) secret(msg.data(), msg.size());
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    unsigned int len = 0;
    EXPECT_EQ(EVP_DigestInitEngine(ctx, md, nullptr), 1);
    EXPECT_EQ(EVP_DigestUpdate(ctx, msg.data(), msg.size()), 1);
    if (xof) {
        EXPECT_EQ(EVP_DigestFinalXOF(ctx, out.data(), xof), 1);
    } else {
        EXPECT_EQ(EVP_DigestFinal_ex(ctx, out.data(), &len), 1);
        out.resize(len);
    }
    reveal(out.data(), out.size());
    EVP_MD_CTX_dispose(ctx);
    EVP_MD_release(md);
    return out;
}

TEST(DigestSecrets, SpongeAndBlake2OnSecretInput) {
    const struct {
        const char* name;
        size_t xof;
    } cases[] = {{"SHA3-256", 0}, {"SHA3-512", 0}, {"SHAKE128", 40}, {"BLAKE2B-512", 0}, {"BLAKE2S-256", 0}};
    for (const auto& c : cases) {
        for (size_t n : {size_t{0}, size_t{3}, size_t{64}, size_t{200}}) {
            std::vector<unsigned char> msg(n);
            for (size_t i = 0; i < n; i++) msg[i] = static_cast<unsigned char>(i * 7 + 1);
            EXPECT_EQ(digest(c.name, msg, true, c.xof), digest(c.name, msg, false, c.xof)) << c.name << " " << n;
        }
    }
}

}  // namespace
