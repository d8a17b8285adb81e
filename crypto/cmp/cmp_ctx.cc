// The CMP context: where to send, how to protect and check messages, what
// goes into requests, the state of the running transaction and the
// results of the last response.
#include <cstring>
#include <initializer_list>

#include "internal/cmp_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/stack.h"
#include "varnel/objects.h"

namespace {

using tamzel::Stack;
using namespace tamzel::cmp;

// The caller passes its own __func__, so the raised error names the public function that was
// called and not this helper.
void null_argument(const char* func) { VARL_RAISE_AS(func, ERR_LIB_CMP, CMP_R_NULL_ARGUMENT); }

// Drops the list together with the reference it holds on each certificate; a certificate that is
// also referenced elsewhere lives on.
void release_certs(VARNEL_PTR_STACK* certs) { Stack<X509>::release_all<X509_release>(certs); }
void release_itavs(VARNEL_PTR_STACK* list) { Stack<VARL_CMP_ITAV>::release_all<VARL_CMP_ITAV_release>(list); }
void release_utf8(VARNEL_PTR_STACK* list) { Stack<ASN1_UTF8STRING>::release_all<ASN1_UTF8STRING_destroy>(list); }
void release_exts(VARNEL_PTR_STACK* list) { Stack<X509_EXTENSION>::release_all<X509_EXTENSION_release>(list); }

// The secret goes with its bytes wiped.
void release_secret(ASN1_OCTET_STRING* s) { ASN1_STRING_destroy_cleansed(s); }

// Fetches the digest of `nid` in the context's library context.
int set_md(VARL_CMP_CTX* ctx, EVP_MD** field, int nid) {
    // An unknown nid gives no name, so the fetch is skipped and the call ends in the same error as
    // a digest that cannot be obtained.
    const char* name = OBJ_nid2sn(nid);
    EVP_MD* md = name != nullptr ? EVP_MD_obtain(ctx->libctx, name, ctx->propq) : nullptr;
    if (md == nullptr) {
        VARL_RAISE_AS("cmp_ctx_set_md", ERR_LIB_CMP, CMP_R_UNSUPPORTED_ALGORITHM);
        return 0;
    }
    // The old digest goes only once the new one is in hand, so a failed change leaves the field as
    // it was.
    EVP_MD_release(*field);
    *field = md;
    return 1;
}

// Replaces a text by a private copy; NULL clears the field. The copy is made before the old text
// is freed, so a failed allocation keeps the old value and `text` may even point into it.
int set_text(char** field, const char* text) {
    char* copy = nullptr;
    if (text != nullptr && (copy = VARL_strdup(text)) == nullptr)
        return 0;
    VARL_free(*field);
    *field = copy;
    return 1;
}

// Same scheme as set_text for names: clone first, then release the old one. NULL clears the field,
// and on failure the old name stays.
int set_name(X509_NAME** field, const X509_NAME* name) {
    X509_NAME* copy = nullptr;
    if (name != nullptr && (copy = X509_NAME_clone(name)) == nullptr)
        return 0;
    X509_NAME_release(*field);
    *field = copy;
    return 1;
}

// Shares the certificate instead of copying it: the field holds a reference of its own and the
// caller keeps theirs. NULL clears the field.
int set_cert(X509** field, X509* cert) {
    if (cert != nullptr) {
        // The extensions are parsed and cached before anything is stored, so a certificate for
        // which this fails never reaches the context and the former one stays in place.
        if (!varl_x509v3_cache_extensions(cert)) {
            VARL_RAISE(ERR_LIB_CMP, CMP_R_POTENTIALLY_INVALID_CERTIFICATE);
            return 0;
        }
        // The new reference is taken before the old one is dropped. Setting the certificate that
        // is already held therefore works: with one reference the count goes 1, 2, 1 and never
        // touches 0.
        if (X509_add_ref(cert) != 1)
            return 0;
    }
    X509_release(*field);
    *field = cert;
    return 1;
}

// The list of certificates replaced by a copy with references (NULL leaves
// the field NULL).
int set_cert_list(VARNEL_PTR_STACK** field, const VARNEL_PTR_STACK* certs) {
    VARNEL_PTR_STACK* copy = nullptr;
    if (certs != nullptr && (copy = X509_chain_copy_refs(certs)) == nullptr)
        return 0;
    // Reached only when the copy succeeded or `certs` is NULL, so an error leaves the old list
    // untouched.
    release_certs(*field);
    *field = copy;
    return 1;
}

// An unset list comes out as a new empty stack, which leaves NULL to mean failure. The result
// belongs to the caller in both cases.
VARNEL_PTR_STACK* copy_out(const VARNEL_PTR_STACK* certs) {
    return certs != nullptr ? X509_chain_copy_refs(certs) : Stack<X509>::create();
}

// The search starts at -1, that is, before the first entry, and gives an index or a negative
// value. Index 0 is a hit, hence the test for >= 0.
bool has_san(const VARNEL_PTR_STACK* exts) { return X509v3_find_ext_by_NID(exts, kNidSubjectAltName, -1) >= 0; }

// Options: their bounds and where they are kept.
struct Option {
    int number;
    int low;
    // Tested as `high >= 0`, so any negative value here means unbounded.
    int high;  // -1: no upper bound
    // NULL for the two digest options, whose value is an EVP_MD object and not an int. The option
    // setter and getter must branch off for these before they use the pointer, and a further entry
    // without a field needs such a branch in both.
    int VARL_CMP_CTX::*field;
};
// Options that read like switches have no upper bound, so any value from 0 up is stored as given,
// not just 0 and 1. The revocation reason is the one entry that admits -1, which is also its
// initial value and thus can be restored.
constexpr Option kOptions[] = {
    {VARL_CMP_CTX_OPTION_LOG_LEVEL, 0, VARL_CMP_LOG_MAX, &VARL_CMP_CTX::log_verbosity},
    {VARL_CMP_CTX_OPTION_KEEP_ALIVE, 0, -1, &VARL_CMP_CTX::keep_alive},
    {VARL_CMP_CTX_OPTION_MESSAGE_TIMEOUT, 0, -1, &VARL_CMP_CTX::msg_timeout},
    {VARL_CMP_CTX_OPTION_TRANSACTION_TIMEOUT, 0, -1, &VARL_CMP_CTX::total_timeout},
    {VARL_CMP_CTX_OPTION_VALIDITY_DAYS, 0, -1, &VARL_CMP_CTX::days},
    {VARL_CMP_CTX_OPTION_NO_DEFAULT_SANS, 0, -1, &VARL_CMP_CTX::SubjectAltName_nodefault},
    {VARL_CMP_CTX_OPTION_SANS_CRITICAL, 0, -1, &VARL_CMP_CTX::setSubjectAltNameCritical},
    {VARL_CMP_CTX_OPTION_POLICIES_CRITICAL, 0, -1, &VARL_CMP_CTX::setPoliciesCritical},
    {VARL_CMP_CTX_OPTION_POPO_METHOD, VARL_CRMF_POPO_NONE, VARL_CRMF_POPO_KEYAGREE, &VARL_CMP_CTX::popoMethod},
    {VARL_CMP_CTX_OPTION_REQUEST_IMPLICIT_CONFIRM, 0, -1, &VARL_CMP_CTX::implicitConfirm},
    {VARL_CMP_CTX_OPTION_SKIP_CERT_CONFIRM, 0, -1, &VARL_CMP_CTX::disableConfirm},
    {VARL_CMP_CTX_OPTION_REVOCATION_REASON, -1, 10, &VARL_CMP_CTX::revocationReason},
    {VARL_CMP_CTX_OPTION_SEND_UNPROTECTED, 0, -1, &VARL_CMP_CTX::unprotectedSend},
    {VARL_CMP_CTX_OPTION_ACCEPT_UNPROTECTED_ERRORS, 0, -1, &VARL_CMP_CTX::unprotectedErrors},
    {VARL_CMP_CTX_OPTION_PBM_OWF_NID, 0, -1, nullptr},
    {VARL_CMP_CTX_OPTION_PBM_MAC_NID, 0, -1, &VARL_CMP_CTX::pbm_mac},
    {VARL_CMP_CTX_OPTION_DIGEST_NID, 0, -1, nullptr},
    {VARL_CMP_CTX_OPTION_IGNORE_KEY_USAGE, 0, -1, &VARL_CMP_CTX::ignore_keyusage},
    {VARL_CMP_CTX_OPTION_ALLOW_TA_IN_IP_EXTRACERTS, 0, -1, &VARL_CMP_CTX::permitTAInExtraCertsForIR},
};

// Linear search by number, so the order of the table does not matter. NULL means that the option
// is unknown.
const Option* find_option(int number) {
    for (const Option& o : kOptions)
        if (o.number == number)
            return &o;
    return nullptr;
}

// Closes a connection left open by a transaction. The pointer is cleared afterwards, so a second
// call, such as free after reinit, returns at once.
void finish_http(VARL_CMP_CTX* ctx) {
    if (ctx->http_ctx == nullptr)
        return;
    VARL_HTTP_finish(ctx->http_ctx, 1);
    ctx->http_ctx = nullptr;
    VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "disconnected from CMP server");
}

