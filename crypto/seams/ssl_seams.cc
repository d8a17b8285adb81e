// Stand-ins for what the TLS objects call in layers not built yet:
// compression methods, the connection's SRP state, and the transcript
// release. Each keeps its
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

}  // extern "C"
