/* The URI store: objects (names, parameters, keys, certificates, CRLs)
 * loaded one by one from a location given by a URI. A store context picks
 * a loader for the URI's scheme (one the application registered, else one
 * fetched from the providers by scheme; "file" comes with the base and
 * default providers), optionally told the kind wanted and a search
 * criterion before the first load.
 *
 * Loaders of the registry are the application's own: the registry never
 * owns them, and whoever removes one frees it. A provider loader is
 * reference counted. Every callback (loader functions, post-process
 * callback, UI method) may be 68k code. */
#ifndef VARNEL_STORE_H
#define VARNEL_STORE_H

#include <stdarg.h>
#include <stddef.h>

#include "varnel/bio.h"
#include "varnel/core_dispatch.h"
#include "varnel/decoder.h"
#include "varnel/engine.h"
#include "varnel/evp.h"
#include "varnel/params.h"
#include "varnel/ui.h"
#include "varnel/x509.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct varl_store_handle_st VARL_STORE_HANDLE;
typedef struct varl_store_info_st VARL_STORE_INFO;
typedef struct varl_store_search_st VARL_STORE_SEARCH;
typedef struct varl_store_loader_st VARL_STORE_LOADER;
typedef struct varl_store_loader_ctx_st VARL_STORE_LOADER_CTX;

/* Result kinds. */
#define VARL_STORE_INFO_NAME 1
#define VARL_STORE_INFO_PARAMS 2
#define VARL_STORE_INFO_PUBKEY 3
#define VARL_STORE_INFO_PKEY 4
#define VARL_STORE_INFO_CERT 5
#define VARL_STORE_INFO_CRL 6

/* Criteria: by subject name, by issuer and serial, by key fingerprint, by
 * alias. */
#define VARL_STORE_SEARCH_BY_NAME 1
#define VARL_STORE_SEARCH_BY_ISSUER_SERIAL 2
#define VARL_STORE_SEARCH_BY_KEY_FINGERPRINT 3
#define VARL_STORE_SEARCH_BY_ALIAS 4

/* Control command 1 (use secure memory) takes a pointer to an int. */
#define VARL_STORE_C_USE_SECMEM 1

/* Reasons of the store error library (44). The library itself raises none
 * of 107 to 112, 119, 120 and 123: they are there for application loaders. */
#define STORE_R_NOT_A_CERTIFICATE 100
#define STORE_R_NOT_A_CRL 101
#define STORE_R_NOT_A_PRIVATE_KEY 102
#define STORE_R_NOT_A_NAME 103
#define STORE_R_NOT_PARAMETERS 104
#define STORE_R_UNREGISTERED_SCHEME 105
#define STORE_R_INVALID_SCHEME 106
#define STORE_R_AMBIGUOUS_CONTENT_TYPE 107
#define STORE_R_PATH_MUST_BE_ABSOLUTE 108
#define STORE_R_UI_PROCESS_INTERRUPTED_OR_CANCELLED 109
#define STORE_R_UNSUPPORTED_CONTENT_TYPE 110
#define STORE_R_URI_AUTHORITY_UNSUPPORTED 111
#define STORE_R_IS_NOT_A 112
#define STORE_R_ERROR_VERIFYING_PKCS12_MAC 113
#define STORE_R_PASSPHRASE_CALLBACK_ERROR 114
#define STORE_R_BAD_PASSWORD_READ 115
#define STORE_R_LOADER_INCOMPLETE 116
#define STORE_R_LOADING_STARTED 117
#define STORE_R_UNSUPPORTED_OPERATION 118
#define STORE_R_SEARCH_ONLY_SUPPORTED_FOR_DIRECTORIES 119
#define STORE_R_UNSUPPORTED_SEARCH_TYPE 120
#define STORE_R_FINGERPRINT_SIZE_DOES_NOT_MATCH_DIGEST 121
#define STORE_R_NOT_A_PUBLIC_KEY 122
#define STORE_R_NO_LOADERS_FOUND 123

/* Store loaders of providers (operation 22): the dispatch ids of a
 * provider's store table and the functions they name. A loader needs open
 * or attach, and load, eof and close. */
