// The core functions a provider captures at activation: the BIO calls on
// core handles and the seeding upcalls. Captured once per opener, never
// cleared; every call goes through the 68k-aware call.
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/prov.h"

namespace {

using NewFileFn = VARL_SHARED_BIO* (*)(const char*, const char*);
using NewMemFn = VARL_SHARED_BIO* (*)(const void*, int);
using ReadFn = int (*)(VARL_SHARED_BIO*, void*, size_t, size_t*);
using WriteFn = int (*)(VARL_SHARED_BIO*, const void*, size_t, size_t*);
using RefFn = int (*)(VARL_SHARED_BIO*);
using VprintfFn = int (*)(VARL_SHARED_BIO*, const char*, va_list);
using PutsFn = int (*)(VARL_SHARED_BIO*, const char*);
using GetsFn = int (*)(VARL_SHARED_BIO*, char*, int);
using CtrlFn = long (*)(VARL_SHARED_BIO*, int, long, void*);
using GetEntropyFn = size_t (*)(const VARL_CORE_HANDLE*, unsigned char**, int, size_t, size_t);
using ClearFn = void (*)(const VARL_CORE_HANDLE*, unsigned char*, size_t);
using GetNonceFn = size_t (*)(const VARL_CORE_HANDLE*, unsigned char**, size_t, size_t, const void*, size_t);

// Indexed by core id - 40 (40..50; 47 stays empty).
constexpr unsigned kBioFirst = 40, kBioLast = 50, kBioSkipped = 47;
// Keeps one untyped pointer per core BIO call: id 40 sits at index 0 and id 50 at index 10.
// varl_prov_capture_core_bio fills the slots at activation; the wrappers fetch them through
// bio_fn, cast back to the real type, and return a failure value when a slot is still null. The
// filter callbacks use the same wrappers, so an ordinary BIO over a core handle takes this path
// too.
struct BioFns {
    void (*f[kBioLast - kBioFirst + 1])(void);
};
TAMZEL_CELL(BioFns, bio_fns, {});
// Indexed by core id - 101 (101..104).
constexpr unsigned kSeedFirst = 101, kSeedLast = 104;
struct SeedFns {
    void (*f[kSeedLast - kSeedFirst + 1])(void);
};
TAMZEL_CELL(SeedFns, seed_fns, {});

// F must be the exact type the core uses for this id, since the cast checks nothing. The id must
// lie in 40..50, because the index is not checked either.
template <class F>
F bio_fn(unsigned id) {
    return reinterpret_cast<F>(bio_fns->f[id - kBioFirst]);
}
template <class F>
F seed_fn(unsigned id) {
    return reinterpret_cast<F>(seed_fns->f[id - kSeedFirst]);
}

// The handle is the BIO's impl data, which varl_prov_bio_over_core sets only after the BIO has
// been created.
VARL_SHARED_BIO* handle_of(BIO* b) { return static_cast<VARL_SHARED_BIO*>(BIO_get_impl_data(b)); }

int filter_create(BIO* b) {
    BIO_set_ready(b, 1);
    return 1;
}

int filter_destroy(BIO* b) {
    BIO_set_ready(b, 0);
    // Gives back the reference taken in varl_prov_bio_over_core, keeping the handle's count in
    // step with its wrappers.
    if (auto f = bio_fn<RefFn>(45)) tamzel::call(f, handle_of(b));
    return 1;
}

int filter_read_ex(BIO* b, char* data, size_t len, size_t* got) {
    return varl_prov_core_bio_read_ex(handle_of(b), data, len, got);
}
int filter_write_ex(BIO* b, const char* data, size_t len, size_t* written) {
    return varl_prov_core_bio_write_ex(handle_of(b), data, len, written);
}
int filter_puts(BIO* b, const char* text) { return varl_prov_core_bio_puts(handle_of(b), text); }
int filter_gets(BIO* b, char* buf, int size) { return varl_prov_core_bio_gets(handle_of(b), buf, size); }
long filter_ctrl(BIO* b, int cmd, long num, void* ptr) { return varl_prov_core_bio_ctrl(handle_of(b), cmd, num, ptr); }

}  // namespace

