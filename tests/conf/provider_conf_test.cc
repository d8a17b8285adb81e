// The "providers" section: provider sections, their parameters, activation
// through the provider core and entries registered for later loads.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/providers.h"
#include "amiga/standin.h"
#include "conf/conf_support.h"
#include "internal/provider_impl.h"
#include "internal/err.h"
#include "internal/provider.h"
#include "varnel/core_dispatch.h"
#include "varnel/params.h"

namespace conf_test {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Runs the reader once and copies its pairs into strings, so the result outlives the stack freed
// at the end. The reader's return value goes to ok apart from the pairs, and the stack is freed
// after a failure too.
Pairs read(const CONF* conf, const char* prefix, const char* value, int* ok) {
    VARNEL_PTR_STACK* sk = nullptr;
    *ok = provider_conf_read_parameters(&sk, prefix, value, conf);
    Pairs out;
    for (int i = 0; i < VARNEL_sk_count(sk); ++i) {
        auto* p = static_cast<INFOPAIR*>(VARNEL_sk_value(sk, i));
        out.emplace_back(p->name, p->value);
    }
    provider_conf_free_parameters(sk);
    return out;
}

// A value that names a section is replaced by that section's entries, with the names joined by
// dots: a = t leads to b = 1, giving a.b, and c = u leads on to d = 2, giving a.c.d. Values that
// name no section, such as x, are kept as they are.
TEST_F(ConfTest, ProviderParametersFlattenNestedSections) {
    ASSERT_EQ(load("[s]\nactivate = 1\nmodule = x\na = t\n[t]\nb = 1\nc = u\n[u]\nd = 2\n"), 1);
    int ok = 0;
    Pairs got = read(conf_, nullptr, "s", &ok);
    EXPECT_EQ(ok, 1);
    const Pairs want = {{"activate", "1"}, {"module", "x"}, {"a.b", "1"}, {"a.c.d", "2"}};
    EXPECT_EQ(got, want);
    got = read(conf_, "p", "t", &ok);
    const Pairs want2 = {{"p.b", "1"}, {"p.c.d", "2"}};
    EXPECT_EQ(got, want2);
    got = read(conf_, "p", "plain", &ok);
    const Pairs want3 = {{"p", "plain"}};
    EXPECT_EQ(got, want3);
}

TEST_F(ConfTest, ProviderParameterNamesAreBounded) {
    // A section that names itself grows the name until it is too long.
    ASSERT_EQ(load("[s]\nloop = s\n"), 1);
    int ok = 1;
    read(conf_, nullptr, "s", &ok);
    EXPECT_EQ(ok, 0);
    // 511 characters fit, 512 do not.
    std::string k510(509, 'k');
    // k510 holds 509 characters; with "a." in front the name has 511. The extra k in the second
    // load makes it 512.
    ASSERT_EQ(load("[s]\na = t\n[t]\n" + k510 + " = 1\n"), 1);
    Pairs got = read(conf_, nullptr, "s", &ok);
    EXPECT_EQ(ok, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first.size(), 511u);
    ASSERT_EQ(load("[s]\na = t\n[t]\n" + k510 + "k = 1\n"), 1);
    read(conf_, nullptr, "s", &ok);
    EXPECT_EQ(ok, 0);
}

class ProvidersModuleTest : public ConfTest {
protected:
    void TearDown() override {
        // The modules are released before the base class frees conf_ and empties the error queue,
        // so errors recorded by the release are cleared as well.
        conf_modules_release();
        ConfTest::TearDown();
    }
};

TEST_F(ProvidersModuleTest, MissingSectionsFail) {
    struct Case {
        const char* text;
        const char* data;
    } cases[] = {
        {"varnel_conf = app\n[app]\nproviders = list\n", ""},
        {"varnel_conf = app\n[app]\nproviders = list\n[list]\na.default = nowhere\n", "section=nowhere not found"},
    };
    for (const Case& c : cases) {
        ERR_empty_queue();
        ASSERT_EQ(load(c.text), 1);
        EXPECT_EQ(CONF_modules_load(conf_, nullptr, 0), 0);
        const char* data = nullptr;
        int flags = 0;
        // Reads the oldest record, the first one made since the queue was emptied, so that records
        // added by callers on the way out do not matter.
        uint32_t code = ERR_peek_oldest_line_data(nullptr, nullptr, &data, &flags);
        EXPECT_EQ(ERR_LIBRARY_ID(code), ERR_LIB_CRYPTO) << c.text;
        EXPECT_EQ(ERR_REASON_ID(code), 105) << c.text;
        EXPECT_EQ(std::string((flags & ERR_TXT_STRING) && data ? data : ""), c.data);
    }
}

// A test provider that reads its parameters through the core's function
// when it starts.
struct Seen {
    int starts = 0;
    std::string name, greeting, nested, activate;
};
// The provider's entry function has no argument for data of the test, so what it saw is passed on
// through this global; SetUp of ProvidersInContext resets it.
Seen g_seen;

std::string text(const char* s) { return s ? s : "<none>"; }

// Finds the core's parameter reader in the dispatch table, which ends at function id 0, asks for
// four parameters and records the answers in g_seen. It returns 0 without counting a start when
// the reader is absent or fails.
int cfg_init(const VARL_CORE_HANDLE* handle, const VARL_DISPATCH_ENTRY* in, const VARL_DISPATCH_ENTRY** out,
             void** provctx) {
    int (*read_params)(const VARL_CORE_HANDLE*, VARL_PARAM*) = nullptr;
    for (; in->function_id; ++in)
        if (in->function_id == VARL_FUNC_CORE_GET_PARAMS)
            read_params = reinterpret_cast<int (*)(const VARL_CORE_HANDLE*, VARL_PARAM*)>(in->function);
    char *name = nullptr, *greeting = nullptr, *nested = nullptr, *activate = nullptr;
    VARL_PARAM params[] = {VARL_PARAM_make_utf8_ref("provider-name", &name, 0),
                           VARL_PARAM_make_utf8_ref("greeting", &greeting, 0),
                           VARL_PARAM_make_utf8_ref("opts.inner", &nested, 0),
                           VARL_PARAM_make_utf8_ref("activate", &activate, 0), VARL_PARAM{}};
    if (!read_params || !read_params(handle, params)) return 0;
    g_seen.starts++;
    g_seen.name = text(name);
    g_seen.greeting = text(greeting);
    g_seen.nested = text(nested);
    g_seen.activate = text(activate);
    // Static because the caller reads the table after this function has returned.
    static const VARL_DISPATCH_ENTRY kNone[] = {{0, nullptr}};
    *out = kNone;
    *provctx = nullptr;
    return 1;
}

// The module run over a text in a library context of its own, in which
// "cfgtest" is registered with the entry function above.
class ProvidersInContext : public ProvidersModuleTest {
protected:
    void SetUp() override {
        ProvidersModuleTest::SetUp();
        g_seen = {};
        ctx_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(ctx_, nullptr);
        ASSERT_EQ(VARL_PROVIDER_add_builtin(ctx_, "cfgtest", &cfg_init), 1);
    }
    void TearDown() override {
        // cnf_ was parsed for ctx_, so it is freed before the context.
        NCONF_destroy(cnf_);
        VARL_LIBRARY_CONTEXT_destroy(ctx_);
        amiga::standin::clear_failures();
        ProvidersModuleTest::TearDown();
    }
    void parse(const std::string& list) {
        EXPECT_EQ(tamzel_test::parse_conf_text(cnf_, "varnel_conf = app\n[app]\nproviders = list\n[list]\n" + list,
                                               nullptr, ctx_),
                  1);
    }
    int run(const std::string& list, unsigned long flags = 0) {
        parse(list);
        return CONF_modules_load(cnf_, nullptr, flags);
    }
    std::set<std::string> active() { return tamzel_test::active_providers(ctx_); }
    // Returns -1 for a provider the context does not know, which cannot be taken for a count. What
    // the lookup returned is released before the number is handed back.
    int activations(const char* name) {
        VARL_PROVIDER* p = varl_provider_get_by_name(ctx_, name, 1);
        int n = p ? varl_provider_activation_count(p) : -1;
        varl_provider_release(p);
        return n;
    }
    VARL_LIBRARY_CONTEXT* ctx_ = nullptr;
    CONF* cnf_ = nullptr;
};

using Names = std::set<std::string>;

TEST_F(ProvidersInContext, ActivatesWithItsParameters) {
    ASSERT_EQ(run("cfgtest = tsect\n[tsect]\nactivate = 1\ngreeting = hello\nopts = osect\n[osect]\ninner = deep\n"), 1);
    EXPECT_EQ(g_seen.starts, 1);
    EXPECT_EQ(g_seen.name, "cfgtest");
    EXPECT_EQ(g_seen.greeting, "hello");
    EXPECT_EQ(g_seen.nested, "deep");
    EXPECT_EQ(g_seen.activate, "1");
    // The fallback start is off: only the configured provider is active.
    EXPECT_EQ(active(), Names{"cfgtest"});
    EXPECT_EQ(activations("cfgtest"), 1);
}

// The presence of activate counts and not its value: 0 and no both activate. "a.cfgtest" is taken
// by the part after the dot, and identity replaces the entry name "whatever".
TEST_F(ProvidersInContext, AnyActivateValueAndIdentity) {
    ASSERT_EQ(run("a.cfgtest = s1\nwhatever = s2\n[s1]\nactivate = 0\n[s2]\nidentity = legacy\nactivate = no\n"), 1);
    EXPECT_EQ(active(), (Names{"cfgtest", "legacy"}));
}

TEST_F(ProvidersInContext, ProviderAlreadyLoadedGainsAnActivation) {
    VARL_PROVIDER* p = VARL_PROVIDER_open(ctx_, "cfgtest");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(run("cfgtest = s\n[s]\nactivate = 1\n"), 1);
    EXPECT_EQ(g_seen.starts, 1);  // started once, by the open
    // One activation comes from the open and one from the configuration. Closing p takes back only
    // the first, so the provider stays active.
    EXPECT_EQ(activations("cfgtest"), 2);
    EXPECT_EQ(VARL_PROVIDER_close(p), 1);
    EXPECT_EQ(active(), Names{"cfgtest"});
}

// Both runs use the same ctx_ but a newly parsed configuration, so what was activated has to be
// remembered outside the configuration; otherwise the count would be 2.
TEST_F(ProvidersInContext, SecondRunSkipsWhatTheFirstActivated) {
    ASSERT_EQ(run("cfgtest = s\n[s]\nactivate = 1\n"), 1);
    ASSERT_EQ(run("cfgtest = s\n[s]\nactivate = 1\n"), 1);
    EXPECT_EQ(activations("cfgtest"), 1);
}

TEST_F(ProvidersInContext, ProviderThatCannotStartIsSkipped) {
    // The entry that cannot start comes first, so an active cfgtest shows that the run went on to
    // the next entry and still returned 1.
    ASSERT_EQ(run("nosuch = s1\ncfgtest = s2\n[s1]\nactivate = 1\n[s2]\nactivate = 1\n"), 1);
    EXPECT_EQ(active(), Names{"cfgtest"});
    EXPECT_EQ(VARL_PROVIDER_is_usable(ctx_, "nosuch"), 0);
}

TEST_F(ProvidersInContext, SoftLoadOfAProviderThatCannotBeMade) {
    // Everything the module needs exists before object creation is made to fail.
    ASSERT_EQ(run("cfgtest = s\n[s]\nactivate = 1\n"), 1);
    for (bool soft : {true, false}) {
        ERR_empty_queue();
        // Parsed before the failure is set, so that only the module run meets it.
        parse(std::string("other = s\n[s]\nactivate = 1\n") + (soft ? "soft_load = yes\n" : ""));
        amiga::standin::fail("AllocSysObject:8");
        int r = CONF_modules_load(cnf_, nullptr, CONF_LOAD_SILENT);
        amiga::standin::clear_failures();
        EXPECT_EQ(r, 0) << soft;
        // Both runs return 0; soft_load decides only whether errors stay in the queue: none when
        // soft, at least one otherwise.
        EXPECT_EQ(ERR_peek_oldest_code() == 0, soft);
    }
    EXPECT_EQ(active(), Names{"cfgtest"});
}

TEST_F(ProvidersInContext, EntriesWithoutActivationAreRegistered) {
    ASSERT_EQ(run("x = px\ny = py\n[px]\nmodule = m\n[py]\n"), 1);
    PROVIDER_STORE* store = tamzel::provider::store_of(ctx_);
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->numprovinfo, 2u);  // "cfgtest" and "x"; "y" has nothing to register
    // Index 0 is "cfgtest" from the VARL_PROVIDER_add_builtin call in SetUp, so the configured
    // entry is at 1. It has a module path and no entry function.
    const VARL_PROVIDER_INFO& e = store->provinfo[1];
    EXPECT_STREQ(e.name, "x");
    EXPECT_STREQ(e.path, "m");
    EXPECT_EQ(e.init, nullptr);
    ASSERT_EQ(VARNEL_sk_count(e.parameters), 1);
    auto* pair = static_cast<INFOPAIR*>(VARNEL_sk_value(e.parameters, 0));
    EXPECT_STREQ(pair->name, "module");
    EXPECT_STREQ(pair->value, "m");
    EXPECT_EQ(active(), Names{"default"});  // the fallback start still runs
}

TEST(ProvidersLibrary, LibraryConfigurationActivatesProviders) {
    InNewOpener in;
    amiga::standin::set_assign("Tamzel", fixtures().c_str());
    amiga::standin::set_var("VARNEL_CONF", "Tamzel:providers.cnf");
    // The first walk over the default context loads the file, whose provider
    // replaces the fallback "default".
    std::set<std::string> names;
    // The callback has no captures, so the set travels through arg; returning 1 lets the walk go
    // on.
    VARL_PROVIDER_each(
        nullptr,
        [](VARL_PROVIDER* p, void* arg) {
            static_cast<std::set<std::string>*>(arg)->insert(VARL_PROVIDER_name_of(p));
            return 1;
        },
        &names);
    amiga::standin::set_var("VARNEL_CONF", nullptr);
    amiga::standin::set_assign("Tamzel", nullptr);
    EXPECT_EQ(names, std::set<std::string>{"legacy"});
    EXPECT_EQ(VARL_PROVIDER_is_usable(nullptr, "default"), 0);
}

}  // namespace
}  // namespace conf_test
