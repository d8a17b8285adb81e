/* PKCS#7 messages (RFC 2315): the ContentInfo and its bodies as ASN.1
 * types, the library binding each message carries, and the attribute lists
 * of signer infos. */
#ifndef VARNEL_PKCS7_H
#define VARNEL_PKCS7_H

#include "varnel/asn1.h"
#include "varnel/evp.h"
#include "varnel/stack.h"
#include "varnel/x509.h"

#ifdef __cplusplus
extern "C" {
#endif

struct bio_st;
struct x509_attributes_st;

/* Content type NIDs. */
#define NID_pkcs7_data 21
#define NID_pkcs7_signed 22
#define NID_pkcs7_enveloped 23
#define NID_pkcs7_signedAndEnveloped 24
#define NID_pkcs7_digest 25
#define NID_pkcs7_encrypted 26

/* The library context (borrowed, NULL for the default) and property query
 * (owned copy) every fetch made for a message uses. */
typedef struct pkcs7_lib_binding_st {
    VARL_LIBRARY_CONTEXT* libctx;
    char* propq;
} PKCS7_LIB_BINDING;

typedef struct pkcs7_issuer_and_serial_st {
    X509_NAME* issuer;
    ASN1_INTEGER* serial;
} PKCS7_ISSUER_AND_SERIAL;

typedef struct pkcs7_signer_info_st {
    ASN1_INTEGER* version;
    PKCS7_ISSUER_AND_SERIAL* issuer_and_serial;
    X509_ALGOR* digest_alg;
    struct varnel_ptr_stack_st* auth_attr; /* of X509_ATTRIBUTE, signed */
    X509_ALGOR* digest_enc_alg;
    ASN1_OCTET_STRING* enc_digest;
    struct varnel_ptr_stack_st* unauth_attr; /* of X509_ATTRIBUTE */
    EVP_PKEY* pkey;                          /* owned, only while signing */
    const PKCS7_LIB_BINDING* ctx;
} PKCS7_SIGNER_INFO;

typedef struct pkcs7_recip_info_st {
    ASN1_INTEGER* version;
    PKCS7_ISSUER_AND_SERIAL* issuer_and_serial;
    X509_ALGOR* key_enc_algor;
    ASN1_OCTET_STRING* enc_key;
    X509* cert; /* owned */
    const PKCS7_LIB_BINDING* ctx;
} PKCS7_RECIP_INFO;

typedef struct pkcs7_enc_content_st {
    ASN1_OBJECT* content_type;
    X509_ALGOR* algorithm;
    ASN1_OCTET_STRING* enc_data; /* may be absent */
    const EVP_CIPHER* cipher;    /* borrowed */
    const PKCS7_LIB_BINDING* ctx;
} PKCS7_ENC_CONTENT;

struct pkcs7_st;

typedef struct pkcs7_signed_st {
    ASN1_INTEGER* version;
    struct varnel_ptr_stack_st* md_algs;     /* of X509_ALGOR */
    struct pkcs7_st* contents;
    struct varnel_ptr_stack_st* cert;        /* of X509, kept in order */
    struct varnel_ptr_stack_st* crl;         /* of X509_CRL */
    struct varnel_ptr_stack_st* signer_info; /* of PKCS7_SIGNER_INFO */
} PKCS7_SIGNED;

typedef struct pkcs7_enveloped_st {
    ASN1_INTEGER* version;
    struct varnel_ptr_stack_st* recipientinfo; /* of PKCS7_RECIP_INFO */
    PKCS7_ENC_CONTENT* enc_data;
} PKCS7_ENVELOPE;

typedef struct pkcs7_signedandenveloped_st {
    ASN1_INTEGER* version;
    struct varnel_ptr_stack_st* recipientinfo;
    struct varnel_ptr_stack_st* md_algs;
    PKCS7_ENC_CONTENT* enc_data;
    struct varnel_ptr_stack_st* cert; /* sorted into DER order when encoded */
    struct varnel_ptr_stack_st* crl;
    struct varnel_ptr_stack_st* signer_info;
} PKCS7_SIGN_ENVELOPE;

typedef struct pkcs7_digest_st {
    ASN1_INTEGER* version;
    X509_ALGOR* md;
    struct pkcs7_st* contents;
    ASN1_OCTET_STRING* digest;
} PKCS7_DIGEST;

typedef struct pkcs7_encrypted_st {
    ASN1_INTEGER* version;
    PKCS7_ENC_CONTENT* enc_data;
} PKCS7_ENCRYPT;

typedef struct pkcs7_st {
    ASN1_OBJECT* type;
    union {
        ASN1_OCTET_STRING* data;
        PKCS7_SIGNED* sign;
        PKCS7_ENVELOPE* enveloped;
        PKCS7_SIGN_ENVELOPE* signed_and_enveloped;
        PKCS7_DIGEST* digest;
        PKCS7_ENCRYPT* encrypted;
        ASN1_TYPE* other;
        void* ptr;
    } d;
    int detached; /* 1: the signed content travels outside the message */
    PKCS7_LIB_BINDING ctx;
} PKCS7;

#define VARNEL_PKCS7_TYPE(name)                                                        \
    const struct ASN1_ITEM_st* name##_item(void);                                      \
    name* name##_create(void);                                                         \
    void name##_destroy(name* a);                                                      \
    name* name##_from_der(name** a, const unsigned char** in, long len);               \
    int name##_to_der(const name* a, unsigned char** out);
VARNEL_PKCS7_TYPE(PKCS7_SIGNED)
VARNEL_PKCS7_TYPE(PKCS7_SIGNER_INFO)
VARNEL_PKCS7_TYPE(PKCS7_ISSUER_AND_SERIAL)
VARNEL_PKCS7_TYPE(PKCS7_ENVELOPE)
VARNEL_PKCS7_TYPE(PKCS7_RECIP_INFO)
VARNEL_PKCS7_TYPE(PKCS7_ENC_CONTENT)
VARNEL_PKCS7_TYPE(PKCS7_SIGN_ENVELOPE)
VARNEL_PKCS7_TYPE(PKCS7_ENCRYPT)
VARNEL_PKCS7_TYPE(PKCS7_DIGEST)
#undef VARNEL_PKCS7_TYPE

/* Signed attributes sorted for signing, and in received order under a SET
 * tag for verifying. */
const struct ASN1_ITEM_st* PKCS7_ATTR_SIGN_item(void);
const struct ASN1_ITEM_st* PKCS7_ATTR_VERIFY_item(void);

/* The ContentInfo. */
const struct ASN1_ITEM_st* PKCS7_item(void);
PKCS7* PKCS7_new_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq);
PKCS7* PKCS7_create(void);
void PKCS7_destroy(PKCS7* p7);
/* With *a set, its library context and query are used and kept. */
PKCS7* PKCS7_from_der(PKCS7** a, const unsigned char** in, long len);
int PKCS7_to_der(const PKCS7* p7, unsigned char** out);
int PKCS7_to_der_indefinite(const PKCS7* p7, unsigned char** out);
PKCS7* PKCS7_dup(const PKCS7* p7);
int PKCS7_print_ctx(struct bio_st* out, const PKCS7* p7, int indent, const ASN1_PCTX* pctx);
/* The codec's streaming encoder for the message in front of out. */
struct bio_st* PKCS7_open_stream_bio(struct bio_st* out, PKCS7* p7);

