/* What the CMP code, the client and server built on it and the tests share
 * beyond the public API: the context record, the generated operations of
 * the types that are not exported, and the routines of the header,
 * protection, message, status and logging code. */
#ifndef TAMZEL_INTERNAL_CMP_IMPL_H
#define TAMZEL_INTERNAL_CMP_IMPL_H

#include <stdarg.h>
#include <stdint.h>

#include "internal/crmf_impl.h"
#include "varnel/cmp.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
namespace tamzel::cmp {
// Objects the CMP code names by number.
inline constexpr int kNidSha256 = 672;
inline constexpr int kNidHmacSha1 = 781;
inline constexpr int kNidSubjectAltName = 85;
inline constexpr int kNidCertificatePolicies = 89;
inline constexpr int kNidCrlReason = 141;
}  // namespace tamzel::cmp
extern "C" {
#endif

/* Generated operations of the types that are not exported. */
#define VARL_CMP_ASN1_OPS(name) VARL_CRMF_ASN1_OPS(name)
VARL_CMP_ASN1_OPS(VARL_CMP_ITAV)
VARL_CMP_ASN1_OPS(VARL_CMP_CERTRESPONSE)
VARL_CMP_ASN1_OPS(VARL_CMP_POLLREQ)
VARL_CMP_ASN1_OPS(VARL_CMP_POLLREP)
VARL_CMP_ASN1_OPS(VARL_CMP_CERTREPMESSAGE)
VARL_CMP_ASN1_OPS(VARL_CMP_PKIBODY)
VARL_CMP_ASN1_OPS(VARL_CMP_CERTSTATUS)
VARL_CMP_ASN1_OPS(VARL_CMP_CERTORENCCERT)
VARL_CMP_ASN1_OPS(VARL_CMP_CERTIFIEDKEYPAIR)
VARL_CMP_ASN1_OPS(VARL_CMP_REVDETAILS)
VARL_CMP_ASN1_OPS(VARL_CMP_REVREPCONTENT)
VARL_CMP_ASN1_OPS(VARL_CMP_KEYRECREPCONTENT)
VARL_CMP_ASN1_OPS(VARL_CMP_PROTECTEDPART)
VARL_CMP_ASN1_OPS(VARL_CMP_REVANNCONTENT)
VARL_CMP_ASN1_OPS(VARL_CMP_CHALLENGE)
VARL_CMP_ASN1_OPS(VARL_CMP_CAKEYUPDANNCONTENT)
VARL_CMP_ASN1_OPS(VARL_CMP_ERRORMSGCONTENT)
const struct ASN1_ITEM_st* VARL_CMP_MSGS_item(void);
const struct ASN1_ITEM_st* VARL_CMP_POPODECKEYCHALLCONTENT_item(void);
const struct ASN1_ITEM_st* VARL_CMP_POPODECKEYRESPCONTENT_item(void);
const struct ASN1_ITEM_st* VARL_CMP_REVREQCONTENT_item(void);
const struct ASN1_ITEM_st* VARL_CMP_CERTCONFIRMCONTENT_item(void);
const struct ASN1_ITEM_st* VARL_CMP_POLLREQCONTENT_item(void);
const struct ASN1_ITEM_st* VARL_CMP_POLLREPCONTENT_item(void);
const struct ASN1_ITEM_st* VARL_CMP_GENMSGCONTENT_item(void);
const struct ASN1_ITEM_st* VARL_CMP_GENREPCONTENT_item(void);
const struct ASN1_ITEM_st* VARL_CMP_CRLANNCONTENT_item(void);

/* Binds a message to a library context and a copy of the property query
 * (NULL clears it); 0 only when the copy cannot be made. */
int varl_cmp_msg_attach_libctx(VARL_CMP_MSG* msg, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
/* An INTEGER as int, as varl_crmf_asn1_get_int. */
int varl_cmp_asn1_get_int(const ASN1_INTEGER* a);

/* The context: everything a transaction needs across its messages. Owned
 * values go with the context; certificates and keys are held by a
 * reference of their own, lists of certificates by one per element. */
struct varl_cmp_ctx_st {
    VARL_LIBRARY_CONTEXT* libctx;
    char* propq;
    VARL_CMP_log_cb_t log_cb;
    int log_verbosity;
    VARL_CMP_transfer_cb_t transfer_cb;
    void* transfer_cb_arg;
    VARL_HTTP_REQ_CTX* http_ctx;
    char* serverPath;
    char* server;
    int serverPort;
    char* proxy;
    char* no_proxy;
    int keep_alive;
    int msg_timeout;
    int total_timeout;
    int64_t end_time;
    VARL_HTTP_bio_cb_t http_cb;
    void* http_cb_arg;
    int unprotectedErrors;
    X509* srvCert;
    X509* validatedSrvCert;
    X509_NAME* expected_sender;
    X509_STORE* trusted;
    VARNEL_PTR_STACK* untrusted; /* X509 */
    int ignore_keyusage;
    int permitTAInExtraCertsForIR;
    int unprotectedSend;
    X509* cert;
    VARNEL_PTR_STACK* chain; /* X509 */
    EVP_PKEY* pkey;
    ASN1_OCTET_STRING* referenceValue;
    ASN1_OCTET_STRING* secretValue; /* CT: the bytes never leave unwiped */
    int pbm_slen;
    EVP_MD* pbm_owf;
    int pbm_itercnt;
    int pbm_mac;
    X509_NAME* recipient;
    EVP_MD* digest;
    ASN1_OCTET_STRING* transactionID;
    ASN1_OCTET_STRING* senderNonce;
    ASN1_OCTET_STRING* recipNonce;
    VARNEL_PTR_STACK* geninfo_ITAVs; /* VARL_CMP_ITAV */
    int implicitConfirm;
    int disableConfirm;
    VARNEL_PTR_STACK* extraCertsOut; /* X509 */
    EVP_PKEY* newPkey;
    int newPkey_priv;
    X509_NAME* issuer;
    int days;
    X509_NAME* subjectName;
    VARNEL_PTR_STACK* subjectAltNames; /* GENERAL_NAME */
    int SubjectAltName_nodefault;
    int setSubjectAltNameCritical;
    VARNEL_PTR_STACK* reqExtensions; /* X509_EXTENSION */
    VARNEL_PTR_STACK* policies;      /* POLICYINFO */
    int setPoliciesCritical;
    int popoMethod;
    X509* oldCert;
    X509_REQ* p10CSR;
    int revocationReason;
    VARNEL_PTR_STACK* genm_ITAVs; /* VARL_CMP_ITAV */
    int status;
    VARNEL_PTR_STACK* statusString; /* ASN1_UTF8STRING */
    int failInfoCode;
    X509* newCert;
    VARNEL_PTR_STACK* newChain;     /* X509 */
    VARNEL_PTR_STACK* caPubs;       /* X509 */
    VARNEL_PTR_STACK* extraCertsIn; /* X509 */
    VARL_CMP_certConf_cb_t certConf_cb;
    void* certConf_cb_arg;
};

/* Recording the results of a response; 0 for a NULL context (or a failed
 * copy), else 1. The list recorders store a copy with references. */
int varl_cmp_ctx_record_status(VARL_CMP_CTX* ctx, int status);
int varl_cmp_ctx_record_failInfoCode(VARL_CMP_CTX* ctx, int fail_info);
int varl_cmp_ctx_record_statusString(VARL_CMP_CTX* ctx, VARNEL_PTR_STACK* text); /* takes the list */
int varl_cmp_ctx_record_newCert(VARL_CMP_CTX* ctx, X509* cert);                    /* takes the reference */
int varl_cmp_ctx_record_validatedSrvCert(VARL_CMP_CTX* ctx, X509* cert);           /* takes the reference */
int varl_cmp_ctx_record_newChain(VARL_CMP_CTX* ctx, const VARNEL_PTR_STACK* chain);
int varl_cmp_ctx_record_caPubs(VARL_CMP_CTX* ctx, const VARNEL_PTR_STACK* caPubs);
int varl_cmp_ctx_record_extraCertsIn(VARL_CMP_CTX* ctx, const VARNEL_PTR_STACK* extraCertsIn);
int varl_cmp_ctx_record_recipNonce(VARL_CMP_CTX* ctx, const ASN1_OCTET_STRING* nonce);

/* Status information. */
const char* varl_cmp_PKIStatus_to_string(int status);
int varl_cmp_pkisi_read_status(const VARL_CMP_PKISI* si);
VARNEL_PTR_STACK* varl_cmp_pkisi_peek_statusString(const VARL_CMP_PKISI* si);
int varl_cmp_pkisi_failure_bits(const VARL_CMP_PKISI* si);
int varl_cmp_pkisi_check_pkifailureinfo(const VARL_CMP_PKISI* si, int bit);
char* varl_cmp_format_status(int status, int fail_info, const VARNEL_PTR_STACK* status_strings, char* buf,
                             size_t bufsize);

/* The context's log: 1 when nothing is to be logged, else the callback's
 * result; 0 when the text is empty or does not fit. */
int varl_cmp_ctx_log(int level, const VARL_CMP_CTX* ctx, const char* func, const char* file, int line,
                     const char* fmt, ...) __attribute__((format(printf, 6, 7)));
#define VARL_CMP_LOG(level, ctx, ...) varl_cmp_ctx_log((level), (ctx), __func__, __FILE__, __LINE__, __VA_ARGS__)
int varl_cmp_level_from_text(const char* text);
const char* varl_cmp_log_split_metadata(const char* text, int* level, char** func, char** file, int* line);

/* Small values. */
int varl_cmp_asn1_octet_string_set1(ASN1_OCTET_STRING** tgt, const ASN1_OCTET_STRING* src);
int varl_cmp_asn1_octet_string_set1_bytes(ASN1_OCTET_STRING** tgt, const unsigned char* bytes, int len);
int varl_cmp_octet_string_replace0(ASN1_OCTET_STRING** tgt, ASN1_OCTET_STRING* src);
int varl_cmp_utf8_list_add_text(VARNEL_PTR_STACK* list, const char* text, int len);
int varl_cmp_X509_STORE_add1_certs(X509_STORE* store, const VARNEL_PTR_STACK* certs, int only_self_signed);

/* Headers. */
int varl_cmp_hdr_setup(VARL_CMP_CTX* ctx, VARL_CMP_PKIHEADER* hdr);
int varl_cmp_hdr_set_transactionID(VARL_CMP_CTX* ctx, VARL_CMP_PKIHEADER* hdr);
int varl_cmp_hdr_put_pvno(VARL_CMP_PKIHEADER* hdr, int pvno);
int varl_cmp_hdr_read_pvno(const VARL_CMP_PKIHEADER* hdr);
int varl_cmp_hdr_protection_nid(const VARL_CMP_PKIHEADER* hdr);
ASN1_OCTET_STRING* varl_cmp_hdr_peek_senderNonce(const VARL_CMP_PKIHEADER* hdr);
int varl_cmp_general_name_from_dn(GENERAL_NAME** tgt, const X509_NAME* src);
int varl_cmp_hdr_put_sender(VARL_CMP_PKIHEADER* hdr, const X509_NAME* name);
int varl_cmp_hdr_put_recipient(VARL_CMP_PKIHEADER* hdr, const X509_NAME* name);
int varl_cmp_name_is_empty_dn(const GENERAL_NAME* name);
int varl_cmp_hdr_stamp_messageTime(VARL_CMP_PKIHEADER* hdr);
int varl_cmp_hdr_put_senderKID(VARL_CMP_PKIHEADER* hdr, const ASN1_OCTET_STRING* kid);
int varl_cmp_hdr_add0_freeText(VARL_CMP_PKIHEADER* hdr, ASN1_UTF8STRING* text);
int varl_cmp_hdr_add1_freeText(VARL_CMP_PKIHEADER* hdr, const ASN1_UTF8STRING* text);
int varl_cmp_hdr_add0_generalInfo(VARL_CMP_PKIHEADER* hdr, VARL_CMP_ITAV* itav);
int varl_cmp_hdr_add1_generalInfo_list(VARL_CMP_PKIHEADER* hdr, const VARNEL_PTR_STACK* itavs);
int varl_cmp_hdr_request_implicitConfirm(VARL_CMP_PKIHEADER* hdr);
int varl_cmp_hdr_wants_implicitConfirm(const VARL_CMP_PKIHEADER* hdr);

/* Protection. */
int varl_cmp_msg_protect(VARL_CMP_CTX* ctx, VARL_CMP_MSG* msg);
ASN1_BIT_STRING* varl_cmp_calc_protection(const VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg);
int varl_cmp_msg_add_extraCerts(VARL_CMP_CTX* ctx, VARL_CMP_MSG* msg);

/* Building and reading messages. */
VARL_CMP_MSG* varl_cmp_msg_new_in(VARL_LIBRARY_CONTEXT* libctx, const char* propq);
VARL_CMP_MSG* varl_cmp_msg_create(VARL_CMP_CTX* ctx, int bodytype);
VARL_CMP_MSG* varl_cmp_certreq_new(VARL_CMP_CTX* ctx, int bodytype, const VARL_CRMF_MSG* crm);
VARL_CMP_MSG* varl_cmp_certrep_new(VARL_CMP_CTX* ctx, int bodytype, int certReqId, const VARL_CMP_PKISI* si,
                                   X509* cert, const EVP_PKEY* encryption_recip, VARNEL_PTR_STACK* chain,
                                   VARNEL_PTR_STACK* caPubs, int unprotectedErrors);
VARL_CMP_MSG* varl_cmp_rr_new(VARL_CMP_CTX* ctx);
VARL_CMP_MSG* varl_cmp_rp_new(VARL_CMP_CTX* ctx, const VARL_CMP_PKISI* si, const VARL_CRMF_CERTID* cid,
                              int unprotectedErrors);
VARL_CMP_MSG* varl_cmp_pkiconf_new(VARL_CMP_CTX* ctx);
VARL_CMP_MSG* varl_cmp_genm_make(VARL_CMP_CTX* ctx);
VARL_CMP_MSG* varl_cmp_genp_make(VARL_CMP_CTX* ctx, const VARNEL_PTR_STACK* itavs);
VARL_CMP_MSG* varl_cmp_error_new(VARL_CMP_CTX* ctx, const VARL_CMP_PKISI* si, int64_t errorCode, const char* details,
                                 int unprotected);
VARL_CMP_MSG* varl_cmp_certConf_new(VARL_CMP_CTX* ctx, int fail_info, const char* text);
VARL_CMP_MSG* varl_cmp_pollReq_new(VARL_CMP_CTX* ctx, int crid);
VARL_CMP_MSG* varl_cmp_pollRep_new(VARL_CMP_CTX* ctx, int crid, int64_t poll_after);
int varl_cmp_msg_put_bodytype(VARL_CMP_MSG* msg, int type);
const char* varl_cmp_body_type_name(int type);
VARL_CMP_CERTRESPONSE* varl_cmp_certrepmessage_get0_certresponse(const VARL_CMP_CERTREPMESSAGE* crm, int rid);
VARL_CMP_POLLREP* varl_cmp_pollrepcontent_get0_pollrep(const VARL_CMP_POLLREPCONTENT* prc, int rid);
VARL_CMP_PKISI* varl_cmp_revrepcontent_get_pkisi(const VARL_CMP_REVREPCONTENT* rrep, int rsid);
VARL_CRMF_CERTID* varl_cmp_revrepcontent_get_CertId(const VARL_CMP_REVREPCONTENT* rrep, int rsid);
X509* varl_cmp_certresponse_get1_cert(const VARL_CMP_CERTRESPONSE* crep, const VARL_CMP_CTX* ctx, EVP_PKEY* pkey);
int varl_cmp_msg_gen_push0_ITAV(VARL_CMP_MSG* msg, VARL_CMP_ITAV* itav);
int varl_cmp_msg_gen_push1_ITAV_list(VARL_CMP_MSG* msg, const VARNEL_PTR_STACK* itavs);

/* Checking a received message: 1 accepted, 0 rejected. The callback may
 * accept a message whose protection is invalid (flag 1) or missing (0). */
typedef int (*varl_cmp_allow_unprotected_cb_t)(const VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg, int invalid_protection,
                                               int arg);
int varl_cmp_msg_check_update(VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg, varl_cmp_allow_unprotected_cb_t cb, int cb_arg);
int varl_cmp_verify_popo(const VARL_CMP_CTX* ctx, const VARL_CMP_MSG* msg, int accept_RAVerified);
/* At most this many certificates are kept in the untrusted list from
 * received messages. */
#define VARL_CMP_MAX_UNTRUSTED 100

#ifdef __cplusplus
}
#endif

#endif
