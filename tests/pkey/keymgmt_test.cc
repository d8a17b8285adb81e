// Key-manager records: which dispatch tables are accepted, which function
// wins, and the wrappers' answers for absent functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/evp_pkey.h"
#include "internal/err.h"
#include "internal/namemap.h"
#include "varnel/err.h"
#include "varnel/provider.h"

namespace {

// Dispatch entries carry one generic function pointer type, so each toy function is cast to it
// here and reached again by its numeric id. The tables built this way hang off kRows, toy_query
// hands out the rows, and toy_init hands out toy_query. The tests then look managers up by name in
// a context that has this provider open, and see the toy functions only through the library's
// wrappers.
#define FN(f) reinterpret_cast<void (*)(void)>(f)

// The counters show whether a wrapper really reached the toy function. They are global and keep
// their value between tests, so a test sets them to 0 just before the call it measures.
int g_new_calls = 0;
int g_cleanup_calls = 0;
// Stands in for key data. Only its address matters, and because it is static toy_free has nothing
// to release.
int g_toy_key;
void* toy_new(void*) {
    ++g_new_calls;
    return &g_toy_key;
}
// Returns null where toy_new returns &g_toy_key, so the result of a call tells which of two id 1
// entries was kept.
void* toy_new_second(void*) { return nullptr; }
void toy_free(void*) {}
int toy_has(const void*, int) { return 1; }
int toy_get(void*, VARL_PARAM*) { return 1; }
const VARL_PARAM* toy_list(void*) { return nullptr; }
void* toy_gen_init(void*, int, const VARL_PARAM*) { return nullptr; }
void* toy_gen(void*, varl_param_callback_fn, void*) { return nullptr; }
void toy_gen_cleanup(void*) { ++g_cleanup_calls; }

// The smallest table the tests expect to be accepted: a way to make key data (1), to free it (10)
// and to test what it has (21). The next three tables each leave out one of these, and the {0,
// nullptr} entry ends every table.
const VARL_DISPATCH_ENTRY kMinimal[] = {{1, FN(toy_new)}, {10, FN(toy_free)}, {21, FN(toy_has)}, {0, nullptr}};
const VARL_DISPATCH_ENTRY kNoHas[] = {{1, FN(toy_new)}, {10, FN(toy_free)}, {0, nullptr}};
const VARL_DISPATCH_ENTRY kNoFree[] = {{1, FN(toy_new)}, {21, FN(toy_has)}, {0, nullptr}};
const VARL_DISPATCH_ENTRY kNoMaker[] = {{10, FN(toy_free)}, {21, FN(toy_has)}, {0, nullptr}};
// Id 11 without its companion id 12 is refused. kGetWithList differs only by adding id 12 and is
// accepted, so the pairing alone decides.
const VARL_DISPATCH_ENTRY kGetWithoutList[] = {
    {1, FN(toy_new)}, {10, FN(toy_free)}, {21, FN(toy_has)}, {11, FN(toy_get)}, {0, nullptr}};
const VARL_DISPATCH_ENTRY kGetWithList[] = {{1, FN(toy_new)}, {10, FN(toy_free)}, {21, FN(toy_has)},
                                            {11, FN(toy_get)}, {12, FN(toy_list)}, {0, nullptr}};
// The generator pair (6 and 2) takes the place of id 1 as the maker, but there is no id 7 to clean
// up after it, and that makes the table refused. The entries are also out of numeric order.
const VARL_DISPATCH_ENTRY kGenWithoutCleanup[] = {
    {6, FN(toy_gen)}, {2, FN(toy_gen_init)}, {10, FN(toy_free)}, {21, FN(toy_has)}, {0, nullptr}};
// Accepted in spite of three oddities: id 1 appears twice, cleanup (7) is present without a
// generator (6), and id 99 is an extra entry. The first two are what
// FirstEntryWinsAndAbsentFunctionsHaveFixedAnswers relies on.
const VARL_DISPATCH_ENTRY kNewTwice[] = {{1, FN(toy_new)},  {1, FN(toy_new_second)}, {10, FN(toy_free)},
                                         {21, FN(toy_has)}, {7, FN(toy_gen_cleanup)}, {99, FN(toy_has)},
                                         {0, nullptr}};

// A colon separates several names for one row, so the last toy row answers to both TOY-NEW-TWICE
// and TOY-ALIAS. The fourth field is the description, which a key of that manager reports. The
// all-null row ends the list.
const VARL_ALGORITHM_ROW kRows[] = {
    {"TOY-MINIMAL", "provider=toy", kMinimal, "minimal"},
    {"TOY-NO-HAS", "provider=toy", kNoHas, nullptr},
    {"TOY-NO-FREE", "provider=toy", kNoFree, nullptr},
    {"TOY-NO-MAKER", "provider=toy", kNoMaker, nullptr},
    {"TOY-GET-ALONE", "provider=toy", kGetWithoutList, nullptr},
    {"TOY-GET-LIST", "provider=toy", kGetWithList, nullptr},
    {"TOY-GEN-NO-CLEANUP", "provider=toy", kGenWithoutCleanup, nullptr},
    {"TOY-NEW-TWICE:TOY-ALIAS", "provider=toy", kNewTwice, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const VARL_ALGORITHM_ROW* toy_query(void*, int op, int* no_cache) {
    *no_cache = 0;
    // Operation 10 is the one under which key managers are asked for; for other operations the
    // provider offers nothing.
    return op == 10 ? kRows : nullptr;
}
const VARL_DISPATCH_ENTRY kToyProvider[] = {{1027, FN(toy_query)}, {0, nullptr}};
// The provider context is null because toy_query and the toy functions ignore their context
// argument.
int toy_init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out, void** provctx) {
    *out = kToyProvider;
    *provctx = nullptr;
    return 1;
}

class KeyManagers : public testing::Test {
protected:
    // A fresh context per test keeps names registered by one test out of the next. The provider
    // has to be added under its name before it can be opened by that name.
    void SetUp() override {
        ERR_empty_queue();
        lib_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_EQ(VARL_PROVIDER_add_builtin(lib_, "toy", toy_init), 1);
        ASSERT_NE(toy_ = VARL_PROVIDER_open(lib_, "toy"), nullptr);
    }
    void TearDown() override {
        VARL_PROVIDER_close(toy_);
        VARL_LIBRARY_CONTEXT_destroy(lib_);
        ERR_empty_queue();
    }
    // Null from the start, because TearDown also runs when an ASSERT stops SetUp halfway, and it
    // must not read indeterminate pointers.
    VARL_LIBRARY_CONTEXT* lib_ = nullptr;
    VARL_PROVIDER* toy_ = nullptr;
};

TEST_F(KeyManagers, TablesAreCheckedAtFetch) {
    struct Case {
        const char* name;
        bool accepted;
    } cases[] = {
        {"TOY-MINIMAL", true},     {"TOY-NO-HAS", false},    {"TOY-NO-FREE", false},
        {"TOY-NO-MAKER", false},   {"TOY-GET-ALONE", false}, {"TOY-GET-LIST", true},
        {"TOY-GEN-NO-CLEANUP", false}, {"TOY-NEW-TWICE", true},
    };
    // The provider's rows are all built at the first fetch: the refusals are
    // on the queue then, and a refused name is never offered.
    ERR_empty_queue();
    for (const Case& c : cases) {
        EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(lib_, c.name, nullptr);
        EXPECT_EQ(km != nullptr, c.accepted) << c.name;
        // For a refused name km is null here, which the release call accepts.
        EVP_KEYMGMT_release(km);
    }
    int refusals = 0;
    // Drains the queue oldest first until it returns 0 and counts one reason only, so unrelated
    // errors do not disturb the total. Five of the eight cases are refused, hence 5: a row
    // reported again on a later lookup would push the count above that.
    for (uint32_t code; (code = ERR_take_oldest_code()) != 0;)
        refusals += code == static_cast<uint32_t>(ERR_PACK_CODE(ERR_LIB_EVP, 193));
    EXPECT_EQ(refusals, 5);
}

TEST_F(KeyManagers, FirstEntryWinsAndAbsentFunctionsHaveFixedAnswers) {
    // Looked up by the second name and in lower case, while the manager still reports the first
    // name of its row, in the row's own spelling.
    EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(lib_, "toy-alias", nullptr);
    ASSERT_NE(km, nullptr);
    EXPECT_STREQ(EVP_KEYMGMT_name_of(km), "TOY-NEW-TWICE");
    EXPECT_EQ(EVP_KEYMGMT_has_name(km, "TOY-ALIAS"), 1);
    EXPECT_EQ(EVP_KEYMGMT_has_name(km, "toy-new-twice"), 1);
    EXPECT_EQ(EVP_KEYMGMT_has_name(km, "TOY-MINIMAL"), 0);
    EXPECT_EQ(EVP_KEYMGMT_has_name(nullptr, "TOY-ALIAS"), 0);
    EXPECT_EQ(EVP_KEYMGMT_provider_of(km), toy_);
    std::vector<std::string> names;
    // The callback is a plain function pointer, so the lambda captures nothing and receives the
    // vector through the void* argument.
    EXPECT_EQ(EVP_KEYMGMT_each_name(
                  km, [](const char* n, void* a) { static_cast<std::vector<std::string>*>(a)->push_back(n); }, &names),
              1);
    EXPECT_EQ(names.size(), 2u);

    g_new_calls = 0;
    EXPECT_EQ(evp_keymgmt_op_new(km), &g_toy_key);  // the first id-1 entry
    EXPECT_EQ(g_new_calls, 1);
    // Without gen the cleanup is never called, even when present.
    g_cleanup_calls = 0;
    evp_keymgmt_op_gen_cleanup(km, nullptr);
    EXPECT_EQ(g_cleanup_calls, 0);
    // Absent functions.
    EXPECT_STREQ(evp_keymgmt_op_operation_name(km, 12), "TOY-NEW-TWICE");
    EXPECT_EQ(evp_keymgmt_op_operation_name(nullptr, 12), nullptr);
    // An absent function does not always mean failure. Setting a template, getting or setting
    // parameters and validating answer 1, as if there were nothing to do, while setting generation
    // parameters, matching, importing and exporting answer 0. Callers depend on which is which, so
    // a changed default should fail here.
    EXPECT_EQ(evp_keymgmt_op_gen_set_template(km, nullptr, nullptr), 1);
    EXPECT_EQ(evp_keymgmt_op_gen_set_params(km, nullptr, nullptr), 0);
    EXPECT_EQ(evp_keymgmt_op_get_params(km, nullptr, nullptr), 1);
    EXPECT_EQ(evp_keymgmt_op_set_params(km, nullptr, nullptr), 1);
    EXPECT_EQ(evp_keymgmt_op_validate(km, nullptr, 3, 0), 1);  // no validate: every check passes
    EXPECT_EQ(evp_keymgmt_op_match(km, nullptr, nullptr, 3), 0);
    EXPECT_EQ(evp_keymgmt_op_import(km, nullptr, 3, nullptr), 0);
    EXPECT_EQ(evp_keymgmt_op_export(km, nullptr, 3, nullptr, nullptr), 0);
    EXPECT_EQ(evp_keymgmt_op_dup(km, nullptr, 3), nullptr);
    EXPECT_EQ(evp_keymgmt_can_load(km), 0);
    EXPECT_EQ(evp_keymgmt_can_load(nullptr), 0);
    EXPECT_EQ(evp_keymgmt_op_load(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(EVP_KEYMGMT_gettable_list(km), nullptr);
    EVP_KEYMGMT_release(km);
    EVP_KEYMGMT_release(nullptr);
}

// A manager answers name tests and walks from its own context's name map as
// it is at the time of the call: a name given its number after the manager
// was made is one of its names, and a name known only to another context
// is not.
TEST_F(KeyManagers, NamesComeFromTheManagersOwnContextAtTheTimeOfAsking) {
    // Both contexts load the same toy_init and so the same kRows. The two managers therefore
    // differ only in the context they belong to, and any difference in their names must come from
    // its name map.
    EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(lib_, "TOY-MINIMAL", nullptr);
    ASSERT_NE(km, nullptr);
    VARL_LIBRARY_CONTEXT* other = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(VARL_PROVIDER_add_builtin(other, "toy", toy_init), 1);
    VARL_PROVIDER* other_toy = VARL_PROVIDER_open(other, "toy");
    ASSERT_NE(other_toy, nullptr);
    EVP_KEY_MANAGER* other_km = EVP_KEYMGMT_lookup(other, "TOY-MINIMAL", nullptr);
    ASSERT_NE(other_km, nullptr);

    auto names_of = [](EVP_KEY_MANAGER* m) {
        std::vector<std::string> names;
        EXPECT_EQ(EVP_KEYMGMT_each_name(
                      m, [](const char* n, void* a) { static_cast<std::vector<std::string>*>(a)->push_back(n); },
                      &names),
                  1);
        return names;
    };
    EXPECT_EQ(names_of(km), std::vector<std::string>{"TOY-MINIMAL"});
    EXPECT_EQ(EVP_KEYMGMT_has_name(km, "TOY-LATER"), 0);

    NAME_MAP* map = varl_namemap_of_ctx(lib_);
    ASSERT_NE(map, nullptr);
    // Passing the manager's existing number adds the name as another alias of that number, and the
    // same number comes back. The manager object itself is not touched, so the checks below show
    // that names are looked up afresh.
    ASSERT_EQ(varl_namemap_register_name(map, evp_keymgmt_name_number(km), "TOY-LATER"),
              evp_keymgmt_name_number(km));
    EXPECT_EQ(EVP_KEYMGMT_has_name(km, "toy-later"), 1);
    std::vector<std::string> now = names_of(km);
    EXPECT_EQ(now.size(), 2u);
    EXPECT_NE(std::find(now.begin(), now.end(), "TOY-LATER"), now.end());
    // The other context's manager of the same row knows nothing of it.
    EXPECT_EQ(EVP_KEYMGMT_has_name(other_km, "TOY-LATER"), 0);
    EXPECT_EQ(EVP_KEYMGMT_has_name(other_km, "TOY-MINIMAL"), 1);
    EXPECT_EQ(names_of(other_km), std::vector<std::string>{"TOY-MINIMAL"});
    // A name of another row is not one of its names.
    EXPECT_EQ(EVP_KEYMGMT_has_name(km, "TOY-GET-LIST"), 0);

    // The fixture cleans up only lib_ and toy_, so the second context is taken down here: manager
    // first, then provider, then the context they belong to.
    EVP_KEYMGMT_release(other_km);
    VARL_PROVIDER_close(other_toy);
    VARL_LIBRARY_CONTEXT_destroy(other);
    EVP_KEYMGMT_release(km);
}

TEST_F(KeyManagers, KeyOfAManagerWithoutLegacyNameIsTypedMinusOne) {
    EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(lib_, "TOY-MINIMAL", nullptr);
    ASSERT_NE(km, nullptr);
    // Wraps existing key data in a key object without importing anything, which suits a toy table
    // that has no import function.
    EVP_PKEY* k = evp_keymgmt_util_wrap_keydata(km, &g_toy_key);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(EVP_PKEY_query_id(k), -1);
    EXPECT_EQ(k->ameth, nullptr);
    // This is the fourth field of the TOY-MINIMAL row.
    EXPECT_STREQ(EVP_PKEY_description_of(k), "minimal");
    EXPECT_EQ(EVP_PKEY_has_type_name(k, "TOY-MINIMAL"), 1);
    // The downgrade fails in the typing and leaves the slot empty.
    ERR_empty_queue();
    EVP_PKEY* slot = nullptr;
    EXPECT_EQ(evp_pkey_copy_downgraded(&slot, k), 0);
    EXPECT_EQ(slot, nullptr);
    // The oldest code is the first failure of the downgrade. That holds only because the queue was
    // emptied just before the call.
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), 156);
    EXPECT_EQ(evp_pkey_obtain_legacy(k), nullptr);
    EVP_PKEY_release(k);
    EVP_KEYMGMT_release(km);
}

}  // namespace
