// Digest contexts over fetched provider digests and application-made
// methods: known answers, fetching by every name, copy, reset, one-shots,
// wrong-order calls and the lifetime of fetched methods.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/core.h"
#include "internal/err.h"
#include "internal/prov_tables.h"
#include "internal/sha.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/provider.h"
#include "varnel/sha.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// Drives digest contexts through three kinds of method: digests fetched from the default provider,
// digests of a small provider registered here in a library context of its own, and an
// application-made SHA-256 whose state lives in the context's method data. A test typically
// obtains a method, initialises a context, feeds data and compares the final output as hex, then
// gives up both objects. Global counters track live provider contexts, cleanup calls and bytes
// seen by a replacement update function. The error queue is shared too, so tests that read codes
// empty it first and compare against packed EVP reasons.
uint32_t evp_reason(int r) { return ERR_PACK_CODE(ERR_LIB_EVP, r); }

// Finalises the context and formats as many bytes as the final call reported. A failed call yields
// text that is not hex, so it cannot equal an expected digest and shows up in the assertion
// message. The context stays with the caller.
std::string digest_hex(EVP_MD_CTX* ctx) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_DigestFinal_ex(ctx, out, &len)) return "final failed";
    return to_hex(out, len);
}

// Pairs the name to fetch with the vector file that holds the expected digests for it.
struct Msg {
    const char* name;
    const char* file;
};
const Msg kMsgs[] = {
    {"SHA1", "nist-shavs/SHA1ShortMsg.rsp"},
    {"SHA2-224", "nist-shavs/SHA224ShortMsg.rsp"},
    {"SHA2-256", "nist-shavs/SHA256ShortMsg.rsp"},
    {"SHA2-384", "nist-shavs/SHA384ShortMsg.rsp"},
    {"SHA2-512", "nist-shavs/SHA512ShortMsg.rsp"},
    {"SHA2-512/224", "nist-shavs/SHA512_224ShortMsg.rsp"},
    {"SHA2-512/256", "nist-shavs/SHA512_256ShortMsg.rsp"},
};

// Known answers through the default provider: the one-shot, one update and
// the message fed byte by byte agree with the CAVP digests.
TEST(DigestKnownAnswers, DefaultProviderShortMessages) {
    for (const Msg& m : kMsgs) {
        SCOPED_TRACE(m.name);
        // The fetched method serves the byte-by-byte path; the one-shot below takes the name and
        // does its own fetch.
        EVP_MD* md = EVP_MD_obtain(nullptr, m.name, nullptr);
        ASSERT_NE(md, nullptr);
        // One context serves the whole file. Initialising it again for the next case starts a new
        // message, so the loop also exercises reuse after a final call.
        EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
        for (const auto& c : tamzel_test::load_vectors(m.file)) {
            if (!c.has("Len")) continue;
            Bytes msg = c.bytes("Msg");
            // Len counts bits, so Len 24 keeps 3 bytes. For Len 0 the vector files still write one
            // message byte, and the resize drops it to leave an empty message.
            msg.resize(static_cast<size_t>(c.num("Len") / 8));
            std::string want = c.str("MD");
            unsigned char out[EVP_MAX_MD_SIZE];
            size_t qlen = 0;
            ASSERT_EQ(EVP_DigestQuick(nullptr, m.name, nullptr, msg.data(), msg.size(), out, &qlen), 1);
            EXPECT_EQ(to_hex(out, qlen), want) << "Len " << c.str("Len");
            ASSERT_EQ(EVP_DigestInitEngine(ctx, md, nullptr), 1);
            // Single-byte updates make the digest collect its blocks from partial input. An empty
            // message makes no update call at all, so init followed directly by final is covered
            // too.
            for (uint8_t b : msg) ASSERT_EQ(EVP_DigestUpdate(ctx, &b, 1), 1);
            EXPECT_EQ(digest_hex(ctx), want);
        }
        EVP_MD_CTX_dispose(ctx);
        EVP_MD_release(md);
    }
}

