// The server frame: each request is checked, handed by its type to the
// application's callback, and answered; every failure becomes an error
// response. One transaction at a time is followed in the frame's context.
#include <cstring>

#include "internal/call.h"
#include "internal/cmp_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/stack.h"

// Answers CMP requests one at a time, leaving the decisions to application callbacks held in this
// structure. VARL_CMP_SRV_process_request calls respond, which checks the sender, the transaction
// and the protection, and then dispatch, which picks the handler for the body type. A handler
// returns a response, or null with the cause in the error queue, which is then turned into an
// error response. State between requests lives in cmp_ctx: the transaction ID, the nonces, the
// status and the implicit-confirm option. VARL_CMP_SRV_CTX_init has to install a callback before
// its kind of request can be served.
struct varl_cmp_srv_ctx_st {
    // Created and released together with this structure.
    VARL_CMP_CTX* cmp_ctx;
    // Belongs to the application; it is stored and returned but not released here.
    void* custom_ctx;
    VARL_CMP_SRV_cert_request_cb_t cert_request_cb;
    VARL_CMP_SRV_rr_cb_t rr_cb;
    VARL_CMP_SRV_genm_cb_t genm_cb;
    VARL_CMP_SRV_error_cb_t error_cb;
    VARL_CMP_SRV_certConf_cb_t certConf_cb;
    VARL_CMP_SRV_pollReq_cb_t pollReq_cb;
    // Passed on when certificate, revocation and error responses are built.
    int send_unprotected_errors;
    int accept_unprotected;
    // Handed to the proof-of-possession check in process_cert_request.
    int accept_raverified;
    // Permission only: the request must also ask for implicit confirmation, and a certificate must
    // have been issued.
    int grant_implicit_confirm;
};

