// Legacy key-operation methods: the built-in list, the methods an
// application registers, lookup by key type id, and the record builders.
#include <string.h>

#include "internal/cells.h"
#include "internal/err.h"
#include "internal/evp_names.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/stack.h"

namespace {

using Builtin = const EVP_PKEY_METH_OPS* (*)(void);

// Sorted by id: searched by halves.
constexpr Builtin kBuiltin[] = {
    &rsa_pmeth_record,     &dh_pkey_method_of,     &dsa_pkey_method_of,  &varl_ec_pkey_method,
    &rsa_pss_pmeth_record, &dhx_pkey_method_of,    &varl_x25519_pkey_method, &varl_x448_pkey_method,
    &varl_ed25519_pkey_method, &varl_ed448_pkey_method,
};
// The count comes from the array itself, so a new entry reaches the search, the total and the
// index range without further edits. With the ten entries above it is 10.
constexpr int kBuiltinCount = static_cast<int>(sizeof(kBuiltin) / sizeof(kBuiltin[0]));

// Null until the first successful stack creation in EVP_PKEY_meth_add0, and null again after the
// cleanup. Each reader below therefore tests the pointer before it touches the stack.
TAMZEL_CELL(VARNEL_PTR_STACK*, app_methods, nullptr);

// The stack hands over pointers to its elements, which are themselves record pointers, hence the
// double indirection. A negative result puts the smaller id first, which gives ascending order.
int by_id(const void* const* a, const void* const* b) {
    return static_cast<const EVP_PKEY_METH_OPS*>(*a)->pkey_id - static_cast<const EVP_PKEY_METH_OPS*>(*b)->pkey_id;
}

// Searches the half-open range [lo, hi) and calls each probed entry to read its id. With ten
// entries the first probe is index 5. An id below all of them takes hi through 5, 2, 1 and 0, and
// the empty range then ends the loop with null. An entry placed out of id order could be missed.
const EVP_PKEY_METH_OPS* builtin_lookup(int type) {
    int lo = 0, hi = kBuiltinCount;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const int id = kBuiltin[mid]()->pkey_id;
        if (id == type)
            return kBuiltin[mid]();
        if (id < type)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

}  // namespace

extern "C" {

// Orders the stack, then scans it from the front. The scan visits entries until one matches, so
// finding an id does not depend on the order. The order matters only when several records share an
// id, because the first one met is returned.
const EVP_PKEY_METH_OPS* evp_pkey_meth_find_added(int type) {
    VARNEL_PTR_STACK* st = *app_methods;
    if (st == nullptr)
        return nullptr;
    VARNEL_sk_order(st);
    for (int i = 0; i < VARNEL_sk_count(st); ++i) {
        auto* m = static_cast<const EVP_PKEY_METH_OPS*>(VARNEL_sk_value(st, i));
        if (m->pkey_id == type)
            return m;
    }
    return nullptr;
}

// Registered records are asked first, so an application that adds a record under a built-in id
// overrides the built-in one until it is withdrawn. Null means that neither list knows the id.
const EVP_PKEY_METH_OPS* EVP_PKEY_meth_lookup(int type) {
    const EVP_PKEY_METH_OPS* m = evp_pkey_meth_find_added(type);
    return m != nullptr ? m : builtin_lookup(type);
}

// The record starts zeroed, so each operation slot is null, meaning not provided, until an install
// function or a clone fills it. The caller owns the result until EVP_PKEY_meth_add0 accepts it.
EVP_PKEY_METH_OPS* EVP_PKEY_meth_new(int id, int flags) {
    auto* m = static_cast<EVP_PKEY_METH_OPS*>(VARL_zalloc(sizeof(EVP_PKEY_METH_OPS)));
    if (m == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    m->pkey_id = id;
    // The dynamic bit is added whatever the caller passed, because EVP_PKEY_meth_release frees
    // only records that carry it.
    m->flags = flags | EVP_PKEY_FLAG_DYNAMIC;
    return m;
}

// Null and records without the dynamic bit are left alone, so this can be called on a built-in or
// static record without freeing memory that never came from the heap.
void EVP_PKEY_meth_release(EVP_PKEY_METH_OPS* m) {
    if (m != nullptr && (m->flags & EVP_PKEY_FLAG_DYNAMIC) != 0)
        VARL_free(m);
}

// Copies all slots but keeps the identity of the destination. Its flags have to survive: taking
// them from a static source would clear the dynamic bit and the record would never be freed, while
// the reverse would mark static memory for freeing. Keeping the id also leaves a registered record
// at its place in the sort order.
void EVP_PKEY_meth_clone_into(EVP_PKEY_METH_OPS* dst, const EVP_PKEY_METH_OPS* src) {
    const int32_t id = dst->pkey_id, flags = dst->flags;
    *dst = *src;
    dst->pkey_id = id;
    dst->flags = flags;
}

// Either output may be null when the caller does not want it. The flags are returned as stored, so
// a record from EVP_PKEY_meth_new shows the dynamic bit too.
void EVP_PKEY_meth_query_info(int* ppkey_id, int* pflags, const EVP_PKEY_METH_OPS* m) {
    if (ppkey_id != nullptr)
        *ppkey_id = m->pkey_id;
    if (pflags != nullptr)
        *pflags = m->flags;
}

// Stores the pointer, not a copy. After a return of 1 the list owns the record and the cleanup
// releases it; after 0 it still belongs to the caller. Ids are not checked for duplicates.
int EVP_PKEY_meth_add0(const EVP_PKEY_METH_OPS* m) {
    if (*app_methods == nullptr && (*app_methods = VARNEL_sk_create(&by_id)) == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (!VARNEL_sk_append(*app_methods, m)) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Ordering after each append keeps the positions seen through EVP_PKEY_meth_at in ascending id
    // order. An add can therefore shift the index of records added earlier.
    VARNEL_sk_order(*app_methods);
    return 1;
}

// Takes the record off the list without freeing it, so ownership goes back to the caller. Returns
// 0 when there is no list or nothing was removed.
int EVP_PKEY_meth_withdraw(const EVP_PKEY_METH_OPS* m) {
    return *app_methods != nullptr && VARNEL_sk_remove_item(*app_methods, m) != nullptr;
}

// Gives the upper bound for EVP_PKEY_meth_at: with three registered records it is 13, and valid
// indexes run from 0 to 12.
size_t EVP_PKEY_meth_count(void) {
    return static_cast<size_t>(kBuiltinCount) + (*app_methods != nullptr ? VARNEL_sk_count(*app_methods) : 0);
}

// Built-in entries come first and registered ones follow. Index 9 is the last built-in, and index
// 11 becomes position 1 in the application stack.
const EVP_PKEY_METH_OPS* EVP_PKEY_meth_at(size_t idx) {
    if (idx < static_cast<size_t>(kBuiltinCount))
        return kBuiltin[idx]();
    idx -= kBuiltinCount;
    // The comparison is made in size_t, before the narrowing to int below, so a huge index is
    // refused instead of turning into a small or negative one.
    if (*app_methods == nullptr || idx >= static_cast<size_t>(VARNEL_sk_count(*app_methods)))
        return nullptr;
    return static_cast<const EVP_PKEY_METH_OPS*>(VARNEL_sk_value(*app_methods, static_cast<int>(idx)));
}

// Frees the dynamic records along with the list, so pointers to them from earlier lookups must not
// be used afterwards. Resetting the cell to null makes a second call do nothing and lets a later
// add start a new stack.
void evp_app_pkey_methods_cleanup(void) {
    if (*app_methods == nullptr)
        return;
    VARNEL_sk_release_all(*app_methods, [](void* m) { EVP_PKEY_meth_release(static_cast<EVP_PKEY_METH_OPS*>(m)); });
    *app_methods = nullptr;
}

void evp_pkey_meth_clear_added(void) { evp_app_pkey_methods_cleanup(); }

// Slot installers and queries: pairs are set and read together.
#define PMETH_PAIR(name, f1, f2)                                                                       \
    void EVP_PKEY_meth_install_##name(EVP_PKEY_METH_OPS* m, decltype(m->f1) a, decltype(m->f2) b) {  \
        m->f1 = a;                                                                                     \
        m->f2 = b;                                                                                     \
    }                                                                                                  \
    void EVP_PKEY_meth_query_##name(const EVP_PKEY_METH_OPS* m, decltype(m->f1)* a, decltype(m->f2)* b) { \
        if (a != nullptr)                                                                              \
            *a = m->f1;                                                                                \
        if (b != nullptr)                                                                              \
            *b = m->f2;                                                                                \
    }
// The parameter types are taken from the field with decltype, so accessors follow the record when
// a slot changes type. Install stores what it is given, null included, which is how a slot is
// cleared; query skips a null output.
#define PMETH_ONE(name, f)                                                                 \
    void EVP_PKEY_meth_install_##name(EVP_PKEY_METH_OPS* m, decltype(m->f) a) { m->f = a; } \
    void EVP_PKEY_meth_query_##name(const EVP_PKEY_METH_OPS* m, decltype(m->f)* a) {       \
        if (a != nullptr)                                                                  \
            *a = m->f;                                                                     \
    }

// The first argument forms the public function name and the rest name record fields, and the two
// can differ: digest_ctx_sign works on signctx_init and signctx, oneshot_sign on digestsign.
PMETH_ONE(init, init)
PMETH_ONE(copy, copy)
PMETH_ONE(cleanup, cleanup)
PMETH_PAIR(paramgen, paramgen_init, paramgen)
PMETH_PAIR(keygen, keygen_init, keygen)
PMETH_PAIR(sign, sign_init, sign)
PMETH_PAIR(verify, verify_init, verify)
PMETH_PAIR(verify_recover, verify_recover_init, verify_recover)
PMETH_PAIR(digest_ctx_sign, signctx_init, signctx)
PMETH_PAIR(digest_ctx_verify, verifyctx_init, verifyctx)
PMETH_PAIR(encrypt, encrypt_init, encrypt)
PMETH_PAIR(decrypt, decrypt_init, decrypt)
PMETH_PAIR(derive, derive_init, derive)
PMETH_PAIR(ctrl, ctrl, ctrl_str)
PMETH_ONE(oneshot_sign, digestsign)
PMETH_ONE(oneshot_verify, digestverify)
PMETH_ONE(pairwise_check, check)
PMETH_ONE(public_check, public_check)
PMETH_ONE(param_check, param_check)
PMETH_ONE(pre_digest, digest_custom)

#undef PMETH_PAIR
#undef PMETH_ONE

}  // extern "C"

