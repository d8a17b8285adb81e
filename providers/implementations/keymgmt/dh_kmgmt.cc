// The "DH" and "DHX" key managers: key data is a DH object whose type bits
// (mask 0xF000) say PKCS#3 (0) or X9.42 (0x1000).
#include "internal/dh.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/param_set.h"
#include "internal/prov_helpers.h"
#include "internal/prov_tables.h"
#include "providers/implementations/keymgmt/ffc_kmgmt.h"
#include "varnel/dh.h"
#include "varnel/param_build.h"

namespace {

using namespace tamzel::ffc_kmgmt;

// Creates, imports, exports, checks and generates DH keys for two key types that share nearly all
// their code. The type is a template argument only where an object or a generation context is
// created; after that it travels in the DH flags or in dh_type. A selection bit mask decides which
// parts a call touches: domain parameters, public value, private value. Generation works on one
// settings struct: init fills in defaults, optional parameter and template calls adjust them,
// dh_gen builds the parameters and then the key, and cleanup frees the settings.
constexpr int kTypeDh = DH_FLAG_TYPE_DH;
constexpr int kTypeDhx = DH_FLAG_TYPE_DHX;
// Mask of the selection bits handled here. A selection outside it counts as satisfied when asking
// or validating, but is refused for import and generation, where there would be nothing to do.
constexpr int kKnown = 0x07;

void set_type(DH* dh, int type) {
    // Raising flags only adds bits, and PKCS#3 is the value 0, so without clearing first an object
    // marked 0x1000 would stay X9.42.
    DH_drop_flags(dh, DH_FLAG_TYPE_MASK);
    DH_raise_flags(dh, type);
}

template <int Type>
void* dh_new(void* provctx) {
    if (!varl_prov_available()) return nullptr;
    DH* dh = varl_dh_create_in_context(libctx_of(provctx));
    if (dh != nullptr) set_type(dh, Type);
    return dh;
}

void dh_free(void* keydata) { DH_release(static_cast<DH*>(keydata)); }

void* dh_load(const void* reference, size_t reference_sz) {
    return tamzel::prov::take_referenced_key<DH>(reference, reference_sz);
}

// With several parts selected, all of them must be present. Domain parameters count as present
// with p and g alone; q is not asked for, as a PKCS#3 key may lack it.
int dh_has(const void* keydata, int selection) {
    const auto* dh = static_cast<const DH*>(keydata);
    if (!varl_prov_available() || dh == nullptr) return 0;
    if ((selection & kKnown) == 0) return 1;
    bool ok = true;
    if ((selection & EVP_KEY_PARTS_PUBLIC) != 0) ok = ok && DH_peek_pub(dh) != nullptr;
    if ((selection & EVP_KEY_PARTS_PRIVATE) != 0) ok = ok && DH_peek_priv(dh) != nullptr;
    if ((selection & EVP_KEY_PARTS_DOMAIN) != 0) ok = ok && DH_peek_p(dh) != nullptr && DH_peek_g(dh) != nullptr;
    return ok ? 1 : 0;
}

int dh_match(const void* k1, const void* k2, int selection) {
    auto* a = static_cast<DH*>(const_cast<void*>(k1));
    auto* b = static_cast<DH*>(const_cast<void*>(k2));
    if (!varl_prov_available()) return 0;
    return match_values(DH_peek_pub(a), DH_peek_pub(b), DH_peek_priv(a), DH_peek_priv(b), varl_dh_peek_ffc_params(a),
                        varl_dh_peek_ffc_params(b), selection);
}

int dh_import(void* keydata, int selection, const VARL_PARAM* params) {
    auto* dh = static_cast<DH*>(keydata);
    if (!varl_prov_available() || dh == nullptr || (selection & kKnown) == 0) return 0;
    int ok = 1;
    // Parameters go in before key values, and a failure there skips the keys. The last argument of
    // the key import says whether a private value is wanted, so a public-only selection passes
    // false.
    if ((selection & EVP_KEY_PARTS_ALL_PARAMS) != 0) ok = varl_dh_params_import(dh, params);
    if (ok && (selection & EVP_KEY_PARTS_KEYPAIR) != 0)
        ok = varl_dh_key_import(dh, params, (selection & EVP_KEY_PARTS_PRIVATE) != 0);
    return ok;
}

int dh_export(void* keydata, int selection, varl_param_callback_fn cb, void* cbarg) {
    auto* dh = static_cast<DH*>(keydata);
    if (!varl_prov_available() || dh == nullptr) return 0;
    // The lambda fills the builder that export_parts supplies, and an unselected part counts as
    // success. The null third argument is the slot dh_get_params uses instead, passing a null
    // builder.
    return export_parts(
        [&](VARL_PARAM_BLD* bld) {
            return ((selection & EVP_KEY_PARTS_ALL_PARAMS) == 0 || varl_dh_params_export(dh, bld, nullptr)) &&
                   ((selection & EVP_KEY_PARTS_KEYPAIR) == 0 ||
                    varl_dh_key_export(dh, bld, nullptr, (selection & EVP_KEY_PARTS_PRIVATE) != 0));
        },
        cb, cbarg);
}

// One list feeds the import and export types as well as the gettable table, so a domain parameter
// added here shows up in all of them.
#define DH_DOMAIN_TYPES                                                                         \
    FFC_PQG_TYPES, {"priv_len", VARL_PARAM_INTEGER, nullptr, 0, 0},                             \
        {"seed", VARL_PARAM_OCTET_STRING, nullptr, 0, 0}, {"group", VARL_PARAM_UTF8_STRING, nullptr, 0, 0}
#define DH_KEY_TYPES FFC_KEY_TYPES
#define PARAM_END FFC_PARAM_END

constexpr VARL_PARAM kDomainTypes[] = {DH_DOMAIN_TYPES, PARAM_END};
constexpr VARL_PARAM kKeyTypes[] = {DH_KEY_TYPES, PARAM_END};
constexpr VARL_PARAM kAllTypes[] = {DH_DOMAIN_TYPES, DH_KEY_TYPES, PARAM_END};
constexpr VARL_PARAM kGettable[] = {{"bits", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                    {"security-bits", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                    {"max-size", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                    {"encoded-pub-key", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                    DH_DOMAIN_TYPES,
                                    DH_KEY_TYPES,
                                    PARAM_END};
constexpr VARL_PARAM kSettable[] = {{"encoded-pub-key", VARL_PARAM_OCTET_STRING, nullptr, 0, 0}, PARAM_END};
#define DH_GEN_COMMON                                                                                               \
    {"type", VARL_PARAM_UTF8_STRING, nullptr, 0, 0}, {"group", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},              \
        {"priv_len", VARL_PARAM_INTEGER, nullptr, 0, 0}, {"pbits", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0}
// The two generation tables must agree with the set-params functions: dh_gen_set_params rejects
// the keys listed only for DHX, and dhx_gen_set_params rejects "safeprime-generator".
constexpr VARL_PARAM kDhGenSettable[] = {DH_GEN_COMMON, {"safeprime-generator", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                         PARAM_END};
constexpr VARL_PARAM kDhxGenSettable[] = {DH_GEN_COMMON,
                                          {"qbits", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
                                          {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                          {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                          {"gindex", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                          {"seed", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                          {"pcounter", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                          {"hindex", VARL_PARAM_INTEGER, nullptr, 0, 0},
                                          PARAM_END};
#undef DH_GEN_COMMON
#undef DH_DOMAIN_TYPES
#undef DH_KEY_TYPES
#undef PARAM_END

const VARL_PARAM* dh_types(int selection) { return types_of(selection, kDomainTypes, kKeyTypes, kAllTypes); }
const VARL_PARAM* dh_gettable(void*) { return kGettable; }
const VARL_PARAM* dh_settable(void*) { return kSettable; }
const VARL_PARAM* dh_gen_settable(void*, void*) { return kDhGenSettable; }
const VARL_PARAM* dhx_gen_settable(void*, void*) { return kDhxGenSettable; }

int dh_get_params(void* keydata, VARL_PARAM* params) {
    auto* dh = static_cast<DH*>(keydata);
    if (dh == nullptr) return 0;
    // Without p the size queries are not called; write_int gets 0 and a false flag instead.
    const bool have_p = DH_peek_p(dh) != nullptr;
    if (!write_int(params, "bits", have_p ? DH_query_bits(dh) : 0, have_p) ||
        !write_int(params, "security-bits", have_p ? DH_query_security_bits(dh) : 0, have_p) ||
        !write_int(params, "max-size", have_p ? DH_query_size(dh) : 0, have_p))
        return 0;
    if (VARL_PARAM* p = VARL_PARAM_find(params, "encoded-pub-key")) {
        if (p->data_type != VARL_PARAM_OCTET_STRING) return 0;
        // buf starts at the caller's own storage, so the encoded key goes there and only its
        // length is reported back. A length of 0 means failure.
        auto* buf = static_cast<unsigned char*>(p->data);
        const size_t n = varl_dh_key2buf(dh, &buf, p->data_size, 0);
        if (n == 0) return 0;
        p->return_size = n;
    }
    return varl_dh_params_export(dh, nullptr, params) && varl_dh_key_export(dh, nullptr, params, 1);
}

// The encoded public key is the one thing this call can change; other names in the list are
// ignored and still give 1.
int dh_set_params(void* keydata, const VARL_PARAM* params) {
    auto* dh = static_cast<DH*>(keydata);
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "encoded-pub-key");
    if (p == nullptr) return 1;
    return p->data_type == VARL_PARAM_OCTET_STRING &&
           varl_dh_buf2key(dh, static_cast<const unsigned char*>(p->data), p->data_size);
}

// Checks run from parameters to public to private value and stop at the first failure; the pair is
// compared only when both halves are selected. With checktype 1 the parameters get
// DH_check_params_ex, and a key in a known safe-prime group gets a range check of its public value
// in place of DH_check_pub_key_ex.
int dh_validate(const void* keydata, int selection, int checktype) {
    const auto* dh = static_cast<const DH*>(keydata);
    if (!varl_prov_available() || dh == nullptr) return 0;
    if ((selection & kKnown) == 0) return 1;
    int ok = 1;
    if ((selection & EVP_KEY_PARTS_DOMAIN) != 0) ok = checktype == 1 ? DH_check_params_ex(dh) : DH_check_ex(dh);
    if (ok && (selection & EVP_KEY_PARTS_PUBLIC) != 0) {
        const BIGNUM* pub = DH_peek_pub(dh);
        int res = 0;
        if (pub == nullptr)
            ok = 0;
        else if (checktype == 1 && varl_dh_has_safe_prime_group(dh))
            ok = varl_dh_check_public_key_range(dh, pub, &res) && res == 0;
        else
            ok = DH_check_pub_key_ex(dh, pub);
    }
    if (ok && (selection & EVP_KEY_PARTS_PRIVATE) != 0) {
        int res = 0;
        // The return value says whether the check ran and res carries what it found, so both have
        // to be tested.
        ok = DH_peek_priv(dh) != nullptr && varl_dh_check_private_key(dh, DH_peek_priv(dh), &res) && res == 0;
    }
    if (ok && (selection & EVP_KEY_PARTS_KEYPAIR) == EVP_KEY_PARTS_KEYPAIR) ok = varl_dh_check_key_pair(dh);
    return ok ? 1 : 0;
}

void* dh_dup(const void* keydata, int selection) {
    if (!varl_prov_available() || keydata == nullptr) return nullptr;
    return varl_dh_duplicate(static_cast<const DH*>(keydata), selection);
}

// DHX keys answer "DH" for whatever operation is asked, so that they use the implementations
// registered under that name.
const char* dhx_operation_name(int) { return "DH"; }

// Generation.

struct DhGenSettings {
    VARL_LIBRARY_CONTEXT* libctx;
    const ffc_params* templ;
    int selection;
    int group_nid;
    size_t pbits;
    size_t qbits;
    FfcGenInputs in;  // seed, gindex, pcounter, hindex, digest name and properties
    int gen_type;
    int generator;
    int priv_len;
    Progress progress;
    int dh_type;
};

int default_gen_type(int dh_type) {
    return dh_type == kTypeDhx ? DH_PARAMGEN_TYPE_FIPS_186_2 : DH_PARAMGEN_TYPE_GENERATOR;
}

// Returning false lets callers of either bool or int type raise the error and fail in one
// statement, since it converts to 0.
bool refuse(const char* func, int reason) {
    VARL_RAISE_AS(func, ERR_LIB_PROV, reason);
    return false;
}

// Settings are stored one by one, so a failure keeps the earlier ones: a good "pbits" stays in
// place when "priv_len" cannot be read.
bool common_set_params(DhGenSettings* g, const VARL_PARAM* params) {
    constexpr const char* kFunc = "dh_gen_common_set_params";
    const char* s = nullptr;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "type")) {
        if (p->data_type != VARL_PARAM_UTF8_STRING || !VARL_PARAM_read_utf8_view(p, &s))
            return refuse(kFunc, ERR_R_PASSED_INVALID_ARGUMENT);
        // "default" is resolved here because it depends on the key type: FIPS 186-2 generation for
        // DHX, the generator method for DH. The comparison is case-sensitive.
        const int t = __builtin_strcmp(s, "default") == 0 ? default_gen_type(g->dh_type)
                                                         : varl_dh_paramgen_type_from_name(s, g->dh_type);
        if (t < 0) return refuse(kFunc, ERR_R_PASSED_INVALID_ARGUMENT);
        g->gen_type = t;
    }
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "group")) {
        const FFC_GROUP_ENTRY* row = nullptr;
        if (p->data_type != VARL_PARAM_UTF8_STRING || !VARL_PARAM_read_utf8_view(p, &s) ||
            (row = varl_ffc_named_group_by_name(s)) == nullptr || varl_ffc_named_group_peek_id(row) == 0)
            return refuse(kFunc, ERR_R_PASSED_INVALID_ARGUMENT);
        g->group_nid = varl_ffc_named_group_peek_id(row);
    }
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "pbits"))
        if (!VARL_PARAM_read_size(p, &g->pbits)) return false;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "priv_len"))
        if (!VARL_PARAM_read_int(p, &g->priv_len)) return false;
    return true;
}

int dh_gen_set_params(void* genctx, const VARL_PARAM* params) {
    auto* g = static_cast<DhGenSettings*>(genctx);
    if (g == nullptr) return 0;
    if (params == nullptr) return 1;
    if (!common_set_params(g, params)) return 0;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "safeprime-generator"))
        if (!VARL_PARAM_read_int(p, &g->generator)) return 0;
    static constexpr const char* const kX942Only[] = {"gindex", "pcounter", "hindex", "seed",
                                                      "qbits",  "digest",   "properties"};
    // A setting that belongs to DHX generation is an error here rather than being silently
    // ignored. The shared settings have already been stored by this point.
    for (const char* key : kX942Only)
        if (VARL_PARAM_find_const(params, key) != nullptr)
            return refuse("dh_gen_set_params", ERR_R_PASSED_INVALID_ARGUMENT);
    return 1;
}

int dhx_gen_set_params(void* genctx, const VARL_PARAM* params) {
    auto* g = static_cast<DhGenSettings*>(genctx);
    if (g == nullptr) return 0;
    if (params == nullptr) return 1;
    if (!common_set_params(g, params) || !read_inputs(&g->in, params)) return 0;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "qbits"))
        if (!VARL_PARAM_read_size(p, &g->qbits)) return 0;
    if (VARL_PARAM_find_const(params, "safeprime-generator") != nullptr)
        return refuse("dhx_gen_set_params", ERR_R_UNSUPPORTED);
    return 1;
}

