// The bridge between the core's BIOs and providers: a counted handle over a
// core BIO for the core side, and the "BIO to Core filter" kind that turns
// such a handle back into a BIO through the core's functions.
#include <stdarg.h>

#include "internal/bio.h"
#include "internal/call.h"
#include "internal/context.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/core_dispatch.h"

// Lets a BIO cross the boundary between core and provider as a counted handle. On the core side
// the varl_core_bio calls make a handle over a BIO and pass each operation on to it. On the
// provider side varl_core_bio_bind_dispatch stores the core's functions per library context, and
// BIO_new_over_core_handle builds a BIO whose methods look them up through b->libctx and call them
// with the handle. Binding must therefore come first, in the same context. Each side holds its own
// reference to the handle.
struct varl_shared_bio_st {
    int refcnt;
    CRYPTO_SHARED_LOCK* lock;
    BIO* bio;
};
typedef struct varl_shared_bio_st VARL_SHARED_BIO;

namespace {

VARL_SHARED_BIO* handle_new() {
    auto* h = static_cast<VARL_SHARED_BIO*>(VARL_zalloc(sizeof(VARL_SHARED_BIO)));
    if (!h) return nullptr;
    // The maker's own reference, given up through varl_core_bio_release.
    h->refcnt = 1;
    if (!(h->lock = CRYPTO_lock_create())) {
        VARL_free(h);
        return nullptr;
    }
    return h;
}

void handle_free(VARL_SHARED_BIO* h) {
    CRYPTO_lock_destroy(h->lock);
    VARL_free(h);
}

// Takes over the caller's reference to b, which ends up in the handle or is released on failure. A
// null b, as from a file that would not open, gives null.
VARL_SHARED_BIO* handle_over(BIO* b) {
    if (!b) return nullptr;
    VARL_SHARED_BIO* h = handle_new();
    if (!h) {
        BIO_release(b);
        return nullptr;
    }
    h->bio = b;
    return h;
}

// The provider side: the core's functions, bound once per context.
struct CoreBioFns {
    int (*read)(VARL_SHARED_BIO*, void*, size_t, size_t*);
    int (*write)(VARL_SHARED_BIO*, const void*, size_t, size_t*);
    int (*gets)(VARL_SHARED_BIO*, char*, int);
    int (*puts)(VARL_SHARED_BIO*, const char*);
    long (*ctrl)(VARL_SHARED_BIO*, int, long, void*);
    int (*up_ref)(VARL_SHARED_BIO*);
    int (*free)(VARL_SHARED_BIO*);
};

// Zero-filled, so a function the core did not offer reads as null, and the methods below test for
// that.
void* fns_new(VARL_LIBRARY_CONTEXT*) { return VARL_zalloc(sizeof(CoreBioFns)); }
void fns_free(void* p) { VARL_free(p); }
const VARL_LIB_CTX_SLOT_METHOD kFnsMethod = {0, &fns_new, &fns_free};

CoreBioFns* fns_of(VARL_LIBRARY_CONTEXT* ctx) {
    return static_cast<CoreBioFns*>(varl_lib_ctx_slot(ctx, VARL_LIB_CTX_BIO_CORE_SLOT, &kFnsMethod));
}

template <class Fn>
void bind(const VARL_DISPATCH_ENTRY* d, uint32_t id, Fn* field) {
    // The first entry wins: a field already set is not replaced, either by a later entry or by
    // binding the same context again. The cast relies on the id to go with the field's signature.
    if (d->function_id == id && !*field) *field = reinterpret_cast<Fn>(d->function);
}

VARL_SHARED_BIO* handle_of(BIO* b) { return static_cast<VARL_SHARED_BIO*>(BIO_get_impl_data(b)); }

int bio_core_read_ex(BIO* b, char* data, size_t len, size_t* got) {
    CoreBioFns* f = fns_of(b->libctx);
    // The counted calls report a missing function as 0, while ctrl, gets and puts below report -1.
    if (!f || !f->read) return 0;
    return tamzel::call(f->read, handle_of(b), data, len, got);
}

int bio_core_write_ex(BIO* b, const char* data, size_t len, size_t* written) {
    CoreBioFns* f = fns_of(b->libctx);
    if (!f || !f->write) return 0;
    return tamzel::call(f->write, handle_of(b), data, len, written);
}

long bio_core_ctrl(BIO* b, int cmd, long num, void* ptr) {
    CoreBioFns* f = fns_of(b->libctx);
    if (!f || !f->ctrl) return -1;
    return tamzel::call(f->ctrl, handle_of(b), cmd, num, ptr);
}

int bio_core_gets(BIO* b, char* buf, int size) {
    CoreBioFns* f = fns_of(b->libctx);
    if (!f || !f->gets) return -1;
    return tamzel::call(f->gets, handle_of(b), buf, size);
}

int bio_core_puts(BIO* b, const char* text) {
    CoreBioFns* f = fns_of(b->libctx);
    if (!f || !f->puts) return -1;
    return tamzel::call(f->puts, handle_of(b), text);
}

int bio_core_new(BIO* b) {
    // Marked ready before it has a handle; BIO_new_over_core_handle attaches that afterwards.
    BIO_set_ready(b, 1);
    return 1;
}

int bio_core_free(BIO* b) {
    CoreBioFns* f = fns_of(b->libctx);
    if (!f) return 0;
    BIO_set_ready(b, 0);
    // Gives back the reference taken with up_ref. A BIO dropped before its handle was attached has
    // none to return.
    if (f->free && handle_of(b)) tamzel::call(f->free, handle_of(b));
    return 1;
}

constexpr BIO_meth kCoreMethod = tamzel::bio::make_method({
    .type = BIO_TYPE_CORE_TO_BIO,
    .name = "BIO to Core filter",
    .puts = bio_core_puts,
    .gets = bio_core_gets,
    .ctrl = bio_core_ctrl,
    .create = bio_core_new,
    .destroy = bio_core_free,
    .write_ex = bio_core_write_ex,
    .read_ex = bio_core_read_ex,
});

}  // namespace

