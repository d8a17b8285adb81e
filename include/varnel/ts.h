/* Time stamps (RFC 3161, with the ESS signing-certificate attributes of
 * RFC 2634 and RFC 5035): requests, responses and token infos as ASN.1
 * types with their field accessors, the responder that answers a request
 * with a signed token, the verification of responses and tokens against
 * what was asked, the responder's set-up from a configuration section, and
 * the text printers.
 *
 * A token is PKCS#7 signed data whose encapsulated content (type
 * id-smime-ct-TSTInfo) is a DER TS_TST_INFO; the signer info carries a
 * content-type attribute and a signing-certificate (v1 or v2) attribute. */
#ifndef VARNEL_TS_H
#define VARNEL_TS_H

#include <stdint.h>

#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/conf.h"
#include "varnel/evp.h"
#include "varnel/pkcs7.h"
#include "varnel/stack.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Object NIDs of the time-stamp code. */
#define NID_id_smime_ct_TSTInfo 207
#define NID_id_smime_aa_signingCertificate 223
#define NID_id_smime_aa_signingCertificateV2 1086

/* ---- Types ---- */

typedef struct ts_msg_imprint_st {
    X509_ALGOR* hash_algo;
    ASN1_OCTET_STRING* hashed_msg;
} TS_MSG_IMPRINT;

/* Lists are stacks of X509_EXTENSION (extensions) and ASN1_UTF8STRING
 * (status texts). */
typedef struct ts_req_st {
    ASN1_INTEGER* version;
    TS_MSG_IMPRINT* msg_imprint;
    ASN1_OBJECT* policy_id; /* optional */
    ASN1_INTEGER* nonce;    /* optional */
    int32_t cert_req;       /* BOOLEAN DEFAULT FALSE: 0 or 255 */
    VARNEL_PTR_STACK* extensions; /* [0] IMPLICIT, optional */
} TS_REQ;

typedef struct ts_accuracy_st {
    ASN1_INTEGER* seconds; /* optional */
    ASN1_INTEGER* millis;  /* [0] IMPLICIT, optional */
    ASN1_INTEGER* micros;  /* [1] IMPLICIT, optional */
} TS_ACCURACY;

typedef struct ts_tst_info_st {
    ASN1_INTEGER* version;
    ASN1_OBJECT* policy_id;
    TS_MSG_IMPRINT* msg_imprint;
    ASN1_INTEGER* serial;
    ASN1_GENERALIZEDTIME* time;
    TS_ACCURACY* accuracy; /* optional */
    int32_t ordering;      /* BOOLEAN DEFAULT FALSE: 0 or 255 */
    ASN1_INTEGER* nonce;   /* optional */
    GENERAL_NAME* tsa;     /* [0] EXPLICIT, optional */
    VARNEL_PTR_STACK* extensions; /* [1] IMPLICIT, optional */
} TS_TST_INFO;

typedef struct ts_status_info_st {
    ASN1_INTEGER* status;
    VARNEL_PTR_STACK* text;        /* optional */
    ASN1_BIT_STRING* failure_info; /* optional */
} TS_STATUS_INFO;

/* The decoded token info is not encoded: the response owns it, and the
 * decoder fills it from the token, so it is at hand after every decode. */
typedef struct ts_resp_st {
    TS_STATUS_INFO* status_info;
    PKCS7* token; /* optional */
    TS_TST_INFO* tst_info;
} TS_RESP;

/* Status values. */
#define TS_STATUS_GRANTED 0
#define TS_STATUS_GRANTED_WITH_MODS 1
#define TS_STATUS_REJECTION 2
#define TS_STATUS_WAITING 3
#define TS_STATUS_REVOCATION_WARNING 4
#define TS_STATUS_REVOCATION_NOTIFICATION 5

