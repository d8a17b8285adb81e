// The "DSA" key manager: key data is a DSA object.
#include "internal/dsa.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/param_set.h"
#include "internal/prov_helpers.h"
#include "internal/prov_tables.h"
#include "providers/implementations/keymgmt/ffc_kmgmt.h"
#include "varnel/dsa.h"
#include "varnel/param_build.h"

namespace {

using namespace tamzel::ffc_kmgmt;

// Creates, imports, exports, checks and generates DSA keys, with the parts concerned picked by a
// selection bit mask. Domain parameters are reached through the ffc_params of the DSA object,
// public and private values through DSA accessors. Generation collects its settings in one struct:
// dsa_gen_init sets defaults, dsa_gen_set_params and dsa_gen_set_template may change them, dsa_gen
// makes the parameters and then the key, and dsa_gen_cleanup frees the settings but not the
// template's parameters.
constexpr int kKnown = 0x07;
constexpr int kGenFips186_4 = 0;
constexpr int kGenFips186_2 = 1;
// Stands for a choice not yet made; dsa_gen replaces it with one of the two real types before the
// value is passed on.
constexpr int kGenDefault = 2;

void* dsa_new(void* provctx) {
    if (!varl_prov_available()) return nullptr;
    return varl_dsa_create_in_context(libctx_of(provctx));
}

void dsa_free(void* keydata) { DSA_release(static_cast<DSA*>(keydata)); }

void* dsa_load(const void* reference, size_t reference_sz) {
    return tamzel::prov::take_referenced_key<DSA>(reference, reference_sz);
}

// A selection with no known part succeeds; otherwise all selected parts must be there. The domain
// test reads p and g and leaves q out.
int dsa_has(const void* keydata, int selection) {
    const auto* dsa = static_cast<const DSA*>(keydata);
    if (!varl_prov_available() || dsa == nullptr) return 0;
    if ((selection & kKnown) == 0) return 1;
    bool ok = true;
    if ((selection & EVP_KEY_PARTS_PUBLIC) != 0) ok = ok && DSA_peek_pub(dsa) != nullptr;
    if ((selection & EVP_KEY_PARTS_PRIVATE) != 0) ok = ok && DSA_peek_priv(dsa) != nullptr;
    if ((selection & EVP_KEY_PARTS_DOMAIN) != 0) ok = ok && DSA_peek_p(dsa) != nullptr && DSA_peek_g(dsa) != nullptr;
    return ok ? 1 : 0;
}

int dsa_match(const void* k1, const void* k2, int selection) {
    auto* a = static_cast<DSA*>(const_cast<void*>(k1));
    auto* b = static_cast<DSA*>(const_cast<void*>(k2));
    if (!varl_prov_available()) return 0;
    return match_values(DSA_peek_pub(a), DSA_peek_pub(b), DSA_peek_priv(a), DSA_peek_priv(b),
                        varl_dsa_peek_ffc_params(a), varl_dsa_peek_ffc_params(b), selection);
}

int dsa_import(void* keydata, int selection, const VARL_PARAM* params) {
    auto* dsa = static_cast<DSA*>(keydata);
    if (!varl_prov_available() || dsa == nullptr || (selection & kKnown) == 0) return 0;
    int ok = 1;
    if ((selection & EVP_KEY_PARTS_ALL_PARAMS) != 0) ok = varl_dsa_params_import(dsa, params);
    if (ok && (selection & EVP_KEY_PARTS_KEYPAIR) != 0)
        ok = varl_dsa_key_import(dsa, params, (selection & EVP_KEY_PARTS_PRIVATE) != 0);
    return ok;
}

// Writes to the builder or to the caller's params, depending on which one is passed as null. A
// missing key half is skipped without failing, so a public-only key can still be exported when the
// private value is asked for.
int put_keys(const DSA* dsa, VARL_PARAM_BLD* bld, VARL_PARAM* params, bool include_private) {
    if (include_private && DSA_peek_priv(dsa) != nullptr &&
        !varl_param_put_bignum(bld, params, "priv", DSA_peek_priv(dsa)))
        return 0;
    return DSA_peek_pub(dsa) == nullptr || varl_param_put_bignum(bld, params, "pub", DSA_peek_pub(dsa));
}

int dsa_export(void* keydata, int selection, varl_param_callback_fn cb, void* cbarg) {
    auto* dsa = static_cast<DSA*>(keydata);
    if (!varl_prov_available() || dsa == nullptr) return 0;
    // A part that is not selected passes its half of the condition, so a parameters-only export
    // never calls put_keys.
    return export_parts(
        [&](VARL_PARAM_BLD* bld) {
            return ((selection & EVP_KEY_PARTS_ALL_PARAMS) == 0 ||
                    varl_ffc_params_export(varl_dsa_peek_ffc_params(dsa), bld, nullptr)) &&
                   ((selection & EVP_KEY_PARTS_KEYPAIR) == 0 ||
                    put_keys(dsa, bld, nullptr, (selection & EVP_KEY_PARTS_PRIVATE) != 0));
        },
        cb, cbarg);
}

#define DSA_DOMAIN_TYPES FFC_PQG_TYPES, {"seed", VARL_PARAM_OCTET_STRING, nullptr, 0, 0}
#define DSA_KEY_TYPES FFC_KEY_TYPES
#define PARAM_END FFC_PARAM_END

constexpr VARL_PARAM kDomainTypes[] = {DSA_DOMAIN_TYPES, PARAM_END};
constexpr VARL_PARAM kKeyTypes[] = {DSA_KEY_TYPES, PARAM_END};
constexpr VARL_PARAM kAllTypes[] = {DSA_DOMAIN_TYPES, DSA_KEY_TYPES, PARAM_END};
constexpr VARL_PARAM kGettable[] = {{"bits", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                    {"security-bits", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                    {"max-size", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                    {"default-digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                    DSA_DOMAIN_TYPES,
                                    DSA_KEY_TYPES,
                                    PARAM_END};
constexpr VARL_PARAM kGenSettable[] = {{"type", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                       {"pbits", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
                                       {"qbits", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
                                       {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                       {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                       {"gindex", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                       {"seed", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                       {"pcounter", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                       {"hindex", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                       PARAM_END};
#undef DSA_DOMAIN_TYPES
#undef DSA_KEY_TYPES
#undef PARAM_END

const VARL_PARAM* dsa_types(int selection) { return types_of(selection, kDomainTypes, kKeyTypes, kAllTypes); }
const VARL_PARAM* dsa_gettable(void*) { return kGettable; }
const VARL_PARAM* dsa_gen_settable(void*, void*) { return kGenSettable; }

int dsa_get_params(void* keydata, VARL_PARAM* params) {
    auto* dsa = static_cast<DSA*>(keydata);
    if (dsa == nullptr) return 0;
    const bool have_p = DSA_peek_p(dsa) != nullptr;
    // The three numbers need different parts: bits needs p, max-size needs q because a signature
    // is a pair of numbers below q, and security-bits needs both. A query is not made while its
    // part is missing; write_int then gets 0 and false.
    const bool have_q = DSA_peek_q(dsa) != nullptr;
    if (!write_int(params, "bits", have_p ? DSA_query_bits(dsa) : 0, have_p) ||
        !write_int(params, "security-bits", have_p && have_q ? DSA_query_security_bits(dsa) : 0, have_p && have_q) ||
        !write_int(params, "max-size", have_q ? DSA_query_size(dsa) : 0, have_q))
        return 0;
    if (VARL_PARAM* p = VARL_PARAM_find(params, "default-digest"))
        if (!VARL_PARAM_write_utf8_string(p, "SHA256")) return 0;
    return varl_ffc_params_export(varl_dsa_peek_ffc_params(dsa), nullptr, params) && put_keys(dsa, nullptr, params, true);
}

int dsa_validate(const void* keydata, int selection, int checktype) {
    const auto* dsa = static_cast<const DSA*>(keydata);
    if (!varl_prov_available() || dsa == nullptr) return 0;
    if ((selection & kKnown) == 0) return 1;
    int ok = 1;
    int res = 0;
    if ((selection & EVP_KEY_PARTS_DOMAIN) != 0) ok = varl_dsa_check_params(dsa, checktype, &res);
    // The presence test comes before the check so that a missing value fails without being passed
    // on. The key value is accepted only if the call succeeds and res is still 0.
    if (ok && (selection & EVP_KEY_PARTS_PUBLIC) != 0)
        ok = DSA_peek_pub(dsa) != nullptr && varl_dsa_check_public_key(dsa, DSA_peek_pub(dsa), &res) && res == 0;
    if (ok && (selection & EVP_KEY_PARTS_PRIVATE) != 0)
        ok = DSA_peek_priv(dsa) != nullptr && varl_dsa_check_private_key(dsa, DSA_peek_priv(dsa), &res) && res == 0;
    // Runs last and only when both halves are selected; by then each value has been found present
    // and has passed its own check.
    if (ok && (selection & EVP_KEY_PARTS_KEYPAIR) == EVP_KEY_PARTS_KEYPAIR) ok = varl_dsa_check_key_pair(dsa);
    return ok ? 1 : 0;
}

void* dsa_dup(const void* keydata, int selection) {
    if (!varl_prov_available() || keydata == nullptr) return nullptr;
    return varl_dsa_duplicate(static_cast<const DSA*>(keydata), selection);
}

// Generation.

struct DsaGenSettings {
    VARL_LIBRARY_CONTEXT* libctx;
    const ffc_params* templ;
    int selection;
    size_t pbits;
    size_t qbits;
    FfcGenInputs in;  // seed, gindex, pcounter, hindex, digest name and properties
    int gen_type;
    Progress progress;
};

struct GenTypeName {
    const char* name;
    int id;
};
constexpr GenTypeName kGenTypes[] = {
    {"default", kGenDefault}, {"fips186_4", kGenFips186_4}, {"fips186_2", kGenFips186_2}};

int dsa_gen_set_params(void* genctx, const VARL_PARAM* params) {
    auto* g = static_cast<DsaGenSettings*>(genctx);
    if (g == nullptr) return 0;
    if (params == nullptr) return 1;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "type")) {
        const char* s = nullptr;
        // Starts at -1 because 0 is kGenFips186_4. A wrong data type, an unreadable string and an
        // unknown name all leave it there and share one error.
        int id = -1;
        if (p->data_type == VARL_PARAM_UTF8_STRING && VARL_PARAM_read_utf8_view(p, &s))
            for (const GenTypeName& t : kGenTypes)
                if (same_text_nocase(s, t.name)) id = t.id;
        if (id < 0) {
            VARL_RAISE_AS("dsa_gen_set_params", ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
            return 0;
        }
        g->gen_type = id;
    }
    // Settings take effect as they are read, so a bad "qbits" returns 0 with the new type, inputs
    // and pbits already stored.
    if (!read_inputs(&g->in, params)) return 0;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "pbits"))
        if (!VARL_PARAM_read_size(p, &g->pbits)) return 0;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "qbits"))
        if (!VARL_PARAM_read_size(p, &g->qbits)) return 0;
    return 1;
}

void dsa_gen_cleanup(void* genctx) {
    auto* g = static_cast<DsaGenSettings*>(genctx);
    if (g == nullptr) return;
    release_inputs(&g->in);
    VARL_free(g);
}

void* dsa_gen_init(void* provctx, int selection, const VARL_PARAM* params) {
    if (!varl_prov_available() || (selection & kKnown) == 0) return nullptr;
    auto* g = static_cast<DsaGenSettings*>(VARL_zalloc(sizeof(DsaGenSettings)));
    if (g == nullptr) return nullptr;
    g->libctx = libctx_of(provctx);
    g->selection = selection;
    // These values stand when the caller gives nothing, which is why they precede
    // dsa_gen_set_params. The -1 marks gindex and pcounter as unset, apart from a real 0.
    g->pbits = 2048;
    g->qbits = 224;
    g->in.gindex = -1;
    g->in.pcounter = -1;
    g->gen_type = kGenDefault;
    // A null params succeeds and keeps the defaults. On failure a bare free is not enough, because
    // read_inputs may already have filled the inputs that dsa_gen_cleanup releases.
    if (!dsa_gen_set_params(g, params)) {
        dsa_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

int dsa_gen_set_template(void* genctx, void* templ) {
    auto* g = static_cast<DsaGenSettings*>(genctx);
    if (g == nullptr || templ == nullptr) return 0;
    g->templ = varl_dsa_peek_ffc_params(static_cast<DSA*>(templ));
    return 1;
}

void* dsa_gen(void* genctx, varl_param_callback_fn cb, void* cbarg) {
    auto* g = static_cast<DsaGenSettings*>(genctx);
    if (!varl_prov_available() || g == nullptr) return nullptr;
    DSA* dsa = varl_dsa_create_in_context(g->libctx);
    if (dsa == nullptr) return nullptr;
    // "default" is settled only now, when pbits is known: 1024 gives FIPS 186-2 and 2048 gives
    // FIPS 186-4. The result is written back, so a second dsa_gen on this context keeps it even if
    // pbits has changed.
    if (g->gen_type == kGenDefault) g->gen_type = g->pbits < 2048 ? kGenFips186_2 : kGenFips186_4;
    g->progress = Progress{cb, cbarg};
    BN_GENCB* gencb = BN_GENCB_new();
    // From here on a failure only clears ok, so that the callback object and the DSA object are
    // released in one place.
    bool ok = gencb != nullptr;
    if (ok) BN_GENCB_configure(gencb, &progress_bridge, &g->progress);
    ffc_params* fp = varl_dsa_peek_ffc_params(dsa);
    // Template parameters and seed inputs go in before any generation. If the domain is not
    // selected, the key is made with what this step supplied.
    ok = ok && apply_inputs(fp, g->templ, &g->in);
    if (ok && (g->selection & EVP_KEY_PARTS_DOMAIN) != 0)
        ok = varl_dsa_make_ffc_parameters(dsa, g->gen_type, static_cast<int>(g->pbits), static_cast<int>(g->qbits),
                                          gencb) > 0;
    // Follows gen_type even when the parameters came from a template, and comes before
    // DSA_make_key so that the flag is in place while the key is made.
    if (ok) varl_ffc_params_switch_flags(fp, FFC_PARAM_FLAG_VALIDATE_LEGACY, g->gen_type == kGenFips186_2);
    if (ok && (g->selection & EVP_KEY_PARTS_KEYPAIR) != 0)
        ok = fp->p != nullptr && fp->q != nullptr && fp->g != nullptr && DSA_make_key(dsa) > 0;
    BN_GENCB_destroy(gencb);
    if (!ok) {
        DSA_release(dsa);
        return nullptr;
    }
    return dsa;
}

}  // namespace

#define entry(id, fn) VARL_DISPATCH_ENTRY{id, reinterpret_cast<void (*)(void)>(fn)}

// There is no set-params entry here, unlike in the DH tables, so this table offers import but no
// later change of a single key parameter.
extern "C" const VARL_DISPATCH_ENTRY varl_dsa_keymgmt_functions[] = {
    entry(EVP_KM_NEW, &dsa_new),
    entry(EVP_KM_GEN_INIT, &dsa_gen_init),
    entry(EVP_KM_GEN_SET_TEMPLATE, &dsa_gen_set_template),
    entry(EVP_KM_GEN_SET_PARAMS, &dsa_gen_set_params),
    entry(EVP_KM_GEN_SETTABLE_PARAMS, &dsa_gen_settable),
    entry(EVP_KM_GEN, &dsa_gen),
    entry(EVP_KM_GEN_CLEANUP, &dsa_gen_cleanup),
    entry(EVP_KM_LOAD, &dsa_load),
    entry(EVP_KM_FREE, &dsa_free),
    entry(EVP_KM_GET_PARAMS, &dsa_get_params),
    entry(EVP_KM_GETTABLE_PARAMS, &dsa_gettable),
    entry(EVP_KM_HAS, &dsa_has),
    entry(EVP_KM_VALIDATE, &dsa_validate),
    entry(EVP_KM_MATCH, &dsa_match),
    entry(EVP_KM_IMPORT, &dsa_import),
    entry(EVP_KM_IMPORT_TYPES, &dsa_types),
    entry(EVP_KM_EXPORT, &dsa_export),
    entry(EVP_KM_EXPORT_TYPES, &dsa_types),
    entry(EVP_KM_DUP, &dsa_dup),
    {0, nullptr},
};

#undef entry