extern "C" {

int varl_prov_capture_core_bio(const VARL_DISPATCH_ENTRY* in) {
    // A null list counts as empty, and a zero id ends the list.
    for (; in && in->function_id; in++) {
        unsigned id = in->function_id;
        if (id < kBioFirst || id > kBioLast || id == kBioSkipped) continue;
        // The first function captured for an id stays; a different one in a later list is passed
        // over, whereas varl_prov_capture_seeding refuses it.
        if (!bio_fns->f[id - kBioFirst]) bio_fns->f[id - kBioFirst] = in->function;
    }
    return 1;
}

VARL_SHARED_BIO* varl_prov_core_bio_new_file(const char* name, const char* mode) {
    auto f = bio_fn<NewFileFn>(40);
    return f ? tamzel::call(f, name, mode) : nullptr;
}
VARL_SHARED_BIO* varl_prov_core_bio_new_membuf(const void* data, int len) {
    auto f = bio_fn<NewMemFn>(41);
    return f ? tamzel::call(f, data, len) : nullptr;
}
int varl_prov_core_bio_read_ex(VARL_SHARED_BIO* h, void* data, size_t len, size_t* got) {
    auto f = bio_fn<ReadFn>(42);
    // Without a captured function the call fails and got is not written, so read it only after
    // success.
    return f ? tamzel::call(f, h, data, len, got) : 0;
}
int varl_prov_core_bio_write_ex(VARL_SHARED_BIO* h, const void* data, size_t len, size_t* written) {
    auto f = bio_fn<WriteFn>(43);
    return f ? tamzel::call(f, h, data, len, written) : 0;
}
int varl_prov_core_bio_up_ref(VARL_SHARED_BIO* h) {
    auto f = bio_fn<RefFn>(44);
    return f ? tamzel::call(f, h) : 0;
}
int varl_prov_core_bio_free(VARL_SHARED_BIO* h) {
    auto f = bio_fn<RefFn>(45);
    return f ? tamzel::call(f, h) : 0;
}
int varl_prov_core_bio_vprintf(VARL_SHARED_BIO* h, const char* format, va_list ap) {
    auto f = bio_fn<VprintfFn>(46);
    // The text calls use -1 for a missing function, because 0 can be a genuine length.
    return f ? tamzel::call(f, h, format, ap) : -1;
}
int varl_prov_core_bio_printf(VARL_SHARED_BIO* h, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    // The result is held in r so that va_end runs before the return.
    int r = varl_prov_core_bio_vprintf(h, format, ap);
    va_end(ap);
    return r;
}
int varl_prov_core_bio_puts(VARL_SHARED_BIO* h, const char* text) {
    auto f = bio_fn<PutsFn>(48);
    return f ? tamzel::call(f, h, text) : -1;
}
int varl_prov_core_bio_gets(VARL_SHARED_BIO* h, char* buf, int size) {
    auto f = bio_fn<GetsFn>(49);
    return f ? tamzel::call(f, h, buf, size) : -1;
}
long varl_prov_core_bio_ctrl(VARL_SHARED_BIO* h, int cmd, long num, void* ptr) {
    auto f = bio_fn<CtrlFn>(50);
    return f ? tamzel::call(f, h, cmd, num, ptr) : -1;
}

BIO_meth* varl_prov_core_filter_method(void) {
    BIO_meth* m = BIO_meth_new(0x419, "BIO to Core filter");
    if (!m) return nullptr;
    // The chain stops at the first setter that fails and the half-built method is destroyed, so
    // the caller receives either a complete method or null.
    if (!BIO_meth_put_write_ex(m, filter_write_ex) || !BIO_meth_put_read_ex(m, filter_read_ex) ||
        !BIO_meth_put_puts(m, filter_puts) || !BIO_meth_put_gets(m, filter_gets) ||
        !BIO_meth_put_ctrl(m, filter_ctrl) || !BIO_meth_put_create(m, filter_create) ||
        !BIO_meth_put_destroy(m, filter_destroy)) {
        BIO_meth_destroy(m);
        return nullptr;
    }
    return m;
}

BIO* varl_prov_bio_over_core(VARL_PROV_CONTEXT* provctx, VARL_SHARED_BIO* handle) {
    BIO_meth* m = varl_prov_ctx_bio_method(provctx);
    if (!m) return nullptr;
    BIO* b = BIO_create(m);
    if (!b) return nullptr;
    // The BIO takes its own reference and the caller keeps theirs. Storing the handle first would
    // make the failure path give back a reference that was never gained.
    if (!varl_prov_core_bio_up_ref(handle)) {
        BIO_release(b);  // destroy sees no handle yet
        return nullptr;
    }
    BIO_set_impl_data(b, handle);
    return b;
}

int varl_prov_capture_seeding(const VARL_DISPATCH_ENTRY* in) {
    for (; in && in->function_id; in++) {
        unsigned id = in->function_id;
        if (id < kSeedFirst || id > kSeedLast) continue;
        // A reference to the slot itself, so the assignment below fills the table. Repeating the
        // same function is accepted, which lets several openers share one core; a different one
        // returns 0, and slots filled earlier in the call stay filled.
        void (*&slot)(void) = seed_fns->f[id - kSeedFirst];
        if (!slot)
            slot = in->function;
        else if (slot != in->function)
            return 0;
    }
    return 1;
}

size_t varl_prov_get_entropy(VARL_PROV_CONTEXT* provctx, unsigned char** out, int entropy, size_t min_len,
                             size_t max_len) {
    auto f = seed_fn<GetEntropyFn>(101);
    // The core is told which provider asks through the handle kept in the context. A result of 0
    // also covers the case that no entropy function was captured.
    return f ? tamzel::call(f, varl_prov_ctx_core_handle(provctx), out, entropy, min_len, max_len) : 0;
}
void varl_prov_clear_entropy(VARL_PROV_CONTEXT* provctx, unsigned char* buf, size_t len) {
    // Does nothing when id 102 was never captured.
    if (auto f = seed_fn<ClearFn>(102)) tamzel::call(f, varl_prov_ctx_core_handle(provctx), buf, len);
}
size_t varl_prov_get_nonce(VARL_PROV_CONTEXT* provctx, unsigned char** out, size_t min_len, size_t max_len,
                           const void* salt, size_t salt_len) {
    auto f = seed_fn<GetNonceFn>(103);
    // The salt is passed on untouched, with its length, for the core to use.
    return f ? tamzel::call(f, varl_prov_ctx_core_handle(provctx), out, min_len, max_len, salt, salt_len) : 0;
}
void varl_prov_clear_nonce(VARL_PROV_CONTEXT* provctx, unsigned char* buf, size_t len) {
    if (auto f = seed_fn<ClearFn>(104)) tamzel::call(f, varl_prov_ctx_core_handle(provctx), buf, len);
}

}  // extern "C"
