// Moving keys between forms: the export cache (shared look-up, unlocked
// export, exclusive publication), giving key data to key objects, copy and
// match of provider keys, and the downgrade to a legacy key.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/mem.h"
#include "internal/pkey_asn1.h"
#include "internal/provider.h"
#include "internal/stack.h"
#include "internal/threads.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace {

using Entries = tamzel::Stack<KEY_EXPORT_CACHE_ENTRY>;

// Two manager records with the same name id and provider count as one, so data needs no export
// between them even when the pointers differ. Two nulls also count as the same.
bool same_manager(const EVP_KEY_MANAGER* a, const EVP_KEY_MANAGER* b) {
    return a == b || (a != nullptr && b != nullptr && a->name_id == b->name_id && a->prov == b->prov);
}

// The cache entry for the key manager when the cache is current.
void* cached_if_current(EVP_PKEY* pk, EVP_KEY_MANAGER* km, int32_t current) {
    // The count and the entries are read under one shared lock, so data exported before the key
    // changed is not returned. Null means only that an export is needed.
    tamzel::LockGuard g(pk->lock, true);
    if (pk->dirty_cnt_copy != current) return nullptr;
    KEY_EXPORT_CACHE_ENTRY* e = evp_keymgmt_util_find_cached(pk, km);
    return e != nullptr ? e->keydata : nullptr;
}

// Publishes freshly exported key data under the exclusive lock: an entry
// another task made meanwhile wins and ours is freed.
void* publish(EVP_PKEY* pk, EVP_KEY_MANAGER* km, void* keydata, int32_t current) {
    tamzel::LockGuard g(pk->lock, false);
    // The entries come from another state of the key, for example count 3 when current is 4, so
    // all of them go before the new one is added. The lock is already held, hence the 0.
    if (pk->dirty_cnt_copy != current) evp_keymgmt_util_clear_cache(pk, 0);
    KEY_EXPORT_CACHE_ENTRY* e = evp_keymgmt_util_find_cached(pk, km);
    if (e != nullptr && e->keydata != nullptr) {
        // Data already in the cache may be in use by others, so the fresh copy is the one to free.
        evp_keymgmt_op_free(km, keydata);
        return e->keydata;
    }
    if (!evp_keymgmt_util_cache_add(pk, km, keydata)) {
        evp_keymgmt_op_free(km, keydata);
        return nullptr;
    }
    pk->dirty_cnt_copy = current;
    return keydata;
}

int32_t legacy_dirty(const EVP_PKEY* pk) {
    return static_cast<int32_t>(tamzel::call(pk->ameth->dirty_cnt, pk));
}

void* export_legacy(EVP_PKEY* pk, EVP_KEY_MANAGER* km, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    // The count is read before the export. If the key changes meanwhile, the data is filed under
    // the older count and a later look-up with the new count misses it.
    const int32_t current = legacy_dirty(pk);
    if (void* kd = cached_if_current(pk, km, current)) return kd;
    // A manager for another algorithm cannot take this key: an RSA key offered to an EC manager
    // gives null.
    if (!EVP_KEYMGMT_has_name(km, OBJ_nid2sn(pk->type))) return nullptr;
    void* keydata = evp_keymgmt_op_new(km);
    if (keydata == nullptr) return nullptr;
    if (!tamzel::call(pk->ameth->export_to, pk, keydata, reinterpret_cast<void*>(km->import), libctx, propq)) {
        evp_keymgmt_op_free(km, keydata);
        return nullptr;
    }
    // Held so that emptying the cache below cannot free the manager.
    EVP_KEYMGMT_add_ref(km);
    void* result = publish(pk, km, keydata, current);
    EVP_KEYMGMT_release(km);
    return result;
}

// The key manager an operation on the key would use: that of a context made
// for the key (a provider key keeps its own manager, a key with an engine
// or an application method has none), with the context's reference.
EVP_KEY_MANAGER* manager_of_operation(EVP_PKEY* pk, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_create_for_key(libctx, pk, propq);
    if (ctx == nullptr) return nullptr;
    EVP_KEY_MANAGER* km = ctx->keymgmt;
    // Clearing the field keeps the context's release from dropping the reference, which now passes
    // to the caller.
    ctx->keymgmt = nullptr;
    EVP_PKEY_CTX_release(ctx);
    return km;
}

}  // namespace