// The generated accessors are listed under their full names, so each PMETH line above has two rows
// here, one for install and one for query. A new accessor line needs both to keep the pattern.
TAMZEL_SLOT(EVP_PKEY_meth_add0, EVP_PKEY_meth_add0);
TAMZEL_SLOT(EVP_PKEY_meth_at, EVP_PKEY_meth_at);
TAMZEL_SLOT(EVP_PKEY_meth_clone_into, EVP_PKEY_meth_clone_into);
TAMZEL_SLOT(EVP_PKEY_meth_count, EVP_PKEY_meth_count);
TAMZEL_SLOT(EVP_PKEY_meth_install_cleanup, EVP_PKEY_meth_install_cleanup);
TAMZEL_SLOT(EVP_PKEY_meth_install_copy, EVP_PKEY_meth_install_copy);
TAMZEL_SLOT(EVP_PKEY_meth_install_ctrl, EVP_PKEY_meth_install_ctrl);
TAMZEL_SLOT(EVP_PKEY_meth_install_decrypt, EVP_PKEY_meth_install_decrypt);
TAMZEL_SLOT(EVP_PKEY_meth_install_derive, EVP_PKEY_meth_install_derive);
TAMZEL_SLOT(EVP_PKEY_meth_install_digest_ctx_sign, EVP_PKEY_meth_install_digest_ctx_sign);
TAMZEL_SLOT(EVP_PKEY_meth_install_digest_ctx_verify, EVP_PKEY_meth_install_digest_ctx_verify);
TAMZEL_SLOT(EVP_PKEY_meth_install_encrypt, EVP_PKEY_meth_install_encrypt);
TAMZEL_SLOT(EVP_PKEY_meth_install_init, EVP_PKEY_meth_install_init);
TAMZEL_SLOT(EVP_PKEY_meth_install_keygen, EVP_PKEY_meth_install_keygen);
TAMZEL_SLOT(EVP_PKEY_meth_install_oneshot_sign, EVP_PKEY_meth_install_oneshot_sign);
TAMZEL_SLOT(EVP_PKEY_meth_install_oneshot_verify, EVP_PKEY_meth_install_oneshot_verify);
TAMZEL_SLOT(EVP_PKEY_meth_install_pairwise_check, EVP_PKEY_meth_install_pairwise_check);
TAMZEL_SLOT(EVP_PKEY_meth_install_param_check, EVP_PKEY_meth_install_param_check);
TAMZEL_SLOT(EVP_PKEY_meth_install_paramgen, EVP_PKEY_meth_install_paramgen);
TAMZEL_SLOT(EVP_PKEY_meth_install_pre_digest, EVP_PKEY_meth_install_pre_digest);
TAMZEL_SLOT(EVP_PKEY_meth_install_public_check, EVP_PKEY_meth_install_public_check);
TAMZEL_SLOT(EVP_PKEY_meth_install_sign, EVP_PKEY_meth_install_sign);
TAMZEL_SLOT(EVP_PKEY_meth_install_verify, EVP_PKEY_meth_install_verify);
TAMZEL_SLOT(EVP_PKEY_meth_install_verify_recover, EVP_PKEY_meth_install_verify_recover);
TAMZEL_SLOT(EVP_PKEY_meth_lookup, EVP_PKEY_meth_lookup);
TAMZEL_SLOT(EVP_PKEY_meth_new, EVP_PKEY_meth_new);
TAMZEL_SLOT(EVP_PKEY_meth_query_cleanup, EVP_PKEY_meth_query_cleanup);
TAMZEL_SLOT(EVP_PKEY_meth_query_copy, EVP_PKEY_meth_query_copy);
TAMZEL_SLOT(EVP_PKEY_meth_query_ctrl, EVP_PKEY_meth_query_ctrl);
TAMZEL_SLOT(EVP_PKEY_meth_query_decrypt, EVP_PKEY_meth_query_decrypt);
TAMZEL_SLOT(EVP_PKEY_meth_query_derive, EVP_PKEY_meth_query_derive);
TAMZEL_SLOT(EVP_PKEY_meth_query_digest_ctx_sign, EVP_PKEY_meth_query_digest_ctx_sign);
TAMZEL_SLOT(EVP_PKEY_meth_query_digest_ctx_verify, EVP_PKEY_meth_query_digest_ctx_verify);
TAMZEL_SLOT(EVP_PKEY_meth_query_encrypt, EVP_PKEY_meth_query_encrypt);
TAMZEL_SLOT(EVP_PKEY_meth_query_info, EVP_PKEY_meth_query_info);
TAMZEL_SLOT(EVP_PKEY_meth_query_init, EVP_PKEY_meth_query_init);
TAMZEL_SLOT(EVP_PKEY_meth_query_keygen, EVP_PKEY_meth_query_keygen);
TAMZEL_SLOT(EVP_PKEY_meth_query_oneshot_sign, EVP_PKEY_meth_query_oneshot_sign);
TAMZEL_SLOT(EVP_PKEY_meth_query_oneshot_verify, EVP_PKEY_meth_query_oneshot_verify);
TAMZEL_SLOT(EVP_PKEY_meth_query_pairwise_check, EVP_PKEY_meth_query_pairwise_check);
TAMZEL_SLOT(EVP_PKEY_meth_query_param_check, EVP_PKEY_meth_query_param_check);
TAMZEL_SLOT(EVP_PKEY_meth_query_paramgen, EVP_PKEY_meth_query_paramgen);
TAMZEL_SLOT(EVP_PKEY_meth_query_pre_digest, EVP_PKEY_meth_query_pre_digest);
TAMZEL_SLOT(EVP_PKEY_meth_query_public_check, EVP_PKEY_meth_query_public_check);
TAMZEL_SLOT(EVP_PKEY_meth_query_sign, EVP_PKEY_meth_query_sign);
TAMZEL_SLOT(EVP_PKEY_meth_query_verify, EVP_PKEY_meth_query_verify);
TAMZEL_SLOT(EVP_PKEY_meth_query_verify_recover, EVP_PKEY_meth_query_verify_recover);
TAMZEL_SLOT(EVP_PKEY_meth_release, EVP_PKEY_meth_release);
TAMZEL_SLOT(EVP_PKEY_meth_withdraw, EVP_PKEY_meth_withdraw);