namespace {

using tamzel::Stack;

void raise(int reason) { VARL_RAISE(ERR_LIB_CMP, reason); }

// Held in the context's status between the requests of one transaction; process_certConf insists
// on it.
constexpr int kTransactionOpen = -2;

// Clearing the ID makes respond refuse a follow-up such as certConf or pollReq until a new
// transaction starts. The status written here differs from kTransactionOpen.
void end_transaction(VARL_CMP_CTX* ctx) {
    VARL_CMP_CTX_set1_transactionID(ctx, nullptr);
    VARL_CMP_CTX_set1_senderNonce(ctx, nullptr);
    ctx->status = -1;
}

// Also called by process_pollReq with an earlier request, so the response type is taken from req
// and not from the message just received.
VARL_CMP_MSG* process_cert_request(VARL_CMP_SRV_CTX* srv, const VARL_CMP_MSG* req) {
    VARL_CMP_CTX* ctx = srv->cmp_ctx;
    int bodytype;
    switch (VARL_CMP_MSG_body_type(req)) {
    case VARL_CMP_PKIBODY_IR:
        bodytype = VARL_CMP_PKIBODY_IP;
        break;
    case VARL_CMP_PKIBODY_CR:
    case VARL_CMP_PKIBODY_P10CR:
        bodytype = VARL_CMP_PKIBODY_CP;
        break;
    case VARL_CMP_PKIBODY_KUR:
        bodytype = VARL_CMP_PKIBODY_KUP;
        break;
    default:
        raise(CMP_R_UNEXPECTED_PKIBODY);
        return nullptr;
    }
    int certReqId = 0;
    const VARL_CRMF_MSG* crm = nullptr;
    const X509_REQ* p10cr = nullptr;
    if (VARL_CMP_MSG_body_type(req) == VARL_CMP_PKIBODY_P10CR) {
        // A PKCS#10 request has no request number of its own in this code, so certReqId stays 0
        // and crm stays null.
        p10cr = req->body->value.p10cr;
    } else {
        // IR, CR and KUR are all read through the same union member. Exactly one request is
        // accepted; an empty list is refused with the same reason as a list of two.
        const VARL_CRMF_MSGS* reqs = req->body->value.ir;
        if (Stack<VARL_CRMF_MSG>::count(reqs) != 1) {
            raise(CMP_R_MULTIPLE_REQUESTS_NOT_SUPPORTED);
            return nullptr;
        }
        if ((crm = Stack<VARL_CRMF_MSG>::value(reqs, 0)) == nullptr) {
            raise(CMP_R_CERTREQMSG_NOT_FOUND);
            return nullptr;
        }
        certReqId = VARL_CRMF_MSG_get_certReqId(crm);
    }
    X509* cert = nullptr;
    VARNEL_PTR_STACK* chain = nullptr;
    VARNEL_PTR_STACK* caPubs = nullptr;
    VARL_CMP_PKISI* si = nullptr;
    // A failed proof of possession is not a processing error: the callback is skipped, and the
    // client gets a normal certificate response with status rejection and badPOP.
    if (!varl_cmp_verify_popo(ctx, req, srv->accept_raverified)) {
        const char* text = ERR_reason_text(ERR_peek_oldest_code());
        si = VARL_CMP_PKISI_make(VARL_CMP_PKISTATUS_rejection, 1 << VARL_CMP_PKIFAILUREINFO_badPOP, text);
    } else {
        // Whatever the callback stores in cert, chain and caPubs is released by this function, so
        // it must hand over references of its own.
        si = tamzel::call(srv->cert_request_cb, srv, req, certReqId, crm, p10cr, &cert, &chain, &caPubs);
        if (si == nullptr)
            goto done;
        // The result is kept as a context option, because it is needed after this function
        // returns: it decides whether the transaction ends with this response and whether a
        // certConf is acceptable.
        const bool grant = varl_cmp_hdr_wants_implicitConfirm(req->header) && srv->grant_implicit_confirm &&
                           cert != nullptr;
        if (!VARL_CMP_CTX_set_option(ctx, VARL_CMP_CTX_OPTION_REQUEST_IMPLICIT_CONFIRM, grant ? 1 : 0))
            goto done;
    }
    {
        // The braces keep rsp out of the scope of the done label; C++ does not allow a goto to
        // jump past an initialised variable that is still in scope at its target.
        VARL_CMP_MSG* rsp = varl_cmp_certrep_new(ctx, bodytype, certReqId, si, cert, nullptr, chain, caPubs,
                                                 srv->send_unprotected_errors);
        if (rsp == nullptr)
            raise(CMP_R_ERROR_CREATING_CERTREP);
        VARL_CMP_PKISI_release(si);
        X509_release(cert);
        Stack<X509>::release_all<X509_release>(chain);
        Stack<X509>::release_all<X509_release>(caPubs);
        return rsp;
    }
// Reached only when no response is to be built; the objects that the callback may already have set
// are released here.
done:
    VARL_CMP_PKISI_release(si);
    X509_release(cert);
    Stack<X509>::release_all<X509_release>(chain);
    Stack<X509>::release_all<X509_release>(caPubs);
    return nullptr;
}

VARL_CMP_MSG* process_rr(VARL_CMP_SRV_CTX* srv, const VARL_CMP_MSG* req) {
    const VARL_CMP_REVREQCONTENT* rrc = req->body->value.rr;
    if (Stack<VARL_CMP_REVDETAILS>::count(rrc) != 1) {
        raise(CMP_R_MULTIPLE_REQUESTS_NOT_SUPPORTED);
        return nullptr;
    }
    const VARL_CMP_REVDETAILS* details = Stack<VARL_CMP_REVDETAILS>::value(rrc, 0);
    if (details == nullptr) {
        raise(CMP_R_ERROR_PROCESSING_MESSAGE);
        return nullptr;
    }
    // Either value may be absent from the template. The callback is still asked, with null for the
    // missing one, and no certificate ID goes into the response.
    const X509_NAME* issuer = VARL_CRMF_CERTTEMPLATE_get0_issuerName(details->certDetails);
    const ASN1_INTEGER* serial = VARL_CRMF_CERTTEMPLATE_get0_serial(details->certDetails);
    VARL_CRMF_CERTID* cid = nullptr;
    if (issuer != nullptr && serial != nullptr && (cid = VARL_CRMF_CERTID_gen(issuer, serial)) == nullptr)
        return nullptr;
    VARL_CMP_PKISI* si = tamzel::call(srv->rr_cb, srv, req, issuer, serial);
    VARL_CMP_MSG* rsp = nullptr;
    // A null si means the callback failed, so nothing is built and the null result leads to an
    // error response.
    if (si != nullptr && (rsp = varl_cmp_rp_new(srv->cmp_ctx, si, cid, srv->send_unprotected_errors)) == nullptr)
        raise(CMP_R_ERROR_CREATING_RP);
    VARL_CRMF_CERTID_release(cid);
    VARL_CMP_PKISI_release(si);
    return rsp;
}

VARL_CMP_MSG* process_genm(VARL_CMP_SRV_CTX* srv, const VARL_CMP_MSG* req) {
    VARNEL_PTR_STACK* itavs = nullptr;
    if (!tamzel::call(srv->genm_cb, srv, req, static_cast<const VARNEL_PTR_STACK*>(req->body->value.genm), &itavs))
        return nullptr;
    VARL_CMP_MSG* rsp = varl_cmp_genp_make(srv->cmp_ctx, itavs);
    Stack<VARL_CMP_ITAV>::release_all<VARL_CMP_ITAV_release>(itavs);
    return rsp;
}

VARL_CMP_MSG* pkiconf(VARL_CMP_SRV_CTX* srv) {
    VARL_CMP_MSG* rsp = varl_cmp_pkiconf_new(srv->cmp_ctx);
    if (rsp == nullptr)
        raise(CMP_R_ERROR_CREATING_PKICONF);
    return rsp;
}

VARL_CMP_MSG* process_error(VARL_CMP_SRV_CTX* srv, const VARL_CMP_MSG* req) {
    const VARL_CMP_ERRORMSGCONTENT* emc = req->body->value.error;
    // The callback's outcome has no influence here: an error message from the client is
    // acknowledged with pkiConf.
    tamzel::call(srv->error_cb, srv, req, static_cast<const VARL_CMP_PKISI*>(emc->pKIStatusInfo),
                 static_cast<const ASN1_INTEGER*>(emc->errorCode), static_cast<const VARNEL_PTR_STACK*>(emc->errorDetails));
    return pkiconf(srv);
}

VARL_CMP_MSG* process_certConf(VARL_CMP_SRV_CTX* srv, const VARL_CMP_MSG* req) {
    VARL_CMP_CTX* ctx = srv->cmp_ctx;
    // A confirmation is out of place if implicit confirmation was granted or no transaction is
    // open.
    if (VARL_CMP_CTX_get_option(ctx, VARL_CMP_CTX_OPTION_REQUEST_IMPLICIT_CONFIRM) == 1 ||
        ctx->status != kTransactionOpen) {
        raise(CMP_R_ERROR_UNEXPECTED_CERTCONF);
        return nullptr;
    }
    const VARL_CMP_CERTCONFIRMCONTENT* ccc = req->body->value.certConf;
    const int n = Stack<VARL_CMP_CERTSTATUS>::count(ccc);
    // An empty list is how a client turns down the certificate as a whole. There is no status to
    // pass on, so the callback is not called, but pkiConf is still sent.
    if (n == 0) {
        VARL_CMP_LOG(VARL_CMP_LOG_ERR, ctx, "certificate rejected by client");
    } else {
        if (n > 1)
            VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "All CertStatus but the first will be ignored");
        const VARL_CMP_CERTSTATUS* status = Stack<VARL_CMP_CERTSTATUS>::value(ccc, 0);
        const int certReqId = varl_cmp_asn1_get_int(status->certReqId);
        if (!tamzel::call(srv->certConf_cb, srv, req, certReqId,
                          static_cast<const ASN1_OCTET_STRING*>(status->certHash),
                          static_cast<const VARL_CMP_PKISI*>(status->statusInfo)))
            return nullptr;
        // By now the callback has accepted the message, so a rejection by the client is only
        // logged and the answer remains pkiConf. An absent statusInfo is not logged as a
        // rejection.
        if (status->statusInfo != nullptr &&
            varl_cmp_pkisi_read_status(status->statusInfo) != VARL_CMP_PKISTATUS_accepted) {
            const char* text = varl_cmp_PKIStatus_to_string(varl_cmp_pkisi_read_status(status->statusInfo));
            VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, "certificate rejected by client %s %s", text != nullptr ? "with" : "without",
                         text != nullptr ? text : "PKIStatus");
        }
    }
    return pkiconf(srv);
}