/* Failure-info bit numbers. */
#define TS_FAIL_BAD_ALG 0
#define TS_FAIL_BAD_REQUEST 2
#define TS_FAIL_BAD_DATA_FORMAT 5
#define TS_FAIL_TIME_NOT_AVAILABLE 14
#define TS_FAIL_UNACCEPTED_POLICY 15
#define TS_FAIL_UNACCEPTED_EXTENSION 16
#define TS_FAIL_ADD_INFO_NOT_AVAILABLE 17
#define TS_FAIL_SYSTEM_FAILURE 25

/* Item, create, destroy, DER, clone; four types also read and write one
 * DER value through a BIO. */
#define VARNEL_TS_TYPE(name)                                                                 \
    name* name##_create(void);                                                               \
    void name##_destroy(name* a);                                                            \
    name* name##_from_der(name** a, const unsigned char** in, long len);                     \
    int name##_to_der(const name* a, unsigned char** out);                                   \
    name* name##_clone(const name* a);
#define VARNEL_TS_BIO(name)                                                                  \
    name* name##_from_der_bio(BIO* in, name** a);                                            \
    int name##_to_der_bio(BIO* out, const name* a);
VARNEL_TS_TYPE(TS_MSG_IMPRINT)
VARNEL_TS_BIO(TS_MSG_IMPRINT)
VARNEL_TS_TYPE(TS_REQ)
VARNEL_TS_BIO(TS_REQ)
VARNEL_TS_TYPE(TS_ACCURACY)
VARNEL_TS_TYPE(TS_TST_INFO)
VARNEL_TS_BIO(TS_TST_INFO)
VARNEL_TS_TYPE(TS_STATUS_INFO)
VARNEL_TS_TYPE(TS_RESP)
VARNEL_TS_BIO(TS_RESP)
#undef VARNEL_TS_TYPE
#undef VARNEL_TS_BIO
const struct ASN1_ITEM_st* TS_MSG_IMPRINT_item(void);
const struct ASN1_ITEM_st* TS_ACCURACY_item(void);
const struct ASN1_ITEM_st* TS_STATUS_INFO_item(void);

/* The token info inside a token: signed data, content present, of type
 * id-smime-ct-TSTInfo, held as an OCTET STRING. A new value or NULL. */
TS_TST_INFO* PKCS7_to_TS_TST_INFO(PKCS7* token);

/* ---- Accessors ----
 * A "set" function stores a copy of its argument (1 at once when handed
 * the value already held; on a failed copy 0, the field unchanged); an
 * "assign" function writes a plain value; an "_of" function returns the
 * stored value itself, which the caller must not free. */

int TS_REQ_assign_version(TS_REQ* req, long version);
long TS_REQ_version_of(const TS_REQ* req);
int TS_REQ_set_msg_imprint(TS_REQ* req, TS_MSG_IMPRINT* imprint);
TS_MSG_IMPRINT* TS_REQ_msg_imprint_of(TS_REQ* req);
int TS_MSG_IMPRINT_set_algo(TS_MSG_IMPRINT* imprint, X509_ALGOR* alg);
X509_ALGOR* TS_MSG_IMPRINT_algo_of(TS_MSG_IMPRINT* imprint);
/* The bytes are copied into the imprint's OCTET STRING. */
int TS_MSG_IMPRINT_assign_msg(TS_MSG_IMPRINT* imprint, const unsigned char* data, int len);
ASN1_OCTET_STRING* TS_MSG_IMPRINT_msg_of(TS_MSG_IMPRINT* imprint);
int TS_REQ_set_policy_id(TS_REQ* req, const ASN1_OBJECT* policy);
ASN1_OBJECT* TS_REQ_policy_id_of(TS_REQ* req);
int TS_REQ_set_nonce(TS_REQ* req, const ASN1_INTEGER* nonce);
const ASN1_INTEGER* TS_REQ_nonce_of(const TS_REQ* req);
/* Any non-zero flag is TRUE. */
int TS_REQ_assign_cert_req(TS_REQ* req, int cert_req);
int TS_REQ_cert_req_of(const TS_REQ* req);
VARNEL_PTR_STACK* TS_REQ_extensions_of(TS_REQ* req);

