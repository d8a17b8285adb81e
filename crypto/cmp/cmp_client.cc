// The client's transactions: enrolment (ir, cr, kur, p10cr) with polling
// and confirmation, revocation and general messages, each exchange sent
// through the transfer callback and its response checked.
#include <cstring>

#include "internal/call.h"
#include "internal/cmp_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/print.h"
#include "internal/runtime.h"
#include "internal/stack.h"

namespace {

using tamzel::Stack;

// Queues an error under the CMP library code. It does not stop the caller, so each use is followed
// by an explicit failure return or flag.
void raise(int reason) { VARL_RAISE(ERR_LIB_CMP, reason); }

constexpr int kIncorrectData = 1 << VARL_CMP_PKIFAILUREINFO_incorrectData;

// Appends the status held in ctx to the newest error text. It must therefore run after the error
// is raised and after record_status_info has stored the status it should print.
void append_status(const VARL_CMP_CTX* ctx) {
    char buf[1024];
    if (VARL_CMP_CTX_snprint_PKIStatus(ctx, buf, sizeof buf) != nullptr)
        ERR_append_split_text("; ", buf);
}

bool is_crep(int t) { return t == VARL_CMP_PKIBODY_IP || t == VARL_CMP_PKIBODY_CP || t == VARL_CMP_PKIBODY_KUP; }

// Copies a PKIStatusInfo into the context, where check_cert_status, append_status and the
// revocation code read it later. Returns 0 if an argument is null, the status is negative or a
// text cannot be stored. A null si leaves the previous ctx->status in place.
int record_status_info(VARL_CMP_CTX* ctx, const VARL_CMP_PKISI* si) {
    if (ctx == nullptr || si == nullptr)
        return 0;
    const int status = varl_cmp_pkisi_read_status(si);
    // Stored before the sign test, so an unreadable status replaces the old one and the switches
    // on ctx->status end up in their default branch.
    ctx->status = status;
    if (status < 0)
        return 0;
    ctx->failInfoCode = varl_cmp_pkisi_failure_bits(si);
    VARNEL_PTR_STACK* texts = Stack<ASN1_UTF8STRING>::create();
    if (texts == nullptr)
        return 0;
    // The list is handed to the context before it is filled, and the loop keeps adding through the
    // same pointer. A failed add thus leaves the texts gathered so far with the context, and texts
    // is not released here.
    varl_cmp_ctx_record_statusString(ctx, texts);
    for (int i = 0; i < Stack<ASN1_UTF8STRING>::count(si->statusString); i++) {
        const ASN1_UTF8STRING* s = Stack<ASN1_UTF8STRING>::value(si->statusString, i);
        if (!varl_cmp_utf8_list_add_text(texts, reinterpret_cast<const char*>(ASN1_STRING_data_ptr(s)),
                                         ASN1_STRING_get_length(s)))
            return 0;
    }
    return 1;
}

// Negative answers that may come without valid protection.
int unprotected_exception(const VARL_CMP_CTX* ctx, const VARL_CMP_MSG* rep, int invalid_protection, int) {
    if (ctx == nullptr || rep == nullptr)
        return -1;
    if (!ctx->unprotectedErrors)
        return 0;
    // Serves as the verdict as well as the log text: if it is still null after the switch, no
    // exception applies.
    const char* kind = nullptr;
    switch (VARL_CMP_MSG_body_type(rep)) {
    case VARL_CMP_PKIBODY_ERROR:
        kind = "error response";
        break;
    case VARL_CMP_PKIBODY_RP: {
        const VARL_CMP_PKISI* si = varl_cmp_revrepcontent_get_pkisi(rep->body->value.rp, 0);
        if (si == nullptr)
            return -1;
        if (varl_cmp_pkisi_read_status(si) == VARL_CMP_PKISTATUS_rejection)
            kind = "revocation response message with rejection status";
        break;
    }
    case VARL_CMP_PKIBODY_PKICONF:
        kind = "PKI Confirmation message";
        break;
    default:
        if (is_crep(VARL_CMP_MSG_body_type(rep))) {
            const VARNEL_PTR_STACK* resps = rep->body->value.ip->response;
            // With several responses one rejection would not speak for the whole message, so
            // anything but exactly one is answered with -1.
            if (Stack<VARL_CMP_CERTRESPONSE>::count(resps) != 1)
                return -1;
            const VARL_CMP_CERTRESPONSE* crep = Stack<VARL_CMP_CERTRESPONSE>::value(resps, 0);
            if (varl_cmp_pkisi_read_status(crep->status) == VARL_CMP_PKISTATUS_rejection)
                kind = "CertRepMessage with rejection status";
        }
        break;
    }
    if (kind == nullptr)
        return 0;
    VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "ignoring %s protection of %s", invalid_protection ? "invalid" : "missing",
                 kind);
    return 1;
}