TEST(DigestKnownAnswers, PublicOneShotsGoThroughTheFetchedDigests) {
    // An array of three characters without a terminator; the length is passed explicitly.
    const unsigned char abc[] = {'a', 'b', 'c'};
    struct Row {
        // The shared signature of the one-shots: data, length and output buffer, returning the
        // place where the digest was written.
        unsigned char* (*fn)(const unsigned char*, size_t, unsigned char*);
        size_t len;
        const char* want;
    };
    const Row rows[] = {
        {SHA1_oneshot, 20, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {SHA224_oneshot, 28, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {SHA256_oneshot, 32, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {SHA384_oneshot, 48,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {SHA512_oneshot, 64,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce8"
         "0e2a9ac94fa54ca49f"},
    };
    for (const Row& r : rows) {
        unsigned char out[64];
        // With a caller's buffer the return value is that same pointer. 64 bytes hold the longest
        // digest in the table.
        ASSERT_EQ(r.fn(abc, 3, out), out);
        EXPECT_EQ(to_hex(out, r.len), r.want);
        // With a null output the function returns storage of its own. The test reads it before the
        // next call and does not free it.
        unsigned char* fixed = r.fn(abc, 3, nullptr);
        ASSERT_NE(fixed, nullptr);
        EXPECT_EQ(to_hex(fixed, r.len), r.want);
    }
}

TEST(DigestFetch, EveryNameOfADefaultRowGivesTheSameMethod) {
    EVP_MD* first = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
    ASSERT_NE(first, nullptr);
    // An alias with a dash, the plain short name, the same name in lower case and the dotted
    // object identifier should lead to the row that was fetched first as SHA2-256.
    for (const char* name : {"SHA-256", "SHA256", "sha256", "2.16.840.1.101.3.4.2.1"}) {
        EVP_MD* md = EVP_MD_obtain(nullptr, name, "provider=default");
        ASSERT_NE(md, nullptr) << name;
        // Names of one row share a name number, so equal numbers show that the fetches met the
        // same algorithm even though one used a property query and the other did not.
        EXPECT_EQ(EVP_MD_name_number_of(md), EVP_MD_name_number_of(first)) << name;
        // Matching ignores case and accepts an alias, not just the primary name that
        // EVP_MD_name_of returns.
        EXPECT_EQ(EVP_MD_matches_name(md, "sha-256"), 1);
        EVP_MD_release(md);
    }
    EXPECT_STREQ(EVP_MD_name_of(first), "SHA2-256");
    EXPECT_EQ(EVP_MD_get_size(first), 32);
    EXPECT_EQ(EVP_MD_get_block_size(first), 64);
    EXPECT_EQ(EVP_MD_flags_of(first), static_cast<unsigned long>(EVP_MD_FLAG_DIGALGID_ABSENT));
    EXPECT_STREQ(VARL_PROVIDER_name_of(EVP_MD_provider_of(first)), "default");
    EXPECT_EQ(EVP_MD_matches_name(first, "SHA2-384"), 0);
    std::vector<std::string> names;
    // A lambda without captures converts to the plain function pointer the call expects, so the
    // vector travels through the void pointer argument.
    EVP_MD_each_name(first, [](const char* n, void* a) { static_cast<std::vector<std::string>*>(a)->push_back(n); },
                     &names);
    // Four names are left once case is ignored: SHA2-256, SHA-256, SHA256 and the dotted
    // identifier.
    EXPECT_EQ(names.size(), 4u);
    EVP_MD_release(first);

    // A known name fails when no provider satisfies the property query, just as an unknown name
    // does. The errors of both fetches are then cleared so that they do not reach a later test.
    EXPECT_EQ(EVP_MD_obtain(nullptr, "SHA2-256", "provider=legacy"), nullptr);
    EXPECT_EQ(EVP_MD_obtain(nullptr, "NO-SUCH-DIGEST", nullptr), nullptr);
    ERR_empty_queue();
}

TEST(DigestFetch, EachProvidedListsTheDefaultDigests) {
    std::vector<std::string> names;
    EVP_MD_each_provided(
        nullptr, [](EVP_MD* md, void* a) { static_cast<std::vector<std::string>*>(a)->push_back(EVP_MD_name_of(md)); },
        &names);
    // Looks for the expected names instead of comparing whole lists, so further digests in the
    // provider do not break the test.
    for (const char* n : {"SHA1", "SHA2-224", "SHA2-256", "SHA2-384", "SHA2-512", "SHA2-512/224", "SHA2-512/256"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
}

// A provider of the test's own: SHA-256 over the core, counting its
// contexts; other rows with broken tables.
int g_live = 0;
// When set, tp_final reports one byte more than the buffer size it was given. SetUp clears it, and
// one test raises it between init and final.
bool g_overclaim = false;

// Allocates a zeroed state and counts it. tp_free takes the count back, so g_live returns to 0
// once the contexts made here or by tp_dup are gone.
void* tp_newctx(void*) {
    g_live++;
    return new SHA256_STATE{};
}
int tp_init(void* c, const VARL_PARAM*) { return SHA256_begin(static_cast<SHA256_STATE*>(c)); }
int tp_update(void* c, const unsigned char* d, size_t n) { return SHA256_absorb(static_cast<SHA256_STATE*>(c), d, n); }
// Refuses a buffer under 32 bytes before touching the state. Otherwise it writes the 32-byte
// digest, then reports 32, or outsz + 1 when g_overclaim is set: 65 for a 64-byte buffer.
int tp_final(void* c, unsigned char* out, size_t* outl, size_t outsz) {
    if (outsz < 32) return 0;
    SHA256_finish(out, static_cast<SHA256_STATE*>(c));
    *outl = g_overclaim ? outsz + 1 : 32;
    return 1;
}
void tp_free(void* c) {
    g_live--;
    delete static_cast<SHA256_STATE*>(c);
}
// Copies the state by value, so source and copy can continue separately. The copy is counted
// because tp_free will later subtract it as well.
void* tp_dup(void* c) {
    g_live++;
    return new SHA256_STATE(*static_cast<SHA256_STATE*>(c));
}
// Fills in just those of the two sizes that the caller asked for. It does not answer for "xof" or
// "algid-absent", which is why the fetched method ends up with flags of 0.
int tp_get_params(VARL_PARAM* p) {
    VARL_PARAM* q;
    if ((q = VARL_PARAM_find(p, "blocksize"))) VARL_PARAM_write_size(q, 64);
    if ((q = VARL_PARAM_find(p, "size"))) VARL_PARAM_write_size(q, 32);
    return 1;
}
// Digests in a single call without a context, so a table that holds this entry needs neither a
// new-context nor a free function.
int tp_oneshot(void*, const unsigned char* in, size_t inl, unsigned char* out, size_t* outl, size_t) {
    SHA256_oneshot(in, inl, out);
    *outl = 32;
    return 1;
}

// Builds one table entry: the function number and the function cast to the generic pointer type.
// The number tells the reader which signature to cast back to before calling, so number and
// function must agree.
#define F(id, f) {id, reinterpret_cast<void (*)(void)>(&f)}
// The complete set for this provider: 1 creates a context, 2 initialises, 3 updates, 4 finalises,
// 6 frees, 7 duplicates and 8 reports parameters. The zero entry ends the table.
const VARL_DISPATCH_ENTRY kTpSha[] = {F(1, tp_newctx), F(2, tp_init),  F(3, tp_update),     F(4, tp_final),
                                      F(6, tp_free),   F(7, tp_dup),   F(8, tp_get_params), {0, nullptr}};
// Can create contexts but has no entry 6 to free them, which the fetch must refuse.
const VARL_DISPATCH_ENTRY kNoFree[] = {F(1, tp_newctx), F(2, tp_init), F(3, tp_update), F(4, tp_final),
                                       F(8, tp_get_params), {0, nullptr}};
// Entry 5 alone replaces the whole context group, and entry 8 supplies the sizes. This smaller
// table is accepted.
const VARL_DISPATCH_ENTRY kOneShotOnly[] = {F(5, tp_oneshot), F(8, tp_get_params), {0, nullptr}};
// Has a full context group but no entry 8, so the method's sizes cannot be learnt and the fetch
// gives null.
const VARL_DISPATCH_ENTRY kNoParams[] = {F(1, tp_newctx), F(2, tp_init), F(3, tp_update), F(4, tp_final),
                                         F(6, tp_free), {0, nullptr}};
#undef F
// A row holds its names separated by colons with the primary one first, its properties, its
// function table and a description. The row of null pointers ends the list.
const VARL_ALGORITHM_ROW kTpDigests[] = {
    {"SHA2-256:SHA256:2.16.840.1.101.3.4.2.1", "provider=tp", kTpSha, "test sha256"},
    {"TZ-NOFREE", "provider=tp", kNoFree, nullptr},
    {"TZ-ONESHOT", "provider=tp", kOneShotOnly, nullptr},
    {"TZ-NOPARAMS", "provider=tp", kNoParams, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// Answers for digests and gives null for other operations. Clearing no_cache lets the built
// methods be kept, so repeated fetches can return the same pointer.
const VARL_ALGORITHM_ROW* tp_query(void*, int op, int* no_cache) {
    *no_cache = 0;
    return op == VARL_OP_DIGEST ? kTpDigests : nullptr;
}
const VARL_DISPATCH_ENTRY kTpDispatch[] = {
    {VARL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)(void)>(&tp_query)},
    {0, nullptr},
};
// Hands out the provider's own dispatch table. The provider context is null, which is enough here
// because tp_newctx and tp_query ignore theirs.
int tp_entry(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out, void** provctx) {
    *out = kTpDispatch;
    *provctx = nullptr;
    return 1;
}

// Gives each test a new library context with the provider opened in it and one fetched SHA-256,
// then checks that no algorithm context was left behind.
class TestProvider : public testing::Test {
protected:
    void SetUp() override {
        g_live = 0;
        g_overclaim = false;
        ctx_ = VARL_LIBRARY_CONTEXT_create();
        // The entry point has to be registered under its name before the provider can be opened by
        // that name.
        ASSERT_EQ(VARL_PROVIDER_add_builtin(ctx_, "tp", &tp_entry), 1);
        prov_ = VARL_PROVIDER_open(ctx_, "tp");
        ASSERT_NE(prov_, nullptr);
        md_ = EVP_MD_obtain(ctx_, "SHA256", "provider=tp");
        ASSERT_NE(md_, nullptr);
    }
    void TearDown() override {
        // The method goes first, then the provider, then the library context they belong to. A
        // test that has already released the method sets md_ to null, so this call then receives
        // null.
        EVP_MD_release(md_);
        VARL_PROVIDER_close(prov_);
        VARL_LIBRARY_CONTEXT_destroy(ctx_);
        // A count above 0 means a context was not freed; below 0, that one was freed without
        // having been counted.
        EXPECT_EQ(g_live, 0);
        ERR_empty_queue();
    }
    VARL_LIBRARY_CONTEXT* ctx_ = nullptr;
    VARL_PROVIDER* prov_ = nullptr;
    // A reference owned by the fixture; a test that releases it early must null it.
    EVP_MD* md_ = nullptr;
};

// SHA-256 of "abc", the expected result on the provider path and on the application-made path.
const char kAbc256[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST_F(TestProvider, FetchedByShortLongAndDottedNames) {
    for (const char* name : {"SHA256", "sha256", "SHA2-256", "2.16.840.1.101.3.4.2.1"}) {
        EVP_MD* md = EVP_MD_obtain(ctx_, name, "provider=tp");
        ASSERT_NE(md, nullptr) << name;
        EXPECT_EQ(md, md_) << name;  // one method per row in the store
        EXPECT_STREQ(EVP_MD_description_of(md), "test sha256");
        EVP_MD_release(md);
    }
    EXPECT_EQ(EVP_MD_get_size(md_), 32);
    EXPECT_EQ(EVP_MD_flags_of(md_), 0u);  // the provider reported neither "xof" nor "algid-absent"
    unsigned char out[32];
    size_t len = 0;
    ASSERT_EQ(EVP_DigestQuick(ctx_, "2.16.840.1.101.3.4.2.1", "provider=tp", "abc", 3, out, &len), 1);
    EXPECT_EQ(to_hex(out, len), kAbc256);
}

TEST_F(TestProvider, FunctionTablesAreChecked) {
    // Every row of the provider is built on the first fetch in a context.
    VARL_LIBRARY_CONTEXT* fresh = VARL_LIBRARY_CONTEXT_create();
    // A second library context is needed because the fixture's fetch has already built the
    // provider's rows in ctx_, so the errors from building them would not be raised afresh there.
    ASSERT_EQ(VARL_PROVIDER_add_builtin(fresh, "tp", &tp_entry), 1);
    VARL_PROVIDER* p = VARL_PROVIDER_open(fresh, "tp");
    ASSERT_NE(p, nullptr);
    ERR_empty_queue();
    EXPECT_EQ(EVP_MD_obtain(fresh, "TZ-NOFREE", nullptr), nullptr);
    bool refused = false, uncached = false;
    // Drains the queue, oldest code first, until it returns 0. Looking for both reasons anywhere
    // in it keeps the test independent of their order and of other errors raised by the same
    // fetch.
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0;) {
        refused |= c == evp_reason(193);
        uncached |= c == evp_reason(225);
    }
    EXPECT_TRUE(refused) << "invalid provider functions";
    EXPECT_TRUE(uncached) << "cache constants failed";
    EXPECT_EQ(EVP_MD_obtain(fresh, "TZ-NOPARAMS", nullptr), nullptr);
    VARL_PROVIDER_close(p);
    VARL_LIBRARY_CONTEXT_destroy(fresh);
    // The one-shot table is fetched through the fixture's context, which shows that the refused
    // rows do not spoil the others of the same provider.
    EVP_MD* oneshot = EVP_MD_obtain(ctx_, "TZ-ONESHOT", nullptr);
    EXPECT_NE(oneshot, nullptr);
    EVP_MD_release(oneshot);
}

TEST_F(TestProvider, ReinitialisingMakesANewAlgorithmContext) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    ASSERT_EQ(EVP_DigestInitEngine(ctx, md_, nullptr), 1);
    EXPECT_EQ(g_live, 1);
    ASSERT_EQ(EVP_DigestUpdate(ctx, "junk", 4), 1);
    // A null method means the one already in the context. The count staying at 1 shows that the
    // earlier state was not left allocated beside the new one.
    ASSERT_EQ(EVP_DigestInitEngine(ctx, nullptr, nullptr), 1);  // the method in use again
    EXPECT_EQ(g_live, 1);
    ASSERT_EQ(EVP_DigestUpdate(ctx, "abc", 3), 1);
    // The result is the digest of "abc" alone, so the four bytes fed before the second init have
    // been dropped.
    EXPECT_EQ(digest_hex(ctx), kAbc256);
    EXPECT_EQ(EVP_MD_CTX_md_of(ctx), md_);
    EVP_MD_CTX_dispose(ctx);
    EXPECT_EQ(g_live, 0);
}

TEST_F(TestProvider, AFinalClaimingMoreThanTheBufferFails) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    ASSERT_EQ(EVP_DigestInitEngine(ctx, md_, nullptr), 1);
    // Raised after init so that nothing but the final call is affected. The digest itself is still
    // written correctly; the reported length alone must make the front end fail.
    g_overclaim = true;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ERR_empty_queue();
    EXPECT_EQ(EVP_DigestFinal_ex(ctx, out, &len), 0);
    EXPECT_EQ(ERR_peek_newest_code(), evp_reason(188));
    EVP_MD_CTX_dispose(ctx);
}

TEST_F(TestProvider, FetchedMethodOutlivesItsFetchWhileAContextUsesIt) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    EVP_MD_CTX* copy = EVP_MD_CTX_alloc();
    ASSERT_EQ(EVP_DigestInitEngine(ctx, md_, nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(ctx, "ab", 2), 1);
    // The copy goes through tp_dup and carries the two bytes fed so far, along with a hold on the
    // method.
    ASSERT_EQ(EVP_MD_CTX_copy_ex(copy, ctx), 1);
    // The caller's reference and the store's go; the contexts keep theirs.
    EVP_MD_release(md_);
    // Keeps TearDown from releasing the same reference twice.
    md_ = nullptr;
    // Drops the reference held by the method store. From here on the two digest contexts are what
    // keeps the method alive.
    ASSERT_EQ(evp_fetch_cache_clear(ctx_), 1);
    ASSERT_EQ(EVP_DigestUpdate(ctx, "c", 1), 1);
    EXPECT_EQ(digest_hex(ctx), kAbc256);
    // Re-initialised on the no-init path with the method in use: the context
    // keeps the method alive instead of dropping its last reference.
    EVP_MD_CTX_raise_flags(copy, EVP_MD_CTX_FLAG_NO_INIT);
    ASSERT_EQ(EVP_DigestInitEngine(copy, nullptr, nullptr), 1);
    EXPECT_EQ(EVP_MD_get_size(EVP_MD_CTX_md_of(copy)), 32);
    EVP_MD_CTX_dispose(ctx);
    EXPECT_EQ(EVP_MD_get_size(EVP_MD_CTX_md_of(copy)), 32);
    // Takes a reference for the caller, unlike EVP_MD_CTX_md_of, which is not followed by a
    // release here. The method can therefore still be read after the last context is gone.
    EVP_MD* held = EVP_MD_CTX_md_ref(copy);
    ASSERT_NE(held, nullptr);
    EVP_MD_CTX_dispose(copy);
    EXPECT_STREQ(EVP_MD_name_of(held), "SHA2-256");
    EVP_MD_release(held);
}

// An application-made SHA-256: the legacy path over method data.
SHA256_STATE* state(EVP_MD_CTX* c) { return static_cast<SHA256_STATE*>(EVP_MD_CTX_method_data_of(c)); }
// The three callbacks work on the block returned by state(), which the context allocates from the
// size set in make_app_sha256, so they allocate nothing themselves.
int app_init(EVP_MD_CTX* c) { return SHA256_begin(state(c)); }
int app_update(EVP_MD_CTX* c, const void* d, size_t n) { return SHA256_absorb(state(c), d, n); }
// Receives no length argument; the 32 bytes it writes are announced through the method's output
// size.
int app_final(EVP_MD_CTX* c, unsigned char* out) { return SHA256_finish(out, state(c)); }
int g_cleanups = 0;
// Just counts its calls, since the state needs no freeing of its own. The count lets a test see
// that cleanup runs once per message.
int app_cleanup(EVP_MD_CTX*) {
    g_cleanups++;
    return 1;
}

// Builds a method with NID 672 and signature NID 668. The caller owns it and frees it with
// EVP_MD_app_free, after the contexts that use it.
EVP_MD* make_app_sha256() {
    EVP_MD* md = EVP_MD_app_new(672, 668);
    if (!md) return nullptr;
    EVP_MD_app_set_block_size(md, 64);
    EVP_MD_app_set_output_size(md, 32);
    // Must cover the whole state, because init, update and final treat the method data block as a
    // SHA256_STATE.
    EVP_MD_app_set_data_size(md, sizeof(SHA256_STATE));
    EVP_MD_app_set_init(md, app_init);
    EVP_MD_app_set_update(md, app_update);
    EVP_MD_app_set_final(md, app_final);
    EVP_MD_app_set_cleanup(md, app_cleanup);
    return md;
}

TEST(AppMadeDigest, TheLegacyPathGivesTheProvidersDigest) {
    // The names of SHA-256 reach the name map with the provider's row; the
    // built-in name registry that would also carry them is not filled yet.
    EVP_MD_release(EVP_MD_obtain(nullptr, "SHA2-256", nullptr));
    EVP_MD* md = make_app_sha256();
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(EVP_MD_nid_of(md), 672);
    EXPECT_EQ(EVP_MD_signature_nid_of(md), 668);
    EXPECT_EQ(EVP_MD_provider_of(md), nullptr);
    EXPECT_STREQ(EVP_MD_name_of(md), "SHA256");  // the short name of its NID
    EXPECT_EQ(EVP_MD_matches_name(md, "sha256"), 1);
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    g_cleanups = 0;
    ASSERT_EQ(EVP_DigestInitEngine(ctx, md, nullptr), 1);
    ASSERT_NE(EVP_MD_CTX_method_data_of(ctx), nullptr);
    ASSERT_EQ(EVP_DigestUpdate(ctx, "abc", 3), 1);
    EXPECT_EQ(digest_hex(ctx), kAbc256);
    // The final call itself runs the cleanup and marks the context as cleaned. The wipe that
    // follows sees the mark and does not call it again.
    EXPECT_EQ(g_cleanups, 1);
    EXPECT_EQ(EVP_MD_CTX_has_flags(ctx, EVP_MD_CTX_FLAG_CLEANED), EVP_MD_CTX_FLAG_CLEANED);
    EVP_MD_CTX_wipe(ctx);
    EXPECT_EQ(g_cleanups, 1);  // not run twice
    unsigned char out[32];
    unsigned int len = 0;
    ASSERT_EQ(EVP_DigestOneShot("abc", 3, out, &len, md, nullptr), 1);
    EXPECT_EQ(to_hex(out, len), kAbc256);
    EVP_MD_CTX_dispose(ctx);
    EVP_MD_app_free(md);
}

TEST(AppMadeDigest, SettersSetOnceAndDupCopies) {
    EVP_MD* md = make_app_sha256();
    ASSERT_NE(md, nullptr);
    // A setter takes effect while its field is unset. The second value 128 is refused and 64
    // stays, and setting the same final function again is refused as well.
    EXPECT_EQ(EVP_MD_app_set_block_size(md, 128), 0);
    EXPECT_EQ(EVP_MD_app_get_block_size(md), 64);
    EXPECT_EQ(EVP_MD_app_set_final(md, app_final), 0);
    EXPECT_EQ(EVP_MD_app_get_final(md), &app_final);
    EXPECT_EQ(EVP_MD_app_get_copy(md), nullptr);
    EVP_MD* dup = EVP_MD_app_dup(md);
    ASSERT_NE(dup, nullptr);
    // The original goes before the duplicate is used, so the duplicate must hold its own copy of
    // the fields.
    EVP_MD_app_free(md);
    EXPECT_EQ(EVP_MD_app_get_output_size(dup), 32);
    EXPECT_EQ(EVP_MD_app_get_update(dup), &app_update);
    unsigned char out[32];
    // The length pointer may be null; the caller then relies on the method's known size of 32.
    ASSERT_EQ(EVP_DigestOneShot("abc", 3, out, nullptr, dup, nullptr), 1);
    EXPECT_EQ(to_hex(out, 32), kAbc256);
    EVP_MD_app_free(dup);
    // Fetched methods are neither duplicated nor freed here.
    EVP_MD* fetched = EVP_MD_obtain(nullptr, "SHA1", nullptr);
    ASSERT_NE(fetched, nullptr);
    EXPECT_EQ(EVP_MD_app_dup(fetched), nullptr);
    // Has no effect on a fetched method: its size can still be read, and the reference is given
    // back by EVP_MD_release instead.
    EVP_MD_app_free(fetched);
    EXPECT_EQ(EVP_MD_get_size(fetched), 20);
    EVP_MD_release(fetched);
}

// Copy in mid-stream equals continuing, on both paths.
TEST(DigestCopy, MidStreamCopyEqualsContinuing) {
    EVP_MD* app = make_app_sha256();
    EVP_MD* fetched = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
    ASSERT_NE(app, nullptr);
    ASSERT_NE(fetched, nullptr);
    // The same steps run on both kinds of method, because the legacy path copies the method data
    // block while the provider path duplicates its algorithm context.
    for (EVP_MD* md : {app, fetched}) {
        EVP_MD_CTX* a = EVP_MD_CTX_alloc();
        EVP_MD_CTX* b = EVP_MD_CTX_alloc();
        ASSERT_EQ(EVP_DigestInitEngine(a, md, nullptr), 1);
        ASSERT_EQ(EVP_DigestUpdate(a, "a", 1), 1);
        // Copies into a context that has not been initialised yet. After the split both sides
        // receive "bc" separately and must both reach the digest of "abc".
        ASSERT_EQ(EVP_MD_CTX_copy_fresh(b, a), 1);
        ASSERT_EQ(EVP_DigestUpdate(a, "bc", 2), 1);
        ASSERT_EQ(EVP_DigestUpdate(b, "bc", 2), 1);
        EXPECT_EQ(digest_hex(a), kAbc256);
        EXPECT_EQ(digest_hex(b), kAbc256);
        // Copying over a context of the same method reuses its state block.
        ASSERT_EQ(EVP_DigestInitEngine(a, md, nullptr), 1);
        ASSERT_EQ(EVP_DigestUpdate(a, "ab", 2), 1);
        ASSERT_EQ(EVP_MD_CTX_copy_ex(b, a), 1);
        // Disposing of the source before the copy goes on shows that the copy does not share its
        // state.
        EVP_MD_CTX_dispose(a);
        ASSERT_EQ(EVP_DigestUpdate(b, "c", 1), 1);
        EXPECT_EQ(digest_hex(b), kAbc256);
        EVP_MD_CTX_dispose(b);
    }
    EVP_MD_release(fetched);
    EVP_MD_app_free(app);
}

TEST(DigestReset, FinalResetEmptiesTheContextAndFreshInitStartsOver) {
    EVP_MD* md = EVP_MD_obtain(nullptr, "SHA256", nullptr);
    ASSERT_NE(md, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    ASSERT_EQ(EVP_DigestInitFresh(ctx, md), 1);
    ASSERT_EQ(EVP_DigestUpdate(ctx, "abc", 3), 1);
    unsigned char out[32];
    unsigned int len = 0;
    ASSERT_EQ(EVP_DigestFinalReset(ctx, out, &len), 1);
    EXPECT_EQ(to_hex(out, len), kAbc256);
    // This final call also forgets the method, so another final fails and the next init must name
    // the method again.
    EXPECT_EQ(EVP_MD_CTX_md_of(ctx), nullptr);
    EXPECT_EQ(EVP_DigestFinal_ex(ctx, out, &len), 0);
    ASSERT_EQ(EVP_DigestInitFresh(ctx, md), 1);
    ASSERT_EQ(EVP_DigestUpdate(ctx, "xyz", 3), 1);
    // Wiping in mid-message discards "xyz". The same context then digests "abc" correctly.
    ASSERT_EQ(EVP_MD_CTX_wipe(ctx), 1);
    ASSERT_EQ(EVP_DigestInitFresh(ctx, md), 1);
    ASSERT_EQ(EVP_DigestUpdate(ctx, "abc", 3), 1);
    EXPECT_EQ(digest_hex(ctx), kAbc256);
    EVP_MD_CTX_dispose(ctx);
    EVP_MD_release(md);
    // Both calls accept a null context; the wipe reports success.
    EXPECT_EQ(EVP_MD_CTX_wipe(nullptr), 1);
    EVP_MD_CTX_dispose(nullptr);
}

TEST(DigestOrder, WrongOrderCallsFailCleanly) {
    ERR_empty_queue();
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    unsigned char out[EVP_MAX_MD_SIZE];
    // An arbitrary starting value that shows whether a failed final call writes to the length.
    unsigned int len = 77;
    // An update of zero bytes succeeds even without a method, whereas one byte fails further down.
    EXPECT_EQ(EVP_DigestUpdate(ctx, "", 0), 1);  // nothing to feed
    EXPECT_EQ(EVP_DigestFinal_ex(ctx, out, &len), 0);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);  // no error for a context without digest
    EXPECT_EQ(len, 77u);
    EXPECT_EQ(EVP_DigestUpdate(ctx, "x", 1), 0);
    // Taking the code removes it from the queue, so the next check sees the error of its own call.
    EXPECT_EQ(ERR_take_oldest_code(), evp_reason(189));
    EXPECT_EQ(EVP_DigestInitEngine(ctx, nullptr, nullptr), 0);
    EXPECT_EQ(ERR_take_oldest_code(), evp_reason(139));
    EXPECT_EQ(EVP_DigestFinalXOF(ctx, out, 16), 0);
    EXPECT_EQ(ERR_take_oldest_code(), evp_reason(218));
    EXPECT_EQ(EVP_MD_CTX_copy_ex(ctx, nullptr), 0);
    EXPECT_EQ(ERR_take_oldest_code(), static_cast<uint32_t>(ERR_PACK_CODE(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER)));
    EXPECT_EQ(EVP_MD_CTX_ctrl(nullptr, 3, 0, nullptr), 0);
    ERR_empty_queue();
    // A null method gives -1, a value no real size can have, together with an error.
    EXPECT_EQ(EVP_MD_get_size(nullptr), -1);
    EXPECT_EQ(ERR_take_oldest_code(), evp_reason(159));
    EXPECT_EQ(EVP_MD_get_block_size(nullptr), -1);
    EXPECT_EQ(ERR_take_oldest_code(), evp_reason(159));
    EVP_MD_CTX_dispose(ctx);
}

TEST(DigestXof, FixedOutputAndZeroLengthAreRefused) {
    ERR_empty_queue();
    EVP_MD* app = make_app_sha256();
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    unsigned char out[64];
    ASSERT_EQ(EVP_DigestInitEngine(ctx, app, nullptr), 1);
    // 32 is this method's own digest size, yet the call is refused because the method does not
    // offer a variable output length.
    EXPECT_EQ(EVP_DigestFinalXOF(ctx, out, 32), 0);
    EXPECT_EQ(ERR_take_oldest_code(), evp_reason(178));
    EXPECT_EQ(EVP_DigestFinalXOF(ctx, out, 0), 0);
    EXPECT_EQ(ERR_take_oldest_code(), evp_reason(178));
    EVP_MD* fetched = EVP_MD_obtain(nullptr, "SHA2-512", nullptr);
    // Moves the same context from the application-made method to a fetched one, so the refusal is
    // checked on the provider path too.
    ASSERT_EQ(EVP_DigestInitEngine(ctx, fetched, nullptr), 1);
    EXPECT_EQ(EVP_DigestFinalXOF(ctx, out, 0), 0);
    EXPECT_EQ(ERR_take_oldest_code(), evp_reason(178));
    EXPECT_EQ(EVP_DigestFinalXOF(ctx, out, 64), 0);  // no "xoflen" to set
    EVP_MD_CTX_dispose(ctx);
    EVP_MD_release(fetched);
    EVP_MD_app_free(app);
    ERR_empty_queue();
}

TEST(DigestProviderFinal, ABufferSmallerThanTheDigestIsRefused) {
    using Final = int (*)(void*, unsigned char*, size_t*, size_t);
    using New = void* (*)(void*);
    using Init = int (*)(void*, const VARL_PARAM*);
    using Free = void (*)(void*);
    Final final = nullptr;
    New newctx = nullptr;
    Init init = nullptr;
    Free freectx = nullptr;
    // Picks the functions out of the provider's table by number and stops at the zero entry. The
    // casts must match the signatures that belong to numbers 1, 2, 4 and 6.
    for (const VARL_DISPATCH_ENTRY* d = varl_sha256_functions; d->function_id; d++) {
        if (d->function_id == 1) newctx = reinterpret_cast<New>(d->function);
        if (d->function_id == 2) init = reinterpret_cast<Init>(d->function);
        if (d->function_id == 4) final = reinterpret_cast<Final>(d->function);
        if (d->function_id == 6) freectx = reinterpret_cast<Free>(d->function);
    }
    // Stops the test before a missing entry could be called through a null pointer.
    ASSERT_TRUE(final && newctx && init && freectx);
    void* c = newctx(nullptr);
    ASSERT_EQ(init(c, nullptr), 1);
    unsigned char out[40];
    size_t len = 99;
    // 31 is one byte short of the digest. The length keeps its value 99, and the next call on the
    // same state succeeds, so the refusal did not consume the state. That call reports 32, not the
    // buffer size 40.
    EXPECT_EQ(final(c, out, &len, 31), 0);
    EXPECT_EQ(len, 99u);
    EXPECT_EQ(final(c, out, &len, 40), 1);
    EXPECT_EQ(len, 32u);
    freectx(c);
}

TEST(DigestControl, ProviderTranslationOfLegacyCommands) {
    EVP_MD* sha1 = EVP_MD_obtain(nullptr, "SHA1", nullptr);
    ASSERT_NE(sha1, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    ASSERT_EQ(EVP_DigestInitEngine(ctx, sha1, nullptr), 1);
    ERR_empty_queue();
    // An unknown command gives 0 and leaves the error queue empty.
    EXPECT_EQ(EVP_MD_CTX_ctrl(ctx, 12345, 0, nullptr), 0);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    unsigned char secret[48];
    for (int i = 0; i < 48; i++) secret[i] = static_cast<unsigned char>(i);
    // The secret must be exactly 48 bytes; 47 is refused, and the context stays usable for the
    // steps below.
    EXPECT_EQ(EVP_MD_CTX_ctrl(ctx, EVP_MD_CTRL_SET_MS, 47, secret), 0);
    ASSERT_EQ(EVP_DigestUpdate(ctx, "handshake", 9), 1);
    // The command comes after the handshake data because it completes the inner hash over the
    // data, the secret and the padding. It then starts the outer hash, which the final call
    // finishes.
    ASSERT_EQ(EVP_MD_CTX_ctrl(ctx, EVP_MD_CTRL_SET_MS, 48, secret), 1);
    std::string got = digest_hex(ctx);
    // SHA-1(secret, 0x5c x 40, SHA-1(data, secret, 0x36 x 40)) over the core.
    Bytes inner_in = {'h', 'a', 'n', 'd', 's', 'h', 'a', 'k', 'e'};
    // The inner input is 9 + 48 + 40 = 97 bytes, and the outer input is 48 + 40 + 20 = 108 bytes.
    inner_in.insert(inner_in.end(), secret, secret + 48);
    inner_in.insert(inner_in.end(), 40, 0x36);
    unsigned char inner[20];
    varl_sha1_oneshot(inner_in.data(), inner_in.size(), inner);
    Bytes outer_in(secret, secret + 48);
    outer_in.insert(outer_in.end(), 40, 0x5c);
    outer_in.insert(outer_in.end(), inner, inner + 20);
    unsigned char want[20];
    varl_sha1_oneshot(outer_in.data(), outer_in.size(), want);
    EXPECT_EQ(got, to_hex(want, 20));
    EXPECT_NE(EVP_MD_CTX_writable_params(ctx), nullptr);
    EXPECT_EQ(EVP_MD_CTX_readable_params(ctx), nullptr);
    EXPECT_NE(EVP_MD_readable_params(sha1), nullptr);
    EVP_MD_CTX_dispose(ctx);
    EVP_MD_release(sha1);
}

TEST(EvpErrors, ReasonTextsOfTheFrontEnd) {
    ASSERT_EQ(varl_evp_error_texts_load(), 1);
    struct Row {
        int reason;
        const char* text;
    };
    const Row rows[] = {{100, "bad decrypt"},         {134, "initialization error"}, {143, "aes key setup failed"},
                        {178, "not XOF or invalid length"}, {193, "invalid provider functions"},
                        {225, "cache constants failed"},    {227, "setting xof failed"}};
    for (const Row& r : rows) EXPECT_STREQ(ERR_reason_text(evp_reason(r.reason)), r.text) << r.reason;
    // A reason without a text gives null instead of a placeholder string.
    EXPECT_EQ(ERR_reason_text(evp_reason(226)), nullptr);
}

TEST(CipherMethods, AppMadeRecordsAndBaseNids) {
    EVP_CIPHER* c = EVP_CIPHER_app_new(427, 16, 32);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(EVP_CIPHER_app_set_iv_length(c, 16), 1);
    // The IV length can be set once: 12 is refused and 16 remains.
    EXPECT_EQ(EVP_CIPHER_app_set_iv_length(c, 12), 0);
    EXPECT_EQ(EVP_CIPHER_app_set_flags(c, 0x200002), 1);
    EXPECT_EQ(EVP_CIPHER_iv_length_of(c), 16);
    EXPECT_EQ(EVP_CIPHER_key_length_of(c), 32);
    EXPECT_EQ(EVP_CIPHER_block_size_of(c), 16);
    // The mode is taken from the low bits of the flags, so 0x200002 gives 2.
    EXPECT_EQ(EVP_CIPHER_mode_of(c), 2u);
    EXPECT_STREQ(EVP_CIPHER_name_of(c), "AES-256-CBC");
    EXPECT_EQ(EVP_CIPHER_base_nid_of(c), 427);
    EVP_CIPHER* dup = EVP_CIPHER_app_dup(c);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(EVP_CIPHER_flags_of(dup), 0x200002u);
    EVP_CIPHER_app_free(c);
    EVP_CIPHER_app_free(dup);
    struct Row {
        int nid, base;
    };
    // The triple-DES CFB widths name triple-DES CFB, never single DES;
    // RC4-40 names RC4; MD5-SHA1 has no OID.
    for (Row r : {Row{659, 61}, Row{658, 61}, Row{61, 61}, Row{657, 30}, Row{98, 37}, Row{97, 5}, Row{655, 429},
                  Row{114, 0}}) {
        // The sizes of 8 are fillers; the base NID is expected to follow from the NID alone.
        EVP_CIPHER* x = EVP_CIPHER_app_new(r.nid, 8, 8);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(EVP_CIPHER_base_nid_of(x), r.base) << r.nid;
        EVP_CIPHER_app_free(x);
    }
}

}  // namespace

namespace {

int g_own_updates = 0;
// Counts the bytes instead of hashing them, which makes it visible that the update call reached
// this function and not the method's own.
int own_update(EVP_MD_CTX*, const void*, size_t n) {
    g_own_updates += static_cast<int>(n);
    return 1;
}

TEST(DigestNoInit, NoInitLeavesTheCallersUpdateFunction) {
    EVP_MD* md = make_app_sha256();
    ASSERT_NE(md, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    // The flag must be set before init. Init then attaches the method but allocates no method data
    // and does not replace the update function.
    EVP_MD_CTX_raise_flags(ctx, EVP_MD_CTX_FLAG_NO_INIT);
    EVP_MD_CTX_assign_update_fn(ctx, own_update);
    ASSERT_EQ(EVP_DigestInitEngine(ctx, md, nullptr), 1);
    EXPECT_EQ(EVP_MD_CTX_method_data_of(ctx), nullptr);
    EXPECT_EQ(EVP_MD_CTX_update_fn_of(ctx), &own_update);
    g_own_updates = 0;
    ASSERT_EQ(EVP_DigestUpdate(ctx, "abcd", 4), 1);
    EXPECT_EQ(g_own_updates, 4);
    EVP_MD_CTX_dispose(ctx);
    EVP_MD_app_free(md);
}

}  // namespace

namespace {

// Copying a source without method data over a destination of the same
// method frees the destination's block (the leak checker watches).
TEST(DigestCopy, SourceWithoutStateOverSameMethod) {
    EVP_MD* md = make_app_sha256();
    ASSERT_NE(md, nullptr);
    EVP_MD_CTX* src = EVP_MD_CTX_alloc();
    EVP_MD_CTX* dst = EVP_MD_CTX_alloc();
    // The source gets a method but no data block, while the destination goes through a normal init
    // and owns one.
    EVP_MD_CTX_raise_flags(src, EVP_MD_CTX_FLAG_NO_INIT);
    EVP_MD_CTX_assign_update_fn(src, own_update);
    ASSERT_EQ(EVP_DigestInitEngine(src, md, nullptr), 1);
    ASSERT_EQ(EVP_DigestInitEngine(dst, md, nullptr), 1);
    ASSERT_NE(EVP_MD_CTX_method_data_of(dst), nullptr);
    ASSERT_EQ(EVP_MD_CTX_copy_ex(dst, src), 1);
    // The destination ends up like the source, without a block and with the source's update
    // function.
    EXPECT_EQ(EVP_MD_CTX_method_data_of(dst), nullptr);
    EXPECT_EQ(EVP_MD_CTX_update_fn_of(dst), &own_update);
    EVP_MD_CTX_dispose(dst);
    EVP_MD_CTX_dispose(src);
    EVP_MD_app_free(md);
}

}  // namespace
