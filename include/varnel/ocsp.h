/* Online Certificate Status Protocol (RFC 6960): the message types as ASN.1
 * types, certificate ids, requests and their signing, the reading of
 * responses, the responder, verification, extensions and nonces, printing
 * and the HTTP exchange. */
#ifndef VARNEL_OCSP_H
#define VARNEL_OCSP_H

#include "varnel/asn1.h"
#include "varnel/evp.h"
#include "varnel/http.h"
#include "varnel/stack.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Response status ("responseStatus"). */
#define OCSP_RESPONSE_STATUS_SUCCESSFUL 0
#define OCSP_RESPONSE_STATUS_MALFORMEDREQUEST 1
#define OCSP_RESPONSE_STATUS_INTERNALERROR 2
#define OCSP_RESPONSE_STATUS_TRYLATER 3
#define OCSP_RESPONSE_STATUS_SIGREQUIRED 5
#define OCSP_RESPONSE_STATUS_UNAUTHORIZED 6

/* Certificate status (type of OCSP_CERTSTATUS). */
#define V_OCSP_CERTSTATUS_GOOD 0
#define V_OCSP_CERTSTATUS_REVOKED 1
#define V_OCSP_CERTSTATUS_UNKNOWN 2

/* Revocation reasons; -1 when none is given. */
#define OCSP_REVOKED_STATUS_NOSTATUS (-1)
#define OCSP_REVOKED_STATUS_UNSPECIFIED 0
#define OCSP_REVOKED_STATUS_KEYCOMPROMISE 1
#define OCSP_REVOKED_STATUS_CACOMPROMISE 2
#define OCSP_REVOKED_STATUS_AFFILIATIONCHANGED 3
#define OCSP_REVOKED_STATUS_SUPERSEDED 4
#define OCSP_REVOKED_STATUS_CESSATIONOFOPERATION 5
#define OCSP_REVOKED_STATUS_CERTIFICATEHOLD 6
#define OCSP_REVOKED_STATUS_REMOVEFROMCRL 8

/* Responder id type. */
#define V_OCSP_RESPID_NAME 0
#define V_OCSP_RESPID_KEY 1

/* Extension and object NIDs. */
#define NID_id_pkix_OCSP_basic 365
#define NID_id_pkix_OCSP_Nonce 366
#define NID_id_pkix_OCSP_CrlID 367
#define NID_id_pkix_OCSP_acceptableResponses 368
#define NID_id_pkix_OCSP_noCheck 369
#define NID_id_pkix_OCSP_archiveCutoff 370
#define NID_id_pkix_OCSP_serviceLocator 371
#define NID_ad_OCSP 178
#define NID_OCSP_sign 180

/* Flags of signing and verification (one word, shared). */
#define OCSP_FLAG_NOCERTS 0x1        /* signing: no certificates are added */
#define OCSP_FLAG_NOINTERN 0x2       /* the message's certificates are not searched for the signer */
#define OCSP_FLAG_NOSIGS 0x4         /* the signature is not checked */
#define OCSP_FLAG_NOCHAIN 0x8        /* the message's certificates are not untrusted chain input */
#define OCSP_FLAG_NOVERIFY 0x10      /* the signer is not verified (nor, for responses, its issuer) */
#define OCSP_FLAG_NOEXPLICIT 0x20    /* no explicit-trust fallback after failed issuer checks */
#define OCSP_FLAG_NOCHECKS 0x100     /* responses: no issuer checks after the signer verifies */
#define OCSP_FLAG_TRUSTOTHER 0x200   /* a signer found among the caller's certificates is trusted */
#define OCSP_FLAG_RESPID_KEY 0x400   /* signing: responder id by key hash */
#define OCSP_FLAG_NOTIME 0x800       /* signing: producedAt is left as it is */
#define OCSP_FLAG_PARTIAL_CHAIN 0x1000 /* the signer's chain may end in any trusted certificate */

