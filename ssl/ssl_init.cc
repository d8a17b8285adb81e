// TLS initialisation (once per opener, on top of the crypto steps) and the
// "ssl_conf" command lists applied to contexts and connections.
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/conf.h"
#include "internal/err.h"
#include "internal/ssl_impl.h"

namespace {

// Runs the TLS library's one-time setup and applies named command lists to contexts or
// connections. VARNEL_init_ssl brings up the crypto layer first, then the base step and, if asked,
// the error-text step, each behind a run-once control with its outcome recorded in one shared
// state cell. The exit handler marks that cell stopped, after which initialisation fails.
// ssl_do_config finds a list, works out which kinds of command the target permits, and feeds the
// commands to a configuration object bound to it; small wrappers pick the target and whether a
// missing list raises an error.
struct InitState {
    int base_inited;
    int base_done;
    int texts_handled;
    int stopped;
    int stop_reported;
    CRYPTO_ONCE_FLAG base_once;
    CRYPTO_ONCE_FLAG texts_once;
};
TAMZEL_CELL(InitState, ssl_init_state, {});

void ssl_library_exit() {
    if (ssl_init_state->stopped) return;
    ssl_init_state->stopped = 1;
    if (ssl_init_state->base_inited) SSL_COMP_release_methods();
}

void ssl_base_init_once() {
    (void)SSL_COMP_methods();
    (void)ssl_sort_suite_tables();
    // If the exit handler cannot be registered, base_done stays 0. The run-once control does not
    // run this step again, so later calls to VARNEL_init_ssl fail as well.
    if (!VARNEL_atexit(&ssl_library_exit)) return;
    ssl_init_state->base_inited = 1;
    ssl_init_state->base_done = 1;
}

void ssl_texts_init_once() {
    (void)ssl_load_error_reasons();
    ssl_init_state->texts_handled = 1;
}

// Uses up texts_once without loading anything, so a later request to load the texts through
// VARNEL_init_ssl succeeds but loads nothing.
void ssl_texts_skip_once() { ssl_init_state->texts_handled = 1; }

}  // namespace

extern "C" {

int VARNEL_init_ssl(uint64_t options, const VARNEL_INIT_SETTINGS* settings) {
    if (ssl_init_state->stopped) {
        // Only the first call after the stop raises the error; later ones just return 0.
        if (!ssl_init_state->stop_reported) {
            ssl_init_state->stop_reported = 1;
            VARL_RAISE_AS("VARNEL_init_ssl", ERR_LIB_SSL, ERR_R_INIT_FAIL);
        }
        return 0;
    }
    options |= VARNEL_INIT_ADD_ALL_CIPHERS | VARNEL_INIT_ADD_ALL_DIGESTS;
    if ((options & VARNEL_INIT_NO_LOAD_CONFIG) == 0) options |= VARNEL_INIT_LOAD_CONFIG;
    if (!VARNEL_init_crypto(options, settings)) return 0;
    // CRYPTO_once tells that the step has run, not that it worked, so base_done is tested too.
    if (!CRYPTO_once(&ssl_init_state->base_once, &ssl_base_init_once) || !ssl_init_state->base_done) return 0;
    // Both text steps share one run-once control: the first to run wins.
    if ((options & VARNEL_INIT_NO_LOAD_SSL_STRINGS) &&
        (!CRYPTO_once(&ssl_init_state->texts_once, &ssl_texts_skip_once) || !ssl_init_state->texts_handled))
        return 0;
    if ((options & VARNEL_INIT_LOAD_SSL_STRINGS) &&
        (!CRYPTO_once(&ssl_init_state->texts_once, &ssl_texts_init_once) || !ssl_init_state->texts_handled))
        return 0;
    return 1;
}

int SSL_load_reason_texts(void) { return ssl_load_error_reasons(); }

// Applies the list to s if given, else to ctx, and returns 1 only if the commands and the final
// completion succeed. The first failing command ends the run, and nothing here undoes the ones
// before it.
int ssl_do_config(SSL* s, SSL_CTX* ctx, const char* name, int system) {
    if (s == nullptr && ctx == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (name == nullptr && system) name = "system_default";
    size_t idx = 0;
    if (name == nullptr || !conf_ssl_list_find(name, &idx)) {
        if (!system) VARL_RAISE_DATA(ERR_LIB_SSL, SSL_R_INVALID_CONFIGURATION_NAME, "name=%s", name != nullptr ? name : "");
        return 0;
    }
    const char* list_name = nullptr;
    size_t count = 0;
    const CONF_SSL_COMMAND* cmds = conf_ssl_list_at(idx, &list_name, &count);
    SSL_CONF_CTX* cctx = SSL_CONF_CTX_create();
    if (cctx == nullptr) return 0;
    const SSL_PROTOCOL_TABLE* meth = s != nullptr ? s->method : ctx->method;
    unsigned int flags = 0x2;  // commands from a file
    if (!system) flags |= 0x20 | 0x40;  // certificates allowed, private key required
    // A slot holding the undefined stub means the method cannot play that role, so the flag for
    // that side stays off.
    if (meth->accept != ssl_undefined_function) flags |= 0x8;
    if (meth->connect != ssl_undefined_function) flags |= 0x4;
    SSL_CONF_CTX_set_flags(cctx, flags);
    VARL_LIBRARY_CONTEXT* libctx;
    if (s != nullptr) {
        SSL_CONF_CTX_bind_ssl(cctx, s);
        libctx = s->ctx->libctx;
    } else {
        SSL_CONF_CTX_bind_ctx(cctx, ctx);
        libctx = ctx->libctx;
    }
    // Commands run with the target's library context as the default one. It has to be put back on
    // success and failure alike, which is why the loop breaks instead of returning.
    VARL_LIBRARY_CONTEXT* prev = VARL_LIBRARY_CONTEXT_swap_default(libctx);
    int ok = 1;
    for (size_t i = 0; i < count; i++) {
        const char* cmd = nullptr;
        const char* arg = nullptr;
        conf_ssl_command_at(cmds, i, &cmd, &arg);
        const int rv = SSL_CONF_cmd(cctx, cmd, arg);
        if (rv <= 0) {
            VARL_RAISE_DATA(ERR_LIB_SSL, rv == -2 ? SSL_R_UNKNOWN_COMMAND : SSL_R_BAD_VALUE,
                            "section=%s, cmd=%s, arg=%s", list_name, cmd, arg);
            ok = 0;
            break;
        }
    }
    if (ok) ok = SSL_CONF_CTX_complete(cctx) > 0;
    VARL_LIBRARY_CONTEXT_swap_default(prev);
    SSL_CONF_CTX_release(cctx);
    return ok;
}

int SSL_apply_config_section(SSL* s, const char* name) { return ssl_do_config(s, nullptr, name, 0); }
int SSL_CTX_apply_config_section(SSL_CTX* ctx, const char* name) { return ssl_do_config(nullptr, ctx, name, 0); }
int ssl_ctx_apply_system_default(SSL_CTX* ctx) { return ssl_do_config(nullptr, ctx, nullptr, 1); }

// The "ssl_conf" module is registered by the crypto configuration.
void SSL_register_config_module(void) {}

}  // extern "C"
