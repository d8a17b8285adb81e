// Certificate transparency in the handshake: SCTs collected from the TLS
// extension, a stapled OCSP response and the certificate, the two built-in
// validation callbacks and the check run once the peer's chain is verified.
#include <climits>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/ssl_record_layer.h"
#include "internal/ssl_impl.h"
#include "internal/ssl_cross_layer.h"
#include "internal/ssl_settings_impl.h"
#include "varnel/ct.h"
#include "varnel/ocsp.h"
#include "varnel/x509.h"
#include "varnel/x509v3.h"
#include "varnel/x509_vfy.h"

namespace {

constexpr unsigned int kSctExtension = 18;  // signed_certificate_timestamp
// The two extensions differ by where the SCT list travels: the first is looked up in the peer
// certificate itself, the second in each single response of a stapled OCSP response.
constexpr int kNidPrecertScts = 951;
constexpr int kNidCtCertScts = 954;
constexpr int kStatusRequestOcsp = 1;
constexpr int kAlertHandshakeFailure = 40;

void sct_release(void* p) { SCT_destroy(static_cast<SCT*>(p)); }

}  // namespace

extern "C" {

// Accepts whatever was collected, an empty list included. ssl_validate_ct still evaluates the SCTs
// before calling it, so only the verdict is waived, not the evaluation.
int ct_permissive(const CT_POLICY_EVAL_CTX*, const VARNEL_PTR_STACK*, void*) { return 1; }

// One valid SCT is enough: with statuses invalid, valid, unknown the loop returns at i = 1. An
// empty list never enters the loop and ends in the raised error. The statuses are only read here,
// so evaluation has to come first, as in ssl_validate_ct.
int ct_strict(const CT_POLICY_EVAL_CTX*, const VARNEL_PTR_STACK* scts, void*) {
    const int n = VARNEL_sk_count(scts);
    for (int i = 0; i < n; i++)
        if (SCT_status_of(static_cast<const SCT*>(VARNEL_sk_value(scts, i))) == SCT_VALIDATION_STATUS_VALID) return 1;
    VARL_RAISE(ERR_LIB_SSL, SSL_R_NO_VALID_SCTS);
    return 0;
}

int SSL_CTX_set_ct_validation_callback(SSL_CTX* ctx, ssl_ct_validation_cb callback, void* arg) {
    // A custom handler for this extension and built-in CT would both claim it, so they exclude
    // each other. A null callback skips the test, which lets CT be switched off at any time.
    if (callback != nullptr && SSL_CTX_has_client_ext_handler(ctx, kSctExtension)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_CUSTOM_EXT_HANDLER_ALREADY_INSTALLED);
        return 0;
    }
    // Stored untyped; ssl_validate_ct casts it back to ssl_ct_validation_cb before the call, so
    // nothing of another signature may be put here.
    ctx->ct_validation_callback = reinterpret_cast<void*>(callback);
    ctx->ct_validation_callback_arg = arg;
    return 1;
}

int SSL_set_ct_validation_callback(SSL* s, void* callback, void* arg) {
    // Every step that can fail runs before the callback is stored, so a refusal leaves the earlier
    // callback and argument in force. Custom handlers are registered per context, hence the lookup
    // through s->ctx.
    if (callback != nullptr) {
        if (SSL_CTX_has_client_ext_handler(s->ctx, kSctExtension)) {
            VARL_RAISE(ERR_LIB_SSL, SSL_R_CUSTOM_EXT_HANDLER_ALREADY_INSTALLED);
            return 0;
        }
        // The SCTs may come stapled in an OCSP response.
        if (SSL_control(s, CTRL_SET_TLSEXT_STATUS_TYPE, kStatusRequestOcsp, nullptr) <= 0) return 0;
    }
    s->ct_validation_callback = callback;
    s->ct_validation_callback_arg = arg;
    return 1;
}

int SSL_CTX_enable_ct(SSL_CTX* ctx, int mode) {
    switch (mode) {
        case 0: return SSL_CTX_set_ct_validation_callback(ctx, ct_permissive, nullptr);
        case 1: return SSL_CTX_set_ct_validation_callback(ctx, ct_strict, nullptr);
        default: VARL_RAISE(ERR_LIB_SSL, SSL_R_INVALID_CT_VALIDATION_TYPE); return 0;
    }
}

