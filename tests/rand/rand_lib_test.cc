// The random library and its method front end: chunked requests, per-task
// generators, the replaceable method, the "random" section and the seed
// file.
#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "amiga/standin.h"
#include "internal/init_impl.h"
#include "internal/rand_ids.h"
#include "runtime/attached.h"
#include "support/conf_text.h"
#include "support/failing_rand.h"
#include "varnel/bio.h"
#include "varnel/conf.h"
#include "varnel/core_dispatch.h"
#include "varnel/des.h"
#include "varnel/engine.h"
#include "varnel/err.h"
#include "varnel/provider.h"
#include "varnel/rand.h"

namespace {

// Tests the random library from its public calls down to the generators, using a small provider
// whose COUNT-RAND writes consecutive bytes and records how it is called. The cr_ functions reach
// the library through dispatch tables and report into the global g_count, which the WithCounter
// fixture clears before each test. The RandLib tests work on the library's own context, where an
// installed method or engine stays in force until it is removed, so they put the built-in one
// back. The remaining tests cover the configuration section and the seed file, with take_reason
// fetching the oldest error's reason and emptying the queue.
int take_reason() {
    uint32_t c = ERR_take_oldest_code();
    ERR_empty_queue();
    return ERR_REASON_ID(c);
}

// ---- a counting generator offered by a provider of the test's own ----

struct Counter {
    // first_pr stays -1 until the first generate call. later_pr adds up the flags of the calls
    // after it, so 0 means that none of them asked for prediction resistance.
    int generates = 0, frees = 0, first_pr = -1, later_pr = 0, adin_seen = 0;
    size_t largest = 0;
    bool lock_ok = true;
    size_t max_request = 16;  // what the generator reports, settable
    int max_request_reads = 0;
};
// Global because the cr_ functions are given no pointer to the test that runs them.
Counter g_count;
std::mutex g_count_lock;  // the generators of two tasks count at once

struct CountCtx {
    int state;
    // Carries on from one generate call to the next, so pieces joined in the right order form one
    // unbroken count. It wraps after 255.
    unsigned char next;
};

void* cr_new(void*, void*, const VARL_DISPATCH_ENTRY*) { return new CountCtx{0, 0}; }
// The library calls this when it finally lets a generator go, so the frees count reveals who still
// holds one.
void cr_free(void* c) {
    std::lock_guard<std::mutex> hold(g_count_lock);
    g_count.frees++;
    delete static_cast<CountCtx*>(c);
}
int cr_instantiate(void* c, unsigned, int, const unsigned char*, size_t, const VARL_PARAM*) {
    static_cast<CountCtx*>(c)->state = 1;
    return 1;
}
int cr_uninstantiate(void* c) {
    static_cast<CountCtx*>(c)->state = 0;
    return 1;
}
int cr_generate(void* c, unsigned char* out, size_t n, unsigned, int pr, const unsigned char* adin, size_t adinlen) {
    std::lock_guard<std::mutex> hold(g_count_lock);
    // The old value is tested, so only the first call since g_count was reset lands in first_pr.
    if (g_count.generates++ == 0)
        g_count.first_pr = pr;
    else
        g_count.later_pr += pr;
    if (adin && adinlen) g_count.adin_seen++;
    if (n > g_count.largest) g_count.largest = n;
    for (size_t i = 0; i < n; i++) out[i] = static_cast<CountCtx*>(c)->next++;
    return 1;
}
int cr_enable_locking(void*) { return 1; }
// Takes no real lock; it only reports success or failure as the test has chosen. The counts are
// guarded by g_count_lock instead.
int cr_lock(void*) { return g_count.lock_ok ? 1 : 0; }
void cr_unlock(void*) {}
// Fills in just the parameters the caller asked for, and one failed write makes the whole call
// fail. Each request for max_request is counted, which lets a test see whether the library kept
// the earlier answer.
int cr_get_ctx_params(void* c, VARL_PARAM* params) {
    VARL_PARAM* p;
    if ((p = VARL_PARAM_find(params, "state")) && !VARL_PARAM_write_int(p, static_cast<CountCtx*>(c)->state))
        return 0;
    if ((p = VARL_PARAM_find(params, "strength")) && !VARL_PARAM_write_uint(p, 256)) return 0;
    if ((p = VARL_PARAM_find(params, "max_request"))) {
        std::lock_guard<std::mutex> hold(g_count_lock);
        g_count.max_request_reads++;
        if (!VARL_PARAM_write_size(p, g_count.max_request)) return 0;
    }
    return 1;
}
// The new limit goes into g_count, not into the context, so it applies to all counting generators.
// A list without max_request is accepted and changes nothing.
int cr_set_ctx_params(void*, const VARL_PARAM* params) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "max_request");
    return p == nullptr || VARL_PARAM_read_size(p, &g_count.max_request);
}

