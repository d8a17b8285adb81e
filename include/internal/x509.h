/* The X.509 records, shared by every part of the X.509 code. */
#ifndef TAMZEL_INTERNAL_X509_H
#define TAMZEL_INTERNAL_X509_H

#include <stdint.h>

#include "varnel/asn1t.h"
#include "varnel/buffer.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"

#ifdef __cplusplus
extern "C" {
#endif

struct X509_name_entry_st {
    ASN1_OBJECT* object;
    ASN1_STRING* value;
    int32_t set; /* index of the RDN, counting from 0 */
};

struct X509_name_st {
    VARNEL_PTR_STACK* entries; /* of X509_NAME_ENTRY, in encoding order */
    int32_t modified;          /* the DER cache is stale */
    BUF_MEM* bytes;            /* DER cache */
    unsigned char* canon_enc;  /* canonical encoding, NULL for an empty name */
    int32_t canon_enclen;
};

/* Top bit of the flag word: decode keys through the key-type methods only. */
#define X509_PUBKEY_FLAG_FORCE_LEGACY 0x80000000u

struct X509_pubkey_st {
    X509_ALGOR* algor;
    ASN1_BIT_STRING* public_key;
    struct evp_pkey_st* pkey; /* decoded key or NULL */
    VARL_LIBRARY_CONTEXT* libctx;
    char* propq;
    uint32_t flags;
    /* Why the key could not be decoded (a packed error code; 0 when no
     * decoder knew the key), reported when the key is asked for. */
    uint32_t decode_reason;
    /* The received info (as a SEQUENCE) while its key is not decoded yet;
     * key_state is 1 until then, 0 once pkey and decode_reason hold. */
    unsigned char* key_der;
    int32_t key_derlen;
    int32_t key_state;
};

struct X509_extension_st {
    ASN1_OBJECT* object;
    int32_t critical; /* BOOLEAN, DEFAULT FALSE */
    ASN1_OCTET_STRING value;
};

struct x509_cinf_st {
    ASN1_INTEGER* version; /* NULL: version 1 */
    ASN1_INTEGER serialNumber;
    X509_ALGOR signature;
    X509_NAME* issuer;
    X509_VAL validity;
    X509_NAME* subject;
    X509_PUBKEY* key;
    ASN1_BIT_STRING* issuerUID;
    ASN1_BIT_STRING* subjectUID;
    VARNEL_PTR_STACK* extensions; /* of X509_EXTENSION */
    ASN1_SAVED_ENCODING enc;
};

typedef struct x509_sig_info_st {
    int32_t mdnid;
    int32_t pknid;
    int32_t secbits; /* -1 unknown */
    uint32_t flags;  /* X509_SIG_INFO_VALID, X509_SIG_INFO_TLS */
} X509_SIG_INFO;

struct x509_st {
    X509_CINF cert_info;
    X509_ALGOR sig_alg;
    ASN1_BIT_STRING signature;
    X509_SIG_INFO siginf;
    int32_t references;
    CRYPTO_EX_RECORD ex_data;
    /* Values derived once from the extensions (under lock); until then they
     * hold the values set at creation. */
    int32_t ex_pathlen;   /* -1 absent */
    int32_t ex_pcpathlen; /* -1 absent */
    uint32_t ex_flags;
    uint32_t ex_kusage;
    uint32_t ex_xkusage;
    uint32_t ex_nscert;
    ASN1_OCTET_STRING* skid;
    void* akid;
    void* policy_cache;
    VARNEL_PTR_STACK* crldp;
    VARNEL_PTR_STACK* altname;
    void* nc;
    VARNEL_PTR_STACK* rfc3779_addr;
    void* rfc3779_asid;
    unsigned char sha1_hash[20];
    /* 1 when sha1_hash already holds the digest of the bytes the record was
     * decoded from (set before the record is shared, cleared by signing):
     * the extension cache takes it while the body is still as received. */
    uint8_t sha1_kept;
    void* aux;
    CRYPTO_SHARED_LOCK* lock; /* guards references and the cached values */
    ASN1_OCTET_STRING* distinguishing_id;
    VARL_LIBRARY_CONTEXT* libctx;
    char* propq;
};

/* A certificate's local trust settings (x->aux). */
struct X509_cert_aux_st {
    VARNEL_PTR_STACK* trust;  /* of ASN1_OBJECT */
    VARNEL_PTR_STACK* reject; /* of ASN1_OBJECT */
    ASN1_UTF8STRING* alias;
    ASN1_OCTET_STRING* keyid;
    VARNEL_PTR_STACK* other; /* of X509_ALGOR */
};

/* The signature information record. */
void X509_SIGNATURE_INFO_set(X509_SIG_INFO* siginf, int mdnid, int pknid, int secbits, uint32_t flags);

/* The wire form of a public key info, decoded into a fresh record (NULL when
 * it cannot be allocated or decoded), and its release. */
X509_PUBKEY* varl_x509_pubkey_from_der_internal(const unsigned char** in, long len, VARL_LIBRARY_CONTEXT* libctx);
void varl_x509_pubkey_release_internal(X509_PUBKEY* key);
/* The info's key (decoded on first use), or NULL; raises nothing. */
struct evp_pkey_st* varl_x509_pubkey_key(const X509_PUBKEY* key);
/* Whether the info's key waits to be decoded from the info as received
 * (the library's own decoders leave it so until it is first asked for). */
int varl_x509_pubkey_pending(const X509_PUBKEY* key);
/* Gives back the key of an info that was pending and has been decoded
 * since, leaving the info pending again (the next reader decodes it
 * afresh); an info in any other state is left as it is. Only for the one
 * task that holds the info, when no pointer borrowed to the key can be
 * out (references taken to the key keep it alive). */
void varl_x509_pubkey_forget_key(X509_PUBKEY* key);

/* One certificate from DER, bound to a library context and property query
 * (what X509_create_ex and X509_from_der make together, without the record
 * the first makes and the second replaces). NULL on failure. */
X509* varl_x509_from_der_for(const unsigned char** in, long len, VARL_LIBRARY_CONTEXT* libctx, const char* propq);

/* The shared worker of the time setters. */
int x509_time_replace(ASN1_TIME** slot, const ASN1_TIME* tm);

#ifdef __cplusplus
}
#endif

#endif
