// Checking received messages: sender, protection (the MAC recomputed, or a
// certificate of the sender found and validated), version, transaction id
// and nonces; the proof of possession of requests.
#include <cstring>

#include "internal/call.h"
#include "internal/cmp_impl.h"
#include "internal/constant_time.h"
#include "internal/err.h"
#include "internal/ffc.h"
#include "internal/mem.h"
#include "internal/pkey_der.h"
#include "internal/stack.h"
#include "varnel/objects.h"

namespace {

using tamzel::Stack;

// For reasons without extra text; those that carry details use VARL_RAISE_DATA directly.
void raise(int reason) { VARL_RAISE(ERR_LIB_CMP, reason); }

constexpr int kNidDhBasedMac = 783;
// The digitalSignature bit of the key usage extension, tested by verify_signature before the key
// is used.
constexpr uint32_t kKuDigitalSignature = 0x80;

// Holds a name as text for a log call. Used as OneLine(name).text, the temporary lives until the
// end of the full expression, so the pointer stays valid during the call. Keeping that pointer any
// longer needs a named object, as sname in find_cert_with. Long names are cut to fit the 256
// bytes.
struct OneLine {
    char text[256];
    explicit OneLine(const X509_NAME* n) {
        if (n == nullptr || X509_NAME_oneline(n, text, sizeof text) == nullptr)
            std::strcpy(text, "(none)");
    }
};

// Gives a pointer into the message, or null when the sender is absent or is not a directory name.
// The header must not be null.
const X509_NAME* sender_name(const VARL_CMP_MSG* msg) {
    const GENERAL_NAME* s = msg->header->sender;
    return s != nullptr && s->type == GEN_DIRNAME ? s->d.directoryName : nullptr;
}

int verify_signature(const VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg, X509* cert) {
    // The key usage test comes first, so a certificate not meant for signing is refused even if
    // its key would verify the message. ignore_keyusage switches off this test alone.
    if (!ctx->ignore_keyusage && (X509_key_usage_bits(cert) & kKuDigitalSignature) == 0) {
        raise(CMP_R_MISSING_KEY_USAGE_DIGITALSIGNATURE);
        return 0;
    }
    EVP_PKEY* key = X509_get0_key(cert);
    if (key == nullptr) {
        raise(CMP_R_FAILED_EXTRACTING_PUBKEY);
        return 0;
    }
    // The signature covers header and body together, so they are joined in a structure that has an
    // encoding of its own. It borrows both pointers and must not be released.
    VARL_CMP_PROTECTEDPART part = {msg->header, msg->body};
    if (ASN1_item_verify_pkey_ex(VARL_CMP_PROTECTEDPART_item(), msg->header->protectionAlg, msg->protection, &part,
                                 nullptr, key, ctx->libctx, ctx->propq) > 0)
        return 1;
    // The error tells which certificate failed: its subject, its issuer
    // (or that it issued itself) and whether it is valid now.
    raise(CMP_R_ERROR_VALIDATING_SIGNATURE);
    BIO* brief = BIO_create(BIO_sink_memory());
    if (brief != nullptr && varl_x509_print_brief(brief, cert, 0) == 1)
        ERR_append_bio_text("\n", brief);
    BIO_release(brief);
    return 0;
}

bool check_name(const VARL_CMP_CTX* ctx, bool log_success, const char* actual_desc, const X509_NAME* actual,
                const char* expect_desc, const X509_NAME* expected) {
    // No expected name means no restriction, so the check passes. The reverse case, a name
    // expected but none present, fails.
    if (expected == nullptr)
        return true;
    if (actual == nullptr) {
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "missing %s", actual_desc);
        return false;
    }
    if (X509_NAME_compare(actual, expected) == 0) {
        // The match is logged on request, as this function serves both the search for a
        // certificate and the check of the sender field.
        if (log_success)
            VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, " subject matches %s: %s", expect_desc, OneLine(expected).text);
        return true;
    }
    VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, " actual name in %s = %s", actual_desc, OneLine(actual).text);
    VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, " does not match %s = %s", expect_desc, OneLine(expected).text);
    return false;
}

