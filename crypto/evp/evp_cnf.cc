// The configuration module "alg_section": the default property query of
// the configuration's library context.
#include <cstring>

#include "internal/conf.h"
#include "internal/core.h"
#include "internal/err.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "varnel/conf.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/x509v3.h"

namespace {

// A boolean word: 255 for on, 0 for off; anything else is refused.
int get_value_bool(const CONF_ENTRY* v, int* out) {
    // The comparison is exact, so mixed case such as "True" is refused.
    static constexpr const char* kOn[] = {"TRUE", "true", "Y", "y", "YES", "yes"};
    static constexpr const char* kOff[] = {"FALSE", "false", "N", "n", "NO", "no"};
    // A null value skips both lists and ends in the same error as an unknown word.
    if (v->value) {
        for (const char* w : kOn)
            if (std::strcmp(v->value, w) == 0) return *out = 0xff, 1;
        for (const char* w : kOff)
            if (std::strcmp(v->value, w) == 0) return *out = 0, 1;
    }
    VARL_RAISE_DATA_AS("X509V3_get_value_bool", ERR_LIB_X509V3, X509V3_R_INVALID_BOOLEAN_STRING, "name%svalue%s",
                       v->name ? v->name : "", v->value ? v->value : "");
    return 0;
}

int alg_module_init(CONF_MODULE_INSTANCE* md, const CONF* cnf) {
    // The module's own value names the section to read, so the settings live in a section apart
    // from the line that enables the module.
    VARNEL_PTR_STACK* section = NCONF_get_section(cnf, CONF_module_instance_value(md));
    if (!section) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_ERROR_LOADING_SECTION);
        return 0;
    }
    VARL_LIBRARY_CONTEXT* libctx = cnf->libctx;
    // Entries are applied in section order and the first failure stops the loop. Earlier entries
    // are not undone here.
    for (int i = 0; i < tamzel::Stack<CONF_ENTRY>::count(section); ++i) {
        const CONF_ENTRY* v = tamzel::Stack<CONF_ENTRY>::value(section, i);
        if (std::strcmp(v->name, "fips_mode") == 0) {
            int on = 0;
            if (!get_value_bool(v, &on)) return 0;
            // This merges one property into the default query, whereas default_properties below
            // hands over a whole query string. A value of "yes" arrives as 255 and selects
            // "fips=yes"; "no" arrives as 0 and selects "-fips".
            if (!evp_default_properties_merge(libctx, on > 0 ? "fips=yes" : "-fips", 0)) {
                VARL_RAISE(ERR_LIB_EVP, EVP_R_SET_DEFAULT_PROPERTY_FAILURE);
                return 0;
            }
        } else if (std::strcmp(v->name, "default_properties") == 0) {
            if (!evp_set_default_properties_int(libctx, v->value, 0, 0)) {
                VARL_RAISE(ERR_LIB_EVP, EVP_R_SET_DEFAULT_PROPERTY_FAILURE);
                return 0;
            }
        } else {
            // An unknown name fails the module instead of being skipped, so a misspelt option does
            // not go unnoticed.
            VARL_RAISE_DATA(ERR_LIB_EVP, EVP_R_UNKNOWN_OPTION, "name=%s, value=%s", v->name, v->value);
            return 0;
        }
    }
    return 1;
}

}  // namespace

extern "C" {

// Registers only an init callback; the null argument means there is no finish step.
int alg_conf_register(void) { return CONF_module_register("alg_section", alg_module_init, nullptr); }

void evp_config_module_register(void) { alg_conf_register(); }

}  // extern "C"

TAMZEL_SLOT(evp_config_module_register, evp_config_module_register);
