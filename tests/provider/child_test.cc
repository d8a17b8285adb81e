/*
 * Checks how a child context follows its parent's providers and default properties. The fixture
 * opens "default" in the parent, and the child is created from that provider and a dispatch table.
 * After that, providers opened or closed in the parent appear in or vanish from the child as
 * mirrors, and activating a mirror counts on the parent's provider. What is loaded or set directly
 * in the child no longer follows the parent.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "internal/context.h"
#include "internal/core.h"
#include "internal/provider.h"
#include "internal/provider_impl.h"
#include "varnel/bio.h"

extern "C" {
// Declared by hand over an opaque struct. The functions have C linkage, so the linker will not
// notice a signature that differs from the definition; keep the two in step.
struct varl_shared_bio_st;
varl_shared_bio_st* varl_core_bio_from_memory(const void* data, int len);
int varl_core_bio_release(varl_shared_bio_st* h);
BIO* BIO_new_over_core_handle(VARL_LIBRARY_CONTEXT* ctx, varl_shared_bio_st* handle);
}

namespace {

using Names = std::set<std::string>;

Names active(VARL_LIBRARY_CONTEXT* ctx) {
    Names names;
    // The set travels through the void pointer because a lambda passed as a plain function pointer
    // cannot capture. Returning 1 keeps the walk going.
    VARL_PROVIDER_each(
        ctx,
        [](VARL_PROVIDER* p, void* arg) {
            static_cast<Names*>(arg)->insert(VARL_PROVIDER_name_of(p));
            return 1;
        },
        &names);
    return names;
}

struct ChildTest : testing::Test {
    void SetUp() override {
        parent_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(parent_, nullptr);
        owner_ = VARL_PROVIDER_open(parent_, "default");
        ASSERT_NE(owner_, nullptr);
    }
    void TearDown() override {
        // The child goes first, because its mirrors refer to providers of the parent. The pointer
        // is still null here when a test got no child.
        VARL_LIBRARY_CONTEXT_destroy(child_);
        VARL_PROVIDER_close(owner_);
        VARL_LIBRARY_CONTEXT_destroy(parent_);
    }
    VARL_LIBRARY_CONTEXT* parent_ = nullptr;
    VARL_LIBRARY_CONTEXT* child_ = nullptr;
    VARL_PROVIDER* owner_ = nullptr;
};

TEST_F(ChildTest, MirrorsTheParentsProviders) {
    child_ = VARL_LIBRARY_CONTEXT_create_child(owner_, varl_core_dispatch);
    ASSERT_NE(child_, nullptr);
    EXPECT_EQ(varl_lib_ctx_is_child(child_), 1);
    EXPECT_EQ(active(child_), Names{"default"});
    // Opened after the child was made, so this shows that the child is told of changes and does
    // not just copy the list once.
    VARL_PROVIDER* legacy = VARL_PROVIDER_open(parent_, "legacy");
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(active(child_), (Names{"default", "legacy"}));
    VARL_PROVIDER* mirror = varl_provider_get_by_name(child_, "legacy", 1);
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(varl_provider_is_child(mirror), 1);
    // The mirror's handle is the parent's provider itself, the same pointer that opening it
    // returned.
    EXPECT_EQ(varl_provider_parent_handle(mirror), legacy);
    // The lookup gave a counted reference, which is given back before the parent closes the
    // provider.
    varl_provider_release(mirror);
    VARL_PROVIDER_close(legacy);
    EXPECT_EQ(active(child_), Names{"default"});
}

// A child context binds the core's BIO functions like one made from a
// dispatch table, so a provider in it reads the core's BIOs.
TEST_F(ChildTest, ReadsTheCoresBios) {
    child_ = VARL_LIBRARY_CONTEXT_create_child(owner_, varl_core_dispatch);
    ASSERT_NE(child_, nullptr);
    varl_shared_bio_st* h = varl_core_bio_from_memory("child", 5);
    ASSERT_NE(h, nullptr);
    BIO* b = BIO_new_over_core_handle(child_, h);
    ASSERT_NE(b, nullptr);
    char buf[8] = {};
    EXPECT_EQ(BIO_read_bytes(b, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf), "child");
    // The BIO holds its own reference to the handle, so the one from varl_core_bio_from_memory
    // still has to be released afterwards.
    BIO_release(b);
    EXPECT_EQ(varl_core_bio_release(h), 1);
}

TEST_F(ChildTest, ActivatingAMirrorActivatesItsParentProvider) {
    VARL_PROVIDER* legacy = VARL_PROVIDER_open(parent_, "legacy");
    ASSERT_NE(legacy, nullptr);
    child_ = VARL_LIBRARY_CONTEXT_create_child(owner_, varl_core_dispatch);
    ASSERT_NE(child_, nullptr);
    // Mirroring alone adds no activation: the count is still the one from opening it in the
    // parent. Opening the mirror raises it to 2 and closing it brings it back to 1.
    EXPECT_EQ(varl_provider_activation_count(legacy), 1);
    VARL_PROVIDER* mirror = VARL_PROVIDER_open(child_, "legacy");
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(varl_provider_activation_count(legacy), 2);
    VARL_PROVIDER_close(mirror);
    EXPECT_EQ(varl_provider_activation_count(legacy), 1);
    VARL_PROVIDER_close(legacy);
}

TEST_F(ChildTest, DefaultQueryIsMirroredUntilSetDirectly) {
    // Set before the child exists, so the child has to pick it up when it is created; the later
    // reset to null has to reach it as a change.
    ASSERT_EQ(EVP_install_default_properties(parent_, "fips=yes"), 1);
    child_ = VARL_LIBRARY_CONTEXT_create_child(owner_, varl_core_dispatch);
    ASSERT_NE(child_, nullptr);
    EXPECT_EQ(EVP_default_properties_fips_required(child_), 1);
    ASSERT_EQ(EVP_install_default_properties(parent_, nullptr), 1);
    EXPECT_EQ(EVP_default_properties_fips_required(child_), 0);
    // Setting the query in the child itself ends the mirroring, so the parent's "fips=no" on the
    // next line must not arrive.
    ASSERT_EQ(EVP_install_default_properties(child_, "fips=yes"), 1);
    ASSERT_EQ(EVP_install_default_properties(parent_, "fips=no"), 1);
    EXPECT_EQ(EVP_default_properties_fips_required(child_), 1);
}

TEST_F(ChildTest, ProvidersLoadedDirectlyAreLeftAlone) {
    child_ = VARL_LIBRARY_CONTEXT_create_child(owner_, varl_core_dispatch);
    ASSERT_NE(child_, nullptr);
    // The child loads "base" before the parent does, so the name is already taken by a provider of
    // its own. The parent's opening and closing must leave that one activated exactly once.
    VARL_PROVIDER* own = VARL_PROVIDER_open(child_, "base");
    ASSERT_NE(own, nullptr);
    VARL_PROVIDER* parent_base = VARL_PROVIDER_open(parent_, "base");
    ASSERT_NE(parent_base, nullptr);
    EXPECT_EQ(varl_provider_activation_count(own), 1);  // not the child's
    VARL_PROVIDER_close(parent_base);
    EXPECT_EQ(varl_provider_is_activated(own), 1);
    VARL_PROVIDER_close(own);
}

TEST_F(ChildTest, MissingCoreFunctionsRefuseTheAttach) {
    // Only the first entry of the core's table, followed by the zero id that ends it.
    const VARL_DISPATCH_ENTRY partial[] = {varl_core_dispatch[0], {0, nullptr}};
    EXPECT_EQ(VARL_LIBRARY_CONTEXT_create_child(owner_, partial), nullptr);
    // Nothing was registered: a new provider in the parent reaches no child.
    VARL_PROVIDER* legacy = VARL_PROVIDER_open(parent_, "legacy");
    EXPECT_NE(legacy, nullptr);
    VARL_PROVIDER_close(legacy);
}

// The parent's take-reference function, failing on a chosen call.
using UpRef = int (*)(const VARL_CORE_HANDLE*, int);
int g_up_ref_calls_left = -1;  // -1: never fail

UpRef real_up_ref() {
    for (const VARL_DISPATCH_ENTRY* d = varl_core_dispatch; d->function_id; d++)
        if (d->function_id == VARL_FUNC_PROVIDER_UP_REF) return reinterpret_cast<UpRef>(d->function);
    return nullptr;
}

int failing_up_ref(const VARL_CORE_HANDLE* prov, int activate) {
    // With 1 in the counter, the first call lowers it to 0 and passes, the second sees 0 and
    // fails. That leaves -1, so later calls pass again.
    if (g_up_ref_calls_left >= 0 && g_up_ref_calls_left-- == 0) return 0;
    return real_up_ref()(prov, activate);
}

TEST_F(ChildTest, AFailedParentReferenceEndsTheWalkAndUndoesIt) {
    std::vector<VARL_DISPATCH_ENTRY> table;
    for (const VARL_DISPATCH_ENTRY* d = varl_core_dispatch;; d++) {
        // The entry is copied before the test for the end, so the zero entry that closes the table
        // is copied too.
        table.push_back(*d);
        if (d->function_id == VARL_FUNC_PROVIDER_UP_REF)
            table.back().function = reinterpret_cast<void (*)(void)>(&failing_up_ref);
        if (d->function_id == 0) break;
    }
    VARL_PROVIDER* legacy = VARL_PROVIDER_open(parent_, "legacy");
    VARL_PROVIDER* null = VARL_PROVIDER_open(parent_, "null");
    ASSERT_NE(legacy, nullptr);
    ASSERT_NE(null, nullptr);
    child_ = VARL_LIBRARY_CONTEXT_create_child(owner_, table.data());
    ASSERT_NE(child_, nullptr);
    // These references are taken before the counts are noted, so they are part of the expected
    // values and do not disturb the comparison.
    VARL_PROVIDER* mirrors[] = {varl_provider_get_by_name(child_, "default", 1),
                                varl_provider_get_by_name(child_, "legacy", 1),
                                varl_provider_get_by_name(child_, "null", 1)};
    for (VARL_PROVIDER* m : mirrors) ASSERT_NE(m, nullptr);
    const VARL_PROVIDER* watched[] = {owner_, legacy, null, mirrors[0], mirrors[1], mirrors[2]};
    std::vector<int> refs, activations;
    for (const VARL_PROVIDER* p : watched) {
        refs.push_back(p->refcnt);
        activations.push_back(varl_provider_activation_count(p));
    }
    // The walk goes from the last name to the first: "null" is held, then
    // "legacy" fails ("default" mirrors the owner and needs no reference).
    g_up_ref_calls_left = 1;
    int calls = 0;
    EXPECT_EQ(VARL_PROVIDER_each(
                  child_,
                  [](VARL_PROVIDER*, void* n) {
                      ++*static_cast<int*>(n);
                      return 1;
                  },
                  &calls),
              0);
    g_up_ref_calls_left = -1;
    // No callback has run although "null" was held already: the walk takes all its references
    // before it visits the first provider.
    EXPECT_EQ(calls, 0);
    for (size_t i = 0; i < 6; i++) {
        // Whatever was taken for "null" before the failure has been given back, on the mirror and
        // on the parent's provider.
        EXPECT_EQ(watched[i]->refcnt, refs[i]) << i;
        EXPECT_EQ(varl_provider_activation_count(watched[i]), activations[i]) << i;
    }
    EXPECT_EQ(active(child_), (Names{"default", "legacy", "null"}));
    for (VARL_PROVIDER* m : mirrors) varl_provider_release(m);
    VARL_PROVIDER_close(null);
    VARL_PROVIDER_close(legacy);
}

}  // namespace
