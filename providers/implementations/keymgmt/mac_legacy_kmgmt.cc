// The "HMAC", "SIPHASH", "POLY1305" and "CMAC" pseudo-key managers: a MAC
// key held in a key object so that digest signing can run the MAC.
#include "internal/prov_mac_legacy_kmgmt.h"

#include <cstring>

#include "internal/call.h"
#include "internal/constant_time.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/prov_tables.h"
#include "providers/implementations/keymgmt/kmgmt_local.h"
#include "varnel/engine.h"
#include "varnel/evp.h"
#include "varnel/param_build.h"
#include "varnel/params.h"
#include "varnel/provider.h"

namespace {

using tamzel::kmgmt::libctx_of;

// Keeps a MAC key's raw bytes, and for CMAC its cipher, in a reference-counted mac_key that is
// filled, compared, read out and generated through two dispatch tables. Import and set_params both
// end in mac_key_fromdata, while export and get_params share key_todata. Generation runs init,
// optional set_params, gen and cleanup over one MAC_KEYGEN_SETTINGS, and mac_gen moves the private
// bytes from there into the new key. The two tables differ in the cmac flag given to mac_new, in
// most parameter lists and in the generation setter.
mac_key* mac_key_new(VARL_LIBRARY_CONTEXT* libctx, int cmac) {
    if (!varl_prov_available()) return nullptr;
    auto* key = static_cast<mac_key*>(VARL_zalloc(sizeof(mac_key)));
    if (key == nullptr) return nullptr;
    if ((key->lock = CRYPTO_lock_create()) == nullptr) {
        VARL_free(key);
        return nullptr;
    }
    key->libctx = libctx;
    key->refcnt = 1;
    key->cmac = cmac;
    return key;
}

void wipe_private(unsigned char** p, size_t* len) {
    // The buffer behind an empty key is one byte long while its recorded length is 0, so the size
    // to clear is raised to 1 to match the allocation in copy_private.
    if (*p != nullptr) VARL_clear_free(*p, *len == 0 ? 1 : *len);
    *p = nullptr;
    *len = 0;
}

// A secure copy of bytes (one byte for an empty key).
bool copy_private(unsigned char** p, size_t* len, const void* bytes, size_t n, const char* func) {
    // The old bytes go before the new buffer is requested, so a failed allocation leaves the
    // holder with no key and length 0, not with the previous key.
    wipe_private(p, len);
    // A zero-length key still gets an allocation, because a null priv_key means that no key was
    // set. After a copy with n = 0 the pointer is non-null and the length is 0, so mac_has reports
    // a private part and mac_key_fromdata succeeds.
    auto* buf = static_cast<unsigned char*>(VARL_zalloc(n == 0 ? 1 : n));
    if (buf == nullptr) {
        VARL_RAISE_AS(func, ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return false;
    }
    if (n != 0) std::memcpy(buf, bytes, n);
    *p = buf;
    *len = n;
    return true;
}

// The dispatch entry receives nothing but provctx, so the choice between a plain MAC key and a
// CMAC key is bound at compile time, one instance for each table.
template <int Cmac>
void* mac_new(void* provctx) {
    return mac_key_new(libctx_of(provctx), Cmac);
}

void mac_free(void* keydata) { varl_mac_key_free(static_cast<mac_key*>(keydata)); }

int mac_has(const void* keydata, int selection) {
    const auto* key = static_cast<const mac_key*>(keydata);
    if (!varl_prov_available() || key == nullptr) return 0;
    // When the private bit is set it decides alone, whatever other bits come with it. A selection
    // without it is reported as present even on a key with no bytes.
    if ((selection & EVP_KEY_PARTS_PRIVATE) != 0) return key->priv_key != nullptr ? 1 : 0;
    return 1;
}

int mac_match(const void* k1, const void* k2, int selection) {
    const auto* a = static_cast<const mac_key*>(k1);
    const auto* b = static_cast<const mac_key*>(k2);
    if (!varl_prov_available()) return 0;
    // Without the private bit there is nothing to compare, so two different keys match.
    if ((selection & EVP_KEY_PARTS_PRIVATE) == 0) return 1;
    // Presence is compared as well as length: an empty key and an unset one both have length 0,
    // yet they must not match.
    if ((a->priv_key == nullptr) != (b->priv_key == nullptr) || a->priv_key_len != b->priv_key_len) return 0;
    const EVP_CIPHER* ca = varl_prov_cipher_holder_cipher(&a->cipher);
    const EVP_CIPHER* cb = varl_prov_cipher_holder_cipher(&b->cipher);
    if ((ca == nullptr) != (cb == nullptr)) return 0;
    // Both ciphers are set or both are null by now, so cb can be named whenever ca is non-null.
    // Names are compared, not pointers, so two separately obtained objects for one cipher still
    // match.
    if (ca != nullptr && !EVP_CIPHER_matches_name(ca, EVP_CIPHER_name_of(cb))) return 0;
    if (a->priv_key == nullptr) return 1;
    // CT: only the length leaks; the verdict is the answer.
    const auto diff = static_cast<uint32_t>(CRYPTO_compare_fixed_time(a->priv_key, b->priv_key, a->priv_key_len));
    // Equal bytes give a diff of 0, which is_zero turns into a value with its low bit set; the
    // mask reduces that to exactly 1.
    return static_cast<int>(tamzel::ct::is_zero(diff) & 1u);
}

// Applies the parts found in params in the order private bytes, properties, cipher. There is no
// rollback: if a later step fails, private bytes stored by an earlier one stay in the key.
int mac_key_fromdata(mac_key* key, const VARL_PARAM* params) {
    constexpr const char* kFunc = "mac_key_fromdata";
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "priv")) {
        const void* bytes = nullptr;
        size_t n = 0;
        if (p->data_type != VARL_PARAM_OCTET_STRING || !VARL_PARAM_read_octet_view(p, &bytes, &n)) {
            VARL_RAISE_AS(kFunc, ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
            return 0;
        }
        if (!copy_private(&key->priv_key, &key->priv_key_len, bytes, n, kFunc)) return 0;
    }
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "properties")) {
        const char* text = nullptr;
        if (p->data_type != VARL_PARAM_UTF8_STRING || !VARL_PARAM_read_utf8_view(p, &text)) {
            VARL_RAISE_AS(kFunc, ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
            return 0;
        }
        // The old string is released first, so a repeated "properties" replaces it without a leak,
        // and a null view simply clears it.
        VARL_free(key->properties);
        key->properties = text != nullptr ? VARL_strdup(text) : nullptr;
        if (text != nullptr && key->properties == nullptr) {
            VARL_RAISE_AS(kFunc, ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    // The flag set in mac_new decides whether cipher parameters are looked at; a key created with
    // cmac 0 ignores a "cipher" entry.
    if (key->cmac && !varl_prov_cipher_holder_load(&key->cipher, params, key->libctx)) {
        VARL_RAISE_AS(kFunc, ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // Reports whether the key holds private bytes at all, not whether this call brought them.
    // Params with only "properties" give 0 on a fresh key but 1 on a key that was filled before.
    return key->priv_key != nullptr ? 1 : 0;
}

int mac_import(void* keydata, int selection, const VARL_PARAM* params) {
    auto* key = static_cast<mac_key*>(keydata);
    if (!varl_prov_available() || key == nullptr || (selection & EVP_KEY_PARTS_PRIVATE) == 0) return 0;
    return mac_key_fromdata(key, params);
}

// Writes the key's parts into a builder or into a caller's array.
bool key_todata(const mac_key* key, VARL_PARAM_BLD* bld, VARL_PARAM* params) {
    const EVP_CIPHER* cipher = varl_prov_cipher_holder_cipher(&key->cipher);
    ENGINE* engine = varl_prov_cipher_holder_engine(&key->cipher);
    struct {
        const char* name;
        bool have;
    } const parts[] = {{"priv", key->priv_key != nullptr}, {"cipher", cipher != nullptr}, {"engine", engine != nullptr}};
    // In builder mode each part the key has is pushed; in array mode a part is written only if the
    // caller's array names it. Parts the key lacks are passed over without an error, so asking for
    // "cipher" on a key without one leaves that entry as it was.
    for (const auto& part : parts) {
        if (!part.have) continue;
        const bool octets = std::strcmp(part.name, "priv") == 0;
        const char* text = octets ? nullptr
                           : std::strcmp(part.name, "cipher") == 0 ? EVP_CIPHER_name_of(cipher)
                                                                    : ENGINE_id_of(engine);
        if (bld != nullptr) {
            const int ok = octets ? VARL_PARAM_BLD_push_octet_string(bld, part.name, key->priv_key, key->priv_key_len)
                                  : VARL_PARAM_BLD_push_utf8_string(bld, part.name, text, 0);
            if (!ok) return false;
        } else if (VARL_PARAM* p = VARL_PARAM_find(params, part.name)) {
            const int ok = octets ? VARL_PARAM_write_octets(p, key->priv_key, key->priv_key_len)
                                  : VARL_PARAM_write_utf8_string(p, text);
            if (!ok) return false;
        }
    }
    return true;
}

int mac_export(void* keydata, int selection, varl_param_callback_fn cb, void* cbarg) {
    auto* key = static_cast<mac_key*>(keydata);
    if (!varl_prov_available() || key == nullptr) return 0;
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    if (bld == nullptr) return 0;
    // A selection without the private bit is not an error: key_todata is skipped and the builder
    // goes on with nothing in it.
    const bool ok = (selection & EVP_KEY_PARTS_PRIVATE) == 0 || key_todata(key, bld, nullptr);
    return tamzel::kmgmt::export_built(bld, ok, cb, cbarg);
}

int mac_get_params(void* keydata, VARL_PARAM* params) {
    const auto* key = static_cast<const mac_key*>(keydata);
    return key != nullptr && key_todata(key, nullptr, params) ? 1 : 0;
}

int mac_set_params(void* keydata, const VARL_PARAM* params) {
    auto* key = static_cast<mac_key*>(keydata);
    if (key == nullptr) return 0;
    // "priv" is what triggers an update. "properties" sent along with it is applied too, but sent
    // alone it is passed over and the call still returns 1.
    if (VARL_PARAM_find_const(params, "priv") != nullptr) return mac_key_fromdata(key, params);
    return 1;
}

#define P_OCTETS(n) {n, VARL_PARAM_OCTET_STRING, nullptr, 0, 0}
#define P_UTF8(n) {n, VARL_PARAM_UTF8_STRING, nullptr, 0, 0}
// The null name marks the end of each list below; a reader walking a list without it would run
// past the array.
constexpr VARL_PARAM kEnd = {nullptr, 0, nullptr, 0, 0};
constexpr VARL_PARAM kMacTypes[] = {P_OCTETS("priv"), P_UTF8("properties"), kEnd};
constexpr VARL_PARAM kCmacTypes[] = {P_OCTETS("priv"), P_UTF8("cipher"), P_UTF8("engine"), P_UTF8("properties"),
                                     kEnd};
constexpr VARL_PARAM kMacGettable[] = {P_OCTETS("priv"), kEnd};
constexpr VARL_PARAM kCmacGettable[] = {P_OCTETS("priv"), P_UTF8("cipher"), P_UTF8("engine"), kEnd};
constexpr VARL_PARAM kSettable[] = {P_OCTETS("priv"), kEnd};
constexpr VARL_PARAM kMacGenSettable[] = {P_OCTETS("priv"), kEnd};
constexpr VARL_PARAM kCmacGenSettable[] = {P_OCTETS("priv"), P_UTF8("cipher"), kEnd};
#undef P_OCTETS
#undef P_UTF8

// Serves both the import and the export entry of its table. Null means that the selection covers
// nothing this key could carry.
const VARL_PARAM* mac_types(int selection) {
    return (selection & EVP_KEY_PARTS_PRIVATE) != 0 ? kMacTypes : nullptr;
}
const VARL_PARAM* cmac_types(int selection) {
    return (selection & EVP_KEY_PARTS_PRIVATE) != 0 ? kCmacTypes : nullptr;
}
const VARL_PARAM* mac_gettable(void*) { return kMacGettable; }
const VARL_PARAM* cmac_gettable(void*) { return kCmacGettable; }
const VARL_PARAM* mac_settable(void*) { return kSettable; }
const VARL_PARAM* mac_gen_settable(void*, void*) { return kMacGenSettable; }
const VARL_PARAM* cmac_gen_settable(void*, void*) { return kCmacGenSettable; }

// Carries one generation from mac_gen_init to mac_gen_cleanup. It owns priv_key and cipher until
// mac_gen hands them over, and a null priv_key means that none was supplied.
struct MAC_KEYGEN_SETTINGS {
    VARL_LIBRARY_CONTEXT* libctx;
    int selection;
    unsigned char* priv_key;
    size_t priv_key_len;
    PROV_CIPHER_HOLDER cipher;
};

int mac_gen_set_params(void* genctx, const VARL_PARAM* params) {
    auto* g = static_cast<MAC_KEYGEN_SETTINGS*>(genctx);
    if (g == nullptr) return 0;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "priv")) {
        const void* bytes = nullptr;
        size_t n = 0;
        if (p->data_type != VARL_PARAM_OCTET_STRING || !VARL_PARAM_read_octet_view(p, &bytes, &n)) {
            VARL_RAISE_AS("mac_gen_set_params", ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
            return 0;
        }
        if (!copy_private(&g->priv_key, &g->priv_key_len, bytes, n, "mac_gen_set_params")) return 0;
    }
    return 1;
}

int cmac_gen_set_params(void* genctx, const VARL_PARAM* params) {
    auto* g = static_cast<MAC_KEYGEN_SETTINGS*>(genctx);
    // Has to come first because it also turns away a null genctx, which the cipher step below
    // would dereference.
    if (!mac_gen_set_params(genctx, params)) return 0;
    if (!varl_prov_cipher_holder_load(&g->cipher, params, g->libctx)) {
        VARL_RAISE_AS("cmac_gen_set_params", ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    return 1;
}

void mac_gen_cleanup(void* genctx) {
    auto* g = static_cast<MAC_KEYGEN_SETTINGS*>(genctx);
    if (g == nullptr) return;
    // After a successful mac_gen the pointer is already null, so this frees nothing that the new
    // key uses.
    wipe_private(&g->priv_key, &g->priv_key_len);
    varl_prov_cipher_holder_clear(&g->cipher);
    VARL_free(g);
}

// SetParams is the setter of the table being built, so parameters given at init pass the same
// checks as those given later; the CMAC instance therefore also runs its cipher step here.
template <int (*SetParams)(void*, const VARL_PARAM*)>
void* mac_gen_init(void* provctx, int selection, const VARL_PARAM* params) {
    if (!varl_prov_available()) return nullptr;
    auto* g = static_cast<MAC_KEYGEN_SETTINGS*>(VARL_zalloc(sizeof(MAC_KEYGEN_SETTINGS)));
    if (g == nullptr) return nullptr;
    g->libctx = libctx_of(provctx);
    g->selection = selection;
    // The zeroed allocation lets mac_gen_cleanup run on a half-filled g when the setter fails.
    if (!SetParams(g, params)) {
        mac_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

void* mac_gen(void* genctx, varl_param_callback_fn, void*) {
    auto* g = static_cast<MAC_KEYGEN_SETTINGS*>(genctx);
    if (!varl_prov_available() || g == nullptr) return nullptr;
    mac_key* key = mac_key_new(g->libctx, 0);
    if (key == nullptr) {
        VARL_RAISE_AS("mac_gen", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // With no key-pair bit selected the caller gets an empty key object, and any supplied bytes
    // stay in g.
    if ((g->selection & EVP_KEY_PARTS_KEYPAIR) == 0) return key;
    // Generation draws no random bytes: the key must have arrived earlier as "priv".
    if (g->priv_key == nullptr) {
        VARL_RAISE_AS("mac_gen", ERR_LIB_PROV, PROV_R_INVALID_KEY);
        varl_mac_key_free(key);
        return nullptr;
    }
    // The step that can fail comes before the bytes change hands, so on failure priv_key still
    // belongs to g alone and freeing key does not touch it.
    if (!varl_prov_cipher_holder_copy(&key->cipher, &g->cipher)) {
        varl_mac_key_free(key);
        VARL_RAISE_AS("mac_gen", ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    varl_prov_cipher_holder_clear(&g->cipher);
    key->priv_key = g->priv_key;
    key->priv_key_len = g->priv_key_len;
    // The bytes move without a copy. Clearing the pointer keeps mac_gen_cleanup from wiping memory
    // the key now owns, and makes a second mac_gen on the same g fail with PROV_R_INVALID_KEY.
    g->priv_key = nullptr;
    g->priv_key_len = 0;
    return key;
}

}  // namespace

int varl_mac_key_up_ref(mac_key* key) {
    int ref = 0;
    CRYPTO_locked_add(&key->refcnt, 1, &ref, key->lock);
    return 1;
}

void varl_mac_key_free(mac_key* key) {
    if (key == nullptr) return;
    int ref = 0;
    CRYPTO_locked_add(&key->refcnt, -1, &ref, key->lock);
    // From here on this caller is the last holder, so the parts can be wiped and released without
    // the lock, which itself goes just before the object.
    if (ref > 0) return;
    wipe_private(&key->priv_key, &key->priv_key_len);
    VARL_free(key->properties);
    varl_prov_cipher_holder_clear(&key->cipher);
    CRYPTO_lock_destroy(key->lock);
    VARL_free(key);
}

#define entry(id, fn) VARL_DISPATCH_ENTRY{id, reinterpret_cast<void (*)(void)>(fn)}
// The prefix picks the functions that differ by token pasting: cmac gives cmac_types and
// cmac_gen_set_params. The cast to one generic pointer type stops the compiler from checking that
// a function fits its id, so a wrong pairing shows up only when it is called.
#define MAC_ENTRIES(Cmac, prefix)                                                                              \
    entry(EVP_KM_NEW, &mac_new<Cmac>), entry(EVP_KM_GEN_INIT, &mac_gen_init<&prefix##_gen_set_params>),       \
        entry(EVP_KM_GEN_SET_PARAMS, &prefix##_gen_set_params),                                                \
        entry(EVP_KM_GEN_SETTABLE_PARAMS, &prefix##_gen_settable), entry(EVP_KM_GEN, &mac_gen),               \
        entry(EVP_KM_GEN_CLEANUP, &mac_gen_cleanup), entry(EVP_KM_FREE, &mac_free),                           \
        entry(EVP_KM_GET_PARAMS, &mac_get_params), entry(EVP_KM_GETTABLE_PARAMS, &prefix##_gettable),         \
        entry(EVP_KM_SET_PARAMS, &mac_set_params), entry(EVP_KM_SETTABLE_PARAMS, &mac_settable),              \
        entry(EVP_KM_HAS, &mac_has), entry(EVP_KM_MATCH, &mac_match), entry(EVP_KM_IMPORT, &mac_import),      \
        entry(EVP_KM_IMPORT_TYPES, &prefix##_types), entry(EVP_KM_EXPORT, &mac_export),                       \
        entry(EVP_KM_EXPORT_TYPES, &prefix##_types), {0, nullptr}

extern "C" {
const VARL_DISPATCH_ENTRY varl_mac_legacy_keymgmt_functions[] = {MAC_ENTRIES(0, mac)};
const VARL_DISPATCH_ENTRY varl_cmac_legacy_keymgmt_functions[] = {MAC_ENTRIES(1, cmac)};
}

#undef MAC_ENTRIES
#undef entry
