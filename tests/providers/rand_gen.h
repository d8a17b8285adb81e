// A provider random generator driven through its dispatch table, for the
// generator tests.
#ifndef TAMZEL_TESTS_PROVIDERS_RAND_GEN_H
#define TAMZEL_TESTS_PROVIDERS_RAND_GEN_H

#include <gtest/gtest.h>

#include <string>

#include "internal/prov.h"
#include "internal/prov_tables.h"
#include "internal/rand_ids.h"
#include "support/hex.h"
#include "varnel/err.h"
#include "varnel/params.h"

namespace tamzel_test {

// A provider context over the default library context.
inline VARL_PROV_CONTEXT* rand_provctx() {
    // Built on first use and then shared by all Gen objects; the initialisation of a static local
    // runs once even with several threads. Nothing here frees it, so it lasts for the whole
    // process.
    static VARL_PROV_CONTEXT* ctx = [] {
        VARL_PROV_CONTEXT* c = varl_prov_ctx_new();
        varl_prov_ctx_set_library_context(c, nullptr);
        return c;
    }();
    return ctx;
}

// Searches a table that ends with an entry of id 0 and returns null if the id is absent. The cast
// is unchecked, so F has to match the real signature of the function exactly.
template <class F>
F rand_fn(const VARL_DISPATCH_ENTRY* d, unsigned id) {
    for (; d->function_id; d++)
        if (d->function_id == id) return reinterpret_cast<F>(d->function);
    return nullptr;
}

// data() of an empty vector may or may not be null, so this makes "no input" a null pointer every
// time.
inline const unsigned char* ptr_or_null(const Bytes& b) { return b.empty() ? nullptr : b.data(); }

// Wraps one generator context and looks up its function in the table on each call, so the tests
// reach the provider without the front end. Results are passed on unchanged; only the get helpers
// for single values check for success themselves.
class Gen {
public:
    // The child is given the parent's raw context and table and not the Gen itself. The parent
    // must therefore outlive the child, which holds if it is declared first.
    explicit Gen(const VARL_DISPATCH_ENTRY* d, const Gen* parent = nullptr) : d_(d) {
        auto make = rand_fn<void* (*)(void*, void*, const VARL_DISPATCH_ENTRY*)>(d, VARL_FUNC_RAND_NEWCTX);
        ctx_ = make(rand_provctx(), parent ? parent->ctx_ : nullptr, parent ? parent->d_ : nullptr);
    }
    // For a parent that is not a Gen, or for a context and table that deliberately do not belong
    // together.
    Gen(const VARL_DISPATCH_ENTRY* d, void* parent_ctx, const VARL_DISPATCH_ENTRY* parent_d) : d_(d) {
        auto make = rand_fn<void* (*)(void*, void*, const VARL_DISPATCH_ENTRY*)>(d, VARL_FUNC_RAND_NEWCTX);
        ctx_ = make(rand_provctx(), parent_ctx, parent_d);
    }
    ~Gen() {
        if (ctx_) rand_fn<void (*)(void*)>(d_, VARL_FUNC_RAND_FREECTX)(ctx_);
    }
    // A copy would free the same context a second time.
    Gen(const Gen&) = delete;
    Gen& operator=(const Gen&) = delete;

    void* ctx() const { return ctx_; }
    const VARL_DISPATCH_ENTRY* dispatch() const { return d_; }