// Error texts of a received error message, for the error data.
void describe_error(VARL_CMP_CTX* ctx, const VARL_CMP_MSG* rep) {
    const VARL_CMP_ERRORMSGCONTENT* emc = rep->body->value.error;
    if (record_status_info(ctx, emc->pKIStatusInfo))
        append_status(ctx);
    if (emc->errorCode != nullptr) {
        int64_t code = 0;
        if (ASN1_INTEGER_read_int64(&code, emc->errorCode) == 1) {
            char buf[40];
            // The code is printed as at least eight hex digits, so 10 appears as 0000000A. Even 16
            // digits plus the prefix fit into 40 bytes.
            BIO_format_into(buf, sizeof buf, "; errorCode: %08lX", static_cast<unsigned long>(code));
            ERR_append_split_text(nullptr, buf);
        }
    }
    const int n = Stack<ASN1_UTF8STRING>::count(emc->errorDetails);
    if (n > 0) {
        char buf[1024];
        size_t used = 0;
        bool fits = true;
        for (int i = 0; i < n && fits; i++) {
            const ASN1_UTF8STRING* s = Stack<ASN1_UTF8STRING>::value(emc->errorDetails, i);
            // Appends behind what is already there, with a separator from the second text on:
            // "bad" and "late" give used = 3 and then 9 for "bad, late".
            const int r = BIO_format_into(buf + used, sizeof buf - used, "%s%.*s", i > 0 ? ", " : "",
                                          ASN1_STRING_get_length(s), reinterpret_cast<const char*>(ASN1_STRING_data_ptr(s)));
            // Catches both a negative result and a length that reaches the room left. Either one
            // ends the loop, and the details are then dropped as a whole instead of being shown
            // cut off.
            fits = r >= 0 && static_cast<size_t>(r) < sizeof buf - used;
            if (fits)
                used += static_cast<size_t>(r);
        }
        if (fits && used > 0) {
            ERR_append_split_text(nullptr, "; errorDetails: ");
            ERR_append_split_text(nullptr, buf);
        }
    }
    if (ctx->status != VARL_CMP_PKISTATUS_rejection) {
        raise(CMP_R_UNEXPECTED_PKISTATUS);
        // A waiting status must not survive an error message: VARL_CMP_try_certreq takes it as a
        // sign that a request is pending and would go on polling for it.
        if (ctx->status == VARL_CMP_PKISTATUS_waiting)
            ctx->status = VARL_CMP_PKISTATUS_rejection;
    }
}

