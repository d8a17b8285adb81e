/*
 * Fetching is exercised end to end here: a built-in provider answers queries with algorithm
 * tables, the evp_fetch functions turn rows into TestMethod objects through three callbacks, and
 * the tests check which row was chosen. The description in a row tells which one a method came
 * from. Counters of table queries and constructions, shared by the tests, show whether a result
 * was cached or built again; the fetch fixture zeroes them before its tests. Later parts check a
 * context's default property query, first alone and then while several threads select methods
 * under it. A fetched method carries a reference that the test gives back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/core.h"
#include "internal/err.h"
#include "internal/namemap.h"
#include "internal/property.h"
#include "support/opener.h"
#include "test_method.h"
#include "varnel/evp.h"

namespace {

using fetch_test::free_method;
using fetch_test::g_constructed;
using fetch_test::g_fail_construct;
using fetch_test::new_method;
using fetch_test::TestMethod;
using fetch_test::up_ref;

// Counts calls of tp_query for whatever operation is asked, so an unchanged value across a fetch
// proves that this provider's tables were not consulted.
int g_table_queries = 0;
// Handed out by tp_query as its no-store answer; a test sets it to 1 before its first fetch.
int g_no_store = 0;

// Holds only the terminating entry. Rows can share it because the tests compare row descriptions
// and never run an algorithm.
const VARL_DISPATCH_ENTRY kNoFunctions[] = {{0, nullptr}};
// The first two rows carry the same names and differ only in the fips property, so the property
// query alone decides between them. Each description is unique to let a test see which row won.
// Three rows before the null terminator is where the expected construction count of 3 comes from.
const VARL_ALGORITHM_ROW kDigests[] = {
    {"TESTHASH-256:TH256:1.2.3.4", "provider=tp,fips=yes", kNoFunctions, "first"},
    {"TESTHASH-256:TH256:1.2.3.4", "provider=tp,fips=no", kNoFunctions, "second"},
    {"TESTHASH-512", "provider=tp", kNoFunctions, "third"},
    {nullptr, nullptr, nullptr, nullptr},
};
// A second operation with its own table: digest fetches leave this row unbuilt, which the
// failing-constructor test relies on.
const VARL_ALGORITHM_ROW kCiphers[] = {
    {"TESTCIPHER", "provider=tp", kNoFunctions, "cipher"},
    {nullptr, nullptr, nullptr, nullptr},
};

// The counter goes up before the operation is looked at, so a query that ends in a null table
// counts too.
const VARL_ALGORITHM_ROW* tp_query(void*, int op, int* no_store) {
    g_table_queries++;
    *no_store = g_no_store;
    if (op == VARL_OP_DIGEST) return kDigests;
    if (op == VARL_OP_CIPHER) return kCiphers;
    return nullptr;
}

const VARL_DISPATCH_ENTRY kTpDispatch[] = {
    {VARL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)(void)>(&tp_query)},
    {0, nullptr},
};

// The dispatch table is a template argument, not a runtime one, because an init function has a
// fixed signature with no room for it. Each instantiation is thus a distinct plain function for
// one provider. The provider context stays null since the query functions ignore theirs.
template <const VARL_DISPATCH_ENTRY* Dispatch>
int provider_init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out,
                  void** provctx) {
    *out = Dispatch;
    *provctx = nullptr;
    return 1;
}
constexpr auto tp_init = &provider_init<kTpDispatch>;

class FetchTest : public testing::Test {
protected:
    // The error queue is emptied last, so errors left by creating the context or opening the
    // provider cannot be mistaken for those of the fetch under test.
    void SetUp() override {
        g_constructed = g_table_queries = 0;
        g_fail_construct = false;
        g_no_store = 0;
        ctx_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(ctx_, nullptr);
        ASSERT_EQ(VARL_PROVIDER_add_builtin(ctx_, "tp", tp_init), 1);
        prov_ = VARL_PROVIDER_open(ctx_, "tp");
        ASSERT_NE(prov_, nullptr);
        ERR_empty_queue();
    }
    // The provider handle goes back before the context it was opened in is destroyed; keep this
    // order.
    void TearDown() override {
        VARL_PROVIDER_close(prov_);
        VARL_LIBRARY_CONTEXT_destroy(ctx_);
        ERR_empty_queue();
    }
    // The caller owns one reference to a non-null result and must pass it to free_method. Only
    // digests are fetched here; tests of other operations call evp_fetch_method directly.
    TestMethod* fetch(const char* name, const char* q) {
        return static_cast<TestMethod*>(
            evp_fetch_method(ctx_, VARL_OP_DIGEST, name, q, &new_method, &up_ref, &free_method));
    }
    VARL_LIBRARY_CONTEXT* ctx_ = nullptr;
    VARL_PROVIDER* prov_ = nullptr;
};

// The name starts with number 0, meaning unknown, and gets its number while the provider's rows
// are being constructed. With no query both TESTHASH-256 rows qualify, and the earlier one in the
// table wins. All three names of the row end up with one number, whichever of them was asked for,
// and in any case.
TEST_F(FetchTest, UnknownNameInAFreshContextIsRegisteredByConstruction) {
    NAME_MAP* map = varl_namemap_of_ctx(ctx_);
    EXPECT_EQ(varl_namemap_lookup(map, "th256"), 0);
    TestMethod* m = fetch("th256", nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->row->algorithm_description, "first");
    EXPECT_EQ(m->name_id, varl_namemap_lookup(map, "TESTHASH-256"));
    EXPECT_EQ(varl_namemap_lookup(map, "1.2.3.4"), m->name_id);
    EXPECT_EQ(m->prov, prov_);
    EXPECT_EQ(g_constructed, 3);  // every digest row once
    free_method(m);
}

// The query text alone varies. A query that both rows satisfy, such as provider=tp, falls to the
// first row, while fips=no rules that row out. The optional form ?fips=no still steers the choice
// to the second row, and -fips does not exclude the fips=yes row.
TEST_F(FetchTest, QueriesChooseRows) {
    const std::pair<const char*, const char*> rows[] = {
        {nullptr, "first"},     {"fips=yes", "first"},   {"fips=no", "second"},
        {"?fips=no", "second"}, {"provider=tp", "first"}, {"-fips", "first"},
    };
    for (auto [q, want] : rows) {
        TestMethod* m = fetch("TESTHASH-256", q);
        ASSERT_NE(m, nullptr) << (q ? q : "(none)");
        EXPECT_STREQ(m->row->algorithm_description, want) << (q ? q : "(none)");
        free_method(m);
    }
}

TEST_F(FetchTest, SecondFetchComesFromTheCache) {
    TestMethod* a = fetch("TESTHASH-512", "provider=tp");
    ASSERT_NE(a, nullptr);
    // Snapshots taken after the first fetch; equality after the second one shows that neither a
    // table query nor a construction took place.
    int queries = g_table_queries, built = g_constructed;
    uint32_t cached = varl_method_store_cache_entries(evp_fetch_store(ctx_));
    EXPECT_EQ(cached, 1u);
    TestMethod* b = fetch("TESTHASH-512", "provider=tp");
    // Both fetches give the same object, yet each holds its own reference, hence the two releases
    // below.
    EXPECT_EQ(a, b);
    EXPECT_EQ(g_table_queries, queries);  // no table asked again
    EXPECT_EQ(g_constructed, built);
    EXPECT_EQ(varl_method_store_cache_entries(evp_fetch_store(ctx_)), 1u);
    free_method(a);
    free_method(b);
}

// Peeking leaves the entry in the queue, so a test that provokes several errors empties the queue
// between them. The text set through data belongs to the queued error and has to be read before
// that.
uint32_t newest(const char** data) {
    int flags = 0;
    return ERR_peek_newest_with_data(data, &flags);
}

TEST_F(FetchTest, UnsupportedAndFetchFailed) {
    EXPECT_EQ(fetch("NOSUCH", nullptr), nullptr);
    const char* data = nullptr;
    uint32_t code = newest(&data);
    EXPECT_EQ(ERR_LIBRARY_ID(code), ERR_LIB_EVP);
    // The mask cuts the constant to its low 23 bits, the part that is compared with the reason
    // taken from the code.
    EXPECT_EQ(static_cast<uint32_t>(ERR_REASON_ID(code)), ERR_R_UNSUPPORTED & 0x7fffff);
    // NOSUCH appears in no table, so it never got a number and is reported with 0; a missing query
    // is printed as <null>.
    EXPECT_STREQ(data, "Non-default library context, Algorithm (NOSUCH : 0), Properties (<null>)");
    ERR_empty_queue();
    EXPECT_EQ(fetch("TESTHASH-256", "provider=other"), nullptr);
    code = newest(&data);
    EXPECT_EQ(static_cast<uint32_t>(ERR_REASON_ID(code)), ERR_R_UNSUPPORTED & 0x7fffff);
    // This name is known, unlike NOSUCH: walking the tables registered it, and only the properties
    // failed to match. Its number depends on registration order, so it is looked up instead of
    // written out.
    int id = varl_namemap_lookup(varl_namemap_of_ctx(ctx_), "TESTHASH-256");
    EXPECT_EQ(std::string(data), "Non-default library context, Algorithm (TESTHASH-256 : " + std::to_string(id) +
                                     "), Properties (provider=other)");
    // A constructor that fails.
    ERR_empty_queue();
    // The cipher operation is used because the fetches above dealt with digests only; its row
    // still has to be constructed, so the failing constructor is really reached. The reason then
    // is a failed fetch, not an unsupported algorithm.
    g_fail_construct = true;
    EXPECT_EQ(evp_fetch_method(ctx_, VARL_OP_CIPHER, "TESTCIPHER", nullptr, &new_method, &up_ref, &free_method),
              nullptr);
    code = newest(&data);
    EXPECT_EQ(static_cast<uint32_t>(ERR_REASON_ID(code)), ERR_R_FETCH_FAILED & 0x7fffff);
}

// A null context stands for the global default one, which the message names differently from a
// context made by the caller. The provider opened by the fixture plays no part.
TEST_F(FetchTest, GlobalDefaultContextLabel) {
    EXPECT_EQ(evp_fetch_method(nullptr, VARL_OP_DIGEST, "NOSUCH-GLOBAL", nullptr, &new_method, &up_ref, &free_method),
              nullptr);
    const char* data = nullptr;
    uint32_t code = newest(&data);
    EXPECT_EQ(static_cast<uint32_t>(ERR_REASON_ID(code)), ERR_R_UNSUPPORTED & 0x7fffff);
    EXPECT_STREQ(data, "Global default library context, Algorithm (NOSUCH-GLOBAL : 0), Properties (<null>)");
}

// Copies the description out of the row, so the collected list does not depend on the method
// staying alive after the walk.
void collect(void* m, void* arg) {
    static_cast<std::vector<std::string>*>(arg)->push_back(static_cast<TestMethod*>(m)->row->algorithm_description);
}

// Methods are handed over in table order, and the second walk must give the same list without
// constructing anything. Duplicate storing would show up as more than three entries.
TEST_F(FetchTest, EachWalksTablesOnce) {
    std::vector<std::string> seen;
    evp_fetch_each(ctx_, VARL_OP_DIGEST, &collect, &seen, &new_method, &up_ref, &free_method);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "third"}));
    int queries = g_table_queries;
    seen.clear();
    evp_fetch_each(ctx_, VARL_OP_DIGEST, &collect, &seen, &new_method, &up_ref, &free_method);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(g_constructed, 3);
    EXPECT_GE(g_table_queries, queries);  // asked, but not stored again
}

// With no-store set nothing survives a fetch, so the same request yields a different object and
// builds the whole table anew: if the first fetch constructs 3 methods, the count after the second
// is 6.
TEST_F(FetchTest, ProvidersThatAskNotToBeStored) {
    g_no_store = 1;
    TestMethod* a = fetch("TESTHASH-512", nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->refs, 1);  // only the caller's: the temporary store is gone, nothing cached
    int built = g_constructed;
    TestMethod* b = fetch("TESTHASH-512", nullptr);
    EXPECT_NE(b, a);  // walked again into a new temporary store
    EXPECT_EQ(g_constructed, 2 * built);
    free_method(a);
    free_method(b);
}

// A provider that always asks not to be stored, walked before "tp".
const VARL_ALGORITHM_ROW kNsDigests[] = {
    {"TESTHASH-512", "provider=ns", kNoFunctions, "ns"},
    {nullptr, nullptr, nullptr, nullptr},
};

// The no-store answer is constant here and does not follow g_no_store, so this provider can be
// paired with one whose methods are kept.
const VARL_ALGORITHM_ROW* ns_query(void*, int op, int* no_store) {
    *no_store = 1;
    return op == VARL_OP_DIGEST ? kNsDigests : nullptr;
}

const VARL_DISPATCH_ENTRY kNsDispatch[] = {
    {VARL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)(void)>(&ns_query)},
    {0, nullptr},
};

// Ignores the method and its number; arg points to the int that is counted up.
void count_method(int, void*, void* arg) { ++*static_cast<int*>(arg); }

// The no-store wish of one provider must not spill over to the next one in the same walk. The test
// builds its own context because it needs two providers opened in a chosen order.
TEST(FetchMixedProviders, StoredProviderAfterANoStoreOneKeepsItsMethods) {
    g_no_store = 0;
    VARL_LIBRARY_CONTEXT* ctx = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(VARL_PROVIDER_add_builtin(ctx, "aaa-ns", &provider_init<kNsDispatch>), 1);
    ASSERT_EQ(VARL_PROVIDER_add_builtin(ctx, "tp", tp_init), 1);
    VARL_PROVIDER* ns = VARL_PROVIDER_open(ctx, "aaa-ns");
    VARL_PROVIDER* tp = VARL_PROVIDER_open(ctx, "tp");
    ASSERT_NE(ns, nullptr);
    ASSERT_NE(tp, nullptr);
    // The first round fills the store and the second finds it filled. The count must be 3 both
    // times: fewer would mean that tp's rows were lost with the temporary store, more that rows
    // were added twice or that the row of the other provider got in.
    for (int round = 0; round < 2; round++) {
        auto* m = static_cast<TestMethod*>(
            evp_fetch_method(ctx, VARL_OP_DIGEST, "TESTHASH-512", "provider=tp", &new_method, &up_ref, &free_method));
        ASSERT_NE(m, nullptr) << round;
        EXPECT_STREQ(m->row->algorithm_description, "third");
        free_method(m);
        // tp's rows live in the context's store; the no-store provider's do not.
        int stored = 0;
        varl_method_store_each(evp_fetch_store(ctx), &count_method, &stored);
        EXPECT_EQ(stored, 3) << round;
    }
    // Not being stored does not make an algorithm unreachable; a query naming its provider still
    // gets the method.
    auto* m = static_cast<TestMethod*>(
        evp_fetch_method(ctx, VARL_OP_DIGEST, "TESTHASH-512", "provider=ns", &new_method, &up_ref, &free_method));
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->row->algorithm_description, "ns");
    free_method(m);
    VARL_PROVIDER_close(tp);
    VARL_PROVIDER_close(ns);
    VARL_LIBRARY_CONTEXT_destroy(ctx);
    ERR_empty_queue();
}

TEST_F(FetchTest, FromOneProvider) {
    TestMethod* m = static_cast<TestMethod*>(
        evp_fetch_method_from_provider(prov_, VARL_OP_DIGEST, "TESTHASH-512", nullptr, &new_method, &up_ref,
                                       &free_method));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->prov, prov_);
    free_method(m);
    // The number exists because the fetch above registered the name. Fetching by number then needs
    // no name at all and arrives at the same row.
    int id = varl_namemap_lookup(varl_namemap_of_ctx(ctx_), "TESTHASH-512");
    m = static_cast<TestMethod*>(
        evp_fetch_method_by_number(ctx_, VARL_OP_DIGEST, id, nullptr, &new_method, &up_ref, &free_method));
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->row->algorithm_description, "third");
    free_method(m);
}

void add_to_set(const char* name, void* arg) { static_cast<std::set<std::string>*>(arg)->insert(name); }

TEST_F(FetchTest, NamesOfAFetchedMethod) {
    TestMethod* m = fetch("TH256", nullptr);
    ASSERT_NE(m, nullptr);
    // Names match when they lead to the same number: a different spelling in case is accepted,
    // while another algorithm's name and an unknown name are both refused.
    EXPECT_EQ(evp_name_matches(prov_, m->name_id, nullptr, "testhash-256"), 1);
    EXPECT_EQ(evp_name_matches(prov_, m->name_id, nullptr, "TESTHASH-512"), 0);
    EXPECT_EQ(evp_name_matches(prov_, m->name_id, nullptr, "NOT-A-NAME"), 0);
    std::set<std::string> names;
    EXPECT_EQ(evp_each_name(prov_, m->name_id, &add_to_set, &names), 1);
    EXPECT_EQ(names, (std::set<std::string>{"TESTHASH-256", "TH256", "1.2.3.4"}));
    free_method(m);
    // Without a provider the legacy name gives the number, in the default context.
    int n = varl_namemap_add_names(varl_namemap_of_ctx(nullptr), 0, "TZ-LEGACY:TZ-LEGACY-ALIAS", ':');
    // The number belongs to the default context's map, not to the fixture's. With 0 as number the
    // legacy name is looked up to obtain one; with n given, TH256 has to fail because it is not a
    // name of n.
    ASSERT_GT(n, 0);
    EXPECT_EQ(evp_name_matches(nullptr, 0, "TZ-LEGACY", "tz-legacy-alias"), 1);
    EXPECT_EQ(evp_name_matches(nullptr, n, "TZ-LEGACY", "TH256"), 0);
    // Two unknown names are not one algorithm.
    EXPECT_EQ(evp_name_matches(nullptr, 0, "TZ-UNKNOWN-1", "TZ-UNKNOWN-2"), 0);
}

// The first argument is shifted up by 8 bits and the operation fills the low byte: (1, 1) gives
// 0x100 + 1 = 0x101, and the largest pair, 0x7fffff and 255, gives 0x7fffffff, which still fits a
// positive 32-bit int. Anything outside 1 to 0x7fffff or 1 to 255 yields 0, since an operation of
// 256 would run into the bits of the first argument.
TEST(MethodId, Ranges) {
    EXPECT_EQ(evp_method_id(1, 1), 0x101u);
    EXPECT_EQ(evp_method_id(0x7fffff, 255), 0x7fffffffu);
    EXPECT_EQ(evp_method_id(0, 1), 0u);
    EXPECT_EQ(evp_method_id(0x800000, 1), 0u);
    EXPECT_EQ(evp_method_id(1, 0), 0u);
    EXPECT_EQ(evp_method_id(1, 256), 0u);
}

}  // namespace

namespace {

// Needs a context but no provider, as only the text of the default query is examined.
class DefaultQueryTest : public testing::Test {
protected:
    void SetUp() override {
        ctx_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override { VARL_LIBRARY_CONTEXT_destroy(ctx_); }
    std::string text() {
        char* t = evp_get_global_properties_str(ctx_, 0);
        std::string s = t ? t : "<none>";
        CRYPTO_mem_release(t, __FILE__, __LINE__);
        return s;
    }
    VARL_LIBRARY_CONTEXT* ctx_ = nullptr;
};

// The switch edits only the fips part of the query. Turning it off leaves -fips instead of
// removing the term, turning it on puts fips=yes back, and merging provider=tp afterwards keeps
// the fips term in front.
TEST_F(DefaultQueryTest, FipsRequiredFollowsTheQuery) {
    EXPECT_EQ(text(), "");
    ASSERT_EQ(EVP_install_default_properties(ctx_, "fips=yes"), 1);
    EXPECT_EQ(EVP_default_properties_fips_required(ctx_), 1);
    ASSERT_EQ(EVP_default_properties_require_fips(ctx_, 0), 1);
    EXPECT_EQ(text(), "-fips");
    EXPECT_EQ(EVP_default_properties_fips_required(ctx_), 0);
    ASSERT_EQ(EVP_default_properties_require_fips(ctx_, 1), 1);
    EXPECT_EQ(text(), "fips=yes");
    ASSERT_EQ(evp_default_properties_merge(ctx_, "provider=tp", 0), 1);
    EXPECT_EQ(text(), "fips=yes,provider=tp");
}

// The doubled comma leaves an empty term and makes the parse fail. The previous query has to stay
// in force then, while a null text is a valid request that clears it.
TEST_F(DefaultQueryTest, BadTextKeepsTheOldQuery) {
    ASSERT_EQ(EVP_install_default_properties(ctx_, "provider=tp"), 1);
    ERR_empty_queue();
    EXPECT_EQ(EVP_install_default_properties(ctx_, "provider=tp,,"), 0);
    uint32_t code = ERR_peek_newest_code();
    EXPECT_EQ(ERR_LIBRARY_ID(code), ERR_LIB_EVP);
    EXPECT_EQ(ERR_REASON_ID(code), EVP_R_DEFAULT_QUERY_PARSE_ERROR);
    EXPECT_EQ(text(), "provider=tp");
    ASSERT_EQ(EVP_install_default_properties(ctx_, nullptr), 1);
    EXPECT_EQ(text(), "");
    ERR_empty_queue();
}

// The last argument marks an update as mirrored. Mirrored updates work until a direct one is made;
// after that they return 0 and leave the text alone, so fips=yes survives the third call.
TEST_F(DefaultQueryTest, MirroredUpdatesStopOnceSetDirectly) {
    ASSERT_EQ(evp_set_default_properties_int(ctx_, "fips=no", 0, 1), 1);
    EXPECT_EQ(text(), "fips=no");
    ASSERT_EQ(evp_set_default_properties_int(ctx_, "fips=yes", 0, 0), 1);
    EXPECT_EQ(evp_set_default_properties_int(ctx_, "fips=no", 0, 1), 0);
    EXPECT_EQ(text(), "fips=yes");
}

}  // namespace

namespace {

// Only counts references and is never deleted, since the two instances used are static; a drop at
// zero therefore frees nothing.
struct SharedMethod {
    std::atomic<int> refs{1};
};
int shared_up_ref(void* m) {
    static_cast<SharedMethod*>(m)->refs++;
    return 1;
}
void shared_drop(void* m) { static_cast<SharedMethod*>(m)->refs--; }

// Selects read the context's default query while another task replaces it:
// the old query must not be released under a running select (the sanitizer
// lane sees a stale read otherwise).
TEST_F(FetchTest, DefaultQueryReplacedWhileSelecting) {
    METHOD_STORE* store = evp_fetch_store(ctx_);
    ASSERT_NE(store, nullptr);
    // The store keeps both until the provider closes in TearDown.
    static SharedMethod yes, no;
    // An arbitrary number is enough, because the store is used directly and no name has to be
    // resolved.
    const int nid = 4242;
    ASSERT_EQ(varl_method_store_insert(store, prov_, nid, "fips=yes", &yes, &shared_up_ref, &shared_drop), 1);
    ASSERT_EQ(varl_method_store_insert(store, prov_, nid, "fips=no", &no, &shared_up_ref, &shared_drop), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    // Any default query set during the run matches exactly one of the two methods, and before the
    // first one either will do, so a select that fails or returns something else is an error at
    // any moment. A successful select hands over a reference that is dropped again.
    auto selector = [&]() {
        tamzel_test::InOpener in;
        while (!stop.load()) {
            void* m = nullptr;
            if (!varl_method_store_select(store, nid, nullptr, nullptr, &m) || (m != &yes && m != &no)) {
                wrong++;
                continue;
            }
            shared_drop(m);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; i++) threads.emplace_back(selector);
    {
        tamzel_test::InOpener in;
        // Even rounds ask for fips=no and odd ones for fips=yes. The last round is 399, which is
        // odd, so the query left behind is fips=yes, and the select after the join depends on
        // that.
        for (int i = 0; i < 400; i++)
            ASSERT_EQ(evp_set_default_properties_int(ctx_, i % 2 ? "fips=yes" : "fips=no", 0, 0), 1);
    }
    // Set only after the last replacement, so the selectors keep running throughout; joining them
    // comes before the final checks.
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    void* m = nullptr;
    ASSERT_EQ(varl_method_store_select(store, nid, nullptr, nullptr, &m), 1);
    EXPECT_EQ(m, &yes);  // the last default query asked for fips=yes
    shared_drop(m);
    ERR_empty_queue();
}

}  // namespace
