/* The records of the certificate store, its lookups and the verification
 * context, and what the store calls elsewhere (the extension cache, CRLs,
 * PEM reading and the URI store, whose loaders of schemes other than
 * "file" tests stand in: crypto/seams/x509_store_seams.cc). */
#ifndef TAMZEL_INTERNAL_X509_STORE_H
#define TAMZEL_INTERNAL_X509_STORE_H

#include <stdarg.h>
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

/* The URI store. Result kinds. */
#define VARL_STORE_INFO_NAME 1
#define VARL_STORE_INFO_PARAMS 2
#define VARL_STORE_INFO_PUBKEY 3
#define VARL_STORE_INFO_PKEY 4
#define VARL_STORE_INFO_CERT 5
#define VARL_STORE_INFO_CRL 6
typedef struct varl_store_handle_st VARL_STORE_HANDLE;
typedef struct varl_store_info_st VARL_STORE_INFO;
typedef struct varl_store_search_st VARL_STORE_SEARCH;
typedef VARL_STORE_INFO* (*VARL_STORE_post_process_info_fn)(VARL_STORE_INFO* info, void* arg);
struct ui_method_st;
struct varl_param_st;
VARL_STORE_HANDLE* VARL_STORE_open_ex(const char* uri, VARL_LIBRARY_CONTEXT* libctx, const char* propq,
                                      const struct ui_method_st* ui_method, void* ui_data,
                                      const struct varl_param_st* params, VARL_STORE_post_process_info_fn post_process,
                                      void* post_process_data);
/* The kind of object wanted (0 any, else a VARL_STORE_INFO_* kind; names
 * still come through); before the first load only, as is find. */
/* A store reading the BIO through the loader of the scheme ("file" for NULL). */
VARL_STORE_HANDLE* VARL_STORE_attach(BIO* bio, const char* scheme, VARL_LIBRARY_CONTEXT* libctx, const char* propq,
                                     const struct ui_method_st* ui_method, void* ui_data,
                                     const struct varl_param_st* params, VARL_STORE_post_process_info_fn post_process,
                                     void* post_process_data);
int VARL_STORE_expect(VARL_STORE_HANDLE* ctx, int kind);
int VARL_STORE_find(VARL_STORE_HANDLE* ctx, const VARL_STORE_SEARCH* search);
/* 1 when nothing more can be loaded; non-zero after a load that failed. */
int VARL_STORE_at_end(VARL_STORE_HANDLE* ctx);
int VARL_STORE_failed(const VARL_STORE_HANDLE* ctx);
VARL_STORE_INFO* VARL_STORE_load_next(VARL_STORE_HANDLE* ctx);
int VARL_STORE_dispose(VARL_STORE_HANDLE* ctx);
int VARL_STORE_INFO_get_kind(const VARL_STORE_INFO* info);
const char* VARL_STORE_INFO_view_NAME(const VARL_STORE_INFO* info);
X509* VARL_STORE_INFO_view_CERT(const VARL_STORE_INFO* info);
X509_CRL* VARL_STORE_INFO_view_CRL(const VARL_STORE_INFO* info);
/* The key of an info of the kind (parameters, public key or key), else NULL. */
struct evp_pkey_st* VARL_STORE_INFO_view_key(const VARL_STORE_INFO* info, int kind);
void VARL_STORE_INFO_release(VARL_STORE_INFO* info);
VARL_STORE_SEARCH* VARL_STORE_SEARCH_by_name(X509_NAME* name);
void VARL_STORE_SEARCH_release(VARL_STORE_SEARCH* search);

/* Criteria: by subject name, by issuer and serial, by key fingerprint, by
 * alias. A criterion borrows what it is given. */
#define VARL_STORE_SEARCH_BY_NAME 1
#define VARL_STORE_SEARCH_BY_ISSUER_SERIAL 2
#define VARL_STORE_SEARCH_BY_KEY_FINGERPRINT 3
#define VARL_STORE_SEARCH_BY_ALIAS 4
struct evp_md_st;
VARL_STORE_SEARCH* VARL_STORE_SEARCH_by_issuer_serial(X509_NAME* name, const ASN1_INTEGER* serial);
/* The length must be the digest's size when a digest is given. */
VARL_STORE_SEARCH* VARL_STORE_SEARCH_by_key_fingerprint(const struct evp_md_st* digest, const unsigned char* bytes,
                                                        size_t len);
