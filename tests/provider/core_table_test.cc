// The core's table as a provider receives it, and the entropy and nonce
// functions in it.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "amiga/libraries.h"
#include "support/hooked_opener.h"

#include "internal/err.h"
#include "internal/provider.h"
#include "internal/provider_impl.h"
#include "internal/rand_core.h"
#include "tamzel/tamzel.h"

namespace {

// Filled by capture_init when the provider is opened. These are globals because the init function
// is called by the library and is given no pointer to the test.
std::set<uint32_t> g_ids;
const VARL_DISPATCH_ENTRY* g_in = nullptr;

// Stands in for a provider that offers nothing: its own table is just the end entry and its
// context is null. It keeps the pointer to the core's table after returning, and find reads
// through it later.
int capture_init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY* in, const VARL_DISPATCH_ENTRY** out,
                 void** provctx) {
    static const VARL_DISPATCH_ENTRY kNone[] = {{0, nullptr}};
    g_in = in;
    g_ids.clear();
    for (const VARL_DISPATCH_ENTRY* d = in; d->function_id != 0; d++) g_ids.insert(d->function_id);
    *out = kNone;
    *provctx = nullptr;
    return 1;
}

// Gives null both for an id that is missing and when no provider has been opened yet.
template <class Fn>
Fn find(uint32_t id) {
    for (const VARL_DISPATCH_ENTRY* d = g_in; d && d->function_id != 0; d++)
        if (d->function_id == id) return reinterpret_cast<Fn>(d->function);
    return nullptr;
}

class CoreTableTest : public testing::Test {
protected:
    void SetUp() override {
        ctx_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(ctx_, nullptr);
        ASSERT_EQ(VARL_PROVIDER_add_builtin(ctx_, "capture", &capture_init), 1);
        // Opening the provider runs capture_init, so g_in and g_ids are set before the test body
        // starts.
        prov_ = VARL_PROVIDER_open(ctx_, "capture");
        ASSERT_NE(prov_, nullptr);
        ERR_empty_queue();
    }
    void TearDown() override {
        VARL_PROVIDER_close(prov_);
        VARL_LIBRARY_CONTEXT_destroy(ctx_);
        ERR_empty_queue();
    }
    VARL_LIBRARY_CONTEXT* ctx_ = nullptr;
    VARL_PROVIDER* prov_ = nullptr;
};

TEST_F(CoreTableTest, EveryCoreFunctionIsOffered) {
    // The ranges make 12 + 12 + 11 + 12 = 47 ids. The sets must be equal, so an extra id fails the
    // test just as a missing one does, and adding a function to the core's table means changing a
    // range here.
    std::set<uint32_t> want;
    for (uint32_t id = 1; id <= 12; id++) want.insert(id);
    for (uint32_t id = 20; id <= 31; id++) want.insert(id);
    for (uint32_t id = 40; id <= 50; id++) want.insert(id);
    for (uint32_t id = 100; id <= 111; id++) want.insert(id);
    EXPECT_EQ(g_ids, want);
}

using VSetError = void (*)(const VARL_CORE_HANDLE*, uint32_t, const char*, va_list);

// The core's function takes a va_list, which can only be made inside a function with variable
// arguments; this one turns an ordinary call into that form.
void set_error(VSetError fn, const VARL_CORE_HANDLE* h, uint32_t reason, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    fn(h, reason, format, ap);
    va_end(ap);
}

// A provider's reason goes to the system library, its own or the one named
// in its library bits.
TEST_F(CoreTableTest, ErrorsFromAProviderFindTheirLibrary) {
    auto new_error = find<void (*)(void)>(VARL_FUNC_CORE_NEW_ERROR);
    auto vset_error = find<VSetError>(VARL_FUNC_CORE_VSET_ERROR);
    ASSERT_NE(new_error, nullptr);
    ASSERT_NE(vset_error, nullptr);
    struct Case {
        uint32_t reason;
        int library, code;
    };
    // With the top bit set, 0x80000005 becomes reason 5 of the system library. A bare 7 goes to
    // the library number given to this provider, and a packed code keeps the library it names.
    const Case cases[] = {
        {0x80000000u | 5, ERR_LIB_SYS, 5},
        {7, prov_->error_lib, 7},
        {ERR_PACK_CODE(ERR_LIB_EVP, 9), ERR_LIB_EVP, 9},
    };
    for (const Case& c : cases) {
        ERR_empty_queue();
        // Has to come before vset_error, which fills in the record started here.
        new_error();
        set_error(vset_error, prov_, c.reason, "n=%d", c.code);
        const char* data = nullptr;
        int flags = 0;
        uint32_t code = ERR_peek_newest_with_data(&data, &flags);
        EXPECT_EQ(ERR_LIBRARY_ID(code), c.library) << c.reason;
        EXPECT_EQ(ERR_REASON_ID(code), c.code) << c.reason;
        EXPECT_EQ(std::string(data ? data : ""), "n=" + std::to_string(c.code));
    }
}

