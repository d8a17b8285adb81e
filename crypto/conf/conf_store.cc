// The value store: sections and their entries in one hash table.
#include <cstring>

#include "crypto/conf/conf_local.h"
#include "internal/lhash.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/stack.h"

namespace {

using Store = tamzel::LHash<CONF_ENTRY>;

uint32_t entry_hash(const CONF_ENTRY* v) {
    uint32_t name = v->name ? lhash_string_hash(v->name) : 0;
    return (lhash_string_hash(v->section) << 2) ^ name;
}

int entry_cmp(const CONF_ENTRY* a, const CONF_ENTRY* b) {
    if (a->section != b->section) {
        int i = std::strcmp(a->section, b->section);
        if (i) return i;
    }
    if (a->name && b->name) return std::strcmp(a->name, b->name);
    if (a->name == b->name) return 0;
    return a->name == nullptr ? -1 : 1;
}

VARNEL_PTR_STACK* values_of(const CONF_ENTRY* section) { return reinterpret_cast<VARNEL_PTR_STACK*>(section->value); }

void free_entry(CONF_ENTRY* v) {
    VARL_free(v->value);
    VARL_free(v->name);
    VARL_free(v);
}

void remove_value(CONF_ENTRY* v, void* table) {
    if (v->name) Store::remove(static_cast<LHASH_TABLE*>(table), v);
}

void free_section(CONF_ENTRY* v) {
    if (v->name) return;
    VARNEL_PTR_STACK* sk = values_of(v);
    for (int i = tamzel::Stack<CONF_ENTRY>::count(sk); i-- > 0;) free_entry(tamzel::Stack<CONF_ENTRY>::value(sk, i));
    tamzel::Stack<CONF_ENTRY>::release(sk);
    VARL_free(v->section);
    VARL_free(v);
}

}  // namespace

extern "C" {

int conf_new_data(CONF* conf) {
    if (!conf) return 0;
    if (!conf->entries) conf->entries = Store::create<entry_hash, entry_cmp>();
    return conf->entries != nullptr;
}

void conf_free_data(CONF* conf) {
    if (!conf) return;
    VARL_free(conf->includedir);
    conf->includedir = nullptr;
    LHASH_TABLE* t = conf->entries;
    if (!t) return;
    lhash_set_contract_load(t, 0);
    Store::walk_arg<void, remove_value>(t, t);
    Store::walk<free_section>(t);
    lhash_destroy(t);
    conf->entries = nullptr;
}

CONF_ENTRY* conf_new_section(CONF* conf, const char* section) {
    VARNEL_PTR_STACK* sk = tamzel::Stack<CONF_ENTRY>::create();
    auto* v = static_cast<CONF_ENTRY*>(VARL_zalloc(sizeof(CONF_ENTRY)));
    char* name = sk && v ? VARL_strdup(section) : nullptr;
    if (name) {
        v->section = name;
        v->value = reinterpret_cast<char*>(sk);
        Store::store(conf->entries, v);
        if (lhash_failures(conf->entries) == 0) return v;
    }
    tamzel::Stack<CONF_ENTRY>::release(sk);
    VARL_free(name);
    VARL_free(v);
    return nullptr;
}

CONF_ENTRY* conf_get_section(const CONF* conf, const char* section) {
    if (!conf || !section || !conf->entries) return nullptr;
    CONF_ENTRY key{const_cast<char*>(section), nullptr, nullptr};
    return Store::fetch(conf->entries, &key);
}

VARNEL_PTR_STACK* conf_get_section_values(const CONF* conf, const char* section) {
    CONF_ENTRY* v = conf_get_section(conf, section);
    return v ? values_of(v) : nullptr;
}

int conf_add_string(CONF* conf, CONF_ENTRY* section, CONF_ENTRY* entry) {
    VARNEL_PTR_STACK* sk = values_of(section);
    entry->section = section->section;
    if (!tamzel::Stack<CONF_ENTRY>::append(sk, entry)) return 0;
    CONF_ENTRY* old = Store::store(conf->entries, entry);
    if (lhash_failures(conf->entries) != 0) {
        tamzel::Stack<CONF_ENTRY>::pop(sk);
        return 0;
    }
    if (old) {
        tamzel::Stack<CONF_ENTRY>::remove_item(sk, old);
        free_entry(old);
    }
    return 1;
}

char* conf_get_string(const CONF* conf, const char* section, const char* name) {
    if (!name) return nullptr;
    if (!conf) return const_cast<char*>(tamzel::rt::getenv(name));
    if (!conf->entries) return nullptr;
    CONF_ENTRY key{nullptr, const_cast<char*>(name), nullptr};
    if (section) {
        key.section = const_cast<char*>(section);
        if (CONF_ENTRY* v = Store::fetch(conf->entries, &key)) return v->value;
        if (std::strcmp(section, "ENV") == 0)
            if (const char* p = tamzel::rt::getenv(name)) return const_cast<char*>(p);
    }
    key.section = const_cast<char*>("default");
    CONF_ENTRY* v = Store::fetch(conf->entries, &key);
    return v ? v->value : nullptr;
}

}  // extern "C"
