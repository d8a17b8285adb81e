// What every method record fetched from a provider shares (the fields
// name_id, type_name, description, prov, refcnt and lock): its
// construction from an algorithm row, its reference count and its end.
#ifndef TAMZEL_INTERNAL_EVP_FETCHED_H
#define TAMZEL_INTERNAL_EVP_FETCHED_H

#include <initializer_list>

#include "internal/core.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/provider.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"

namespace tamzel::evp {

template <class M>
void method_free(M* m) {
    if (m == nullptr) return;
    VARL_free(m->type_name);
    if (m->prov != nullptr) varl_provider_release(m->prov);
    CRYPTO_lock_destroy(m->lock);
    VARL_free(m);
}

template <class M>
int method_add_ref(M* m) {
    int ref = 0;
    return CRYPTO_locked_add(&m->refcnt, 1, &ref, m->lock);
}

// A record without a lock is never counted down or freed.
template <class M>
void method_release(M* m) {
    if (m == nullptr) return;
    int ref = 0;
    if (!CRYPTO_locked_add(&m->refcnt, -1, &ref, m->lock) || ref > 0) return;
    method_free(m);
}

// A record of type M made from an algorithm row: zeroed, with its lock,
// one reference, the name number, a copy of the row's first name (when
// that copy fails: NULL without an error) and the row's description;
// fill(m, id, fn) stores each dispatch entry, valid(m) checks the set.
// The provider is referenced last. An allocation failure is recorded as
// "malloc failure" under each of alloc_fns in turn, an invalid set as
// "invalid provider functions" under invalid_fn.
template <class M, class Fill, class Valid>
M* method_from_row(int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov,
                   std::initializer_list<const char*> alloc_fns, const char* invalid_fn, Fill fill, Valid valid) {
    auto* m = static_cast<M*>(VARL_zalloc(sizeof(M)));
    if (m == nullptr || (m->lock = CRYPTO_lock_create()) == nullptr) {
        VARL_free(m);
        for (const char* fn : alloc_fns) VARL_RAISE_AS(fn, ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    m->refcnt = 1;
    m->name_id = name_id;
    if ((m->type_name = varl_algorithm_get1_first_name(row)) == nullptr) {
        method_free(m);
        return nullptr;
    }
    m->description = row->algorithm_description;
    for (const VARL_DISPATCH_ENTRY* d = row->implementation; d != nullptr && d->function_id != 0; d++)
        fill(m, d->function_id, d->function);
    if (!valid(m)) {
        method_free(m);
        VARL_RAISE_AS(invalid_fn, ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS);
        return nullptr;
    }
    m->prov = prov;
    if (prov != nullptr) varl_provider_take_ref(prov);
    return m;
}

}  // namespace tamzel::evp

#endif
