// What the key object asks of RSA and RSA-PSS legacy keys: freeing, size
// figures, the public compare, and export to and import from provider key
// data (every value, up to ten factors, and an RSA-PSS key's restrictions).
#include "internal/rsa_impl.h"

#include "internal/call.h"
#include "internal/evp_pkey.h"
#include "internal/rsa_ameth.h"
#include "varnel/param_build.h"
#include "varnel/params.h"

namespace tamzel::rsa {

namespace {

constexpr int kTypeMask = 0xF000;
constexpr int kTypePss = 0x1000;

const RSA* rsa_of(const EVP_PKEY* pk) { return static_cast<const RSA*>(pk->pkey); }

using Importer = int (*)(void* keydata, int selection, const VARL_PARAM* params);

int rsa_int_import_from(const VARL_PARAM* params, void* key, int type, int flag) {
    auto* pk = static_cast<EVP_PKEY*>(key);
    RSA* rsa = varl_rsa_new_in_context(nullptr);
    if (rsa == nullptr) return 0;
    int defaults_set = 0;
    int ok = varl_rsa_values_from_data(rsa, params, 1);
    if (ok && flag == kTypePss)
        ok = varl_rsa_pss_settings_from_data(&rsa->pss_settings, &defaults_set, params, nullptr);
    if (ok) {
        RSA_clear_flag_bits(rsa, kTypeMask);
        RSA_raise_flag_bits(rsa, flag);
        ok = EVP_PKEY_attach_key(pk, type, rsa);
    }
    if (!ok) RSA_release(rsa);
    return ok;
}

}  // namespace

void rsa_ameth_free(EVP_PKEY* pk) { RSA_release(static_cast<RSA*>(pk->pkey)); }
// A key object of the type without an RSA key has no figures (0).
int rsa_ameth_bits(const EVP_PKEY* pk) { return rsa_of(pk) != nullptr ? RSA_query_bits(rsa_of(pk)) : 0; }
int rsa_ameth_security_bits(const EVP_PKEY* pk) {
    return rsa_of(pk) != nullptr ? RSA_query_security_bits(rsa_of(pk)) : 0;
}
int rsa_ameth_size(const EVP_PKEY* pk) { return rsa_of(pk) != nullptr ? RSA_query_modulus_bytes(rsa_of(pk)) : 0; }

int rsa_ameth_pub_compare(const EVP_PKEY* a, const EVP_PKEY* b) {
    const RSA* x = rsa_of(a);
    const RSA* y = rsa_of(b);
    if (x == nullptr || y == nullptr || x->n == nullptr || y->n == nullptr || x->e == nullptr || y->e == nullptr)
        return 0;
    return BN_compare(x->n, y->n) == 0 && BN_compare(x->e, y->e) == 0 ? 1 : 0;
}

size_t rsa_ameth_dirty_count(const EVP_PKEY* pk) { return static_cast<size_t>(varl_rsa_change_count(rsa_of(pk))); }

// A deep copy of every part under the source's type; keys behind an engine
// or another method cannot be copied.
int rsa_ameth_copy(EVP_PKEY* to, EVP_PKEY* from) {
    const RSA* rsa = rsa_of(from);
    if (rsa == nullptr || rsa->engine != nullptr || rsa->meth != RSA_builtin_method()) return 0;
    RSA* dup = varl_rsa_dup(rsa, EVP_KEY_PARTS_ALL);
    if (dup == nullptr) return 0;
    if (!EVP_PKEY_attach_key(to, from->type, dup)) {
        RSA_release(dup);
        return 0;
    }
    return 1;
}

int rsa_ameth_export_to(const EVP_PKEY* pk, void* to_keydata, void* importer, VARL_LIBRARY_CONTEXT*, const char*) {
    const RSA* rsa = rsa_of(pk);
    if (rsa == nullptr || rsa->n == nullptr || rsa->e == nullptr) return 0;
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    if (bld == nullptr) return 0;
    int selection = EVP_KEY_PARTS_PUBLIC;
    int ok = varl_rsa_values_to_data(rsa, bld, nullptr, 1);
    if (rsa->d != nullptr) selection |= EVP_KEY_PARTS_PRIVATE;
    if (ok && pk->type == 912 && !varl_rsa_pss_settings_empty(&rsa->pss_settings)) {
        ok = varl_rsa_pss_settings_to_data(&rsa->pss_settings, bld, nullptr);
        selection |= EVP_KEY_PARTS_OTHER;
    }
    VARL_PARAM* params = ok ? VARL_PARAM_BLD_to_param(bld) : nullptr;
    const int r = params != nullptr
                      ? tamzel::call(reinterpret_cast<Importer>(importer), to_keydata, selection,
                                     static_cast<const VARL_PARAM*>(params))
                      : 0;
    VARL_PARAM_destroy(params);
    VARL_PARAM_BLD_destroy(bld);
    return r;
}

int rsa_ameth_import_rsa(const VARL_PARAM* params, void* key) { return rsa_int_import_from(params, key, 6, 0); }
int rsa_ameth_import_pss(const VARL_PARAM* params, void* key) {
    return rsa_int_import_from(params, key, 912, kTypePss);
}

}  // namespace tamzel::rsa