// What the last response left behind.
void clear_results(VARL_CMP_CTX* ctx) {
    // The same -1 that a new context starts with. It cannot be mistaken for a PKIStatus, where 0
    // already means accepted.
    ctx->status = -1;
    ctx->failInfoCode = -1;
    // Each pointer is set to NULL after its release because reinit goes on using the context, and
    // a later record or free would otherwise release the same object twice.
    release_utf8(ctx->statusString);
    ctx->statusString = nullptr;
    X509_release(ctx->newCert);
    ctx->newCert = nullptr;
    X509_release(ctx->validatedSrvCert);
    ctx->validatedSrvCert = nullptr;
    for (VARNEL_PTR_STACK** list : {&ctx->newChain, &ctx->caPubs, &ctx->extraCertsIn}) {
        release_certs(*list);
        *list = nullptr;
    }
    // The transaction ID and nonces count as state of one transaction. A caller who sets an ID or
    // sender nonce of their own must do so after reinit, or it is lost here.
    for (ASN1_OCTET_STRING** s : {&ctx->transactionID, &ctx->senderNonce, &ctx->recipNonce}) {
        ASN1_OCTET_STRING_destroy(*s);
        *s = nullptr;
    }
}

}  // namespace

extern "C" {

VARL_CMP_CTX* VARL_CMP_CTX_new(VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    // The zeroed memory matters: pointers not yet set are NULL, so VARL_CMP_CTX_free can be used
    // on a half-built context in the error paths below.
    auto* ctx = static_cast<VARL_CMP_CTX*>(VARL_zalloc(sizeof(VARL_CMP_CTX)));
    if (ctx == nullptr)
        return nullptr;
    // Borrowed: the context never frees the library context, which must outlive it. It and propq
    // are set before the digests are fetched because set_md reads both.
    ctx->libctx = libctx;
    if ((propq != nullptr && (ctx->propq = VARL_strdup(propq)) == nullptr) ||
        (ctx->untrusted = Stack<X509>::create()) == nullptr) {
        VARL_RAISE(ERR_LIB_CMP, ERR_R_MALLOC_FAILURE);
        VARL_CMP_CTX_free(ctx);
        return nullptr;
    }
    ctx->log_verbosity = VARL_CMP_LOG_INFO;
    ctx->keep_alive = 1;
    // Message timeout not set. The option setter accepts values from 0 up, so this initial -1
    // cannot be put back through it.
    ctx->msg_timeout = -1;
    ctx->status = -1;
    ctx->failInfoCode = -1;
    // Salt length and iteration count for password-based MAC protection. Neither has an entry in
    // kOptions, unlike the MAC and the one-way function.
    ctx->pbm_slen = 16;
    ctx->pbm_itercnt = 500;
    ctx->pbm_mac = kNidHmacSha1;
    ctx->popoMethod = VARL_CRMF_POPO_SIGNATURE;
    ctx->revocationReason = -1;
    // Either fetch can fail if the library context offers no SHA-256 matching propq; then no
    // context is returned at all. set_md has already raised the error.
    if (!set_md(ctx, &ctx->pbm_owf, kNidSha256) || !set_md(ctx, &ctx->digest, kNidSha256)) {
        VARL_CMP_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

void VARL_CMP_CTX_free(VARL_CMP_CTX* ctx) {
    if (ctx == nullptr)
        return;
    // Comes first because it may write a log message through the context, which must still be
    // whole at that point.
    finish_http(ctx);
    // Shared with reinit, so a new result field added to clear_results is released here as well.
    // What follows is configuration, which reinit leaves alone.
    clear_results(ctx);
    VARL_free(ctx->propq);
    for (char* s : {ctx->serverPath, ctx->server, ctx->proxy, ctx->no_proxy})
        VARL_free(s);
    for (X509* c : {ctx->srvCert, ctx->cert, ctx->oldCert})
        X509_release(c);
    for (X509_NAME* n : {ctx->expected_sender, ctx->recipient, ctx->issuer, ctx->subjectName})
        X509_NAME_release(n);
    X509_STORE_release(ctx->trusted);
    for (VARNEL_PTR_STACK* l : {ctx->untrusted, ctx->chain, ctx->extraCertsOut})
        release_certs(l);
    EVP_PKEY_release(ctx->pkey);
    EVP_PKEY_release(ctx->newPkey);
    ASN1_OCTET_STRING_destroy(ctx->referenceValue);
    // Kept apart from the other octet strings, since the secret has to be wiped and not merely
    // freed.
    release_secret(ctx->secretValue);
    EVP_MD_release(ctx->pbm_owf);
    EVP_MD_release(ctx->digest);
    release_itavs(ctx->geninfo_ITAVs);
    release_itavs(ctx->genm_ITAVs);
    Stack<GENERAL_NAME>::release_all<GENERAL_NAME_release>(ctx->subjectAltNames);
    release_exts(ctx->reqExtensions);
    Stack<POLICYINFO>::release_all<POLICYINFO_release>(ctx->policies);
    X509_REQ_release(ctx->p10CSR);
    VARL_free(ctx);
}

// Readies the context for another transaction: the connection and the last results go, while keys,
// certificates, options, callbacks, the untrusted list and queued ITAVs stay.
int VARL_CMP_CTX_reinit(VARL_CMP_CTX* ctx) {
    if (ctx == nullptr) {
        null_argument(__func__);
        return 0;
    }
    finish_http(ctx);
    clear_results(ctx);
    return 1;
}

int VARL_CMP_CTX_set_option(VARL_CMP_CTX* ctx, int opt, int val) {
    if (ctx == nullptr) {
        null_argument(__func__);
        return 0;
    }
    const Option* o = find_option(opt);
    // An unknown option gets the lower bound 0, so the range test comes before the test for
    // existence: option unknown with value -5 reports a value too small, with value 5 an invalid
    // option.
    const int low = o != nullptr ? o->low : 0;
    if (val < low) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_VALUE_TOO_SMALL);
        return 0;
    }
    if (o == nullptr) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_INVALID_OPTION);
        return 0;
    }
    // For the revocation reason, 10 passes and 11 is refused. Where high is -1 the first half is
    // false and no limit applies.
    if (o->high >= 0 && val > o->high) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_VALUE_TOO_LARGE);
        return 0;
    }
    // The digest options have no int field, so they must leave here, before the member pointer is
    // used below. The value is a nid that set_md turns into a digest object.
    if (opt == VARL_CMP_CTX_OPTION_PBM_OWF_NID)
        return set_md(ctx, &ctx->pbm_owf, val);
    if (opt == VARL_CMP_CTX_OPTION_DIGEST_NID)
        return set_md(ctx, &ctx->digest, val);
    ctx->*(o->field) = val;
    return 1;
}