extern "C" {

// Returns key data that still belongs to pk, either its own or a cache entry, so callers must not
// free it. If *keymgmt is null on entry and the export succeeds, the manager found is stored there
// with a reference the caller must release. A manager passed in gains no reference.
void* evp_pkey_export_to_key_manager(EVP_PKEY* pk, VARL_LIBRARY_CONTEXT* libctx, EVP_KEY_MANAGER** keymgmt,
                                     const char* propquery) {
    if (pk == nullptr) return nullptr;
    if (pk->keymgmt == nullptr) {
        if (pk->ameth == nullptr || pk->ameth->dirty_cnt == nullptr || pk->ameth->export_to == nullptr ||
            pk->pkey == nullptr)
            return nullptr;
    } else if (pk->keydata == nullptr) {
        return nullptr;
    }
    EVP_KEY_MANAGER* km = keymgmt != nullptr ? *keymgmt : nullptr;
    bool fetched = false;
    if (km == nullptr) {
        if ((km = manager_of_operation(pk, libctx, propquery)) == nullptr) return nullptr;
        fetched = true;
    }
    void* keydata =
        pk->keymgmt != nullptr ? evp_keymgmt_util_export_to_other(pk, km) : export_legacy(pk, km, libctx, propquery);
    if (keydata != nullptr && keymgmt != nullptr) {
        *keymgmt = km;
    } else if (fetched) {
        // The manager was found here but the caller will not receive it, because the export failed
        // or keymgmt is null. A cache entry holds its own reference, so returned data stays
        // usable.
        EVP_KEYMGMT_release(km);
    }
    return keydata;
}

void* evp_keymgmt_util_export_to_other(EVP_PKEY* pk, EVP_KEY_MANAGER* km) {
    if (km == nullptr || pk == nullptr || pk->keydata == nullptr) return nullptr;
    if (same_manager(pk->keymgmt, km)) return pk->keydata;
    const int32_t current = pk->dirty_cnt;
    if (void* kd = cached_if_current(pk, km, current)) return kd;
    if (pk->keymgmt->export_fn == nullptr || !EVP_KEYMGMT_has_name(pk->keymgmt, km->type_name)) return nullptr;
    // evp_keymgmt_util_try_import fills state.keydata while the export runs. It stays null if the
    // exporter never calls back, hence the separate test after a successful export.
    KEY_IMPORT_STATE state{km, nullptr, EVP_KEY_PARTS_ALL};
    if (!evp_keymgmt_op_export(pk->keymgmt, pk->keydata, EVP_KEY_PARTS_ALL, &evp_keymgmt_util_try_import, &state))
        return nullptr;
    if (state.keydata == nullptr) return nullptr;
    return publish(pk, km, state.keydata, current);
}

// Callback for evp_keymgmt_op_export, with a KEY_IMPORT_STATE as arg. Creates the key object if
// the state has none yet, then imports into it. With empty params the object is left as it is and
// the call succeeds.
int evp_keymgmt_util_try_import(const VARL_PARAM* params, void* arg) {
    auto* st = static_cast<KEY_IMPORT_STATE*>(arg);
    bool made = false;
    if (st->keydata == nullptr) {
        if ((st->keydata = evp_keymgmt_op_new(st->keymgmt)) == nullptr) {
            VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        made = true;
    }
    if (params == nullptr || params->key == nullptr) return 1;
    if (evp_keymgmt_op_import(st->keymgmt, st->keydata, st->selection, params)) return 1;
    // Only an object created by this call is freed. One that was there before belongs to whoever
    // filled in the state.
    if (made) {
        evp_keymgmt_op_free(st->keymgmt, st->keydata);
        st->keydata = nullptr;
    }
    return 0;
}

// Takes no lock itself: cached_if_current and publish hold pk->lock around it. Entries match by
// pointer, unlike in same_manager.
KEY_EXPORT_CACHE_ENTRY* evp_keymgmt_util_find_cached(EVP_PKEY* pk, EVP_KEY_MANAGER* km) {
    for (int i = 0; i < Entries::count(pk->operation_cache); i++) {
        KEY_EXPORT_CACHE_ENTRY* e = Entries::value(pk->operation_cache, i);
        if (e->keymgmt == km) return e;
    }
    return nullptr;
}

// On success the entry owns keydata and one reference to km. On 0 keydata is still the caller's,
// and publish frees it. Null keydata returns 1 with nothing added.
int evp_keymgmt_util_cache_add(EVP_PKEY* pk, EVP_KEY_MANAGER* km, void* keydata) {
    if (keydata == nullptr) return 1;
    if (pk->operation_cache == nullptr && (pk->operation_cache = Entries::create()) == nullptr) return 0;
    auto* e = static_cast<KEY_EXPORT_CACHE_ENTRY*>(VARL_malloc(sizeof(KEY_EXPORT_CACHE_ENTRY)));
    if (e == nullptr) return 0;
    EVP_KEYMGMT_add_ref(km);
    *e = {km, keydata};
    if (!Entries::append(pk->operation_cache, e)) {
        EVP_KEYMGMT_release(km);
        VARL_free(e);
        return 0;
    }
    return 1;
}

void evp_keymgmt_util_free_cache_entry(KEY_EXPORT_CACHE_ENTRY* e) {
    if (e == nullptr) return;
    // The manager is needed to free the data, so its reference has to go last.
    if (e->keydata != nullptr) evp_keymgmt_op_free(e->keymgmt, e->keydata);
    EVP_KEYMGMT_release(e->keymgmt);
    VARL_free(e);
}

// Pass 0 for locking only while pk->lock is already held exclusively, as publish does; a nonzero
// value there would take the lock twice.
int evp_keymgmt_util_clear_cache(EVP_PKEY* pk, int locking) {
    if (pk == nullptr) return 1;
    if (locking) CRYPTO_lock_exclusive(pk->lock);
    if (pk->operation_cache != nullptr) {
        while (Entries::count(pk->operation_cache) > 0)
            evp_keymgmt_util_free_cache_entry(Entries::pop(pk->operation_cache));
        Entries::release(pk->operation_cache);
        pk->operation_cache = nullptr;
    }
    if (locking) CRYPTO_lock_release(pk->lock);
    return 1;
}

int evp_keymgmt_util_export_parts(const EVP_PKEY* pk, int selection, varl_param_callback_fn cb, void* cbarg) {
    if (pk == nullptr || cb == nullptr || pk->keymgmt == nullptr) return 0;
    return evp_keymgmt_op_export(pk->keymgmt, pk->keydata, selection, cb, cbarg);
}

void evp_keymgmt_util_refresh_sizes(EVP_PKEY* pk) {
    if (pk->keydata == nullptr) return;
    // The zeros stand for anything the manager leaves unanswered. If the query fails, the sizes
    // cached before are kept.
    int bits = 0, security = 0, size = 0;
    VARL_PARAM params[] = {VARL_PARAM_make_int("bits", &bits), VARL_PARAM_make_int("security-bits", &security),
                           VARL_PARAM_make_int("max-size", &size), VARL_PARAM_make_terminator()};
    if (evp_keymgmt_op_get_params(pk->keymgmt, pk->keydata, params)) {
        pk->cache_bits = bits;
        pk->cache_security_bits = security;
        pk->cache_size = size;
    }
}

int evp_keymgmt_util_holds(const EVP_PKEY* pk, int selection) {
    if (pk == nullptr || pk->keymgmt == nullptr) return 0;
    return evp_keymgmt_op_has(pk->keymgmt, pk->keydata, selection);
}

// keydata is stored only after the type is set, so ownership moves to pk only when 1 is returned.
// On 0 the caller still has to free it, as evp_keymgmt_util_generate_into does.
int evp_keymgmt_util_assign_pkey(EVP_PKEY* pk, EVP_KEY_MANAGER* km, void* keydata) {
    if (pk == nullptr || km == nullptr || keydata == nullptr || !EVP_PKEY_set_type_by_keymgmt(pk, km)) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    pk->keydata = keydata;
    evp_keymgmt_util_refresh_sizes(pk);
    return 1;
}

EVP_PKEY* evp_keymgmt_util_wrap_keydata(EVP_KEY_MANAGER* km, void* keydata) {
    EVP_PKEY* pk = EVP_PKEY_new();
    if (pk == nullptr || !evp_keymgmt_util_assign_pkey(pk, km, keydata)) {
        EVP_PKEY_release(pk);
        return nullptr;
    }
    return pk;
}

void* evp_keymgmt_util_import_into(EVP_PKEY* pk, EVP_KEY_MANAGER* km, int selection, const VARL_PARAM* params) {
    void* keydata = evp_keymgmt_op_new(km);
    if (keydata == nullptr || !evp_keymgmt_op_import(km, keydata, selection, params) ||
        !evp_keymgmt_util_assign_pkey(pk, km, keydata)) {
        evp_keymgmt_op_free(km, keydata);
        return nullptr;
    }
    return keydata;
}

void* evp_keymgmt_util_generate_into(EVP_PKEY* pk, EVP_KEY_MANAGER* km, void* genctx, varl_param_callback_fn cb,
                                     void* cbarg) {
    void* keydata = evp_keymgmt_op_gen(km, genctx, cb, cbarg);
    if (keydata == nullptr) return nullptr;
    if (!evp_keymgmt_util_assign_pkey(pk, km, keydata)) {
        evp_keymgmt_op_free(km, keydata);
        return nullptr;
    }
    return keydata;
}

int evp_keymgmt_util_copy(EVP_PKEY* to, EVP_PKEY* from, int selection) {
    if (from == nullptr || from->keydata == nullptr) return 0;
    EVP_KEY_MANAGER* km = to->keymgmt != nullptr ? to->keymgmt : from->keymgmt;
    void* keydata = nullptr;
    // Tracks data created here, so that a failed type change below frees that and never data the
    // destination already owned.
    void* made = nullptr;
    // Duplicating works only within one manager and into an empty destination. Otherwise the data
    // travels by export and import, which can also add parts to key data the destination already
    // has.
    if (km == from->keymgmt && km->dup != nullptr && to->keydata == nullptr) {
        if ((keydata = made = evp_keymgmt_op_dup(km, from->keydata, selection)) == nullptr) return 0;
    } else if (EVP_KEYMGMT_has_name(km, EVP_KEYMGMT_name_of(from->keymgmt))) {
        KEY_IMPORT_STATE state{km, to->keydata, selection};
        if (!evp_keymgmt_op_export(from->keymgmt, from->keydata, selection, &evp_keymgmt_util_try_import, &state))
            return 0;
        keydata = state.keydata;
        if (to->keydata == nullptr) made = keydata;
    } else {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_DIFFERENT_KEY_TYPES);
        return 0;
    }
    if (to->keymgmt == nullptr && !EVP_PKEY_set_type_by_keymgmt(to, km)) {
        if (made != nullptr) evp_keymgmt_op_free(km, made);
        return 0;
    }
    to->keydata = keydata;
    evp_keymgmt_util_refresh_sizes(to);
    return 1;
}

// Returns 1 when both keys are null, 0 when only one is, -1 for different key types and -2 when no
// common manager can compare them; otherwise the manager's own result.
int evp_keymgmt_util_match(EVP_PKEY* pk1, EVP_PKEY* pk2, int selection) {
    if (pk1 == nullptr && pk2 == nullptr) return 1;
    if (pk1 == nullptr || pk2 == nullptr) return 0;
    EVP_KEY_MANAGER* km1 = pk1->keymgmt;
    EVP_KEY_MANAGER* km2 = pk2->keymgmt;
    void* kd1 = pk1->keydata;
    void* kd2 = pk2->keydata;
    if (km1 != km2) {
        if (km1 != nullptr && km2 != nullptr && !EVP_KEYMGMT_has_name(km1, EVP_KEYMGMT_name_of(km2))) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_DIFFERENT_KEY_TYPES);
            return -1;
        }
        bool moved = false;
        // pk1 is moved to pk2's manager first, and only if that fails is pk2 moved to pk1's. For
        // example, when km2 has no match function but km1 has, pk2 is exported to km1 and km1
        // compares.
        if (km2 != nullptr && km2->match != nullptr) {
            if (kd1 == nullptr) {
                km1 = km2;
                moved = true;
            } else if (void* t = evp_keymgmt_util_export_to_other(pk1, km2)) {
                km1 = km2;
                kd1 = t;
                moved = true;
            }
        }
        if (!moved) {
            if (km1 == nullptr || km1->match == nullptr) return -2;
            if (kd2 != nullptr) {
                if ((kd2 = evp_keymgmt_util_export_to_other(pk2, km1)) == nullptr) return -2;
            }
            km2 = km1;
        }
    }
    if (kd1 == nullptr && kd2 == nullptr) return 1;
    if (kd1 == nullptr || kd2 == nullptr) return 0;
    return evp_keymgmt_op_match(km1, kd1, kd2, selection);
}