// Compares certificates by content and not by address, so another copy of the same certificate is
// also found.
bool in_list(const VARNEL_PTR_STACK* list, const X509* cert) {
    for (int i = Stack<X509>::count(list) - 1; i >= 0; i--)
        if (X509_compare(Stack<X509>::value(list, i), cert) == 0)
            return true;
    return false;
}

// A senderKID in the header must equal the certificate's subject key
// identifier.
bool check_kid(const VARL_CMP_CTX* ctx, X509* cert, const ASN1_OCTET_STRING* kid) {
    // Without a senderKID there is nothing to compare and the certificate stays a candidate; its
    // subject name must still match.
    if (kid == nullptr)
        return true;
    const ASN1_OCTET_STRING* skid = X509_get0_skid(cert);
    if (skid == nullptr) {
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "missing Subject Key Identifier in certificate");
        return false;
    }
    // The hex texts serve the log alone. The comparison below works on the raw bytes, so a failed
    // conversion costs a log text and does not change the result.
    char* want = VARNEL_bytes_to_hex(ASN1_STRING_data_ptr(kid), ASN1_STRING_get_length(kid));
    char* have = VARNEL_bytes_to_hex(ASN1_STRING_data_ptr(skid), ASN1_STRING_get_length(skid));
    const bool match = ASN1_STRING_compare(skid, kid) == 0;
    if (match) {
        VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, " subjectKID matches senderKID: %s", want != nullptr ? want : "");
    } else {
        VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, " cert Subject Key Identifier = %s", have != nullptr ? have : "");
        VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, " does not match senderKID    = %s", want != nullptr ? want : "");
    }
    VARL_free(want);
    VARL_free(have);
    return match;
}

// Tests one candidate, with the cheaper checks first and the signature last. Passing means that
// the certificate fits the sender and verifies this message. It says nothing yet about the
// certificate's chain, which callers validate next.
bool cert_acceptable(const VARL_CMP_CTX* ctx, const char* desc1, const char* desc2, X509* cert,
                     const VARNEL_PTR_STACK* checked1, const VARNEL_PTR_STACK* checked2, const VARL_CMP_MSG* msg) {
    // X509_issued_by returns 0 for a match, so a certificate that passes as its own issuer counts
    // as self-issued.
    const bool self_issued = X509_issued_by(cert, cert) == 0;
    VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, " considering %s%s %s with..", self_issued ? "self-issued " : "", desc1,
                 desc2);
    VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, "  subject = %s", OneLine(X509_get0_subject(cert)).text);
    if (!self_issued)
        VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, "  issuer  = %s", OneLine(X509_get0_issuer(cert)).text);
    // The lists name the sources searched earlier, so a certificate present in several of them
    // goes through the signature check once per pass.
    if (in_list(checked1, cert) || in_list(checked2, cert)) {
        VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, " cert has already been checked");
        return false;
    }
    const X509_VERIFY_PARAM* vpm = ctx->trusted != nullptr ? X509_STORE_get0_verify_param(ctx->trusted) : nullptr;
    // The trust store's parameters may set the time to check against; without a store there are
    // none to pass. The result is negative before the validity period, positive after it and 0
    // within it.
    const int when = X509_compare_timeframe(vpm, X509_get0_not_before(cert), X509_get0_not_after(cert));
    if (when < 0) {
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "cert is not yet valid");
        return false;
    }
    if (when > 0) {
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "cert has expired");
        return false;
    }
    if (!check_name(ctx, true, "cert subject", X509_get0_subject(cert), "sender field", sender_name(msg)))
        return false;
    if (!check_kid(ctx, cert, msg->header->senderKID))
        return false;
    if (!varl_x509v3_cache_extensions(cert)) {
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "cert appears to be invalid");
        return false;
    }
    if (!verify_signature(ctx, msg, cert)) {
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "msg signature verification failed");
        return false;
    }
    VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, " cert seems acceptable");
    return true;
}