/* Library binding. */
const PKCS7_LIB_BINDING* varl_pkcs7_ctx_of(const PKCS7* p7);
VARL_LIBRARY_CONTEXT* varl_pkcs7_ctx_libctx(const PKCS7_LIB_BINDING* ctx);
const char* varl_pkcs7_ctx_propq(const PKCS7_LIB_BINDING* ctx);
void varl_pkcs7_put_libctx(PKCS7* p7, VARL_LIBRARY_CONTEXT* libctx);
int varl_pkcs7_set1_propq(PKCS7* p7, const char* propq);
void varl_pkcs7_bind_libctx(PKCS7* p7);
int varl_pkcs7_copy_ctx(const PKCS7* from, PKCS7* to);
/* After a read: the binding passed to the certificates, CRLs and infos. */
void PKCS7_resolve_libctx(PKCS7* p7);

int PKCS7_is_other_type(const PKCS7* p7);
ASN1_OCTET_STRING* PKCS7_inner_octets(PKCS7* p7);
int PKCS7_stream_boundary(unsigned char*** boundary, PKCS7* p7);

/* Codec callbacks. */
int varl_pkcs7_stream_cb(int event, struct ASN1_VALUE_st** pval, const struct ASN1_ITEM_st* it, void* arg);
int varl_pkcs7_signer_info_cb(int event, struct ASN1_VALUE_st** pval, const struct ASN1_ITEM_st* it, void* arg);
int varl_pkcs7_recip_info_cb(int event, struct ASN1_VALUE_st** pval, const struct ASN1_ITEM_st* it, void* arg);

