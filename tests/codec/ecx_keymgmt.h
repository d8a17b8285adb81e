// A test key manager over ECX_KEY records (X25519, X448, Ed25519, Ed448):
// it loads keys by reference (the address of the key pointer) and imports
// and exports "pub" and "priv", as the codecs expect of a key manager.
#pragma once

#include <stddef.h>

#include "internal/ecx.h"
#include "internal/evp_pkey.h"
#include "varnel/core_dispatch.h"

namespace ecx_km {

// Exposes ECX_KEY records to the provider layer as key managers, with one dispatch table per key
// type. A keymgmt query reaches km_query, which hands out the rows built by ECX_KM_ROWS; each row
// leads to a kKm table whose functions create, check, load, import, export and free a record.
// Dispatch entries hold one generic function pointer type, so fn erases the signature and a caller
// must cast back to the exact one before calling.
template <class F>
inline void (*fn(F f))(void) {
    return reinterpret_cast<void (*)(void)>(f);
}

// The create call passes only a provider context, which is ignored, so the key type has to come
// from the template argument.
template <int Nid>
void* km_new(void*) {
    return varl_ecx_key_new(nullptr, varl_ecx_type_of_nid(Nid), 0, nullptr);
}
inline void km_free(void* k) { varl_ecx_key_release(static_cast<ECX_KEY*>(k)); }
// Every selected half must be present: a public-only record passes for the public bits and fails
// once a private bit is added. With neither half selected, a non-null record passes.
inline int km_has(const void* kd, int selection) {
    const auto* k = static_cast<const ECX_KEY*>(kd);
    if (k == nullptr) return 0;
    if ((selection & EVP_KEY_PARTS_PRIVATE) && k->privkey == nullptr) return 0;
    if ((selection & EVP_KEY_PARTS_PUBLIC) && !k->haspubkey) return 0;
    return 1;
}
inline void* km_load(const void* ref, size_t sz) {
    if (sz != sizeof(ECX_KEY*)) return nullptr;
    auto** slot = static_cast<ECX_KEY**>(const_cast<void*>(ref));
    // Ownership moves to the caller of km_load: with the slot cleared, the giver no longer holds a
    // pointer through which it could free the same key.
    ECX_KEY* k = *slot;
    *slot = nullptr;
    return k;
}
inline int km_import(void* kd, int selection, const VARL_PARAM* params) {
    return varl_ecx_key_load_params(static_cast<ECX_KEY*>(kd), params, (selection & EVP_KEY_PARTS_PRIVATE) != 0);
}
inline int km_export(void* kd, int selection, varl_param_callback_fn cb, void* arg) {
    auto* k = static_cast<ECX_KEY*>(kd);
    // Room for the largest case: pub, priv and the terminator. The entries point into the record,
    // so they are good only while the key lives.
    VARL_PARAM p[3];
    int n = 0;
    if (k->haspubkey) p[n++] = VARL_PARAM_make_octet_string("pub", k->pubkey, k->keylen);
    if (k->privkey != nullptr && (selection & EVP_KEY_PARTS_PRIVATE))
        p[n++] = VARL_PARAM_make_octet_string("priv", k->privkey, k->keylen);
    p[n] = VARL_PARAM_make_terminator();
    return cb(p, arg);
}
inline const VARL_PARAM kTypes[] = {{"pub", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                    {"priv", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                    {nullptr, 0, nullptr, 0, 0}};
inline const VARL_PARAM* km_types(int) { return kTypes; }

template <int Nid>
inline const VARL_DISPATCH_ENTRY kKm[] = {
    {EVP_KM_NEW, fn(&km_new<Nid>)},  {EVP_KM_FREE, fn(&km_free)},          {EVP_KM_HAS, fn(&km_has)},
    {EVP_KM_LOAD, fn(&km_load)},     {EVP_KM_IMPORT, fn(&km_import)},      {EVP_KM_IMPORT_TYPES, fn(&km_types)},
    {EVP_KM_EXPORT, fn(&km_export)}, {EVP_KM_EXPORT_TYPES, fn(&km_types)}, {0, nullptr},
};

// prov must be a string literal, since it is joined to "provider=" at compile time. The last row
// has no trailing comma, so the user writes one and then a terminator row.
#define ECX_KM_ROWS(prov)                                                                         \
    {"X25519:1.3.101.110", "provider=" prov, ecx_km::kKm<VARL_NID_X25519>, nullptr},                   \
        {"X448:1.3.101.111", "provider=" prov, ecx_km::kKm<VARL_NID_X448>, nullptr},                   \
        {"ED25519:1.3.101.112", "provider=" prov, ecx_km::kKm<VARL_NID_ED25519>, nullptr},             \
        {"ED448:1.3.101.113", "provider=" prov, ecx_km::kKm<VARL_NID_ED448>, nullptr}

// A provider offering only these key managers ("provider=ecxkm").
inline const VARL_ALGORITHM_ROW kKmOnly[] = {ECX_KM_ROWS("ecxkm"), {nullptr, nullptr, nullptr, nullptr}};
inline const VARL_ALGORITHM_ROW* km_query(void*, int op, int* no_cache) {
    *no_cache = 0;
    return op == VARL_OP_KEYMGMT ? kKmOnly : nullptr;
}
inline const VARL_DISPATCH_ENTRY kKmProvider[] = {
    {VARL_FUNC_PROVIDER_QUERY_OPERATION, fn(&km_query)},
    {0, nullptr},
};
inline int km_provider_init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out,
                            void** provctx) {
    *out = kKmProvider;
    *provctx = nullptr;
    return 1;
}

}  // namespace ecx_km