// The 3GPP mode: the self-signed certificates of an ip's extraCerts as
// trust anchors, for the sender and for the newly enrolled certificate.
bool check_cert_path_3gpp(const VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg, X509* scrt) {
    if (!ctx->permitTAInExtraCertsForIR)
        return false;
    X509_STORE* store = X509_STORE_new();
    bool valid = false;
    // The store is built for this one message and released below, so its anchors do not reach
    // ctx->trusted. The last argument limits them to self-signed certificates; other extraCerts do
    // not become anchors.
    if (store != nullptr && varl_cmp_X509_STORE_add1_certs(store, msg->extraCerts, 1)) {
        if (VARL_CMP_validate_cert_path(ctx, store, scrt) != 1) {
            VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "also exceptional 3GPP mode cert path validation failed");
        } else {
            const VARL_CMP_CERTRESPONSE* crep =
                varl_cmp_certrepmessage_get0_certresponse(msg->body->value.ip, 0);
            X509* newcrt = varl_cmp_certresponse_get1_cert(crep, ctx, VARL_CMP_CTX_get0_newPkey(ctx, 1));
            // Both the sender's certificate and the newly issued one must lead to an anchor in
            // this temporary store. The new certificate is the caller's own reference and is
            // released either way.
            valid = newcrt != nullptr && VARL_CMP_validate_cert_path(ctx, store, newcrt) == 1;
            X509_release(newcrt);
        }
    }
    X509_STORE_release(store);
    return valid;
}

bool check_cert_path(const VARL_CMP_CTX* ctx, X509_STORE* store, X509* scrt) {
    if (VARL_CMP_validate_cert_path(ctx, store, scrt) == 1)
        return true;
    VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "msg signature validates but cert path validation failed");
    return false;
}

// Takes the first certificate that passes both cert_acceptable and its path check. One that
// verifies the signature but has no valid path does not end the search.
bool check_msg_with_certs(VARL_CMP_CTX* ctx, const VARNEL_PTR_STACK* certs, const char* desc,
                          const VARNEL_PTR_STACK* checked1, const VARNEL_PTR_STACK* checked2, const VARL_CMP_MSG* msg,
                          bool mode_3gpp) {
    if (Stack<X509>::count(certs) <= 0) {
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "no %s", desc);
        return false;
    }
    int acceptable = 0;
    for (int i = 0; i < Stack<X509>::count(certs); i++) {
        X509* cert = Stack<X509>::value(certs, i);
        if (!cert_acceptable(ctx, "cert from", desc, cert, checked1, checked2, msg))
            continue;
        acceptable++;
        // The mode changes where the anchors come from: the context's store, or the self-signed
        // extraCerts of the message.
        const bool path = mode_3gpp ? check_cert_path_3gpp(ctx, msg, cert) : check_cert_path(ctx, ctx->trusted, cert);
        // The extra reference is the one the context keeps. Without it the recorded certificate
        // could vanish when the list it came from is released.
        if (path && X509_add_ref(cert) == 1) {
            varl_cmp_ctx_record_validatedSrvCert(ctx, cert);
            return true;
        }
    }
    if (checked1 == nullptr && acceptable == 0)
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "no acceptable cert in extraCerts");
    return false;
}

