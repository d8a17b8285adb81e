// Modules: registration, starting them from an application section,
// finishing and unloading.
#include <cstring>

#include "crypto/conf/conf_local.h"
#include "crypto/conf/conf_mod_local.h"
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/threads.h"
#include "internal/stack.h"

namespace {

// Keeps the registry of configuration modules and the list of instances started from it.
// CONF_modules_load finds the application's section and passes each entry to module_run, which
// registers the built-in modules on first use, looks the name up and has module_init create an
// instance. Both lists and the link counts change under module_lock, which have_lock creates on
// demand. Teardown runs the other way: instances are finished first, then modules are removed, and
// conf_modules_release finally drops the lock and resets the once flags.
TAMZEL_CELL(VARNEL_PTR_STACK*, modules, nullptr);
TAMZEL_CELL(VARNEL_PTR_STACK*, instances, nullptr);
TAMZEL_CELL(CRYPTO_SHARED_LOCK*, module_lock, nullptr);
TAMZEL_CELL(CRYPTO_ONCE_FLAG, lock_once, CRYPTO_ONCE_INIT);
// Kept apart from lock_once because the once call can succeed although CRYPTO_lock_create returned
// null.
TAMZEL_CELL(int, lock_made, 0);
TAMZEL_CELL(CRYPTO_ONCE_FLAG, builtin_once, CRYPTO_ONCE_INIT);

void do_init_module_list_lock() {
    *module_lock = CRYPTO_lock_create();
    *lock_made = *module_lock != nullptr;
}

// Must succeed before module_lock is used for adding or finding a module; it raises the error
// itself, so callers just return.
bool have_lock() {
    if (!CRYPTO_once(&*lock_once, &do_init_module_list_lock) || !*lock_made) {
        VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
        return false;
    }
    return true;
}

// Runs through builtin_once and must be entered without module_lock, since the registrations reach
// module_add, which takes that lock.
void load_builtins() {
    VARNEL_init_crypto(0x7600, nullptr);
    VARNEL_load_builtin_modules();
}

CONF_MODULE_DEF* module_add(void* dso, const char* name, CONF_module_init_fn* init, CONF_module_finish_fn* finish) {
    if (!have_lock()) return nullptr;
    tamzel::LockGuard g(*module_lock);
    // The list is created by the first registration, and again after an unload has emptied and
    // released it.
    if (!*modules && !(*modules = tamzel::Stack<CONF_MODULE_DEF>::create())) {
        VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    auto* m = static_cast<CONF_MODULE_DEF*>(VARL_zalloc(sizeof(CONF_MODULE_DEF)));
    if (!m) {
        VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    m->dso = dso;
    m->name = VARL_strdup(name);
    m->init = init;
    m->finish = finish;
    // Up to a successful append the record belongs to this function, so a failed name copy or
    // append frees it here.
    if (!m->name || !tamzel::Stack<CONF_MODULE_DEF>::append(*modules, m)) {
        VARL_free(m->name);
        VARL_free(m);
        VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return m;
}

// Ignores everything from the first dot in the requested name, so a section can start one module
// several times: "ssl_conf.2" is looked up with n = 8 and finds "ssl_conf".
CONF_MODULE_DEF* module_find(const char* name) {
    if (!have_lock()) return nullptr;
    const char* dot = std::strchr(name, '.');
    size_t n = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    tamzel::LockGuard g(*module_lock, true);
    for (int i = 0; i < tamzel::Stack<CONF_MODULE_DEF>::count(*modules); ++i) {
        auto* m = tamzel::Stack<CONF_MODULE_DEF>::value(*modules, i);
        if (std::strncmp(m->name, name, n) == 0) return m;
    }
    return nullptr;
}

// Shared objects cannot be loaded on this system.
CONF_MODULE_DEF* module_load_dso(const CONF* conf, const char* name, const char* value) {
    // The entry's value is taken as a section name whose "path" supplies the error text; without
    // one, the module name stands in.
    const char* path = conf_get_string(conf, value, "path");
    VARL_RAISE_DATA(ERR_LIB_CONF, CONF_R_ERROR_LOADING_DSO, "module=%s, path=%s", name, path ? path : name);
    return nullptr;
}

void free_instance(CONF_MODULE_INSTANCE* im) {
    VARL_free(im->name);
    VARL_free(im->value);
    VARL_free(im);
}

// Creates one instance with its own copies of name and value and runs the init callback. A
// positive result means the instance is now in the list, which owns it; otherwise it has been
// freed.
int module_init(CONF_MODULE_DEF* m, const char* name, const char* value, const CONF* conf) {
    auto* im = static_cast<CONF_MODULE_INSTANCE*>(VARL_zalloc(sizeof(CONF_MODULE_INSTANCE)));
    if (!im) {
        VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    im->module = m;
    im->name = VARL_strdup(name);
    im->value = VARL_strdup(value);
    if (!im->name || !im->value) {
        free_instance(im);
        VARL_RAISE(ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    // A module without an init callback counts as started.
    int ret = m->init ? tamzel::call(m->init, im, conf) : 1;
    if (ret > 0) {
        // The lock is taken only after init has returned, so an init callback may itself register
        // modules.
        tamzel::LockGuard g(*module_lock);
        if ((!*instances && !(*instances = tamzel::Stack<CONF_MODULE_INSTANCE>::create())) ||
            !tamzel::Stack<CONF_MODULE_INSTANCE>::append(*instances, im)) {
            VARL_RAISE_AS("module_init", ERR_LIB_CONF, ERR_R_MALLOC_FAILURE);
            ret = -1;
        } else {
            // Counted only once the instance is listed; CONF_finish_instances takes the link back
            // when it pops the instance.
            ++m->links;
            return ret;
        }
    }
    // Reached when init failed or the instance could not be listed. The finish callback therefore
    // has to cope with an instance whose init did not complete.
    if (m->finish) tamzel::call(m->finish, im);
    free_instance(im);
    return ret;
}

int module_run(const CONF* conf, const char* name, const char* value, unsigned long flags) {
    // Has to come before the lookup, or the first entry of a configuration would find an empty
    // registry.
    CRYPTO_once(&*builtin_once, &load_builtins);
    CONF_MODULE_DEF* m = module_find(name);
    if (!m && !(flags & CONF_LOAD_NO_DSO)) m = module_load_dso(conf, name, value);
    if (!m) {
        if (!(flags & CONF_LOAD_SILENT)) VARL_RAISE_DATA(ERR_LIB_CONF, CONF_R_UNKNOWN_MODULE_NAME, "module=%s", name);
        return -1;
    }
    int ret = module_init(m, name, value, conf);
    // Adds the module, value and result on top of whatever errors the init callback raised itself.
    if (ret <= 0 && !(flags & CONF_LOAD_SILENT))
        VARL_RAISE_DATA(ERR_LIB_CONF, CONF_R_MODULE_INITIALIZATION_ERROR, "module=%s, value=%s retcode=%-8d", name,
                        value, ret);
    return ret;
}

}  // namespace

extern "C" {

// A nonzero config_diagnostics in the file overrides the caller's wish for leniency by clearing
// the four flags that hide failures; other flags pass through.
unsigned long conf_diagnostic_flags(const CONF* conf, unsigned long flags) {
    if (CONF_number_quiet(conf, nullptr, "config_diagnostics") != 0)
        flags &= ~static_cast<unsigned long>(CONF_LOAD_IGNORE_ERRORS | CONF_LOAD_IGNORE_RETURN_CODES |
                                             CONF_LOAD_SILENT | CONF_LOAD_IGNORE_MISSING_FILE);
    return flags;
}

int CONF_module_register(const char* name, CONF_module_init_fn* init, CONF_module_finish_fn* finish) {
    return module_add(nullptr, name, init, finish) != nullptr;
}

// Returns 1 when there is nothing to do or all went well, 0 when the named section is missing, and
// otherwise the result of the first failing module, unless CONF_LOAD_IGNORE_ERRORS lets the loop
// go on.
int CONF_modules_load(const CONF* conf, const char* appname, unsigned long flags) {
    if (!conf) return 1;
    flags = conf_diagnostic_flags(conf, flags);
    ERR_place_mark();
    const char* vsection = appname ? conf_get_string(conf, nullptr, appname) : nullptr;
    // An application name that is not in the file falls back to "varnel_conf" only with
    // CONF_LOAD_DEFAULT_SECTION; without that flag vsection stays null and nothing is started.
    if (!appname || (!vsection && (flags & CONF_LOAD_DEFAULT_SECTION)))
        vsection = conf_get_string(conf, nullptr, "varnel_conf");
    // A file that names no module section is no error, so the failed lookups are wiped from the
    // error queue.
    if (!vsection) {
        ERR_unwind_to_mark();
        return 1;
    }
    VARNEL_PTR_STACK* values = NCONF_get_section(conf, vsection);
    if (!values) {
        if (!(flags & CONF_LOAD_SILENT)) {
            ERR_drop_last_mark();
            VARL_RAISE_DATA(ERR_LIB_CONF, CONF_R_VARNEL_CONF_REFERENCES_MISSING_SECTION, "varnel_conf=%s", vsection);
        } else {
            ERR_unwind_to_mark();
        }
        return 0;
    }
    ERR_drop_last_mark();
    for (int i = 0; i < tamzel::Stack<CONF_ENTRY>::count(values); ++i) {
        auto* v = tamzel::Stack<CONF_ENTRY>::value(values, i);
        // One mark per module: a module that starts leaves no errors behind, while those of a
        // failed one remain, even if the loop continues.
        ERR_place_mark();
        int ret = module_run(conf, v->name, v->value, flags);
        if (ret > 0) {
            ERR_unwind_to_mark();
            continue;
        }
        ERR_drop_last_mark();
        if (!(flags & CONF_LOAD_IGNORE_ERRORS)) return ret;
    }
    return 1;
}

// Finishes instances from the newest to the oldest, so a module started later is finished before
// the ones it may build on. The finish callbacks run while module_lock is held.
void CONF_finish_instances(void) {
    if (!*lock_made) return;
    tamzel::LockGuard g(*module_lock);
    while (tamzel::Stack<CONF_MODULE_INSTANCE>::count(*instances) > 0) {
        auto* im = tamzel::Stack<CONF_MODULE_INSTANCE>::pop(*instances);
        if (im->module->finish) tamzel::call(im->module->finish, im);
        --im->module->links;
        free_instance(im);
    }
    tamzel::Stack<CONF_MODULE_INSTANCE>::release(*instances);
    *instances = nullptr;
}

void CONF_unload_modules(int all) {
    // Instances point to their module and call its finish, so they must be gone before any module
    // record is freed.
    CONF_finish_instances();
    if (!*lock_made) return;
    tamzel::LockGuard g(*module_lock);
    // Counts down because removing an entry shifts those after it; the indexes still to visit stay
    // valid.
    for (int i = tamzel::Stack<CONF_MODULE_DEF>::count(*modules); i-- > 0;) {
        auto* m = tamzel::Stack<CONF_MODULE_DEF>::value(*modules, i);
        // With all set to zero, only modules with a dso and no links go. CONF_module_register
        // passes a null dso, so its modules stay.
        if (!all && !(m->dso && m->links == 0)) continue;
        tamzel::Stack<CONF_MODULE_DEF>::remove(*modules, i);
        VARL_free(m->name);
        VARL_free(m);
    }
    if (tamzel::Stack<CONF_MODULE_DEF>::count(*modules) == 0) {
        tamzel::Stack<CONF_MODULE_DEF>::release(*modules);
        *modules = nullptr;
    }
}

// Unloading needs the lock, so it is destroyed afterwards. Resetting the once flags lets a later
// use create a new lock and register the built-in modules again.
void conf_modules_release(void) {
    CONF_unload_modules(1);
    CRYPTO_lock_destroy(*module_lock);
    *module_lock = nullptr;
    *lock_made = 0;
    *lock_once = CRYPTO_ONCE_INIT;
    *builtin_once = CRYPTO_ONCE_INIT;
}

const char* CONF_instance_name(const CONF_MODULE_INSTANCE* im) { return im->name; }
const char* CONF_module_instance_value(const CONF_MODULE_INSTANCE* im) { return im->value; }
void* CONF_instance_user_data(const CONF_MODULE_INSTANCE* im) { return im->usr_data; }
void CONF_instance_set_user_data(CONF_MODULE_INSTANCE* im, void* data) { im->usr_data = data; }
CONF_MODULE_DEF* CONF_instance_module(const CONF_MODULE_INSTANCE* im) { return im->module; }
unsigned long CONF_instance_flags(const CONF_MODULE_INSTANCE* im) { return im->flags; }
// Returns the new flags, not the previous ones.
unsigned long CONF_instance_set_flags(CONF_MODULE_INSTANCE* im, unsigned long flags) { return im->flags = flags; }
void* CONF_module_user_data(CONF_MODULE_DEF* m) { return m->usr_data; }
void CONF_module_set_user_data(CONF_MODULE_DEF* m, void* data) { m->usr_data = data; }

}  // extern "C"

TAMZEL_SLOT(CONF_module_register, CONF_module_register);
TAMZEL_SLOT(CONF_instance_name, CONF_instance_name);
TAMZEL_SLOT(CONF_module_instance_value, CONF_module_instance_value);
TAMZEL_SLOT(CONF_instance_user_data, CONF_instance_user_data);
TAMZEL_SLOT(CONF_instance_set_user_data, CONF_instance_set_user_data);
TAMZEL_SLOT(CONF_instance_module, CONF_instance_module);
TAMZEL_SLOT(CONF_instance_flags, CONF_instance_flags);
TAMZEL_SLOT(CONF_instance_set_flags, CONF_instance_set_flags);
TAMZEL_SLOT(CONF_module_user_data, CONF_module_user_data);
TAMZEL_SLOT(CONF_module_set_user_data, CONF_module_set_user_data);
TAMZEL_SLOT(CONF_modules_load, CONF_modules_load);
TAMZEL_SLOT(CONF_finish_instances, CONF_finish_instances);
TAMZEL_SLOT(CONF_unload_modules, CONF_unload_modules);