// One request and response round trip, used for every exchange here. On success *rep holds a
// message the caller must release; on failure it is null and an error describes the cause. The
// request stays with the caller in both cases.
bool send_receive_check(VARL_CMP_CTX* ctx, const VARL_CMP_MSG* req, VARL_CMP_MSG** rep, int expected) {
    *rep = nullptr;
    const int saved_timeout = ctx->msg_timeout;
    // Only the exchanges of an enrolment count against ctx->end_time, which send_first_certreq
    // sets. Revocation and general messages keep the plain per-message timeout.
    const bool timed = expected == VARL_CMP_PKIBODY_IP || expected == VARL_CMP_PKIBODY_CP ||
                       expected == VARL_CMP_PKIBODY_KUP || expected == VARL_CMP_PKIBODY_PKICONF ||
                       expected == VARL_CMP_PKIBODY_POLLREP;
    if (timed && ctx->total_timeout > 0) {
        const int64_t now = tamzel::rt::time64();
        if (now >= ctx->end_time) {
            raise(CMP_R_TOTAL_TIMEOUT);
            return false;
        }
        // Keeps the difference within the range of int, so that the cast below cannot change its
        // value.
        if (ctx->end_time - now > 2147483646) {
            raise(CMP_R_INVALID_ARGS);
            return false;
        }
        const int left = static_cast<int>(ctx->end_time - now);
        // Shortens the message timeout to what remains of the total, with 0 meaning no limit of
        // its own. With 15 seconds left, a timeout of 30 or 0 becomes 15, while 10 stays 10.
        if (ctx->msg_timeout == 0 || ctx->msg_timeout > left)
            ctx->msg_timeout = left;
    }
    VARL_CMP_CTX_report_errors(ctx);
    const int req_type = VARL_CMP_MSG_body_type(req);
    VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, "sending %s", varl_cmp_body_type_name(req_type));
    // A callback set by the application replaces the built-in HTTP transfer. Both get the
    // shortened timeout through ctx->msg_timeout.
    VARL_CMP_MSG* got = ctx->transfer_cb != nullptr ? tamzel::call(ctx->transfer_cb, ctx, req)
                                                    : VARL_CMP_MSG_http_perform(ctx, req);
    // Put back right after the transfer, before any return below, so that the shortened value does
    // not leak into the next exchange.
    ctx->msg_timeout = saved_timeout;
    if (got == nullptr) {
        // The deadline is looked at again after the failure, so a transfer that ran out of total
        // time is reported as a timeout and not as a transfer error.
        const bool late = ctx->total_timeout > 0 && tamzel::rt::time64() >= ctx->end_time;
        VARL_RAISE_DATA(ERR_LIB_CMP, late ? CMP_R_TOTAL_TIMEOUT : CMP_R_TRANSFER_ERROR,
                        "request sent: %s, expected response: %s", varl_cmp_body_type_name(req_type),
                        varl_cmp_body_type_name(expected));
        return false;
    }
    const int type = VARL_CMP_MSG_body_type(got);
    VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, "received %s", varl_cmp_body_type_name(type));
    // Polling responses and confirmations are left out, so the certificates recorded from an
    // earlier response stay available, for example to VARL_CMP_certConf_cb.
    if (type != VARL_CMP_PKIBODY_POLLREP && type != VARL_CMP_PKIBODY_PKICONF &&
        !varl_cmp_ctx_record_extraCertsIn(ctx, got->extraCerts)) {
        VARL_CMP_MSG_release(got);
        return false;
    }
    if (!varl_cmp_msg_check_update(ctx, got, unprotected_exception, expected)) {
        VARL_CMP_MSG_release(got);
        return false;
    }
    // While polling, the final certificate response may come in place of a pollRep. It is accepted
    // here, and poll_for_response tells the two apart by body type.
    if (type == expected || (expected == VARL_CMP_PKIBODY_POLLREP && is_crep(type))) {
        *rep = got;
        return true;
    }
    if (type == VARL_CMP_PKIBODY_ERROR) {
        raise(CMP_R_RECEIVED_ERROR);
        describe_error(ctx, got);
    } else {
        VARL_RAISE_DATA(ERR_LIB_CMP, CMP_R_UNEXPECTED_PKIBODY, "message type is '%s'", varl_cmp_body_type_name(type));
    }
    VARL_CMP_MSG_release(got);
    return false;
}

// Sleeps `seconds` in steps that the microsecond count of one sleep holds.
void sleep_seconds(int64_t seconds) {
    constexpr int64_t kStep = 1000;  // 1e9 microseconds fit 32 bits
    while (seconds > 0) {
        const int64_t now = seconds < kStep ? seconds : kStep;
        tamzel::rt::usleep(static_cast<uint32_t>(now * 1000000));
        seconds -= now;
    }
}

