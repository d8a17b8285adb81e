// The "providers" module: a list section naming providers, each with a
// section of keys that choose and parameterise it.
#include <cstring>

#include "crypto/conf/conf_local.h"
#include "internal/provider_impl.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/threads.h"
#include "internal/stack.h"

namespace {

constexpr size_t kMaxName = 511;

// The providers activated from configuration files, one reference each.
struct Globals {
    CRYPTO_SHARED_LOCK* lock;
    VARNEL_PTR_STACK* activated;
};

void* globals_new(VARL_LIBRARY_CONTEXT*) {
    auto* g = static_cast<Globals*>(VARL_zalloc(sizeof(Globals)));
    if (!g) return nullptr;
    g->lock = CRYPTO_lock_create();
    g->activated = g->lock ? tamzel::Stack<VARL_PROVIDER>::create() : nullptr;
    if (!g->activated) {
        CRYPTO_lock_destroy(g->lock);
        VARL_free(g);
        return nullptr;
    }
    return g;
}

void globals_free(void* data) {
    auto* g = static_cast<Globals*>(data);
    if (!g) return;
    for (int i = 0; i < tamzel::Stack<VARL_PROVIDER>::count(g->activated); ++i)
        varl_provider_release(tamzel::Stack<VARL_PROVIDER>::value(g->activated, i));
    tamzel::Stack<VARL_PROVIDER>::release(g->activated);
    CRYPTO_lock_destroy(g->lock);
    VARL_free(g);
}

const VARL_LIB_CTX_SLOT_METHOD kGlobalsMethod = {2, &globals_new, &globals_free};

const char* after_dot(const char* s) {
    const char* dot = std::strchr(s, '.');
    return dot ? dot + 1 : s;
}

void free_pairs(VARNEL_PTR_STACK* pairs) {
    tamzel::Stack<INFOPAIR>::release_all<tamzel::provider::infopair_free>(pairs);
}

bool add_pair(VARNEL_PTR_STACK** pairs, const char* name, const char* value) {
    auto* p = static_cast<INFOPAIR*>(VARL_zalloc(sizeof(INFOPAIR)));
    if (p) {
        p->name = VARL_strdup(name);
        p->value = VARL_strdup(value);
    }
    if (p && p->name && p->value && (*pairs || (*pairs = tamzel::Stack<INFOPAIR>::create())) &&
        tamzel::Stack<INFOPAIR>::append(*pairs, p))
        return true;
    if (p) {
        VARL_free(p->name);
        VARL_free(p->value);
        VARL_free(p);
    }
    VARL_RAISE_AS("infopair_add", ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
    return false;
}

// name[0..len) is the prefix; keys are appended in place and cut off again.
bool read_into(VARNEL_PTR_STACK** pairs, char* name, size_t len, bool has_prefix, const char* value,
               const CONF* cnf) {
    VARNEL_PTR_STACK* section = conf_get_section_values(cnf, value);
    if (!section) return add_pair(pairs, name, value);
    size_t base = len;
    if (has_prefix) name[base++] = '.';
    for (int i = 0; i < tamzel::Stack<CONF_ENTRY>::count(section); ++i) {
        auto* v = tamzel::Stack<CONF_ENTRY>::value(section, i);
        size_t n = std::strlen(v->name);
        if (base + n > kMaxName) return false;
        std::memcpy(name + base, v->name, n + 1);
        if (!read_into(pairs, name, base + n, true, v->value, cnf)) return false;
    }
    name[len] = '\0';
    return true;
}

// What a provider section asks for.
struct Request {
    const char* name;
    const char* path;
    bool soft_load;
    bool activate;
};

bool already_activated(const Globals* g, const char* name) {
    for (int i = 0; i < tamzel::Stack<VARL_PROVIDER>::count(g->activated); ++i)
        if (std::strcmp(varl_provider_name(tamzel::Stack<VARL_PROVIDER>::value(g->activated, i)), name) == 0)
            return true;
    return false;
}

// Under the globals' lock: 0 ends the module, 1 goes on (also when the
// entry was skipped with its errors left on the queue).
int activate_locked(VARL_LIBRARY_CONTEXT* libctx, Globals* g, const Request& r, const char* section,
                    const CONF* cnf) {
    if (already_activated(g, r.name)) return 1;
    if (!varl_provider_stop_fallbacks(libctx)) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    VARL_PROVIDER* prov = varl_provider_get_by_name(libctx, r.name, 1);
    bool stored = prov != nullptr;
    if (!prov) prov = varl_provider_create(libctx, r.name, nullptr, 1);
    if (!prov) {
        if (r.soft_load) ERR_empty_queue();
        return 0;
    }
    if ((r.path && !varl_provider_set_module_path(prov, r.path)) ||
        !provider_conf_read_parameters(&prov->parameters, nullptr, section, cnf) ||
        !varl_provider_enable(prov, 1, 0)) {
        varl_provider_release(prov);
        return 1;
    }
    VARL_PROVIDER* actual = nullptr;
    if (!varl_provider_add_to_store(prov, &actual, 0)) {
        if (stored) varl_provider_disable(prov, 1);
        varl_provider_release(prov);
        return 1;
    }
    // The store kept a provider of this name (this one, when it was found
    // there): the activation above went with the surplus reference.
    if ((stored || actual != prov) && !varl_provider_enable(actual, 1, 0)) {
        varl_provider_release(actual);
        return 1;
    }
    if (!tamzel::Stack<VARL_PROVIDER>::append(g->activated, actual)) {
        varl_provider_disable(actual, 1);
        varl_provider_release(actual);
    }
    return 1;
}

int activate(VARL_LIBRARY_CONTEXT* libctx, const Request& r, const char* section, const CONF* cnf) {
    auto* g = static_cast<Globals*>(varl_lib_ctx_slot(libctx, VARL_LIB_CTX_PROVIDER_CONF_SLOT, &kGlobalsMethod));
    if (!g || !CRYPTO_lock_exclusive(g->lock)) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    int ret = activate_locked(libctx, g, r, section, cnf);
    CRYPTO_lock_release(g->lock);
    return ret;
}

// An entry for later loads by name; skipped (1) on failure.
int register_entry(VARL_LIBRARY_CONTEXT* libctx, const Request& r, const char* section, const CONF* cnf) {
    VARL_PROVIDER_INFO entry{};
    entry.name = VARL_strdup(r.name);
    entry.path = r.path ? VARL_strdup(r.path) : nullptr;
    bool ok = entry.name && (!r.path || entry.path);
    if (!ok) VARL_RAISE_AS("provider_conf_load", ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
    ok = ok && provider_conf_read_parameters(&entry.parameters, nullptr, section, cnf);
    if (ok && (entry.path || tamzel::Stack<INFOPAIR>::count(entry.parameters) > 0) &&
        varl_provider_info_add_to_store(libctx, &entry))
        return 1;
    VARL_free(entry.name);
    VARL_free(entry.path);
    free_pairs(entry.parameters);
    return 1;
}

int provider_conf_load(VARL_LIBRARY_CONTEXT* libctx, const char* entry_name, const char* section_name,
                       const CONF* cnf) {
    VARNEL_PTR_STACK* keys = NCONF_get_section(cnf, section_name);
    if (!keys) {
        VARL_RAISE_DATA(ERR_LIB_CRYPTO, CRYPTO_R_PROVIDER_SECTION_ERROR, "section=%s not found", section_name);
        return 0;
    }
    Request r{after_dot(entry_name), nullptr, false, false};
    for (int i = 0; i < tamzel::Stack<CONF_ENTRY>::count(keys); ++i) {
        auto* v = tamzel::Stack<CONF_ENTRY>::value(keys, i);
        const char* key = after_dot(v->name);
        if (std::strcmp(key, "identity") == 0)
            r.name = v->value;
        else if (std::strcmp(key, "soft_load") == 0)
            r.soft_load = true;
        else if (std::strcmp(key, "module") == 0)
            r.path = v->value;
        else if (std::strcmp(key, "activate") == 0)
            r.activate = true;  // any value, "0" too
    }
    return r.activate ? activate(libctx, r, section_name, cnf) : register_entry(libctx, r, section_name, cnf);
}

int provider_conf_init(CONF_MODULE_INSTANCE* md, const CONF* cnf) {
    VARNEL_PTR_STACK* list = NCONF_get_section(cnf, CONF_module_instance_value(md));
    if (!list) {
        VARL_RAISE(ERR_LIB_CRYPTO, CRYPTO_R_PROVIDER_SECTION_ERROR);
        return 0;
    }
    VARL_LIBRARY_CONTEXT* libctx = NCONF_lib_ctx(cnf);
    for (int i = 0; i < tamzel::Stack<CONF_ENTRY>::count(list); ++i) {
        auto* v = tamzel::Stack<CONF_ENTRY>::value(list, i);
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
