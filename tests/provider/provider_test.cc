/*
 * Checks the life of a provider within a library context: which ones are active, how opens and
 * closes are counted, and when teardown runs. Most tests go through the fixture's context and
 * compare the set of active names before and after an open or close. A small provider made of the
 * tp_ functions shows what the library passes on to a provider; its answers come from g_test_ctx
 * and g_reasons, which a test must set before it opens that provider. The last tests cover the
 * core's own functions, the operation bits and the child callbacks.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/providers.h"
#include "internal/err.h"
#include "internal/provider.h"

namespace {

// Gives each test a new context, so activations and registered providers do not carry over from
// one test to the next.
class ProviderTest : public testing::Test {
protected:
    void SetUp() override {
        ctx_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(ctx_, nullptr);
        ERR_empty_queue();
    }
    void TearDown() override {
        // Destroys whatever ctx_ holds by now; a test that destroys the context itself has to put
        // a new one here.
        VARL_LIBRARY_CONTEXT_destroy(ctx_);
        ERR_empty_queue();
    }
    // A set, so the order in which the providers are walked does not matter.
    std::set<std::string> active() { return tamzel_test::active_providers(ctx_); }
    VARL_LIBRARY_CONTEXT* ctx_ = nullptr;
};

using Names = std::set<std::string>;

// Nothing is opened here: asking for the active providers is enough to bring up "default".
TEST_F(ProviderTest, FallbackOnlyWhenNoneWasActivated) {
    EXPECT_EQ(active(), Names{"default"});
    EXPECT_EQ(VARL_PROVIDER_is_usable(ctx_, "default"), 1);
    EXPECT_EQ(VARL_PROVIDER_is_usable(ctx_, "legacy"), 0);
}

TEST_F(ProviderTest, OpeningStopsTheFallback) {
    VARL_PROVIDER* legacy = VARL_PROVIDER_open(ctx_, "legacy");
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(active(), Names{"legacy"});
    EXPECT_EQ(VARL_PROVIDER_is_usable(ctx_, "default"), 0);
    EXPECT_EQ(VARL_PROVIDER_close(legacy), 1);
    // The fallback does not return once the last provider is closed; an explicit open has turned
    // it off for this context.
    EXPECT_EQ(active(), Names{});
}

TEST_F(ProviderTest, OpenKeepingFallbacks) {
    // The last argument keeps the fallback, so "default" is active beside "legacy"; a plain open
    // would leave "legacy" alone.
    VARL_PROVIDER* legacy = VARL_PROVIDER_open_ex(ctx_, "legacy", 1);
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(active(), (Names{"default", "legacy"}));
    VARL_PROVIDER_close(legacy);
}

TEST_F(ProviderTest, UnknownNameFailsInit) {
    EXPECT_EQ(VARL_PROVIDER_open(ctx_, "nosuch"), nullptr);
    const char* data = nullptr;
    int flags = 0;
    uint32_t code = ERR_peek_newest_with_data(&data, &flags);
    EXPECT_EQ(ERR_LIBRARY_ID(code), ERR_LIB_CRYPTO);
    EXPECT_EQ(static_cast<uint32_t>(ERR_REASON_ID(code)), ERR_R_INIT_FAIL & 0x7fffff);
    EXPECT_STREQ(data, "name=nosuch");
}

// Both opens give the same object with a count of 2. The first close brings it to 1, so the
// pointer is still active and can be queried; the second ends the activation.
TEST_F(ProviderTest, OpeningTwiceCountsActivations) {
    VARL_PROVIDER* a = VARL_PROVIDER_open(ctx_, "default");
    VARL_PROVIDER* b = VARL_PROVIDER_open(ctx_, "default");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(varl_provider_activation_count(a), 2);
    VARL_PROVIDER_close(b);
    EXPECT_EQ(varl_provider_is_activated(a), 1);
    VARL_PROVIDER_close(a);
    EXPECT_EQ(active(), Names{});
}

// A test provider with its own functions.
struct TestCtx {
    // Raised by tp_teardown. Tests read it to see when, and how often, the library lets the
    // provider go.
    int teardowns = 0;
    // The result tp_self_test hands back; a test sets 0 to make the self-test fail.
    int self_test = 1;
};
TestCtx g_test_ctx;
// Borrowed, not owned: it points at an array on a test's stack. Each test that registers tp_init
// sets it again, because the array of an earlier test is gone by then. Null means no table.
const ERR_TEXT_PAIR* g_reasons = nullptr;

void tp_teardown(void* c) { static_cast<TestCtx*>(c)->teardowns++; }
int tp_self_test(void* c) { return static_cast<TestCtx*>(c)->self_test; }
const ERR_TEXT_PAIR* tp_reasons(void*) { return g_reasons; }
int tp_caps(void*, const char* cap, VARL_CALLBACK, void*) { return std::string(cap) == "yes-cap" ? 1 : 0; }

// Entries are found by id and the list ends at id 0. The casts drop the real signatures, so each
// function must match the type that the library casts back to for its id.
const VARL_DISPATCH_ENTRY kTestDispatch[] = {
    {VARL_FUNC_PROVIDER_TEARDOWN, reinterpret_cast<void (*)(void)>(&tp_teardown)},
    {VARL_FUNC_PROVIDER_SELF_TEST, reinterpret_cast<void (*)(void)>(&tp_self_test)},
    {VARL_FUNC_PROVIDER_GET_REASON_STRINGS, reinterpret_cast<void (*)(void)>(&tp_reasons)},
    {VARL_FUNC_PROVIDER_GET_CAPABILITIES, reinterpret_cast<void (*)(void)>(&tp_caps)},
    {0, nullptr},
};

// Hands out the static table and the global context themselves, which is why the test below can
// compare the provider's context and dispatch by address.
int tp_init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out, void** provctx) {
    *out = kTestDispatch;
    *provctx = &g_test_ctx;
    return 1;
}

TEST_F(ProviderTest, RegisteredTestProvider) {
    g_test_ctx = {};
    // Must live as long as the provider may ask for its reasons, which here includes the
    // destruction of the context further down.
    const ERR_TEXT_PAIR reasons[] = {{1, "first reason"}, {0, nullptr}};
    g_reasons = reasons;
    ASSERT_EQ(VARL_PROVIDER_add_builtin(ctx_, "test", &tp_init), 1);
    EXPECT_EQ(VARL_PROVIDER_add_builtin(ctx_, nullptr, &tp_init), 0);
    VARL_PROVIDER* p = VARL_PROVIDER_open(ctx_, "test");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(VARL_PROVIDER_own_context(p), &g_test_ctx);
    EXPECT_EQ(VARL_PROVIDER_own_dispatch(p), kTestDispatch);
    EXPECT_EQ(VARL_PROVIDER_capabilities(p, "yes-cap", nullptr, nullptr), 1);
    EXPECT_EQ(VARL_PROVIDER_capabilities(p, "no-cap", nullptr, nullptr), 0);
    EXPECT_EQ(VARL_PROVIDER_run_self_test(p), 1);
    g_test_ctx.self_test = 0;
    EXPECT_EQ(VARL_PROVIDER_run_self_test(p), 0);
    EXPECT_EQ(active(), Names{"test"});
    EXPECT_EQ(VARL_PROVIDER_close(p), 1);
    EXPECT_EQ(g_test_ctx.teardowns, 0);  // the store still holds it
    // Destroying the context drops the store's hold, and teardown runs exactly once. A new context
    // takes its place so that TearDown does not destroy the old one twice.
    VARL_LIBRARY_CONTEXT_destroy(ctx_);
    ctx_ = VARL_LIBRARY_CONTEXT_create();
    EXPECT_EQ(g_test_ctx.teardowns, 1);
}

// The stored bit goes through three states: set to 1, still 1 after a self-test that passes, and 0
// after one that fails.
TEST_F(ProviderTest, FailedSelfTestForgetsTheOperationBits) {
    g_test_ctx = {};
    g_reasons = nullptr;
    ASSERT_EQ(VARL_PROVIDER_add_builtin(ctx_, "test", &tp_init), 1);
    VARL_PROVIDER* p = VARL_PROVIDER_open(ctx_, "test");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(varl_provider_set_operation_bit(p, VARL_OP_DIGEST), 1);
    // Starts at a value the call does not give, so a result that was never written would show.
    int stored = -1;
    EXPECT_EQ(VARL_PROVIDER_run_self_test(p), 1);
    ASSERT_EQ(varl_provider_test_operation_bit(p, VARL_OP_DIGEST, &stored), 1);
    EXPECT_EQ(stored, 1);
    // Its algorithms are put in the stores again on the next fetch.
    g_test_ctx.self_test = 0;
    EXPECT_EQ(VARL_PROVIDER_run_self_test(p), 0);
    ASSERT_EQ(varl_provider_test_operation_bit(p, VARL_OP_DIGEST, &stored), 1);
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(VARL_PROVIDER_close(p), 1);
}

TEST_F(ProviderTest, ClosingNothingFails) { EXPECT_EQ(VARL_PROVIDER_close(nullptr), 0); }

TEST_F(ProviderTest, ReasonCodesWithLibraryBitsFailInit) {
    g_test_ctx = {};
    // A provider's table may hold bare reason numbers. This entry already has a library number
    // packed in, so the open is refused.
    const ERR_TEXT_PAIR reasons[] = {{ERR_PACK_CODE(ERR_LIB_EVP, 1), "bad"}, {0, nullptr}};
    g_reasons = reasons;
    ASSERT_EQ(VARL_PROVIDER_add_builtin(ctx_, "test", &tp_init), 1);
    EXPECT_EQ(VARL_PROVIDER_open(ctx_, "test"), nullptr);
    // tp_init had succeeded before the reasons were looked at, so the failed open still has to
    // tear the provider down, once.
    EXPECT_EQ(g_test_ctx.teardowns, 1);
}

int bare_init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out, void** provctx) {
    // Static, because the library keeps using the table after this function returns.
    static const VARL_DISPATCH_ENTRY kNone[] = {{0, nullptr}};
    *out = kNone;
    *provctx = nullptr;
    return 1;
}

// Shows the answer for each function a provider leaves out. Capabilities and self-test count as
// success (1), reading parameters fails (0), and parameter types and algorithms are null.
TEST_F(ProviderTest, BuiltinWithoutFunctions) {
    ASSERT_EQ(VARL_PROVIDER_add_builtin(ctx_, "bare", &bare_init), 1);
    VARL_PROVIDER* p = VARL_PROVIDER_open(ctx_, "bare");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(VARL_PROVIDER_capabilities(p, "anything", nullptr, nullptr), 1);
    EXPECT_EQ(VARL_PROVIDER_run_self_test(p), 1);
    EXPECT_EQ(VARL_PROVIDER_param_types(p), nullptr);
    EXPECT_EQ(VARL_PROVIDER_read_params(p, nullptr), 0);
    EXPECT_EQ(VARL_PROVIDER_algorithms(p, VARL_OP_DIGEST, nullptr), nullptr);
    VARL_PROVIDER_close(p);
}

TEST_F(ProviderTest, CoreParameters) {
    VARL_PROVIDER* p = VARL_PROVIDER_open(ctx_, "default");
    ASSERT_NE(p, nullptr);
    using ReadParams = int (*)(const VARL_CORE_HANDLE*, VARL_PARAM*);
    ReadParams read = nullptr;
    // The core hands its functions to providers as a list ended by id 0; the test looks up the
    // parameter reader the way a provider would.
    for (const VARL_DISPATCH_ENTRY* d = varl_core_dispatch; d->function_id; d++)
        if (d->function_id == VARL_FUNC_CORE_GET_PARAMS) read = reinterpret_cast<ReadParams>(d->function);
    ASSERT_NE(read, nullptr);
    // The "x" values tell a pointer that was set to null from one that was never touched.
    const char *version = "x", *name = "x", *module = "x";
    VARL_PARAM params[] = {
        {"varnel-version", VARL_PARAM_UTF8_PTR, &version, 0, VARL_PARAM_UNMODIFIED},
        {"provider-name", VARL_PARAM_UTF8_PTR, &name, 0, VARL_PARAM_UNMODIFIED},
        {"module-filename", VARL_PARAM_UTF8_PTR, &module, 0, VARL_PARAM_UNMODIFIED},
        {nullptr, 0, nullptr, 0, 0},
    };
    ERR_empty_queue();
    EXPECT_EQ(read(p, params), 1);
    EXPECT_STREQ(version, "3.0.6");
    EXPECT_STREQ(name, "default");
    // A built-in provider has no module file. The read as a whole still returns 1, but a
    // null-parameter error is left as the newest in the queue.
    EXPECT_EQ(module, nullptr);
    uint32_t code = ERR_peek_newest_code();
    EXPECT_EQ(static_cast<uint32_t>(ERR_REASON_ID(code)), ERR_R_PASSED_NULL_PARAMETER & 0x7fffff);
    VARL_PROVIDER_close(p);
}

// Bits 20 and 21 are neighbours, so this also shows that setting one does not spill into the
// other. A null result pointer is refused with 0.
TEST_F(ProviderTest, OperationBits) {
    VARL_PROVIDER* p = VARL_PROVIDER_open(ctx_, "default");
    ASSERT_NE(p, nullptr);
    int r = -1;
    ASSERT_EQ(varl_provider_test_operation_bit(p, 21, &r), 1);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(varl_provider_set_operation_bit(p, 21), 1);
    ASSERT_EQ(varl_provider_test_operation_bit(p, 21, &r), 1);
    EXPECT_EQ(r, 1);
    ASSERT_EQ(varl_provider_test_operation_bit(p, 20, &r), 1);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(varl_provider_test_operation_bit(p, 1, nullptr), 0);
    VARL_PROVIDER_close(p);
}

// Child callback records see every activated provider and later ones.
struct Seen {
    // Sets of names, so a callback that ran twice for one provider would not show here.
    std::set<std::string> created, removed;
    std::string props;
};

// Registering calls create at once for what is already active ("default"), and later opens call it
// again. The lambdas capture nothing, so they convert to plain function pointers; their state
// travels through the last argument.
TEST_F(ProviderTest, ChildRecordsSeeProvidersAddedLater) {
    VARL_PROVIDER* owner = VARL_PROVIDER_open(ctx_, "default");
    ASSERT_NE(owner, nullptr);
    Seen seen;
    auto create = [](const VARL_CORE_HANDLE* p, void* d) {
        static_cast<Seen*>(d)->created.insert(VARL_PROVIDER_name_of(p));
        return 1;
    };
    auto remove = [](const VARL_CORE_HANDLE* p, void* d) {
        static_cast<Seen*>(d)->removed.insert(VARL_PROVIDER_name_of(p));
        return 1;
    };
    auto props = [](const char* t, void* d) {
        static_cast<Seen*>(d)->props = t;
        return 1;
    };
    ASSERT_EQ(varl_provider_register_child_cbs(owner, create, remove, props, &seen), 1);
    EXPECT_EQ(seen.created, Names{"default"});
    VARL_PROVIDER* legacy = VARL_PROVIDER_open(ctx_, "legacy");
    EXPECT_EQ(seen.created, (Names{"default", "legacy"}));
    EXPECT_EQ(varl_provider_broadcast_global_properties(ctx_, "fips=yes"), 1);
    EXPECT_EQ(seen.props, "fips=yes");
    VARL_PROVIDER_close(legacy);
    EXPECT_EQ(seen.removed, Names{"legacy"});
    // Deregistering stops the calls, as the open of "base" shows. It must come before seen goes
    // out of scope, since the callbacks write to it.
    varl_provider_deregister_child_cbs(owner);
    VARL_PROVIDER* base = VARL_PROVIDER_open(ctx_, "base");
    EXPECT_EQ(seen.created.count("base"), 0u);
    VARL_PROVIDER_close(base);
    VARL_PROVIDER_close(owner);
}

}  // namespace
