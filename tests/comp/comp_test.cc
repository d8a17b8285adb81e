// Compression contexts: the built-in empty method, and the counters and
// results of a method with operations.
#include <gtest/gtest.h>

#include <cstring>

#include "varnel/comp.h"
#include "varnel/objects.h"

namespace {

// Drives compression contexts through stub method tables whose callbacks count their calls and
// return a result picked by the test. A context made by COMP_CTX_new reaches them through init,
// compress, expand and finish, and the tests compare the counts in g_calls, and the totals kept in
// the context, with what the calls should have caused. g_calls is shared by the callbacks, so a
// test that reads the counts resets it before making a context.
struct Calls {
    int init = 0, finish = 0;
    int result = 0;  // what compress and expand return
};
Calls g_calls;

int count_init(COMP_CTX*) { return ++g_calls.init, 1; }
int refuse_init(COMP_CTX*) { return ++g_calls.init, 0; }
void count_finish(COMP_CTX*) { ++g_calls.finish; }
int fixed_result(COMP_CTX*, unsigned char*, unsigned int, const unsigned char*, unsigned int) {
    return g_calls.result;
}

const COMP_METHOD_TABLE kTest = {NID_undef, "test", count_init, count_finish, fixed_result, fixed_result};
const COMP_METHOD_TABLE kRefusing = {NID_undef, "refusing", refuse_init, count_finish, nullptr, nullptr};

TEST(Comp, BuiltinMethodDoesNothing) {
    const COMP_METHOD_TABLE* m = COMP_builtin_method();
    EXPECT_EQ(COMP_METHOD_type_of(m), 0);
    EXPECT_STREQ(COMP_METHOD_name_of(m), "(undef)");
    COMP_CTX* ctx = COMP_CTX_new(m);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(COMP_CTX_method_of(ctx), m);
    EXPECT_EQ(COMP_CTX_type_of(ctx), 0);
    unsigned char in[16] = {1, 2, 3}, out[64];
    EXPECT_EQ(COMP_CTX_compress(ctx, out, sizeof out, in, sizeof in), -1);
    EXPECT_EQ(COMP_CTX_expand(ctx, out, sizeof out, in, sizeof in), -1);
    // One sum can stand for four zero counters as long as none of them goes negative.
    EXPECT_EQ(ctx->compress_in + ctx->compress_out + ctx->expand_in + ctx->expand_out, 0);
    COMP_CTX_release(ctx);
    COMP_CTX_release(nullptr);
    COMP_builtin_cleanup();
}

TEST(Comp, CountersGrowOnlyOnPositiveResults) {
    g_calls = {};
    COMP_CTX* ctx = COMP_CTX_new(&kTest);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(g_calls.init, 1);
    unsigned char in[10] = {}, out[32];
    struct {
        int result;
        int in_total, out_total;
    } const steps[] = {{7, 10, 7}, {0, 10, 7}, {-3, 10, 7}, {5, 20, 12}};
    // A positive result adds the whole input length to compress_in and the result to compress_out:
    // 7 gives 10 and 7, then 0 and -3 change nothing, and 5 gives 10 + 10 = 20 and 7 + 5 = 12.
    for (const auto& s : steps) {
        g_calls.result = s.result;
        EXPECT_EQ(COMP_CTX_compress(ctx, out, sizeof out, in, sizeof in), s.result);
        EXPECT_EQ(ctx->compress_in, s.in_total);
        EXPECT_EQ(ctx->compress_out, s.out_total);
    }
    EXPECT_EQ(ctx->expand_in, 0);
    g_calls.result = 9;
    EXPECT_EQ(COMP_CTX_expand(ctx, out, sizeof out, in, 4), 9);
    EXPECT_EQ(ctx->expand_in, 4);
    EXPECT_EQ(ctx->expand_out, 9);
    EXPECT_EQ(ctx->compress_in, 20);
    COMP_CTX_release(ctx);
    EXPECT_EQ(g_calls.finish, 1);
}

TEST(Comp, RefusedInitGivesNoContext) {
    g_calls = {};
    EXPECT_EQ(COMP_CTX_new(&kRefusing), nullptr);
    EXPECT_EQ(g_calls.init, 1);
    // A context whose init returned 0 is dropped without finish, so an init that refuses has to
    // undo its own work.
    EXPECT_EQ(g_calls.finish, 0);
    // A context without a method: no type, nothing runs.
    COMP_CTX* ctx = COMP_CTX_new(nullptr);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(COMP_CTX_type_of(ctx), 0);
    unsigned char b[4] = {};
    EXPECT_EQ(COMP_CTX_compress(ctx, b, 4, b, 4), -1);
    COMP_CTX_release(ctx);
}

}  // namespace