// 1 a certificate response arrived (in *rep), -1 still waiting (without
// sleeping), 0 failed.
int poll_for_response(VARL_CMP_CTX* ctx, bool sleep, int rid, VARL_CMP_MSG** rep, int* checkAfter) {
    VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, "received 'waiting' PKIStatus, starting to poll for response");
    *rep = nullptr;
    for (;;) {
        VARL_CMP_MSG* preq = varl_cmp_pollReq_new(ctx, rid);
        VARL_CMP_MSG* prep = nullptr;
        // *rep is null whenever send_receive_check fails, so just the request needs releasing
        // here.
        if (preq == nullptr || !send_receive_check(ctx, preq, &prep, VARL_CMP_PKIBODY_POLLREP)) {
            VARL_CMP_MSG_release(preq);
            return 0;
        }
        VARL_CMP_MSG_release(preq);
        if (is_crep(VARL_CMP_MSG_body_type(prep))) {
            VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, "received ip/cp/kup after polling");
            *rep = prep;
            return 1;
        }
        const VARL_CMP_POLLREPCONTENT* prc = prep->body->value.pollRep;
        if (Stack<VARL_CMP_POLLREP>::count(prc) > 1) {
            raise(CMP_R_MULTIPLE_RESPONSES_NOT_SUPPORTED);
            VARL_CMP_MSG_release(prep);
            return 0;
        }
        // Picks the entry for this request id. prc and pr point into prep, so everything needed
        // from them must be read before prep is released.
        const VARL_CMP_POLLREP* pr = varl_cmp_pollrepcontent_get0_pollrep(prc, rid);
        int64_t after = 0;
        if (pr == nullptr) {
            VARL_CMP_MSG_release(prep);
            return 0;
        }
        if (ASN1_INTEGER_read_int64(&after, pr->checkAfter) != 1) {
            raise(CMP_R_BAD_CHECKAFTER_IN_POLLREP);
            VARL_CMP_MSG_release(prep);
            return 0;
        }
        // Without sleeping the value is returned through an int, which the larger bound guarantees
        // to fit. Sleeping has a tighter bound of its own.
        const int64_t high = sleep ? 4294967 : 2147483647;
        if (after < 0 || after > high) {
            VARL_RAISE_DATA(ERR_LIB_CMP, CMP_R_CHECKAFTER_OUT_OF_RANGE, "value = %jd", static_cast<intmax_t>(after));
            VARL_CMP_MSG_release(prep);
            return 0;
        }
        // Collects the reasons for the log message alone. The opening text takes 16 characters, so
        // "busy" and "retry" bring the length to 20 and 27, and the closing quote to 28. If
        // anything does not fit, the text is emptied and polling goes on without it.
        char why[1024] = "";
        const int n = Stack<ASN1_UTF8STRING>::count(pr->reason);
        if (n > 0) {
            size_t used = 0;
            bool fits = true;
            int r = BIO_format_into(why, sizeof why, " with reason = '");
            fits = r >= 0 && static_cast<size_t>(r) < sizeof why;
            used = fits ? static_cast<size_t>(r) : 0;
            for (int i = 0; i < n && fits; i++) {
                const ASN1_UTF8STRING* s = Stack<ASN1_UTF8STRING>::value(pr->reason, i);
                r = BIO_format_into(why + used, sizeof why - used, "%s%.*s", i > 0 ? ", " : "",
                                    ASN1_STRING_get_length(s), reinterpret_cast<const char*>(ASN1_STRING_data_ptr(s)));
                fits = r >= 0 && static_cast<size_t>(r) < sizeof why - used;
                used += fits ? static_cast<size_t>(r) : 0;
            }
            if (fits) {
                r = BIO_format_into(why + used, sizeof why - used, "'");
                fits = r >= 0 && static_cast<size_t>(r) < sizeof why - used;
            }
            if (!fits)
                why[0] = '\0';
        }
        VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, "received polling response%s; checkAfter = %ld seconds", why,
                     static_cast<long>(after));
        VARL_CMP_MSG_release(prep);
        if (ctx->total_timeout > 0) {
            // Holds back 5 seconds of the total time for a last poll. With 100 seconds left and a
            // checkAfter of 300, the wait is cut to 95 and one more request goes out. If the
            // answer is again a pollRep, left is at most 0 and the transaction ends with
            // CMP_R_TOTAL_TIMEOUT.
            const int64_t left = ctx->end_time - 5 - tamzel::rt::time64();
            if (left <= 0) {
                raise(CMP_R_TOTAL_TIMEOUT);
                return 0;
            }
            if (after > left)
                after = left;
        }
        if (!sleep) {
            if (checkAfter != nullptr)
                *checkAfter = static_cast<int>(after);
            return -1;
        }
        sleep_seconds(after);
    }
}

// Decides from the recorded ctx->status whether the response should carry a certificate. The
// warning and notification states count as success because a certificate was still issued; they
// are just logged.
bool check_cert_status(VARL_CMP_CTX* ctx, int bodytype) {
    switch (ctx->status) {
    case VARL_CMP_PKISTATUS_accepted:
        return true;
    case VARL_CMP_PKISTATUS_grantedWithMods:
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "received \"grantedWithMods\" for certificate");
        return true;
    case VARL_CMP_PKISTATUS_revocationWarning:
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "received \"revocationWarning\" - a revocation of the cert is imminent");
        return true;
    case VARL_CMP_PKISTATUS_revocationNotification:
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx,
                     "received \"revocationNotification\" - a revocation of the cert has occurred");
        return true;
    case VARL_CMP_PKISTATUS_keyUpdateWarning:
        // A warning that a key update is due is accepted in the answer to a key update request and
        // treated as an error for every other kind of enrolment.
        if (bodytype == VARL_CMP_PKIBODY_KUP)
            return true;
        raise(CMP_R_ENCOUNTERED_KEYUPDATEWARNING);
        return false;
    case VARL_CMP_PKISTATUS_rejection:
        VARL_CMP_LOG(VARL_CMP_LOG_ERR, ctx, "received \"rejection\" status rather than cert");
        raise(CMP_R_REQUEST_REJECTED_BY_SERVER);
        break;
    case VARL_CMP_PKISTATUS_waiting:
        VARL_CMP_LOG(VARL_CMP_LOG_ERR, ctx, "received \"waiting\" status for cert when actually aiming to extract cert");
        raise(CMP_R_ENCOUNTERED_WAITING);
        break;
    default:
        VARL_CMP_LOG(VARL_CMP_LOG_ERR, ctx, "received unsupported PKIStatus %d for certificate", ctx->status);
        raise(CMP_R_UNKNOWN_PKISTATUS);
        break;
    }
    append_status(ctx);
    return false;
}