VARL_CMP_MSG* process_pollReq(VARL_CMP_SRV_CTX* srv, const VARL_CMP_MSG* req) {
    const VARL_CMP_POLLREQCONTENT* prc = req->body->value.pollReq;
    if (Stack<VARL_CMP_POLLREQ>::count(prc) != 1) {
        raise(CMP_R_MULTIPLE_REQUESTS_NOT_SUPPORTED);
        return nullptr;
    }
    const int certReqId = varl_cmp_asn1_get_int(Stack<VARL_CMP_POLLREQ>::value(prc, 0)->certReqId);
    VARL_CMP_MSG* certReq = nullptr;
    int64_t check_after = 0;
    if (!tamzel::call(srv->pollReq_cb, srv, req, certReqId, &certReq, &check_after))
        return nullptr;
    // The callback supplies the original request once the result is ready, and that request is
    // processed as if it had just come in: a stored KUR is answered with KUP. It is released here,
    // so ownership passes from the callback.
    if (certReq != nullptr) {
        VARL_CMP_MSG* rsp = process_cert_request(srv, certReq);
        VARL_CMP_MSG_release(certReq);
        return rsp;
    }
    // Without a request the result is still pending, so the client is told when to ask again.
    VARL_CMP_MSG* rsp = varl_cmp_pollRep_new(srv->cmp_ctx, certReqId, check_after);
    if (rsp == nullptr)
        raise(CMP_R_ERROR_CREATING_POLLREP);
    return rsp;
}