// Goes through three sources in order: extraCerts, the untrusted list, then the trust store. Each
// later call is given the earlier sources as already checked. The second mode tries the same
// candidates again, because its path check differs.
bool check_msg_all_certs(VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg, bool mode_3gpp) {
    if (mode_3gpp && (!ctx->permitTAInExtraCertsForIR || VARL_CMP_MSG_body_type(msg) != VARL_CMP_PKIBODY_IP))
        return false;
    VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, "%s",
                 mode_3gpp ? "normal mode failed; trying now 3GPP mode trusting extraCerts"
                           : "trying first normal mode using trust store");
    if (check_msg_with_certs(ctx, msg->extraCerts, "extraCerts", nullptr, nullptr, msg, mode_3gpp))
        return true;
    // During the search the untrusted list also contains the message's extraCerts, put there by
    // check_msg_find_cert. Passing extraCerts as already checked skips them here.
    if (check_msg_with_certs(ctx, ctx->untrusted, "untrusted certs", msg->extraCerts, nullptr, msg, mode_3gpp))
        return true;
    if (ctx->trusted == nullptr) {
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "%s", mode_3gpp ? "no self-issued extraCerts" : "no trusted store");
        return false;
    }
    VARNEL_PTR_STACK* stored = X509_STORE_get1_all_certs(ctx->trusted);
    const bool ok = check_msg_with_certs(ctx, stored, mode_3gpp ? "self-issued extraCerts" : "certs in trusted store",
                                         msg->extraCerts, ctx->untrusted, msg, mode_3gpp);
    // The certificates from the store come with references of their own, released here along with
    // the list. A certificate recorded as validated has its separate reference and survives this.
    Stack<X509>::release_all<X509_release>(stored);
    return ok;
}

// Stands in for the context's callback during the quiet search. It must return a positive value,
// since VARL_CMP_report_errors stops at 0 or less and would leave errors in the queue.
int quiet_log(const char*, const char*, int, int, const char*) { return 1; }

bool find_cert_with(VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg);

// The message's own certificates serve as intermediates while its sender
// is looked for, without joining the context's list yet.
bool check_msg_find_cert(VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg) {
    VARNEL_PTR_STACK* saved = ctx->untrusted;
    // The context's own list is copied, so it stays unchanged whatever is added here.
    VARNEL_PTR_STACK* combined = saved != nullptr ? Stack<X509>::dup(saved) : Stack<X509>::create();
    // The certificates are added without X509_ADD_UP_REF, so the combined list borrows them, and
    // releasing it frees the list but not its entries. The message's own come first and duplicates
    // are left out.
    if (combined == nullptr ||
        !varl_x509_add_cert_list_new(&combined, msg->extraCerts, X509_ADD_PREPEND | X509_ADD_NO_DUP)) {
        Stack<X509>::release(combined);
        return false;
    }
    // Path building reads ctx->untrusted, hence the swap. It must be undone before combined is
    // released and before any return, or the context would be left with a freed list.
    ctx->untrusted = combined;
    const bool ok = find_cert_with(ctx, msg);
    ctx->untrusted = saved;
    Stack<X509>::release(combined);
    return ok;
}

// The checks of the cached sender certificate: acceptable for this
// message, and its path valid (or valid in the 3GPP mode).
bool cached_cert_fits(VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg) {
    X509* cached = ctx->validatedSrvCert;
    // The certificate was validated for an earlier message, so its dates, name, key identifier and
    // the signature are checked against this one. Both lists are null because nothing has been
    // tried yet.
    if (!cert_acceptable(ctx, "previously validated", "sender cert", cached, nullptr, nullptr, msg))
        return false;
    if (VARL_CMP_validate_cert_path(ctx, ctx->trusted, cached) == 1)
        return true;
    VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "msg signature validates but cert path validation failed");
    return check_cert_path_3gpp(ctx, msg, cached);
}

bool all_certs_fit(VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg) {
    // The 3GPP mode is reached after the normal one has failed, and refuses at once unless the
    // context permits it and the message is an ip.
    return check_msg_all_certs(ctx, msg, false) || check_msg_all_certs(ctx, msg, true);
}