using GetEntropy = size_t (*)(const VARL_CORE_HANDLE*, unsigned char**, int, size_t, size_t);
using GetNonce = size_t (*)(const VARL_CORE_HANDLE*, unsigned char**, size_t, size_t, const void*, size_t);
using Release = void (*)(const VARL_CORE_HANDLE*, unsigned char*, size_t);
using SecureAlloc = void* (*)(size_t, const char*, int);

// The entropy and nonce requests are served from the calling task's
// timer.device: a seed of the wanted size, and the nonce data followed by
// the salt.
TEST_F(CoreTableTest, EntropyAndNonceFromTheSystem) {
    auto get_entropy = find<GetEntropy>(VARL_FUNC_GET_ENTROPY);
    auto get_nonce = find<GetNonce>(VARL_FUNC_GET_NONCE);
    ASSERT_NE(get_entropy, nullptr);
    ASSERT_NE(get_nonce, nullptr);
    unsigned char* out = nullptr;
    // 256 bits are 256 / 8 = 32 bytes, which lies within the allowed 32 to 64.
    size_t n = get_entropy(prov_, &out, 256, 32, 64);
    EXPECT_EQ(n, 32u);
    ASSERT_NE(out, nullptr);
    varl_rand_release_entropy(prov_, out, n);
    out = nullptr;
    const unsigned char salt[4] = {1, 2, 3, 4};
    n = get_nonce(prov_, &out, 16, 32, salt, sizeof(salt));
    // 16 bytes of nonce data and 4 of salt make 20, so the salt sits at positions 16 to 19.
    ASSERT_EQ(n, 20u);
    EXPECT_EQ(out[16], 1);
    EXPECT_EQ(out[19], 4);
    varl_rand_release_nonce(prov_, out, n);
    // Wanting more than the maximum can hold gives nothing.
    out = reinterpret_cast<unsigned char*>(&out);
    // 512 bits would take 64 bytes, but at most 16 are allowed.
    EXPECT_EQ(get_entropy(prov_, &out, 512, 8, 16), 0u);
    // The pointer held something other than null before the call, so this null was written by the
    // call itself.
    EXPECT_EQ(out, nullptr);
    ERR_empty_queue();
}

// The release functions wipe before they free. A second opener has made no
// allocation yet, so its allocation hooks can still be replaced to watch.
struct Seen {
    const void* buf;
    size_t len;
    bool wiped;
    int frees;
};
Seen g_seen;
void watch_free(void* p, const char*, int) {
    // Only the watched buffer is examined; other blocks pass straight through to free. The bytes
    // have to be read here, since they may not be touched once the block is freed.
    if (p && p == g_seen.buf) {
        g_seen.frees++;
        const auto* b = static_cast<const unsigned char*>(p);
        g_seen.wiped = true;
        for (size_t i = 0; i < g_seen.len; i++) g_seen.wiped = g_seen.wiped && b[i] == 0;
    }
    std::free(p);
}
// Both use the C heap, because watch_free hands every block to std::free.
void* watch_alloc(size_t n, const char*, int) { return std::malloc(n); }
void* watch_realloc(void* p, size_t n, const char*, int) { return std::realloc(p, n); }

TEST(CoreRelease, WipesAndFrees) {
    tamzel_test::in_hooked_opener(&watch_alloc, &watch_realloc, &watch_free, [] {
        struct Case {
            void (*release)(const VARL_CORE_HANDLE*, unsigned char*, size_t);
            void* (*alloc)(size_t, const char*, int);
        };
        // Each release function is paired with the allocator its buffers come from: secure memory
        // for entropy, ordinary memory for nonces.
        const Case cases[] = {
            {&varl_rand_release_entropy, &CRYPTO_secmem_alloc},
            {&varl_rand_release_nonce, &CRYPTO_mem_alloc},
        };
        for (const Case& c : cases) {
            auto* buf = static_cast<unsigned char*>(c.alloc(48, __FILE__, __LINE__));
            ASSERT_NE(buf, nullptr);
            // A fill that is not zero, so zeros seen at the free can only come from the wipe.
            std::memset(buf, 0xA5, 48);
            // Set again for each buffer, so the count and the wiped mark of the first case cannot
            // carry over to the second.
            g_seen = {buf, 48, false, 0};
            c.release(nullptr, buf, 48);
            EXPECT_EQ(g_seen.frees, 1);
            EXPECT_TRUE(g_seen.wiped);
            c.release(nullptr, nullptr, 0);  // nothing to give back
        }
    });
}

}  // namespace