// Handed to varl_cmp_msg_check_update to decide on requests whose protection is missing or
// invalid: 1 lets the message pass, 0 does not, and -1 reports null arguments.
int unprotected_exception(const VARL_CMP_CTX* ctx, const VARL_CMP_MSG* req, int invalid_protection,
                          int accept_unprotected) {
    if (ctx == nullptr || req == nullptr)
        return -1;
    if (accept_unprotected) {
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "ignoring %s protection of request message",
                     invalid_protection ? "invalid" : "missing");
        return 1;
    }
    // This exception is limited to error messages and depends on the context's own
    // unprotectedErrors, not on the server's accept_unprotected flag.
    if (VARL_CMP_MSG_body_type(req) == VARL_CMP_PKIBODY_ERROR && ctx->unprotectedErrors == 1) {
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "ignoring missing protection of error message");
        return 1;
    }
    return 0;
}

// Types listed here make respond drop an earlier transaction. The others, such as certConf and
// pollReq, are valid only within one that is open.
bool starts_transaction(int type) {
    switch (type) {
    case VARL_CMP_PKIBODY_IR:
    case VARL_CMP_PKIBODY_CR:
    case VARL_CMP_PKIBODY_P10CR:
    case VARL_CMP_PKIBODY_KUR:
    case VARL_CMP_PKIBODY_RR:
    case VARL_CMP_PKIBODY_GENM:
    case VARL_CMP_PKIBODY_ERROR:
        return true;
    default:
        return false;
    }
}