// Goes through the connection setter, so unlike SSL_CTX_enable_ct it also asks for a stapled OCSP
// response. An unknown mode raises an error and keeps the current callback.
int SSL_enable_ct(SSL* s, int mode) {
    switch (mode) {
        case 0: return SSL_set_ct_validation_callback(s, reinterpret_cast<void*>(&ct_permissive), nullptr);
        case 1: return SSL_set_ct_validation_callback(s, reinterpret_cast<void*>(&ct_strict), nullptr);
        default: VARL_RAISE(ERR_LIB_SSL, SSL_R_INVALID_CT_VALIDATION_TYPE); return 0;
    }
}

int SSL_ct_enabled(const SSL* s) { return s->ct_validation_callback != nullptr; }

int SSL_CTX_use_default_ct_log_list(SSL_CTX* ctx) { return CTLOG_STORE_load_default(ctx->ctlog_store); }

int SSL_CTX_load_ct_log_list(SSL_CTX* ctx, const char* path) { return CTLOG_STORE_load_file(ctx->ctlog_store, path); }

// Takes ownership of logs. The old store is destroyed first, so logs must not be the store already
// installed, and pointers obtained from SSL_CTX_get0_ct_log_store end here.
void SSL_CTX_set0_ct_log_store(SSL_CTX* ctx, CTLOG_STORE* logs) {
    CTLOG_STORE_destroy(ctx->ctlog_store);
    ctx->ctlog_store = logs;
}

const CTLOG_STORE* SSL_CTX_get0_ct_log_store(const SSL_CTX* ctx) { return ctx->ctlog_store; }