/* Reasons of library 39. */
#define OCSP_R_CERTIFICATE_VERIFY_ERROR 101
#define OCSP_R_DIGEST_ERR 102
#define OCSP_R_MISSING_OCSPSIGNING_USAGE 103
#define OCSP_R_NOT_BASIC_RESPONSE 104
#define OCSP_R_NO_CERTIFICATES_IN_CHAIN 105
#define OCSP_R_DIGEST_NAME_ERR 106
#define OCSP_R_DIGEST_SIZE_ERR 107
#define OCSP_R_NO_RESPONSE_DATA 108
#define OCSP_R_NO_REVOKED_TIME 109
#define OCSP_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE 110
#define OCSP_R_RESPONSE_CONTAINS_NO_REVOCATION_DATA 111
#define OCSP_R_ROOT_CA_NOT_TRUSTED 112
#define OCSP_R_SIGNATURE_FAILURE 117
#define OCSP_R_SIGNER_CERTIFICATE_NOT_FOUND 118
#define OCSP_R_UNKNOWN_MESSAGE_DIGEST 119
#define OCSP_R_UNKNOWN_NID 120
#define OCSP_R_ERROR_IN_NEXTUPDATE_FIELD 122
#define OCSP_R_ERROR_IN_THISUPDATE_FIELD 123
#define OCSP_R_NEXTUPDATE_BEFORE_THISUPDATE 124
#define OCSP_R_STATUS_EXPIRED 125
#define OCSP_R_STATUS_NOT_YET_VALID 126
#define OCSP_R_STATUS_TOO_OLD 127
#define OCSP_R_REQUEST_NOT_SIGNED 128
#define OCSP_R_UNSUPPORTED_REQUESTORNAME_TYPE 129
#define OCSP_R_NO_SIGNER_KEY 130

/* Lists are stacks of X509_EXTENSION, X509, OCSP_ONEREQ, OCSP_SINGLERESP
 * and ACCESS_DESCRIPTION. Members marked "by value" live inside the record. */
typedef struct ocsp_signature_st {
    X509_ALGOR signatureAlgorithm; /* by value */
    ASN1_BIT_STRING* signature;
    VARNEL_PTR_STACK* certs; /* [0] EXPLICIT, optional */
} OCSP_SIGNATURE;

typedef struct ocsp_cert_id_st {
    X509_ALGOR hashAlgorithm;       /* by value */
    ASN1_OCTET_STRING issuerNameHash; /* by value */
    ASN1_OCTET_STRING issuerKeyHash;  /* by value */
    ASN1_INTEGER serialNumber;        /* by value */
} OCSP_CERTID;

typedef struct ocsp_one_request_st {
    OCSP_CERTID* reqCert;
    VARNEL_PTR_STACK* singleRequestExtensions; /* [0] EXPLICIT, optional */
} OCSP_ONEREQ;

typedef struct ocsp_req_info_st {
    ASN1_INTEGER* version;          /* [0] EXPLICIT, optional: absent is v1 */
    GENERAL_NAME* requestorName;    /* [1] EXPLICIT, optional */
    VARNEL_PTR_STACK* requestList;  /* of OCSP_ONEREQ */
    VARNEL_PTR_STACK* requestExtensions; /* [2] EXPLICIT, optional */
} OCSP_REQINFO;

typedef struct ocsp_request_st {
    OCSP_REQINFO tbsRequest;            /* by value */
    OCSP_SIGNATURE* optionalSignature;  /* [0] EXPLICIT, optional */
} OCSP_REQUEST;

typedef struct ocsp_resp_bytes_st {
    ASN1_OBJECT* responseType;
    ASN1_OCTET_STRING* response;
} OCSP_RESPBYTES;

typedef struct ocsp_response_st {
    ASN1_ENUMERATED* responseStatus;
    OCSP_RESPBYTES* responseBytes; /* [0] EXPLICIT, optional */
} OCSP_RESPONSE;