#define VARL_FUNC_STORE_OPEN 1
#define VARL_FUNC_STORE_ATTACH 2
#define VARL_FUNC_STORE_SETTABLE_CTX_PARAMS 3
#define VARL_FUNC_STORE_SET_CTX_PARAMS 4
#define VARL_FUNC_STORE_LOAD 5
#define VARL_FUNC_STORE_EOF 6
#define VARL_FUNC_STORE_CLOSE 7
#define VARL_FUNC_STORE_EXPORT_OBJECT 8

typedef void* VARL_STORE_open_fn(void* provctx, const char* uri);
typedef void* VARL_STORE_attach_fn(void* provctx, VARL_SHARED_BIO* in);
typedef const VARL_PARAM* VARL_STORE_settable_ctx_params_fn(void* provctx);
typedef int VARL_STORE_set_ctx_params_fn(void* loaderctx, const VARL_PARAM params[]);
/* Calls object_cb once with a description of the next object: "type"
 * (integer, a VARL_OBJECT_* kind), "data-type", "data" (octets, or the URI
 * text of a name), "data-structure", "reference" (octets naming a key the
 * provider holds) and "desc"; all optional. */
typedef int VARL_STORE_load_fn(void* loaderctx, VARL_OBJECT_CALLBACK* object_cb, void* object_cbarg,
                               VARL_PASSPHRASE_CALLBACK* pw_cb, void* pw_cbarg);
typedef int VARL_STORE_eof_fn(void* loaderctx);
typedef int VARL_STORE_close_fn(void* loaderctx);
/* Sends the object a reference names, as parameters, to export_cb. */
typedef int VARL_STORE_export_object_fn(void* loaderctx, const void* reference, size_t reference_len,
                                        VARL_EXPORT_CALLBACK* export_cb, void* export_cbarg);

/* ---- The store context ---- */

/* A NULL answer makes the store pass over the object. */
typedef VARL_STORE_INFO* (*VARL_STORE_post_process_info_fn)(VARL_STORE_INFO* info, void* arg);

/* Opens the URI: a scheme with "//" after its ':' alone, else "file" first
 * and then the scheme (so a file name may hold a ':'). Pass phrases are
 * asked through ui_method, at most once per object. */
VARL_STORE_HANDLE* VARL_STORE_open_ex(const char* uri, VARL_LIBRARY_CONTEXT* libctx, const char* propq,
                                      const UI_METH* ui_method, void* ui_data, const VARL_PARAM* params,
                                      VARL_STORE_post_process_info_fn post_process, void* post_process_data);
VARL_STORE_HANDLE* VARL_STORE_open_default(const char* uri, const UI_METH* ui_method, void* ui_data,
                                           VARL_STORE_post_process_info_fn post_process, void* post_process_data);
/* A store reading the BIO through the loader of the scheme ("file" for NULL). */
VARL_STORE_HANDLE* VARL_STORE_attach(BIO* bio, const char* scheme, VARL_LIBRARY_CONTEXT* libctx, const char* propq,
                                     const UI_METH* ui_method, void* ui_data, const VARL_PARAM* params,
                                     VARL_STORE_post_process_info_fn post_process, void* post_process_data);
int VARL_STORE_control(VARL_STORE_HANDLE* ctx, int cmd, ...);
int VARL_STORE_vcontrol(VARL_STORE_HANDLE* ctx, int cmd, va_list args);
/* The kind of object wanted (0 any, else a VARL_STORE_INFO_* kind; names
 * still come through); before the first load only, as is find. */
int VARL_STORE_expect(VARL_STORE_HANDLE* ctx, int kind);
/* 1 when the store's loader can search by the criterion kind. */
int VARL_STORE_can_search(VARL_STORE_HANDLE* ctx, int kind);
int VARL_STORE_find(VARL_STORE_HANDLE* ctx, const VARL_STORE_SEARCH* search);
/* The next object (the caller's), or NULL at the end or on failure. */
VARL_STORE_INFO* VARL_STORE_load_next(VARL_STORE_HANDLE* ctx);
/* 1 when nothing more can be loaded; non-zero after a load that failed. */
int VARL_STORE_at_end(VARL_STORE_HANDLE* ctx);
int VARL_STORE_failed(const VARL_STORE_HANDLE* ctx);
/* The loader's close result; a NULL context gives 1. */
int VARL_STORE_dispose(VARL_STORE_HANDLE* ctx);