// A type without an installed callback breaks out of the switch and is refused with the same
// reason as an unknown type.
VARL_CMP_MSG* dispatch(VARL_CMP_SRV_CTX* srv, const VARL_CMP_MSG* req) {
    const int type = VARL_CMP_MSG_body_type(req);
    switch (type) {
    case VARL_CMP_PKIBODY_IR:
    case VARL_CMP_PKIBODY_CR:
    case VARL_CMP_PKIBODY_P10CR:
    case VARL_CMP_PKIBODY_KUR:
        if (srv->cert_request_cb != nullptr)
            return process_cert_request(srv, req);
        break;
    case VARL_CMP_PKIBODY_RR:
        if (srv->rr_cb != nullptr)
            return process_rr(srv, req);
        break;
    case VARL_CMP_PKIBODY_GENM:
        if (srv->genm_cb != nullptr)
            return process_genm(srv, req);
        break;
    case VARL_CMP_PKIBODY_ERROR:
        if (srv->error_cb != nullptr)
            return process_error(srv, req);
        break;
    case VARL_CMP_PKIBODY_CERTCONF:
        if (srv->certConf_cb != nullptr)
            return process_certConf(srv, req);
        break;
    case VARL_CMP_PKIBODY_POLLREQ:
        if (srv->pollReq_cb != nullptr)
            return process_pollReq(srv, req);
        break;
    default:
        break;
    }
    raise(CMP_R_UNEXPECTED_PKIBODY);
    return nullptr;
}

// The steps before the error response: a response, or NULL with the
// reason queued.
VARL_CMP_MSG* respond(VARL_CMP_SRV_CTX* srv, const VARL_CMP_MSG* req) {
    VARL_CMP_CTX* ctx = srv->cmp_ctx;
    const GENERAL_NAME* sender = req->header->sender;
    // The sender becomes the recipient of the response, and the context takes a directory name for
    // that, so other kinds of name cannot be answered.
    if (sender == nullptr || sender->type != GEN_DIRNAME) {
        raise(CMP_R_SENDER_GENERALNAME_TYPE_NOT_SUPPORTED);
        return nullptr;
    }
    if (!VARL_CMP_CTX_set1_recipient(ctx, sender->d.directoryName))
        return nullptr;
    // A new request wins over an unfinished transaction. If a client sends IR, gets IP and then
    // sends another IR instead of certConf, the old ID is logged as aborted and cleared.
    if (starts_transaction(VARL_CMP_MSG_body_type(req))) {
        if (ctx->transactionID != nullptr) {
            char* tid = VARNEL_bytes_to_hex(ASN1_STRING_data_ptr(ctx->transactionID),
                                            ASN1_STRING_get_length(ctx->transactionID));
            if (tid != nullptr)
                VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "Assuming that last transaction with ID=%s got aborted", tid);
            VARL_free(tid);
        }
        if (!VARL_CMP_CTX_set1_transactionID(ctx, nullptr) || !VARL_CMP_CTX_set1_senderNonce(ctx, nullptr))
            return nullptr;
    } else if (ctx->transactionID == nullptr) {
        raise(CMP_R_UNEXPECTED_PKIBODY);
        return nullptr;
    }
    if (!varl_cmp_msg_check_update(ctx, req, unprotected_exception, srv->accept_unprotected))
        return nullptr;
    // A signed request is answered signed when a key is there too.
    if (ctx->secretValue != nullptr && ctx->pkey != nullptr &&
        varl_cmp_hdr_protection_nid(req->header) != NID_id_PasswordBasedMAC)
        ctx->secretValue = nullptr;
    // Clearing the secret above makes varl_cmp_msg_protect choose a signature. The pointer is not
    // lost, because VARL_CMP_SRV_process_request saved it and puts it back.
    return dispatch(srv, req);
}

}  // namespace