// Fills *dest with a legacy form of the provider key src. A key passed in *dest is emptied first,
// so a later failure leaves it without its old content. A key created here is released on failure
// and *dest set back to null.
int evp_pkey_copy_downgraded(EVP_PKEY** dest, const EVP_PKEY* src) {
    if (dest == nullptr || src == nullptr || (src->pkey == nullptr && src->keydata == nullptr) ||
        src->keymgmt == nullptr)
        return 0;
    EVP_KEY_MANAGER* km = src->keymgmt;
    if (src->type == 0) {
        VARL_RAISE_DATA(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR,
                        "keymgmt key type = %s but legacy type = EVP_PKEY_NONE", km->type_name);
        return 0;
    }
    const char* keytype = src->type == -1 ? km->type_name : OBJ_nid2sn(src->type);
    EVP_PKEY* made = nullptr;
    if (*dest != nullptr) {
        evp_pkey_empty(*dest);
    } else if ((*dest = made = EVP_PKEY_new()) == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    EVP_PKEY* out = *dest;
    bool ok = false;
    if (pkey_set_type(out, nullptr, src->type, nullptr, -1, nullptr)) {
        if (src->keydata == nullptr) return 1;
        if (out->ameth->import_from == nullptr) {
            VARL_RAISE_DATA(ERR_LIB_EVP, EVP_R_NO_IMPORT_FUNCTION, "key type = %s", keytype);
        } else if (evp_keymgmt_op_export(km, src->keydata, EVP_KEY_PARTS_ALL,
                                         reinterpret_cast<varl_param_callback_fn>(out->ameth->import_from), out)) {
            // Recording the count after the import keeps the import itself from looking like a
            // later change to the key.
            if (out->ameth->dirty_cnt != nullptr) out->dirty_cnt_copy = legacy_dirty(out);
            ok = true;
        }
        if (!ok) VARL_RAISE_DATA(ERR_LIB_EVP, EVP_R_KEYMGMT_EXPORT_FAILURE, "key type = %s", keytype);
    }
    if (!ok && made != nullptr) {
        EVP_PKEY_release(made);
        *dest = nullptr;
    }
    return ok ? 1 : 0;
}

// Looks in the cache under the shared lock, converts without a lock and publishes under the
// exclusive one. The pointer returned still belongs to pk, so callers must not free it.
void* evp_pkey_obtain_legacy(EVP_PKEY* pk) {
    if (pk == nullptr || (pk->pkey == nullptr && pk->keydata == nullptr)) return nullptr;
    if (pk->keymgmt == nullptr) return pk->pkey;
    {
        tamzel::LockGuard g(pk->lock, true);
        if (pk->legacy_cache_pkey != nullptr) return pk->legacy_cache_pkey;
    }
    EVP_PKEY* tmp = nullptr;
    if (!evp_pkey_copy_downgraded(&tmp, pk)) return nullptr;
    void* result;
    {
        tamzel::LockGuard g(pk->lock, false);
        // Another thread may have finished first. Its key is then returned and ours stays in tmp,
        // to be released with it. If ours is stored, clearing tmp->pkey keeps the release below
        // from freeing it.
        if (pk->legacy_cache_pkey == nullptr) {
            pk->legacy_cache_pkey = tmp->pkey;
            tmp->pkey = nullptr;
        }
        result = pk->legacy_cache_pkey;
    }
    EVP_PKEY_release(tmp);
    return result;
}

}  // extern "C"
