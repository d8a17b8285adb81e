// A built-in digest record never runs by itself: initialising with one
// fetches the default provider's implementation named by its NID.
#include <gtest/gtest.h>

#include "internal/evp_impl.h"
#include "support/hex.h"
#include "varnel/evp.h"
#include "varnel/provider.h"

namespace {

TEST(BuiltinRecord, InitFetchesTheProviderDigestOfItsNid) {
    EVP_MD record{};
    record.type = 672;  // SHA256
    record.md_size = 32;
    record.origin = EVP_ORIG_GLOBAL;
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    ASSERT_EQ(EVP_DigestInitEngine(ctx, &record, nullptr), 1);
    EXPECT_EQ(EVP_MD_CTX_md_of(ctx), &record);  // what the caller asked for
    EXPECT_EQ(EVP_DigestUpdate(ctx, "abc", 3), 1);
    unsigned char out[32];
    unsigned int len = 0;
    ASSERT_EQ(EVP_DigestFinal_ex(ctx, out, &len), 1);
    EXPECT_EQ(tamzel_test::to_hex(out, len), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Reference counting does nothing to records that are not fetched.
    EXPECT_EQ(EVP_MD_add_ref(&record), 1);
    EVP_MD_release(&record);
    EVP_MD_CTX_dispose(ctx);
    // A NID without a provider implementation in the default context (MD4
    // lives in the legacy provider) cannot be initialised.
    record.type = 257;
    ctx = EVP_MD_CTX_alloc();
    EXPECT_EQ(EVP_DigestInitEngine(ctx, &record, nullptr), 0);
    EVP_MD_CTX_dispose(ctx);
}

}  // namespace
