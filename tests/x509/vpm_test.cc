/*
 * Exercises verification parameter sets: which values count as unset, how merge and set1 combine
 * two sets, and how named sets are added to and removed from a shared table. A typical test builds
 * sets with fresh, changes one or two fields, merges, and reads the result back through the
 * getters. The named table and the error queue outlive a single test, so tests that touch them
 * clear them again. The last part swaps in allocation hooks that record live blocks, to show that
 * shutdown releases sets left in the table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <memory>
#include <set>

#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/err.h"
#include "varnel/objects.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"
#include "support/hooked_opener.h"
#include "tests/x509/x509_fixtures.h"

namespace {

// Lets unique_ptr release a set when a failed ASSERT returns early from a test.
struct ParamFree {
    void operator()(X509_VERIFY_PARAM* p) const { X509_VERIFY_PARAM_release(p); }
};
using Param = std::unique_ptr<X509_VERIFY_PARAM, ParamFree>;

Param fresh() { return Param(X509_VERIFY_PARAM_new()); }

// A depth of -1 means unset. Merging an unset source leaves the destination's 5 alone, and a null
// source counts as success with nothing to do.
TEST(X509VerifyParam, NewSetAndDepthMerges) {
    Param p = fresh();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(X509_VERIFY_PARAM_max_depth(p.get()), -1);
    EXPECT_EQ(X509_VERIFY_PARAM_security_level(p.get()), -1);
    Param d = fresh();
    X509_VERIFY_PARAM_set_max_depth(d.get(), 5);
    ASSERT_EQ(X509_VERIFY_PARAM_merge(d.get(), p.get()), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_max_depth(d.get()), 5);
    EXPECT_EQ(X509_VERIFY_PARAM_merge(d.get(), nullptr), 1);
}

TEST(X509VerifyParam, MergingTheDefaultSet) {
    const X509_VERIFY_PARAM* def = X509_VERIFY_PARAM_find("default");
    ASSERT_NE(def, nullptr);
    Param a = fresh();
    ASSERT_EQ(X509_VERIFY_PARAM_merge(a.get(), def), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_flags(a.get()), 0x8000u);
    EXPECT_EQ(X509_VERIFY_PARAM_max_depth(a.get()), 100);

    // The destination already has depth 4 and the source 100. With no inherit flags the set value
    // stays; DEFAULT and OVERWRITE let the source replace it; LOCKED blocks the merge.
    const struct {
        uint32_t inherit;
        int want;
    } cases[] = {{0, 4}, {X509_VP_FLAG_DEFAULT, 100}, {X509_VP_FLAG_OVERWRITE, 100}, {X509_VP_FLAG_LOCKED, 4}};
    for (const auto& c : cases) {
        Param b = fresh();
        X509_VERIFY_PARAM_set_max_depth(b.get(), 4);
        X509_VERIFY_PARAM_set_inherit_flags(b.get(), c.inherit);
        ASSERT_EQ(X509_VERIFY_PARAM_merge(b.get(), def), 1);
        EXPECT_EQ(X509_VERIFY_PARAM_max_depth(b.get()), c.want) << c.inherit;
        // Flags are combined even where the depth is kept: inherit 0 ends with depth 4 but flags
        // 0x8000. Only the locked row stays at 0.
        EXPECT_EQ(X509_VERIFY_PARAM_flags(b.get()), c.inherit == X509_VP_FLAG_LOCKED ? 0u : 0x8000u);
    }
}

// Unlike a plain merge, set1 replaces a value that is already set (4 becomes 7), yet an unset
// source value does not erase it. The destination's inherit flags read 0 afterwards, so the
// stronger copying does not carry over to later merges.
TEST(X509VerifyParam, Set1CopiesSetValuesOnly) {
    Param to = fresh();
    Param from = fresh();
    X509_VERIFY_PARAM_set_max_depth(to.get(), 4);
    X509_VERIFY_PARAM_set_max_depth(from.get(), 7);
    ASSERT_EQ(X509_VERIFY_PARAM_set1(to.get(), from.get()), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_max_depth(to.get()), 7);
    EXPECT_EQ(X509_VERIFY_PARAM_inherit_flags(to.get()), 0u);
    Param unset = fresh();
    ASSERT_EQ(X509_VERIFY_PARAM_set1(to.get(), unset.get()), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_max_depth(to.get()), 7);
    // Emptied first so that the code taken below can only come from the call with a null
    // destination.
    ERR_empty_queue();
    EXPECT_EQ(X509_VERIFY_PARAM_set1(nullptr, from.get()), 0);
    EXPECT_NE(ERR_take_oldest_code(), 0u);
}

TEST(X509VerifyParam, LockedAndOnce) {
    Param src = fresh();
    X509_VERIFY_PARAM_set_max_depth(src.get(), 9);
    // LOCKED works from the source side too: dst has no depth of its own and still does not
    // receive the 9.
    X509_VERIFY_PARAM_set_inherit_flags(src.get(), X509_VP_FLAG_LOCKED);
    Param dst = fresh();
    ASSERT_EQ(X509_VERIFY_PARAM_merge(dst.get(), src.get()), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_max_depth(dst.get()), -1);

    Param once = fresh();
    // ONCE clears the inherit flags after one merge, but that merge still obeys them. OVERWRITE
    // copies even unset values, so the 3 becomes -1.
    X509_VERIFY_PARAM_set_inherit_flags(once.get(), X509_VP_FLAG_ONCE | X509_VP_FLAG_OVERWRITE);
    X509_VERIFY_PARAM_set_max_depth(once.get(), 3);
    Param s2 = fresh();
    ASSERT_EQ(X509_VERIFY_PARAM_merge(once.get(), s2.get()), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_inherit_flags(once.get()), 0u);
    EXPECT_EQ(X509_VERIFY_PARAM_max_depth(once.get()), -1);  // overwrite still applied
}

TEST(X509VerifyParam, FlagsAndCheckTime) {
    Param p = fresh();
    // Adding this one flag also turns on bit 0x80, giving 0x180. Removing 0x100 afterwards does
    // not take the 0x80 away.
    X509_VERIFY_PARAM_add_flags(p.get(), X509_V_FLAG_EXPLICIT_POLICY);
    EXPECT_EQ(X509_VERIFY_PARAM_flags(p.get()), 0x180u);
    X509_VERIFY_PARAM_remove_flags(p.get(), 0x100);
    EXPECT_EQ(X509_VERIFY_PARAM_flags(p.get()), 0x80u);
    // A time past 32 bits, so a narrowing anywhere on the way would show. Setting it also turns on
    // USE_CHECK_TIME.
    X509_VERIFY_PARAM_set_check_time(p.get(), int64_t{1} << 33);
    EXPECT_EQ(X509_VERIFY_PARAM_check_time(p.get()), int64_t{1} << 33);
    EXPECT_TRUE(X509_VERIFY_PARAM_flags(p.get()) & X509_V_FLAG_USE_CHECK_TIME);
    // The destination's own check time wins unless overwriting.
    Param src = fresh();
    X509_VERIFY_PARAM_set_check_time(src.get(), 5);
    ASSERT_EQ(X509_VERIFY_PARAM_merge(p.get(), src.get()), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_check_time(p.get()), int64_t{1} << 33);
    Param plain = fresh();
    ASSERT_EQ(X509_VERIFY_PARAM_merge(plain.get(), src.get()), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_check_time(plain.get()), 5);
    EXPECT_TRUE(X509_VERIFY_PARAM_flags(plain.get()) & X509_V_FLAG_USE_CHECK_TIME);
    EXPECT_EQ(X509_VERIFY_PARAM_set_purpose_id(plain.get(), 10), 0);
    EXPECT_EQ(X509_VERIFY_PARAM_set_purpose_id(plain.get(), 2), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_set_trust_id(plain.get(), 0), 0);
    ERR_empty_queue();
}

TEST(X509VerifyParam, HostNames) {
    Param p = fresh();
    // Length 0 with a non-null name means the text is measured up to its terminator.
    EXPECT_EQ(X509_VERIFY_PARAM_set1_host_name(p.get(), "a.example", 0), 1);
    // The length 10 covers nine characters and one trailing zero byte, which is dropped. A zero
    // inside the name, as in the 8 bytes below, is refused and leaves the list at two entries.
    EXPECT_EQ(X509_VERIFY_PARAM_add1_host_name(p.get(), "b.example\0", 10), 1);
    EXPECT_STREQ(X509_VERIFY_PARAM_host_name(p.get(), 1), "b.example");
    EXPECT_EQ(X509_VERIFY_PARAM_add1_host_name(p.get(), "bad\0name", 8), 0);
    EXPECT_EQ(X509_VERIFY_PARAM_host_name(p.get(), 2), nullptr);
    EXPECT_STREQ(X509_VERIFY_PARAM_host_name(p.get(), 0), "a.example");
    // Copied by a merge as a deep copy.
    Param q = fresh();
    ASSERT_EQ(X509_VERIFY_PARAM_merge(q.get(), p.get()), 1);
    EXPECT_STREQ(X509_VERIFY_PARAM_host_name(q.get(), 1), "b.example");
    EXPECT_NE(X509_VERIFY_PARAM_host_name(q.get(), 1), X509_VERIFY_PARAM_host_name(p.get(), 1));
    // A null name empties the whole list, not just one entry.
    EXPECT_EQ(X509_VERIFY_PARAM_set1_host_name(p.get(), nullptr, 0), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_host_name(p.get(), 0), nullptr);
}

TEST(X509VerifyParam, EmailIpAndPolicies) {
    Param p = fresh();
    ERR_empty_queue();
    const unsigned char ip5[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(X509_VERIFY_PARAM_set1_ip(p.get(), ip5, 5), 0);
    EXPECT_EQ(x509_test::oldest_reason(), [] { const uint32_t c = ERR_R_PASSED_INVALID_ARGUMENT; return ERR_REASON_ID(c); }());
    EXPECT_EQ(X509_VERIFY_PARAM_set1_ip(p.get(), ip5, 4), 1);
    // The text is allocated for the caller, who frees it with VARL_free.
    char* text = int_X509_VERIFY_PARAM_get0_ip(p.get());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "1.2.3.4");
    VARL_free(text);
    // Text forms: IPv6 with a gap, and one that does not convert.
    EXPECT_EQ(X509_VERIFY_PARAM_set1_ip_text(p.get(), "2001:db8::ff00:42:83a9"), 1);
    text = int_X509_VERIFY_PARAM_get0_ip(p.get());
    ASSERT_NE(text, nullptr);
    // Five groups are given, so the gap expands to three zero groups. Hex digits come back in
    // upper case.
    EXPECT_STREQ(text, "2001:DB8:0:0:0:FF00:42:83A9");
    VARL_free(text);
    EXPECT_EQ(X509_VERIFY_PARAM_set1_ip_text(p.get(), "1.2.3.256"), 0);
    EXPECT_EQ(X509_VERIFY_PARAM_set1_ip(p.get(), nullptr, 0), 1);
    // Drops anything queued by the refused text above, so the oldest reason below belongs to
    // reading an address that was cleared.
    ERR_empty_queue();
    EXPECT_EQ(int_X509_VERIFY_PARAM_get0_ip(p.get()), nullptr);
    EXPECT_EQ(x509_test::oldest_reason(), [] { const uint32_t c = ERR_R_PASSED_NULL_PARAMETER; return ERR_REASON_ID(c); }());
    EXPECT_EQ(X509_VERIFY_PARAM_set1_email_addr(p.get(), "a@b.example", 0), 1);
    EXPECT_STREQ(X509_VERIFY_PARAM_email(p.get()), "a@b.example");
    EXPECT_EQ(X509_VERIFY_PARAM_set1_email_addr(p.get(), nullptr, 0), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_email(p.get()), nullptr);

    VARNEL_PTR_STACK* pol = VARNEL_sk_create(nullptr);
    VARNEL_sk_append(pol, OBJ_nid2obj(746));
    EXPECT_EQ(X509_VERIFY_PARAM_set1_policies(p.get(), pol), 1);
    // The set holds its own list: pol is released here and the count below is still 1. Setting
    // policies also turns on POLICY_CHECK.
    VARNEL_sk_release(pol);
    EXPECT_TRUE(X509_VERIFY_PARAM_flags(p.get()) & X509_V_FLAG_POLICY_CHECK);
    EXPECT_EQ(VARNEL_sk_count(X509_VERIFY_PARAM_policies(p.get())), 1);
    Param q = fresh();
    ASSERT_EQ(X509_VERIFY_PARAM_merge(q.get(), p.get()), 1);
    EXPECT_EQ(VARNEL_sk_count(X509_VERIFY_PARAM_policies(q.get())), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_set1_policies(p.get(), nullptr), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_policies(p.get()), nullptr);
}

TEST(X509VerifyParam, PeerName) {
    Param a = fresh();
    Param b = fresh();
    // A host name to check against is not a peer name, so nothing moves to a. A null source is
    // accepted as well.
    X509_VERIFY_PARAM_set1_host_name(b.get(), "x", 0);
    X509_VERIFY_PARAM_take_peer_name(a.get(), b.get());
    EXPECT_EQ(X509_VERIFY_PARAM_peer_name(a.get()), nullptr);
    X509_VERIFY_PARAM_take_peer_name(a.get(), nullptr);
    EXPECT_EQ(X509_VERIFY_PARAM_peer_name(a.get()), nullptr);
}

// Built-in sets take indexes 0 to 4 in name order, and added sets follow from 5. An index outside
// the range gives null.
TEST(X509VerifyParam, NamedSets) {
    EXPECT_EQ(X509_VERIFY_PARAM_table_count(), 5);
    EXPECT_EQ(X509_VERIFY_PARAM_table_entry(5), nullptr);
    EXPECT_EQ(X509_VERIFY_PARAM_table_entry(-1), nullptr);
    const char* names[] = {"default", "pkcs7", "smime_sign", "ssl_client", "ssl_server"};
    for (int i = 0; i < 5; i++)
        EXPECT_STREQ(X509_VERIFY_PARAM_name(X509_VERIFY_PARAM_table_entry(i)), names[i]);
    const X509_VERIFY_PARAM* server = X509_VERIFY_PARAM_find("ssl_server");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(X509_VERIFY_PARAM_purpose(server), 2);
    EXPECT_EQ(X509_VERIFY_PARAM_trust(server), 3);
    EXPECT_EQ(X509_VERIFY_PARAM_trust(X509_VERIFY_PARAM_find("pkcs7")), 4);
    EXPECT_EQ(X509_VERIFY_PARAM_find("nothing"), nullptr);

    // A raw pointer, because table_add hands ownership to the table; a Param here would release
    // the set a second time.
    X509_VERIFY_PARAM* mine = X509_VERIFY_PARAM_new();
    ASSERT_EQ(X509_VERIFY_PARAM_set1_name(mine, "ssl_server"), 1);
    X509_VERIFY_PARAM_set_max_depth(mine, 3);
    ASSERT_EQ(X509_VERIFY_PARAM_table_add(mine), 1);
    // An added set hides the built-in one of the same name.
    EXPECT_EQ(X509_VERIFY_PARAM_find("ssl_server"), mine);
    X509_VERIFY_PARAM* again = X509_VERIFY_PARAM_new();
    ASSERT_EQ(X509_VERIFY_PARAM_set1_name(again, "ssl_server"), 1);
    ASSERT_EQ(X509_VERIFY_PARAM_table_add(again), 1);  // replaces and frees the first
    X509_VERIFY_PARAM* other = X509_VERIFY_PARAM_new();
    ASSERT_EQ(X509_VERIFY_PARAM_set1_name(other, "aaa"), 1);
    ASSERT_EQ(X509_VERIFY_PARAM_table_add(other), 1);
    // Five built-in sets plus again and other; the replaced set is not counted. Although added
    // last, "aaa" sorts before "ssl_server" and so sits at index 5.
    EXPECT_EQ(X509_VERIFY_PARAM_table_count(), 7);
    EXPECT_EQ(X509_VERIFY_PARAM_table_entry(5), other);
    EXPECT_EQ(X509_VERIFY_PARAM_find("ssl_server"), again);
    // Frees the added sets, so again and other must not be used after this. The purpose of 2 below
    // shows the built-in set is found once more, since neither added one was given a purpose.
    X509_VERIFY_PARAM_table_release();
    EXPECT_EQ(X509_VERIFY_PARAM_table_count(), 5);
    EXPECT_EQ(X509_VERIFY_PARAM_purpose(X509_VERIFY_PARAM_find("ssl_server")), 2);
}

}  // namespace

namespace {

// Blocks of a fresh opener, by address.
std::set<void*>* g_live = nullptr;
// Records a block only while g_live is set. The set's own nodes come from operator new rather than
// from these hooks, so inserting does not call back in here.
void* live_alloc(size_t n, const char*, int) {
    void* p = std::malloc(n);
    if (p != nullptr && g_live != nullptr)
        g_live->insert(p);
    return p;
}
void* live_realloc(void* p, size_t n, const char*, int) {
    // The old address is dropped before realloc, which may free it or hand the same one back;
    // erasing afterwards could remove the new entry.
    if (g_live != nullptr)
        g_live->erase(p);
    void* q = std::realloc(p, n);
    if (q != nullptr && g_live != nullptr)
        g_live->insert(q);
    return q;
}
void live_free(void* p, const char*, int) {
    // Erasing an address that was never recorded does nothing, so blocks from before tracking
    // began can be freed here too.
    if (g_live != nullptr)
        g_live->erase(p);
    std::free(p);
}

TEST(X509VerifyParam, AddedSetsAreReleasedAtShutdown) {
    std::set<void*> live;
    tamzel_test::in_hooked_opener(&live_alloc, &live_realloc, &live_free, [&] {
        ASSERT_EQ(VARNEL_init_crypto(0, nullptr), 1);
        // Tracking starts after initialisation, so the library's own startup blocks are not
        // counted, just those made from here on.
        g_live = &live;
        for (const char* name : {"one", "two"}) {
            X509_VERIFY_PARAM* p = X509_VERIFY_PARAM_new();
            ASSERT_EQ(X509_VERIFY_PARAM_set1_name(p, name), 1);
            ASSERT_EQ(X509_VERIFY_PARAM_set1_host_name(p, "h.example", 0), 1);
            ASSERT_EQ(X509_VERIFY_PARAM_table_add(p), 1);
        }
        EXPECT_EQ(X509_VERIFY_PARAM_table_count(), 7);
        // Proves the hooks saw allocations; otherwise the final check for an empty set could pass
        // without testing anything.
        EXPECT_FALSE(live.empty());
        VARNEL_shutdown();
        // Stops tracking before live goes out of scope at the end of the test.
        g_live = nullptr;
    });
    EXPECT_TRUE(live.empty()) << live.size() << " blocks of the added sets left";
}

}  // namespace