// Returns -1 on error, but -1 is also a regular value for an unset revocation reason or message
// timeout. For those two, the error queue tells the cases apart.
int VARL_CMP_CTX_get_option(const VARL_CMP_CTX* ctx, int opt) {
    if (ctx == nullptr) {
        null_argument(__func__);
        return -1;
    }
    const Option* o = find_option(opt);
    if (o == nullptr) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_INVALID_OPTION);
        return -1;
    }
    // Converts the stored digest object back to its nid, the form in which the option was set.
    if (opt == VARL_CMP_CTX_OPTION_PBM_OWF_NID)
        return EVP_MD_nid_of(ctx->pbm_owf);
    if (opt == VARL_CMP_CTX_OPTION_DIGEST_NID)
        return EVP_MD_nid_of(ctx->digest);
    return ctx->*(o->field);
}

// Plain setters and getters.
#define TAMZEL_CMP_SET(name, type, field)           \
    int VARL_CMP_CTX_##name(VARL_CMP_CTX* ctx, type v) { \
        if (ctx == nullptr) {                       \
            null_argument(__func__);                \
            return 0;                               \
        }                                           \
        ctx->field = v;                             \
        return 1;                                   \
    }
// `none` is what a NULL context yields. Pointers are handed out without a new reference: the
// context still owns them, and they last until the field is replaced, cleared by reinit or freed.
// A caller who needs a result longer must take a reference first.
#define TAMZEL_CMP_GET(name, type, field, none)          \
    type VARL_CMP_CTX_##name(const VARL_CMP_CTX* ctx) { \
        if (ctx == nullptr) {                            \
            null_argument(__func__);                     \
            return none;                                 \
        }                                                \
        return ctx->field;                               \
    }