void dh_gen_cleanup(void* genctx) {
    auto* g = static_cast<DhGenSettings*>(genctx);
    if (g == nullptr) return;
    release_inputs(&g->in);
    VARL_free(g);
}

// Start parameters are applied by the key type's own rules: DHX-only
// settings are accepted at the start of a DHX generation.
template <int Type>
void* dh_gen_init(void* provctx, int selection, const VARL_PARAM* params) {
    if (!varl_prov_available() || (selection & kKnown) == 0) return nullptr;
    auto* g = static_cast<DhGenSettings*>(VARL_zalloc(sizeof(DhGenSettings)));
    if (g == nullptr) return nullptr;
    g->libctx = libctx_of(provctx);
    g->selection = selection;
    g->dh_type = Type;
    // Defaults go in before the caller's parameters so that these can override them. gindex and
    // pcounter start at -1, which keeps an explicit 0 distinguishable from no value.
    g->pbits = 2048;
    g->qbits = 224;
    g->in.gindex = -1;
    g->in.pcounter = -1;
    g->gen_type = default_gen_type(Type);
    g->generator = DH_GENERATOR_2;
    const int ok = Type == kTypeDhx ? dhx_gen_set_params(g, params) : dh_gen_set_params(g, params);
    if (!ok) {
        dh_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

int dh_gen_set_template(void* genctx, void* templ) {
    auto* g = static_cast<DhGenSettings*>(genctx);
    if (g == nullptr || templ == nullptr) return 0;
    g->templ = varl_dh_peek_ffc_params(static_cast<DH*>(templ));
    return 1;
}

// Gives a DH object with parameters by one of three routes: a named group, a generated set, or the
// template's values alone when the domain is not selected. The caller owns the result.
DH* params_for(DhGenSettings* g, BN_GENCB* gencb) {
    if (g->gen_type == DH_PARAMGEN_TYPE_GROUP && g->templ == nullptr) {
        // Without a named group the size picks one, so pbits of 2048 asks for the ffdhe group of
        // 2048 bits. A size with no group gives nid 0 and a null result.
        const int nid = g->group_nid != 0 ? g->group_nid : varl_dh_ffdhe_id_for_bits(static_cast<int>(g->pbits));
        return nid == 0 ? nullptr : varl_dh_new_by_nid_ex(g->libctx, nid);
    }
    DH* dh = varl_dh_create_in_context(g->libctx);
    if (dh == nullptr) return nullptr;
    bool ok = apply_inputs(varl_dh_peek_ffc_params(dh), g->templ, &g->in);
    if (ok && (g->selection & EVP_KEY_PARTS_DOMAIN) != 0) {
        // The generator route uses only pbits and the generator, 2048 and 2 by default; qbits
        // counts only on the other route.
        const int r = g->gen_type == DH_PARAMGEN_TYPE_GENERATOR
                          ? dh_builtin_genparams(dh, static_cast<int>(g->pbits), g->generator, gencb)
                          : varl_dh_make_ffc_parameters(dh, g->gen_type, static_cast<int>(g->pbits),
                                                        static_cast<int>(g->qbits), gencb);
        ok = r > 0;
    }
    if (!ok) {
        DH_release(dh);
        return nullptr;
    }
    return dh;
}

void* dh_gen(void* genctx, varl_param_callback_fn cb, void* cbarg) {
    auto* g = static_cast<DhGenSettings*>(genctx);
    if (!varl_prov_available() || g == nullptr) return nullptr;
    // A named group wins over any "type" given, and the change stays in the context for later
    // calls.
    if (g->group_nid != 0) g->gen_type = DH_PARAMGEN_TYPE_GROUP;
    g->progress = Progress{cb, cbarg};
    BN_GENCB* gencb = BN_GENCB_new();
    if (gencb == nullptr) return nullptr;
    BN_GENCB_configure(gencb, &progress_bridge, &g->progress);
    DH* dh = params_for(g, gencb);
    bool ok = dh != nullptr;
    if (ok && (g->selection & EVP_KEY_PARTS_KEYPAIR) != 0) {
        ffc_params* fp = varl_dh_peek_ffc_params(dh);
        // A key needs p and g. When only a key pair is selected they have to come from a template
        // or a group, otherwise generation fails here.
        ok = fp->p != nullptr && fp->g != nullptr;
        if (ok && g->priv_len > 0) DH_store_private_bits(dh, g->priv_len);
        if (ok) {
            // Done before DH_make_key so that the flag is already right while the key is made. It
            // is turned off for generation types other than FIPS 186-2.
            varl_ffc_params_switch_flags(fp, FFC_PARAM_FLAG_VALIDATE_LEGACY,
                                         g->gen_type == DH_PARAMGEN_TYPE_FIPS_186_2);
            ok = DH_make_key(dh) > 0;
        }
    }
    BN_GENCB_destroy(gencb);
    if (!ok) {
        DH_release(dh);
        return nullptr;
    }
    // params_for does not mark the type itself, so this step makes the finished object DH or DHX.
    set_type(dh, g->dh_type);
    return dh;
}

}  // namespace

// The cast drops the signature, so the compiler cannot tell when a function does not fit its id.
// Compare the argument lists by hand when adding an entry.
#define entry(id, fn) VARL_DISPATCH_ENTRY{id, reinterpret_cast<void (*)(void)>(fn)}
#define DH_COMMON_ENTRIES(Type)                                                                                   \
    entry(EVP_KM_NEW, &dh_new<Type>), entry(EVP_KM_GEN_INIT, &dh_gen_init<Type>),                                 \
        entry(EVP_KM_GEN_SET_TEMPLATE, &dh_gen_set_template), entry(EVP_KM_GEN, &dh_gen),                         \
        entry(EVP_KM_GEN_CLEANUP, &dh_gen_cleanup), entry(EVP_KM_LOAD, &dh_load), entry(EVP_KM_FREE, &dh_free),   \
        entry(EVP_KM_GET_PARAMS, &dh_get_params), entry(EVP_KM_GETTABLE_PARAMS, &dh_gettable),                    \
        entry(EVP_KM_SET_PARAMS, &dh_set_params), entry(EVP_KM_SETTABLE_PARAMS, &dh_settable),                    \
        entry(EVP_KM_HAS, &dh_has), entry(EVP_KM_VALIDATE, &dh_validate), entry(EVP_KM_MATCH, &dh_match),         \
        entry(EVP_KM_IMPORT, &dh_import), entry(EVP_KM_IMPORT_TYPES, &dh_types), entry(EVP_KM_EXPORT, &dh_export), \
        entry(EVP_KM_EXPORT_TYPES, &dh_types), entry(EVP_KM_DUP, &dh_dup)

extern "C" const VARL_DISPATCH_ENTRY varl_dh_keymgmt_functions[] = {
    DH_COMMON_ENTRIES(kTypeDh),
    entry(EVP_KM_GEN_SET_PARAMS, &dh_gen_set_params),
    entry(EVP_KM_GEN_SETTABLE_PARAMS, &dh_gen_settable),
    {0, nullptr},
};

extern "C" const VARL_DISPATCH_ENTRY varl_dhx_keymgmt_functions[] = {
    DH_COMMON_ENTRIES(kTypeDhx),
    entry(EVP_KM_GEN_SET_PARAMS, &dhx_gen_set_params),
    entry(EVP_KM_GEN_SETTABLE_PARAMS, &dhx_gen_settable),
    entry(EVP_KM_QUERY_OPERATION_NAME, &dhx_operation_name),
    {0, nullptr},
};

#undef DH_COMMON_ENTRIES
#undef entry
