// Sessions and the session cache: the record's life cycle, expiry across
// the 32-bit wrap, the expiry-ordered list, eviction, flushing, lookups and
// their callbacks, session ids, and the connection's session.
#include <algorithm>
#include <vector>

#include "ssl_sess/sess_fixture.h"
#include "varnel/rand.h"

namespace {

using sess_test::Bytes;
using sess_test::Clock;
using sess_test::list_order;
using sess_test::make_session;
using sess_test::newest_reason;
using sess_test::Tls;

// The pinned clock makes creation and expiry exact: 123456 + 304 = 123760. A new session has one
// reference, owned by the caller, and belongs to no cache.
TEST(SessionRecord, NewSessionDefaults) {
    Clock clock(123456);
    SSL_SESSION* ss = SSL_SESSION_new();
    ASSERT_NE(ss, nullptr);
    EXPECT_EQ(SSL_SESSION_lifetime(ss), 304);
    EXPECT_EQ(SSL_SESSION_created(ss), 123456);
    EXPECT_EQ(ss->calc_timeout, 123456u + 304u);
    EXPECT_EQ(ss->verify_result, 1);
    EXPECT_EQ(ss->references, 1);
    EXPECT_EQ(ss->prev, nullptr);
    EXPECT_EQ(ss->owner, nullptr);
    EXPECT_FALSE(SSL_SESSION_can_resume(ss));  // no id, no ticket
    // The return value is a success flag and not the new count, which is 2. Two releases then
    // balance the two references, and releasing null does nothing.
    EXPECT_EQ(SSL_SESSION_add_ref(ss), 1);
    EXPECT_EQ(ss->references, 2);
    SSL_SESSION_release(ss);
    SSL_SESSION_release(ss);
    SSL_SESSION_release(nullptr);
}

// Expiry = creation + lifetime modulo 2^32; flagged when it wrapped.
TEST(SessionExpiry, WrapFlag) {
    // The rows sit on both sides of the wrap. 0xFFFFFF00 + 512 leaves 0x100 = 256 with the flag
    // set, while 0xFFFFFFF6 + 9 gives exactly 0xFFFFFFFF, the largest expiry that has not wrapped.
    struct Case {
        uint32_t created, lifetime, expiry;
        int ovf;
    } cases[] = {
        {1000, 300, 1300, 0},
        {0xFFFFFFFFu - 255, 512, 256, 1},  // 256 s before the wrap, 512 s of life
        {0xFFFFFFFFu, 1, 0, 1},
        {0xFFFFFFFFu - 9, 9, 0xFFFFFFFFu, 0},
        {0, 0x7FFFFFFFu, 0x7FFFFFFFu, 0},
    };
    for (const auto& c : cases) {
        SSL_SESSION* ss = make_session({1}, c.created, c.lifetime);
        EXPECT_EQ(ss->calc_timeout, c.expiry) << c.created;
        EXPECT_EQ(ss->timeout_ovf, c.ovf) << c.created;
        SSL_SESSION_release(ss);
    }
}

// The wrap flag decides first and the 32-bit expiry only between sessions with equal flags. By
// number alone 0x10 would come before 0xFFFFFFF0, although it lies 0x20 seconds later. The rule is
// strict: a session does not expire before itself.
TEST(SessionExpiry, OrderRule) {
    SSL_SESSION* wrapped_early = make_session({1}, 0xFFFFFF00u, 0x110);   // expiry 0x10, wrapped
    SSL_SESSION* wrapped_late = make_session({2}, 0xFFFFFF00u, 0x200);    // expiry 0x100, wrapped
    SSL_SESSION* late_plain = make_session({3}, 0xFFFFFF00u, 0xF0);       // expiry 0xFFFFFFF0
    SSL_SESSION* early_plain = make_session({4}, 1000, 10);               // expiry 1010
    EXPECT_TRUE(ssl_session_expires_before(early_plain, late_plain));
    EXPECT_FALSE(ssl_session_expires_before(late_plain, early_plain));
    EXPECT_TRUE(ssl_session_expires_before(late_plain, wrapped_early));  // any plain before any wrapped
    EXPECT_FALSE(ssl_session_expires_before(wrapped_early, late_plain));
    EXPECT_TRUE(ssl_session_expires_before(wrapped_early, wrapped_late));
    EXPECT_FALSE(ssl_session_expires_before(wrapped_late, wrapped_early));
    EXPECT_FALSE(ssl_session_expires_before(early_plain, early_plain));
    for (SSL_SESSION* s : {wrapped_early, wrapped_late, late_plain, early_plain}) SSL_SESSION_release(s);
}

// The list runs from the session expiring last to the one expiring first,
// whatever the order of insertion, and across the wrap.
TEST(SessionCache, ListOrderAcrossWrap) {
    Tls t;
    // Read from the head, the wrapped entries come first by falling expiry (c, a), then the plain
    // ones (e, f, b, d). The tail is thus the next session to expire.
    struct Entry {
        unsigned char id;
        uint32_t created, lifetime;
    } entries[] = {
        {'a', 0xFFFFFF00u, 0x100},  // expiry 0 (wrapped)
        {'b', 5000, 10},            // 5010
        {'c', 0xFFFFFF00u, 0x300},  // 0x200 (wrapped)
        {'d', 100, 10},             // 110
        {'e', 0xFFFFFF00u, 0x50},   // 0xFFFFFF50
        {'f', 4000, 1010},          // 5010: ties go in front of the equal one
    };
    // The test keeps its own reference to every session, so the fields can still be inspected
    // after the cache has let go of them.
    std::vector<SSL_SESSION*> made;
    for (const auto& e : entries) {
        SSL_SESSION* ss = make_session({e.id}, e.created, e.lifetime);
        EXPECT_EQ(SSL_CTX_cache_session(t.ctx, ss), 1);
        made.push_back(ss);
    }
    EXPECT_EQ(list_order(t.ctx), (Bytes{'c', 'a', 'e', 'f', 'b', 'd'}));
    EXPECT_EQ(t.ctx->session_cache_tail->session_id[0], 'd');
    EXPECT_EQ(t.ctx->session_cache_head->session_id[0], 'c');
    // A new lifetime moves a cached session to its place.
    SSL_SESSION_set_lifetime(made[3], 0x7FFFFFFF);  // 0x80000063
    EXPECT_EQ(list_order(t.ctx), (Bytes{'c', 'a', 'e', 'd', 'f', 'b'}));
    // 'c' goes the other way: 1 + 0x300 = 769 clears its wrap flag and takes it from the head to
    // the tail.
    SSL_SESSION_set_created(made[2], 1);  // 0x301, no longer wrapped
    EXPECT_EQ(list_order(t.ctx), (Bytes{'a', 'e', 'd', 'f', 'b', 'c'}));

    // Flushing stops at the first session still valid; wrapped ones stay.
    SSL_CTX_flush_expired_sessions(t.ctx, 5011);
    EXPECT_EQ(list_order(t.ctx), (Bytes{'a', 'e', 'd'}));
    // Even the largest 32-bit time leaves 'a' in place. Its stored expiry is 0, so a plain
    // comparison without the wrap flag would take it for long expired.
    SSL_CTX_flush_expired_sessions(t.ctx, 0xFFFFFFFFL);
    EXPECT_EQ(list_order(t.ctx), (Bytes{'a'}));
    // Indexes 1 to 5 are 'b' to 'f'; index 0 is 'a', which is still cached. A removed session must
    // lose its owner, its links and the cache's reference, and is marked as no longer resumable.
    for (int i : {1, 2, 3, 4, 5}) {
        EXPECT_EQ(made[i]->owner, nullptr);
        EXPECT_EQ(made[i]->prev, nullptr);
        EXPECT_EQ(made[i]->not_resumable, 1);
        EXPECT_EQ(made[i]->references, 1);
    }
    for (SSL_SESSION* s : made) SSL_SESSION_release(s);
}

// The cache key is the id together with the protocol version. Adding the very same object again
// returns 0 and takes no further reference, which the count of 2 confirms.
TEST(SessionCache, AddTwiceAndReplace) {
    Tls t;
    SSL_SESSION* a = make_session({7, 7, 7});
    EXPECT_EQ(SSL_CTX_cache_session(t.ctx, a), 1);
    EXPECT_EQ(SSL_CTX_cache_session(t.ctx, a), 0);
    EXPECT_EQ(a->references, 2);  // ours and the cache's
    EXPECT_EQ(SSL_CTX_session_count(t.ctx), 1u);

    // Same id, other version: another entry.
    SSL_SESSION* v13 = make_session({7, 7, 7}, 1000, 300, TLS1_3_VERSION);
    EXPECT_EQ(SSL_CTX_cache_session(t.ctx, v13), 1);
    EXPECT_EQ(SSL_CTX_session_count(t.ctx), 2u);

    // An equal but different session replaces the cached one.
    SSL_SESSION* b = make_session({7, 7, 7}, 2000);
    // Replacement returns 1 like a plain add, but the total stays at 2: the old object loses its
    // owner and the cache's reference. The list is checked as well as the count because both must
    // drop the old entry.
    EXPECT_EQ(SSL_CTX_cache_session(t.ctx, b), 1);
    EXPECT_EQ(SSL_CTX_session_count(t.ctx), 2u);
    EXPECT_EQ(a->references, 1);
    EXPECT_EQ(a->owner, nullptr);
    EXPECT_EQ(b->owner, t.ctx);
    EXPECT_EQ(list_order(t.ctx).size(), 2u);
    for (SSL_SESSION* s : {a, b, v13}) SSL_SESSION_release(s);
}

TEST(SessionCache, EvictionBySizeLimit) {
    // Reaching the limit is enough to evict, so a limit of 3 leaves two sessions after the fourth
    // add. A limit of 1 still holds one, 0 means no limit, and 5 is never reached.
    struct Case {
        size_t limit;
        size_t held_after_four;
    } cases[] = {{3, 2}, {1, 1}, {0, 4}, {5, 4}};
    for (const auto& c : cases) {
        Tls t;
        t.ctx->session_cache_size = c.limit;
        std::vector<SSL_SESSION*> made;
        // Created in order; 'b' expires first.
        const uint32_t lifetimes[] = {300, 100, 400, 500};
        for (unsigned char i = 0; i < 4; i++) {
            // With creation at 1000 the expiries are 1300, 1100, 1400 and 1500. Eviction follows
            // expiry and not insertion, so 'b' goes before the older 'a'.
            made.push_back(make_session({static_cast<unsigned char>('a' + i)}, 1000, lifetimes[i]));
            EXPECT_EQ(SSL_CTX_cache_session(t.ctx, made.back()), 1);
        }
        EXPECT_EQ(SSL_CTX_session_count(t.ctx), c.held_after_four) << c.limit;
        // Statistic 8 rises by one for each session pushed out by the limit: 4 added and 2 held
        // gives 2.
        EXPECT_EQ(SSL_CTX_session_stat(t.ctx, 8), static_cast<long>(4 - c.held_after_four)) << c.limit;
        if (c.limit == 3) {
            // Adding 'c' evicted 'b' (expiring first), adding 'd' then 'a'.
            EXPECT_EQ(list_order(t.ctx), (Bytes{'d', 'c'}));
            EXPECT_EQ(made[1]->not_resumable, 1);
        }
        for (SSL_SESSION* s : made) SSL_SESSION_release(s);
    }
}

// Record of the sessions the remove callback has seen. It is static and outlives each context, so
// a test has to clear it before counting. The pointers carry no reference and are only compared.
std::vector<SSL_SESSION*>& removed() {
    static std::vector<SSL_SESSION*> r;
    return r;
}
void on_remove(SSL_CTX*, SSL_SESSION* ss) { removed().push_back(ss); }

TEST(SessionCache, FlushAllAndRemoveCallback) {
    Tls t;
    removed().clear();
    SSL_CTX_set_remove_session_callback(t.ctx, &on_remove);
    EXPECT_EQ(SSL_CTX_remove_session_callback(t.ctx), &on_remove);
    std::vector<SSL_SESSION*> made;
    for (unsigned char i = 0; i < 5; i++) {
        made.push_back(make_session({i, 1}, 1000 + i));
        SSL_CTX_cache_session(t.ctx, made.back());
    }
    // Time 0 means flush everything. The sessions expire from 1300 on, so comparing their expiry
    // with 0 would have removed none of them.
    SSL_CTX_flush_expired_sessions(t.ctx, 0);
    EXPECT_EQ(SSL_CTX_session_count(t.ctx), 0u);
    EXPECT_EQ(t.ctx->session_cache_head, nullptr);
    EXPECT_EQ(t.ctx->session_cache_tail, nullptr);
    ASSERT_EQ(removed().size(), 5u);
    for (SSL_SESSION* s : made) {
        EXPECT_EQ(std::count(removed().begin(), removed().end(), s), 1);
        EXPECT_EQ(s->references, 1);
    }
    // Dropping: the callback sees the given session, once.
    removed().clear();
    // The flush marked this session as not resumable, yet it can be cached again, which gives the
    // drop below something to find.
    SSL_CTX_cache_session(t.ctx, made[0]);
    SSL_SESSION* twin = make_session({0, 1}, 5);
    // The twin shares id and version with the cached session but is another object. The lookup
    // goes by key, so the cached one loses its reference, while the callback and the not-resumable
    // mark go to the object passed in. The second drop finds nothing and makes no callback.
    EXPECT_EQ(SSL_CTX_drop_session(t.ctx, twin), 1);
    EXPECT_EQ(SSL_CTX_drop_session(t.ctx, twin), 0);
    EXPECT_EQ(removed(), std::vector<SSL_SESSION*>{twin});
    EXPECT_EQ(twin->not_resumable, 1);
    EXPECT_EQ(made[0]->references, 1);
    // A session without an id cannot be in the cache, so dropping it returns 0, as does dropping
    // null.
    SSL_SESSION* noid = SSL_SESSION_new();
    EXPECT_EQ(SSL_CTX_drop_session(t.ctx, noid), 0);
    EXPECT_EQ(SSL_CTX_drop_session(t.ctx, nullptr), 0);
    for (SSL_SESSION* s : made) SSL_SESSION_release(s);
    SSL_SESSION_release(twin);
    SSL_SESSION_release(noid);
}

// The automatic flush of a context holding sessions happens when it goes.
TEST(SessionCache, ContextReleaseFlushes) {
    SSL_SESSION* ss = make_session({9});
    {
        // The inner scope destroys the context while the test still holds the session. Its count
        // must fall from 2 to 1 and its owner must be cleared, or it would point to a context that
        // is gone.
        Tls t;
        SSL_CTX_cache_session(t.ctx, ss);
        EXPECT_EQ(ss->references, 2);
    }
    EXPECT_EQ(ss->references, 1);
    EXPECT_EQ(ss->owner, nullptr);
    SSL_SESSION_release(ss);
}

TEST(SessionCache, UpdateTimeMode) {
    Clock clock(50000);
    Tls t;
    // In this mode, adding a session restarts its life at the current time. The lifetime of 20 is
    // kept, so the expiry becomes 50000 + 20 rather than 10 + 20.
    t.ctx->session_cache_mode |= SESS_CACHE_UPDATE_TIME;
    SSL_SESSION* ss = make_session({1}, 10, 20);
    SSL_CTX_cache_session(t.ctx, ss);
    EXPECT_EQ(SSL_SESSION_created(ss), 50000);
    EXPECT_EQ(ss->calc_timeout, 50020u);
    SSL_SESSION_release(ss);
}

// Script and record for the lookup callback: the answer and copy flag are what it hands back, the
// call count and length what it saw. With flag 1 the library takes its own reference to the
// answer; with 0 the callback gives one away.
struct LookupLog {
    SSL_SESSION* answer = nullptr;
    int set_copy = 1;
    int calls = 0;
    size_t last_len = 0;
};
LookupLog& lookup_log() {
    static LookupLog l;
    return l;
}
SSL_SESSION* on_lookup(SSL*, const unsigned char*, int len, int* copy) {
    LookupLog& l = lookup_log();
    l.calls++;
    l.last_len = static_cast<size_t>(len);
    // The flag arrives as 1, so a callback that leaves it alone keeps its own reference.
    EXPECT_EQ(*copy, 1);
    *copy = l.set_copy;
    return l.answer;
}

TEST(SessionLookup, InternalCacheAndStatistics) {
    Tls t;
    const Bytes id = {1, 2, 3, 4, 5};
    SSL_SESSION* ss = make_session(id);
    SSL_CTX_cache_session(t.ctx, ss);
    // A hit returns a new reference for the caller: the test's, the cache's and this one make 3.
    // The caller has to release it.
    SSL_SESSION* hit = ssl_lookup_cached_session(t.s, id.data(), id.size());
    EXPECT_EQ(hit, ss);
    EXPECT_EQ(ss->references, 3);
    SSL_SESSION_release(hit);
    EXPECT_EQ(SSL_CTX_session_stat(t.ctx, SESS_STAT_MISSES), 0);

    const Bytes other = {9, 9};
    EXPECT_EQ(ssl_lookup_cached_session(t.s, other.data(), other.size()), nullptr);
    EXPECT_EQ(SSL_CTX_session_stat(t.ctx, SESS_STAT_MISSES), 1);
    // The connection's version is part of the key.
    t.s->version = TLS1_1_VERSION;
    EXPECT_EQ(ssl_lookup_cached_session(t.s, id.data(), id.size()), nullptr);
    EXPECT_EQ(SSL_CTX_session_stat(t.ctx, SESS_STAT_MISSES), 2);
    // Ids above 32 bytes: nothing asked, nothing counted.
    const Bytes long_id(33, 1);
    // The callback is installed just before the lookup with the 33-byte id, so a call count of 0
    // shows that the length is checked before both the cache and the callback.
    lookup_log() = {};
    SSL_CTX_set_lookup_session_callback(t.ctx, &on_lookup);
    EXPECT_EQ(ssl_lookup_cached_session(t.s, long_id.data(), long_id.size()), nullptr);
    EXPECT_EQ(SSL_CTX_session_stat(t.ctx, SESS_STAT_MISSES), 2);
    EXPECT_EQ(lookup_log().calls, 0);
    SSL_SESSION_release(ss);
}

TEST(SessionLookup, Callback) {
    // The two mode bits act separately. Without the internal lookup no miss is counted, yet the
    // callback's answer is still stored; without the internal store the miss is counted but the
    // answer is not kept.
    struct Case {
        uint32_t mode_bits;
        int set_copy;
        bool counted_miss;
        bool cached_after;
    } cases[] = {
        {0, 1, true, true},
        {0, 0, true, true},
        {SESS_CACHE_NO_INTERNAL_LOOKUP, 1, false, true},
        {SESS_CACHE_NO_INTERNAL_STORE, 1, true, false},
    };
    for (const auto& c : cases) {
        Tls t;
        t.ctx->session_cache_mode |= c.mode_bits;
        SSL_SESSION* theirs = make_session({4, 4});
        // The log is static and the previous round ended with a null answer, so it is reset before
        // the next answer is set.
        lookup_log() = {};
        lookup_log().answer = theirs;
        lookup_log().set_copy = c.set_copy;
        SSL_CTX_set_lookup_session_callback(t.ctx, &on_lookup);
        EXPECT_EQ(SSL_CTX_lookup_session_callback(t.ctx), &on_lookup);
        if (!c.set_copy) SSL_SESSION_add_ref(theirs);  // the reference the callback hands over
        const Bytes id = {4, 4};
        SSL_SESSION* got = ssl_lookup_cached_session(t.s, id.data(), id.size());
        EXPECT_EQ(got, theirs);
        EXPECT_EQ(lookup_log().calls, 1);
        EXPECT_EQ(lookup_log().last_len, 2u);
        EXPECT_EQ(SSL_CTX_session_stat(t.ctx, SESS_STAT_CB_HITS), 1);
        EXPECT_EQ(SSL_CTX_session_stat(t.ctx, SESS_STAT_MISSES), c.counted_miss ? 1 : 0);
        EXPECT_EQ(SSL_CTX_session_count(t.ctx), c.cached_after ? 1u : 0u);
        // The three references are the test's, the returned one and the cache's, and only the last
        // is absent without storing. The sum is the same for both copy flags, because with 0 the
        // added reference becomes the returned one.
        EXPECT_EQ(theirs->references, c.cached_after ? 3 : 2);
        SSL_SESSION_release(got);
        // A NULL answer is a miss.
        lookup_log().answer = nullptr;
        // Another id is needed, since the first one may now be answered from the internal cache
        // without asking the callback.
        const Bytes none = {5};
        EXPECT_EQ(ssl_lookup_cached_session(t.s, none.data(), none.size()), nullptr);
        EXPECT_EQ(SSL_CTX_session_stat(t.ctx, SESS_STAT_CB_HITS), 1);
        SSL_SESSION_release(theirs);
    }
}

TEST(SessionHash, ShortIdsAndKeys) {
    // Value-initialised, so the id bytes beyond the set length are zero. These objects live on the
    // stack and own no memory, which is why a plain assignment can copy them.
    SSL_SESSION a{}, b{};
    a.session_id_length = 1;
    a.session_id[0] = 0xAB;
    EXPECT_EQ(ssl_session_id_hash(&a), 0xABu);
    a.session_id_length = 5;
    std::memcpy(a.session_id, "\x01\x02\x03\x04\x05", 5);
    // The first four id bytes are read with the lowest byte first: 01 02 03 04 gives 0x04030201.
    // The fifth byte has no influence, so ids that differ only later share a hash and are told
    // apart by the comparison.
    EXPECT_EQ(ssl_session_id_hash(&a), 0x04030201u);
    b = a;
    EXPECT_EQ(ssl_session_id_compare(&a, &b), 0);
    b.ssl_version = TLS1_3_VERSION;
    EXPECT_NE(ssl_session_id_compare(&a, &b), 0);
}

TEST(SessionCopy, DeepAndOutsideEveryCache) {
    Tls t;
    SSL_SESSION* ss = make_session({3, 3});
    ASSERT_EQ(SSL_SESSION_set_host_name(ss, "example.test"), 1);
    const unsigned char alpn[] = {'h', '2'};
    ASSERT_EQ(SSL_SESSION_set_alpn(ss, alpn, 2), 1);
    ASSERT_EQ(SSL_SESSION_set_ticket_appdata(ss, "app", 3), 1);
    // Three bytes take in the terminating zero, which the string comparison below relies on. The
    // ticket is raw bytes with a separate length and gets no terminator.
    ss->psk_identity = static_cast<char*>(VARL_memdup("id", 3));
    ss->ticket = static_cast<unsigned char*>(VARL_memdup("ticket", 6));
    ss->ticket_len = 6;
    ss->ticket_lifetime_hint = 77;
    SSL_CTX_cache_session(t.ctx, ss);

    for (int with_ticket : {0, 1}) {
        // The source is cached at this point, so a plain copy of the structure would carry over
        // its list links, owner and reference count. The copy has to start with one reference and
        // no cache.
        SSL_SESSION* c = ssl_session_dup(ss, with_ticket);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->references, 1);
        EXPECT_EQ(c->owner, nullptr);
        EXPECT_EQ(c->prev, nullptr);
        EXPECT_NE(c->hostname, ss->hostname);
        EXPECT_STREQ(c->hostname, "example.test");
        EXPECT_STREQ(c->psk_identity, "id");
        EXPECT_NE(c->ext.alpn_selected, ss->ext.alpn_selected);
        EXPECT_EQ(c->ext.alpn_selected_len, 2u);
        // Leaving out the ticket also resets its length and lifetime hint, so that no length is
        // left without data behind it.
        EXPECT_EQ(c->ticket_len, with_ticket ? 6u : 0u);
        EXPECT_EQ(c->ticket_lifetime_hint, with_ticket ? 77u : 0u);
        if (with_ticket) {
            EXPECT_EQ(std::memcmp(c->ticket, "ticket", 6), 0);
        }
        // Changing the copy leaves the cache alone.
        SSL_SESSION_set_lifetime(c, 1);
        // Had the copy still been tied to the cache or to the source's fields, its new lifetime
        // would show up here.
        EXPECT_EQ(ss->timeout, 300u);
        EXPECT_EQ(list_order(t.ctx), (Bytes{3}));
        SSL_SESSION_release(c);
    }
    SSL_SESSION* clone = SSL_SESSION_clone(ss);
    EXPECT_EQ(clone->ticket_len, 6u);
    SSL_SESSION_release(clone);
    SSL_SESSION_release(ss);
}

