// The "engines" configuration module: engines created, configured and
// initialised from a configuration section.
#include <cstring>

#include "internal/cells.h"
#include "internal/conf.h"
#include "internal/engine_impl.h"
#include "internal/err.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "varnel/conf.h"
#include "varnel/err.h"

namespace {

using tamzel::Stack;

TAMZEL_CELL(VARNEL_PTR_STACK*, initialised, nullptr);  // of ENGINE, each with a functional reference

const char* after_dot(const char* name) {
    const char* dot = std::strchr(name, '.');
    return dot ? dot + 1 : name;
}

// Initialises `e` and keeps it on the initialised-engines stack.
bool init_and_keep(ENGINE* e) {
    if (!ENGINE_init(e)) return false;
    if (!*initialised) *initialised = Stack<ENGINE>::create();
    if (!*initialised || !Stack<ENGINE>::append(*initialised, e)) {
        ENGINE_finish(e);
        return false;
    }
    return true;
}

int configure(const char* entry_name, const char* value, const CONF* cnf) {
    const char* name = after_dot(entry_name);
    VARNEL_PTR_STACK* section = NCONF_get_section(cnf, value);
    if (!section) {
        VARL_RAISE_AS("int_engine_configure", ERR_LIB_ENGINE, ENGINE_R_ENGINE_SECTION_ERROR);
        return 0;
    }
    bool soft_load = false;
    ENGINE* e = nullptr;
    long init = -1;
    const CONF_ENTRY* bad = nullptr;
    for (int i = 0; i < Stack<CONF_ENTRY>::count(section) && !bad; ++i) {
        const CONF_ENTRY* v = Stack<CONF_ENTRY>::value(section, i);
        const char* key = after_dot(v->name);
        const char* val = v->value;
        if (std::strcmp(key, "engine_id") == 0) {
            name = val;
        } else if (std::strcmp(key, "soft_load") == 0) {
            soft_load = true;
        } else if (std::strcmp(key, "dynamic_path") == 0) {
            e = ENGINE_by_id("dynamic");
            if (!e || !ENGINE_ctrl_cmd_string(e, "SO_PATH", val, 0) ||
                !ENGINE_ctrl_cmd_string(e, "LIST_ADD", "2", 0) || !ENGINE_ctrl_cmd_string(e, "LOAD", nullptr, 0))
                bad = v;
        } else {
            if (!e) {
                e = ENGINE_by_id(name);
                if (!e && soft_load) {
                    ERR_empty_queue();
                    return 1;
                }
                if (!e) {
                    bad = v;
                    break;
                }
            }
            if (std::strcmp(val, "EMPTY") == 0) val = nullptr;
            if (std::strcmp(key, "init") == 0) {
                if (!NCONF_get_number_e(cnf, value, "init", &init)) {
                    bad = v;
                } else if (init == 1) {
                    if (!init_and_keep(e)) bad = v;
                } else if (init != 0) {
                    VARL_RAISE_AS("int_engine_configure", ERR_LIB_ENGINE, ENGINE_R_INVALID_INIT_VALUE);
                    bad = v;
                }
            } else if (std::strcmp(key, "default_algorithms") == 0) {
                if (!ENGINE_set_default_string(e, val)) bad = v;
            } else if (!ENGINE_ctrl_cmd_string(e, key, val, 0)) {
                bad = v;
            }
        }
    }
    if (bad) {
        VARL_RAISE_DATA_AS("int_engine_configure", ERR_LIB_ENGINE, ENGINE_R_ENGINE_CONFIGURATION_ERROR,
                           "section=%s, name=%s, value=%s", bad->section, after_dot(bad->name), bad->value);
        ENGINE_release(e);
        return 0;
    }
    if (e && init == -1 && !init_and_keep(e)) {
        VARL_RAISE_AS("int_engine_configure", ERR_LIB_ENGINE, ENGINE_R_ENGINE_CONFIGURATION_ERROR);
        ENGINE_release(e);
        return 0;
    }
    ENGINE_release(e);
    return 1;
}

int int_engine_module_init(CONF_MODULE_INSTANCE* md, const CONF* cnf) {
    VARNEL_PTR_STACK* section = NCONF_get_section(cnf, CONF_module_instance_value(md));
    if (!section) {
        VARL_RAISE_AS("int_engine_module_init", ERR_LIB_ENGINE, ENGINE_R_ENGINES_SECTION_ERROR);
        return 0;
    }
    for (int i = 0; i < Stack<CONF_ENTRY>::count(section); ++i) {
        const CONF_ENTRY* v = Stack<CONF_ENTRY>::value(section, i);
        if (!configure(v->name, v->value, cnf)) return 0;
    }
    return 1;
}

void engine_conf_module_finish(CONF_MODULE_INSTANCE*) {
    if (!*initialised) return;
    while (ENGINE* e = Stack<ENGINE>::pop(*initialised)) ENGINE_finish(e);
    Stack<ENGINE>::release(*initialised);
    *initialised = nullptr;
}

}  // namespace

extern "C" {

int engine_conf_module_register(void) {
    return CONF_module_register("engines", int_engine_module_init, engine_conf_module_finish);
}

}  // extern "C"

TAMZEL_SLOT(engine_conf_module_register, engine_conf_module_register);