/* ---- Criteria: each borrows what it is given ---- */

VARL_STORE_SEARCH* VARL_STORE_SEARCH_by_name(X509_NAME* name);
VARL_STORE_SEARCH* VARL_STORE_SEARCH_by_issuer_serial(X509_NAME* name, const ASN1_INTEGER* serial);
/* The length must be the digest's size when a digest is given. */
VARL_STORE_SEARCH* VARL_STORE_SEARCH_by_key_fingerprint(const EVP_MD* digest, const unsigned char* bytes, size_t len);
VARL_STORE_SEARCH* VARL_STORE_SEARCH_by_alias(const char* alias);
void VARL_STORE_SEARCH_release(VARL_STORE_SEARCH* search);
int VARL_STORE_SEARCH_get_kind(const VARL_STORE_SEARCH* criterion);
X509_NAME* VARL_STORE_SEARCH_view_name(const VARL_STORE_SEARCH* criterion);
const ASN1_INTEGER* VARL_STORE_SEARCH_view_serial(const VARL_STORE_SEARCH* criterion);
const unsigned char* VARL_STORE_SEARCH_view_bytes(const VARL_STORE_SEARCH* criterion, size_t* length);
const char* VARL_STORE_SEARCH_view_text(const VARL_STORE_SEARCH* criterion);
const EVP_MD* VARL_STORE_SEARCH_view_digest(const VARL_STORE_SEARCH* criterion);

/* ---- Results: each constructor takes the object ---- */

VARL_STORE_INFO* VARL_STORE_INFO_make(int kind, void* object);
VARL_STORE_INFO* VARL_STORE_INFO_new_NAME(char* uri);
VARL_STORE_INFO* VARL_STORE_INFO_new_PARAMS(EVP_PKEY* key);
VARL_STORE_INFO* VARL_STORE_INFO_new_PUBKEY(EVP_PKEY* key);
VARL_STORE_INFO* VARL_STORE_INFO_new_PKEY(EVP_PKEY* key);
VARL_STORE_INFO* VARL_STORE_INFO_new_CERT(X509* cert);
VARL_STORE_INFO* VARL_STORE_INFO_new_CRL(X509_CRL* crl);
int VARL_STORE_INFO_set0_NAME_description(VARL_STORE_INFO* info, char* desc);
int VARL_STORE_INFO_get_kind(const VARL_STORE_INFO* info);
/* "Name", "Parameters", "Public key", "Pkey", "Certificate", "CRL"; NULL
 * outside 1..6. */
const char* VARL_STORE_INFO_kind_name(int kind);
/* Borrowed views; NULL for an info of another kind. */
const char* VARL_STORE_INFO_view_NAME(const VARL_STORE_INFO* info);
const char* VARL_STORE_INFO_view_NAME_description(const VARL_STORE_INFO* info);
EVP_PKEY* VARL_STORE_INFO_view_PARAMS(const VARL_STORE_INFO* info);
EVP_PKEY* VARL_STORE_INFO_view_PUBKEY(const VARL_STORE_INFO* info);
EVP_PKEY* VARL_STORE_INFO_view_PKEY(const VARL_STORE_INFO* info);
X509* VARL_STORE_INFO_view_CERT(const VARL_STORE_INFO* info);
X509_CRL* VARL_STORE_INFO_view_CRL(const VARL_STORE_INFO* info);
void* VARL_STORE_INFO_view_object(int kind, const VARL_STORE_INFO* info);
/* New copies or references; for an info of another kind NULL with the
 * kind's reason ("not a name", "not parameters", ...). */
char* VARL_STORE_INFO_get1_NAME(const VARL_STORE_INFO* info);
char* VARL_STORE_INFO_get1_NAME_description(const VARL_STORE_INFO* info);
EVP_PKEY* VARL_STORE_INFO_get1_PARAMS(const VARL_STORE_INFO* info);
EVP_PKEY* VARL_STORE_INFO_get1_PUBKEY(const VARL_STORE_INFO* info);
EVP_PKEY* VARL_STORE_INFO_get1_PKEY(const VARL_STORE_INFO* info);
X509* VARL_STORE_INFO_get1_CERT(const VARL_STORE_INFO* info);
X509_CRL* VARL_STORE_INFO_get1_CRL(const VARL_STORE_INFO* info);
void VARL_STORE_INFO_release(VARL_STORE_INFO* info);

