// Stand-ins for what the TLS objects call in layers not built yet: suite
// loading, signature algorithms, certificate sets, sessions,
// SRP, DANE, the record layer, the
// handshake driver and the key schedules. Each keeps its contract's
// signature and does the least that lets contexts and connections be made,
// reset and freed.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/stack.h"
#include "ssl/statem/statem_local.h"

extern "C" {

// ---- suite loading, signature algorithms ----

VARNEL_PTR_STACK* SSL_COMP_methods(void) { return nullptr; }
void SSL_COMP_release_methods(void) {}

// ---- certificate sets ----


// ---- SRP ----

int ssl_ctx_srp_reset(SSL_CTX*) { return 1; }
void ssl_ctx_srp_clear(SSL_CTX* ctx) {
    VARL_free(ctx->srp_settings.login);
    if (ctx->srp_settings.password != nullptr)
        VARL_clear_free(ctx->srp_settings.password, std::strlen(ctx->srp_settings.password));
    ctx->srp_settings = {};
}
int ssl_srp_copy_from_ctx(SSL*, SSL_CTX*) { return 1; }
void ssl_srp_clear(SSL*) {}



// ---- record layer ----

void ssl_release_transcript(SSL* s) { ssl3_drop_transcript(s); }

// ---- what the handshake engine calls in later layers ----

// The role hooks: until the client and server transitions land, the first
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

const TLS_ROLE_HOOKS* varl_statem_client_hooks(void) { return &kUnbuiltHooks; }
int tls_process_initial_server_flight(SSL*) { return 0; }

void ssl_srp_release_login(SSL*) {}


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

}  // extern "C"