/* Attribute lists of signer infos. The value is taken over. */
int varl_pkcs7_put_attribute(struct varnel_ptr_stack_st** list, int nid, int type, void* value);
int PKCS7_add_signed_attr(PKCS7_SIGNER_INFO* si, int nid, int type, void* value);
int PKCS7_add_unsigned_attr(PKCS7_SIGNER_INFO* si, int nid, int type, void* value);
ASN1_TYPE* PKCS7_signed_attr_value(const PKCS7_SIGNER_INFO* si, int nid);
ASN1_TYPE* PKCS7_unsigned_attr_value(const PKCS7_SIGNER_INFO* si, int nid);
ASN1_OCTET_STRING* PKCS7_digest_attr_value(const struct varnel_ptr_stack_st* list);
int PKCS7_replace_signed_attrs(PKCS7_SIGNER_INFO* si, const struct varnel_ptr_stack_st* list);
int PKCS7_replace_unsigned_attrs(PKCS7_SIGNER_INFO* si, const struct varnel_ptr_stack_st* list);
PKCS7_ISSUER_AND_SERIAL* PKCS7_recipient_id_at(const PKCS7* p7, int idx);

int PKCS7_add_content_type_attr(PKCS7_SIGNER_INFO* si, ASN1_OBJECT* coid);
int PKCS7_add0_attrib_signing_time(PKCS7_SIGNER_INFO* si, ASN1_TIME* t);
int PKCS7_add_digest_attr(PKCS7_SIGNER_INFO* si, const unsigned char* md, int len);
int PKCS7_add_attrib_smimecap(PKCS7_SIGNER_INFO* si, const struct varnel_ptr_stack_st* caps);
struct varnel_ptr_stack_st* PKCS7_smimecap_list_of(const PKCS7_SIGNER_INFO* si);
int PKCS7_simple_smimecap(struct varnel_ptr_stack_st* caps, int nid, int arg);

/* Digest of the DER issuer-and-serial; DER through BIOs. */
int PKCS7_ISSUER_AND_SERIAL_fingerprint(const PKCS7_ISSUER_AND_SERIAL* ias, const EVP_MD* md, unsigned char* out,
                                        unsigned int* len);
PKCS7* PKCS7_from_bio(struct bio_st* bp, PKCS7** p7);
int PKCS7_to_bio(struct bio_st* bp, const PKCS7* p7);

/* PEM "PKCS7" blocks; the reader keeps the binding of an object in *x. */
PKCS7* PEM_read_bio_pkcs7_msg(struct bio_st* bio, PKCS7** x, int (*cb)(char* buf, int size, int rwflag, void* u),
                              void* u);
int PEM_write_bio_pkcs7_msg(struct bio_st* bio, const PKCS7* x);