// Returns a certificate that the caller has to take care of, or null with an error queued. The
// status is checked first, so extraction is not tried on a rejected or waiting response.
X509* get1_cert_status(VARL_CMP_CTX* ctx, int bodytype, const VARL_CMP_CERTRESPONSE* crep) {
    X509* cert = nullptr;
    if (check_cert_status(ctx, bodytype))
        cert = varl_cmp_certresponse_get1_cert(crep, ctx, VARL_CMP_CTX_get0_newPkey(ctx, 1));
    if (cert == nullptr)
        ERR_append_split_text(nullptr, "; cannot extract certificate from response");
    return cert;
}

// Sends certConf and waits for the pkiConf. A fail_info of 0 accepts the certificate; other values
// tell the server that it is refused. Release is also called on messages that were not created or
// received.
int varl_cmp_confirm_cert(VARL_CMP_CTX* ctx, int fail_info, const char* text) {
    VARL_CMP_MSG* conf = varl_cmp_certConf_new(ctx, fail_info, text);
    VARL_CMP_MSG* rep = nullptr;
    const bool ok = conf != nullptr && send_receive_check(ctx, conf, &rep, VARL_CMP_PKIBODY_PKICONF);
    VARL_CMP_MSG_release(conf);
    VARL_CMP_MSG_release(rep);
    return ok ? 1 : 0;
}

// Sends an error message to the server and returns 1 once a pkiConf has come back.
// VARL_CMP_try_certreq uses it to abandon a pending request.
int varl_cmp_report_error(VARL_CMP_CTX* ctx, int status, int fail_info, const char* text, int64_t code, const char* details) {
    VARL_CMP_PKISI* si = VARL_CMP_PKISI_make(status, fail_info, text);
    VARL_CMP_MSG* err = si != nullptr ? varl_cmp_error_new(ctx, si, code, details, 0) : nullptr;
    VARL_CMP_MSG* rep = nullptr;
    const bool ok = err != nullptr && send_receive_check(ctx, err, &rep, VARL_CMP_PKIBODY_PKICONF);
    VARL_CMP_PKISI_release(si);
    VARL_CMP_MSG_release(err);
    VARL_CMP_MSG_release(rep);
    return ok ? 1 : 0;
}

