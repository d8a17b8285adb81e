// The server's handling of a request: whatever decodes as a CMP message is
// checked and dispatched by a server context (MAC-protected, accepting
// unprotected requests so that the callbacks are reached), and every such
// request gets a response, which encodes.
#include "fuzz/fuzz_target.h"
#include "internal/cmp_impl.h"
#include "internal/mem.h"
#include "varnel/err.h"

namespace {

// Runs a decoded request through a CMP server context whose callbacks give fixed answers and issue
// nothing. The target decodes the message, sets a shared secret and reference, installs the
// callbacks and takes its options from the first input byte before processing. Certificate
// requests are told to wait, while revocations, general messages and confirmations succeed, so the
// answers never depend on outside state.
VARL_CMP_PKISI* on_cert_request(VARL_CMP_SRV_CTX*, const VARL_CMP_MSG*, int, const VARL_CRMF_MSG*, const X509_REQ*,
                                X509** cert, VARNEL_PTR_STACK** chain, VARNEL_PTR_STACK** caPubs) {
    *cert = nullptr;
    *chain = nullptr;
    *caPubs = nullptr;
    return VARL_CMP_PKISI_make(VARL_CMP_PKISTATUS_waiting, 0, nullptr);
}
VARL_CMP_PKISI* on_rr(VARL_CMP_SRV_CTX*, const VARL_CMP_MSG*, const X509_NAME*, const ASN1_INTEGER*) {
    return VARL_CMP_PKISI_make(VARL_CMP_PKISTATUS_accepted, 0, nullptr);
}
int on_genm(VARL_CMP_SRV_CTX*, const VARL_CMP_MSG*, const VARNEL_PTR_STACK*, VARNEL_PTR_STACK** out) {
    *out = nullptr;
    return 1;
}
void on_error(VARL_CMP_SRV_CTX*, const VARL_CMP_MSG*, const VARL_CMP_PKISI*, const ASN1_INTEGER*,
              const VARNEL_PTR_STACK*) {}
int on_certConf(VARL_CMP_SRV_CTX*, const VARL_CMP_MSG*, int, const ASN1_OCTET_STRING*, const VARL_CMP_PKISI*) {
    return 1;
}
// Reports success with no request to hand back and a wait of 1, so polling never ends in a
// certificate.
int on_poll(VARL_CMP_SRV_CTX*, const VARL_CMP_MSG*, int, VARL_CMP_MSG** req, int64_t* after) {
    *req = nullptr;
    *after = 1;
    return 1;
}

}  // namespace

TAMZEL_FUZZ_TARGET(cmp_server) {
    if (size < 1 || size > 70000) return 0;
    const unsigned char* p = data + 1;
    VARL_CMP_MSG* req = VARL_CMP_MSG_decode(nullptr, &p, static_cast<long>(size - 1));
    if (req == nullptr) {
        ERR_empty_queue();
        return 0;
    }
    VARL_CMP_SRV_CTX* srv = VARL_CMP_SRV_CTX_create(nullptr, nullptr);
    FUZZ_CHECK(srv != nullptr);
    if (srv != nullptr) {
        // The context belongs to srv and goes with it, so it is not released separately.
        VARL_CMP_CTX* ctx = VARL_CMP_SRV_CTX_get0_cmp_ctx(srv);
        static const unsigned char kSecret[] = "cmp-shared-secret";
        static const unsigned char kRef[] = "ref-1234";
        // The size less one leaves out the literal's terminating NUL, here and for the reference.
        VARL_CMP_CTX_set1_secretValue(ctx, kSecret, sizeof kSecret - 1);
        VARL_CMP_CTX_set1_referenceValue(ctx, kRef, sizeof kRef - 1);
        VARL_CMP_SRV_CTX_init(srv, nullptr, on_cert_request, on_rr, on_genm, on_error, on_certConf, on_poll);
        // The first byte: accept unprotected requests, raVerified, implicit
        // confirmation, unprotected errors; a second request in the same
        // transaction.
        VARL_CMP_SRV_CTX_set_accept_unprotected(srv, data[0] & 1);
        // The bits combine freely: a first byte of 19 (16 + 2 + 1) accepts unprotected and
        // raVerified requests and runs two rounds.
        VARL_CMP_SRV_CTX_set_accept_raverified(srv, data[0] & 2);
        VARL_CMP_SRV_CTX_set_grant_implicit_confirm(srv, data[0] & 4);
        VARL_CMP_SRV_CTX_set_send_unprotected_errors(srv, data[0] & 8);
        // Both rounds use the same request object and server context, so the second meets whatever
        // state the first left behind.
        for (int round = 0; round < ((data[0] & 16) ? 2 : 1); round++) {
            VARL_CMP_MSG* rsp = VARL_CMP_SRV_process_request(srv, req);
            FUZZ_CHECK(rsp != nullptr);
            if (rsp != nullptr) {
                unsigned char* der = nullptr;
                // The encoder allocates the buffer because der starts null; it must be freed here
                // in each round.
                FUZZ_CHECK(VARL_CMP_MSG_encode(rsp, &der) > 0);
                VARL_free(der);
            }
            VARL_CMP_MSG_release(rsp);
        }
    }
    VARL_CMP_SRV_CTX_release(srv);
    VARL_CMP_MSG_release(req);
    ERR_empty_queue();
    return 0;
}