int TS_RESP_set_status_info(TS_RESP* resp, TS_STATUS_INFO* status);
TS_STATUS_INFO* TS_RESP_status_info_of(TS_RESP* resp);
/* Takes both over; the old token and token info are destroyed. */
void TS_RESP_attach_token(TS_RESP* resp, PKCS7* token, TS_TST_INFO* info);
PKCS7* TS_RESP_token_of(TS_RESP* resp);
TS_TST_INFO* TS_RESP_tst_info_of(TS_RESP* resp);

int TS_TST_INFO_assign_version(TS_TST_INFO* info, long version);
long TS_TST_INFO_version_of(const TS_TST_INFO* info);
int TS_TST_INFO_set_policy_id(TS_TST_INFO* info, const ASN1_OBJECT* policy);
ASN1_OBJECT* TS_TST_INFO_policy_id_of(TS_TST_INFO* info);
int TS_TST_INFO_set_msg_imprint(TS_TST_INFO* info, TS_MSG_IMPRINT* imprint);
TS_MSG_IMPRINT* TS_TST_INFO_msg_imprint_of(TS_TST_INFO* info);
int TS_TST_INFO_set_serial(TS_TST_INFO* info, const ASN1_INTEGER* serial);
const ASN1_INTEGER* TS_TST_INFO_serial_of(const TS_TST_INFO* info);
int TS_TST_INFO_set_time(TS_TST_INFO* info, const ASN1_GENERALIZEDTIME* gtime);
const ASN1_GENERALIZEDTIME* TS_TST_INFO_time_of(const TS_TST_INFO* info);
int TS_TST_INFO_set_accuracy(TS_TST_INFO* info, TS_ACCURACY* accuracy);
TS_ACCURACY* TS_TST_INFO_accuracy_of(TS_TST_INFO* info);
/* Seconds are required (NULL fails); NULL millis or micros clears them. */
int TS_ACCURACY_set_seconds(TS_ACCURACY* a, const ASN1_INTEGER* seconds);
const ASN1_INTEGER* TS_ACCURACY_seconds_of(const TS_ACCURACY* a);
int TS_ACCURACY_set_millis(TS_ACCURACY* a, const ASN1_INTEGER* millis);
const ASN1_INTEGER* TS_ACCURACY_millis_of(const TS_ACCURACY* a);
int TS_ACCURACY_set_micros(TS_ACCURACY* a, const ASN1_INTEGER* micros);
const ASN1_INTEGER* TS_ACCURACY_micros_of(const TS_ACCURACY* a);
int TS_TST_INFO_assign_ordering(TS_TST_INFO* info, int ordering);
int TS_TST_INFO_ordering_of(const TS_TST_INFO* info);
int TS_TST_INFO_set_nonce(TS_TST_INFO* info, const ASN1_INTEGER* nonce);
const ASN1_INTEGER* TS_TST_INFO_nonce_of(const TS_TST_INFO* info);
int TS_TST_INFO_set_tsa(TS_TST_INFO* info, GENERAL_NAME* tsa);
GENERAL_NAME* TS_TST_INFO_tsa_of(TS_TST_INFO* info);
VARNEL_PTR_STACK* TS_TST_INFO_extensions_of(TS_TST_INFO* info);

int TS_STATUS_INFO_assign_status(TS_STATUS_INFO* si, long status);
const ASN1_INTEGER* TS_STATUS_INFO_status_of(const TS_STATUS_INFO* si);
const VARNEL_PTR_STACK* TS_STATUS_INFO_text_of(const TS_STATUS_INFO* si);
const ASN1_BIT_STRING* TS_STATUS_INFO_failure_info_of(const TS_STATUS_INFO* si);

/* Extension lists of requests and token infos; positions and results as
 * those of X509v3_find_ext_by_NID and its neighbours. */