// Callback arguments are stored as bare pointers and never released by the context, so the caller
// keeps them valid for as long as the callbacks may run.
TAMZEL_CMP_SET(set_log_cb, VARL_CMP_log_cb_t, log_cb)
TAMZEL_CMP_SET(set_certConf_cb, VARL_CMP_certConf_cb_t, certConf_cb)
TAMZEL_CMP_SET(set_certConf_cb_arg, void*, certConf_cb_arg)
TAMZEL_CMP_SET(set_http_cb, VARL_HTTP_bio_cb_t, http_cb)
TAMZEL_CMP_SET(set_http_cb_arg, void*, http_cb_arg)
TAMZEL_CMP_SET(set_transfer_cb, VARL_CMP_transfer_cb_t, transfer_cb)
TAMZEL_CMP_SET(set_transfer_cb_arg, void*, transfer_cb_arg)
TAMZEL_CMP_SET(set_serverPort, int, serverPort)
TAMZEL_CMP_GET(get0_trustedStore, X509_STORE*, trusted, nullptr)
TAMZEL_CMP_GET(get0_untrusted, VARNEL_PTR_STACK*, untrusted, nullptr)
TAMZEL_CMP_GET(get_status, int, status, -1)
TAMZEL_CMP_GET(get0_statusString, VARNEL_PTR_STACK*, statusString, nullptr)
TAMZEL_CMP_GET(get_certConf_cb_arg, void*, certConf_cb_arg, nullptr)
TAMZEL_CMP_GET(get0_newCert, X509*, newCert, nullptr)
TAMZEL_CMP_GET(get_http_cb_arg, void*, http_cb_arg, nullptr)
TAMZEL_CMP_GET(get_transfer_cb_arg, void*, transfer_cb_arg, nullptr)
TAMZEL_CMP_GET(get_failInfoCode, int, failInfoCode, -1)
#undef TAMZEL_CMP_SET
#undef TAMZEL_CMP_GET