// The search runs quietly; only when it fails are its checks run once more
// with the context's own log, so that the log tells why each candidate was
// turned down.
bool find_cert_with(VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg) {
    const X509_NAME* sender = sender_name(msg);
    if (sender == nullptr) {
        raise(CMP_R_SENDER_GENERALNAME_TYPE_NOT_SUPPORTED);
        return false;
    }
    // Candidates that fail leave errors behind. With the mark set, a later success can remove
    // them, so that an accepted message does not leave reasons for failure in the queue.
    ERR_place_mark();
    const VARL_CMP_log_cb_t saved = ctx->log_cb;
    // From here until it is restored, each path must put the saved callback back, or the context
    // would stay silent after the search.
    ctx->log_cb = quiet_log;
    if (ctx->validatedSrvCert != nullptr) {
        const bool ok = cached_cert_fits(ctx, msg);
        ctx->log_cb = saved;
        if (ok) {
            ERR_unwind_to_mark();
            return true;
        }
        VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, "trying to verify msg signature with previously validated cert");
        (void)cached_cert_fits(ctx, msg);
        ctx->log_cb = quiet_log;
        // The cached certificate did not fit, so it is dropped before the full search, which
        // records another one if it succeeds.
        varl_cmp_ctx_record_validatedSrvCert(ctx, nullptr);
    }
    const bool ok = all_certs_fit(ctx, msg);
    ctx->log_cb = saved;
    if (ok) {
        ERR_unwind_to_mark();
        return true;
    }
    // Dropping the mark without unwinding keeps the errors, as they now explain the refusal.
    ERR_drop_last_mark();
    OneLine sname(sender);
    const ASN1_OCTET_STRING* kid = msg->header->senderKID;
    char* kid_hex = kid != nullptr ? VARNEL_bytes_to_hex(ASN1_STRING_data_ptr(kid), ASN1_STRING_get_length(kid)) : nullptr;
    // Without a callback a second pass would produce nothing, so the costly signature checks are
    // not repeated.
    if (saved != nullptr) {
        VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, "trying to verify msg signature with a valid cert that..");
        VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, "matches msg sender    = %s", sname.text);
        if (kid_hex != nullptr)
            VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, "matches msg senderKID = %s", kid_hex);
        else
            VARL_CMP_LOG(VARL_CMP_LOG_INFO, ctx, "while msg header does not contain senderKID");
        // The message stays refused whatever this pass finds: a certificate
        // it would cache is forgotten again.
        (void)all_certs_fit(ctx, msg);
        varl_cmp_ctx_record_validatedSrvCert(ctx, nullptr);
    }
    // The raised error names what was looked for, with the key identifier when there is a text for
    // it.
    if (kid_hex != nullptr)
        VARL_RAISE_DATA(ERR_LIB_CMP, CMP_R_NO_SUITABLE_SENDER_CERT, "for msg sender name = %s and for msg senderKID = %s",
                        sname.text, kid_hex);
    else
        VARL_RAISE_DATA(ERR_LIB_CMP, CMP_R_NO_SUITABLE_SENDER_CERT, "for msg sender name = %s", sname.text);
    VARL_free(kid_hex);
    return false;
}

// The MAC recomputed and compared without a data-dependent branch; only
// the verdict is declassified.
bool verify_PBMAC(const VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg) {  // CT: the verdict
    // The expected value is computed from the context's secret over the received message. It is
    // owned here and destroyed below; if it cannot be computed, the message fails like one with a
    // wrong value.
    ASN1_BIT_STRING* want = varl_cmp_calc_protection(ctx, msg);
    bool valid = false;
    if (want != nullptr) {
        const ASN1_BIT_STRING* got = msg->protection;
        // Type and length are compared openly, as they do not depend on the secret. Equal lengths
        // are also needed by bytes_eq, which reads the same number of bytes from both.
        if (ASN1_STRING_get_type(got) == ASN1_STRING_get_type(want) &&
            ASN1_STRING_get_length(got) == ASN1_STRING_get_length(want)) {
            uint32_t same = tamzel::ct::bytes_eq(ASN1_STRING_data_ptr(got), ASN1_STRING_data_ptr(want),
                                                 static_cast<size_t>(ASN1_STRING_get_length(want)));
            // bytes_eq gives a mask, zero for different. It is declassified before the branch on
            // it, while the computed MAC bytes stay secret.
            varl_ffc_declassify_bytes(&same, sizeof same);
            valid = same != 0;
        }
        ASN1_BIT_STRING_destroy(want);
    }
    if (!valid)
        raise(CMP_R_WRONG_PBM_VALUE);
    return valid;
}