extern "C" {

// Zeroed memory means all flags start off and no callback is set, so dispatch refuses every
// request until VARL_CMP_SRV_CTX_init is called.
VARL_CMP_SRV_CTX* VARL_CMP_SRV_CTX_create(VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    auto* srv = static_cast<VARL_CMP_SRV_CTX*>(VARL_zalloc(sizeof(VARL_CMP_SRV_CTX)));
    if (srv == nullptr)
        return nullptr;
    if ((srv->cmp_ctx = VARL_CMP_CTX_new(libctx, propq)) == nullptr) {
        VARL_free(srv);
        return nullptr;
    }
    return srv;
}

// Pointers obtained through VARL_CMP_SRV_CTX_get0_cmp_ctx become invalid here.
void VARL_CMP_SRV_CTX_release(VARL_CMP_SRV_CTX* srv_ctx) {
    if (srv_ctx == nullptr)
        return;
    VARL_CMP_CTX_free(srv_ctx->cmp_ctx);
    VARL_free(srv_ctx);
}

// A null callback is allowed and disables its request type. The flags and cmp_ctx are left as they
// are. Inside this function the parameter names hide the handlers of the same name in the
// namespace above.
int VARL_CMP_SRV_CTX_init(VARL_CMP_SRV_CTX* srv_ctx, void* custom_ctx, VARL_CMP_SRV_cert_request_cb_t process_cert_request,
                          VARL_CMP_SRV_rr_cb_t process_rr, VARL_CMP_SRV_genm_cb_t process_genm,
                          VARL_CMP_SRV_error_cb_t process_error, VARL_CMP_SRV_certConf_cb_t process_certConf,
                          VARL_CMP_SRV_pollReq_cb_t process_pollReq) {
    if (srv_ctx == nullptr) {
        raise(CMP_R_NULL_ARGUMENT);
        return 0;
    }
    srv_ctx->custom_ctx = custom_ctx;
    srv_ctx->cert_request_cb = process_cert_request;
    srv_ctx->rr_cb = process_rr;
    srv_ctx->genm_cb = process_genm;
    srv_ctx->error_cb = process_error;
    srv_ctx->certConf_cb = process_certConf;
    srv_ctx->pollReq_cb = process_pollReq;
    return 1;
}

// The context remains owned by the server structure, so the caller must not release it.
VARL_CMP_CTX* VARL_CMP_SRV_CTX_get0_cmp_ctx(const VARL_CMP_SRV_CTX* srv_ctx) {
    if (srv_ctx == nullptr) {
        raise(CMP_R_NULL_ARGUMENT);
        return nullptr;
    }
    return srv_ctx->cmp_ctx;
}

// Null can also mean that no custom context was set; only a null argument queues a reason.
void* VARL_CMP_SRV_CTX_get0_custom_ctx(const VARL_CMP_SRV_CTX* srv_ctx) {
    if (srv_ctx == nullptr) {
        raise(CMP_R_NULL_ARGUMENT);
        return nullptr;
    }
    return srv_ctx->custom_ctx;
}

// Generates one setter per flag. Any nonzero value is stored as 1, so 5 reads back as 1.
#define TAMZEL_CMP_SRV_FLAG(name, field)                          \
    int VARL_CMP_SRV_CTX_##name(VARL_CMP_SRV_CTX* srv_ctx, int val) { \
        if (srv_ctx == nullptr) {                                 \
            raise(CMP_R_NULL_ARGUMENT);                           \
            return 0;                                             \
        }                                                         \
        srv_ctx->field = val != 0;                                \
        return 1;                                                 \
    }
TAMZEL_CMP_SRV_FLAG(set_send_unprotected_errors, send_unprotected_errors)
TAMZEL_CMP_SRV_FLAG(set_accept_unprotected, accept_unprotected)
TAMZEL_CMP_SRV_FLAG(set_accept_raverified, accept_raverified)
TAMZEL_CMP_SRV_FLAG(set_grant_implicit_confirm, grant_implicit_confirm)
#undef TAMZEL_CMP_SRV_FLAG