// Present but empty values (a decoded session with a zero-length ALPN
// protocol, ticket and application data) stay present in a copy, which
// therefore encodes alike.
TEST(SessionCopy, EmptyValuesStayPresent) {
    Tls t;
    // Version 1, TLS 1.2, ECDHE-RSA-AES128-GCM-SHA256, empty id and master
    // key, [16] empty ALPN, [19] maximum fragment length mode 0.
    const Bytes der = {0x30, 0x18, 0x02, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x04, 0x02, 0xc0, 0x2f,
                       0x04, 0x00, 0x04, 0x00, 0xb0, 0x02, 0x04, 0x00, 0xb3, 0x03, 0x02, 0x01, 0x00};
    // Decoding moves this pointer forward, so a separate variable is passed and the byte array
    // keeps its start.
    const unsigned char* p = der.data();
    SSL_SESSION* ss = d2i_SSL_SESSION(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(ss, nullptr);
    ASSERT_NE(ss->ext.alpn_selected, nullptr);
    EXPECT_EQ(ss->ext.alpn_selected_len, 0u);
    ASSERT_EQ(SSL_SESSION_set_ticket_appdata(ss, "", 0), 1);
    // One byte is allocated for a ticket of length 0 because an allocation of zero bytes may
    // return null, and null would mean that there is no ticket.
    ss->ticket = static_cast<unsigned char*>(VARL_malloc(1));
    ss->ticket_len = 0;
    for (int with_ticket : {0, 1}) {
        SSL_SESSION* c = ssl_session_dup(ss, with_ticket);
        ASSERT_NE(c, nullptr) << with_ticket;
        EXPECT_NE(c->ext.alpn_selected, nullptr);
        EXPECT_EQ(c->ext.alpn_selected_len, 0u);
        EXPECT_EQ(c->ticket != nullptr, with_ticket == 1);
        // A copy with its ticket encodes as the source does.
        if (with_ticket) {
            // With a null output pointer the encoder only returns the length. Losing the empty
            // ALPN value would shorten the copy by four bytes (b0 02 04 00).
            EXPECT_EQ(i2d_SSL_SESSION(c, nullptr), i2d_SSL_SESSION(ss, nullptr));
        }
        SSL_SESSION_release(c);
    }
    SSL_SESSION_release(ss);
}

TEST(SessionFields, IdLimitsAndAccessors) {
    SSL_SESSION* ss = SSL_SESSION_new();
    // Ids and id contexts both hold at most 32 bytes. 33 is the first length refused, each with
    // its own reason, and 32 is accepted.
    const Bytes id(33, 0x5A);
    EXPECT_EQ(SSL_SESSION_set1_id(ss, id.data(), 33), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_SSL_SESSION_ID_TOO_LONG));
    EXPECT_EQ(SSL_SESSION_set1_id_context(ss, id.data(), 33), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_SSL_SESSION_ID_CONTEXT_TOO_LONG));
    ERR_empty_queue();
    EXPECT_EQ(SSL_SESSION_set1_id(ss, id.data(), 32), 1);
    unsigned int n = 0;
    EXPECT_EQ(SSL_SESSION_view_id(ss, &n), ss->session_id);
    EXPECT_EQ(n, 32u);
    // Its own bytes given back: no copy over itself.
    EXPECT_EQ(SSL_SESSION_set1_id(ss, ss->session_id, 4), 1);
    EXPECT_EQ(ss->session_id_length, 4u);
    EXPECT_TRUE(SSL_SESSION_can_resume(ss));
    // The mark overrides a valid id: the session could be resumed one line earlier.
    ss->not_resumable = 1;
    EXPECT_FALSE(SSL_SESSION_can_resume(ss));

    // ALPN and ticket data: a NULL or empty value clears.
    EXPECT_EQ(SSL_SESSION_set_alpn(ss, reinterpret_cast<const unsigned char*>("x"), 1), 1);
    // A value is set first so that there is something to clear. The null pointer decides, whatever
    // length comes with it; the ticket data below shows the opposite case, a real pointer with
    // length 0.
    EXPECT_EQ(SSL_SESSION_set_alpn(ss, nullptr, 5), 1);
    const unsigned char* alpn = nullptr;
    // Starts at a non-zero value so that the 0 read back must have been written by the call.
    size_t alen = 9;
    SSL_SESSION_view_alpn(ss, &alpn, &alen);
    EXPECT_EQ(alpn, nullptr);
    EXPECT_EQ(alen, 0u);
    void* data = nullptr;
    size_t dlen = 0;
    EXPECT_EQ(SSL_SESSION_set_ticket_appdata(ss, "abc", 0), 1);
    EXPECT_EQ(SSL_SESSION_view_ticket_appdata(ss, &data, &dlen), 1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(SSL_SESSION_set_host_name(ss, nullptr), 1);
    EXPECT_EQ(SSL_SESSION_host_name(ss), nullptr);
    EXPECT_EQ(SSL_SESSION_set_lifetime(ss, -1), 0);
    EXPECT_EQ(SSL_SESSION_set_lifetime(nullptr, 5), 0);
    EXPECT_EQ(SSL_SESSION_set_created(nullptr, 5), 0);
    // Returns the time it has set, whereas the null session above gives 0.
    EXPECT_EQ(SSL_SESSION_set_created(ss, 77), 77);
    EXPECT_EQ(SSL_SESSION_lifetime(nullptr), 0);
    SSL_SESSION_release(ss);
}