VARL_STORE_SEARCH* VARL_STORE_SEARCH_by_alias(const char* alias);
int VARL_STORE_SEARCH_get_kind(const VARL_STORE_SEARCH* criterion);
X509_NAME* VARL_STORE_SEARCH_view_name(const VARL_STORE_SEARCH* criterion);
const ASN1_INTEGER* VARL_STORE_SEARCH_view_serial(const VARL_STORE_SEARCH* criterion);
const unsigned char* VARL_STORE_SEARCH_view_bytes(const VARL_STORE_SEARCH* criterion, size_t* length);
const char* VARL_STORE_SEARCH_view_text(const VARL_STORE_SEARCH* criterion);
const struct evp_md_st* VARL_STORE_SEARCH_view_digest(const VARL_STORE_SEARCH* criterion);
/* 1 when the store's loader can search by the criterion kind. */
int VARL_STORE_can_search(VARL_STORE_HANDLE* ctx, int kind);
/* Command 1 (use secure memory) takes a pointer to an int. */
#define VARL_STORE_C_USE_SECMEM 1
int VARL_STORE_control(VARL_STORE_HANDLE* ctx, int cmd, ...);
int VARL_STORE_vcontrol(VARL_STORE_HANDLE* ctx, int cmd, va_list args);
VARL_STORE_HANDLE* VARL_STORE_open_default(const char* uri, const struct ui_method_st* ui_method, void* ui_data,
                                           VARL_STORE_post_process_info_fn post_process, void* post_process_data);

/* Results: each constructor takes the object. */
VARL_STORE_INFO* VARL_STORE_INFO_make(int kind, void* object);
VARL_STORE_INFO* VARL_STORE_INFO_new_NAME(char* uri);
VARL_STORE_INFO* VARL_STORE_INFO_new_PARAMS(struct evp_pkey_st* key);
VARL_STORE_INFO* VARL_STORE_INFO_new_PUBKEY(struct evp_pkey_st* key);
VARL_STORE_INFO* VARL_STORE_INFO_new_PKEY(struct evp_pkey_st* key);
VARL_STORE_INFO* VARL_STORE_INFO_new_CERT(X509* cert);
VARL_STORE_INFO* VARL_STORE_INFO_new_CRL(X509_CRL* crl);
int VARL_STORE_INFO_set0_NAME_description(VARL_STORE_INFO* info, char* desc);
/* "Name", "Parameters", "Public key", "Pkey", "Certificate", "CRL"; NULL
 * outside 1..6. */
const char* VARL_STORE_INFO_kind_name(int kind);
const char* VARL_STORE_INFO_view_NAME_description(const VARL_STORE_INFO* info);
struct evp_pkey_st* VARL_STORE_INFO_view_PARAMS(const VARL_STORE_INFO* info);
struct evp_pkey_st* VARL_STORE_INFO_view_PUBKEY(const VARL_STORE_INFO* info);
struct evp_pkey_st* VARL_STORE_INFO_view_PKEY(const VARL_STORE_INFO* info);
void* VARL_STORE_INFO_view_object(int kind, const VARL_STORE_INFO* info);
/* New copies or references; for an info of another kind NULL with the
 * kind's reason ("not a name", "not parameters", ...). */
char* VARL_STORE_INFO_get1_NAME(const VARL_STORE_INFO* info);
char* VARL_STORE_INFO_get1_NAME_description(const VARL_STORE_INFO* info);
struct evp_pkey_st* VARL_STORE_INFO_get1_PARAMS(const VARL_STORE_INFO* info);
struct evp_pkey_st* VARL_STORE_INFO_get1_PUBKEY(const VARL_STORE_INFO* info);
struct evp_pkey_st* VARL_STORE_INFO_get1_PKEY(const VARL_STORE_INFO* info);
X509* VARL_STORE_INFO_get1_CERT(const VARL_STORE_INFO* info);
X509_CRL* VARL_STORE_INFO_get1_CRL(const VARL_STORE_INFO* info);

/* Loaders an application makes from its own functions and registers by
 * scheme. The loader context is the application's. */
typedef struct varl_store_loader_st VARL_STORE_LOADER;
typedef struct varl_store_loader_ctx_st VARL_STORE_LOADER_CTX;
struct engine_st;
typedef VARL_STORE_LOADER_CTX* (*VARL_STORE_loader_open_fn)(const VARL_STORE_LOADER* loader, const char* uri,
                                                            const struct ui_method_st* ui_method, void* ui_data);
typedef VARL_STORE_LOADER_CTX* (*VARL_STORE_loader_open_ex_fn)(const VARL_STORE_LOADER* loader, const char* uri,
                                                               VARL_LIBRARY_CONTEXT* libctx, const char* propq,
                                                               const struct ui_method_st* ui_method, void* ui_data);