#define VARNEL_TS_EXTENSIONS(T)                                                                  \
    void T##_drop_extensions(T* a);                                                              \
    int T##_extension_count(T* a);                                                               \
    int T##_find_extension_by_nid(T* a, int nid, int lastpos);                                   \
    int T##_find_extension_by_object(T* a, const ASN1_OBJECT* obj, int lastpos);                 \
    int T##_find_extension_by_critical(T* a, int crit, int lastpos);                             \
    X509_EXTENSION* T##_extension_at(T* a, int loc);                                             \
    X509_EXTENSION* T##_remove_extension(T* a, int loc);                                         \
    int T##_insert_extension(T* a, X509_EXTENSION* ex, int loc);                                 \
    void* T##_decoded_extension(T* a, int nid, int* crit, int* idx);
VARNEL_TS_EXTENSIONS(TS_REQ)
VARNEL_TS_EXTENSIONS(TS_TST_INFO)
#undef VARNEL_TS_EXTENSIONS

/* ---- Responder ---- */

typedef struct ts_resp_ctx_st TS_RESP_CTX;

/* A new serial number (the responder copies and frees it), or NULL after
 * setting the status. Every token of an authority needs a number of its
 * own: the default gives 1 to every token, so a real callback must be
 * installed. */
typedef ASN1_INTEGER* (*TS_SERIAL_FN)(TS_RESP_CTX* ctx, void* arg);
/* The time of the token: seconds since 1970 and microseconds; 1, or 0
 * after setting the status. A time that is not a year 0 to 9999, or
 * microseconds outside 0 to 999999, fail the token. */
typedef int (*TS_TIME_FN)(TS_RESP_CTX* ctx, void* arg, int64_t* sec, int32_t* usec);
/* 1 accepts the request's extension, 0 refuses the request (after setting
 * the status). */
typedef int (*TS_EXTENSION_FN)(TS_RESP_CTX* ctx, X509_EXTENSION* ext, void* arg);

/* Flags of a responder. */
#define TS_RESP_FLAG_TSA_NAME 0x01  /* the signer's subject is put in every token */
#define TS_RESP_FLAG_ORDERING 0x02  /* tokens say ordering TRUE */
#define TS_RESP_FLAG_ESS_CHAIN 0x04 /* the additional certificates are named in the ESS attribute */

/* A responder's settings and the objects of the call in progress. The
 * signer digest and the ESS digest are borrowed (NULL: SHA-256 resp. the
 * version 1 attribute with SHA-1); the accepted digests are borrowed too. */
struct ts_resp_ctx_st {
    X509* signer_cert;
    EVP_PKEY* signer_key;
    const EVP_MD* signer_md;
    const EVP_MD* ess_cert_id_digest;
    VARNEL_PTR_STACK* certs;    /* of X509, a reference held on each */
    VARNEL_PTR_STACK* policies; /* of ASN1_OBJECT, own copies */
    ASN1_OBJECT* default_policy;
    VARNEL_PTR_STACK* mds; /* of const EVP_MD */
    ASN1_INTEGER* seconds;
    ASN1_INTEGER* millis;
    ASN1_INTEGER* micros;
    uint32_t clock_precision_digits;
    uint32_t flags;
    TS_SERIAL_FN serial_cb;
    void* serial_cb_data;
    TS_TIME_FN time_cb;
    void* time_cb_data;
    TS_EXTENSION_FN extension_cb;
    void* extension_cb_data;
    TS_REQ* request;
    TS_RESP* response;
    TS_TST_INFO* tst_info;
    VARL_LIBRARY_CONTEXT* libctx;
    char* propq;
};

/* A responder answers DER requests read from a BIO. Before its first
 * answer an application sets the signer certificate (with the time-stamp
 * signing purpose) and key, a default policy, the accepted digests, and a
 * serial-number callback that numbers every token uniquely: the default
 * callback, kept only so that a responder answers at all, gives every
 * token the serial number 1. */