// Follows the reference count: attaching the session takes one (2), the get0 call takes none, the
// get1 call hands one to the caller (3), and attaching null gives the connection's back. Attaching
// also copies the session's verify result to the connection.
TEST(ConnectionSession, UseAndCurrent) {
    Tls t;
    SSL_SESSION* ss = make_session({1});
    ss->verify_result = 19;
    EXPECT_EQ(SSL_use_session(t.s, ss), 1);
    EXPECT_EQ(ss->references, 2);
    EXPECT_EQ(t.s->verify_result, 19);
    EXPECT_EQ(SSL_get0_session(t.s), ss);
    SSL_SESSION* cur = SSL_get1_current_session(t.s);
    EXPECT_EQ(cur, ss);
    EXPECT_EQ(ss->references, 3);
    SSL_SESSION_release(cur);
    EXPECT_EQ(SSL_use_session(t.s, nullptr), 1);
    EXPECT_EQ(ss->references, 1);
    EXPECT_EQ(SSL_get1_current_session(t.s), nullptr);
    SSL_SESSION_release(ss);
}

TEST(ConnectionSession, TicketExtension) {
    Tls t;
    const unsigned char data[] = {1, 2, 3};
    ASSERT_EQ(SSL_set_session_ticket_ext(t.s, data, 3), 1);
    auto* ext = static_cast<SSL_SESSION_TICKET_EXT*>(t.s->ext.session_ticket);
    EXPECT_EQ(ext->length, 3);
    EXPECT_EQ(std::memcmp(ext->data, data, 3), 0);
    ASSERT_EQ(SSL_set_session_ticket_ext(t.s, nullptr, 0), 1);
    // Fetched again because setting the extension may put a new structure in place of the old one.
    // An empty extension is still an object, with length 0 and null data, and so differs from
    // having none.
    ext = static_cast<SSL_SESSION_TICKET_EXT*>(t.s->ext.session_ticket);
    EXPECT_EQ(ext->length, 0);
    EXPECT_EQ(ext->data, nullptr);
    // The length field has 16 bits: longer data is refused, not cut.
    const Bytes big(0x10000, 1);
    // 0x10000 cut to 16 bits would be 0, turning a large ticket into an empty one; 0xFFFF is the
    // largest length that fits.
    EXPECT_EQ(SSL_set_session_ticket_ext(t.s, big.data(), 0x10000), 0);
    EXPECT_EQ(SSL_set_session_ticket_ext(t.s, big.data(), 0xFFFF), 1);
    EXPECT_EQ(static_cast<SSL_SESSION_TICKET_EXT*>(t.s->ext.session_ticket)->length, 0xFFFF);
    t.s->version = SSL3_VERSION;
    // SSL 3.0 refuses even the three bytes that were accepted at the start.
    EXPECT_EQ(SSL_set_session_ticket_ext(t.s, data, 3), 0);
    EXPECT_EQ(SSL_set_session_secret_callback(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(SSL_set_ticket_ext_callback(t.s, nullptr, nullptr), 1);
}

TEST(NewSession, FromTheConnection) {
    Clock clock(7000);
    Tls t;
    const unsigned char sid_ctx[] = {'c', 't', 'x'};
    ASSERT_EQ(SSL_set_session_id_context(t.s, sid_ctx, 3), 1);
    t.ctx->session_timeout = 0;  // the method's default then
    t.s->s3.flags |= 0x200;      // extended master secret received
    // The second argument asks for a session id. The expiry follows from the pinned clock and the
    // default lifetime: 7000 + 7200 = 14200.
    ASSERT_EQ(ssl_get_new_session(t.s, 1), 1);
    SSL_SESSION* ss = t.s->session;
    EXPECT_EQ(ss->session_id_length, 32u);
    EXPECT_EQ(ss->sid_ctx_length, 3u);
    EXPECT_EQ(ss->timeout, 7200u);
    EXPECT_EQ(ss->calc_timeout, 14200u);
    EXPECT_EQ(ss->verify_result, 0);
    EXPECT_EQ(ss->ssl_version, TLS1_2_VERSION);
    EXPECT_EQ(ss->flags & SSL_SESS_FLAG_EXTMS, SSL_SESS_FLAG_EXTMS);
    // Again: the old session goes; without the flag no id.
    t.ctx->session_timeout = 60;
    // This call releases the first session, so the local pointer must not be used from here on;
    // the checks go through the connection instead.
    ASSERT_EQ(ssl_get_new_session(t.s, 0), 1);
    EXPECT_NE(t.s->session, nullptr);
    EXPECT_EQ(t.s->session->session_id_length, 0u);
    EXPECT_EQ(t.s->session->timeout, 60u);
    // An expected ticket takes the place of an id.
    t.s->ext.ticket_expected = 1;
    ASSERT_EQ(ssl_get_new_session(t.s, 1), 1);
    EXPECT_EQ(t.s->session->session_id_length, 0u);
}

TEST(NewSession, Tls13MethodMakesNoId) {
    // An id is asked for here as well, yet none is made with this method.
    Tls t(tls13_method());
    ASSERT_EQ(ssl_get_new_session(t.s, 1), 1);
    EXPECT_EQ(t.s->session->session_id_length, 0u);
}

// Settings for the generator callback below: what it returns, the length it reports and the byte
// it fills with. They sit in a static because the callback has no user argument.
struct IdGen {
    int result = 1;
    unsigned int len = 8;
    unsigned char fill = 0x42;
};
IdGen& idgen() {
    static IdGen g;
    return g;
}
int gen_id(SSL*, unsigned char* id, unsigned int* len) {
    // The length comes in as the buffer's capacity. All 32 bytes are filled whatever length is
    // reported, so a reported 33 tests the caller's check without writing past the buffer.
    EXPECT_EQ(*len, 32u);
    std::memset(id, idgen().fill, 32);
    *len = idgen().len;
    return idgen().result;
}

TEST(SessionId, GeneratorResults) {
    // A reported length must lie between 1 and 32, so 0 and 33 are refused with the same reason. A
    // zero result is a callback failure even though its length of 8 would be valid.
    struct Case {
        int result;
        unsigned int len;
        uint32_t reason;  // 0: success
    } cases[] = {
        {1, 8, 0},
        {1, 32, 0},
        {0, 8, SSL_R_SSL_SESSION_ID_CALLBACK_FAILED},
        {1, 0, SSL_R_SSL_SESSION_ID_HAS_BAD_LENGTH},
        {1, 33, SSL_R_SSL_SESSION_ID_HAS_BAD_LENGTH},
    };
    for (const auto& c : cases) {
        Tls t;
        idgen() = {c.result, c.len, 0x42};
        SSL_CTX_set_session_id_generator(t.ctx, &gen_id);
        SSL_SESSION* ss = SSL_SESSION_new();
        const int ok = ssl_generate_session_id(t.s, ss);
        if (c.reason == 0) {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(ss->session_id_length, c.len);
            EXPECT_EQ(ss->session_id[0], 0x42);
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(newest_reason(), c.reason) << c.len;
        }
        SSL_SESSION_release(ss);
    }
}

TEST(SessionId, ConflictAndVersion) {
    Tls t;
    idgen() = {1, 8, 0x42};
    SSL_set_session_id_generator(t.s, &gen_id);  // the connection's wins
    // Has the id the generator will produce. The clash also needs the connection's version to
    // match the session's, as the version is part of the cache key.
    SSL_SESSION* cached = make_session(Bytes(8, 0x42));
    SSL_CTX_cache_session(t.ctx, cached);
    SSL_SESSION* ss = SSL_SESSION_new();
    EXPECT_EQ(ssl_generate_session_id(t.s, ss), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_SSL_SESSION_ID_CONFLICT));
    // Emptied so that the next reason can only come from the second failure.
    ERR_empty_queue();
    // A second connection with its own context and no generator of the test's, so neither the
    // clash nor the callback can be the cause of this failure.
    Tls u;
    u.s->version = 0x0200;
    EXPECT_EQ(ssl_generate_session_id(u.s, ss), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_UNSUPPORTED_SSL_VERSION));
    SSL_SESSION_release(ss);
    SSL_SESSION_release(cached);
}