/* Reasons of the PKCS7 library (ERR_LIB_PKCS7). */
#define PKCS7_R_DIGEST_FAILURE 101
#define PKCS7_R_OPERATION_NOT_SUPPORTED_ON_THIS_TYPE 104
#define PKCS7_R_SIGNATURE_FAILURE 105
#define PKCS7_R_UNABLE_TO_FIND_CERTIFICATE 106
#define PKCS7_R_UNABLE_TO_FIND_MEM_BIO 107
#define PKCS7_R_UNABLE_TO_FIND_MESSAGE_DIGEST 108
#define PKCS7_R_UNKNOWN_DIGEST_TYPE 109
#define PKCS7_R_UNKNOWN_OPERATION 110
#define PKCS7_R_UNSUPPORTED_CIPHER_TYPE 111
#define PKCS7_R_UNSUPPORTED_CONTENT_TYPE 112
#define PKCS7_R_WRONG_CONTENT_TYPE 113
#define PKCS7_R_WRONG_PKCS7_TYPE 114
#define PKCS7_R_NO_RECIPIENT_MATCHES_CERTIFICATE 115
#define PKCS7_R_CIPHER_NOT_INITIALIZED 116
#define PKCS7_R_CERTIFICATE_VERIFY_ERROR 117
#define PKCS7_R_CONTENT_AND_DATA_PRESENT 118
#define PKCS7_R_DECRYPT_ERROR 119
#define PKCS7_R_ERROR_ADDING_RECIPIENT 120
#define PKCS7_R_ERROR_SETTING_CIPHER 121
#define PKCS7_R_NO_CONTENT 122
#define PKCS7_R_NO_SIGNATURES_ON_DATA 123
#define PKCS7_R_PKCS7_ADD_SIGNATURE_ERROR 124
#define PKCS7_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE 127
#define PKCS7_R_SIGNER_CERTIFICATE_NOT_FOUND 128
#define PKCS7_R_SMIME_TEXT_ERROR 129
#define PKCS7_R_NO_SIGNERS 142
#define PKCS7_R_INVALID_NULL_POINTER 143
#define PKCS7_R_CIPHER_HAS_NO_OBJECT_IDENTIFIER 144
#define PKCS7_R_PKCS7_DATASIGN 145
#define PKCS7_R_SIGNING_CTRL_FAILURE 147
#define PKCS7_R_SIGNING_NOT_SUPPORTED_FOR_THIS_KEY_TYPE 148
#define PKCS7_R_ENCRYPTION_CTRL_FAILURE 149
#define PKCS7_R_ENCRYPTION_NOT_SUPPORTED_FOR_THIS_KEY_TYPE 150
#define PKCS7_R_NO_DEFAULT_DIGEST 151
#define PKCS7_R_CTRL_ERROR 152
#define PKCS7_R_PKCS7_ADD_SIGNER_ERROR 153
#define PKCS7_R_NO_MATCHING_DIGEST_TYPE_FOUND 154
#define PKCS7_R_INVALID_SIGNED_DATA_TYPE 155

/* Building messages. Each operation accepts only the content types that
 * carry what it sets, and otherwise records why and fails. */
#define PKCS7_OP_SET_DETACHED 1
#define PKCS7_OP_GET_DETACHED 2

int PKCS7_set_type(PKCS7* p7, int nid);
/* The value is taken over. */
int PKCS7_set_other_type(PKCS7* p7, int nid, ASN1_TYPE* value);
/* The inner message is taken over. */
int PKCS7_set_content(PKCS7* p7, PKCS7* inner);
int PKCS7_make_inner_content(PKCS7* p7, int nid);
int PKCS7_ctrl(PKCS7* p7, int cmd, long arg);
int PKCS7_add_certificate(PKCS7* p7, X509* cert);
int PKCS7_add_crl(PKCS7* p7, X509_CRL* crl);
struct varnel_ptr_stack_st* PKCS7_signer_infos_of(PKCS7* p7);
X509* PKCS7_find_signer_cert(PKCS7* p7, const PKCS7_SIGNER_INFO* si);
void PKCS7_SIGNER_INFO_algs_of(PKCS7_SIGNER_INFO* si, EVP_PKEY** pkey, X509_ALGOR** digest, X509_ALGOR** sig);
void PKCS7_RECIP_INFO_alg_of(PKCS7_RECIP_INFO* ri, X509_ALGOR** alg);
int PKCS7_set_digest(PKCS7* p7, const EVP_MD* md);
int PKCS7_set_cipher(PKCS7* p7, const EVP_CIPHER* cipher);
/* The recipient and signer infos are taken over. */
int PKCS7_add_recipient_info(PKCS7* p7, PKCS7_RECIP_INFO* ri);
int PKCS7_RECIP_INFO_set(PKCS7_RECIP_INFO* ri, X509* cert);
PKCS7_RECIP_INFO* PKCS7_add_recipient_cert(PKCS7* p7, X509* cert);
int PKCS7_add_signer(PKCS7* p7, PKCS7_SIGNER_INFO* si);
int PKCS7_SIGNER_INFO_set(PKCS7_SIGNER_INFO* si, X509* cert, EVP_PKEY* pkey, const EVP_MD* md);
PKCS7_SIGNER_INFO* PKCS7_add_signature(PKCS7* p7, X509* cert, EVP_PKEY* pkey, const EVP_MD* md);

/* Content processing: the chain the content goes through (its tail is bio
 * when given), finishing the message after the content, and the chain the
 * content is read from. */
struct bio_st* PKCS7_dataInit(PKCS7* p7, struct bio_st* bio);
int PKCS7_dataFinal(PKCS7* p7, struct bio_st* bio);
struct bio_st* PKCS7_dataDecode(PKCS7* p7, EVP_PKEY* pkey, struct bio_st* in_bio,
                                X509* pcert); // CT: whether a recipient's key decrypted, and its length, leak