// Setters that store a copy: texts, names, certificates, octet strings.
#define TAMZEL_CMP_SET1(name, type, field, setter)        \
    int VARL_CMP_CTX_##name(VARL_CMP_CTX* ctx, type v) { \
        if (ctx == nullptr) {                             \
            null_argument(__func__);                      \
            return 0;                                     \
        }                                                 \
        return setter(&ctx->field, v);                    \
    }
TAMZEL_CMP_SET1(set1_server, const char*, server, set_text)
TAMZEL_CMP_SET1(set1_serverPath, const char*, serverPath, set_text)
TAMZEL_CMP_SET1(set1_proxy, const char*, proxy, set_text)
TAMZEL_CMP_SET1(set1_no_proxy, const char*, no_proxy, set_text)
TAMZEL_CMP_SET1(set1_recipient, const X509_NAME*, recipient, set_name)
TAMZEL_CMP_SET1(set1_expected_sender, const X509_NAME*, expected_sender, set_name)
TAMZEL_CMP_SET1(set1_issuer, const X509_NAME*, issuer, set_name)
TAMZEL_CMP_SET1(set1_subjectName, const X509_NAME*, subjectName, set_name)
TAMZEL_CMP_SET1(set1_srvCert, X509*, srvCert, set_cert)
TAMZEL_CMP_SET1(set1_cert, X509*, cert, set_cert)
TAMZEL_CMP_SET1(set1_oldCert, X509*, oldCert, set_cert)
TAMZEL_CMP_SET1(set1_senderNonce, const ASN1_OCTET_STRING*, senderNonce, varl_cmp_asn1_octet_string_set1)
TAMZEL_CMP_SET1(set1_transactionID, const ASN1_OCTET_STRING*, transactionID, varl_cmp_asn1_octet_string_set1)
#undef TAMZEL_CMP_SET1

int VARL_CMP_CTX_set1_referenceValue(VARL_CMP_CTX* ctx, const unsigned char* ref, int len) {
    if (ctx == nullptr) {
        null_argument(__func__);
        return 0;
    }
    return varl_cmp_asn1_octet_string_set1_bytes(&ctx->referenceValue, ref, len);
}