// Adds the message's certificates in front of the untrusted ones, as long
// as the list stays within its bound.
bool learn_extra_certs(VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg) {
    // Gathers the new certificates first, without taking references, so releasing this list frees
    // no certificate.
    VARNEL_PTR_STACK* room = nullptr;
    for (int i = 0; i < Stack<X509>::count(msg->extraCerts); i++) {
        X509* cert = Stack<X509>::value(msg->extraCerts, i);
        // Certificates gathered but not yet joined count towards the bound too. Reaching it ends
        // the loop without an error, so the rest of the message's certificates are ignored and the
        // message still passes.
        if (Stack<X509>::count(ctx->untrusted) + Stack<X509>::count(room) >= VARL_CMP_MAX_UNTRUSTED)
            break;
        if (in_list(ctx->untrusted, cert))
            continue;
        if (!varl_x509_add_cert_new(&room, cert, X509_ADD_NO_DUP)) {
            Stack<X509>::release(room);
            return false;
        }
    }
    // Here the references are taken, so the learned certificates outlive the message they came
    // from.
    const bool ok = varl_x509_add_cert_list_new(&ctx->untrusted, room, X509_ADD_UP_REF | X509_ADD_PREPEND) == 1;
    Stack<X509>::release(room);
    return ok;
}

}  // namespace