typedef struct ocsp_responder_id_st {
    int32_t type; /* V_OCSP_RESPID_NAME or V_OCSP_RESPID_KEY */
    union {
        X509_NAME* byName;        /* [1] EXPLICIT */
        ASN1_OCTET_STRING* byKey; /* [2] EXPLICIT */
    } value;
} OCSP_RESPID;

typedef struct ocsp_revoked_info_st {
    ASN1_GENERALIZEDTIME* revocationTime;
    ASN1_ENUMERATED* revocationReason; /* [0] EXPLICIT, optional */
} OCSP_REVOKEDINFO;

typedef struct ocsp_cert_status_st {
    int32_t type; /* V_OCSP_CERTSTATUS_* */
    union {
        ASN1_NULL* good;            /* [0] IMPLICIT */
        OCSP_REVOKEDINFO* revoked;  /* [1] IMPLICIT */
        ASN1_NULL* unknown;         /* [2] IMPLICIT */
    } value;
} OCSP_CERTSTATUS;

typedef struct ocsp_single_response_st {
    OCSP_CERTID* certId;
    OCSP_CERTSTATUS* certStatus;
    ASN1_GENERALIZEDTIME* thisUpdate;
    ASN1_GENERALIZEDTIME* nextUpdate;   /* [0] EXPLICIT, optional */
    VARNEL_PTR_STACK* singleExtensions; /* [1] EXPLICIT, optional */
} OCSP_SINGLERESP;

typedef struct ocsp_response_data_st {
    ASN1_INTEGER* version;       /* [0] EXPLICIT, optional */
    OCSP_RESPID responderId;     /* by value */
    ASN1_GENERALIZEDTIME* producedAt;
    VARNEL_PTR_STACK* responses; /* of OCSP_SINGLERESP */
    VARNEL_PTR_STACK* responseExtensions; /* [1] EXPLICIT, optional */
} OCSP_RESPDATA;

typedef struct ocsp_basic_response_st {
    OCSP_RESPDATA tbsResponseData; /* by value */
    X509_ALGOR signatureAlgorithm; /* by value */
    ASN1_BIT_STRING* signature;
    VARNEL_PTR_STACK* certs; /* [0] EXPLICIT, optional */
} OCSP_BASICRESP;

typedef struct ocsp_crl_id_st {
    ASN1_IA5STRING* crlUrl;         /* [0] EXPLICIT, optional */
    ASN1_INTEGER* crlNum;           /* [1] EXPLICIT, optional */
    ASN1_GENERALIZEDTIME* crlTime;  /* [2] EXPLICIT, optional */
} OCSP_CRLID;

typedef struct ocsp_service_locator_st {
    X509_NAME* issuer;
    VARNEL_PTR_STACK* locator; /* of ACCESS_DESCRIPTION, optional */
} OCSP_SERVICELOC;

/* Item, decode, encode, create and release of each type. */
#define VARNEL_OCSP_TYPE(name)                                                         \
    const struct ASN1_ITEM_st* name##_item(void);                                      \
    name* name##_decode(name** a, const unsigned char** in, long len);                 \
    int name##_encode(const name* a, unsigned char** out);                             \
    name* name##_create(void);                                                         \
    void name##_release(name* a);
VARNEL_OCSP_TYPE(OCSP_SIGNATURE)
VARNEL_OCSP_TYPE(OCSP_CERTID)
VARNEL_OCSP_TYPE(OCSP_ONEREQ)
VARNEL_OCSP_TYPE(OCSP_REQINFO)
VARNEL_OCSP_TYPE(OCSP_REQUEST)
VARNEL_OCSP_TYPE(OCSP_RESPBYTES)
VARNEL_OCSP_TYPE(OCSP_RESPONSE)
VARNEL_OCSP_TYPE(OCSP_RESPID)
VARNEL_OCSP_TYPE(OCSP_REVOKEDINFO)
VARNEL_OCSP_TYPE(OCSP_CERTSTATUS)
VARNEL_OCSP_TYPE(OCSP_SINGLERESP)
VARNEL_OCSP_TYPE(OCSP_RESPDATA)
VARNEL_OCSP_TYPE(OCSP_BASICRESP)
VARNEL_OCSP_TYPE(OCSP_CRLID)
VARNEL_OCSP_TYPE(OCSP_SERVICELOC)
#undef VARNEL_OCSP_TYPE
OCSP_CERTID* OCSP_CERTID_dup(const OCSP_CERTID* id);
/* The same decoder under the name the TLS code uses. */
OCSP_RESPONSE* OCSP_RESPONSE_from_der(OCSP_RESPONSE** a, const unsigned char** in, long len);