int VARL_CMP_CTX_set1_secretValue(VARL_CMP_CTX* ctx, const unsigned char* sec, int len) {
    if (ctx == nullptr) {
        null_argument(__func__);
        return 0;
    }
    // The new value is built aside, so a failure keeps the old secret. With `sec` NULL, `fresh`
    // stays NULL and the secret is cleared, whatever `len` says.
    ASN1_OCTET_STRING* fresh = nullptr;
    if (sec != nullptr && !varl_cmp_asn1_octet_string_set1_bytes(&fresh, sec, len))
        return 0;
    release_secret(ctx->secretValue);
    ctx->secretValue = fresh;
    return 1;
}

// The get1 counterpart of the getters above: the caller receives a list with its own references
// and must release it. It stays usable after reinit or free of the context.
#define TAMZEL_CMP_GET1(name, field)                                  \
    VARNEL_PTR_STACK* VARL_CMP_CTX_##name(const VARL_CMP_CTX* ctx) { \
        if (ctx == nullptr) {                                         \
            null_argument(__func__);                                  \
            return nullptr;                                           \
        }                                                             \
        return copy_out(ctx->field);                                  \
    }
TAMZEL_CMP_GET1(get1_newChain, newChain)
TAMZEL_CMP_GET1(get1_extraCertsIn, extraCertsIn)
TAMZEL_CMP_GET1(get1_caPubs, caPubs)
#undef TAMZEL_CMP_GET1

int VARL_CMP_CTX_push0_policy(VARL_CMP_CTX* ctx, POLICYINFO* pinfo) {
    if (ctx == nullptr || pinfo == nullptr) {
        null_argument(__func__);
        return 0;
    }
    // The list is created on the first push, so a context without policies keeps NULL here.
    if (ctx->policies == nullptr && (ctx->policies = Stack<POLICYINFO>::create()) == nullptr)
        return 0;
    // On success the list owns `pinfo` and it is released with the context. On failure nothing
    // here frees it, so it remains the caller's.
    return Stack<POLICYINFO>::append(ctx->policies, pinfo) > 0 ? 1 : 0;
}

int VARL_CMP_CTX_push0_geninfo_ITAV(VARL_CMP_CTX* ctx, VARL_CMP_ITAV* itav) {
    if (ctx == nullptr) {
        null_argument(__func__);
        return 0;
    }
    // The field may still be NULL at this point, so the helper gets its address and not the list
    // itself. Items stay queued across reinit and go out with the context.
    return VARL_CMP_ITAV_push0_stack_item(&ctx->geninfo_ITAVs, itav);
}

int VARL_CMP_CTX_push0_genm_ITAV(VARL_CMP_CTX* ctx, VARL_CMP_ITAV* itav) {
    if (ctx == nullptr) {
        null_argument(__func__);
        return 0;
    }
    return VARL_CMP_ITAV_push0_stack_item(&ctx->genm_ITAVs, itav);
}

int VARL_CMP_CTX_set0_trustedStore(VARL_CMP_CTX* ctx, X509_STORE* store) {
    if (ctx == nullptr) {
        null_argument(__func__);
        return 0;
    }
    // Takes over the caller's reference to the store; none is added. NULL leaves the context
    // without a trusted store.
    X509_STORE_release(ctx->trusted);
    ctx->trusted = store;
    return 1;
}

int VARL_CMP_CTX_set1_untrusted(VARL_CMP_CTX* ctx, VARNEL_PTR_STACK* certs) {
    if (ctx == nullptr) {
        null_argument(__func__);
        return 0;
    }
    VARNEL_PTR_STACK* fresh = nullptr;
    // Collects into a separate list, each certificate with its own reference and duplicates left
    // out. If that breaks off halfway, the partial list is released and the current one remains in
    // use.
    if (!varl_x509_add_cert_list_new(&fresh, certs, X509_ADD_UP_REF | X509_ADD_NO_DUP)) {
        release_certs(fresh);
        return 0;
    }
    release_certs(ctx->untrusted);
    ctx->untrusted = fresh;
    return 1;
}

int VARL_CMP_CTX_set1_extraCertsOut(VARL_CMP_CTX* ctx, VARNEL_PTR_STACK* certs) {
    if (ctx == nullptr) {
        null_argument(__func__);
        return 0;
    }
    release_certs(ctx->extraCertsOut);
    ctx->extraCertsOut = nullptr;
    return set_cert_list(&ctx->extraCertsOut, certs);
}