// Moves ownership of each SCT from src to *dst, creating *dst on first use even when src turns out
// empty. Returns the number moved, or -1; entries moved before a failure stay in *dst. Taking from
// the end reverses the order: A, B, C arrive as C, B, A.
int ct_move_scts(VARNEL_PTR_STACK** dst, VARNEL_PTR_STACK* src, sct_source_t origin) {
    if (*dst == nullptr && (*dst = VARNEL_sk_create(nullptr)) == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    int moved = 0;
    while (VARNEL_sk_count(src) > 0) {
        auto* sct = static_cast<SCT*>(VARNEL_sk_pop(src));
        if (SCT_assign_source(sct, origin) != 1 || VARNEL_sk_append(*dst, sct) <= 0) {
            // The popped SCT belongs to neither stack at this point; handing it back to src lets
            // the caller's cleanup release it.
            VARNEL_sk_append(src, sct);
            return -1;
        }
        moved++;
    }
    return moved;
}

// SCTs from the TLS extension, the stapled OCSP response's single responses
// and the certificate's own extension, in that order.
const VARNEL_PTR_STACK* SSL_get0_peer_sct_list(SSL* s) {
    // The result is cached on the connection. Without this test a second call would decode every
    // source again and append duplicates to s->scts.
    if (s->scts_parsed) return s->scts;
    if (s->ext.scts != nullptr) {
        // The decoder advances the pointer it is given, so it gets a local copy and s->ext.scts
        // keeps pointing at the start of the buffer.
        const unsigned char* p = s->ext.scts;
        VARNEL_PTR_STACK* scts = o2i_SCT_LIST(nullptr, &p, s->ext.scts_len);
        const int r = ct_move_scts(&s->scts, scts, SCT_SOURCE_TLS_EXTENSION);
        // Entries that moved have already left this stack, so this releases the stack and only
        // what a failed move left behind.
        VARNEL_sk_release_all(scts, sct_release);
        if (r < 0) return nullptr;
    }
    // The DER decoder takes a long, so a length that would not fit is skipped rather than
    // narrowed.
    if (s->ext.ocsp_resp != nullptr && s->ext.ocsp_resp_len > 0 &&
        s->ext.ocsp_resp_len <= static_cast<size_t>(LONG_MAX)) {
        const unsigned char* p = s->ext.ocsp_resp;
        OCSP_RESPONSE* rsp = OCSP_RESPONSE_from_der(nullptr, &p, static_cast<long>(s->ext.ocsp_resp_len));
        OCSP_BASICRESP* br = rsp != nullptr ? OCSP_response_get1_basic(rsp) : nullptr;
        int r = 0;
        // A failed move ends the loop through r instead of returning at once, so that both OCSP
        // objects below are still released.
        for (int i = 0; r >= 0 && i < OCSP_basic_count(br); i++) {
            auto* scts = static_cast<VARNEL_PTR_STACK*>(
                OCSP_single_get1_decoded_ext(OCSP_basic_entry_at(br, i), kNidCtCertScts, nullptr, nullptr));
            r = ct_move_scts(&s->scts, scts, SCT_SOURCE_OCSP_STAPLED_RESPONSE);
            VARNEL_sk_release_all(scts, sct_release);
        }
        OCSP_BASICRESP_release(br);
        OCSP_RESPONSE_release(rsp);
        if (r < 0) return nullptr;
    }
    X509* peer = s->session != nullptr ? s->session->peer : nullptr;
    if (peer != nullptr) {
        int crit = 0;
        auto* scts = static_cast<VARNEL_PTR_STACK*>(X509_get_decoded_ext(peer, kNidPrecertScts, &crit, nullptr));
        const int r = ct_move_scts(&s->scts, scts, SCT_SOURCE_X509V3_EXTENSION);
        VARNEL_sk_release_all(scts, sct_release);
        if (r < 0) return nullptr;
    }
    // Set only after all sources went through; the error returns above leave it clear.
    s->scts_parsed = 1;
    return s->scts;
}

int ssl_validate_ct(SSL* s) {
    X509* cert = s->session != nullptr ? s->session->peer : nullptr;
    // Returns success without a check when CT is off, there is no peer certificate, chain
    // verification already failed, or the verified chain has no second entry to serve as issuer.
    if (s->ct_validation_callback == nullptr || cert == nullptr || s->verify_result != X509_V_OK ||
        VARNEL_sk_count(s->verified_chain) <= 1)
        return 1;
    // A DANE-TA or DANE-EE match stands in for transparency.
    if (s->dane.mtlsa != nullptr &&
        (s->dane.mtlsa->usage == DANETLS_USAGE_DANE_TA || s->dane.mtlsa->usage == DANETLS_USAGE_DANE_EE))
        return 1;
    CT_POLICY_EVAL_CTX* ctx = CT_POLICY_EVAL_CTX_new_ex(s->ctx->libctx, s->ctx->propq);
    if (ctx == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Entry 0 is the leaf and entry 1 its issuer; the count test above guarantees the entry
    // exists. The issuer is needed because the signature over a precertificate covers the issuer's
    // key hash.
    auto* issuer = static_cast<X509*>(VARNEL_sk_value(s->verified_chain, 1));
    CT_POLICY_EVAL_CTX_set1_leaf_cert(ctx, cert);
    CT_POLICY_EVAL_CTX_set1_issuer_cert(ctx, issuer);
    CT_POLICY_EVAL_CTX_use_log_store(ctx, s->ctx->ctlog_store);
    // Session time is in seconds while SCT timestamps are in milliseconds: 5 becomes 5000.
    // Widening before the multiplication keeps a 32-bit long from overflowing.
    CT_POLICY_EVAL_CTX_set_eval_time(ctx, static_cast<uint64_t>(s->session->time) * 1000);
    const VARNEL_PTR_STACK* scts = SSL_get0_peer_sct_list(s);
    int ret = 0;
    // A negative result means the evaluation itself failed, and the callback is not consulted.
    // Otherwise the callback alone decides whether the SCTs suffice.
    if (SCT_LIST_evaluate(scts, ctx) < 0) {
        TLS_RL_FATAL(s, kAlertHandshakeFailure, SSL_R_SCT_VERIFICATION_FAILED);
    } else {
        auto cb = reinterpret_cast<ssl_ct_validation_cb>(s->ct_validation_callback);
        ret = tamzel::call(cb, static_cast<const CT_POLICY_EVAL_CTX*>(ctx), scts, s->ct_validation_callback_arg);
        // Folds negative answers into 0, so one test covers refusal and callback error, and the
        // caller sees 0 only on failure.
        if (ret < 0) ret = 0;
        if (ret == 0) TLS_RL_FATAL(s, kAlertHandshakeFailure, SSL_R_CALLBACK_FAILED);
    }
    CT_POLICY_EVAL_CTX_destroy(ctx);
    // Reached by both the evaluation failure and the refusal, so verify_result no longer reads
    // X509_V_OK after either.
    if (ret == 0) s->verify_result = X509_V_ERR_NO_VALID_SCTS;
    return ret;
}

}  // extern "C"
