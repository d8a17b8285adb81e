// The "X25519", "X448", "ED25519" and "ED448" key managers: one
// implementation over ECX_KEY, parameterised by the key type. The keys
// have no domain parameters; the type is the whole of them.
#include <cstring>

#include "internal/call.h"
#include "internal/constant_time.h"
#include "internal/ecx.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/prov.h"
#include "internal/prov_tables.h"
#include "providers/implementations/keymgmt/kmgmt_local.h"
#include "varnel/param_build.h"
#include "varnel/params.h"
#include "varnel/provider.h"
#include "varnel/rand.h"

namespace {

using tamzel::kmgmt::libctx_of;

// Per-type constants. ecx_get_params reports bits, security_bits and max_size as they stand,
// ecx_validate checks a key's length against keylen, and ed picks which optional parameters a get
// answers.
struct TypeInfo {
    size_t keylen;
    int bits;
    int security_bits;
    int max_size;
    // Compared without regard to case by ecx_gen_set_params. A null here makes that function
    // refuse any "group" parameter, which is the case for both Ed types.
    const char* group;  // generation "group", or none
    bool ed;
};

// Indexed directly by ECX_KEY_TYPE with no lookup or bounds test, so the rows must stay in the
// order of the enum's values: X25519, X448, ED25519, ED448. A new type needs its row at the
// matching position.
constexpr TypeInfo kTypes[] = {
    {X25519_KEYLEN, 253, 128, X25519_KEYLEN, "x25519", false},
    {X448_KEYLEN, 448, 224, X448_KEYLEN, "x448", false},
    {ED25519_KEYLEN, 256, 128, 64, nullptr, true},
    {ED448_KEYLEN, 456, 224, 114, nullptr, true},
};

// The table entry carries no type argument, so each type gets its own instantiation. The key
// starts with no public key and no property query; import, set_params or generation fills it
// later.
template <ECX_KEY_TYPE T>
void* ecx_new(void* provctx) {
    if (!varl_prov_available()) return nullptr;
    return varl_ecx_key_new(libctx_of(provctx), T, 0, nullptr);
}

void ecx_free(void* keydata) { varl_ecx_key_release(static_cast<ECX_KEY*>(keydata)); }

// Each requested half must be present, and bits outside the key pair are ignored. A selection
// without key bits therefore gives 1 even for an empty key, since the type is fixed at creation.
int ecx_has(const void* keydata, int selection) {
    const auto* key = static_cast<const ECX_KEY*>(keydata);
    if (!varl_prov_available() || key == nullptr) return 0;
    bool ok = true;
    if ((selection & EVP_KEY_PARTS_PUBLIC) != 0) ok = ok && key->haspubkey;
    if ((selection & EVP_KEY_PARTS_PRIVATE) != 0) ok = ok && key->privkey != nullptr;
    return ok ? 1 : 0;
}

// 1 when equal. CT: only the length leaks.
int same_bytes(const unsigned char* a, const unsigned char* b, size_t n) {
    // The compare gives 0 for equal buffers and nonzero otherwise. is_zero turns that into a flag
    // without branching, and the mask reduces it to exactly 1 or 0.
    const auto diff = static_cast<uint32_t>(CRYPTO_compare_fixed_time(a, b, n));
    return static_cast<int>(tamzel::ct::is_zero(diff) & 1u);
}

// Compares one half at most. The public keys decide when they are asked for and both sides hold
// one; otherwise the private keys do. With both halves selected, a full key against one holding
// only its private half is thus settled by the private bytes.
int ecx_match(const void* k1, const void* k2, int selection) {
    const auto* a = static_cast<const ECX_KEY*>(k1);
    const auto* b = static_cast<const ECX_KEY*>(k2);
    if (!varl_prov_available() || a == nullptr || b == nullptr) return 0;
    bool ok = true;
    if ((selection & EVP_KEY_PARTS_DOMAIN) != 0) ok = a->type == b->type;
    // With no key bits the type alone decides: X25519 against X448 gives 0 when the domain is
    // selected, and 1 when nothing is.
    if ((selection & EVP_KEY_PARTS_KEYPAIR) == 0) return ok ? 1 : 0;
    // Needed even if the domain was not selected: the byte compares below read a->keylen bytes
    // from both keys, so the lengths must agree first.
    const bool same_kind = a->type == b->type && a->keylen == b->keylen;
    if (!ok || !same_kind) return 0;
    if ((selection & EVP_KEY_PARTS_PUBLIC) != 0 && a->haspubkey && b->haspubkey)
        return same_bytes(a->pubkey, b->pubkey, a->keylen);
    if ((selection & EVP_KEY_PARTS_PRIVATE) != 0 && a->privkey != nullptr && b->privkey != nullptr)
        return same_bytes(a->privkey, b->privkey, a->keylen);
    // Nothing comparable was held by both sides, which counts as no match rather than as a vacuous
    // success.
    return 0;
}

int ecx_import(void* keydata, int selection, const VARL_PARAM* params) {
    auto* key = static_cast<ECX_KEY*>(keydata);
    if (!varl_prov_available() || key == nullptr || (selection & EVP_KEY_PARTS_KEYPAIR) == 0) return 0;
    // The last argument says whether private material is wanted; a selection of the public half
    // alone passes false. A selection with no key bits was already refused above, as there would
    // be nothing to load.
    return varl_ecx_key_load_params(key, params, (selection & EVP_KEY_PARTS_PRIVATE) != 0);
}

int ecx_export(void* keydata, int selection, varl_param_callback_fn cb, void* cbarg) {
    auto* key = static_cast<ECX_KEY*>(keydata);
    if (!varl_prov_available() || key == nullptr) return 0;
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    if (bld == nullptr) return 0;
    bool ok = true;
    if ((selection & EVP_KEY_PARTS_KEYPAIR) != 0) {
        // An empty key has no public bytes to give.
        if (key->haspubkey) ok = VARL_PARAM_BLD_push_octet_string(bld, "pub", key->pubkey, key->keylen);
        // A private half that is selected but absent is left out without failing the export, just
        // as an absent public key is.
        if (ok && (selection & EVP_KEY_PARTS_PRIVATE) != 0 && key->privkey != nullptr)
            ok = VARL_PARAM_BLD_push_octet_string(bld, "priv", key->privkey, key->keylen);
    }
    // The builder is handed over even after a failed push, with ok carrying the failure. No path
    // here frees bld after this call.
    return tamzel::kmgmt::export_built(bld, ok, cb, cbarg);
}

// Serves both import and export, through ecx_key_types. The record with a null key ends the list,
// as in the other descriptor arrays below.
constexpr VARL_PARAM kKeyTypes[] = {{"pub", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                    {"priv", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                    {nullptr, 0, nullptr, 0, 0}};
constexpr VARL_PARAM kXGettable[] = {{"bits", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                     {"security-bits", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                     {"max-size", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                     {"mandatory-digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                     {"encoded-pub-key", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                     {"pub", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                     {"priv", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                     {nullptr, 0, nullptr, 0, 0}};
constexpr VARL_PARAM kEdGettable[] = {{"bits", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                      {"security-bits", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                      {"max-size", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                      {"pub", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                      {"priv", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                      {nullptr, 0, nullptr, 0, 0}};
constexpr VARL_PARAM kXSettable[] = {{"encoded-pub-key", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                     {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                     {nullptr, 0, nullptr, 0, 0}};
constexpr VARL_PARAM kEdSettable[] = {{nullptr, 0, nullptr, 0, 0}};
// Shared by all four types, although only the X types have a group name that ecx_gen_set_params
// will accept.
constexpr VARL_PARAM kGenSettable[] = {{"group", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                       {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                       {nullptr, 0, nullptr, 0, 0}};

// Either key bit is enough to get the whole list, so a public-only selection also sees "priv".
// Null means the selection has nothing to import or export.
const VARL_PARAM* ecx_key_types(int selection) {
    return (selection & EVP_KEY_PARTS_KEYPAIR) != 0 ? kKeyTypes : nullptr;
}
const VARL_PARAM* x_gettable(void*) { return kXGettable; }
const VARL_PARAM* ed_gettable(void*) { return kEdGettable; }
const VARL_PARAM* x_settable(void*) { return kXSettable; }
const VARL_PARAM* ed_settable(void*) { return kEdSettable; }
const VARL_PARAM* gen_settable(void*, void*) { return kGenSettable; }

// The first record of each name a get answers, found in one walk of the
// array.
struct Asked {
    VARL_PARAM* bits = nullptr;
    VARL_PARAM* security_bits = nullptr;
    VARL_PARAM* max_size = nullptr;
    VARL_PARAM* encoded_pub = nullptr;
    VARL_PARAM* pub = nullptr;
    VARL_PARAM* priv = nullptr;
    VARL_PARAM* mandatory_digest = nullptr;

    explicit Asked(VARL_PARAM* params) {
        // A null array is treated as an empty one, leaving every member null, so ecx_get_params
        // then succeeds without writing anything.
        for (VARL_PARAM* p = params; p != nullptr && p->key != nullptr; ++p) {
            const char* k = p->key;
            VARL_PARAM** slot = nullptr;
            // The first letter narrows the candidates so that at most two full string compares are
            // made per record. A new name must be added under its own first letter or it will
            // never be found.
            switch (k[0]) {
                case 'b': slot = std::strcmp(k, "bits") == 0 ? &bits : nullptr; break;
                case 's': slot = std::strcmp(k, "security-bits") == 0 ? &security_bits : nullptr; break;
                case 'm':
                    slot = std::strcmp(k, "max-size") == 0           ? &max_size
                           : std::strcmp(k, "mandatory-digest") == 0 ? &mandatory_digest
                                                                     : nullptr;
                    break;
                case 'e': slot = std::strcmp(k, "encoded-pub-key") == 0 ? &encoded_pub : nullptr; break;
                case 'p':
                    slot = std::strcmp(k, "pub") == 0 ? &pub : std::strcmp(k, "priv") == 0 ? &priv : nullptr;
                    break;
                default: break;
            }
            // Only an empty slot is filled, so with two "bits" records the first is answered and
            // the second stays untouched. Unknown names leave slot null and are skipped.
            if (slot != nullptr && *slot == nullptr) *slot = p;
        }
    }
};

int ecx_get_params(void* keydata, VARL_PARAM* params) {
    auto* key = static_cast<ECX_KEY*>(keydata);
    if (key == nullptr) return 0;
    // A reference into the static table, picked by the key's own type, which is why this function
    // needs no template parameter.
    const TypeInfo& t = kTypes[key->type];
    const Asked a(params);
    // Written in this order, the first refusal ending the get.
    if ((a.bits != nullptr && !VARL_PARAM_write_int(a.bits, t.bits)) ||
        (a.security_bits != nullptr && !VARL_PARAM_write_int(a.security_bits, t.security_bits)) ||
        (a.max_size != nullptr && !VARL_PARAM_write_int(a.max_size, t.max_size)))
        return 0;
    // An Ed key asked for "encoded-pub-key" leaves the record unwritten and the get still
    // succeeds; only a failed write is a refusal.
    if (!t.ed && a.encoded_pub != nullptr && !VARL_PARAM_write_octets(a.encoded_pub, key->pubkey, key->keylen))
        return 0;
    if (a.pub != nullptr && !VARL_PARAM_write_octets(a.pub, key->pubkey, key->keylen)) return 0;
    // Without a private key, a "priv" record is left as the caller passed it and the result is
    // still 1, so success alone does not prove that private bytes were written.
    if (key->privkey != nullptr && a.priv != nullptr && !VARL_PARAM_write_octets(a.priv, key->privkey, key->keylen))
        return 0;
    if (t.ed && a.mandatory_digest != nullptr && !VARL_PARAM_write_utf8_string(a.mandatory_digest, "")) return 0;
    return 1;
}

// Replaces *slot with a copy of the "properties" string (NULL leaves none).
bool set_property_query(char** slot, const VARL_PARAM* p) {
    if (p->data_type != VARL_PARAM_UTF8_STRING) return false;
    const char* text = nullptr;
    if (!VARL_PARAM_read_utf8_view(p, &text)) text = nullptr;
    // The old string is released before the copy is made, so after a failed allocation *slot is
    // null and not a dangling pointer.
    VARL_free(*slot);
    *slot = nullptr;
    if (text == nullptr) return true;
    if ((*slot = VARL_strdup(text)) == nullptr) {
        VARL_RAISE_AS("set_property_query", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return false;
    }
    return true;
}

int x_set_params(void* keydata, const VARL_PARAM* params) {
    auto* key = static_cast<ECX_KEY*>(keydata);
    // An empty request succeeds before the key is looked at, so a null key is an error only when
    // there are parameters to apply.
    if (params == nullptr) return 1;
    if (key == nullptr) return 0;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "encoded-pub-key")) {
        const void* bytes = nullptr;
        size_t len = 0;
        // The length must be exactly the key's own, for example 32 bytes for X25519. The check
        // against the array size also bounds the copy below, and nothing in the key has changed if
        // it fails.
        if (!VARL_PARAM_read_octet_view(p, &bytes, &len) || len != key->keylen || len > sizeof key->pubkey) return 0;
        std::memcpy(key->pubkey, bytes, len);
        // A new public key leaves no private key that belongs to it.
        if (key->privkey != nullptr) {
            // Cleared as well as freed, because the buffer holds secret bytes. The pointer is then
            // nulled, since the presence of a private key is judged by it throughout.
            VARL_clear_free(key->privkey, key->keylen);
            key->privkey = nullptr;
        }
        // Set only after the bytes are in place; ecx_has, ecx_match and ecx_export rely on this
        // flag to know that pubkey holds a key.
        key->haspubkey = 1;
    }
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "properties"))
        if (!set_property_query(&key->propq, p)) return 0;
    return 1;
}

// There is nothing to set on an Ed key, so any array, and even a null key, is accepted and
// ignored. This agrees with the empty kEdSettable list.
int ed_set_params(void*, const VARL_PARAM*) { return 1; }

template <ECX_KEY_TYPE T>
int ecx_validate(const void* keydata, int selection, int) {
    const auto* key = static_cast<const ECX_KEY*>(keydata);
    if (!varl_prov_available() || key == nullptr) return 0;
    // There are no domain parameters to check, so a selection without key bits is valid for any
    // key that exists.
    if ((selection & EVP_KEY_PARTS_KEYPAIR) == 0) return 1;
    if (key->keylen != kTypes[T].keylen) {
        VARL_RAISE_AS("ecx_validate", ERR_LIB_PROV, PROV_R_ALGORITHM_MISMATCH);
        return 0;
    }
    if ((selection & EVP_KEY_PARTS_PUBLIC) != 0 && !key->haspubkey) return 0;
    if ((selection & EVP_KEY_PARTS_PRIVATE) != 0 && key->privkey == nullptr) return 0;
    // With one half selected, its presence and the right length are enough. Only a request for
    // both goes on to the costlier derivation.
    if ((selection & EVP_KEY_PARTS_KEYPAIR) != EVP_KEY_PARTS_KEYPAIR) return 1;
    // The pair: the public key derived again must be the one held.
    ECX_KEY probe = *key;
    if (!varl_ecx_public_from_private(&probe)) return 0;
    const int same = same_bytes(probe.pubkey, key->pubkey, key->keylen);
    // Has to follow the compare, which reads probe.pubkey. It clears the copied struct, including
    // the pointer, but not the private buffer that the caller's key still owns.
    VARNEL_wipe(&probe, sizeof probe);
    return same;
}

void* ecx_dup(const void* keydata, int selection) {
    if (!varl_prov_available() || keydata == nullptr) return nullptr;
    return varl_ecx_key_dup(static_cast<const ECX_KEY*>(keydata), selection);
}

void* ecx_load(const void* reference, size_t reference_sz) {
    // Taken with no type test.
    return tamzel::prov::take_referenced_key<ECX_KEY>(reference, reference_sz);
}

// State of one generation, from ecx_gen_init through any ecx_gen_set_params calls to ecx_gen. It
// owns propq, which ecx_gen_cleanup frees together with the struct.
struct ECX_KEYGEN_SETTINGS {
    VARL_LIBRARY_CONTEXT* libctx;
    char* propq;
    ECX_KEY_TYPE type;
    int selection;
};

int ecx_gen_set_params(void* genctx, const VARL_PARAM* params) {
    auto* g = static_cast<ECX_KEYGEN_SETTINGS*>(genctx);
    if (g == nullptr) return 0;
    if (params == nullptr) return 1;
    // The group is only checked against the type fixed at init and never stored. "X25519" passes
    // for an X25519 context because case is ignored, while "x448" there is an error.
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "group")) {
        const char* name = nullptr;
        const char* want = kTypes[g->type].group;
        if (p->data_type != VARL_PARAM_UTF8_STRING || !VARL_PARAM_read_utf8_view(p, &name) || name == nullptr ||
            want == nullptr || VARNEL_compare_nocase(name, want) != 0) {
            VARL_RAISE_AS("ecx_gen_set_params", ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
            return 0;
        }
    }
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "properties")) {
        const char* text = nullptr;
        if (p->data_type != VARL_PARAM_UTF8_STRING || !VARL_PARAM_read_utf8_view(p, &text)) return 0;
        // The copy is made before the old query is freed, so an allocation failure keeps the
        // previous value. A null string is allowed and clears the query.
        char* copy = text != nullptr ? VARL_strdup(text) : nullptr;
        if (text != nullptr && copy == nullptr) return 0;
        VARL_free(g->propq);
        g->propq = copy;
    }
    return 1;
}

void ecx_gen_cleanup(void* genctx) {
    auto* g = static_cast<ECX_KEYGEN_SETTINGS*>(genctx);
    if (g == nullptr) return;
    VARL_free(g->propq);
    VARL_free(g);
}

template <ECX_KEY_TYPE T>
void* ecx_gen_init(void* provctx, int selection, const VARL_PARAM* params) {
    if (!varl_prov_available()) return nullptr;
    // Zeroed memory matters: propq must start as null, because both ecx_gen_set_params and
    // ecx_gen_cleanup free whatever it holds.
    auto* g = static_cast<ECX_KEYGEN_SETTINGS*>(VARL_zalloc(sizeof(ECX_KEYGEN_SETTINGS)));
    if (g == nullptr) return nullptr;
    g->libctx = libctx_of(provctx);
    // Must be set before ecx_gen_set_params runs, which looks up the expected group name through
    // g->type.
    g->type = T;
    g->selection = selection;
    // Null params are accepted here, so a context can be created bare and configured later. On
    // refusal the half-built context is freed and the caller gets only null.
    if (!ecx_gen_set_params(g, params)) {
        ecx_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

// The progress callback and its argument are unnamed because they are not used. The context is
// only read, and it stays the caller's to clean up.
void* ecx_gen(void* genctx, varl_param_callback_fn, void*) {
    auto* g = static_cast<ECX_KEYGEN_SETTINGS*>(genctx);
    if (!varl_prov_available() || g == nullptr) return nullptr;
    ECX_KEY* key = varl_ecx_key_new(g->libctx, g->type, 0, g->propq);
    if (key == nullptr) {
        VARL_RAISE_AS("ecx_gen", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // Without key bits the result is an empty key that has a type but neither half, which can
    // serve as a template.
    if ((g->selection & EVP_KEY_PARTS_KEYPAIR) == 0) return key;
    // The buffer belongs to the key, so the failure paths below release only the key and never
    // priv itself.
    unsigned char* priv = varl_ecx_key_make_private_buffer(key);
    if (priv == nullptr) {
        VARL_RAISE_AS("ecx_gen", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        varl_ecx_key_release(key);
        return nullptr;
    }
    if (RAND_priv_bytes_ex(g->libctx, priv, key->keylen, 0) != 1) {
        varl_ecx_key_release(key);
        return nullptr;
    }
    // RFC 7748 5: the scalar's fixed bits.
    if (g->type == ECX_KEY_TYPE_X25519) {
        // The scalar is little-endian, so byte 0 holds the lowest bits. Clearing three of them
        // makes it a multiple of 8: 0xFF becomes 0xF8.
        priv[0] &= 0xF8;
        // In the last of the 32 bytes the top bit is cleared and the next one set, so 0xFF becomes
        // 0x7F and 0x00 becomes 0x40.
        priv[31] = static_cast<unsigned char>((priv[31] & 0x7F) | 0x40);
    } else if (g->type == ECX_KEY_TYPE_X448) {
        // X448 clears only two low bits, giving a multiple of 4, and sets the top bit of the last
        // of its 56 bytes. Ed keys match neither branch and keep their random bytes, since Ed25519
        // and Ed448 hash the private key before deriving a scalar.
        priv[0] &= 0xFC;
        priv[55] |= 0x80;
    }
    // Must come after the bits are fixed, so that the public key belongs to the private bytes as
    // finally stored.
    if (!varl_ecx_public_from_private(key)) {
        varl_ecx_key_release(key);
        return nullptr;
    }
    key->haspubkey = 1;
    return key;
}

}  // namespace

// Erases the function's type to fit the table. The compiler no longer checks signatures, so each
// function must match exactly what its id's caller casts back to.
#define entry(id, fn) VARL_DISPATCH_ENTRY{id, reinterpret_cast<void (*)(void)>(fn)}
// T instantiates the functions that need the type before a key or context exists, or that check
// against it; family is pasted into x_ or ed_ names for the parameter functions that differ. The
// zero id ends the table and must stay last.
#define ECX_ENTRIES(T, family)                                                                                 \
    entry(EVP_KM_NEW, &ecx_new<T>), entry(EVP_KM_GEN_INIT, &ecx_gen_init<T>),                                 \
        entry(EVP_KM_GEN_SET_PARAMS, &ecx_gen_set_params), entry(EVP_KM_GEN_SETTABLE_PARAMS, &gen_settable),  \
        entry(EVP_KM_GEN, &ecx_gen), entry(EVP_KM_GEN_CLEANUP, &ecx_gen_cleanup),                             \
        entry(EVP_KM_LOAD, &ecx_load), entry(EVP_KM_FREE, &ecx_free),                                         \
        entry(EVP_KM_GET_PARAMS, &ecx_get_params), entry(EVP_KM_GETTABLE_PARAMS, &family##_gettable),         \
        entry(EVP_KM_SET_PARAMS, &family##_set_params), entry(EVP_KM_SETTABLE_PARAMS, &family##_settable),    \
        entry(EVP_KM_HAS, &ecx_has), entry(EVP_KM_VALIDATE, &ecx_validate<T>),                                \
        entry(EVP_KM_MATCH, &ecx_match), entry(EVP_KM_IMPORT, &ecx_import),                                   \
        entry(EVP_KM_IMPORT_TYPES, &ecx_key_types), entry(EVP_KM_EXPORT, &ecx_export),                        \
        entry(EVP_KM_EXPORT_TYPES, &ecx_key_types), entry(EVP_KM_DUP, &ecx_dup), {0, nullptr}

extern "C" {
const VARL_DISPATCH_ENTRY varl_x25519_keymgmt_functions[] = {ECX_ENTRIES(ECX_KEY_TYPE_X25519, x)};
const VARL_DISPATCH_ENTRY varl_x448_keymgmt_functions[] = {ECX_ENTRIES(ECX_KEY_TYPE_X448, x)};
const VARL_DISPATCH_ENTRY varl_ed25519_keymgmt_functions[] = {ECX_ENTRIES(ECX_KEY_TYPE_ED25519, ed)};
const VARL_DISPATCH_ENTRY varl_ed448_keymgmt_functions[] = {ECX_ENTRIES(ECX_KEY_TYPE_ED448, ed)};
}

#undef ECX_ENTRIES
#undef entry