extern "C" {

// Builds and verifies a chain from cert to the given store, with ctx->untrusted as possible
// intermediates. The store is a separate argument because the 3GPP mode passes a temporary one in
// place of ctx->trusted.
int VARL_CMP_validate_cert_path(const VARL_CMP_CTX* ctx, X509_STORE* trusted_store, X509* cert) {
    if (ctx == nullptr || cert == nullptr) {
        raise(CMP_R_NULL_ARGUMENT);
        return 0;
    }
    if (trusted_store == nullptr) {
        raise(CMP_R_MISSING_TRUST_STORE);
        return 0;
    }
    X509_STORE_CTX* csc = X509_STORE_CTX_new_ex(ctx->libctx, ctx->propq);
    int valid = 0;
    if (csc != nullptr && X509_STORE_CTX_init(csc, trusted_store, cert, ctx->untrusted) == 1)
        valid = X509_verify_cert(csc) > 0 ? 1 : 0;
    // The reason is raised unless it is already the newest error, so the log does not show it
    // twice in a row.
    const uint32_t newest = ERR_peek_newest_code();
    if (!valid && (ERR_LIBRARY_ID(newest) != ERR_LIB_CMP || ERR_REASON_ID(newest) != CMP_R_POTENTIALLY_INVALID_CERTIFICATE))
        raise(CMP_R_POTENTIALLY_INVALID_CERTIFICATE);
    // Reporting takes the errors off the queue and gives them to the context's callback, provided
    // its verbosity includes errors. A caller that needs a reason in the queue after a failure
    // raises its own.
    VARL_CMP_CTX_report_errors(ctx);
    X509_STORE_CTX_release(csc);
    return valid;
}

int VARL_CMP_validate_msg(VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg) {
    VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "validating CMP message");
    if (ctx == nullptr || msg == nullptr || msg->header == nullptr || msg->body == nullptr) {
        raise(CMP_R_NULL_ARGUMENT);
        return 0;
    }
    // Protection needs both an algorithm and a value; a value of length zero counts as missing.
    if (msg->header->protectionAlg == nullptr || msg->protection == nullptr ||
        ASN1_STRING_get_length(msg->protection) == 0) {
        raise(CMP_R_MISSING_PROTECTION);
        return 0;
    }
    const int nid = OBJ_object_to_nid(msg->header->protectionAlg->algorithm);
    if (nid == NID_id_PasswordBasedMAC) {
        // The MAC can be recomputed just with the shared secret, so without one the message is
        // refused before any computation.
        if (ctx->secretValue == nullptr) {
            VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx,
                         "no secret available for verifying PBM-based CMP message protection");
            return 0;
        }
        if (!verify_PBMAC(ctx, msg)) {
            VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "verifying PBM-based CMP message protection failed");
            return 0;
        }
        switch (VARL_CMP_MSG_body_type(msg)) {
        case -1:
            return 0;
        case VARL_CMP_PKIBODY_IP:
        case VARL_CMP_PKIBODY_CP:
        case VARL_CMP_PKIBODY_KUP:
        case VARL_CMP_PKIBODY_CCP:
            // Once the MAC shows that the sender knows the secret, the CA certificates it supplies
            // are added to the trust store. The final 0 takes them all, not just self-signed ones.
            // The four response types share one body structure, hence value.ip for each. The
            // signature branches below do not take over caPubs.
            if (ctx->trusted != nullptr && !varl_cmp_X509_STORE_add1_certs(ctx->trusted, msg->body->value.ip->caPubs, 0))
                return 0;
            break;
        default:
            break;
        }
        VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "sucessfully validated PBM-based CMP message protection");
        return 1;
    }
    if (nid == kNidDhBasedMac) {
        raise(CMP_R_UNSUPPORTED_PROTECTION_ALG_DHBASEDMAC);
        return 0;
    }
    // A pinned server certificate settles the matter alone: its key usage and signature are
    // checked, while its dates and chain are not. If it fails, no other certificate is tried.
    if (ctx->srvCert != nullptr) {
        if (verify_signature(ctx, msg, ctx->srvCert)) {
            VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "sucessfully validated signature-based CMP message protection");
            return 1;
        }
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "CMP message signature verification failed");
        raise(CMP_R_SRVCERT_DOES_NOT_VALIDATE_MSG);
        return 0;
    }
    if (ctx->trusted == nullptr) {
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx,
                     "no trust store nor pinned server cert available for verifying signature-based CMP message "
                     "protection");
        return 0;
    }
    // The search runs the path checks against ctx->trusted, which is why a missing store is turned
    // away above.
    return check_msg_find_cert(ctx, msg) ? 1 : 0;
}

