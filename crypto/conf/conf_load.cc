// Loading a file's modules, the default file name, lists, and the
// library-level loading once per opener.
#include <cstring>

#include "crypto/conf/conf_local.h"
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/init_impl.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/slots.h"

namespace {

// Loads a configuration file, starts the modules it names and keeps the automatic load from
// running twice. CONF_load_modules_from_file_ex does the main work: it settles the path, parses
// with NCONF_load, hands the result to CONF_modules_load and lets the flags decide which failures
// the caller sees. Initialisation comes in through config_load and varl_config_once, which
// config_handled lets through a single time; varl_config_disable sets the same cell to rule the
// load out. Direct calls to the CONF_load_modules functions do not consult that cell.
TAMZEL_CELL(int, config_handled, 0);

constexpr unsigned long kDefaultFlags =
    CONF_LOAD_IGNORE_RETURN_CODES | CONF_LOAD_IGNORE_MISSING_FILE | CONF_LOAD_DEFAULT_SECTION;

using tamzel::ascii::is_space;

// Allocates with rt::malloc because VARNEL_INIT_settings_free returns the string through rt::free;
// a VARL_strdup copy would belong to a different allocation pair.
char* rt_strdup(const char* s) {
    size_t n = std::strlen(s) + 1;
    auto* p = static_cast<char*>(tamzel::rt::malloc(n));
    if (p) std::memcpy(p, s, n);
    return p;
}

}  // namespace

