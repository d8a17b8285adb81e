// The policy evaluation context and the evaluation of SCTs against it.
#include "internal/ct_log.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/stack.h"
#include "internal/x509_holders.h"
#include "varnel/pkey_asn1.h"
#include "varnel/x509.h"

namespace {

// SCTs stamped up to this much after the context was made are accepted,
// allowing for clocks that differ a little from the log's.
constexpr uint64_t kClockDriftSeconds = 300;

int set1_cert(X509** slot, X509* cert) {
    // The new reference is taken before the old one is released, so setting the certificate
    // already held cannot drop its last reference. A null `cert` just clears the slot, and a
    // failure leaves it unchanged.
    if (cert && !X509_add_ref(cert)) return 0;
    X509_release(*slot);
    *slot = cert;
    return 1;
}

// A public-key info for `pkey`; NULL on failure.
X509_PUBKEY* info_of(EVP_PKEY* pkey) {
    // The caller owns the result and must release it.
    X509_PUBKEY* pub = nullptr;
    return pkey && X509_PUBKEY_set(&pub, pkey) ? pub : nullptr;
}

}  // namespace

extern "C" {

CT_POLICY_EVAL_CTX* CT_POLICY_EVAL_CTX_new_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    // Zeroed memory leaves the certificates and log store null until they are set, which the
    // destroy function and `SCT_evaluate` rely on.
    auto* ctx = static_cast<CT_POLICY_EVAL_CTX*>(VARL_zalloc(sizeof(CT_POLICY_EVAL_CTX)));
    if (!ctx) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ctx->libctx = libctx;
    // The property query is copied, so the caller's string need not outlive the context. The
    // library context is stored as a plain pointer.
    if (propq && !(ctx->propq = VARL_strdup(propq))) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
        VARL_free(ctx);
        return nullptr;
    }
    const auto now = static_cast<uint32_t>(tamzel::rt::time(nullptr));
    // Seconds become milliseconds in 64-bit arithmetic: 1700000000 gives (1700000000 + 300) * 1000
    // = 1700000300000.
    ctx->epoch_time_in_ms = (static_cast<uint64_t>(now) + kClockDriftSeconds) * 1000;
    return ctx;
}

CT_POLICY_EVAL_CTX* CT_POLICY_EVAL_CTX_create(void) { return CT_POLICY_EVAL_CTX_new_ex(nullptr, nullptr); }

// The log store and library context are borrowed and are not freed here; the caller must keep them
// alive while the context is in use.
void CT_POLICY_EVAL_CTX_destroy(CT_POLICY_EVAL_CTX* ctx) {
    if (!ctx) return;
    X509_release(ctx->cert);
    X509_release(ctx->issuer);
    VARL_free(ctx->propq);
    VARL_free(ctx);
}

int CT_POLICY_EVAL_CTX_set1_leaf_cert(CT_POLICY_EVAL_CTX* ctx, X509* cert) { return set1_cert(&ctx->cert, cert); }

int CT_POLICY_EVAL_CTX_set1_issuer_cert(CT_POLICY_EVAL_CTX* ctx, X509* issuer) {
    return set1_cert(&ctx->issuer, issuer);
}

void CT_POLICY_EVAL_CTX_use_log_store(CT_POLICY_EVAL_CTX* ctx, CTLOG_STORE* log_store) { ctx->log_store = log_store; }

// Replaces the default wholly: the drift allowance is not added to a time given here.
void CT_POLICY_EVAL_CTX_set_eval_time(CT_POLICY_EVAL_CTX* ctx, uint64_t time_in_ms) {
    ctx->epoch_time_in_ms = time_in_ms;
}

X509* CT_POLICY_EVAL_CTX_get0_leaf_cert(const CT_POLICY_EVAL_CTX* ctx) { return ctx->cert; }
X509* CT_POLICY_EVAL_CTX_get0_issuer_cert(const CT_POLICY_EVAL_CTX* ctx) { return ctx->issuer; }
const CTLOG_STORE* CT_POLICY_EVAL_CTX_log_store_of(const CT_POLICY_EVAL_CTX* ctx) { return ctx->log_store; }
uint64_t CT_POLICY_EVAL_CTX_eval_time_of(const CT_POLICY_EVAL_CTX* ctx) { return ctx->epoch_time_in_ms; }

// Returns 1 for a valid SCT, 0 for one that is not valid or could not be checked, and -1 when
// setting up the check fails. The status tells the 0 cases apart; on -1 it keeps its earlier
// value.
int SCT_evaluate(SCT* sct, const CT_POLICY_EVAL_CTX* ctx) {
    if (sct->version != SCT_VERSION_V1) {
        sct->validation_status = SCT_VALIDATION_STATUS_UNKNOWN_VERSION;
        return 0;
    }
    // The log id in the SCT selects the key, so this must succeed before a verification context is
    // worth building.
    const CTLOG* log = CTLOG_STORE_find_by_id(ctx->log_store, sct->log_id, sct->log_id_len);
    if (!log) {
        sct->validation_status = SCT_VALIDATION_STATUS_UNKNOWN_LOG;
        return 0;
    }
    // Stays -1 until an outcome is known, so the early jumps to `done` report an internal failure.
    int ret = -1;
    X509_PUBKEY* log_key = nullptr;
    SCT_CTX* sctx = SCT_CTX_new(ctx->libctx, ctx->propq);
    if (!sctx || !(log_key = info_of(CTLOG_public_key_of(log))) || !sct_ctx_set_log_key(sctx, log_key)) goto done;
    if (sct->entry_type == CT_LOG_ENTRY_TYPE_PRECERT) {
        // A precertificate entry includes a hash of the issuer's key, so without the issuer the
        // signature cannot be checked. That is unverified, not invalid.
        if (!ctx->issuer) {
            sct->validation_status = SCT_VALIDATION_STATUS_UNVERIFIED;
            ret = 0;
            goto done;
        }
        // The issuer's own public-key info: its key is not decoded and encoded again.
        if (!sct_ctx_set_issuer_cert(sctx, ctx->issuer)) goto done;
    }
    sct_ctx_set_eval_time(sctx, ctx->epoch_time_in_ms);
    // `sct_ctx_set_cert` also refuses a certificate with duplicate or conflicting CT extensions,
    // and such a case is reported as unverified too.
    if (!ctx->cert || !sct_ctx_set_cert(sctx, ctx->cert)) {
        sct->validation_status = SCT_VALIDATION_STATUS_UNVERIFIED;
        ret = 0;
        goto done;
    }
    // Any verify result other than 1, errors included, counts as invalid.
    ret = SCT_CTX_verify(sctx, sct) == 1 ? 1 : 0;
    sct->validation_status = ret ? SCT_VALIDATION_STATUS_VALID : SCT_VALIDATION_STATUS_INVALID;
done:
    // Reached from every path after the context is requested, so both pointers may still be null
    // here.
    SCT_CTX_destroy(sctx);
    X509_PUBKEY_release(log_key);
    return ret;
}

// Keeps going after an SCT that is not valid, so that each one gets its own status, but stops at
// the first internal error. An empty list returns 1.
int SCT_LIST_evaluate(const VARNEL_PTR_STACK* list, CT_POLICY_EVAL_CTX* ctx) {
    int all_valid = 1;
    const int n = tamzel::Stack<SCT>::count(list);
    for (int i = 0; i < n; i++) {
        SCT* sct = tamzel::Stack<SCT>::value(list, i);
        if (!sct) continue;
        const int r = SCT_evaluate(sct, ctx);
        if (r < 0) return r;
        if (r != 1) all_valid = 0;
    }
    return all_valid;
}

}  // extern "C"
