/* The records of the certificate store, its lookups and the verification
 * context, and what the store calls elsewhere (the extension cache, CRLs,
 * PEM reading). */
#ifndef TAMZEL_INTERNAL_X509_STORE_H
#define TAMZEL_INTERNAL_X509_STORE_H

#include <stdint.h>

#include "varnel/bio.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"

#ifdef __cplusplus
extern "C" {
#endif

struct x509_object_st {
    int32_t type; /* X509_OBJ_NONE, X509_OBJ_CERT, X509_OBJ_CRL */
    union {
        void* ptr;
        X509* x509;
        X509_CRL* crl;
    } data;
};

struct x509_lookup_method_st {
    char* name;
    X509_LOOKUP_create_func create;
    X509_LOOKUP_destroy_func destroy;
    X509_LOOKUP_start_func start;
    X509_LOOKUP_stop_func stop;
    X509_LOOKUP_control_func control;
    X509_LOOKUP_find_by_subject_func find_by_subject;
    X509_LOOKUP_find_by_issuer_serial_func find_by_issuer_serial;
    X509_LOOKUP_find_by_fingerprint_func find_by_fingerprint;
    X509_LOOKUP_find_by_alias_func find_by_alias;
    X509_LOOKUP_find_by_subject_ex_func find_by_subject_ex;
    X509_LOOKUP_control_ex_func control_ex;
};

struct x509_lookup_st {
    const X509_LOOKUP_METH* method;
    void* method_data;
    X509_STORE* store;
};

struct x509_store_st {
    VARNEL_PTR_STACK* objs;    /* of X509_OBJECT, always sorted (x509_object_order) */
    VARNEL_PTR_STACK* lookups; /* of X509_LOOKUP, in the order added */
    X509_VERIFY_PARAM* param;
    X509_STORE_CTX_verify_func verify_chain;
    X509_STORE_CTX_verify_cb_func verify_callback;
    X509_STORE_CTX_get_issuer_func find_issuer;
    X509_STORE_CTX_check_issued_func is_issued_by;
    X509_STORE_CTX_check_revocation_func revocation_check;
    X509_STORE_CTX_get_crl_func fetch_crl;
    X509_STORE_CTX_check_crl_func crl_check;
    X509_STORE_CTX_cert_crl_func cert_crl_check;
    X509_STORE_CTX_check_policy_func policy_check;
    X509_STORE_CTX_lookup_certs_func find_certs;
    X509_STORE_CTX_lookup_crls_func find_crls;
    X509_STORE_CTX_cleanup_func on_cleanup;
    CRYPTO_EX_RECORD ex_data;
    int32_t references;
    CRYPTO_SHARED_LOCK* lock; /* guards objs and references */
};

/* One verification. The store reads store, the library context and query
 * and check_issued; the verifier owns the rest. */
struct x509_store_ctx_st {
    X509_STORE* store;
    X509* cert;
    VARNEL_PTR_STACK* untrusted;
    VARNEL_PTR_STACK* crls;
    X509_VERIFY_PARAM* param;
    VARNEL_PTR_STACK* other_ctx; /* trusted list */
    X509_STORE_CTX_verify_func verify;
    X509_STORE_CTX_verify_cb_func verify_cb;
    X509_STORE_CTX_get_issuer_func get_issuer;
    X509_STORE_CTX_check_issued_func check_issued;
    X509_STORE_CTX_check_revocation_func check_revocation;
    X509_STORE_CTX_get_crl_func get_crl;
    X509_STORE_CTX_check_crl_func check_crl;
    X509_STORE_CTX_cert_crl_func cert_crl;
    X509_STORE_CTX_check_policy_func check_policy;
    X509_STORE_CTX_lookup_certs_func lookup_certs;
    X509_STORE_CTX_lookup_crls_func lookup_crls;
    X509_STORE_CTX_cleanup_func cleanup;
    int32_t num_untrusted;
    VARNEL_PTR_STACK* chain;
    void* tree;
    int32_t explicit_policy;
    int32_t error_depth;
    int32_t error;
    X509* current_cert;
    X509* current_issuer;
    X509_CRL* current_crl;
    int32_t current_crl_score;
    uint32_t current_reasons;
    X509_STORE_CTX* parent;
    CRYPTO_EX_RECORD ex_data;
    void* dane;
    int32_t bare_ta_signed;
    VARL_LIBRARY_CONTEXT* libctx;
    char* propq;
};

/* Files the hashed-directory lookup has loaded so far (each suffix file
 * tried counts once); -1 for another kind of lookup. */
long varl_x509_dir_lookup_files_loaded(const X509_LOOKUP* lookup);

/* ---- The verifier (crypto/x509/x509_vfy.cc) ---- */

/* 1 when the certificate's validity contains the context's time (the check
 * time of its parameters, else now); a negative depth reports nothing. */
int X509_STORE_CTX_time_valid(X509_STORE_CTX* ctx, X509* x, int depth);
int x509_check_cert_validity(X509_STORE_CTX* ctx, X509* x, int depth);
/* Reports code for x (NULL: the chain entry at depth; a negative depth
 * keeps the context's) through the verify callback; its answer. */
int x509_vfy_report(X509_STORE_CTX* ctx, X509* x, int depth, int code);
int x509_verify_signatures(X509_STORE_CTX* ctx);
/* 1 when every step and callback of the context is the library's own (no
 * store or caller replaced one): no code but the library's sees the
 * certificates while the context verifies. */
int x509_store_ctx_own_steps(const X509_STORE_CTX* ctx);
int x509_check_identity(X509_STORE_CTX* ctx);
int x509_verify_chain(X509_STORE_CTX* ctx);
int build_chain(X509_STORE_CTX* ctx);
int x509_check_trust(X509_STORE_CTX* ctx, int num_untrusted);
X509* x509_find_issuer_in(X509_STORE_CTX* ctx, VARNEL_PTR_STACK* list, X509* x);
int x509_issuer_from_list(X509** issuer, X509_STORE_CTX* ctx, X509* x);
VARNEL_PTR_STACK* x509_lookup_certs_in_list(X509_STORE_CTX* ctx, const X509_NAME* name);

/* DANE (crypto/x509/x509_dane.cc): 1 when the context's DANE state holds
 * TLSA records; matching one certificate (1 DANE match, 0 none or only a
 * PKIX match recorded, -1 error); the issuer check at a depth and the
 * bare-key check (trust values, -1 error); the DANE form of verification,
 * -2 when the ordinary sequence is to run. */
int x509_dane_enabled(const X509_STORE_CTX* ctx);
int x509_dane_match_cert(X509_STORE_CTX* ctx, X509* cert, int depth);
int x509_dane_check_issuer(X509_STORE_CTX* ctx, int depth);
int x509_dane_check_bare_key(X509_STORE_CTX* ctx);
int x509_dane_verify(X509_STORE_CTX* ctx);

/* Parameter fields the verifier reads (crypto/x509/x509_vpm.cc). */
int varl_x509_vpm_host_count(const X509_VERIFY_PARAM* p);
void varl_x509_vpm_set0_peer_name(X509_VERIFY_PARAM* p, char* name);
size_t varl_x509_vpm_email_len(const X509_VERIFY_PARAM* p);
const unsigned char* varl_x509_vpm_ip(const X509_VERIFY_PARAM* p, size_t* len);

/* The trust decision from lists of trusted and rejected uses (each may be
 * NULL), crypto/x509/x509_trust.cc. */
int varl_x509_trust_by_lists(int nid, const VARNEL_PTR_STACK* trusted, const VARNEL_PTR_STACK* rejected, X509* x,
                             int flags);

/* ---- Steps of other parts (revocation: x509_crl_check.cc) ---- */

/* Revocation and policy steps: revocation passes unless CRL checking is
 * asked for (then "unable to get certificate CRL" at depth 0); the policy
 * step passes unless an explicit policy is required ("no explicit policy"). */
int x509_default_check_revocation(X509_STORE_CTX* ctx);
int x509_default_check_crl(X509_STORE_CTX* ctx, X509_CRL* crl);
int x509_default_cert_crl(X509_STORE_CTX* ctx, X509_CRL* crl, X509* x);
int check_policy(X509_STORE_CTX* ctx);

/* ---- What the store calls elsewhere ---- */

/* The extension cache: with id -1, 1 once the values derived from the
 * certificate (its SHA-1 fingerprint among them) are cached, -1 when that
 * fails. */
int X509_test_purpose(X509* x, int id, int require_ca);

/* CRLs: one more reference (1 when the count is now above 1), the issuer,
 * the NID of its signature algorithm, and the 20-byte SHA-1 fingerprint
 * (NULL when it could not be computed). */
int X509_CRL_add_ref(X509_CRL* crl);
X509_NAME* X509_CRL_get0_issuer(const X509_CRL* crl);
const unsigned char* varl_x509_crl_fingerprint(const X509_CRL* crl);
int varl_x509_crl_signature_nid(const X509_CRL* crl);
X509_CRL* X509_CRL_from_der(X509_CRL** a, const unsigned char** in, long len);
/* One DER value read from the BIO, decoded. */
X509* X509_read_der_bio(BIO* bp, X509** x);
X509_CRL* X509_CRL_read_der_bio(BIO* bp, X509_CRL** crl);

/* The key object: the name of an EC key's curve into buf (size bytes,
 * terminated), its length into *len; 1/0. */
int EVP_PKEY_query_group_name(const struct evp_pkey_st* pkey, char* buf, size_t size, size_t* len);

/* PEM: the next block of the kind; NULL at the end (PEM "no start line")
 * or on failure. */
typedef int PEM_PASSPHRASE_CB(char* buf, int size, int rwflag, void* userdata);
X509* PEM_read_bio_trusted_cert(BIO* bp, X509** x, PEM_PASSPHRASE_CB* cb, void* u);
X509_CRL* PEM_read_bio_crl(BIO* bp, X509_CRL** x, PEM_PASSPHRASE_CB* cb, void* u);
/* Every certificate, CRL and key block as a list of X509_INFO. */
VARNEL_PTR_STACK* PEM_X509_INFO_read_bio_ex(BIO* bp, VARNEL_PTR_STACK* sk, PEM_PASSPHRASE_CB* cb, void* u,
                                            VARL_LIBRARY_CONTEXT* libctx, const char* propq);

#ifdef __cplusplus
}
#endif

#endif