/* Certificate ids: 0 from the compare functions when equal. */
OCSP_CERTID* OCSP_cert_id_new(const EVP_MD* dgst, const X509_NAME* issuer_name, const ASN1_BIT_STRING* issuer_key,
                              const ASN1_INTEGER* serial);
OCSP_CERTID* OCSP_certid_for_cert(const EVP_MD* dgst, const X509* subject, const X509* issuer);
OCSP_CERTID* OCSP_certid_copy(const OCSP_CERTID* id);
int OCSP_certid_issuer_compare(const OCSP_CERTID* a, const OCSP_CERTID* b);
int OCSP_certid_compare(const OCSP_CERTID* a, const OCSP_CERTID* b);

/* Requests. */
OCSP_ONEREQ* OCSP_request_add_certid(OCSP_REQUEST* req, OCSP_CERTID* cid);
int OCSP_request_set_requestor_name(OCSP_REQUEST* req, const X509_NAME* name);
int OCSP_request_add_signer_cert(OCSP_REQUEST* req, X509* cert);
int OCSP_request_sign(OCSP_REQUEST* req, X509* signer, EVP_PKEY* key, const EVP_MD* dgst,
                      const VARNEL_PTR_STACK* certs, unsigned long flags);

/* Reading a received request; the accessors hand out borrowed members, and
 * every out of OCSP_certid_parts_of may be NULL. */
int OCSP_request_entry_count(const OCSP_REQUEST* req);
OCSP_ONEREQ* OCSP_request_entry_at(const OCSP_REQUEST* req, int idx);
OCSP_CERTID* OCSP_onereq_certid_of(const OCSP_ONEREQ* one);
int OCSP_certid_parts_of(ASN1_OCTET_STRING** pname_hash, ASN1_OBJECT** pmd, ASN1_OCTET_STRING** pkey_hash,
                         ASN1_INTEGER** pserial, OCSP_CERTID* id);
int OCSP_request_has_signature(const OCSP_REQUEST* req);

/* The responder: the response around a basic response (NULL: none), the
 * single responses (the id is copied; thisUpdate NULL means now), the
 * responder id by name or by the SHA-1 of the key bits, and signing. */
OCSP_RESPONSE* OCSP_response_build(int status, OCSP_BASICRESP* bs);
OCSP_SINGLERESP* OCSP_basic_add1_status(OCSP_BASICRESP* bs, const OCSP_CERTID* id, int status, int reason,
                                        const ASN1_TIME* revtime, const ASN1_TIME* thisupd,
                                        const ASN1_TIME* nextupd);