extern "C" {

// Adds a reference of its own, so the caller keeps and later releases b as before, unlike
// handle_over.
VARL_SHARED_BIO* varl_core_bio_wrap(BIO* b) {
    VARL_SHARED_BIO* h = handle_new();
    if (!h) return nullptr;
    if (!BIO_retain(b)) {
        handle_free(h);
        return nullptr;
    }
    h->bio = b;
    return h;
}

VARL_SHARED_BIO* varl_core_bio_from_file(const char* name, const char* mode) {
    return handle_over(BIO_new_file(name, mode));
}

VARL_SHARED_BIO* varl_core_bio_from_memory(const void* data, int len) { return handle_over(BIO_new_mem_buf(data, len)); }

int varl_core_bio_retain(VARL_SHARED_BIO* h) {
    int ref = 0;
    return CRYPTO_locked_add(&h->refcnt, 1, &ref, h->lock);
}

int varl_core_bio_release(VARL_SHARED_BIO* h) {
    // Releasing null counts as success.
    if (!h) return 1;
    int ref = 0;
    CRYPTO_locked_add(&h->refcnt, -1, &ref, h->lock);
    // ref is the count after the subtraction, so just the last holder goes on to free. With two
    // holders, the first release sees 1 and returns here; the second sees 0.
    if (ref > 0) return 1;
    int r = BIO_release(h->bio);
    handle_free(h);
    return r;
}

int varl_core_bio_read_counted(VARL_SHARED_BIO* h, void* data, size_t len, size_t* got) {
    return BIO_read_counted(h->bio, data, len, got);
}
int varl_core_bio_write_counted(VARL_SHARED_BIO* h, const void* data, size_t len, size_t* written) {
    return BIO_write_counted(h->bio, data, len, written);
}
int varl_core_bio_gets(VARL_SHARED_BIO* h, char* buf, int size) { return BIO_gets(h->bio, buf, size); }
int varl_core_bio_puts(VARL_SHARED_BIO* h, const char* text) { return BIO_puts(h->bio, text); }
long varl_core_bio_ctrl(VARL_SHARED_BIO* h, int cmd, long num, void* ptr) { return BIO_ctrl(h->bio, cmd, num, ptr); }
int varl_core_bio_vformat(VARL_SHARED_BIO* h, const char* format, va_list ap) { return BIO_vformat(h->bio, format, ap); }

int varl_core_bio_bind_dispatch(VARL_LIBRARY_CONTEXT* ctx, const VARL_DISPATCH_ENTRY* in) {
    CoreBioFns* f = fns_of(ctx);
    if (!f) return 0;
    // An id of 0 ends the table, and ids not listed below are passed over. A null table binds
    // nothing and still succeeds.
    for (; in && in->function_id; in++) {
        bind(in, 42, &f->read);
        bind(in, 43, &f->write);
        bind(in, 44, &f->up_ref);
        bind(in, 45, &f->free);
        bind(in, 48, &f->puts);
        bind(in, 49, &f->gets);
        bind(in, 50, &f->ctrl);
    }
    return 1;
}

const BIO_meth* BIO_sink_core(void) { return &kCoreMethod; }

BIO* BIO_new_over_core_handle(VARL_LIBRARY_CONTEXT* ctx, VARL_SHARED_BIO* handle) {
    CoreBioFns* f = fns_of(ctx);
    // One direction is enough, so a core that offers only reading still gets a BIO; its writes
    // then return 0.
    if (!f || (!f->read && !f->write)) return nullptr;
    BIO* b = BIO_new_ex(ctx, &kCoreMethod);
    if (!b) return nullptr;
    // The reference is taken before the handle is attached. If that fails, releasing b must not
    // give back a reference it never got.
    if (!f->up_ref || !tamzel::call(f->up_ref, handle)) {
        BIO_release(b);
        return nullptr;
    }
    BIO_set_impl_data(b, handle);
    return b;
}

}  // extern "C"

TAMZEL_SLOT(BIO_sink_core, BIO_sink_core);
TAMZEL_SLOT(BIO_new_over_core_handle, BIO_new_over_core_handle);
