// What digest and cipher method records share: allocation with a lock,
// reference counting of fetched records, freeing, and the copy that makes
// an application's own method.
#ifndef TAMZEL_CRYPTO_EVP_METHOD_RECORD_H
#define TAMZEL_CRYPTO_EVP_METHOD_RECORD_H

#include <cstring>

#include "internal/evp_fetched.h"
#include "internal/evp_impl.h"
#include "internal/mem.h"
#include "varnel/objects.h"

namespace tamzel::evp {

inline int nid_of(const EVP_MD* m) { return EVP_MD_nid_of(m); }
inline int nid_of(const EVP_CIPHER* m) { return m->nid; }

// Names of one number: the NID they share among the records registered
// under them (0 none, -1 a conflict).
struct PickNid {
    int nid;
};

template <class M, int Type>
void pick_legacy_nid(const char* name, void* data) {
    auto* pick = static_cast<PickNid*>(data);
    if (pick->nid == -1) return;
    const auto* record = reinterpret_cast<const M*>(OBJ_NAME_lookup(name, Type));
    if (!record) return;
    const int nid = nid_of(record);
    if (pick->nid == 0)
        pick->nid = nid;
    else if (pick->nid != nid)
        pick->nid = -1;
}

template <class M>
M* record_alloc() {
    auto* m = static_cast<M*>(VARL_zalloc(sizeof(M)));
    if (!m) return nullptr;
    m->refcnt = 1;
    if (!(m->lock = CRYPTO_lock_create())) {
        VARL_free(m);
        return nullptr;
    }
    return m;
}

// Only fetched records are counted; the others always succeed.
template <class M>
int record_add_ref(M* m) {
    return m == nullptr || m->origin != EVP_ORIG_DYNAMIC ? 1 : method_add_ref(m);
}

template <class M>
void record_release(M* m) {
    if (m != nullptr && m->origin == EVP_ORIG_DYNAMIC) method_release(m);
}

// Every field but the lock; the copy owns its own name.
template <class M>
M* record_dup_into(M* to, const M* from) {
    if (!to) return nullptr;
    CRYPTO_SHARED_LOCK* lock = to->lock;
    std::memcpy(static_cast<void*>(to), from, sizeof(*to));
    to->lock = lock;
    to->origin = EVP_ORIG_METH;
    to->refcnt = 1;
    to->type_name = nullptr;
    if (from->type_name && !(to->type_name = VARL_strdup(from->type_name))) {
        method_free(to);
        return nullptr;
    }
    return to;
}

}  // namespace tamzel::evp

#endif
