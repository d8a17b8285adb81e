// The "providers" module: a list section naming providers, each with a
// section of keys that choose and parameterise it.
#include <cstring>

#include "crypto/conf/conf_local.h"
#include "internal/err.h"
#include "internal/mem.h"

namespace {

constexpr int kProviderSectionError = 105;  // library CRYPTO
constexpr size_t kMaxName = 511;

const char* after_dot(const char* s) {
    const char* dot = std::strchr(s, '.');
    return dot ? dot + 1 : s;
}

bool add_pair(VARNEL_PTR_STACK** pairs, const char* name, const char* value) {
    auto* p = static_cast<CONF_PARAM_PAIR*>(VARL_zalloc(sizeof(CONF_PARAM_PAIR)));
    if (p) {
        p->name = VARL_strdup(name);
        p->value = VARL_strdup(value);
    }
    if (p && p->name && p->value && (*pairs || (*pairs = VARNEL_sk_create_empty())) && VARNEL_sk_append(*pairs, p))
        return true;
    if (p) {
        VARL_free(p->name);
        VARL_free(p->value);
        VARL_free(p);
    }
    varl_err_raise(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE, __FILE__, __LINE__, "infopair_add");
    return false;
}

// name[0..len) is the prefix; keys are appended in place and cut off again.
bool read_into(VARNEL_PTR_STACK** pairs, char* name, size_t len, bool has_prefix, const char* value,
               const CONF* cnf) {
    VARNEL_PTR_STACK* section = conf_get_section_values(cnf, value);
    if (!section) return add_pair(pairs, name, value);
    size_t base = len;
    if (has_prefix) name[base++] = '.';
    for (int i = 0; i < VARNEL_sk_count(section); ++i) {
        auto* v = static_cast<CONF_ENTRY*>(VARNEL_sk_value(section, i));
        size_t n = std::strlen(v->name);
        if (base + n > kMaxName) return false;
        std::memcpy(name + base, v->name, n + 1);
        if (!read_into(pairs, name, base + n, true, v->value, cnf)) return false;
    }
    name[len] = '\0';
    return true;
}

void free_pairs(VARNEL_PTR_STACK* pairs) {
    for (int i = 0; i < VARNEL_sk_count(pairs); ++i) {
        auto* p = static_cast<CONF_PARAM_PAIR*>(VARNEL_sk_value(pairs, i));
        VARL_free(p->name);
        VARL_free(p->value);
        VARL_free(p);
    }
    VARNEL_sk_release(pairs);
}

int provider_conf_load(VARL_LIBRARY_CONTEXT* libctx, const char* entry_name, const char* section_name,
                       const CONF* cnf) {
    VARNEL_PTR_STACK* keys = NCONF_get_section(cnf, section_name);
    if (!keys) {
        VARL_RAISE_DATA(ERR_LIB_CRYPTO, kProviderSectionError, "section=%s not found", section_name);
        return 0;
    }
    CONF_PROVIDER_REQUEST req{after_dot(entry_name), nullptr, 0, 0, nullptr};
    for (int i = 0; i < VARNEL_sk_count(keys); ++i) {
        auto* v = static_cast<CONF_ENTRY*>(VARNEL_sk_value(keys, i));
        const char* key = after_dot(v->name);
        if (std::strcmp(key, "identity") == 0)
            req.name = v->value;
        else if (std::strcmp(key, "soft_load") == 0)
            req.soft_load = 1;
        else if (std::strcmp(key, "module") == 0)
            req.path = v->value;
        else if (std::strcmp(key, "activate") == 0)
            req.activate = 1;  // any value, "0" too
    }
    if (!provider_conf_read_parameters(&req.params, nullptr, section_name, cnf)) {
        free_pairs(req.params);
        return 1;  // the entry is skipped, the others go on
    }
    int ok = varl_provider_conf_apply(libctx, &req);
    free_pairs(req.params);
    return ok;
}

int provider_conf_init(CONF_MODULE_INSTANCE* md, const CONF* cnf) {
    VARNEL_PTR_STACK* list = NCONF_get_section(cnf, CONF_module_instance_value(md));
    if (!list) {
        VARL_RAISE(ERR_LIB_CRYPTO, kProviderSectionError);
        return 0;
    }
    VARL_LIBRARY_CONTEXT* libctx = NCONF_lib_ctx(cnf);
    for (int i = 0; i < VARNEL_sk_count(list); ++i) {
        auto* v = static_cast<CONF_ENTRY*>(VARNEL_sk_value(list, i));
        if (!provider_conf_load(libctx, v->name, v->value, cnf)) return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

int provider_conf_read_parameters(VARNEL_PTR_STACK** pairs, const char* prefix, const char* value, const CONF* cnf) {
    char name[kMaxName + 1];
    size_t len = prefix ? std::strlen(prefix) : 0;
    if (len > kMaxName) return 0;
    std::memcpy(name, prefix ? prefix : "", len + 1);
    return read_into(pairs, name, len, prefix != nullptr, value, cnf);
}

void provider_conf_free_parameters(VARNEL_PTR_STACK* pairs) { free_pairs(pairs); }

int varl_provider_add_conf_module(void) { return CONF_module_register("providers", provider_conf_init, nullptr); }

}  // extern "C"