typedef VARL_STORE_LOADER_CTX* (*VARL_STORE_loader_attach_fn)(const VARL_STORE_LOADER* loader, BIO* bio,
                                                              VARL_LIBRARY_CONTEXT* libctx, const char* propq,
                                                              const struct ui_method_st* ui_method, void* ui_data);
typedef int (*VARL_STORE_loader_ctrl_fn)(VARL_STORE_LOADER_CTX* ctx, int cmd, va_list args);
typedef int (*VARL_STORE_loader_expect_fn)(VARL_STORE_LOADER_CTX* ctx, int expected);
/* Called with a NULL context to ask whether the criterion's kind is supported. */
typedef int (*VARL_STORE_loader_find_fn)(VARL_STORE_LOADER_CTX* ctx, const VARL_STORE_SEARCH* criterion);
typedef VARL_STORE_INFO* (*VARL_STORE_loader_load_fn)(VARL_STORE_LOADER_CTX* ctx,
                                                      const struct ui_method_st* ui_method, void* ui_data);
typedef int (*VARL_STORE_loader_eof_fn)(VARL_STORE_LOADER_CTX* ctx);
typedef int (*VARL_STORE_loader_error_fn)(VARL_STORE_LOADER_CTX* ctx);
typedef int (*VARL_STORE_loader_close_fn)(VARL_STORE_LOADER_CTX* ctx);
VARL_STORE_LOADER* VARL_STORE_LOADER_new(struct engine_st* engine, const char* scheme);
const struct engine_st* VARL_STORE_LOADER_view_engine(const VARL_STORE_LOADER* loader);
const char* VARL_STORE_LOADER_view_scheme(const VARL_STORE_LOADER* loader);
int VARL_STORE_LOADER_put_open(VARL_STORE_LOADER* loader, VARL_STORE_loader_open_fn fn);
int VARL_STORE_LOADER_put_open_ex(VARL_STORE_LOADER* loader, VARL_STORE_loader_open_ex_fn fn);
int VARL_STORE_LOADER_put_attach(VARL_STORE_LOADER* loader, VARL_STORE_loader_attach_fn fn);
int VARL_STORE_LOADER_put_ctrl(VARL_STORE_LOADER* loader, VARL_STORE_loader_ctrl_fn fn);
int VARL_STORE_LOADER_put_expect(VARL_STORE_LOADER* loader, VARL_STORE_loader_expect_fn fn);
int VARL_STORE_LOADER_put_find(VARL_STORE_LOADER* loader, VARL_STORE_loader_find_fn fn);
int VARL_STORE_LOADER_put_load(VARL_STORE_LOADER* loader, VARL_STORE_loader_load_fn fn);
int VARL_STORE_LOADER_put_eof(VARL_STORE_LOADER* loader, VARL_STORE_loader_eof_fn fn);
int VARL_STORE_LOADER_put_error(VARL_STORE_LOADER* loader, VARL_STORE_loader_error_fn fn);
int VARL_STORE_LOADER_put_close(VARL_STORE_LOADER* loader, VARL_STORE_loader_close_fn fn);
/* The registry does not own its loaders: the caller frees what it removes. */
int VARL_STORE_add_loader(VARL_STORE_LOADER* loader);
VARL_STORE_LOADER* VARL_STORE_remove_loader(const char* scheme);
int VARL_STORE_walk_loaders(void (*fn)(const VARL_STORE_LOADER* loader, void* arg), void* arg);
/* Provider loaders by scheme; a legacy loader takes no references and is
 * freed by the release at once. */
VARL_STORE_LOADER* VARL_STORE_LOADER_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* scheme, const char* propq);
int VARL_STORE_LOADER_take_ref(VARL_STORE_LOADER* loader);
void VARL_STORE_LOADER_release(VARL_STORE_LOADER* loader);
const struct varl_provider_st* VARL_STORE_LOADER_get0_provider(const VARL_STORE_LOADER* loader);
const char* VARL_STORE_LOADER_get0_properties(const VARL_STORE_LOADER* loader);
const char* VARL_STORE_LOADER_view_description(const VARL_STORE_LOADER* loader);
int VARL_STORE_LOADER_has_scheme(const VARL_STORE_LOADER* loader, const char* name);
int VARL_STORE_LOADER_each_name(const VARL_STORE_LOADER* loader, void (*fn)(const char* name, void* arg), void* arg);

#ifdef __cplusplus
}
#endif

#endif
