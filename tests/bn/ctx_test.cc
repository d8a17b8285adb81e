// The temporary pool: frames, reuse without allocation, sticky failures.
#include <gtest/gtest.h>

#include <vector>

#include "amiga/standin.h"
#include "bn_test_util.h"
#include "support/x86_forms.h"
#include "internal/bn_impl.h"
#include "support/exact_pool.h"

using namespace bn_test;

namespace {

TEST(BnCtx, TemporariesComeBackZeroAndWithoutConstantTimeFlag) {
    Ctx ctx(BN_CTX_create());
    BN_CTX_start(ctx.get());
    BIGNUM* t = BN_CTX_get(ctx.get());
    ASSERT_NE(t, nullptr);
    // Leaves a value, a sign and a flag behind, the three things that must not reach the next user
    // of this record.
    ASSERT_EQ(BN_assign_word(t, 77), 1);
    BN_set_sign(t, 1);
    BN_add_flags(t, BN_FLAG_CONSTANT_TIME);
    BN_CTX_close_frame(ctx.get());
    BN_CTX_start(ctx.get());
    BIGNUM* u = BN_CTX_get(ctx.get());
    EXPECT_EQ(u, t);  // same record, handed out in stack order
    EXPECT_EQ(text(u), "0");
    EXPECT_EQ(BN_flag_bits(u, BN_FLAG_CONSTANT_TIME), 0);
    EXPECT_EQ(BN_flag_bits(u, BN_FLAG_HEAP_RECORD), 0);
    BN_CTX_close_frame(ctx.get());
    EXPECT_EQ(bn_ctx_get_library_context(ctx.get()), nullptr);
    EXPECT_EQ(bn_ctx_get_library_context(nullptr), nullptr);
}

TEST(BnCtx, SecurePoolGivesSecureRecords) {
    Ctx ctx(BN_CTX_create_secure_pool());
    BN_CTX_start(ctx.get());
    BIGNUM* t = BN_CTX_get(ctx.get());
    ASSERT_NE(t, nullptr);
    // Compares the whole flag word, so no other flag may be set beside the secure one.
    EXPECT_EQ(t->flags, BN_FLAG_SECURE);
    BN_CTX_close_frame(ctx.get());
}

TEST(BnCtx, SeventeenthTemporaryOpensASecondBlockThatIsReused) {
    tamzel_test::ExactPool exact;
    Ctx ctx(BN_CTX_create());
    std::vector<BIGNUM*> first;
    BN_CTX_start(ctx.get());
    for (int i = 0; i < 17; ++i) first.push_back(BN_CTX_get(ctx.get()));
    // Records come in blocks of 16, so the seventeenth brings the pool to 32 and makes its head
    // and tail different blocks.
    EXPECT_EQ(ctx->pool_size, 32u);
    EXPECT_NE(ctx->pool_head, ctx->pool_tail);
    BN_CTX_close_frame(ctx.get());
    EXPECT_EQ(ctx->pool_used, 0u);
    // Reuse must not allocate: every allocation fails now.
    amiga::standin::fail("AllocPooled");
    BN_CTX_start(ctx.get());
    // Equal pointers show that a reopened frame walks the same blocks in the same order.
    for (int i = 0; i < 17; ++i) EXPECT_EQ(BN_CTX_get(ctx.get()), first[i]) << i;
    BN_CTX_close_frame(ctx.get());
    amiga::standin::clear_failures();
}

TEST(BnCtx, NestedFramesReturnOnlyTheirOwnTemporaries) {
    Ctx ctx(BN_CTX_create());
    BN_CTX_start(ctx.get());
    std::vector<BIGNUM*> outer;
    // Fifteen leaves one free record in the first block, so the inner frame below crosses into the
    // second with its second request.
    for (int i = 0; i < 15; ++i) outer.push_back(BN_CTX_get(ctx.get()));
    BN_CTX_start(ctx.get());
    BIGNUM* inner_a = BN_CTX_get(ctx.get());
    BIGNUM* inner_b = BN_CTX_get(ctx.get());  // first of the second block
    EXPECT_EQ(ctx->in_use, 17u);
    BN_CTX_close_frame(ctx.get());
    EXPECT_EQ(ctx->in_use, 15u);
    // The outer frame now gets the two records the inner one gave back, and its own close then
    // returns all 17.
    EXPECT_EQ(BN_CTX_get(ctx.get()), inner_a);
    EXPECT_EQ(BN_CTX_get(ctx.get()), inner_b);
    BN_CTX_close_frame(ctx.get());
    EXPECT_EQ(ctx->in_use, 0u);
    EXPECT_EQ(ctx->frame_depth, 0u);
}

TEST(BnCtx, FrameArrayGrowsByHalf) {
    Ctx ctx(BN_CTX_create());
    // The 33rd start no longer fits in 32 entries, so the array grows to 32 + 16 = 48; the 49th
    // takes it to 48 + 24 = 72.
    for (int i = 0; i < 33; ++i) BN_CTX_start(ctx.get());
    EXPECT_EQ(ctx->frame_capacity, 48u);
    for (int i = 33; i < 49; ++i) BN_CTX_start(ctx.get());
    EXPECT_EQ(ctx->frame_capacity, 72u);
    for (int i = 0; i < 49; ++i) BN_CTX_close_frame(ctx.get());
    EXPECT_EQ(ctx->frame_depth, 0u);
}

TEST(BnCtx, FailedGetIsStickyUntilItsFrameCloses) {
    tamzel_test::ExactPool exact;
    Ctx ctx(BN_CTX_create());
    BN_CTX_start(ctx.get());
    // Just one allocation fails, the one for the first block of records.
    amiga::standin::fail("AllocPooled", 0, 1);
    EXPECT_EQ(BN_CTX_get(ctx.get()), nullptr);
    EXPECT_EQ(ctx->too_many, 1);
    EXPECT_EQ(BN_CTX_get(ctx.get()), nullptr);  // allocation works again, the pool stays failed
    BN_CTX_start(ctx.get());                     // only counted
    EXPECT_EQ(ctx->error_depth, 1);
    EXPECT_EQ(BN_CTX_get(ctx.get()), nullptr);
    // Closes the start that was only counted. It takes back the count and leaves the failure
    // standing, so the next request still returns null.
    BN_CTX_close_frame(ctx.get());
    EXPECT_EQ(BN_CTX_get(ctx.get()), nullptr);
    BN_CTX_close_frame(ctx.get());  // the frame of the failure
    // Only closing the frame in which the request failed clears the mark; from here on the pool
    // works again.
    EXPECT_EQ(ctx->too_many, 0);
    BN_CTX_start(ctx.get());
    EXPECT_NE(BN_CTX_get(ctx.get()), nullptr);
    BN_CTX_close_frame(ctx.get());
}

TEST(BnCtx, FailedFramePushOnlyCounts) {
    tamzel_test::ExactPool exact;
    Ctx ctx(BN_CTX_create());
    amiga::standin::fail("AllocPooled", 0, 1);
    // This time the frame array itself cannot be allocated, so no real frame is opened.
    BN_CTX_start(ctx.get());
    amiga::standin::clear_failures();
    EXPECT_EQ(ctx->error_depth, 1);
    EXPECT_EQ(BN_CTX_get(ctx.get()), nullptr);
    // The close must match the counted start and lower error_depth. Popping a frame here would go
    // below the empty stack, so callers can pair start and close without checking.
    BN_CTX_close_frame(ctx.get());
    EXPECT_EQ(ctx->error_depth, 0);
    BN_CTX_start(ctx.get());
    EXPECT_NE(BN_CTX_get(ctx.get()), nullptr);
    BN_CTX_close_frame(ctx.get());
}

TEST(BnCtx, ExhaustedPoolFailsTheArithmetic) {
    tamzel_test::ExactPool exact;
    Ctx ctx(BN_CTX_create());
    Bn a = from_hex("0123456789ABCDEF0123456789ABCDEF"), b = from_hex("FEDCBA9876543210");
    amiga::standin::fail("AllocPooled");
    // The result is also an operand, so the product has to be built in a temporary before it can
    // replace a.
    EXPECT_EQ(BN_multiply(a.get(), a.get(), b.get(), ctx.get()), 0);  // needs a temporary
    {
        // The 32-bit division takes temporaries (the 64-bit word one needs none).
        tamzel_test::CapWord word(varl_ppccap() & ~VARNEL_X86_ADX);
        EXPECT_EQ(BN_div(nullptr, nullptr, a.get(), b.get(), ctx.get()), 0);
    }
    amiga::standin::clear_failures();
    // Both depths back at 0 show that the failing calls closed every frame they had started.
    EXPECT_EQ(ctx->frame_depth, 0u);
    EXPECT_EQ(ctx->error_depth, 0);
    // The failed product must not have touched its operand, although that was also the
    // destination.
    EXPECT_EQ(text(a.get()), "0123456789ABCDEF0123456789ABCDEF");
    Bn q = make();
    // The same context serves the next call, so an earlier failure does not spoil it.
    EXPECT_EQ(BN_div(q.get(), nullptr, a.get(), b.get(), ctx.get()), 1);
}

TEST(BnCtx, DestroyAcceptsNullAndReleasesHeldLimbs) {
    BN_CTX_destroy(nullptr);
    BN_CTX_close_frame(nullptr);
    BN_CTX* ctx = BN_CTX_create();
    BN_CTX_start(ctx);
    // Twenty temporaries reach into the second block, and each gets limbs of its own. Closing the
    // frame keeps them for reuse, so releasing them is left to the destroy call.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(BN_assign_word(BN_CTX_get(ctx), 0xABCD), 1);
    BN_CTX_close_frame(ctx);
    BN_CTX_destroy(ctx);  // the sanitizer lane reports anything left behind
}

}  // namespace
