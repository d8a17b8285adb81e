/*
 * Tests BIO handles shared between the core and a provider, from both sides. The core wraps a BIO
 * or a block of memory in a counted handle; the provider side binds functions from a dispatch
 * table to its context and then makes a BIO whose calls go through them. Binding must come first,
 * and what the table leaves out decides what is refused, so the tests bind shortened tables.
 */
#include <gtest/gtest.h>

#include <string>

#include "internal/bio.h"
#include "internal/provider.h"

extern "C" {
struct varl_shared_bio_st;
varl_shared_bio_st* varl_core_bio_wrap(BIO* b);
varl_shared_bio_st* varl_core_bio_from_memory(const void* data, int len);
int varl_core_bio_release(varl_shared_bio_st* h);
int varl_core_bio_bind_dispatch(VARL_LIBRARY_CONTEXT* ctx, const VARL_DISPATCH_ENTRY* in);
const BIO_meth* BIO_sink_core(void);
BIO* BIO_new_over_core_handle(VARL_LIBRARY_CONTEXT* ctx, varl_shared_bio_st* handle);
}

namespace {

TEST(CoreBio, WrapCountsAReference) {
    BIO* b = BIO_new_ex(nullptr, BIO_sink_memory());
    ASSERT_NE(b, nullptr);
    varl_shared_bio_st* h = varl_core_bio_wrap(b);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(b->references, 2);
    EXPECT_EQ(varl_core_bio_release(h), 1);
    EXPECT_EQ(b->references, 1);  // the caller's own reference keeps it
    BIO_release(b);
    EXPECT_EQ(varl_core_bio_release(nullptr), 1);
}

TEST(CoreBio, ProviderSideReadsThroughTheCore) {
    VARL_LIBRARY_CONTEXT* ctx = VARL_LIBRARY_CONTEXT_create();
    // Only read and write offered: puts has no function.
    VARL_DISPATCH_ENTRY rw[3] = {{0, nullptr}, {0, nullptr}, {0, nullptr}};
    int n = 0;
    for (const VARL_DISPATCH_ENTRY* d = varl_core_dispatch; d->function_id; d++)
        if (d->function_id == 42 || d->function_id == 43) rw[n++] = *d;
    // Exactly two entries copied means that the third is still zero and ends the table.
    ASSERT_EQ(n, 2);
    ASSERT_EQ(varl_core_bio_bind_dispatch(ctx, rw), 1);
    varl_shared_bio_st* h = varl_core_bio_from_memory("hello", 5);
    ASSERT_NE(h, nullptr);
    // Without a take-reference function no BIO is made over the handle.
    EXPECT_EQ(BIO_new_over_core_handle(ctx, h), nullptr);
    // Binding again fills only what is still empty.
    ASSERT_EQ(varl_core_bio_bind_dispatch(ctx, varl_core_dispatch), 1);
    // The same call as before now succeeds, because the second binding brought in the
    // take-reference function.
    BIO* b = BIO_new_over_core_handle(ctx, h);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(BIO_get_type_code(b), BIO_TYPE_CORE_TO_BIO);
    EXPECT_STREQ(BIO_get_kind_name(b), "BIO to Core filter");
    char buf[8] = {};
    EXPECT_EQ(BIO_read_bytes(b, buf, sizeof buf), 5);
    // Five bytes were read into a zeroed buffer of eight, so the text is terminated.
    EXPECT_EQ(std::string(buf), "hello");
    BIO_release(b);
    EXPECT_EQ(varl_core_bio_release(h), 1);  // the last reference frees the memory BIO
    VARL_LIBRARY_CONTEXT_destroy(ctx);
}

TEST(CoreBio, MissingFunctionsGiveMinusOne) {
    VARL_LIBRARY_CONTEXT* ctx = VARL_LIBRARY_CONTEXT_create();
    VARL_DISPATCH_ENTRY some[4] = {{0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr}};
    int n = 0;
    // Adding 44 to the two entries of the test above is enough for a BIO to be made over the
    // handle. The fourth entry stays zero and ends the table.
    for (const VARL_DISPATCH_ENTRY* d = varl_core_dispatch; d->function_id; d++)
        if (d->function_id == 42 || d->function_id == 43 || d->function_id == 44) some[n++] = *d;
    ASSERT_EQ(varl_core_bio_bind_dispatch(ctx, some), 1);
    varl_shared_bio_st* h = varl_core_bio_from_memory("x", 1);
    BIO* b = BIO_new_over_core_handle(ctx, h);
    ASSERT_NE(b, nullptr);
    // No puts function was bound, so the call reports -1 and does not fall back on write.
    EXPECT_EQ(BIO_puts(b, "text"), -1);
    BIO_release(b);  // no drop-reference offered: the handle keeps two
    varl_core_bio_release(h);
    varl_core_bio_release(h);
    VARL_LIBRARY_CONTEXT_destroy(ctx);
}

}  // namespace