TS_RESP_CTX* TS_RESP_CTX_new_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq);
TS_RESP_CTX* TS_RESP_CTX_create(void);
void TS_RESP_CTX_destroy(TS_RESP_CTX* ctx);
int TS_RESP_CTX_set_signer_cert(TS_RESP_CTX* ctx, X509* signer);
int TS_RESP_CTX_use_signer_key(TS_RESP_CTX* ctx, EVP_PKEY* key);
int TS_RESP_CTX_use_signer_digest(TS_RESP_CTX* ctx, const EVP_MD* md);
int TS_RESP_CTX_use_ess_cert_id_digest(TS_RESP_CTX* ctx, const EVP_MD* md);
int TS_RESP_CTX_set_def_policy(TS_RESP_CTX* ctx, const ASN1_OBJECT* policy);
/* A copy of the list, with a reference on each certificate. */
int TS_RESP_CTX_use_certs(TS_RESP_CTX* ctx, const VARNEL_PTR_STACK* certs);
int TS_RESP_CTX_add_policy(TS_RESP_CTX* ctx, const ASN1_OBJECT* policy);
int TS_RESP_CTX_add_md(TS_RESP_CTX* ctx, const EVP_MD* md);
/* Zero parts are left out. */
int TS_RESP_CTX_set_accuracy(TS_RESP_CTX* ctx, int secs, int millis, int micros);
void TS_RESP_CTX_or_flags(TS_RESP_CTX* ctx, int flags);
/* 0 to 6 digits of the second's fraction in genTime. */
int TS_RESP_CTX_use_clock_precision_digits(TS_RESP_CTX* ctx, unsigned int digits);
void TS_RESP_CTX_install_serial_cb(TS_RESP_CTX* ctx, TS_SERIAL_FN cb, void* arg);
void TS_RESP_CTX_install_time_cb(TS_RESP_CTX* ctx, TS_TIME_FN cb, void* arg);
void TS_RESP_CTX_install_extension_cb(TS_RESP_CTX* ctx, TS_EXTENSION_FN cb, void* arg);
/* For callbacks: the status of the response being made. */
int TS_RESP_CTX_set_status_info(TS_RESP_CTX* ctx, int status, const char* text);
int TS_RESP_CTX_set_status_info_if_granted(TS_RESP_CTX* ctx, int status, const char* text);
int TS_RESP_CTX_add_failure_info(TS_RESP_CTX* ctx, int failure);
TS_REQ* TS_RESP_CTX_request_of(TS_RESP_CTX* ctx);
TS_TST_INFO* TS_RESP_CTX_tst_info_of(TS_RESP_CTX* ctx);
/* The answer to the request read from req_bio: a granted response with
 * its token, or a rejection with a text and failure bits; NULL only when
 * no response could be made. */
TS_RESP* TS_RESP_create_response(TS_RESP_CTX* ctx, BIO* req_bio);

/* ---- Verification ---- */

/* Check bits. */
#define TS_CHECK_SIGNATURE 0x01 /* the token's signature and its signer's chain */
#define TS_CHECK_VERSION 0x02
#define TS_CHECK_POLICY 0x04
#define TS_CHECK_IMPRINT 0x08 /* against the expected algorithm and bytes */
#define TS_CHECK_DATA 0x10    /* against a digest computed over the data */
#define TS_CHECK_NONCE 0x20
#define TS_CHECK_SIGNER 0x40   /* the token's own TSA name names the signer */
#define TS_CHECK_TSA_NAME 0x80 /* the expected TSA name names the signer */

/* What a response or token is checked against; the context owns all of it. */
typedef struct ts_verify_ctx_st {
    uint32_t flags;
    X509_STORE* store;
    VARNEL_PTR_STACK* certs; /* of X509, untrusted */
    ASN1_OBJECT* policy;
    X509_ALGOR* md_alg;
    unsigned char* imprint;
    uint32_t imprint_len;
    BIO* data;
    ASN1_INTEGER* nonce;
    GENERAL_NAME* tsa_name;
} TS_VERIFY_CTX;