    int instantiate(unsigned strength = 0, int pr = 0, const Bytes& pers = {}, const VARL_PARAM* params = nullptr,
                    bool default_pers = true) {
        auto f = rand_fn<int (*)(void*, unsigned, int, const unsigned char*, size_t, const VARL_PARAM*)>(
            d_, VARL_FUNC_RAND_INSTANTIATE);
        // Tells "no personalisation" from "an empty one". Empty pers with default_pers true passes
        // null, while with default_pers false it passes a non-null pointer with length 0. Since
        // data() of an empty vector can be null, the static byte below stands in for it.
        const unsigned char* p = pers.empty() && default_pers ? nullptr : pers.data();
        static const unsigned char kEmpty = 0;
        if (!p && !default_pers) p = &kEmpty;
        return f(ctx_, strength, pr, p, pers.size(), params);
    }
    int uninstantiate() { return rand_fn<int (*)(void*)>(d_, VARL_FUNC_RAND_UNINSTANTIATE)(ctx_); }
    int generate(unsigned char* out, size_t n, unsigned strength = 0, int pr = 0, const Bytes& adin = {}) {
        auto f = rand_fn<int (*)(void*, unsigned char*, size_t, unsigned, int, const unsigned char*, size_t)>(
            d_, VARL_FUNC_RAND_GENERATE);
        return f(ctx_, out, n, strength, pr, ptr_or_null(adin), adin.size());
    }
    Bytes generate(size_t n, int pr = 0, const Bytes& adin = {}) {
        // At least one byte is allocated, so a request for 0 bytes still passes a valid pointer;
        // the result is then cut to n. A failure also returns an empty vector, so for n = 0 the
        // two cannot be told apart.
        Bytes out(n ? n : 1);
        if (generate(out.data(), n, 0, pr, adin) != 1) return {};
        out.resize(n);
        return out;
    }
    int reseed(int pr, const Bytes& ent, const Bytes& adin) {
        auto f = rand_fn<int (*)(void*, int, const unsigned char*, size_t, const unsigned char*, size_t)>(
            d_, VARL_FUNC_RAND_RESEED);
        return f(ctx_, pr, ptr_or_null(ent), ent.size(), ptr_or_null(adin), adin.size());
    }
    int set(const VARL_PARAM* params) {
        return rand_fn<int (*)(void*, const VARL_PARAM*)>(d_, VARL_FUNC_RAND_SET_CTX_PARAMS)(ctx_, params);
    }
    int get(VARL_PARAM* params) {
        return rand_fn<int (*)(void*, VARL_PARAM*)>(d_, VARL_FUNC_RAND_GET_CTX_PARAMS)(ctx_, params);
    }
    unsigned get_uint(const char* key) {
        unsigned v = 0;
        VARL_PARAM p[] = {VARL_PARAM_make_uint(key, &v), VARL_PARAM_make_terminator()};
        // A failed read marks the test as failed and names the key, but execution goes on and 0 is
        // returned.
        EXPECT_EQ(get(p), 1) << key;
        return v;
    }
    size_t get_size(const char* key) {
        size_t v = 0;
        VARL_PARAM p[] = {VARL_PARAM_make_size(key, &v), VARL_PARAM_make_terminator()};
        EXPECT_EQ(get(p), 1) << key;
        return v;
    }
    int state() {
        // Starts at -1 so that a value the generator never wrote is less easily taken for a real
        // state.
        int v = -1;
        VARL_PARAM p[] = {VARL_PARAM_make_int("state", &v), VARL_PARAM_make_terminator()};
        EXPECT_EQ(get(p), 1);
        return v;
    }
    int set_utf8(const char* key, const char* value) {
        VARL_PARAM p[] = {VARL_PARAM_make_utf8_string(key, const_cast<char*>(value), 0),
                          VARL_PARAM_make_terminator()};
        return set(p);
    }
    int set_int(const char* key, int value) {
        // The parameter points at this function's own argument, which lives just long enough for
        // the set call.
        VARL_PARAM p[] = {VARL_PARAM_make_int(key, &value), VARL_PARAM_make_terminator()};
        return set(p);
    }
    int set_uint(const char* key, unsigned value) {
        VARL_PARAM p[] = {VARL_PARAM_make_uint(key, &value), VARL_PARAM_make_terminator()};
        return set(p);
    }
    int set_octets(const char* key, const Bytes& value) {
        VARL_PARAM p[] = {VARL_PARAM_make_octet_string(key, const_cast<unsigned char*>(value.data()), value.size()),
                          VARL_PARAM_make_terminator()};
        return set(p);
    }
    // The generator supplies the buffer through out and returns its length. Pass both to
    // clear_seed of the same Gen when done.
    size_t get_seed(unsigned char** out, int entropy, size_t min_len, size_t max_len, int pr = 0) {
        auto f = rand_fn<size_t (*)(void*, unsigned char**, int, size_t, size_t, int, const unsigned char*, size_t)>(
            d_, VARL_FUNC_RAND_GET_SEED);
        return f(ctx_, out, entropy, min_len, max_len, pr, nullptr, 0);
    }
    void clear_seed(unsigned char* buf, size_t len) {
        rand_fn<void (*)(void*, unsigned char*, size_t)>(d_, VARL_FUNC_RAND_CLEAR_SEED)(ctx_, buf, len);
    }
    int enable_locking() { return rand_fn<int (*)(void*)>(d_, VARL_FUNC_RAND_ENABLE_LOCKING)(ctx_); }
    int lock() { return rand_fn<int (*)(void*)>(d_, VARL_FUNC_RAND_LOCK)(ctx_); }
    void unlock() { rand_fn<void (*)(void*)>(d_, VARL_FUNC_RAND_UNLOCK)(ctx_); }
    int zeroized() { return rand_fn<int (*)(void*)>(d_, VARL_FUNC_RAND_VERIFY_ZEROIZATION)(ctx_); }

private:
    const VARL_DISPATCH_ENTRY* d_;
    void* ctx_ = nullptr;
};

// A TEST-RAND parent of the given strength handing out `entropy` and `nonce`.
inline void feed(Gen& test_rand, unsigned strength, const Bytes& entropy, const Bytes& nonce) {
    // A failed ASSERT leaves only this helper and not the calling test, which carries on with a
    // parent that is not fully set up.
    ASSERT_EQ(test_rand.set_uint("strength", strength), 1);
    ASSERT_EQ(test_rand.set_octets("test_entropy", entropy), 1);
    // An empty nonce means the parameter is not set at all, so whatever the parent held before
    // stays.
    if (!nonce.empty()) {
        ASSERT_EQ(test_rand.set_octets("test_nonce", nonce), 1);
    }
}

// Whether the queue holds an error of the library and reason; empties it.
inline bool raised(int lib, int reason) {
    bool found = false;
    // The loop does not stop at a match, because it also has to drain the queue. A second call for
    // the same error therefore returns false.
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0;)
        if (ERR_LIBRARY_ID(c) == lib && ERR_REASON_ID(c) == reason) found = true;
    ERR_empty_queue();
    return found;
}
constexpr int kLibProv = 57, kLibRand = 36;

}  // namespace tamzel_test

#endif