// The tables hold one generic function pointer type. The cast silences the compiler, so each
// function's signature must match exactly what the library calls for that id.
#define FN(f) reinterpret_cast<void (*)(void)>(&f)
const VARL_DISPATCH_ENTRY kCountRand[] = {
    {VARL_FUNC_RAND_NEWCTX, FN(cr_new)},
    {VARL_FUNC_RAND_FREECTX, FN(cr_free)},
    {VARL_FUNC_RAND_INSTANTIATE, FN(cr_instantiate)},
    {VARL_FUNC_RAND_UNINSTANTIATE, FN(cr_uninstantiate)},
    {VARL_FUNC_RAND_GENERATE, FN(cr_generate)},
    {VARL_FUNC_RAND_ENABLE_LOCKING, FN(cr_enable_locking)},
    {VARL_FUNC_RAND_LOCK, FN(cr_lock)},
    {VARL_FUNC_RAND_UNLOCK, FN(cr_unlock)},
    {VARL_FUNC_RAND_GET_CTX_PARAMS, FN(cr_get_ctx_params)},
    {VARL_FUNC_RAND_SET_CTX_PARAMS, FN(cr_set_ctx_params)},
    {0, nullptr},
};
// A lock without an unlock is refused.
const VARL_DISPATCH_ENTRY kBadRand[] = {
    {VARL_FUNC_RAND_NEWCTX, FN(cr_new)},       {VARL_FUNC_RAND_FREECTX, FN(cr_free)},
    {VARL_FUNC_RAND_INSTANTIATE, FN(cr_instantiate)}, {VARL_FUNC_RAND_UNINSTANTIATE, FN(cr_uninstantiate)},
    {VARL_FUNC_RAND_GENERATE, FN(cr_generate)}, {VARL_FUNC_RAND_GET_CTX_PARAMS, FN(cr_get_ctx_params)},
    {VARL_FUNC_RAND_LOCK, FN(cr_lock)},        {0, nullptr},
};
const VARL_ALGORITHM_ROW kRows[] = {
    {"COUNT-RAND", "provider=rp", kCountRand, nullptr},
    {"BAD-RAND", "provider=rp", kBadRand, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// Only the random operation has rows; any other gets a null table.
const VARL_ALGORITHM_ROW* rp_query(void*, int op, int* no_cache) {
    *no_cache = 0;
    return op == VARL_OP_RAND ? kRows : nullptr;
}
const VARL_DISPATCH_ENTRY kRpDispatch[] = {
    {VARL_FUNC_PROVIDER_QUERY_OPERATION, FN(rp_query)},
    {0, nullptr},
};
// The provider context can be null because cr_new and rp_query ignore the one they are given.
int rp_entry(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out, void** provctx) {
    *out = kRpDispatch;
    *provctx = nullptr;
    return 1;
}
#undef FN

// A library context with the default provider and the counting one.
class WithCounter : public ::testing::Test {
protected:
    void SetUp() override {
        g_count = Counter{};
        ctx_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(ctx_, nullptr);
        // The name "rp" must be registered in the context before it can be opened there.
        ASSERT_EQ(VARL_PROVIDER_add_builtin(ctx_, "rp", &rp_entry), 1);
        rp_ = VARL_PROVIDER_open(ctx_, "rp");
        def_ = VARL_PROVIDER_open(ctx_, "default");
        ASSERT_NE(rp_, nullptr);
        ASSERT_NE(def_, nullptr);
    }
    void TearDown() override {
        // Both providers are closed before the context that they were opened in.
        VARL_PROVIDER_close(rp_);
        VARL_PROVIDER_close(def_);
        VARL_LIBRARY_CONTEXT_destroy(ctx_);
        ERR_empty_queue();
    }
    VARL_LIBRARY_CONTEXT* ctx_ = nullptr;
    VARL_PROVIDER* rp_ = nullptr;
    VARL_PROVIDER* def_ = nullptr;
};

TEST_F(WithCounter, RequestsAreCutAtTheLargestRequest) {
    EVP_RAND* rand = EVP_RAND_obtain(ctx_, "COUNT-RAND", nullptr);
    ASSERT_NE(rand, nullptr);
    ERR_empty_queue();  // the provider's refused row
    EVP_RAND_CTX* r = EVP_RAND_CTX_new(rand, nullptr);
    // The generator goes on working after this release, so the context must hold the method on its
    // own.
    EVP_RAND_release(rand);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(EVP_RAND_activate(r, 0, 0, nullptr, 0, nullptr), 1);
    // 49 bytes at 16 a piece make 16 + 16 + 16 + 1, hence four generate calls, the last for a
    // single byte.
    unsigned char out[49];
    const unsigned char adin[3] = {1, 2, 3};
    ASSERT_EQ(EVP_RAND_produce(r, out, sizeof(out), 0, 1, adin, sizeof(adin)), 1);
    EXPECT_EQ(g_count.generates, 4);
    EXPECT_EQ(g_count.largest, 16u);
    EXPECT_EQ(g_count.first_pr, 1);  // prediction resistance on the first piece only
    EXPECT_EQ(g_count.later_pr, 0);
    // Unlike the prediction resistance flag, the additional input goes along with all four pieces.
    EXPECT_EQ(g_count.adin_seen, 4);
    for (size_t i = 0; i < sizeof(out); i++) ASSERT_EQ(out[i], i);
    // An empty request succeeds without reaching the generator, so the count stays at 4.
    EXPECT_EQ(EVP_RAND_produce(r, out, 0, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(g_count.generates, 4);
    EXPECT_EQ(EVP_RAND_make_nonce(r, out, 8), 0);  // no nonce function
    EXPECT_EQ(EVP_RAND_CTX_state_of(r), 1);
    g_count.lock_ok = false;
    // A lock that cannot be taken is answered with state 2 and queues no error.
    EXPECT_EQ(EVP_RAND_CTX_state_of(r), 2);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    g_count.lock_ok = true;
    EVP_RAND_CTX_dispose(r);
    EXPECT_EQ(g_count.frees, 1);
}

// The largest request is read once and kept; whatever may change the
// generator's settings or state (parameters, activation, deactivation,
// reseeding) makes the next request read it again, and a largest request of
// 0 is never kept: every request fails until the generator reports another.
TEST_F(WithCounter, TheLargestRequestIsReadAgainAfterEveryChange) {
    EVP_RAND* rand = EVP_RAND_obtain(ctx_, "COUNT-RAND", nullptr);
    ASSERT_NE(rand, nullptr);
    ERR_empty_queue();
    EVP_RAND_CTX* r = EVP_RAND_CTX_new(rand, nullptr);
    EVP_RAND_release(rand);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(EVP_RAND_activate(r, 0, 0, nullptr, 0, nullptr), 1);
    unsigned char out[40];
    // Gives the number of generate calls that one request took, or -1 if it failed. With a limit
    // of 16, 40 bytes take 16 + 16 + 8, so 3.
    auto pieces_of = [&](size_t n) {
        const int before = g_count.generates;
        g_count.largest = 0;
        if (EVP_RAND_produce(r, out, n, 0, 0, nullptr, 0) != 1) return -1;
        return g_count.generates - before;
    };
    ASSERT_EQ(pieces_of(40), 3);
    EXPECT_EQ(pieces_of(40), 3);
    EXPECT_EQ(EVP_RAND_produce(r, out, 0, 0, 0, nullptr, 0), 1);
    // Three requests so far, the empty one included, have cost a single read of the limit.
    EXPECT_EQ(g_count.max_request_reads, 1);

    size_t eight = 8;
    // The parameter refers to the variable eight, which therefore has to live until the call is
    // done. At 8 bytes a piece, 40 bytes take 5.
    VARL_PARAM set[] = {VARL_PARAM_make_size("max_request", &eight), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_RAND_CTX_apply_params(r, set), 1);
    EXPECT_EQ(pieces_of(40), 5);
    EXPECT_EQ(g_count.largest, 8u);
    EXPECT_EQ(g_count.max_request_reads, 2);

    struct Change {
        const char* what;
        std::function<int()> run;
    };
    const Change changes[] = {
        {"deactivate", [&] { return EVP_RAND_deactivate(r); }},
        {"activate", [&] { return EVP_RAND_activate(r, 0, 0, nullptr, 0, nullptr); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // The limit is changed behind the library's back, so only the step under test can make it
        // look again. Reading 20 gives 2 pieces for 40 bytes; a kept 16 would give 3.
        g_count.max_request = 20;
        const int reads = g_count.max_request_reads;
        ASSERT_EQ(c.run(), 1);
        // This also succeeds after a deactivation because cr_generate does not look at the state.
        EXPECT_EQ(pieces_of(40), 2);
        EXPECT_EQ(g_count.max_request_reads, reads + 1);
        g_count.max_request = 16;
        // Applying a null list changes no setting but still drops the kept limit.
        ASSERT_EQ(EVP_RAND_CTX_apply_params(r, nullptr), 1);
        EXPECT_EQ(pieces_of(40), 3);
    }

    // A generator that reports 0 fails each request, the empty one too, and
    // is asked again each time.
    g_count.max_request = 0;
    ASSERT_EQ(EVP_RAND_CTX_apply_params(r, nullptr), 1);
    for (size_t n : {size_t{0}, size_t{5}}) {
        const int reads = g_count.max_request_reads;
        EXPECT_EQ(EVP_RAND_produce(r, out, n, 0, 0, nullptr, 0), 0);
        EXPECT_EQ(take_reason(), EVP_R_UNABLE_TO_GET_MAXIMUM_REQUEST_SIZE);
        EXPECT_EQ(g_count.max_request_reads, reads + 1);
    }
    g_count.max_request = 16;
    // No parameter call is needed this time: the 0 was not kept, so the request itself picks up
    // the 16.
    EXPECT_EQ(pieces_of(40), 3);
    EVP_RAND_CTX_dispose(r);
}

TEST_F(WithCounter, IncompleteTablesAreRefusedAndChildrenKeepTheirParent) {
    EXPECT_EQ(EVP_RAND_obtain(ctx_, "BAD-RAND", nullptr), nullptr);
    ERR_empty_queue();
    EVP_RAND* rand = EVP_RAND_obtain(ctx_, "COUNT-RAND", nullptr);
    ASSERT_NE(rand, nullptr);
    EXPECT_STREQ(EVP_RAND_name_of(rand), "COUNT-RAND");
    EVP_RAND_CTX* parent = EVP_RAND_CTX_new(rand, nullptr);
    EVP_RAND_CTX* child = EVP_RAND_CTX_new(rand, parent);
    EVP_RAND_release(rand);
    ASSERT_NE(child, nullptr);
    EVP_RAND_CTX_dispose(parent);  // the child still holds it
    // The parent's own dispose has freed nothing yet. Disposing of the child drops the last hold
    // on it, and both go together.
    EXPECT_EQ(g_count.frees, 0);
    EVP_RAND_CTX_dispose(child);
    EXPECT_EQ(g_count.frees, 2);
    EXPECT_EQ(EVP_RAND_CTX_new(nullptr, nullptr), nullptr);
}

TEST_F(WithCounter, EachTaskGetsItsOwnGeneratorsAndLosesThemAtDetach) {
    ASSERT_EQ(RAND_set_DRBG_type(ctx_, "COUNT-RAND", "provider=rp", nullptr, nullptr), 1);
    EVP_RAND_CTX* seen[2][2] = {};
    // Both tasks hold their generators at once, so no address is reused.
    std::barrier both_hold(2);
    // The lambda uses EXPECT checks only. An ASSERT would return before the barrier and leave the
    // other task waiting there for good.
    tamzel_test::in_attached_tasks(2, [&](int i) {
        seen[i][0] = RAND_public_generator(ctx_);
        seen[i][1] = RAND_private_generator(ctx_);
        // Asking again in the same task gives the same generator, not a new one.
        EXPECT_EQ(RAND_public_generator(ctx_), seen[i][0]);
        unsigned char b[8];
        EXPECT_EQ(RAND_bytes_ex(ctx_, b, sizeof(b), 0), 1);
        EXPECT_EQ(RAND_priv_bytes_ex(ctx_, b, sizeof(b), 0), 1);
        both_hold.arrive_and_wait();
    });
    for (int i = 0; i < 2; i++) {
        ASSERT_NE(seen[i][0], nullptr);
        EXPECT_NE(seen[i][0], seen[i][1]);
    }
    EXPECT_NE(seen[0][0], seen[1][0]);
    EXPECT_NE(seen[0][1], seen[1][1]);
    // Both tasks' public and private generators went at detach; the
    // primary stays with the context.
    EXPECT_EQ(g_count.frees, 4);
    EVP_RAND_CTX* primary = RAND_get0_primary(ctx_);
    ASSERT_NE(primary, nullptr);
    EXPECT_STREQ(EVP_RAND_name_of(EVP_RAND_CTX_method_of(primary)), "COUNT-RAND");
    // The primary generator exists by now, so the type can no longer be changed and the call fails
    // with reason 103.
    EXPECT_EQ(RAND_set_DRBG_type(ctx_, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(take_reason(), 103);
}

TEST_F(WithCounter, AMissingSeedSourceLeavesNoErrorBehind) {
    // The name is not looked up here, so an unknown one is accepted. It matters only once the
    // primary is created.
    ASSERT_EQ(RAND_set_seed_source_type(ctx_, "NO-SUCH-SEED", nullptr), 1);
    ERR_empty_queue();
    EXPECT_NE(RAND_get0_primary(ctx_), nullptr);  // its entropy comes from the core
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    unsigned char b[32];
    EXPECT_EQ(RAND_bytes_ex(ctx_, b, sizeof(b), 0), 1);
}

// ---- the library's own context ----

TEST(RandLib, DrawsChunksBeyondTheLargestRequest) {
    // One byte more than three times 65536, so the length is no multiple of that size.
    std::vector<unsigned char> big(3 * 65536 + 1), big2(big.size());
    ASSERT_EQ(RAND_bytes_ex(nullptr, big.data(), big.size(), 0), 1);
    ASSERT_EQ(RAND_priv_bytes_ex(nullptr, big2.data(), big2.size(), 0), 1);
    EXPECT_NE(big, big2);
    EXPECT_NE(RAND_public_generator(nullptr), RAND_private_generator(nullptr));
    EXPECT_EQ(RAND_ready(), 1);
    EXPECT_EQ(RAND_collect_entropy(), 1);
}

TEST(RandLib, ShortFormsRefuseNegativeCounts) {
    // The sevens show that a refused call has left the buffer alone.
    unsigned char b[4] = {7, 7, 7, 7};
    // The short forms take a signed count, so a negative one must be refused before it could turn
    // into a huge size.
    EXPECT_EQ(RAND_bytes_default(b, -1), 0);
    EXPECT_EQ(RAND_priv_bytes_default(b, -1), 0);
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(RAND_bytes_default(b, 0), 1);
    EXPECT_EQ(RAND_pseudo_bytes(b, 4), 1);
}

int g_method_calls = 0;
int counting_bytes(unsigned char* buf, int num) {
    g_method_calls++;
    std::memset(buf, 0x42, static_cast<size_t>(num));
    return 1;
}

TEST(RandLib, AReplacementMethodServesEveryCaller) {
    // The library keeps the pointer, as the next check shows, so the table must live as long as it
    // is installed. Only its second entry, the one that delivers bytes, is set.
    static const RAND_FUNCTIONS kMethod = {nullptr, counting_bytes, nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(RAND_install_method(&kMethod), 1);
    EXPECT_EQ(RAND_current_method(), &kMethod);
    unsigned char b[8], key[8];
    EXPECT_EQ(RAND_bytes_ex(nullptr, b, sizeof(b), 128), 1);
    EXPECT_EQ(RAND_priv_bytes_ex(nullptr, b, sizeof(b), 0), 1);
    EXPECT_EQ(RAND_bytes_default(b, 8), 1);
    EXPECT_EQ(DES_make_random_key(key), 1);
    // One call each from the public, private and short forms and from the DES key, so all four
    // reached the replacement.
    EXPECT_EQ(g_method_calls, 4);
    EXPECT_EQ(RAND_ready(), 0);  // no status function
    EXPECT_EQ(RAND_pseudo_bytes(b, 8), -1);
    ERR_empty_queue();
    // A null method brings the built-in one back, and the count staying at 4 confirms that the
    // replacement is no longer called.
    ASSERT_EQ(RAND_install_method(nullptr), 1);
    EXPECT_EQ(RAND_current_method(), RAND_builtin_method());
    EXPECT_EQ(RAND_bytes_ex(nullptr, b, sizeof(b), 0), 1);
    EXPECT_EQ(g_method_calls, 4);
}

TEST(RandLib, AnEngineInstallsItsMethod) {
    static const RAND_FUNCTIONS kMethod = {nullptr, counting_bytes, nullptr, nullptr, nullptr, nullptr};
    ENGINE* e = ENGINE_new();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(RAND_install_engine(e), 0);  // no random method yet
    ASSERT_EQ(ENGINE_assign_rand_method(e, &kMethod), 1);
    ASSERT_EQ(RAND_install_engine(e), 1);
    EXPECT_EQ(RAND_current_method(), &kMethod);
    // The counter is shared with the test above and has to start from 0 here.
    g_method_calls = 0;
    unsigned char b[8];
    EXPECT_EQ(RAND_bytes_ex(nullptr, b, sizeof(b), 0), 1);
    EXPECT_EQ(g_method_calls, 1);
    // The engine is taken out of use before the test releases its own reference.
    ASSERT_EQ(RAND_install_engine(nullptr), 1);
    EXPECT_EQ(RAND_current_method(), RAND_builtin_method());
    ENGINE_release(e);
    ERR_empty_queue();
}

TEST(RandLib, AMethodWithoutBytesAnswersMinusOne) {
    static const RAND_FUNCTIONS kEmpty = {};
    ASSERT_EQ(RAND_install_method(&kEmpty), 1);
    unsigned char b[8];
    // A missing bytes function gives -1 with reason 101, which is distinct from the plain failure
    // value 0.
    EXPECT_EQ(RAND_bytes_ex(nullptr, b, sizeof(b), 0), -1);
    EXPECT_EQ(take_reason(), 101);
    // Installing a null engine also removes a method that was set directly.
    EXPECT_EQ(RAND_install_engine(nullptr), 1);
    EXPECT_EQ(RAND_current_method(), RAND_builtin_method());
    // A method answering -1 is a failure to every caller.
    tamzel_test::FailingRandom failing;
    EXPECT_EQ(DES_make_random_key(b), 0);
}

TEST(RandLib, SeedingReseedsThePrimary) {
    EVP_RAND_CTX* primary = RAND_get0_primary(nullptr);
    ASSERT_NE(primary, nullptr);
    unsigned before = 0, after = 0;
    VARL_PARAM p[] = {VARL_PARAM_make_uint("reseed_counter", &before), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_RAND_CTX_read_params(primary, p), 1);
    const char data[] = "application seed";
    RAND_seed_data(data, sizeof(data));
    RAND_mix(data, sizeof(data), 2.0);
    VARL_PARAM q[] = {VARL_PARAM_make_uint("reseed_counter", &after), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_RAND_CTX_read_params(primary, q), 1);
    // RAND_seed_data and RAND_mix reseed the primary once each, which makes 2.
    EXPECT_EQ(after, before + 2);
    RAND_seed_data(data, 0);  // nothing to add: no reseed
    ASSERT_EQ(EVP_RAND_CTX_read_params(primary, q), 1);
    EXPECT_EQ(after, before + 2);
}

TEST(RandLib, UsableAgainAfterCleanUp) {
    unsigned char b[8];
    ASSERT_EQ(RAND_bytes_default(b, 8), 1);
    // Clean-up is not final: the next request sets the library up again.
    varl_rand_cleanup();
    EXPECT_EQ(RAND_current_method(), RAND_builtin_method());
    EXPECT_EQ(RAND_bytes_default(b, 8), 1);
}

// ---- the "random" configuration module ----

TEST(RandConfig, TheSectionChoosesTheGeneratorAndItsDigest) {
    VARL_LIBRARY_CONTEXT* ctx = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(ctx, nullptr);
    const char text[] =
        "varnel_conf = main\n"
        "[main]\n"
        "random = rand_sect\n"
        "[rand_sect]\n"
        "Random = HASH-DRBG\n"
        "DIGEST = SHA2-512\n"
        "misspelt = 1\n";
    CONF* conf = nullptr;
    // The bad key comes last, so the generator and digest named before it have already taken
    // effect, as the checks below show. "Random" and "DIGEST" also show that the case of a key
    // does not matter.
    EXPECT_LE(tamzel_test::load_conf_modules(conf, text, 0, ctx), 0);  // the misspelt key fails the module
    bool unknown = false;
    // The loop does not stop at the match, because it also has to empty the queue.
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0;)
        if (ERR_LIBRARY_ID(c) == 15 && ERR_REASON_ID(c) == 120) unknown = true;
    EXPECT_TRUE(unknown);
    // The configuration is gone before the primary is created, so the context must have kept the
    // chosen names itself.
    NCONF_destroy(conf);
    EVP_RAND_CTX* primary = RAND_get0_primary(ctx);
    ASSERT_NE(primary, nullptr);
    EXPECT_STREQ(EVP_RAND_name_of(EVP_RAND_CTX_method_of(primary)), "HASH-DRBG");
    char digest[32] = {};
    VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("digest", digest, sizeof(digest)), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_RAND_CTX_read_params(primary, p), 1);
    EXPECT_STREQ(digest, "SHA2-512");
    unsigned char b[16];
    EXPECT_EQ(RAND_bytes_ex(ctx, b, sizeof(b), 0), 1);
    VARL_LIBRARY_CONTEXT_destroy(ctx);
    ERR_empty_queue();
}

// ---- the seed file ----

TEST(RandFile, NamesFromTheEnvironmentAndNoFilesToOpen) {
    amiga::standin::set_var("RANDFILE", nullptr);
    amiga::standin::set_var("HOME", "Work:home");
    char buf[32];
    // "Work:home/.rnd" has 14 characters. A size of 15 is refused and 16 is the smallest accepted.
    EXPECT_EQ(RAND_file_name(buf, 15), nullptr);
    ASSERT_NE(RAND_file_name(buf, 16), nullptr);
    EXPECT_STREQ(buf, "Work:home/.rnd");
    amiga::standin::set_var("RANDFILE", "Work:seed");
    // RANDFILE wins over HOME and is used as it stands, without "/.rnd". Its 9 characters are
    // refused at 10 and accepted at 11.
    EXPECT_EQ(RAND_file_name(buf, 10), nullptr);
    ASSERT_NE(RAND_file_name(buf, 11), nullptr);
    EXPECT_STREQ(buf, "Work:seed");
    amiga::standin::set_var("RANDFILE", nullptr);
    amiga::standin::set_var("HOME", nullptr);
    // Asking for 0 bytes succeeds with 0 and no error, while 1024 bytes from the same name fail
    // with reason 121.
    EXPECT_EQ(RAND_load_file("Work:seed", 0), 0);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    EXPECT_EQ(RAND_load_file("Work:seed", 1024), -1);
    EXPECT_EQ(take_reason(), 121);
    EXPECT_EQ(RAND_write_file("Work:seed"), -1);
    EXPECT_EQ(take_reason(), 121);
}

}  // namespace