TS_VERIFY_CTX* TS_VERIFY_CTX_new(void);
/* Forgets every field without freeing it. */
void TS_VERIFY_CTX_reset(TS_VERIFY_CTX* ctx);
/* Frees every field and zeroes the context. */
void TS_VERIFY_CTX_clear(TS_VERIFY_CTX* ctx);
void TS_VERIFY_CTX_destroy(TS_VERIFY_CTX* ctx);
int TS_VERIFY_CTX_or_flags(TS_VERIFY_CTX* ctx, int flags);
int TS_VERIFY_CTX_assign_flags(TS_VERIFY_CTX* ctx, int flags);
/* Each takes its argument over; the old value is not freed. */
BIO* TS_VERIFY_CTX_use_data(TS_VERIFY_CTX* ctx, BIO* data);
X509_STORE* TS_VERIFY_CTX_use_store(TS_VERIFY_CTX* ctx, X509_STORE* store);
VARNEL_PTR_STACK* TS_VERIFY_CTX_use_certs(TS_VERIFY_CTX* ctx, VARNEL_PTR_STACK* certs);
/* Takes the bytes over (allocated with the library's allocator); the old
 * imprint is freed. */
unsigned char* TS_VERIFY_CTX_use_imprint(TS_VERIFY_CTX* ctx, unsigned char* imprint, long len);
/* The checks of a response to req: version, policy (when the request
 * names one), imprint, nonce (when the request has one) and the token's
 * TSA name. The signature and the signer's chain are not checked unless
 * TS_CHECK_SIGNATURE is added (with a store set), or the token names its
 * TSA; an application that relies on a token adds that bit. */
TS_VERIFY_CTX* TS_REQ_make_verify_ctx(TS_REQ* req, TS_VERIFY_CTX* ctx);
/* One signer, content present, the signer's chain valid for time-stamp
 * signing in store (untrusted: certs, then the token's), its
 * signing-certificate attribute naming the chain, the signature good.
 * 1 or 0; *signer_out gets the signer with a new reference. */
int TS_RESP_verify_signature(PKCS7* token, VARNEL_PTR_STACK* certs, X509_STORE* store, X509** signer_out);
int TS_RESP_check_token(TS_VERIFY_CTX* ctx, PKCS7* token);
int TS_RESP_check_response(TS_VERIFY_CTX* ctx, TS_RESP* response);

/* ---- Responder set-up from a configuration section ---- */

const char* TS_CONF_tsa_section(CONF* conf, const char* section);
int TS_CONF_use_serial(CONF* conf, const char* section, TS_SERIAL_FN cb, TS_RESP_CTX* ctx);
int TS_CONF_use_crypto_device(CONF* conf, const char* section, const char* device, TS_RESP_CTX* ctx);
int TS_CONF_set_default_engine(const char* name);
int TS_CONF_use_signer_cert(CONF* conf, const char* section, const char* cert, TS_RESP_CTX* ctx);
int TS_CONF_use_certs(CONF* conf, const char* section, const char* certs, TS_RESP_CTX* ctx);
int TS_CONF_use_signer_key(CONF* conf, const char* section, const char* key, const char* pass, TS_RESP_CTX* ctx);
int TS_CONF_use_signer_digest(CONF* conf, const char* section, const char* md, TS_RESP_CTX* ctx);
int TS_CONF_use_def_policy(CONF* conf, const char* section, const char* policy, TS_RESP_CTX* ctx);
int TS_CONF_use_policies(CONF* conf, const char* section, TS_RESP_CTX* ctx);
int TS_CONF_use_digests(CONF* conf, const char* section, TS_RESP_CTX* ctx);
int TS_CONF_use_accuracy(CONF* conf, const char* section, TS_RESP_CTX* ctx);
int TS_CONF_use_clock_precision_digits(CONF* conf, const char* section, TS_RESP_CTX* ctx);
int TS_CONF_use_ordering(CONF* conf, const char* section, TS_RESP_CTX* ctx);
int TS_CONF_use_tsa_name(CONF* conf, const char* section, TS_RESP_CTX* ctx);
int TS_CONF_use_ess_cert_id_chain(CONF* conf, const char* section, TS_RESP_CTX* ctx);
int TS_CONF_use_ess_cert_id_alg(CONF* conf, const char* section, TS_RESP_CTX* ctx);
X509* TS_CONF_load_cert(const char* file);
VARNEL_PTR_STACK* TS_CONF_load_certs(const char* file);
EVP_PKEY* TS_CONF_load_key(const char* file, const char* pass);