/* ---- Loaders an application makes from its own functions ---- */

typedef VARL_STORE_LOADER_CTX* (*VARL_STORE_loader_open_fn)(const VARL_STORE_LOADER* loader, const char* uri,
                                                            const UI_METH* ui_method, void* ui_data);
typedef VARL_STORE_LOADER_CTX* (*VARL_STORE_loader_open_ex_fn)(const VARL_STORE_LOADER* loader, const char* uri,
                                                               VARL_LIBRARY_CONTEXT* libctx, const char* propq,
                                                               const UI_METH* ui_method, void* ui_data);
typedef VARL_STORE_LOADER_CTX* (*VARL_STORE_loader_attach_fn)(const VARL_STORE_LOADER* loader, BIO* bio,
                                                              VARL_LIBRARY_CONTEXT* libctx, const char* propq,
                                                              const UI_METH* ui_method, void* ui_data);
typedef int (*VARL_STORE_loader_ctrl_fn)(VARL_STORE_LOADER_CTX* ctx, int cmd, va_list args);
typedef int (*VARL_STORE_loader_expect_fn)(VARL_STORE_LOADER_CTX* ctx, int expected);
/* Called with a NULL context to ask whether the criterion's kind is supported. */
typedef int (*VARL_STORE_loader_find_fn)(VARL_STORE_LOADER_CTX* ctx, const VARL_STORE_SEARCH* criterion);
typedef VARL_STORE_INFO* (*VARL_STORE_loader_load_fn)(VARL_STORE_LOADER_CTX* ctx, const UI_METH* ui_method,
                                                      void* ui_data);
typedef int (*VARL_STORE_loader_eof_fn)(VARL_STORE_LOADER_CTX* ctx);
typedef int (*VARL_STORE_loader_error_fn)(VARL_STORE_LOADER_CTX* ctx);
typedef int (*VARL_STORE_loader_close_fn)(VARL_STORE_LOADER_CTX* ctx);

VARL_STORE_LOADER* VARL_STORE_LOADER_new(ENGINE* engine, const char* scheme);
const ENGINE* VARL_STORE_LOADER_view_engine(const VARL_STORE_LOADER* loader);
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
/* Registers the loader under its scheme, replacing one of the same scheme;
 * the caller frees what it removes. */
int VARL_STORE_add_loader(VARL_STORE_LOADER* loader);
VARL_STORE_LOADER* VARL_STORE_remove_loader(const char* scheme);
/* Calls fn with every registered loader; fn must not change the registry. */
int VARL_STORE_walk_loaders(void (*fn)(const VARL_STORE_LOADER* loader, void* arg), void* arg);

/* ---- Loaders of providers ---- */

/* The loader of the scheme with a new reference, or NULL. */
VARL_STORE_LOADER* VARL_STORE_LOADER_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* scheme, const char* propq);
/* A reference more (nothing for an application's loader, which the release
 * frees at once). */
int VARL_STORE_LOADER_take_ref(VARL_STORE_LOADER* loader);
void VARL_STORE_LOADER_release(VARL_STORE_LOADER* loader);
const VARL_PROVIDER* VARL_STORE_LOADER_get0_provider(const VARL_STORE_LOADER* loader);
const char* VARL_STORE_LOADER_get0_properties(const VARL_STORE_LOADER* loader);
const char* VARL_STORE_LOADER_view_description(const VARL_STORE_LOADER* loader);
int VARL_STORE_LOADER_has_scheme(const VARL_STORE_LOADER* loader, const char* name);
int VARL_STORE_LOADER_each_name(const VARL_STORE_LOADER* loader, void (*fn)(const char* name, void* arg), void* arg);
/* Calls fn with every store loader the providers of the context offer. */
void VARL_STORE_LOADER_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(VARL_STORE_LOADER* loader, void* arg),
                                     void* arg);

#ifdef __cplusplus
}
#endif

#endif