// 1 enrolled, -1 still waiting (without sleeping), 0 failed. *resp is
// released here.
int cert_response(VARL_CMP_CTX* ctx, bool sleep, int rid, VARL_CMP_MSG** resp, int* checkAfter) {
    for (;;) {
        VARL_CMP_MSG* rep = *resp;
        const VARL_CMP_CERTREPMESSAGE* crm = rep->body->value.ip;
        if (Stack<VARL_CMP_CERTRESPONSE>::count(crm->response) > 1) {
            raise(CMP_R_MULTIPLE_RESPONSES_NOT_SUPPORTED);
            return 0;
        }
        const VARL_CMP_CERTRESPONSE* crep = varl_cmp_certrepmessage_get0_certresponse(crm, rid);
        if (crep == nullptr || !record_status_info(ctx, crep->status))
            return 0;
        // For p10cr the id is not known beforehand, so -1 stands for unset and the id is learnt
        // from the response. Later rounds and the lookup after the loop use the learnt value. A
        // response that itself carries -1 is refused.
        if (rid == -1) {
            rid = varl_cmp_asn1_get_int(crep->certReqId);
            if (rid == -1) {
                raise(CMP_R_BAD_REQUEST_ID);
                return 0;
            }
        }
        // The loop is left with any status but waiting, including rejection, which
        // get1_cert_status then turns into an error. A polled response runs through the same
        // checks and may say waiting again.
        if (ctx->status != VARL_CMP_PKISTATUS_waiting)
            break;
        // crm and crep point into this message and must not be used after this. Clearing *resp
        // keeps the caller from releasing it a second time.
        VARL_CMP_MSG_release(rep);
        *resp = nullptr;
        const int r = poll_for_response(ctx, sleep, rid, resp, checkAfter);
        if (r == -1)
            return -1;
        if (r == 0) {
            raise(CMP_R_POLLING_FAILED);
            return 0;
        }
    }
    VARL_CMP_MSG* rep = *resp;
    const VARL_CMP_CERTRESPONSE* crep = varl_cmp_certrepmessage_get0_certresponse(rep->body->value.ip, rid);
    X509* cert = get1_cert_status(ctx, VARL_CMP_MSG_body_type(rep), crep);
    if (cert == nullptr)
        return 0;
    // From here on the certificate is kept by the context, so the failure paths below do not
    // release it. It stays there even if it is refused later; the return value tells whether it
    // was accepted.
    varl_cmp_ctx_record_newCert(ctx, cert);
    if (rep->body->value.ip->caPubs != nullptr && !varl_cmp_ctx_record_caPubs(ctx, rep->body->value.ip->caPubs))
        return 0;
    char subject[256];
    if (X509_NAME_oneline(X509_get0_subject(cert), subject, sizeof subject) == nullptr)
        subject[0] = '\0';
    int fail_info = 0;
    const char* text = nullptr;
    EVP_PKEY* key = VARL_CMP_CTX_get0_newPkey(ctx, 0);
    // The key comparison may queue errors of its own. The mark drops them, since a mismatch is
    // reported through fail_info and text.
    ERR_place_mark();
    const bool mismatch = key != nullptr && X509_check_private_key(cert, key) != 1;
    ERR_unwind_to_mark();
    if (mismatch) {
        fail_info = kIncorrectData;
        text = "public key in new certificate does not match our enrollment key";
    }
    // The callback has the last word: it receives the result of the key check and its return value
    // replaces it. A callback that wants a mismatch to count must pass fail_info on, as the
    // default one does.
    fail_info = ctx->certConf_cb != nullptr ? tamzel::call(ctx->certConf_cb, ctx, cert, fail_info, &text)
                                            : VARL_CMP_certConf_cb(ctx, cert, fail_info, &text);
    if (fail_info != 0) {
        if (text == nullptr)
            text = "CMP client did not accept it";
        VARL_CMP_LOG(VARL_CMP_LOG_ERR, ctx, "rejecting newly enrolled cert with subject: %s", subject);
    }
    int res = 1;
    // The confirmation goes out for a refused certificate too, carrying fail_info and text, so
    // that the server learns of the refusal. It is skipped if disabled locally or if the response
    // header grants implicit confirmation.
    if (!ctx->disableConfirm && !varl_cmp_hdr_wants_implicitConfirm(rep->header) &&
        !varl_cmp_confirm_cert(ctx, fail_info, text))
        res = 0;
    // A refusal fails the enrolment even when the server confirmed receipt of it. The error is
    // raised after the exchange, so it is the newest one in the queue.
    if (fail_info != 0) {
        VARL_RAISE_DATA(ERR_LIB_CMP, CMP_R_CERTIFICATE_NOT_ACCEPTED, "rejecting newly enrolled cert with subject: %s; %s",
                        subject, text);
        res = 0;
    }
    return res;
}

// Maps a request to the response type that send_receive_check waits for. Both cr and p10cr are
// answered by cp and share the default.
int expected_response(int req_type) {
    switch (req_type) {
    case VARL_CMP_PKIBODY_IR:
        return VARL_CMP_PKIBODY_IP;
    case VARL_CMP_PKIBODY_KUR:
        return VARL_CMP_PKIBODY_KUP;
    default:
        return VARL_CMP_PKIBODY_CP;
    }
}

// Starts a new transaction. Status and certificate of the previous one are cleared first, so a
// failure on the way cannot be mistaken for an old result. The deadline is fixed here once and
// covers the request, all polling and the confirmation.
bool send_first_certreq(VARL_CMP_CTX* ctx, int req_type, const VARL_CRMF_MSG* crm, VARL_CMP_MSG** rep) {
    ctx->status = -1;
    varl_cmp_ctx_record_newCert(ctx, nullptr);
    if (ctx->total_timeout > 0)
        ctx->end_time = tamzel::rt::time64() + ctx->total_timeout;
    VARL_CMP_MSG* req = varl_cmp_certreq_new(ctx, req_type, crm);
    const bool ok = req != nullptr && send_receive_check(ctx, req, rep, expected_response(req_type));
    VARL_CMP_MSG_release(req);
    return ok;
}

}  // namespace

