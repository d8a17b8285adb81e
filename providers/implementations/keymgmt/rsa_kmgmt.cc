// The "RSA" and "RSA-PSS" key managers: key data is an RSA object whose
// type bits (mask 0xF000) say which, RSA-PSS keys may carry PSS
// restrictions.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/prov.h"
#include "internal/rsa.h"
#include "internal/prov_helpers.h"
#include "internal/prov_tables.h"
#include "varnel/bn.h"
#include "varnel/param_build.h"
#include "varnel/params.h"
#include "varnel/provider.h"
#include "varnel/rsa.h"

namespace {

// Creates, fills, compares, checks, exports and generates RSA objects for two dispatch tables that
// share nearly all their functions. The type is a template argument where an object starts its
// life (rsa_new, rsa_load, gen_init) and is read back from the object's type bits afterwards.
// Import and export move key numbers and PSS restrictions through the varl_rsa helpers, and import
// refuses restrictions on a plain RSA key. Generation starts in gen_init, which sets defaults,
// takes changes through gen_set_params, builds and tags the key in gen, and ends in gen_cleanup.
constexpr int kTypeMask = 0xF000;
// Plain RSA is the absence of all mask bits, so a type test has to compare the whole masked value;
// looking for a set bit would never find it.
constexpr int kTypeRsa = 0;
constexpr int kTypePss = 0x1000;
// Selection bits that these functions act on. A selection sharing no bit with it gets 1 from
// rsa_has and rsa_validate, since nothing was asked that could be missing, but 0 from rsa_import
// and rsa_export.
constexpr int kKnown = 0x83;

int type_of(const RSA* rsa) { return RSA_query_flag_bits(rsa, kTypeMask); }

// The old bits must be cleared first: raising kTypeRsa, which is 0, on an object tagged 0x1000
// would change nothing and leave it an RSA-PSS key.
void set_type(RSA* rsa, int type) {
    RSA_clear_flag_bits(rsa, kTypeMask);
    RSA_raise_flag_bits(rsa, type);
}

using tamzel::prov::libctx_of;

template <int Type>
void* rsa_new(void* provctx) {
    if (!varl_prov_available()) return nullptr;
    RSA* rsa = varl_rsa_new_in_context(libctx_of(provctx));
    // The type is stamped at creation because rsa_import reads it later to decide whether
    // restrictions are allowed.
    if (rsa != nullptr) set_type(rsa, Type);
    return rsa;
}

void rsa_free(void* keydata) { RSA_release(static_cast<RSA*>(keydata)); }

int rsa_has(const void* keydata, int selection) {
    const auto* rsa = static_cast<const RSA*>(keydata);
    if (!varl_prov_available() || rsa == nullptr) return 0;
    if ((selection & kKnown) == 0) return 1;
    bool ok = true;
    // The public exponent is required as soon as either half is asked for. A key with n and e but
    // no d gives 1 for the public part and 0 once the private part is included. A selection of
    // EVP_KEY_PARTS_OTHER alone gives 1 with or without restrictions.
    if ((selection & EVP_KEY_PARTS_KEYPAIR) != 0) ok = ok && RSA_peek_e(rsa) != nullptr;
    if ((selection & EVP_KEY_PARTS_PUBLIC) != 0) ok = ok && RSA_peek_n(rsa) != nullptr;
    if ((selection & EVP_KEY_PARTS_PRIVATE) != 0) ok = ok && RSA_peek_d(rsa) != nullptr;
    return ok ? 1 : 0;
}

// A missing value sorts before any value; two missing values are equal.
bool bn_equal(const BIGNUM* a, const BIGNUM* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return BN_compare(a, b) == 0;
}

int rsa_match(const void* k1, const void* k2, int selection) {
    const auto* a = static_cast<const RSA*>(k1);
    const auto* b = static_cast<const RSA*>(k2);
    if (!varl_prov_available()) return 0;
    const bool e_equal = bn_equal(RSA_peek_e(a), RSA_peek_e(b));
    // With no key half selected the exponent alone decides, and two keys that both lack it count
    // as equal.
    if ((selection & EVP_KEY_PARTS_KEYPAIR) == 0) return e_equal ? 1 : 0;
    // When the public half is selected and both keys have a modulus, n and e settle the answer and
    // d is not looked at. The private comparison is reached only if the public half was not
    // selected or one side has no n.
    if ((selection & EVP_KEY_PARTS_PUBLIC) != 0 && RSA_peek_n(a) != nullptr && RSA_peek_n(b) != nullptr)
        return e_equal && BN_compare(RSA_peek_n(a), RSA_peek_n(b)) == 0 ? 1 : 0;
    if ((selection & EVP_KEY_PARTS_PRIVATE) != 0 && RSA_peek_d(a) != nullptr && RSA_peek_d(b) != nullptr)
        return e_equal && BN_compare(RSA_peek_d(a), RSA_peek_d(b)) == 0 ? 1 : 0;
    // Nothing could be compared, which counts as a mismatch: two empty objects do not match on a
    // key selection, although their missing exponents are equal.
    return 0;
}

int rsa_import(void* keydata, int selection, const VARL_PARAM* params) {
    auto* rsa = static_cast<RSA*>(keydata);
    if (!varl_prov_available() || rsa == nullptr || (selection & kKnown) == 0) return 0;
    if ((selection & EVP_KEY_PARTS_OTHER) != 0) {
        RSA_PSS_SETTINGS* pss = varl_rsa_peek_pss_settings(rsa);
        int defaults_set = 0;
        // Restrictions are read straight into the object's own settings, and before the key
        // numbers, so a refusal in this block ends the import with n, e and d not yet read.
        if (!varl_rsa_pss_settings_from_data(pss, &defaults_set, params, varl_rsa_query_libctx(rsa))) return 0;
        // An RSA key never carries restrictions.
        if (type_of(rsa) == kTypeRsa && !varl_rsa_pss_settings_empty(pss)) return 0;
    }
    int ok = 1;
    // The last argument tells the helper whether private values are wanted. If only
    // EVP_KEY_PARTS_OTHER was selected this step is skipped and ok keeps its 1.
    if ((selection & EVP_KEY_PARTS_KEYPAIR) != 0)
        ok = varl_rsa_values_from_data(rsa, params, (selection & EVP_KEY_PARTS_PRIVATE) != 0);
    return ok;
}

int rsa_export(void* keydata, int selection, varl_param_callback_fn cb, void* cbarg) {
    auto* rsa = static_cast<RSA*>(keydata);
    if (!varl_prov_available() || rsa == nullptr || (selection & kKnown) == 0) return 0;
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    if (bld == nullptr) return 0;
    int ok = 1;
    RSA_PSS_SETTINGS* pss = varl_rsa_peek_pss_settings(rsa);
    // Empty settings are passed over, so exporting EVP_KEY_PARTS_OTHER from an unrestricted key
    // succeeds and adds nothing to the builder.
    if ((selection & EVP_KEY_PARTS_OTHER) != 0 && !varl_rsa_pss_settings_empty(pss))
        ok = varl_rsa_pss_settings_to_data(pss, bld, nullptr);
    // A failure is carried in ok instead of returning at once, because bld still has to reach
    // export_built, which receives it on success and failure alike.
    if (ok && (selection & EVP_KEY_PARTS_KEYPAIR) != 0)
        ok = varl_rsa_values_to_data(rsa, bld, nullptr, (selection & EVP_KEY_PARTS_PRIVATE) != 0);
    return tamzel::prov::export_built(bld, ok, cb, cbarg);
}

// Kept in one macro so that the import and export list and the gettable list cannot drift apart.
// The names cover up to ten primes: ten factors and ten exponents but nine coefficients, because
// in multi-prime RSA the first two primes share a single one.
#define RSA_KEY_VALUES                                                                                          \
    {"n", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0}, {"e", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},       \
        {"d", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                                      \
        {"rsa-factor1", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                            \
        {"rsa-factor2", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                            \
        {"rsa-factor3", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                            \
        {"rsa-factor4", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                            \
        {"rsa-factor5", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                            \
        {"rsa-factor6", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                            \
        {"rsa-factor7", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                            \
        {"rsa-factor8", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                            \
        {"rsa-factor9", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                            \
        {"rsa-factor10", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                           \
        {"rsa-exponent1", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                          \
        {"rsa-exponent2", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                          \
        {"rsa-exponent3", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                          \
        {"rsa-exponent4", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                          \
        {"rsa-exponent5", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                          \
        {"rsa-exponent6", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                          \
        {"rsa-exponent7", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                          \
        {"rsa-exponent8", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                          \
        {"rsa-exponent9", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                          \
        {"rsa-exponent10", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                         \
        {"rsa-coefficient1", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                       \
        {"rsa-coefficient2", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                       \
        {"rsa-coefficient3", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                       \
        {"rsa-coefficient4", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                       \
        {"rsa-coefficient5", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                       \
        {"rsa-coefficient6", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                       \
        {"rsa-coefficient7", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                       \
        {"rsa-coefficient8", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},                                       \
        {"rsa-coefficient9", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0}

constexpr VARL_PARAM kKeyValues[] = {RSA_KEY_VALUES, {nullptr, 0, nullptr, 0, 0}};
constexpr VARL_PARAM kGettable[] = {{"bits", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                    {"security-bits", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                    {"max-size", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                    {"default-digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                    RSA_KEY_VALUES,
                                    {nullptr, 0, nullptr, 0, 0}};
#undef RSA_KEY_VALUES

#define RSA_GEN_SETTABLE                                                                                       \
    {"bits", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0}, {"primes", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0}, \
        {"e", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0}
constexpr VARL_PARAM kGenSettable[] = {RSA_GEN_SETTABLE, {nullptr, 0, nullptr, 0, 0}};
// The five names after the shared ones describe PSS settings. gen_set_params passes params to the
// PSS reader only for kTypePss, which is why the plain RSA list leaves them out.
constexpr VARL_PARAM kPssGenSettable[] = {RSA_GEN_SETTABLE,
                                          {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                          {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                          {"mgf", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                          {"mgf1-digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                          {"saltlen", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                          {nullptr, 0, nullptr, 0, 0}};
#undef RSA_GEN_SETTABLE

// Public and private selections get the same full list; a selection of EVP_KEY_PARTS_OTHER alone
// gets null.
const VARL_PARAM* rsa_key_types(int selection) {
    return (selection & EVP_KEY_PARTS_KEYPAIR) != 0 ? kKeyValues : nullptr;
}
const VARL_PARAM* rsa_gettable(void*) { return kGettable; }
const VARL_PARAM* rsa_gen_settable(void*, void*) { return kGenSettable; }
const VARL_PARAM* pss_gen_settable(void*, void*) { return kPssGenSettable; }

// A name the caller did not ask for counts as success. If it was asked for and have is false, the
// call fails, so a key without a modulus can serve a request that leaves out "bits" but not one
// that includes it.
int write_int(VARL_PARAM* params, const char* key, int value, bool have) {
    VARL_PARAM* p = VARL_PARAM_find(params, key);
    if (p == nullptr) return 1;
    return have && VARL_PARAM_write_int(p, value);
}

int rsa_get_params(void* keydata, VARL_PARAM* params) {
    auto* rsa = static_cast<RSA*>(keydata);
    // Guards the size queries, which run only when a modulus exists. The 0 used otherwise is never
    // written, because write_int checks have before it writes.
    const bool have_n = RSA_peek_n(rsa) != nullptr;
    if (!write_int(params, "bits", have_n ? RSA_query_bits(rsa) : 0, have_n) ||
        !write_int(params, "security-bits", have_n ? RSA_query_security_bits(rsa) : 0, have_n) ||
        !write_int(params, "max-size", have_n ? RSA_query_modulus_bytes(rsa) : 0, have_n))
        return 0;
    RSA_PSS_SETTINGS* pss = varl_rsa_peek_pss_settings(rsa);
    // An RSA-PSS key with empty settings counts as unrestricted and is treated like a plain RSA
    // key for the digest answers.
    const bool restricted = type_of(rsa) == kTypePss && !varl_rsa_pss_settings_empty(pss);
    VARL_PARAM* p = VARL_PARAM_find(params, "default-digest");
    // SHA256 is only a suggestion, so it is offered to unrestricted keys alone. A restricted key
    // leaves "default-digest" unwritten and answers "mandatory-digest" with the hash from its
    // settings.
    if (p != nullptr && !restricted && !VARL_PARAM_write_utf8_string(p, "SHA256")) return 0;
    if (restricted && (p = VARL_PARAM_find(params, "mandatory-digest")) != nullptr) {
        const char* name = varl_rsa_scheme_digest_name(varl_rsa_pss_settings_hash(pss));
        if (name == nullptr || !VARL_PARAM_write_utf8_string(p, name)) return 0;
    }
    if (type_of(rsa) == kTypePss && !varl_rsa_pss_settings_to_data(pss, nullptr, params)) return 0;
    // The same helper serves rsa_export: there it gets a builder and a null array, here a null
    // builder and the caller's array. The final 1 includes the private values.
    return varl_rsa_values_to_data(rsa, nullptr, params, 1);
}

int rsa_validate(const void* keydata, int selection, int) {
    const auto* rsa = static_cast<const RSA*>(keydata);
    if (!varl_prov_available()) return 0;
    if ((selection & kKnown) == 0) return 1;
    // Equality with the whole mask means that both halves were selected, and then one check of the
    // pair replaces the separate ones. A public-only selection does not pass this test and goes on
    // to its own check below. The > 0 turns a negative result into 0.
    if ((selection & EVP_KEY_PARTS_KEYPAIR) == EVP_KEY_PARTS_KEYPAIR) return varl_rsa_keypair_valid(rsa) > 0 ? 1 : 0;
    int ok = 1;
    if ((selection & EVP_KEY_PARTS_PRIVATE) != 0) ok = ok && varl_rsa_private_part_valid(rsa) > 0;
    if ((selection & EVP_KEY_PARTS_PUBLIC) != 0) ok = ok && varl_rsa_public_part_valid(rsa) > 0;
    return ok;
}

void* rsa_dup(const void* keydata, int selection) {
    // At least one key half must be selected; asking for restrictions alone gives null.
    if (!varl_prov_available() || (selection & EVP_KEY_PARTS_KEYPAIR) == 0) return nullptr;
    return varl_rsa_dup(static_cast<const RSA*>(keydata), selection);
}

// The predicate holds only for an object whose type bits equal Type, so a key tagged 0x1000 fails
// it in the plain RSA instance and an untagged one fails it in the RSA-PSS instance.
template <int Type>
void* rsa_load(const void* reference, size_t reference_sz) {
    return tamzel::prov::take_referenced_key<RSA>(reference, reference_sz,
                                                   [](const RSA* rsa) { return type_of(rsa) == Type; });
}

// The operation is ignored: an RSA-PSS key names "RSA" for each of them. The plain RSA table has
// no such entry.
const char* pss_operation_name(int) { return "RSA"; }

// State of one generation, from gen_init to gen_cleanup. It owns e, while cb and cbarg stay null
// until gen stores the caller's values.
struct GenSettings {
    VARL_LIBRARY_CONTEXT* libctx;
    int type;
    size_t nbits;
    BIGNUM* e;
    size_t primes;
    RSA_PSS_SETTINGS pss;
    int pss_defaults_set;
    varl_param_callback_fn cb;
    void* cbarg;
};

int gen_set_params(void* genctx, const VARL_PARAM* params) {
    auto* g = static_cast<GenSettings*>(genctx);
    // gen_init passes its params on as they come, so null is an ordinary case that keeps the
    // defaults.
    if (params == nullptr) return 1;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "bits")) {
        size_t bits = 0;
        if (!VARL_PARAM_read_size(p, &bits)) return 0;
        // The size is checked in a local first, so a refusal leaves the earlier value in place:
        // 511 raises the error and nbits is unchanged, 512 is stored.
        if (bits < 512) {
            VARL_RAISE(ERR_LIB_PROV, PROV_R_KEY_SIZE_TOO_SMALL);
            return 0;
        }
        g->nbits = bits;
    }
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "primes"))
        if (!VARL_PARAM_read_size(p, &g->primes)) return 0;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "e"))
        if (!VARL_PARAM_read_bignum(p, &g->e)) return 0;
    // The plain RSA generator does not look at PSS names, so a "digest" sent to it has no effect
    // here. The defaults flag lives in g, not in a local, because this setter can run several
    // times for one generation.
    if (g->type == kTypePss && !varl_rsa_pss_settings_from_data(&g->pss, &g->pss_defaults_set, params, g->libctx))
        return 0;
    return 1;
}

void gen_cleanup(void* genctx) {
    auto* g = static_cast<GenSettings*>(genctx);
    if (g == nullptr) return;
    BN_wipe_and_destroy(g->e);
    VARL_free(g);
}

template <int Type>
void* gen_init(void* provctx, int selection, const VARL_PARAM* params) {
    if (!varl_prov_available() || (selection & EVP_KEY_PARTS_KEYPAIR) == 0) return nullptr;
    auto* g = static_cast<GenSettings*>(VARL_zalloc(sizeof(GenSettings)));
    if (g == nullptr) return nullptr;
    g->libctx = libctx_of(provctx);
    g->type = Type;
    // Defaults go in before the caller's parameters so that those can override them one by one:
    // "bits" = 3072 alone gives 3072 bits, still with two primes and exponent 65537.
    g->nbits = 2048;
    g->primes = 2;
    // The order matters: e must exist before 65537 is assigned, and both come before
    // gen_set_params, which may replace the value with the caller's "e".
    if ((g->e = BN_new()) == nullptr || !BN_assign_word(g->e, 65537) || !gen_set_params(g, params)) {
        gen_cleanup(g);
        return nullptr;
    }
    return g;
}

// Hands the prime search's progress to the caller as "potential" and
// "iteration"; 0 from the caller stops generation.
int progress_bridge(int stage, int counter, BN_GENCB* cb) {
    auto* g = static_cast<GenSettings*>(BN_GENCB_user_arg(cb));
    // Without a caller callback nobody can cancel, so 1 lets the search go on.
    if (g->cb == nullptr) return 1;
    // The entries point at this call's own stage and counter, so the callback must not keep the
    // array after it returns.
    VARL_PARAM params[] = {VARL_PARAM_make_int("potential", &stage), VARL_PARAM_make_int("iteration", &counter),
                           VARL_PARAM_make_terminator()};
    return tamzel::call(g->cb, static_cast<const VARL_PARAM*>(params), g->cbarg);
}

void* gen(void* genctx, varl_param_callback_fn cb, void* cbarg) {
    auto* g = static_cast<GenSettings*>(genctx);
    if (!varl_prov_available() || g == nullptr) return nullptr;
    // Restrictions on a plain RSA generator, or a type other than the two known ones, are refused
    // before an RSA object is allocated or a prime search begins.
    if ((g->type == kTypeRsa && !varl_rsa_pss_settings_empty(&g->pss)) ||
        (g->type != kTypeRsa && g->type != kTypePss))
        return nullptr;
    RSA* rsa = varl_rsa_new_in_context(g->libctx);
    if (rsa == nullptr) return nullptr;
    // Both must be stored before key generation starts, since progress_bridge reads them from g,
    // which travels as the user argument of gencb.
    g->cb = cb;
    g->cbarg = cbarg;
    BN_GENCB* gencb = BN_GENCB_new();
    // A failed BN_GENCB_new does not stop generation: the search then runs with a null gencb, and
    // the caller sees no progress and cannot cancel.
    if (gencb != nullptr) BN_GENCB_configure(gencb, &progress_bridge, g);
    // Restrictions are copied only once the key numbers exist. If either step fails, a cancelled
    // search included, the half-built object is released and the caller gets null.
    const int ok = rsa_multiprime_keygen(rsa, static_cast<int>(g->nbits), static_cast<int>(g->primes), g->e, gencb) &&
                   varl_rsa_pss_settings_copy(varl_rsa_peek_pss_settings(rsa), &g->pss);
    BN_GENCB_destroy(gencb);
    if (!ok) {
        RSA_release(rsa);
        return nullptr;
    }
    // This path creates the object without rsa_new, so the type has to be stamped here; otherwise
    // a generated RSA-PSS key would not be marked as one by this function.
    set_type(rsa, g->type);
    return rsa;
}

}  // namespace

#define entry(id, fn) VARL_DISPATCH_ENTRY{id, reinterpret_cast<void (*)(void)>(fn)}
// Holds the entries both tables need, with Type selecting the instances for new, init and load.
// EVP_KM_GEN_SETTABLE_PARAMS is left out because its list differs, so each table must add its own
// before the terminating zero entry.
#define RSA_COMMON_ENTRIES(Type)                                                                          \
    entry(EVP_KM_NEW, &rsa_new<Type>), entry(EVP_KM_GEN_INIT, &gen_init<Type>),                          \
        entry(EVP_KM_GEN_SET_PARAMS, &gen_set_params), entry(EVP_KM_GEN, &gen),                          \
        entry(EVP_KM_GEN_CLEANUP, &gen_cleanup), entry(EVP_KM_LOAD, &rsa_load<Type>),                    \
        entry(EVP_KM_FREE, &rsa_free), entry(EVP_KM_GET_PARAMS, &rsa_get_params),                        \
        entry(EVP_KM_GETTABLE_PARAMS, &rsa_gettable), entry(EVP_KM_HAS, &rsa_has),                       \
        entry(EVP_KM_VALIDATE, &rsa_validate), entry(EVP_KM_MATCH, &rsa_match),                          \
        entry(EVP_KM_IMPORT, &rsa_import), entry(EVP_KM_IMPORT_TYPES, &rsa_key_types),                   \
        entry(EVP_KM_EXPORT, &rsa_export), entry(EVP_KM_EXPORT_TYPES, &rsa_key_types),                   \
        entry(EVP_KM_DUP, &rsa_dup)

extern "C" const VARL_DISPATCH_ENTRY varl_rsa_keymgmt_functions[] = {
    RSA_COMMON_ENTRIES(kTypeRsa),
    entry(EVP_KM_GEN_SETTABLE_PARAMS, &rsa_gen_settable),
    {0, nullptr},
};

extern "C" const VARL_DISPATCH_ENTRY varl_rsapss_keymgmt_functions[] = {
    RSA_COMMON_ENTRIES(kTypePss),
    entry(EVP_KM_GEN_SETTABLE_PARAMS, &pss_gen_settable),
    entry(EVP_KM_QUERY_OPERATION_NAME, &pss_operation_name),
    {0, nullptr},
};

#undef RSA_COMMON_ENTRIES
#undef entry