VARL_CMP_MSG* VARL_CMP_SRV_process_request(VARL_CMP_SRV_CTX* srv_ctx, const VARL_CMP_MSG* req) {
    // These cases return null without an error response, since one needs the request's header and
    // the server's context.
    if (srv_ctx == nullptr || srv_ctx->cmp_ctx == nullptr || req == nullptr || req->body == nullptr ||
        req->header == nullptr) {
        raise(CMP_R_NULL_ARGUMENT);
        return nullptr;
    }
    VARL_CMP_CTX* ctx = srv_ctx->cmp_ctx;
    // Kept because respond may clear the field for the length of one request.
    ASN1_OCTET_STRING* secret = ctx->secretValue;
    VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "received %s", varl_cmp_body_type_name(VARL_CMP_MSG_body_type(req)));
    VARL_CMP_MSG* rsp = respond(srv_ctx, req);
    if (rsp == nullptr) {
        const char* data = nullptr;
        int flags = 0;
        // The oldest entry is used because it is nearest to the original cause; later ones tend to
        // be more general.
        const uint32_t code = ERR_peek_oldest_with_data(&data, &flags);
        // The extra data is passed on only if it is flagged as text and not empty.
        if (data != nullptr && ((flags & ERR_TXT_STRING) == 0 || *data == '\0'))
            data = nullptr;
        // The request may have been refused before its transaction was recorded. The ID and nonce
        // are then taken from its header, so the client can match the error response to what it
        // sent.
        if (ctx->transactionID == nullptr) {
            VARL_CMP_CTX_set1_transactionID(ctx, req->header->transactionID);
            varl_cmp_ctx_record_recipNonce(ctx, req->header->senderNonce);
        }
        // The failure bit is the same for every cause; the reason text and the code passed along
        // carry the detail.
        VARL_CMP_PKISI* si =
            VARL_CMP_PKISI_make(VARL_CMP_PKISTATUS_rejection, 1 << VARL_CMP_PKIFAILUREINFO_badRequest, ERR_reason_text(code));
        rsp = si != nullptr ? varl_cmp_error_new(ctx, si, code, data, srv_ctx->send_unprotected_errors) : nullptr;
        VARL_CMP_PKISI_release(si);
    }
    VARL_CMP_CTX_report_errors(ctx);
    // Restored only after the error response is built, so that response uses the same kind of
    // protection a normal one would have had.
    ctx->secretValue = secret;
    const int type = VARL_CMP_MSG_body_type(rsp);
    if (rsp == nullptr)
        VARL_CMP_LOG(VARL_CMP_LOG_ERR, ctx, "cannot send proper CMP response");
    else
        VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "sending %s", varl_cmp_body_type_name(type));
    // Assumes an open transaction first; end_transaction overwrites the status if this response
    // was the last. An IP without implicit confirmation keeps status and ID, so the certConf that
    // follows is accepted, and the pkiConf answering it ends the transaction.
    ctx->status = kTransactionOpen;
    bool ends = rsp == nullptr;
    switch (type) {
    case VARL_CMP_PKIBODY_RP:
    case VARL_CMP_PKIBODY_PKICONF:
    case VARL_CMP_PKIBODY_GENP:
    case VARL_CMP_PKIBODY_ERROR:
        ends = true;
        break;
    case VARL_CMP_PKIBODY_IP:
    case VARL_CMP_PKIBODY_CP:
    case VARL_CMP_PKIBODY_KUP:
        // With implicit confirmation granted no certConf is expected, so the certificate response
        // is the final message.
        ends = ends || VARL_CMP_CTX_get_option(ctx, VARL_CMP_CTX_OPTION_REQUEST_IMPLICIT_CONFIRM) == 1;
        break;
    // Other responses, such as pollRep, keep the transaction open for the next poll.
    default:
        break;
    }
    if (ends)
        end_transaction(ctx);
    return rsp;
}

// Lets a client context call the server directly within the same process. The client's transfer
// callback argument must be the server structure: the cast cannot check this, and only null is
// caught.
VARL_CMP_MSG* VARL_CMP_CTX_server_perform(VARL_CMP_CTX* client_ctx, const VARL_CMP_MSG* req) {
    if (client_ctx == nullptr || req == nullptr) {
        raise(CMP_R_NULL_ARGUMENT);
        return nullptr;
    }
    auto* srv = static_cast<VARL_CMP_SRV_CTX*>(VARL_CMP_CTX_get_transfer_cb_arg(client_ctx));
    if (srv == nullptr) {
        raise(CMP_R_TRANSFER_ERROR);
        return nullptr;
    }
    return VARL_CMP_SRV_process_request(srv, req);
}

}  // extern "C"