/* After the content was read through bio: 1 valid, 0 or -1 not. */
int PKCS7_signatureVerify(struct bio_st* bio, PKCS7* p7, PKCS7_SIGNER_INFO* si, X509* signer);
int PKCS7_dataVerify(struct x509_store_st* store, struct x509_store_ctx_st* ctx, struct bio_st* bio, PKCS7* p7,
                     PKCS7_SIGNER_INFO* si);
int PKCS7_SIGNER_INFO_sign(PKCS7_SIGNER_INFO* si);
struct bio_st* PKCS7_find_digest(EVP_MD_CTX** pmd, struct bio_st* bio, int nid);

/* Flags of the one-call operations; bits not listed go to the S/MIME
 * framing unchanged. */
#define PKCS7_FLAG_TEXT 0x1
#define PKCS7_FLAG_NOCERTS 0x2
#define PKCS7_FLAG_NOSIGS 0x4
#define PKCS7_FLAG_NOCHAIN 0x8
#define PKCS7_FLAG_NOINTERN 0x10
#define PKCS7_FLAG_NOVERIFY 0x20
#define PKCS7_FLAG_DETACHED 0x40
#define PKCS7_FLAG_BINARY 0x80
#define PKCS7_FLAG_NOATTR 0x100
#define PKCS7_FLAG_NOSMIMECAP 0x200
#define PKCS7_FLAG_NEWMIMETYPE 0x400
#define PKCS7_FLAG_STREAM 0x1000
#define PKCS7_FLAG_NOCRL 0x2000
#define PKCS7_FLAG_PARTIAL 0x4000
#define PKCS7_FLAG_REUSE_DIGEST 0x8000
#define PKCS7_FLAG_NO_DUAL_CONTENT 0x10000

/* Signing: the signer's certificate and key (no key: certificates only),
 * further certificates, the content. */
PKCS7* PKCS7_sign_ex(X509* signcert, EVP_PKEY* pkey, struct varnel_ptr_stack_st* certs, struct bio_st* data,
                     int flags, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
PKCS7* PKCS7_sign_plain(X509* signcert, EVP_PKEY* pkey, struct varnel_ptr_stack_st* certs, struct bio_st* data,
                        int flags);
PKCS7_SIGNER_INFO* PKCS7_sign_add_signer(PKCS7* p7, X509* signcert, EVP_PKEY* pkey, const EVP_MD* md, int flags);
int PKCS7_final(PKCS7* p7, struct bio_st* data, int flags);
/* A new list of the signers' certificates (borrowed). */
struct varnel_ptr_stack_st* PKCS7_get0_signers(PKCS7* p7, struct varnel_ptr_stack_st* certs, int flags);
/* 1 when the signatures and the signers' certificates check; the content
 * goes to out when given. */
int PKCS7_verify(PKCS7* p7, struct varnel_ptr_stack_st* certs, struct x509_store_st* store, struct bio_st* indata,
                 struct bio_st* out, int flags);
PKCS7* PKCS7_encrypt_ex(struct varnel_ptr_stack_st* certs, struct bio_st* in, const EVP_CIPHER* cipher, int flags,
                        VARL_LIBRARY_CONTEXT* libctx, const char* propq);
PKCS7* PKCS7_encrypt_plain(struct varnel_ptr_stack_st* certs, struct bio_st* in, const EVP_CIPHER* cipher, int flags);
/* The content into data: 1, or 0 (a wrong key shows here, at the end). */
int PKCS7_decrypt(PKCS7* p7, EVP_PKEY* pkey, X509* cert, struct bio_st* data,
                  int flags); // CT: as PKCS7_dataDecode, and the content's own last-block verdict


/* DER, PEM "PKCS7" and S/MIME, streamed with PKCS7_FLAG_STREAM. */
int PKCS7_write_der_stream(struct bio_st* out, PKCS7* p7, struct bio_st* in, int flags);
int PKCS7_write_pem_stream(struct bio_st* out, PKCS7* p7, struct bio_st* in, int flags);
int PKCS7_write_smime(struct bio_st* bio, PKCS7* p7, struct bio_st* data, int flags);
/* With *p7 set, its library context and query are used. */
PKCS7* PKCS7_read_smime_ex(struct bio_st* bio, struct bio_st** bcont, PKCS7** p7);
PKCS7* PKCS7_read_smime(struct bio_st* bio, struct bio_st** bcont);

#ifdef __cplusplus
}
#endif

#endif
