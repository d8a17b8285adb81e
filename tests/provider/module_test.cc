// Providers that are neither built in nor registered come from a module;
// this system loads none, so they fail to initialise after the search.
#include <gtest/gtest.h>

#include <string>

#include "amiga/standin.h"
#include "internal/dso.h"
#include "internal/err.h"
#include "internal/provider.h"

namespace standin = amiga::standin;

namespace {

// What record_merge saw last, shared by the whole file. give_name decides whether the merge yields
// a path or null.
struct Merge {
    std::string file, dir;
    int calls = 0;
    bool give_name = false;
};
Merge g_merge;

char* record_merge(DSO*, const char* file, const char* dir) {
    g_merge.calls++;
    g_merge.file = file ? file : "<none>";
    g_merge.dir = dir ? dir : "<none>";
    if (!g_merge.give_name) return nullptr;
    std::string merged = g_merge.dir + "/" + g_merge.file;
    // The merged string dies on return, so the caller is handed a heap copy.
    return CRYPTO_clone_string(merged.c_str(), __FILE__, __LINE__);
}

class ModuleTest : public testing::Test {
protected:
    void SetUp() override {
        // The record is global; without this reset a count from an earlier test would break the
        // checks on calls.
        g_merge = {};
        varl_dso_test_only_merger(&record_merge);
        standin::set_var("VARNEL_MODULES", nullptr);
        ctx_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(ctx_, nullptr);
        // One test reads the oldest queued error, so nothing from the set-up may stay in the
        // queue.
        ERR_empty_queue();
    }
    void TearDown() override {
        varl_dso_test_only_merger(nullptr);
        standin::set_var("VARNEL_MODULES", nullptr);
        VARL_LIBRARY_CONTEXT_destroy(ctx_);
        ERR_empty_queue();
    }
    // Opens a provider that has to come from a module; returns the merge
    // seen and checks the failure.
    void open_fails(const char* name) {
        EXPECT_EQ(VARL_PROVIDER_open(ctx_, name), nullptr);
        const char* data = nullptr;
        int flags = 0;
        uint32_t code = ERR_peek_newest_with_data(&data, &flags);
        EXPECT_EQ(ERR_LIBRARY_ID(code), ERR_LIB_CRYPTO);
        // Both sides are cut to the reason bits: the constant may have bits above the low 23,
        // which ERR_REASON_ID does not return.
        EXPECT_EQ(static_cast<uint32_t>(ERR_REASON_ID(code)), ERR_R_INIT_FAIL & 0x7fffff);
        EXPECT_EQ(std::string(data ? data : ""), std::string("name=") + name);
    }
    VARL_LIBRARY_CONTEXT* ctx_ = nullptr;
};

// Walks the order of precedence: built-in directory, then environment, then the context's own
// path. One context serves all four opens, so the choice is made at each open and not frozen when
// the context is created.
TEST_F(ModuleTest, DirectoryChoice) {
    open_fails("tz-mod");
    EXPECT_EQ(g_merge.calls, 1);
    EXPECT_EQ(g_merge.file, "tz-mod");
    EXPECT_EQ(g_merge.dir, "Tamzel:modules");

    standin::set_var("VARNEL_MODULES", "Work:env-modules");
    open_fails("tz-mod");
    EXPECT_EQ(g_merge.dir, "Work:env-modules");

    // The context's default path wins over the environment.
    ASSERT_EQ(VARL_PROVIDER_set_default_search_path(ctx_, "Work:ctx-modules"), 1);
    open_fails("tz-mod");
    EXPECT_EQ(g_merge.dir, "Work:ctx-modules");

    // Null takes the context's path away, and the environment counts again.
    ASSERT_EQ(VARL_PROVIDER_set_default_search_path(ctx_, nullptr), 1);
    open_fails("tz-mod");
    EXPECT_EQ(g_merge.dir, "Work:env-modules");
}

TEST_F(ModuleTest, ModulePathInsteadOfTheName) {
    // Created directly and not opened, so that the path can be set before the provider is enabled.
    VARL_PROVIDER* prov = varl_provider_create(ctx_, "tz-pathed", nullptr, 0);
    ASSERT_NE(prov, nullptr);
    ASSERT_EQ(varl_provider_set_module_path(prov, "Work:lib/tz.so"), 1);
    EXPECT_EQ(varl_provider_enable(prov, 1, 0), 0);
    EXPECT_EQ(g_merge.file, "Work:lib/tz.so");
    EXPECT_EQ(varl_provider_module(prov), nullptr);  // the handle went with the failure
    varl_provider_release(prov);
}

TEST_F(ModuleTest, AMergedNameIsLoadedAndFails) {
    // A non-null merge result lets the search go on to the load, which queues an error of its own.
    g_merge.give_name = true;
    open_fails("tz-mod");
    // The load's own error comes before the provider's.
    EXPECT_EQ(ERR_LIBRARY_ID(ERR_peek_oldest_code()), ERR_LIB_DSO);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), DSO_R_UNSUPPORTED);
}

TEST_F(ModuleTest, BuiltInAndRegisteredProvidersSkipTheSearch) {
    VARL_PROVIDER* base = VARL_PROVIDER_open(ctx_, "base");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(varl_provider_module(base), nullptr);
    EXPECT_EQ(varl_provider_module_name(base), nullptr);
    // The open succeeded, yet the queue is not empty after the module queries: a DSO error is the
    // newest entry.
    EXPECT_EQ(ERR_LIBRARY_ID(ERR_peek_newest_code()), ERR_LIB_DSO);
    VARL_PROVIDER_close(base);
    EXPECT_EQ(g_merge.calls, 0);
}

}  // namespace