/* ---- Printing ---- */

int TS_INTEGER_write_text(BIO* bio, const ASN1_INTEGER* num);
int TS_OBJECT_write_text(BIO* bio, const ASN1_OBJECT* obj);
int TS_ALGOR_write_text(BIO* bio, const X509_ALGOR* alg);
int TS_MSG_IMPRINT_write_text(BIO* bio, const TS_MSG_IMPRINT* imprint);
int TS_extensions_write_text(BIO* bio, const VARNEL_PTR_STACK* extensions);
int TS_REQ_write_text(BIO* bio, const TS_REQ* req);
int TS_TST_INFO_write_text(BIO* bio, const TS_TST_INFO* info);
int TS_STATUS_INFO_write_text(BIO* bio, const TS_STATUS_INFO* si);
int TS_RESP_write_text(BIO* bio, const TS_RESP* resp);

/* Reasons of the TS library (library 47). */
#define TS_R_CERTIFICATE_VERIFY_ERROR 100
#define TS_R_ESS_SIGNING_CERTIFICATE_ERROR 101
#define TS_R_INVALID_NULL_POINTER 102
#define TS_R_MESSAGE_IMPRINT_MISMATCH 103
#define TS_R_NONCE_MISMATCH 104
#define TS_R_NONCE_NOT_RETURNED 105
#define TS_R_NO_CONTENT 106
#define TS_R_NO_TIME_STAMP_TOKEN 107
#define TS_R_POLICY_MISMATCH 108
#define TS_R_SIGNATURE_FAILURE 109
#define TS_R_THERE_MUST_BE_ONE_SIGNER 110
#define TS_R_TSA_NAME_MISMATCH 111
#define TS_R_TSA_UNTRUSTED 112
#define TS_R_UNSUPPORTED_VERSION 113
#define TS_R_WRONG_CONTENT_TYPE 114
#define TS_R_COULD_NOT_SET_TIME 115
#define TS_R_ESS_ADD_SIGNING_CERT_ERROR 116
#define TS_R_INVALID_SIGNER_CERTIFICATE_PURPOSE 117
#define TS_R_PKCS7_ADD_SIGNATURE_ERROR 118
#define TS_R_PKCS7_ADD_SIGNED_ATTR_ERROR 119
#define TS_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE 120
#define TS_R_RESPONSE_SETUP_ERROR 121
#define TS_R_TIME_SYSCALL_ERROR 122
#define TS_R_TST_INFO_SETUP_ERROR 123
#define TS_R_TS_DATASIGN 124
#define TS_R_UNACCEPTABLE_POLICY 125
#define TS_R_UNSUPPORTED_MD_ALGORITHM 126
#define TS_R_COULD_NOT_SET_ENGINE 127
#define TS_R_PKCS7_TO_TS_TST_INFO_FAILED 129
#define TS_R_TOKEN_NOT_PRESENT 130
#define TS_R_TOKEN_PRESENT 131
#define TS_R_BAD_PKCS7_TYPE 132
#define TS_R_BAD_TYPE 133
#define TS_R_DETACHED_CONTENT 134
#define TS_R_VAR_BAD_VALUE 135
#define TS_R_CANNOT_FIND_CONFIG_VARIABLE 136
#define TS_R_CANNOT_LOAD_CERTIFICATE 137
#define TS_R_CANNOT_LOAD_PRIVATE_KEY 138
#define TS_R_ESS_ADD_SIGNING_CERT_V2_ERROR 139

#ifdef __cplusplus
}
#endif

#endif