extern "C" {

// Default certificate check, used when the context has no callback; certConf_cb_arg is then read
// as an optional X509_STORE of trust anchors. With a store, a chain must be found or the
// certificate is refused. Without one the chain is a best effort and does not affect the result.
int VARL_CMP_certConf_cb(VARL_CMP_CTX* ctx, X509* cert, int fail_info, const char** text) {
    (void)text;
    // An earlier failure is passed on unchanged, before any chain is built, so a key mismatch
    // cannot be turned into acceptance here.
    if (fail_info != 0 || ctx == nullptr || cert == nullptr)
        return fail_info;
    auto* store = static_cast<X509_STORE*>(ctx->certConf_cb_arg);
    VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "trying to build chain for newly enrolled cert");
    VARNEL_PTR_STACK* chain = X509_build_chain(cert, ctx->untrusted, store, 0, ctx->libctx, ctx->propq);
    // The chain is recorded without the new certificate itself, which ctx->newCert already holds.
    // Removing the entry does not drop its reference, hence the release.
    if (chain != nullptr && Stack<X509>::count(chain) > 0 && Stack<X509>::value(chain, 0) == cert)
        X509_release(Stack<X509>::remove(chain, 0));
    if (store != nullptr) {
        if (chain == nullptr) {
            VARL_CMP_LOG(VARL_CMP_LOG_ERR, ctx, "failed building chain for newly enrolled cert");
            fail_info = kIncorrectData;
        } else {
            VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "succeeded building proper chain for newly enrolled cert");
        }
    } else if (chain == nullptr) {
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx,
                     "could not build approximate chain for newly enrolled cert, resorting to received extraCerts");
        // The received certificates stand in for the chain. Like a built chain this is an owned
        // list, so the release below fits both cases.
        chain = VARL_CMP_CTX_get1_extraCertsIn(ctx);
    } else {
        VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "success building approximate chain for newly enrolled cert");
    }
    varl_cmp_ctx_record_newChain(ctx, chain);
    Stack<X509>::release_all<X509_release>(chain);
    return fail_info;
}

// Enrolment that does not block while the server is waiting. The first call sends the request; a
// call made while ctx->status is waiting polls once instead. Returns 1 when enrolled, -1 when the
// caller should call again after *checkAfter seconds, and 0 on failure.
int VARL_CMP_try_certreq(VARL_CMP_CTX* ctx, int req_type, const VARL_CRMF_MSG* crm, int* checkAfter) {
    if (ctx == nullptr) {
        raise(CMP_R_NULL_ARGUMENT);
        return 0;
    }
    VARL_CMP_MSG* rep = nullptr;
    const int rid = req_type == VARL_CMP_PKIBODY_P10CR ? -1 : 0;
    if (ctx->status != VARL_CMP_PKISTATUS_waiting) {
        if (!send_first_certreq(ctx, req_type, crm, &rep))
            return 0;
    } else if (req_type < 0) {
        // A negative req_type during a pending request is the way to give up: the server gets a
        // rejection, and the result tells whether it confirmed that.
        return varl_cmp_report_error(ctx, VARL_CMP_PKISTATUS_rejection, 0, "polling aborted", 0, "by application");
    } else {
        const int r = poll_for_response(ctx, false, rid, &rep, checkAfter);
        if (r <= 0)
            return r;
    }
    const int res = cert_response(ctx, false, rid, &rep, checkAfter);
    VARL_CMP_MSG_release(rep);
    return res;
}

// Blocking enrolment that sleeps between polls. The result is the context's own newCert, not a new
// reference, and the next enrolment clears it from the context. A caller that needs it longer must
// take its own reference.
X509* VARL_CMP_exec_certreq(VARL_CMP_CTX* ctx, int req_type, const VARL_CRMF_MSG* crm) {
    if (ctx == nullptr) {
        raise(CMP_R_NULL_ARGUMENT);
        return nullptr;
    }
    VARL_CMP_MSG* rep = nullptr;
    if (!send_first_certreq(ctx, req_type, crm, &rep))
        return nullptr;
    const int rid = req_type == VARL_CMP_PKIBODY_P10CR ? -1 : 0;
    const int res = cert_response(ctx, true, rid, &rep, nullptr);
    VARL_CMP_MSG_release(rep);
    return res > 0 ? ctx->newCert : nullptr;
}