int VARL_CMP_CTX_set1_pkey(VARL_CMP_CTX* ctx, EVP_PKEY* pkey) {
    if (ctx == nullptr) {
        null_argument(__func__);
        return 0;
    }
    // As with certificates, the reference is taken before the old key is dropped, so setting the
    // same key again is harmless and a failure changes nothing.
    if (pkey != nullptr && EVP_PKEY_add_ref(pkey) != 1)
        return 0;
    EVP_PKEY_release(ctx->pkey);
    ctx->pkey = pkey;
    return 1;
}

int VARL_CMP_CTX_set0_newPkey(VARL_CMP_CTX* ctx, int priv, EVP_PKEY* pkey) {
    if (ctx == nullptr) {
        null_argument(__func__);
        return 0;
    }
    EVP_PKEY_release(ctx->newPkey);
    // Takes over the caller's reference. `priv` says whether the key may be given out as a private
    // key and is kept beside it for the getter below.
    ctx->newPkey = pkey;
    ctx->newPkey_priv = priv;
    return 1;
}

// Picks the key for the requested certificate in fixed order: explicit new key, key of the CSR,
// then the context's own key. The result is borrowed.
EVP_PKEY* VARL_CMP_CTX_get0_newPkey(const VARL_CMP_CTX* ctx, int priv) {
    if (ctx == nullptr) {
        null_argument(__func__);
        return nullptr;
    }
    // An explicit key settles the matter. If it was set with priv 0 and a private key is asked
    // for, the answer is NULL, without falling back to the CSR or to `pkey`.
    if (ctx->newPkey != nullptr)
        return priv && !ctx->newPkey_priv ? nullptr : ctx->newPkey;
    // A PKCS#10 request carries just the public key, so a request for the private one yields NULL
    // here too.
    if (ctx->p10CSR != nullptr)
        return priv ? nullptr : X509_REQ_get0_key(ctx->p10CSR);
    return ctx->pkey;
}

int VARL_CMP_CTX_set1_p10CSR(VARL_CMP_CTX* ctx, const X509_REQ* csr) {
    if (ctx == nullptr) {
        null_argument(__func__);
        return 0;
    }
    // The CSR is cloned, so later changes by the caller do not reach the context. NULL removes the
    // stored one.
    X509_REQ* copy = nullptr;
    if (csr != nullptr && (copy = X509_REQ_clone(csr)) == nullptr)
        return 0;
    X509_REQ_release(ctx->p10CSR);
    ctx->p10CSR = copy;
    return 1;
}

int VARL_CMP_CTX_set0_reqExtensions(VARL_CMP_CTX* ctx, VARNEL_PTR_STACK* exts) {
    if (ctx == nullptr) {
        null_argument(__func__);
        return 0;
    }
    // Subject alternative names may come from the extensions or from the separate list, not both.
    // This guards one order of calls and VARL_CMP_CTX_push1_subjectAltName the other. When
    // refused, `exts` still belongs to the caller; when accepted, the context owns it.
    if (Stack<GENERAL_NAME>::count(ctx->subjectAltNames) > 0 && exts != nullptr && has_san(exts)) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_MULTIPLE_SAN_SOURCES);
        return 0;
    }
    release_exts(ctx->reqExtensions);
    ctx->reqExtensions = exts;
    return 1;
}

// Three results: 1 for present, 0 for absent, -1 for a NULL context. Callers must compare with 1,
// since -1 would also count as true.
int VARL_CMP_CTX_reqExtensions_have_SAN(VARL_CMP_CTX* ctx) {
    if (ctx == nullptr) {
        null_argument(__func__);
        return -1;
    }
    return ctx->reqExtensions != nullptr && has_san(ctx->reqExtensions) ? 1 : 0;
}

int VARL_CMP_CTX_push1_subjectAltName(VARL_CMP_CTX* ctx, const GENERAL_NAME* name) {
    if (ctx == nullptr || name == nullptr) {
        null_argument(__func__);
        return 0;
    }
    // Checked before anything is allocated, so a refused name leaves the list unchanged.
    if (VARL_CMP_CTX_reqExtensions_have_SAN(ctx) == 1) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_MULTIPLE_SAN_SOURCES);
        return 0;
    }
    if (ctx->subjectAltNames == nullptr && (ctx->subjectAltNames = Stack<GENERAL_NAME>::create()) == nullptr)
        return 0;
    GENERAL_NAME* copy = GENERAL_NAME_clone(name);
    if (copy == nullptr)
        return 0;
    if (Stack<GENERAL_NAME>::append(ctx->subjectAltNames, copy) <= 0) {
        // The list did not take the copy, so it has to be released here. The caller's `name` is
        // untouched either way.
        GENERAL_NAME_release(copy);
        return 0;
    }
    return 1;
}

