/* DANE TLSA state shared by the TLS connection, which fills it, and the
 * certificate verifier, which matches against it and records the result. */
#ifndef TAMZEL_INTERNAL_DANE_H
#define TAMZEL_INTERNAL_DANE_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

struct evp_md_st;
struct evp_pkey_st;
struct x509_st;

/* Usages, selectors and masks (RFC 6698, RFC 7671). */
#define DANETLS_USAGE_PKIX_TA 0
#define DANETLS_USAGE_PKIX_EE 1
#define DANETLS_USAGE_DANE_TA 2
#define DANETLS_USAGE_DANE_EE 3
#define DANETLS_SELECTOR_CERT 0
#define DANETLS_SELECTOR_SPKI 1
#define DANETLS_MATCHING_FULL 0
#define DANETLS_EE_MASK 0xAu
#define DANETLS_TA_MASK 0x5u
#define DANETLS_PKIX_MASK 0x3u
#define DANETLS_DANE_MASK 0xCu
#define DANETLS_DANE_TA_MASK 0x4u
/* Skip the identity checks after a DANE-EE match. */
#define DANE_FLAG_NO_DANE_EE_NAMECHECKS 0x1u

/* One record: usage, selector, matching type, data and, for DANE-TA
 * SubjectPublicKeyInfo records in full, the decoded key. */
typedef struct TLSA_RECORD {
    uint8_t usage;
    uint8_t selector;
    uint8_t mtype;
    unsigned char* data;
    size_t dlen;
    struct evp_pkey_st* spki;
} TLSA_RECORD;

/* A context's digests by matching type and their preferences. */
typedef struct SSL_DANE_CTX {
    const struct evp_md_st** mdevp;
    uint8_t* mdord;
    uint8_t mdmax;
    uint32_t flags;
} SSL_DANE_CTX;

/* A connection's records (kept sorted by usage, selector and preference,
 * each descending) and what matched. */
typedef struct SSL_DANE_STATE {
    SSL_DANE_CTX* dctx;
    VARNEL_PTR_STACK* trecs; /* of TLSA_RECORD */
    VARNEL_PTR_STACK* certs; /* of X509: full certificates of usages 0 and 2 */
    TLSA_RECORD* mtlsa;      /* the record that matched (borrowed) */
    struct x509_st* mcert;   /* the certificate that matched (owned) */
    uint32_t umask;          /* 1 << usage for every usage present */
    int32_t mdpth;           /* depth of the match, -1 none */
    int32_t pdpth;           /* depth where PKIX trust was reached, -1 none */
    uint32_t flags;
} SSL_DANE_STATE;

#ifdef __cplusplus
}
#endif

#endif