// Revokes the certificate named by oldCert or p10CSR. Besides the status, the answer must match
// the request in its component counts and, if it names certificates, in issuer and serial number.
// Returns 1 only if all of that holds.
int VARL_CMP_exec_RR_ses(VARL_CMP_CTX* ctx) {
    if (ctx == nullptr) {
        raise(CMP_R_INVALID_ARGS);
        return 0;
    }
    if (ctx->oldCert == nullptr && ctx->p10CSR == nullptr) {
        raise(CMP_R_MISSING_REFERENCE_CERT);
        return 0;
    }
    ctx->status = -1;
    VARL_CMP_MSG* rr = varl_cmp_rr_new(ctx);
    VARL_CMP_MSG* rp = nullptr;
    if (rr == nullptr || !send_receive_check(ctx, rr, &rp, VARL_CMP_PKIBODY_RP)) {
        VARL_CMP_MSG_release(rr);
        return 0;
    }
    int res = 0;
    const VARL_CMP_REVREPCONTENT* rrep = rp->body->value.rp;
    // Runs once; break leads to the shared release of both messages. The request has to live that
    // long because its template is compared with the response.
    do {
        if (Stack<VARL_CMP_PKISI>::count(rrep->status) != 1) {
            raise(CMP_R_WRONG_RP_COMPONENT_COUNT);
            break;
        }
        if (!record_status_info(ctx, varl_cmp_revrepcontent_get_pkisi(rrep, 0))) {
            append_status(ctx);
            break;
        }
        bool ok = false;
        // The four statuses that set ok all mean the revocation was granted. Waiting is an error
        // here, as there is no polling for revocations.
        switch (ctx->status) {
        case VARL_CMP_PKISTATUS_accepted:
            VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, "revocation accepted (PKIStatus=accepted)");
            ok = true;
            break;
        case VARL_CMP_PKISTATUS_grantedWithMods:
            VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, "revocation accepted (PKIStatus=grantedWithMods)");
            ok = true;
            break;
        case VARL_CMP_PKISTATUS_revocationWarning:
            VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, "revocation accepted (PKIStatus=revocationWarning)");
            ok = true;
            break;
        case VARL_CMP_PKISTATUS_revocationNotification:
            VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "revocation accepted (PKIStatus=revocationNotification)");
            ok = true;
            break;
        case VARL_CMP_PKISTATUS_rejection:
            raise(CMP_R_REQUEST_REJECTED_BY_SERVER);
            break;
        case VARL_CMP_PKISTATUS_waiting:
        case VARL_CMP_PKISTATUS_keyUpdateWarning:
            raise(CMP_R_UNEXPECTED_PKISTATUS);
            break;
        default:
            raise(CMP_R_UNKNOWN_PKISTATUS);
            break;
        }
        // revCerts is optional, so the comparison with the request is made only if the server sent
        // it. It shows that the answer is about the certificate that was asked for.
        if (ok && rrep->revCerts != nullptr) {
            const VARL_CMP_REVDETAILS* rd = Stack<VARL_CMP_REVDETAILS>::value(rr->body->value.rr, 0);
            const VARL_CRMF_CERTTEMPLATE* tmpl = rd != nullptr ? rd->certDetails : nullptr;
            const VARL_CRMF_CERTID* cid = nullptr;
            if (Stack<VARL_CRMF_CERTID>::count(rrep->revCerts) != 1) {
                raise(CMP_R_WRONG_RP_COMPONENT_COUNT);
                ok = false;
            } else if ((cid = varl_cmp_revrepcontent_get_CertId(rrep, 0)) == nullptr) {
                raise(CMP_R_MISSING_CERTID);
                ok = false;
            } else if (X509_NAME_compare(VARL_CRMF_CERTID_get0_issuerName(cid),
                                         VARL_CRMF_CERTTEMPLATE_get0_issuerName(tmpl)) != 0) {
                raise(CMP_R_WRONG_CERTID_IN_RP);
                ok = false;
            } else if (ASN1_INTEGER_compare(VARL_CRMF_CERTID_get0_serial(cid),
                                            VARL_CRMF_CERTTEMPLATE_get0_serial(tmpl)) != 0) {
                raise(CMP_R_WRONG_SERIAL_IN_RP);
                ok = false;
            }
        }
        if (ok && rrep->crls != nullptr && Stack<X509_CRL>::count(rrep->crls) != 1) {
            raise(CMP_R_WRONG_RP_COMPONENT_COUNT);
            ok = false;
        }
        if (!ok) {
            append_status(ctx);
            break;
        }
        res = 1;
    } while (false);
    VARL_CMP_MSG_release(rr);
    VARL_CMP_MSG_release(rp);
    return res;
}

// Sends a general message and returns the list of the response, which then belongs to the caller.
// Null means failure.
VARNEL_PTR_STACK* VARL_CMP_exec_GENM_ses(VARL_CMP_CTX* ctx) {
    if (ctx == nullptr) {
        raise(CMP_R_INVALID_ARGS);
        return nullptr;
    }
    ctx->status = -1;
    VARL_CMP_MSG* genm = varl_cmp_genm_make(ctx);
    VARL_CMP_MSG* genp = nullptr;
    VARNEL_PTR_STACK* itavs = nullptr;
    if (genm != nullptr && send_receive_check(ctx, genm, &genp, VARL_CMP_PKIBODY_GENP)) {
        itavs = genp->body->value.genp;
        // Detaches the list from the message, since releasing genp would otherwise free it along
        // with the body.
        genp->body->value.genp = nullptr;
        // A response without any items yields an empty list, so that the caller can tell it from a
        // failed exchange.
        if (itavs == nullptr)
            itavs = Stack<VARL_CMP_ITAV>::create();
    }
    VARL_CMP_MSG_release(genm);
    VARL_CMP_MSG_release(genp);
    return itavs;
}

}  // extern "C"