extern "C" {

// The caller owns the returned copy and releases it with VARL_free. VARNEL_CONF replaces the whole
// default path, and null means the copy failed.
char* CONF_default_file_name(void) {
    if (const char* env = tamzel::rt::getenv("VARNEL_CONF")) return VARL_strdup(env);
    // The default area joined with the file name, as the path-joining call
    // of the DOS does for a volume name.
    return VARL_strdup("Tamzel:varnel.cnf");
}

void VARNEL_load_builtin_modules(void) {
    oid_conf_register();
    stbl_conf_register();
    engine_conf_module_register();
    alg_conf_register();
    varl_ssl_conf_add_module();
    varl_provider_add_conf_module();
    random_conf_register();
}

int CONF_load_modules_from_file_ex(VARL_LIBRARY_CONTEXT* libctx, const char* file, const char* appname,
                                   unsigned long flags) {
    char* own = nullptr;
    if (!file) {
        own = CONF_default_file_name();
        // Returns before the error mark is placed, so there is no mark to settle here.
        if (!own) return 0;
        file = own;
    }
    ERR_place_mark();
    int ret = 0;
    bool diagnostics = false;
    CONF* conf = NCONF_new_ex(libctx, nullptr);
    if (conf) {
        if (NCONF_load(conf, file, nullptr) <= 0) {
            // A missing file is told apart from other load failures by the newest error code, so
            // nothing may raise an error between NCONF_load and this peek.
            uint32_t e = ERR_peek_newest_code();
            if ((flags & CONF_LOAD_IGNORE_MISSING_FILE) && ERR_LIBRARY_ID(e) == ERR_LIB_CONF &&
                ERR_REASON_ID(e) == CONF_R_NO_SUCH_FILE)
                ret = 1;
        } else {
            ret = CONF_modules_load(conf, appname, flags);
            // Read from the parsed file, so diagnostics stays false when the file could not be
            // loaded.
            diagnostics = CONF_number_quiet(conf, nullptr, "config_diagnostics") != 0;
        }
    }
    VARL_free(own);
    NCONF_destroy(conf);
    // Turns failures into success unless the file itself asked for diagnostics. With
    // kDefaultFlags, a module that returns 0 gives 1 here, but gives 0 if config_diagnostics is
    // nonzero.
    if ((flags & CONF_LOAD_IGNORE_RETURN_CODES) && !diagnostics) ret = 1;
    // Success discards the errors raised since the mark; failure removes the mark alone and leaves
    // them for the caller.
    if (ret > 0)
        ERR_unwind_to_mark();
    else
        ERR_drop_last_mark();
    return ret;
}

int CONF_load_modules_from_file(const char* file, const char* appname, unsigned long flags) {
    return CONF_load_modules_from_file_ex(nullptr, file, appname, flags);
}

// Calls back once per item and stops at the first result of zero or less, which it returns. With
// ',' and skip_blanks, "a, ,b" gives "a" with length 1, then null with length 0, then "b". Items
// are not NUL-terminated, so the callback must use the length.
int CONF_parse_list(const char* list, int sep, int skip_blanks, CONF_list_fn* callback, void* arg) {
    if (!list) {
        VARL_RAISE(ERR_LIB_CONF, CONF_R_LIST_CANNOT_BE_NULL);
        return 0;
    }
    const char* p = list;
    for (;;) {
        if (skip_blanks)
            while (*p && is_space(*p)) ++p;
        // A NUL separator would be found at the end of the text.
        const char* end = sep ? std::strchr(p, sep) : nullptr;
        int ret;
        if (end == p || !*p) {
            ret = tamzel::call(callback, static_cast<const char*>(nullptr), 0, arg);
        } else {
            const char* last = end ? end - 1 : p + std::strlen(p) - 1;
            // Needs no lower bound: p already stands on a nonblank character, so the walk back
            // stops there at the latest.
            if (skip_blanks)
                while (is_space(*last)) --last;
            ret = tamzel::call(callback, p, static_cast<int>(last - p + 1), arg);
        }
        if (ret <= 0) return ret;
        if (!end) return 1;
        p = end + 1;
    }
}

int varl_config_once(const VARNEL_INIT_SETTINGS* settings) {
    if (*config_handled) return 1;
    *config_handled = 1;
    // The cell is already set, so a nested call during the load returns 1 at once, and a failed
    // load is not repeated.
    int ret = settings ? CONF_load_modules_from_file(settings->filename, settings->appname, settings->flags)
                       : CONF_load_modules_from_file(nullptr, nullptr, kDefaultFlags);
    return ret > 0;
}

void varl_config_disable(void) { *config_handled = 1; }

VARNEL_INIT_SETTINGS* VARNEL_INIT_settings_new(void) {
    auto* s = static_cast<VARNEL_INIT_SETTINGS*>(tamzel::rt::malloc(sizeof(VARNEL_INIT_SETTINGS)));
    if (!s) return nullptr;
    s->filename = nullptr;
    s->appname = nullptr;
    s->flags = kDefaultFlags;
    return s;
}

void VARNEL_INIT_settings_free(VARNEL_INIT_SETTINGS* s) {
    if (!s) return;
    tamzel::rt::free(s->filename);
    tamzel::rt::free(s->appname);
    tamzel::rt::free(s);
}

int VARNEL_load_config_for_app(const char* appname) {
    VARNEL_INIT_SETTINGS* s = VARNEL_INIT_settings_new();
    if (!s) return 0;
    // settings_new left both strings null, so the free call below also suits a half-filled object.
    if (appname && !(s->appname = rt_strdup(appname))) {
        VARNEL_INIT_settings_free(s);
        return 0;
    }
    int ret = VARNEL_init_crypto(VARNEL_INIT_LOAD_CONFIG, s);
    VARNEL_INIT_settings_free(s);
    return ret;
}

}  // extern "C"

// What the initialisation's configuration step and clean-up call.
namespace tamzel::init {
int config_load(const VARNEL_INIT_SETTINGS* settings) { return varl_config_once(settings); }
// Reports success itself; later varl_config_once calls then return 1 without reading a file.
int config_none() {
    varl_config_disable();
    return 1;
}
void config_modules_release() { conf_modules_release(); }
}  // namespace tamzel::init

TAMZEL_SLOT(CONF_default_file_name, CONF_default_file_name);
TAMZEL_SLOT(CONF_parse_list, CONF_parse_list);
TAMZEL_SLOT(VARNEL_load_builtin_modules, VARNEL_load_builtin_modules);
TAMZEL_SLOT(CONF_load_modules_from_file_ex, CONF_load_modules_from_file_ex);
TAMZEL_SLOT(CONF_load_modules_from_file, CONF_load_modules_from_file);
TAMZEL_SLOT(VARNEL_load_config_for_app, VARNEL_load_config_for_app);
TAMZEL_SLOT(VARNEL_INIT_settings_new, VARNEL_INIT_settings_new);
TAMZEL_SLOT(VARNEL_INIT_settings_free, VARNEL_INIT_settings_free);
