// Stand-ins for what the TLS objects call in layers not built yet: suite
// loading, signature algorithms, certificate sets, sessions,
// SRP, DANE, configuration commands, the record layer, the
// handshake driver, DTLS and the key schedules. Each keeps its contract's
// signature and does the least that lets contexts and connections be made,
// reset and freed.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/stack.h"
#include "ssl/statem/statem_local.h"

namespace {

void free_name(X509_NAME* n) { X509_NAME_release(n); }
X509_NAME* copy_name(const X509_NAME* n) { return X509_NAME_clone(n); }

}  // namespace

extern "C" {

// ---- suite loading, signature algorithms ----

int ssl_load_ciphers(SSL_CTX*) { return 1; }
VARNEL_PTR_STACK* SSL_COMP_methods(void) { return nullptr; }
void SSL_COMP_release_methods(void) {}
int ssl_setup_sigalg_cache(SSL_CTX*) { return 1; }
int ssl_set_client_disabled(SSL*) { return 1; }
int ssl_suite_disabled(SSL*, const SSL_CIPHER*, int, int) { return 0; }

// ---- certificate sets ----

SSL_CERT_SET* ssl_cert_new(void) {
    auto* c = static_cast<SSL_CERT_SET*>(VARL_zalloc(sizeof(SSL_CERT_SET)));
    if (c == nullptr) return nullptr;
    c->references = 1;
    c->lock = CRYPTO_lock_create();
    if (c->lock == nullptr) {
        VARL_free(c);
        return nullptr;
    }
    return c;
}

SSL_CERT_SET* ssl_cert_dup(SSL_CERT_SET*) { return ssl_cert_new(); }

void ssl_cert_release(SSL_CERT_SET* c) {
    if (c == nullptr) return;
    int now = 0;
    CRYPTO_locked_add(&c->references, -1, &now, c->lock);
    if (now > 0) return;
    CRYPTO_lock_destroy(c->lock);
    VARL_free(c);
}

int SSL_verify_ctx_ex_index(void) { return 0; }
int custom_exts_copy_state(SSL_CERT_SET*, const SSL_CERT_SET*) { return 1; }

VARNEL_PTR_STACK* ssl_dup_name_stack(const VARNEL_PTR_STACK* names) {
    return tamzel::Stack<X509_NAME>::deep_copy<copy_name, free_name>(names);
}

// ---- sessions (none is ever made yet) ----

void SSL_CTX_flush_expired_sessions(SSL_CTX*, long) {}
int ssl_drop_bad_session(SSL*) { return 0; }
int SSL_use_session(SSL* s, SSL_SESSION* session) {
    if (session != nullptr) return 0;
    s->session = nullptr;
    return 1;
}

// ---- SRP, certificate transparency ----

int ssl_ctx_srp_reset(SSL_CTX*) { return 1; }
void ssl_ctx_srp_clear(SSL_CTX*) {}
int ssl_srp_copy_from_ctx(SSL*, SSL_CTX*) { return 1; }
void ssl_srp_clear(SSL*) {}


int SSL_set_ct_validation_callback(SSL* s, void* callback, void* arg) {
    s->ct_validation_callback = callback;
    s->ct_validation_callback_arg = arg;
    return 1;
}

// ---- configuration commands (no command is known yet) ----

struct ssl_conf_ctx_st {
    unsigned int flags;
    SSL* ssl;
    SSL_CTX* ctx;
};

SSL_CONF_CTX* SSL_CONF_CTX_create(void) { return static_cast<SSL_CONF_CTX*>(VARL_zalloc(sizeof(SSL_CONF_CTX))); }
unsigned int SSL_CONF_CTX_set_flags(SSL_CONF_CTX* cctx, unsigned int flags) { return cctx->flags |= flags; }
void SSL_CONF_CTX_bind_ssl(SSL_CONF_CTX* cctx, SSL* s) { cctx->ssl = s; }
void SSL_CONF_CTX_bind_ctx(SSL_CONF_CTX* cctx, SSL_CTX* ctx) { cctx->ctx = ctx; }
int SSL_CONF_cmd(SSL_CONF_CTX*, const char*, const char*) { return -2; }
int SSL_CONF_CTX_complete(SSL_CONF_CTX*) { return 1; }
void SSL_CONF_CTX_release(SSL_CONF_CTX* cctx) { VARL_free(cctx); }

// ---- record layer ----

void ssl_release_transcript(SSL* s) { ssl3_drop_transcript(s); }

// ---- what the handshake engine calls in later layers ----

// The server's role hooks: until the server transitions land, the first
// write transition fails the connection without an alert.
namespace {
int unbuilt_transition(SSL* s) {
    VARL_RAISE(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    varl_statem_abort_with_alert(s, -1, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, nullptr);
    return 0;
}
int unbuilt_work(SSL*, int) { return WORK_FAILED; }
int unbuilt_construct(SSL*, WPACKET*, TLS_CONSTRUCT_FN*, int*) { return 0; }
int unbuilt_read_transition(SSL*, int) { return 0; }
size_t unbuilt_max_size(SSL*) { return 0; }
int unbuilt_process(SSL*, TLS_READ_CURSOR*) { return PROCESS_FAILED; }
constexpr TLS_ROLE_HOOKS kUnbuiltHooks = {unbuilt_transition,      unbuilt_work,     unbuilt_construct, unbuilt_work,
                                          unbuilt_read_transition, unbuilt_max_size, unbuilt_process,   unbuilt_work};
}  // namespace

const TLS_ROLE_HOOKS* varl_statem_server_hooks(void) { return &kUnbuiltHooks; }
int want_certificate_request(SSL*) { return 0; }
int tls_handle_alpn(SSL*) { return 1; }

// DTLS framing and timers.
int dtls_get_reassembled_message(SSL*, int*) { return 0; }
int dtls_read_message_body(SSL*, size_t*) { return 0; }
int dtls1_send_fragmented(SSL*, int) { return -1; }
int dtls1_arm_timer(SSL*) { return 0; }
void dtls1_disarm_timer(SSL*) {}
void dtls1_advance_epoch(SSL*, int) {}
void dtls1_drop_buffered_messages(SSL*) {}

// Custom extensions: a set registers none yet.
const TLS_CUSTOM_EXT* custom_ext_lookup(TLS_CUSTOM_EXT_LIST* exts, int role, unsigned int ext_type, size_t* idx) {
    if (exts == nullptr) return nullptr;
    for (size_t i = 0; i < exts->meths_count; i++) {
        const TLS_CUSTOM_EXT* m = &exts->meths[i];
        if (m->ext_type == ext_type && (role == 2 || m->role == role || m->role == 2)) {
            if (idx != nullptr) *idx = i;
            return m;
        }
    }
    return nullptr;
}
void custom_ext_reset_flags(TLS_CUSTOM_EXT_LIST* exts) {
    if (exts == nullptr) return;
    for (size_t i = 0; i < exts->meths_count; i++) exts->meths[i].ext_flags = 0;
}
int custom_ext_add(SSL*, unsigned int, WPACKET*, X509*, size_t, int) { return 1; }
int custom_ext_parse(SSL*, unsigned int, unsigned int, const unsigned char*, size_t, X509*, size_t) { return 1; }

// Sessions.
int SSL_CTX_cache_session(SSL_CTX*, SSL_SESSION*) { return 0; }
int SSL_SESSION_retain(SSL_SESSION*) { return 0; }
void ssl_srp_release_login(SSL*) {}

long ssl3_ctrl(SSL*, int, long, void*) { return 0; }
long ssl3_ctx_ctrl(SSL_CTX*, int, long, void*) { return 0; }
long ssl3_conn_install_callback(SSL*, int, void (*)(void)) { return 0; }
long ssl3_ctx_install_callback(SSL_CTX*, int, void (*)(void)) { return 0; }

// ---- DTLS ----

int dtls1_conn_reset(SSL* s) {
    if (!ssl3_conn_reset(s)) return 0;
    s->version = s->method->version == DTLS_ANY_VERSION ? DTLS1_2_VERSION : s->method->version;
    return 1;
}
int dtls1_conn_init(SSL* s) { return ssl3_conn_init(s); }
void dtls1_conn_release(SSL* s) { ssl3_conn_release(s); }
int dtls1_do_shutdown(SSL* s) { return ssl3_do_shutdown(s); }
int dtls1_read_bytes(SSL*, int, int*, unsigned char*, size_t, int, size_t*) { return -1; }
int dtls1_write_app_data_bytes(SSL*, int, const void*, size_t, size_t*) { return -1; }
int dtls1_flush_alert(SSL*) { return -1; }
long dtls1_conn_ctrl(SSL*, int, long, void*) { return 0; }
long dtls1_default_session_lifetime(void) { return 7200; }

// ---- record protection, key schedules and framing ----

// SSLv3: without a cipher context for the direction the records pass
// unchanged; with one, protection is not built yet: 0.
static int pass_in_the_clear(SSL* s, struct tls_record_st* recs, size_t n, int sending) {
    if ((sending ? s->enc_write_ctx : s->enc_read_ctx) != nullptr) return 0;
    for (size_t i = 0; i < n; i++) {
        if (recs[i].data != recs[i].input) std::memmove(recs[i].data, recs[i].input, recs[i].length);
        recs[i].input = recs[i].data;
    }
    return 1;
}
int ssl3_enc(SSL* s, struct tls_record_st* recs, size_t n, int sending) { return pass_in_the_clear(s, recs, n, sending); }
int tls1_record_mac(SSL*, struct tls_record_st*, unsigned char*, int) { return 0; }
int ssl3_record_mac(SSL*, struct tls_record_st*, unsigned char*, int) { return 0; }
int dtls1_open_handshake_message(SSL*, WPACKET*, int) { return 0; }
int dtls1_seal_handshake_message(SSL*, WPACKET*, int) { return 0; }
int dtls1_emit_handshake(SSL*) { return 0; }

}  // extern "C"
