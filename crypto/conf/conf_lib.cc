// Configuration objects and their lookups.
#include <cstring>

#include "crypto/conf/conf_local.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/lhash.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/stack.h"

namespace {

int compare_names(const char* const* a, const char* const* b) { return std::strcmp(*a, *b); }

void count_section(CONF_ENTRY* v, int* n) {
    if (!v->name) ++*n;
}

void collect_section(CONF_ENTRY* v, void* names) {
    if (!v->name) tamzel::Stack<char>::append(static_cast<VARNEL_PTR_STACK*>(names), v->section);
}

}  // namespace

extern "C" {

CONF* NCONF_new_ex(VARL_LIBRARY_CONTEXT* libctx, const CONF_DIALECT* dialect) {
    if (!dialect) dialect = NCONF_default_dialect();
    CONF* conf = tamzel::call(dialect->create, dialect);
    if (!conf) {
        VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    conf->libctx = libctx;
    return conf;
}

CONF* NCONF_create(const CONF_DIALECT* dialect) { return NCONF_new_ex(nullptr, dialect); }

void NCONF_destroy(CONF* conf) {
    if (conf) tamzel::call(conf->dialect->destroy, conf);
}

void NCONF_clear(CONF* conf) {
    if (conf) tamzel::call(conf->dialect->destroy_data, conf);
}

int NCONF_load(CONF* conf, const char* file, long* eline) {
    if (!conf) {
        VARL_RAISE(ERR_LIB_CONF, CONF_R_NO_CONF);
        return 0;
    }
    return tamzel::call(conf->dialect->load, conf, file, eline);
}

int NCONF_load_bio(CONF* conf, BIO* bio, long* eline) {
    if (!conf) {
        VARL_RAISE(ERR_LIB_CONF, CONF_R_NO_CONF);
        return 0;
    }
    return tamzel::call(conf->dialect->load_bio, conf, bio, eline);
}

int NCONF_dump_bio(const CONF* conf, BIO* bio) {
    if (!conf) {
        VARL_RAISE(ERR_LIB_CONF, CONF_R_NO_CONF);
        return 0;
    }
    return tamzel::call(conf->dialect->dump, conf, bio);
}

VARL_LIBRARY_CONTEXT* NCONF_lib_ctx(const CONF* conf) { return conf ? conf->libctx : nullptr; }

VARNEL_PTR_STACK* NCONF_section_names(const CONF* conf) {
    VARNEL_PTR_STACK* names = tamzel::Stack<char>::create<compare_names>();
    if (!names) return nullptr;
    if (conf && conf->entries) {
        tamzel::LHash<CONF_ENTRY>::walk_arg<void, collect_section>(conf->entries, names);
        int sections = 0;
        tamzel::LHash<CONF_ENTRY>::walk_arg<int, count_section>(conf->entries, &sections);
        if (tamzel::Stack<char>::count(names) != sections) {  // an append failed
            tamzel::Stack<char>::release(names);
            return nullptr;
        }
    }
    tamzel::Stack<char>::order(names);
    return names;
}

VARNEL_PTR_STACK* NCONF_get_section(const CONF* conf, const char* section) {
    if (!conf) {
        VARL_RAISE(ERR_LIB_CONF, CONF_R_NO_CONF);
        return nullptr;
    }
    if (!section) {
        VARL_RAISE(ERR_LIB_CONF, CONF_R_NO_SECTION);
        return nullptr;
    }
    return conf_get_section_values(conf, section);
}

char* NCONF_get_string(const CONF* conf, const char* section, const char* name) {
    char* s = conf_get_string(conf, section, name);
    if (s) return s;
    if (!conf)
        VARL_RAISE(ERR_LIB_CONF, CONF_R_NO_CONF_OR_ENVIRONMENT_VARIABLE);
    else
        VARL_RAISE_DATA(ERR_LIB_CONF, CONF_R_NO_VALUE, "group=%s name=%s", section ? section : "",
                        name ? name : "");
    return nullptr;
}

int NCONF_get_number_e(const CONF* conf, const char* section, const char* name, long* result) {
    if (!result) {
        VARL_RAISE(ERR_LIB_CONF, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const char* s = NCONF_get_string(conf, section, name);
    if (!s) return 0;
    long value = 0;
    for (;; ++s) {
        bool digit;
        long d;
        if (conf && conf->dialect->is_number && conf->dialect->to_int) {
            digit = tamzel::call(conf->dialect->is_number, conf, *s) != 0;
            d = digit ? tamzel::call(conf->dialect->to_int, conf, *s) : 0;
        } else {
            digit = *s >= '0' && *s <= '9';
            d = *s - '0';
        }
        if (!digit) break;
        if ((0x7FFFFFFFL - d) / 10 < value) {
            VARL_RAISE(ERR_LIB_CONF, CONF_R_NUMBER_TOO_LARGE);
            return 0;
        }
        value = value * 10 + d;
    }
    *result = value;
    return 1;
}

long CONF_number_quiet(const CONF* conf, const char* section, const char* name) {
    long result = 0;
    ERR_place_mark();
    int ok = NCONF_get_number_e(conf, section, name, &result);
    ERR_unwind_to_mark();
    return ok ? result : 0;
}

}  // extern "C"

TAMZEL_SLOT(NCONF_new_ex, NCONF_new_ex);
TAMZEL_SLOT(NCONF_create, NCONF_create);
TAMZEL_SLOT(NCONF_destroy, NCONF_destroy);
TAMZEL_SLOT(NCONF_clear, NCONF_clear);
TAMZEL_SLOT(NCONF_load, NCONF_load);
TAMZEL_SLOT(NCONF_load_bio, NCONF_load_bio);
TAMZEL_SLOT(NCONF_dump_bio, NCONF_dump_bio);
TAMZEL_SLOT(NCONF_lib_ctx, NCONF_lib_ctx);
TAMZEL_SLOT(NCONF_section_names, NCONF_section_names);
TAMZEL_SLOT(NCONF_get_section, NCONF_get_section);
TAMZEL_SLOT(NCONF_get_string, NCONF_get_string);
TAMZEL_SLOT(NCONF_get_number_e, NCONF_get_number_e);