// A random method that always gives the same bytes.
int constant_bytes(unsigned char* buf, int n) {
    std::memset(buf, 0x11, static_cast<size_t>(n));
    return 1;
}
int& constant_calls() {
    static int n = 0;
    return n;
}
int counting_bytes(unsigned char* buf, int n) {
    constant_calls()++;
    return constant_bytes(buf, n);
}
// Only the slot that draws bytes is filled; the others are null, so nothing else may be asked of
// this method while it is installed.
constexpr RAND_FUNCTIONS kConstantRandom = {nullptr, &counting_bytes, nullptr, nullptr, nullptr, nullptr};

TEST(SessionId, BuiltInGeneratorGivesUpAfterTenTries) {
    Tls t;
    SSL_SESSION* cached = make_session(Bytes(32, 0x11));
    SSL_CTX_cache_session(t.ctx, cached);
    // Replaces the random source for the whole process, not just this connection. The results are
    // therefore kept in locals and the default is restored with null before any of them is
    // checked.
    RAND_install_method(&kConstantRandom);
    constant_calls() = 0;
    unsigned char id[32];
    unsigned int len = 32;
    // Each draw gives the 32 bytes of 0x11 that are already cached, so every try clashes. The call
    // must stop after ten and report failure instead of looping.
    const int ok = ssl_random_session_id(t.s, id, &len);
    const int calls = constant_calls();
    // A length no cached id has: the first draw serves.
    unsigned int short_len = 16;
    constant_calls() = 0;
    // The same bytes at length 16 do not match the cached 32-byte id, because the length counts in
    // the comparison.
    const int ok_short = ssl_random_session_id(t.s, id, &short_len);
    const int calls_short = constant_calls();
    RAND_install_method(nullptr);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(ok_short, 1);
    EXPECT_EQ(calls_short, 1);
    SSL_SESSION_release(cached);
}

}  // namespace