int VARL_CMP_CTX_build_cert_chain(VARL_CMP_CTX* ctx, X509_STORE* own_trusted, VARNEL_PTR_STACK* candidates) {
    if (ctx == nullptr) {
        null_argument(__func__);
        return 0;
    }
    // The chain is built for the context's own certificate, so VARL_CMP_CTX_set1_cert has to come
    // first.
    if (ctx->cert == nullptr) {
        null_argument(__func__);
        return 0;
    }
    // The candidates go into the context's lasting untrusted list, not a temporary one. They stay
    // there after this call, even if no chain is found.
    if (!varl_x509_add_cert_list_new(&ctx->untrusted, candidates, X509_ADD_UP_REF | X509_ADD_NO_DUP))
        return 0;
    VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "trying to build chain for own CMP signer cert");
    VARNEL_PTR_STACK* chain = X509_build_chain(ctx->cert, ctx->untrusted, own_trusted, 0, ctx->libctx, ctx->propq);
    if (chain == nullptr) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_FAILED_BUILDING_OWN_CHAIN);
        return 0;
    }
    VARL_CMP_LOG(VARL_CMP_LOG_DEBUG, ctx, "success building chain for own CMP signer cert");
    // The former chain is replaced only after a new one was built, so a failed attempt keeps it.
    release_certs(ctx->chain);
    ctx->chain = chain;
    return 1;
}

// The record functions from here on store what a response delivered. Unlike the public setters
// they return 0 for a NULL context without raising an error. What they store is dropped again by
// clear_results.
int varl_cmp_ctx_record_status(VARL_CMP_CTX* ctx, int status) {
    if (ctx == nullptr)
        return 0;
    ctx->status = status;
    return 1;
}

int varl_cmp_ctx_record_failInfoCode(VARL_CMP_CTX* ctx, int fail_info) {
    if (ctx == nullptr)
        return 0;
    ctx->failInfoCode = fail_info;
    return 1;
}

int varl_cmp_ctx_record_statusString(VARL_CMP_CTX* ctx, VARNEL_PTR_STACK* text) {
    if (ctx == nullptr)
        return 0;
    // Takes ownership of `text`, so the caller must not free it after success.
    release_utf8(ctx->statusString);
    ctx->statusString = text;
    return 1;
}

int varl_cmp_ctx_record_newCert(VARL_CMP_CTX* ctx, X509* cert) {
    if (ctx == nullptr)
        return 0;
    // Takes over the caller's reference; a caller who wants to go on using the certificate needs
    // another one.
    X509_release(ctx->newCert);
    ctx->newCert = cert;
    return 1;
}

int varl_cmp_ctx_record_validatedSrvCert(VARL_CMP_CTX* ctx, X509* cert) {
    if (ctx == nullptr)
        return 0;
    // Ownership passes to the context here too, as for the new certificate.
    X509_release(ctx->validatedSrvCert);
    ctx->validatedSrvCert = cert;
    return 1;
}

// In contrast to the single certificates, lists are copied with references: the caller still owns
// `chain` and has to release it. NULL clears the field, and a failed copy keeps the previous list.
int varl_cmp_ctx_record_newChain(VARL_CMP_CTX* ctx, const VARNEL_PTR_STACK* chain) {
    return ctx != nullptr && set_cert_list(&ctx->newChain, chain);
}

int varl_cmp_ctx_record_caPubs(VARL_CMP_CTX* ctx, const VARNEL_PTR_STACK* caPubs) {
    return ctx != nullptr && set_cert_list(&ctx->caPubs, caPubs);
}

int varl_cmp_ctx_record_extraCertsIn(VARL_CMP_CTX* ctx, const VARNEL_PTR_STACK* extraCertsIn) {
    return ctx != nullptr && set_cert_list(&ctx->extraCertsIn, extraCertsIn);
}

// The nonce is passed as const and stays the caller's; the context's own value is held in
// recipNonce until the next reinit or record.
int varl_cmp_ctx_record_recipNonce(VARL_CMP_CTX* ctx, const ASN1_OCTET_STRING* nonce) {
    return ctx != nullptr && varl_cmp_asn1_octet_string_set1(&ctx->recipNonce, nonce);
}

}  // extern "C"
