// Stand-ins for what the TLS objects call in layers not built yet:
// compression methods, the connection's SRP state, the transcript release
// and the SSLv3 and MAC-then-encrypt record protection. Each keeps its
// contract's signature and does the least that lets contexts and
// connections be made, reset and freed.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/stack.h"
#include "ssl/statem/statem_local.h"

extern "C" {

// ---- compression ----

VARNEL_PTR_STACK* SSL_COMP_methods(void) { return nullptr; }
void SSL_COMP_release_methods(void) {}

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
void ssl_srp_release_login(SSL*) {}

// ---- record layer ----

void ssl_release_transcript(SSL* s) { ssl3_drop_transcript(s); }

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
int ssl3_record_mac(SSL*, struct tls_record_st*, unsigned char*, int) { return 0; }

}  // extern "C"