int varl_cmp_msg_check_update(VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg, varl_cmp_allow_unprotected_cb_t cb,
                              int cb_arg) {
    if (ctx == nullptr || msg == nullptr || msg->header == nullptr)
        return 0;
    const VARL_CMP_PKIHEADER* hdr = msg->header;
    if (hdr->sender == nullptr || hdr->sender->type != GEN_DIRNAME) {
        raise(CMP_R_SENDER_GENERALNAME_TYPE_NOT_SUPPORTED);
        return 0;
    }
    // An explicitly expected sender takes precedence over the pinned certificate's subject. With
    // neither set, check_name accepts any directory name.
    const X509_NAME* expected = ctx->expected_sender;
    if (expected == nullptr && ctx->srvCert != nullptr)
        expected = X509_get0_subject(ctx->srvCert);
    if (!check_name(ctx, false, "sender DN field", sender_name(msg), "expected sender", expected))
        return 0;
    // The number is logged and does not by itself refuse the message; learn_extra_certs limits how
    // many are kept.
    if (Stack<X509>::count(msg->extraCerts) > 10)
        VARL_CMP_LOG(VARL_CMP_LOG_WARNING, ctx, "received CMP message contains more than 10 extraCerts");
    // The message's certificates are learned only once its protection
    // checks out: a message that fails (or is let through unprotected)
    // leaves the untrusted list as it was.
    bool protected_ok = false;
    if (hdr->protectionAlg != nullptr) {
        protected_ok = VARL_CMP_validate_msg(ctx, msg) == 1;
        // The callback can let the message through and is told which case it is: 1 for protection
        // that failed, 0 further down for protection that is absent. No callback, or a result of 0
        // or less, refuses. protected_ok stays false when the callback agrees.
        if (!protected_ok && (cb == nullptr || tamzel::call(cb, static_cast<const VARL_CMP_CTX*>(ctx), msg, 1, cb_arg) <= 0)) {
            raise(CMP_R_ERROR_VALIDATING_PROTECTION);
            return 0;
        }
    } else if (cb == nullptr || tamzel::call(cb, static_cast<const VARL_CMP_CTX*>(ctx), msg, 0, cb_arg) <= 0) {
        raise(CMP_R_MISSING_PROTECTION);
        return 0;
    }
    if (varl_cmp_hdr_read_pvno(hdr) != VARL_CMP_PVNO) {
        raise(CMP_R_UNEXPECTED_PVNO);
        return 0;
    }
    if (VARL_CMP_MSG_body_type(msg) < 0) {
        raise(CMP_R_PKIBODY_ERROR);
        return 0;
    }
    // The id is compared once the context has one. On the first message of a transaction there is
    // none yet, and the id received is stored at the end.
    if (ctx->transactionID != nullptr &&
        (hdr->transactionID == nullptr || ASN1_STRING_compare(ctx->transactionID, hdr->transactionID) != 0)) {
        raise(CMP_R_TRANSACTIONID_UNMATCHED);
        return 0;
    }
    // The peer must send back the nonce this side sent last, which ties the reply to that request.
    // A context that has not sent one skips the check.
    if (ctx->senderNonce != nullptr &&
        (hdr->recipNonce == nullptr || ASN1_STRING_compare(ctx->senderNonce, hdr->recipNonce) != 0)) {
        raise(CMP_R_RECIPNONCE_UNMATCHED);
        return 0;
    }
    // The untrusted list and the stored nonce are updated after the version, body, transaction and
    // nonce checks, so a message refused by those leaves both alone.
    if (protected_ok && !learn_extra_certs(ctx, msg))
        return 0;
    // The peer's nonce is kept in the context as the value to send back in the next message.
    if (!varl_cmp_ctx_record_recipNonce(ctx, hdr->senderNonce))
        return 0;
    // A transaction id that cannot be kept would let the next message of
    // another transaction through: the message is refused.
    if (ctx->transactionID == nullptr && !VARL_CMP_CTX_set1_transactionID(ctx, hdr->transactionID))
        return 0;
    return 1;
}

int varl_cmp_verify_popo(const VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg, int accept_RAVerified) {
    if (ctx == nullptr || msg == nullptr || msg->body == nullptr)
        return 0;
    // The three request types share one body structure, so value.ir serves for each of them.
    switch (msg->body->type) {
    case VARL_CMP_PKIBODY_IR:
    case VARL_CMP_PKIBODY_CR:
    case VARL_CMP_PKIBODY_KUR:
        return VARL_CRMF_MSGS_verify_popo(msg->body->value.ir, 0, accept_RAVerified, ctx->libctx, ctx->propq);
    case VARL_CMP_PKIBODY_P10CR: {
        X509_REQ* req = msg->body->value.p10cr;
        // A PKCS #10 request is signed with the private key that belongs to the public key inside
        // it, so verifying it with its own key proves possession. accept_RAVerified plays no part
        // in this case.
        if (X509_REQ_verify_signature_ex(req, X509_REQ_get0_key(req), ctx->libctx, ctx->propq) <= 0) {
            raise(CMP_R_REQUEST_NOT_ACCEPTED);
            return 0;
        }
        return 1;
    }
    default:
        raise(CMP_R_PKIBODY_ERROR);
        return 0;
    }
}

}  // extern "C"