int OCSP_basic_add_cert(OCSP_BASICRESP* bs, X509* cert);
int OCSP_RESPID_use_name(OCSP_RESPID* rid, X509* cert);
int OCSP_RESPID_use_key_ex(OCSP_RESPID* rid, X509* cert, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int OCSP_RESPID_use_key(OCSP_RESPID* rid, X509* cert);
int OCSP_RESPID_matches_ex(const OCSP_RESPID* rid, X509* cert, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int OCSP_RESPID_matches(const OCSP_RESPID* rid, X509* cert);
int OCSP_basic_sign_ctx(OCSP_BASICRESP* bs, X509* signer, EVP_MD_CTX* ctx, const VARNEL_PTR_STACK* certs,
                        unsigned long flags);
int OCSP_basic_sign_key(OCSP_BASICRESP* bs, X509* signer, EVP_PKEY* key, const EVP_MD* dgst,
                        const VARNEL_PTR_STACK* certs, unsigned long flags);

/* Verification: 1 verified, 0 not verified, -1 error (anything but 1 is a
 * failure). The signer is looked up in the extra certificates, then in the
 * message's own; the store holds the trust anchors. */
int OCSP_basic_verify(OCSP_BASICRESP* bs, const VARNEL_PTR_STACK* certs, X509_STORE* store, unsigned long flags);
int OCSP_request_verify(OCSP_REQUEST* req, const VARNEL_PTR_STACK* certs, X509_STORE* store, unsigned long flags);
int OCSP_resp_find_signer(const OCSP_BASICRESP* bs, X509** signer, const VARNEL_PTR_STACK* extra);
/* 1 when thisUpdate is no later than now plus the tolerance (and, with a
 * maximum age of 0 or more, younger than it) and nextUpdate, when given,
 * is after now minus the tolerance and not before thisUpdate; 0 with the
 * reasons otherwise. Seconds; fractions of a second count. */
int OCSP_check_validity(const ASN1_GENERALIZEDTIME* thisupd, const ASN1_GENERALIZEDTIME* nextupd, long nsec,
                        long maxsec);

/* Responses; the accessors hand out borrowed members. */
int OCSP_response_status_of(const OCSP_RESPONSE* resp);
OCSP_BASICRESP* OCSP_response_get1_basic(const OCSP_RESPONSE* resp);
const ASN1_BIT_STRING* OCSP_basic_signature_of(const OCSP_BASICRESP* bs);
const X509_ALGOR* OCSP_basic_sigalg_of(const OCSP_BASICRESP* bs);
const OCSP_RESPDATA* OCSP_basic_respdata_of(const OCSP_BASICRESP* bs);
const ASN1_GENERALIZEDTIME* OCSP_basic_produced_at(const OCSP_BASICRESP* bs);
const VARNEL_PTR_STACK* OCSP_basic_certs_of(const OCSP_BASICRESP* bs);
int OCSP_basic_responder_id(const OCSP_BASICRESP* bs, const ASN1_OCTET_STRING** pid, const X509_NAME** pname);
int OCSP_basic_responder_id_copy(const OCSP_BASICRESP* bs, ASN1_OCTET_STRING** pid, X509_NAME** pname);
int OCSP_basic_response_count(const OCSP_BASICRESP* bs);
OCSP_SINGLERESP* OCSP_basic_response_at(const OCSP_BASICRESP* bs, int idx);
/* The same two under the names the TLS code uses. */
int OCSP_basic_count(const OCSP_BASICRESP* bs);
OCSP_SINGLERESP* OCSP_basic_entry_at(const OCSP_BASICRESP* bs, int idx);
int OCSP_basic_find_response(const OCSP_BASICRESP* bs, const OCSP_CERTID* id, int last);
int OCSP_single_status_of(const OCSP_SINGLERESP* single, int* reason, const ASN1_GENERALIZEDTIME** revtime,
                          const ASN1_GENERALIZEDTIME** thisupd, const ASN1_GENERALIZEDTIME** nextupd);
const OCSP_CERTID* OCSP_single_certid_of(const OCSP_SINGLERESP* single);
int OCSP_basic_find_status(const OCSP_BASICRESP* bs, const OCSP_CERTID* id, int* status, int* reason,
                           const ASN1_GENERALIZEDTIME** revtime, const ASN1_GENERALIZEDTIME** thisupd,
                           const ASN1_GENERALIZEDTIME** nextupd);

/* The extension lists of requests ("requestExtensions"), their entries
 * ("singleRequestExtensions"), basic responses ("responseExtensions") and
 * single responses ("singleExtensions"): the generic list operations. */
#define VARNEL_OCSP_EXTENSIONS(T)                                                        \
    int T##_ext_count(const T* x);                                                       \
    int T##_ext_find_nid(const T* x, int nid, int lastpos);                              \
    int T##_ext_find_obj(const T* x, const ASN1_OBJECT* obj, int lastpos);               \
    int T##_ext_find_critical(const T* x, int crit, int lastpos);                        \
    X509_EXTENSION* T##_ext_at(const T* x, int loc);                                     \
    X509_EXTENSION* T##_ext_remove(T* x, int loc);                                       \
    void* T##_ext_decoded(const T* x, int nid, int* crit, int* idx);                     \
    int T##_ext_add_value(T* x, int nid, void* value, int crit, unsigned long flags);    \
    int T##_ext_add(T* x, const X509_EXTENSION* ex, int loc);
VARNEL_OCSP_EXTENSIONS(OCSP_REQUEST)
VARNEL_OCSP_EXTENSIONS(OCSP_ONEREQ)
VARNEL_OCSP_EXTENSIONS(OCSP_BASICRESP)
VARNEL_OCSP_EXTENSIONS(OCSP_SINGLERESP)
#undef VARNEL_OCSP_EXTENSIONS
/* OCSP_SINGLERESP_ext_decoded under the name the TLS code uses. */
void* OCSP_single_get1_decoded_ext(const OCSP_SINGLERESP* x, int nid, int* crit, int* idx);

/* Nonces: the given bytes, or len (16 when 0 or less) random ones, as the
 * one nonce extension (an earlier one is replaced). OCSP_copy_nonce gives 2
 * when the request has none; OCSP_check_nonce gives 1 equal, 0 different,
 * 2 neither has one, 3 only the response, -1 only the request. */
int OCSP_request_add_nonce(OCSP_REQUEST* req, const unsigned char* val, int len);
int OCSP_basic_add_nonce(OCSP_BASICRESP* bs, const unsigned char* val, int len);
int OCSP_copy_nonce(OCSP_BASICRESP* resp, const OCSP_REQUEST* req);
int OCSP_check_nonce(const OCSP_REQUEST* req, const OCSP_BASICRESP* bs);

/* The other OCSP extensions, new and non-critical (NULL on failure). Lists
 * end with NULL; names that name no object are left out. */
X509_EXTENSION* OCSP_crlid_extension(const char* url, const long* n, const char* tim);
X509_EXTENSION* OCSP_archive_cutoff_extension(const char* tim);
X509_EXTENSION* OCSP_service_locator_extension(const X509_NAME* issuer, const char* const* urls);
X509_EXTENSION* OCSP_accept_responses_extension(const char* const* oids);

/* Texts ("(UNKNOWN)" for other codes) and printers. */
const char* OCSP_response_status_text(long code);
const char* OCSP_cert_status_text(long code);
const char* OCSP_reason_text(long code);
int OCSP_certid_print(BIO* bp, const OCSP_CERTID* a, int indent);
int OCSP_request_print(BIO* bp, const OCSP_REQUEST* o, unsigned long flags);
int OCSP_response_print(BIO* bp, const OCSP_RESPONSE* o, unsigned long flags);

/* HTTP: a request context that POSTs the request to path over io, and the
 * whole exchange on one connection. The exchange gives up with the BIO
 * library's "transfer timeout" once OCSP_HTTP_DEFAULT_TIMEOUT seconds have
 * passed, so a responder that never answers cannot hold the task. */
#define OCSP_HTTP_DEFAULT_TIMEOUT 30
VARL_HTTP_REQ_CTX* OCSP_http_request_new(BIO* io, const char* path, const OCSP_REQUEST* req, int buf_size);
OCSP_RESPONSE* OCSP_http_exchange(BIO* bio, const char* path, const OCSP_REQUEST* req);

int ERR_load_texts_OCSP(void);

#ifdef __cplusplus
}
#endif

#endif
