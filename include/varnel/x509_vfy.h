/* Verification parameter sets: the settings of one certificate
 * verification, their merge rules and the named sets. */
#ifndef VARNEL_X509_VFY_H
#define VARNEL_X509_VFY_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/asn1.h"
#include "varnel/stack.h"
#include "varnel/x509.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The struct is only named here, so its layout stays private: callers hold pointers and go through
   the functions below, and fields can be added without touching users of this header. */
typedef struct X509_VERIFY_PARAM_st X509_VERIFY_PARAM;

/* Inheritance flags. */
#define X509_VP_FLAG_DEFAULT 0x1    /* copy a source value over the destination's own */
/* The inheritance flags are separate bits and can be combined, for example OVERWRITE with
   RESET_FLAGS as 0x6. They are kept apart from the verification flags, although the numbers
   overlap: 0x2 is OVERWRITE here and X509_V_FLAG_USE_CHECK_TIME there, so a value given to the
   wrong setter is still accepted by the compiler. */
#define X509_VP_FLAG_OVERWRITE 0x2  /* copy every field */
/* This concerns the verification flags alone: those already in the destination go away before the
   source's are applied, instead of being joined with them. */
#define X509_VP_FLAG_RESET_FLAGS 0x4 /* clear the verification flags first */
/* A merge into a locked set changes none of its settings, so a caller that expects the source's
   values to arrive must look at the destination's inheritance flags first. */
#define X509_VP_FLAG_LOCKED 0x8     /* the destination takes nothing */
/* Makes the other inheritance flags good for a single merge: once cleared, the next merge into the
   same destination no longer sees them. */
#define X509_VP_FLAG_ONCE 0x10      /* clear the destination's inheritance flags */

/* Verification flags used by the parameter code. */
#define X509_V_FLAG_USE_CHECK_TIME 0x2
/* The four policy bits 0x80, 0x100, 0x200 and 0x400 add up to 0x780, which is
   X509_V_FLAG_POLICY_MASK. A new policy bit has to be added to the mask as well, or tests made
   with the mask will miss it. */
#define X509_V_FLAG_POLICY_CHECK 0x80
#define X509_V_FLAG_EXPLICIT_POLICY 0x100
#define X509_V_FLAG_INHIBIT_ANY 0x200
#define X509_V_FLAG_INHIBIT_MAP 0x400
#define X509_V_FLAG_POLICY_MASK 0x780
/* Lies outside X509_V_FLAG_POLICY_MASK: 0x800 & 0x780 is 0, so a test with the mask does not
   notice this flag. */
#define X509_V_FLAG_NOTIFY_POLICY 0x800
#define X509_V_FLAG_TRUSTED_FIRST 0x8000
/* Has the "only" meaning when it stands without the 192-bit flag. With both bits set the value is
   0x30000, X509_V_FLAG_SUITEB_128_LOS, which admits both curves, so compare both bits together and
   do not test this one alone. */
#define X509_V_FLAG_SUITEB_128_LOS_ONLY 0x10000
#define X509_V_FLAG_SUITEB_192_LOS 0x20000

X509_VERIFY_PARAM* X509_VERIFY_PARAM_new(void);
/* The counterpart of X509_VERIFY_PARAM_new and X509_VERIFY_PARAM_create. */
void X509_VERIFY_PARAM_release(X509_VERIFY_PARAM* param);
/* 1, or 0 when a copy failed. */
int X509_VERIFY_PARAM_merge(X509_VERIFY_PARAM* to, const X509_VERIFY_PARAM* from);
/* Takes the same arguments as the merge above, with the destination first and a const source.
   Swapping them goes unnoticed by the compiler when both sets are writable. */
int X509_VERIFY_PARAM_set1(X509_VERIFY_PARAM* to, const X509_VERIFY_PARAM* from);
int X509_VERIFY_PARAM_set1_name(X509_VERIFY_PARAM* param, const char* name);
const char* X509_VERIFY_PARAM_name(const X509_VERIFY_PARAM* param);
/* Flags are single bits in one word, so several can be added or removed in one call by joining
   them with a bitwise or. */
int X509_VERIFY_PARAM_add_flags(X509_VERIFY_PARAM* param, unsigned long flags);
int X509_VERIFY_PARAM_remove_flags(X509_VERIFY_PARAM* param, unsigned long flags);
unsigned long X509_VERIFY_PARAM_flags(const X509_VERIFY_PARAM* param);
/* Reads the X509_VP_FLAG_ bits that steer a merge, not the X509_V_FLAG_ bits returned by
   X509_VERIFY_PARAM_flags. The two words also differ in type, uint32_t here and unsigned long
   there. */
uint32_t X509_VERIFY_PARAM_inherit_flags(const X509_VERIFY_PARAM* param);
int X509_VERIFY_PARAM_set_inherit_flags(X509_VERIFY_PARAM* param, uint32_t flags);
/* Purposes 1 to 9 and trust ids 1 to 8; others are refused (0). */
int X509_VERIFY_PARAM_set_purpose_id(X509_VERIFY_PARAM* param, int purpose);
/* The accepted range 1 to 8 matches the built-in ids from X509_TRUST_COMPAT to X509_TRUST_TSA.
   X509_TRUST_DEFAULT, which is 0, is refused, and so is an id of 9 or more even if a row for it
   was added with X509_TRUST_add. */
int X509_VERIFY_PARAM_set_trust_id(X509_VERIFY_PARAM* param, int trust);
int X509_VERIFY_PARAM_purpose(const X509_VERIFY_PARAM* param);
int X509_VERIFY_PARAM_trust(const X509_VERIFY_PARAM* param);
/* Returns nothing, unlike the purpose and trust setters, so a caller gets no sign of whether the
   depth was acceptable. */
void X509_VERIFY_PARAM_set_max_depth(X509_VERIFY_PARAM* param, int depth);
int X509_VERIFY_PARAM_max_depth(const X509_VERIFY_PARAM* param);
void X509_VERIFY_PARAM_set_security_level(X509_VERIFY_PARAM* param, int level);
int X509_VERIFY_PARAM_security_level(const X509_VERIFY_PARAM* param);
/* Stores the time and sets X509_V_FLAG_USE_CHECK_TIME. */
void X509_VERIFY_PARAM_set_check_time(X509_VERIFY_PARAM* param, int64_t t);
/* The number alone does not say whether it is in force, since 0 is also a valid time.
   X509_V_FLAG_USE_CHECK_TIME in the flags tells that. */
int64_t X509_VERIFY_PARAM_check_time(const X509_VERIFY_PARAM* param);

/* Host names: namelen 0 means up to the NUL; a name with a NUL before its
 * last byte is refused. set1 replaces the list (NULL clears it), add1
 * appends. */
int X509_VERIFY_PARAM_set1_host_name(X509_VERIFY_PARAM* param, const char* name, size_t namelen);
/* As an example of the length rule, the two letters "ab" passed with length 3, counting the
   closing NUL, are accepted, because the NUL is the last byte. Three bytes made of a letter, a NUL
   and a letter are refused, as the text would otherwise be cut short when read as a C string. */
int X509_VERIFY_PARAM_add1_host_name(X509_VERIFY_PARAM* param, const char* name, size_t namelen);
char* X509_VERIFY_PARAM_host_name(const X509_VERIFY_PARAM* param, int idx);
/* Takes the X509_CHECK_FLAG_ bits, which are stored apart from the verification flags. The value
   0x20 means NEVER_CHECK_SUBJECT here but X509_STRICT in X509_VERIFY_PARAM_add_flags. */
void X509_VERIFY_PARAM_set_host_flags(X509_VERIFY_PARAM* param, unsigned int flags);
unsigned int X509_VERIFY_PARAM_host_flags(const X509_VERIFY_PARAM* param);
char* X509_VERIFY_PARAM_peer_name(const X509_VERIFY_PARAM* param);
/* Neither set is const, so the source may change along with the destination, in contrast to merge
   and set1, which read from a const source. */
void X509_VERIFY_PARAM_take_peer_name(X509_VERIFY_PARAM* to, X509_VERIFY_PARAM* from);
/* With NULL the field is cleared; length 0 means up to the first zero byte. */
int X509_VERIFY_PARAM_set1_email_addr(X509_VERIFY_PARAM* param, const char* email, size_t emaillen);
char* X509_VERIFY_PARAM_email(const X509_VERIFY_PARAM* param);
/* Length 0, 4 or 16. */
int X509_VERIFY_PARAM_set1_ip(X509_VERIFY_PARAM* param, const unsigned char* ip, size_t iplen);
/* An IPv4 or IPv6 address in text form; 0 when the text does not convert. */
int X509_VERIFY_PARAM_set1_ip_text(X509_VERIFY_PARAM* param, const char* text);
/* The stored address as new text (free with VARL_free); NULL without one. */
char* int_X509_VERIFY_PARAM_get0_ip(X509_VERIFY_PARAM* param);
int X509_VERIFY_PARAM_add0_policy(X509_VERIFY_PARAM* param, ASN1_OBJECT* policy);
/* The list is const and stays as the caller built it, whereas X509_VERIFY_PARAM_add0_policy is
   handed one writable object at a time. */
int X509_VERIFY_PARAM_set1_policies(X509_VERIFY_PARAM* param, const VARNEL_PTR_STACK* policies);
const VARNEL_PTR_STACK* X509_VERIFY_PARAM_policies(const X509_VERIFY_PARAM* param);

/* Named sets: "default", "pkcs7", "smime_sign", "ssl_client", "ssl_server"
 * and those added (which are found first). */
const X509_VERIFY_PARAM* X509_VERIFY_PARAM_find(const char* name);
/* Because added sets are found first, adding one named "default" hides the built-in "default" from
   later X509_VERIFY_PARAM_find calls. */
int X509_VERIFY_PARAM_table_add(X509_VERIFY_PARAM* param);
int X509_VERIFY_PARAM_table_count(void);
/* Takes a position in the table, not a purpose or trust id. The result is const, as with
   X509_VERIFY_PARAM_find: to change a named set, merge it into a set of your own. */
const X509_VERIFY_PARAM* X509_VERIFY_PARAM_table_entry(int id);
void X509_VERIFY_PARAM_table_release(void);

/* The same operations under the names the store and verification code use. */
X509_VERIFY_PARAM* X509_VERIFY_PARAM_create(void);
/* Pairs with X509_VERIFY_PARAM_set_max_depth. In the same way use_purpose and use_trust stand for
   set_purpose_id and set_trust_id, so their ranges of 1 to 9 and 1 to 8 hold here too. */
void X509_VERIFY_PARAM_use_depth(X509_VERIFY_PARAM* param, int depth);
int X509_VERIFY_PARAM_use_purpose(X509_VERIFY_PARAM* param, int purpose);
int X509_VERIFY_PARAM_use_trust(X509_VERIFY_PARAM* param, int trust);
char* X509_VERIFY_PARAM_get0_email_addr(const X509_VERIFY_PARAM* param);
/* Same result as X509_VERIFY_PARAM_host_name with the same index. */
char* X509_VERIFY_PARAM_host_at(const X509_VERIFY_PARAM* param, int idx);


/* Suite B results (RFC 6460); 0 is success. */
#define X509_V_OK 0
/* The Suite B checks return 0 for success, the reverse of the 1 that most functions here use, so
   their result must be compared with X509_V_OK. The codes 56 to 61 share one number space with the
   other X509_V_ERR_ values further down. */
#define X509_V_ERR_SUITE_B_INVALID_VERSION 56
#define X509_V_ERR_SUITE_B_INVALID_ALGORITHM 57
#define X509_V_ERR_SUITE_B_INVALID_CURVE 58
#define X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM 59
#define X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED 60
#define X509_V_ERR_SUITE_B_CANNOT_SIGN_P_384_WITH_P_256 61
/* Only X509_V_FLAG_SUITEB_128_LOS_ONLY: P-256 only; X509_V_FLAG_SUITEB_192_LOS:
 * P-384; both: either, but no P-256 key above a P-384 one. */
#define X509_V_FLAG_SUITEB_128_LOS 0x30000
/* The key of a CRL's signer against the CRL's signature algorithm. */
int X509_CRL_suite_b_check(X509_CRL* crl, struct evp_pkey_st* pkey, unsigned long flags);
/* The keys and signature algorithms along a chain (end entity first; with
 * x NULL the chain's first certificate is the leaf); *perror_depth gets the
 * depth of a failure. */
int X509_chain_suite_b_check(int* perror_depth, X509* x, VARNEL_PTR_STACK* chain, unsigned long flags);

/* ---- The certificate store ---- */

typedef struct x509_store_st X509_STORE;
/* A context serves one verification at a time and works against a store that contexts can share.
   The store types are opaque here too, so their state is reached through functions. */
typedef struct x509_store_ctx_st X509_STORE_CTX;
typedef struct x509_object_st X509_OBJECT;
typedef struct x509_lookup_st X509_LOOKUP;
typedef struct x509_lookup_method_st X509_LOOKUP_METH;

/* Store entry types. */
#define X509_OBJ_NONE 0
/* The type is passed beside the name in lookups, and the cache is sorted by type first.
   Certificates and CRLs with the same name therefore never sit mixed together in the list. */
#define X509_OBJ_CERT 1
#define X509_OBJ_CRL 2

/* Lookup control commands and file types. */
#define X509_CTRL_LOAD_FILE 1
/* These values go in as the cmd argument of the lookup control functions. They are plain numbers,
   not bits, and cannot be joined. */
#define X509_CTRL_ADD_DIR 2
#define X509_CTRL_ADD_STORE 3
#define X509_CTRL_LOAD_STORE 4
/* File types are plain numbers as well: PEM and DER joined by a bitwise or would give 3, which is
   X509_FILE_DEFAULT. */
#define X509_FILE_PEM 1
#define X509_FILE_DER 2
#define X509_FILE_DEFAULT 3

/* The twelve steps a verification context copies from its store. */
typedef int (*X509_STORE_CTX_verify_func)(X509_STORE_CTX* ctx);
/* Receives the outcome so far in ok, and its own return value takes the place of that outcome. A
   callback that returns 1 on a failure therefore lets the verification carry on, so one that only
   observes must return ok unchanged. */
typedef int (*X509_STORE_CTX_verify_cb_func)(int ok, X509_STORE_CTX* ctx);
/* 1 found (*issuer holds a reference), 0 none, -1 error. */
typedef int (*X509_STORE_CTX_get_issuer_func)(X509** issuer, X509_STORE_CTX* ctx, X509* x);
/* The subject comes before the issuer here, while the get-issuer step starts with the output
   pointer and has the context in second place. */
typedef int (*X509_STORE_CTX_check_issued_func)(X509_STORE_CTX* ctx, X509* x, X509* issuer);
typedef int (*X509_STORE_CTX_check_revocation_func)(X509_STORE_CTX* ctx);
/* Delivers the CRL through the output pointer; the two steps that follow then take it, first by
   itself and then together with a certificate. */
typedef int (*X509_STORE_CTX_get_crl_func)(X509_STORE_CTX* ctx, X509_CRL** crl, X509* x);
typedef int (*X509_STORE_CTX_check_crl_func)(X509_STORE_CTX* ctx, X509_CRL* crl);
typedef int (*X509_STORE_CTX_cert_crl_func)(X509_STORE_CTX* ctx, X509_CRL* crl, X509* x);
typedef int (*X509_STORE_CTX_check_policy_func)(X509_STORE_CTX* ctx);
/* New lists the caller releases with their references. */
typedef VARNEL_PTR_STACK* (*X509_STORE_CTX_lookup_certs_func)(X509_STORE_CTX* ctx, const X509_NAME* name);
/* The context is const here but writable in the certificate lookup, so one function cannot serve
   as both without a cast. */
typedef VARNEL_PTR_STACK* (*X509_STORE_CTX_lookup_crls_func)(const X509_STORE_CTX* ctx, const X509_NAME* name);
typedef int (*X509_STORE_CTX_cleanup_func)(X509_STORE_CTX* ctx);

X509_STORE* X509_STORE_new(void);
/* Drops one reference; at zero stops and destroys the lookups and frees
 * every entry. NULL accepted. */
void X509_STORE_release(X509_STORE* store);
/* Each reference taken here needs its own X509_STORE_release; the store and its entries live until
   the last one is dropped. */
int X509_STORE_add_ref(X509_STORE* store);
/* The pattern is lock, read X509_STORE_get0_object_list, take a reference on whatever must outlive
   the lock, then unlock. Without the lock another thread may add an entry and shift the list
   during the walk. */
int X509_STORE_lock_objects(X509_STORE* store);
int X509_STORE_unlock_objects(X509_STORE* store);
/* The cache, sorted by type and name; read it under the store lock. */
VARNEL_PTR_STACK* X509_STORE_get0_object_list(const X509_STORE* store);
/* This and the setters that follow act on the parameter set inside the store, giving defaults for
   verifications that use it. A context has its own setters for a single verification. */
int X509_STORE_add_flags(X509_STORE* store, unsigned long flags);
int X509_STORE_use_depth(X509_STORE* store, int depth);
int X509_STORE_use_purpose(X509_STORE* store, int purpose);
int X509_STORE_use_trust(X509_STORE* store, int trust);
int X509_STORE_copy_param(X509_STORE* store, const X509_VERIFY_PARAM* param);
/* Gives a writable set even from a const store, so a change made through it affects the store
   itself. */
X509_VERIFY_PARAM* X509_STORE_get0_verify_param(const X509_STORE* store);
int X509_STORE_put_ex_data(X509_STORE* store, int idx, void* data);
void* X509_STORE_fetch_ex_data(const X509_STORE* store, int idx);

/* Install the steps before contexts are set up: a context works with the copies it took from the
   store, so a later change here does not reach it. */
void X509_STORE_set_verify_chain(X509_STORE* store, X509_STORE_CTX_verify_func fn);
X509_STORE_CTX_verify_func X509_STORE_get_verify_chain(const X509_STORE* store);
void X509_STORE_set_verify_callback(X509_STORE* store, X509_STORE_CTX_verify_cb_func fn);
X509_STORE_CTX_verify_cb_func X509_STORE_get_verify_callback(const X509_STORE* store);
/* X509_STORE_CTX_find_issuer has exactly this signature. A replacement must follow the same result
   rule, with a reference in *issuer when it returns 1, because the receiver will release it. */
void X509_STORE_set_find_issuer(X509_STORE* store, X509_STORE_CTX_get_issuer_func fn);
X509_STORE_CTX_get_issuer_func X509_STORE_get_find_issuer(const X509_STORE* store);
void X509_STORE_set_is_issued_by(X509_STORE* store, X509_STORE_CTX_check_issued_func fn);
X509_STORE_CTX_check_issued_func X509_STORE_get_is_issued_by(const X509_STORE* store);
void X509_STORE_set_revocation_check(X509_STORE* store, X509_STORE_CTX_check_revocation_func fn);
X509_STORE_CTX_check_revocation_func X509_STORE_get_revocation_check(const X509_STORE* store);
void X509_STORE_set_fetch_crl(X509_STORE* store, X509_STORE_CTX_get_crl_func fn);
X509_STORE_CTX_get_crl_func X509_STORE_get_fetch_crl(const X509_STORE* store);
void X509_STORE_set_crl_check(X509_STORE* store, X509_STORE_CTX_check_crl_func fn);
X509_STORE_CTX_check_crl_func X509_STORE_get_crl_check(const X509_STORE* store);
void X509_STORE_set_cert_crl_check(X509_STORE* store, X509_STORE_CTX_cert_crl_func fn);
X509_STORE_CTX_cert_crl_func X509_STORE_get_cert_crl_check(const X509_STORE* store);
void X509_STORE_set_policy_check(X509_STORE* store, X509_STORE_CTX_check_policy_func fn);
X509_STORE_CTX_check_policy_func X509_STORE_get_policy_check(const X509_STORE* store);
/* X509_STORE_CTX_find_certs and X509_STORE_CTX_find_crls have the signatures of this step and the
   next. A replacement must return a new list with a reference on every element, since the caller
   releases both. */
void X509_STORE_set_find_certs(X509_STORE* store, X509_STORE_CTX_lookup_certs_func fn);
X509_STORE_CTX_lookup_certs_func X509_STORE_get_find_certs(const X509_STORE* store);
void X509_STORE_set_find_crls(X509_STORE* store, X509_STORE_CTX_lookup_crls_func fn);
X509_STORE_CTX_lookup_crls_func X509_STORE_get_find_crls(const X509_STORE* store);
void X509_STORE_set_on_cleanup(X509_STORE* store, X509_STORE_CTX_cleanup_func fn);
X509_STORE_CTX_cleanup_func X509_STORE_get_on_cleanup(const X509_STORE* store);

X509_STORE* X509_STORE_CTX_get0_owner(const X509_STORE_CTX* ctx);

/* Lookups: one per method per store, owned by the store. */
X509_LOOKUP* X509_STORE_add_lookup(X509_STORE* store, const X509_LOOKUP_METH* method);
/* Takes a method but no store, so this call ties the lookup to none. X509_STORE_add_lookup is the
   way to get one that belongs to a store, which the file loaders need for adding what they read. */
X509_LOOKUP* X509_LOOKUP_new(const X509_LOOKUP_METH* method);
void X509_LOOKUP_release(X509_LOOKUP* lookup);
/* Start and stop frame the working life of a lookup between its creation and its release;
   releasing the last store reference stops the lookups before destroying them. */
int X509_LOOKUP_start(X509_LOOKUP* lookup);
int X509_LOOKUP_stop(X509_LOOKUP* lookup);
/* Despite its name argc is text, not a count; argl carries a number, and ret can return text. What
   they mean depends on cmd. */
int X509_LOOKUP_control_ex(X509_LOOKUP* lookup, int cmd, const char* argc, long argl, char** ret,
                           VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int X509_LOOKUP_control(X509_LOOKUP* lookup, int cmd, const char* argc, long argl, char** ret);
int X509_LOOKUP_find_by_subject_ex(X509_LOOKUP* lookup, int type, const X509_NAME* name, X509_OBJECT* ret,
                                   VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int X509_LOOKUP_find_by_subject(X509_LOOKUP* lookup, int type, const X509_NAME* name, X509_OBJECT* ret);
/* An issuer name together with a serial number identifies one certificate, because a CA must not
   reuse a serial. A subject name alone can match several. */
int X509_LOOKUP_find_by_issuer_serial(X509_LOOKUP* lookup, int type, const X509_NAME* name,
                                      const ASN1_INTEGER* serial, X509_OBJECT* ret);
/* The fingerprint is raw bytes with an explicit length, so zero bytes inside it are allowed and it
   must not be measured as a string. */
int X509_LOOKUP_find_by_fingerprint(X509_LOOKUP* lookup, int type, const unsigned char* bytes, int len,
                                    X509_OBJECT* ret);
int X509_LOOKUP_find_by_alias(X509_LOOKUP* lookup, int type, const char* str, int len, X509_OBJECT* ret);
/* Callbacks receive the lookup but no separate user pointer, so a method's private state hangs
   here: it can be attached in the create callback and fetched again in the others. */
int X509_LOOKUP_set0_data(X509_LOOKUP* lookup, void* data);
void* X509_LOOKUP_get0_data(const X509_LOOKUP* lookup);
X509_STORE* X509_LOOKUP_get0_store(const X509_LOOKUP* lookup);

/* Lookup methods made at run time. */
typedef int (*X509_LOOKUP_create_func)(X509_LOOKUP* lookup);
/* Has no result, unlike create, start and stop, so a failure while tearing down cannot be reported
   to the caller. */
typedef void (*X509_LOOKUP_destroy_func)(X509_LOOKUP* lookup);
typedef int (*X509_LOOKUP_start_func)(X509_LOOKUP* lookup);
typedef int (*X509_LOOKUP_stop_func)(X509_LOOKUP* lookup);
typedef int (*X509_LOOKUP_control_func)(X509_LOOKUP* lookup, int cmd, const char* argc, long argl, char** ret);
typedef int (*X509_LOOKUP_find_by_subject_func)(X509_LOOKUP* lookup, int type, const X509_NAME* name,
                                                X509_OBJECT* ret);
typedef int (*X509_LOOKUP_find_by_issuer_serial_func)(X509_LOOKUP* lookup, int type, const X509_NAME* name,
                                                      const ASN1_INTEGER* serial, X509_OBJECT* ret);
typedef int (*X509_LOOKUP_find_by_fingerprint_func)(X509_LOOKUP* lookup, int type, const unsigned char* bytes,
                                                    int len, X509_OBJECT* ret);
typedef int (*X509_LOOKUP_find_by_alias_func)(X509_LOOKUP* lookup, int type, const char* str, int len,
                                              X509_OBJECT* ret);
/* The plain subject lookup extended by a library context and a property query, for methods that
   must fetch algorithms while they decode. */
typedef int (*X509_LOOKUP_find_by_subject_ex_func)(X509_LOOKUP* lookup, int type, const X509_NAME* name,
                                                   X509_OBJECT* ret, VARL_LIBRARY_CONTEXT* libctx,
                                                   const char* propq);
typedef int (*X509_LOOKUP_control_ex_func)(X509_LOOKUP* lookup, int cmd, const char* argc, long argl, char** ret,
                                           VARL_LIBRARY_CONTEXT* libctx, const char* propq);

/* Starts a method to be filled in with the setters below before any lookup uses it. It must
   outlive the lookups made from it, since they are given a pointer to it. */
X509_LOOKUP_METH* X509_LOOKUP_meth_new(const char* name);
void X509_LOOKUP_meth_release(X509_LOOKUP_METH* method);
int X509_LOOKUP_meth_set_create(X509_LOOKUP_METH* method, X509_LOOKUP_create_func fn);
X509_LOOKUP_create_func X509_LOOKUP_meth_get_create(const X509_LOOKUP_METH* method);
int X509_LOOKUP_meth_set_destroy(X509_LOOKUP_METH* method, X509_LOOKUP_destroy_func fn);
X509_LOOKUP_destroy_func X509_LOOKUP_meth_get_destroy(const X509_LOOKUP_METH* method);
int X509_LOOKUP_meth_set_start(X509_LOOKUP_METH* method, X509_LOOKUP_start_func fn);
X509_LOOKUP_start_func X509_LOOKUP_meth_get_start(const X509_LOOKUP_METH* method);
int X509_LOOKUP_meth_set_stop(X509_LOOKUP_METH* method, X509_LOOKUP_stop_func fn);
X509_LOOKUP_stop_func X509_LOOKUP_meth_get_stop(const X509_LOOKUP_METH* method);
int X509_LOOKUP_meth_set_control(X509_LOOKUP_METH* method, X509_LOOKUP_control_func fn);
X509_LOOKUP_control_func X509_LOOKUP_meth_get_control(const X509_LOOKUP_METH* method);
/* Argument lists must match the typedef exactly; a cast that hides a difference leads to undefined
   behaviour when the lookup calls the function. */
int X509_LOOKUP_meth_set_find_by_subject(X509_LOOKUP_METH* method, X509_LOOKUP_find_by_subject_func fn);
X509_LOOKUP_find_by_subject_func X509_LOOKUP_meth_get_find_by_subject(const X509_LOOKUP_METH* method);
int X509_LOOKUP_meth_set_find_by_issuer_serial(X509_LOOKUP_METH* method, X509_LOOKUP_find_by_issuer_serial_func fn);
X509_LOOKUP_find_by_issuer_serial_func X509_LOOKUP_meth_get_find_by_issuer_serial(const X509_LOOKUP_METH* method);
int X509_LOOKUP_meth_set_find_by_fingerprint(X509_LOOKUP_METH* method, X509_LOOKUP_find_by_fingerprint_func fn);
X509_LOOKUP_find_by_fingerprint_func X509_LOOKUP_meth_get_find_by_fingerprint(const X509_LOOKUP_METH* method);
int X509_LOOKUP_meth_set_find_by_alias(X509_LOOKUP_METH* method, X509_LOOKUP_find_by_alias_func fn);
X509_LOOKUP_find_by_alias_func X509_LOOKUP_meth_get_find_by_alias(const X509_LOOKUP_METH* method);

/* Store entries: each holds one reference on its certificate or CRL. */
X509_OBJECT* X509_OBJECT_new(void);
/* Drops the entry along with the reference it holds, so a certificate read with
   X509_OBJECT_get0_cert may be gone afterwards unless the caller took a reference of its own. */
void X509_OBJECT_release(X509_OBJECT* obj);
int X509_OBJECT_add_ref(X509_OBJECT* obj);
X509* X509_OBJECT_get0_cert(const X509_OBJECT* obj);
X509_CRL* X509_OBJECT_get0_crl(const X509_OBJECT* obj);
/* Check the type before reading the content: it is X509_OBJ_NONE, X509_OBJ_CERT or X509_OBJ_CRL,
   and just one of the two content readers fits it. */
int X509_OBJECT_type(const X509_OBJECT* obj);
int X509_OBJECT_hold_cert(X509_OBJECT* obj, X509* x);
int X509_OBJECT_hold_crl(X509_OBJECT* obj, X509_CRL* crl);
/* In a sorted object list: the first entry of the type whose subject
 * (certificates) or issuer (CRLs) is the name; -1 / NULL when none. */
int X509_OBJECT_index_by_subject(VARNEL_PTR_STACK* list, int type, const X509_NAME* name);
/* Gives the first match only. Since the list is sorted by type and name, entries with an equal
   name are neighbours: use the index form and step forward from it to see them all. */
X509_OBJECT* X509_OBJECT_find_by_subject(VARNEL_PTR_STACK* list, int type, const X509_NAME* name);
/* The entry holding the same certificate or CRL as obj, or NULL. */
X509_OBJECT* X509_OBJECT_find_match(VARNEL_PTR_STACK* list, const X509_OBJECT* obj);

/* 1 also when the store holds the object already. */
int X509_STORE_add_cert(X509_STORE* store, X509* x);
/* A repeated add also counts as success, so a return of 1 does not mean that the store has grown. */
int X509_STORE_add_crl(X509_STORE* store, X509_CRL* crl);
VARNEL_PTR_STACK* X509_STORE_get1_all_certs(X509_STORE* store);
/* From the cache, else from the lookups (CRLs: the lookups first); ret
 * gets a new reference. 1/0. */
int X509_STORE_CTX_find_by_subject(const X509_STORE_CTX* ctx, int type, const X509_NAME* name, X509_OBJECT* ret);
/* Like the function above, but the result comes back as an object instead of being written into
   one that the caller supplies. */
X509_OBJECT* X509_STORE_CTX_new_object_by_subject(const X509_STORE_CTX* ctx, int type, const X509_NAME* name);
/* A currently valid issuer first, else the one whose notAfter is latest. */
int X509_STORE_CTX_find_issuer(X509** issuer, X509_STORE_CTX* ctx, X509* x);
/* Answers with all matches in a new list, where X509_STORE_CTX_find_by_subject fills in a single
   one. */
VARNEL_PTR_STACK* X509_STORE_CTX_find_certs(X509_STORE_CTX* ctx, const X509_NAME* name);
VARNEL_PTR_STACK* X509_STORE_CTX_find_crls(const X509_STORE_CTX* ctx, const X509_NAME* name);

/* ---- Lookup methods and default locations ---- */

const X509_LOOKUP_METH* X509_LOOKUP_file_meth(void);
const X509_LOOKUP_METH* X509_LOOKUP_hashed_dir_meth(void);
const X509_LOOKUP_METH* X509_LOOKUP_store_meth(void);

/* Counts of objects added to the lookup's store; 0 on failure. */
int X509_load_cert_file_ex(X509_LOOKUP* lookup, const char* file, int type, VARL_LIBRARY_CONTEXT* libctx,
                           const char* propq);
/* The result is a count, not a yes or no: a file with three certificates gives 3, so testing for 1
   would treat a full success as a failure. */
int X509_read_cert_file(X509_LOOKUP* lookup, const char* file, int type);
int X509_load_crl_file(X509_LOOKUP* lookup, const char* file, int type);
int X509_load_cert_crl_file_ex(X509_LOOKUP* lookup, const char* file, int type, VARL_LIBRARY_CONTEXT* libctx,
                               const char* propq);
/* Certificates and CRLs are added up into one count, so the result does not tell how many there
   were of either kind. */
int X509_read_cert_crl_file(X509_LOOKUP* lookup, const char* file, int type);

int X509_STORE_use_default_locations_ex(X509_STORE* store, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int X509_STORE_use_default_locations(X509_STORE* store);
/* File, directory and URI have separate functions, each reporting its own result; the _ex forms
   also carry the library context and property query for decoding. */
int X509_STORE_read_file_ex(X509_STORE* store, const char* file, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int X509_STORE_read_file(X509_STORE* store, const char* file);
/* Directories separated by ';'. */
int X509_STORE_use_dir(X509_STORE* store, const char* dirs);
int X509_STORE_use_uri_ex(X509_STORE* store, const char* uri, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int X509_STORE_use_uri(X509_STORE* store, const char* uri);
/* Takes both sources in one call. The dirs text follows the rule of X509_STORE_use_dir, so
   "certs;extra" names two directories. */
int X509_STORE_read_locations_ex(X509_STORE* store, const char* file, const char* dirs,
                                 VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int X509_STORE_read_locations(X509_STORE* store, const char* file, const char* dirs);

const char* X509_default_private_dir_name(void);
const char* X509_default_area_name(void);
const char* X509_default_cert_dir_name(void);
const char* X509_default_cert_file_name(void);
/* The name of the environment variable, not the directory it holds; X509_default_cert_dir_name
   gives the directory. */
const char* X509_cert_dir_env_name(void);
const char* X509_cert_file_env_name(void);

/* ---- Verification ---- */

/* Verification flags. */
#define X509_V_FLAG_CB_ISSUER_CHECK 0x0
/* CRL_CHECK_ALL is 0x8 and does not contain this bit, so code that wants both must pass 0xC. */
#define X509_V_FLAG_CRL_CHECK 0x4
#define X509_V_FLAG_CRL_CHECK_ALL 0x8
#define X509_V_FLAG_IGNORE_CRITICAL 0x10
#define X509_V_FLAG_X509_STRICT 0x20
#define X509_V_FLAG_ALLOW_PROXY_CERTS 0x40
#define X509_V_FLAG_CHECK_SS_SIGNATURE 0x4000
#define X509_V_FLAG_PARTIAL_CHAIN 0x80000
#define X509_V_FLAG_NO_ALT_CHAINS 0x100000
/* The highest flag is bit 21, so the whole set fits an unsigned long even where that type has 32
   bits. */
#define X509_V_FLAG_NO_CHECK_TIME 0x200000

/* Host check flags. */
#define X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT 0x1
/* Opposite in sense to ALWAYS_CHECK_SUBJECT, yet a separate bit, so nothing in the values stops
   both from being set at once. */
#define X509_CHECK_FLAG_NEVER_CHECK_SUBJECT 0x20

/* Verification codes (texts: X509_verify_error_text). */
#define X509_V_ERR_UNSPECIFIED 1
#define X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT 2
#define X509_V_ERR_UNABLE_TO_GET_CRL 3
#define X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE 4
#define X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE 5
#define X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY 6
#define X509_V_ERR_CERT_SIGNATURE_FAILURE 7
#define X509_V_ERR_CRL_SIGNATURE_FAILURE 8
#define X509_V_ERR_CERT_NOT_YET_VALID 9
#define X509_V_ERR_CERT_HAS_EXPIRED 10
#define X509_V_ERR_CRL_NOT_YET_VALID 11
#define X509_V_ERR_CRL_HAS_EXPIRED 12
#define X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD 13
#define X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD 14
#define X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD 15
#define X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD 16
#define X509_V_ERR_OUT_OF_MEM 17
#define X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT 18
#define X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN 19
#define X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY 20
#define X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE 21
#define X509_V_ERR_CERT_CHAIN_TOO_LONG 22
#define X509_V_ERR_CERT_REVOKED 23
/* The codes have gaps, here from 23 to 25, so they cannot be treated as an unbroken range or used
   to index a compact table. */
#define X509_V_ERR_PATH_LENGTH_EXCEEDED 25
#define X509_V_ERR_INVALID_PURPOSE 26
#define X509_V_ERR_CERT_UNTRUSTED 27
#define X509_V_ERR_CERT_REJECTED 28
#define X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER 33
#define X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION 34
#define X509_V_ERR_INVALID_NON_CA 37
#define X509_V_ERR_PROXY_PATH_LENGTH_EXCEEDED 38
#define X509_V_ERR_PROXY_CERTIFICATES_NOT_ALLOWED 40
#define X509_V_ERR_INVALID_EXTENSION 41
#define X509_V_ERR_INVALID_POLICY_EXTENSION 42
#define X509_V_ERR_NO_EXPLICIT_POLICY 43
#define X509_V_ERR_UNNESTED_RESOURCE 46
#define X509_V_ERR_PERMITTED_VIOLATION 47
#define X509_V_ERR_EXCLUDED_VIOLATION 48
/* Follows directly on 61, the last of the Suite B codes defined earlier. A new code has to be
   checked against both groups. */
#define X509_V_ERR_HOSTNAME_MISMATCH 62
#define X509_V_ERR_EMAIL_MISMATCH 63
#define X509_V_ERR_IP_ADDRESS_MISMATCH 64
#define X509_V_ERR_DANE_NO_MATCH 65
#define X509_V_ERR_EE_KEY_TOO_SMALL 66
#define X509_V_ERR_CA_KEY_TOO_SMALL 67
#define X509_V_ERR_CA_MD_TOO_WEAK 68
#define X509_V_ERR_INVALID_CALL 69
#define X509_V_ERR_STORE_LOOKUP 70
#define X509_V_ERR_NO_VALID_SCTS 71
#define X509_V_ERR_PROXY_SUBJECT_NAME_VIOLATION 72
#define X509_V_ERR_SIGNATURE_ALGORITHM_INCONSISTENCY 78
#define X509_V_ERR_INVALID_CA 79
/* RFC 5280 gives a path length a meaning only in a CA certificate whose key may sign certificates.
   Codes 80 to 82 keep apart the ways in which basic constraints and key usage can contradict each
   other. */
#define X509_V_ERR_PATHLEN_INVALID_FOR_NON_CA 80
#define X509_V_ERR_PATHLEN_WITHOUT_KU_KEY_CERT_SIGN 81
#define X509_V_ERR_KU_KEY_CERT_SIGN_INVALID_FOR_NON_CA 82
#define X509_V_ERR_ISSUER_NAME_EMPTY 83
#define X509_V_ERR_SUBJECT_NAME_EMPTY 84
#define X509_V_ERR_MISSING_AUTHORITY_KEY_IDENTIFIER 85
#define X509_V_ERR_MISSING_SUBJECT_KEY_IDENTIFIER 86
#define X509_V_ERR_EMPTY_SUBJECT_ALT_NAME 87
/* A certificate with an empty subject carries its identity in the alternative name alone, so that
   extension must be critical; otherwise software that does not know it could skip the identity
   without notice. */
#define X509_V_ERR_EMPTY_SUBJECT_SAN_NOT_CRITICAL 88
#define X509_V_ERR_CA_BCONS_NOT_CRITICAL 89
#define X509_V_ERR_AUTHORITY_KEY_IDENTIFIER_CRITICAL 90
#define X509_V_ERR_SUBJECT_KEY_IDENTIFIER_CRITICAL 91
#define X509_V_ERR_CA_CERT_MISSING_KEY_USAGE 92
#define X509_V_ERR_EXTENSIONS_REQUIRE_VERSION_3 93
#define X509_V_ERR_EC_KEY_EXPLICIT_PARAMS 94

/* The text of a verification code; "unknown certificate verification
 * error" for any other value. */
const char* X509_verify_error_text(long code);
/* A verify callback that, on failure, raises "certificate verification failed"
 * with a description of the chain; it returns ok. */
int X509_STORE_CTX_print_verify_cb(int ok, X509_STORE_CTX* ctx);

/* Trust settings. Decisions, flags and built-in ids. */
#define X509_TRUST_TRUSTED 1
/* The three decisions are all non-zero, so a rejected certificate (2) or an undecided one (3) also
   passes a bare truth test. Compare with X509_TRUST_TRUSTED. */
#define X509_TRUST_REJECTED 2
#define X509_TRUST_UNTRUSTED 3
#define X509_TRUST_DEFAULT 0
/* Built-in ids start at 1 and share their numbers with the decisions and the flags: 1 is COMPAT,
   TRUSTED or DYNAMIC depending on where it is used. */
#define X509_TRUST_COMPAT 1
#define X509_TRUST_SSL_CLIENT 2
#define X509_TRUST_SSL_SERVER 3
#define X509_TRUST_EMAIL 4
#define X509_TRUST_OBJECT_SIGN 5
#define X509_TRUST_OCSP_SIGN 6
#define X509_TRUST_OCSP_REQUEST 7
#define X509_TRUST_TSA 8
/* The flags are bits from 0x1 to 0x10 and can be joined. DYNAMIC and DYNAMIC_NAME are separate
   because a row and its name can be allocated independently, and freeing must treat them so. */
#define X509_TRUST_DYNAMIC 0x1
#define X509_TRUST_DYNAMIC_NAME 0x2
#define X509_TRUST_NO_SS_COMPAT 0x04
#define X509_TRUST_DO_SS_COMPAT 0x08
#define X509_TRUST_OK_ANY_EKU 0x10

typedef struct x509_trust_st X509_TRUST;
typedef int (*X509_TRUST_check_func)(X509_TRUST* row, X509* x, int flags);
/* One row of the trust table. The layout is public, unlike that of the store types, so reordering
   or resizing fields breaks code compiled against the earlier header. */
struct x509_trust_st {
    int32_t trust;
    int32_t flags;
    /* Is passed its own row, so a single function can serve several rows and tell them apart
       through arg1 and arg2. */
    X509_TRUST_check_func check_trust;
    char* name;
    int32_t arg1;
    void* arg2;
};

/* Returns one of the three decisions rather than 1 or 0. */
int X509_test_trust(X509* x, int id, int flags);
int X509_TRUST_set(int* t, int trust);
int X509_TRUST_add(int id, int flags, X509_TRUST_check_func check, const char* name, int arg1, void* arg2);
/* Turns an id into a position for X509_TRUST_entry. The two are different numbers and must not be
   exchanged, although both are int. */
int X509_TRUST_index_of(int id);
X509_TRUST* X509_TRUST_entry(int idx);
int X509_TRUST_table_count(void);
int X509_TRUST_id(const X509_TRUST* row);
int X509_TRUST_flags(const X509_TRUST* row);
const char* X509_TRUST_name(const X509_TRUST* row);
/* Gets the id in place of a row, so it can answer for ids that have no row in the table. */
typedef int (*X509_TRUST_default_func)(int id, X509* x, int flags);
X509_TRUST_default_func X509_TRUST_set_default_handler(X509_TRUST_default_func handler);
void X509_TRUST_table_release(void);

/* Verification contexts. */
X509_STORE_CTX* X509_STORE_CTX_new_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq);
X509_STORE_CTX* X509_STORE_CTX_create(void);
/* Sets up a context made by one of the two functions above and comes before the verification. The
   untrusted list helps to build the chain but gives no trust to the certificates in it. */
int X509_STORE_CTX_init(X509_STORE_CTX* ctx, X509_STORE* store, X509* target, VARNEL_PTR_STACK* untrusted);
/* Clears the context for another init, while X509_STORE_CTX_release ends its life. Results such as
   the chain must be taken out before either call. */
void X509_STORE_CTX_reset(X509_STORE_CTX* ctx);
void X509_STORE_CTX_release(X509_STORE_CTX* ctx);
int X509_STORE_CTX_purpose_inherit(X509_STORE_CTX* ctx, int def_purpose, int purpose, int trust);
int X509_STORE_CTX_use_purpose(X509_STORE_CTX* ctx, int purpose);
int X509_STORE_CTX_use_trust(X509_STORE_CTX* ctx, int trust);
int X509_STORE_CTX_set_default(X509_STORE_CTX* ctx, const char* name);
int X509_STORE_CTX_ex_data_set(X509_STORE_CTX* ctx, int idx, void* data);
void* X509_STORE_CTX_ex_data_get(const X509_STORE_CTX* ctx, int idx);
/* Read this after a verification to learn why it failed. A callback that accepts a failure can
   leave the code set, so the result of the verification and this code are separate facts. */
int X509_STORE_CTX_last_error(const X509_STORE_CTX* ctx);
void X509_STORE_CTX_set_last_error(X509_STORE_CTX* ctx, int err);
/* Depth counts from the end entity certificate at 0 towards the root, so 1 is the certificate that
   issued the leaf. */
int X509_STORE_CTX_error_depth(const X509_STORE_CTX* ctx);
void X509_STORE_CTX_set_error_depth_to(X509_STORE_CTX* ctx, int depth);
X509* X509_STORE_CTX_current_certificate(const X509_STORE_CTX* ctx);
void X509_STORE_CTX_set_current_certificate(X509_STORE_CTX* ctx, X509* x);
X509* X509_STORE_CTX_current_issuer_cert(const X509_STORE_CTX* ctx);
X509_CRL* X509_STORE_CTX_current_crl_obj(const X509_STORE_CTX* ctx);
X509_STORE_CTX* X509_STORE_CTX_parent_context(const X509_STORE_CTX* ctx);
VARNEL_PTR_STACK* X509_STORE_CTX_get0_built_chain(const X509_STORE_CTX* ctx);
/* Gives a chain that outlives the context, which the get0 form does not; its caller therefore has
   a list and references to release. */
VARNEL_PTR_STACK* X509_STORE_CTX_get1_built_chain(const X509_STORE_CTX* ctx);
void X509_STORE_CTX_use_built_chain(X509_STORE_CTX* ctx, VARNEL_PTR_STACK* chain);
X509* X509_STORE_CTX_target(const X509_STORE_CTX* ctx);
void X509_STORE_CTX_use_target(X509_STORE_CTX* ctx, X509* x);
VARNEL_PTR_STACK* X509_STORE_CTX_untrusted_list(const X509_STORE_CTX* ctx);
void X509_STORE_CTX_use_untrusted_list(X509_STORE_CTX* ctx, VARNEL_PTR_STACK* sk);
void X509_STORE_CTX_use_crl_list(X509_STORE_CTX* ctx, VARNEL_PTR_STACK* sk);
/* Supplies the trusted certificates from a list for this verification, in place of the store's
   lookup. */
void X509_STORE_CTX_use_trusted_list(X509_STORE_CTX* ctx, VARNEL_PTR_STACK* sk);
X509_VERIFY_PARAM* X509_STORE_CTX_get0_verify_param(const X509_STORE_CTX* ctx);
void X509_STORE_CTX_use_param(X509_STORE_CTX* ctx, X509_VERIFY_PARAM* param);
void X509_STORE_CTX_set_depth_limit(X509_STORE_CTX* ctx, int depth);
void X509_STORE_CTX_add_flags(X509_STORE_CTX* ctx, unsigned long flags);
/* Takes a flags argument that X509_VERIFY_PARAM_set_check_time does not have, placed before the
   time; both are integers, so swapped arguments compile. */
void X509_STORE_CTX_set_check_time(X509_STORE_CTX* ctx, unsigned long flags, int64_t t);
void X509_STORE_CTX_use_verify_cb(X509_STORE_CTX* ctx, X509_STORE_CTX_verify_cb_func cb);
X509_STORE_CTX_verify_cb_func X509_STORE_CTX_verify_cb_fn(const X509_STORE_CTX* ctx);
void X509_STORE_CTX_use_verify(X509_STORE_CTX* ctx, X509_STORE_CTX_verify_func fn);
X509_STORE_CTX_verify_func X509_STORE_CTX_verify_fn(const X509_STORE_CTX* ctx);
X509_STORE_CTX_get_issuer_func X509_STORE_CTX_get_issuer_fn(const X509_STORE_CTX* ctx);
X509_STORE_CTX_check_issued_func X509_STORE_CTX_check_issued_fn(const X509_STORE_CTX* ctx);
X509_STORE_CTX_check_revocation_func X509_STORE_CTX_check_revocation_fn(const X509_STORE_CTX* ctx);
X509_STORE_CTX_get_crl_func X509_STORE_CTX_get_crl_fn(const X509_STORE_CTX* ctx);
X509_STORE_CTX_check_crl_func X509_STORE_CTX_check_crl_fn(const X509_STORE_CTX* ctx);
X509_STORE_CTX_cert_crl_func X509_STORE_CTX_cert_crl_fn(const X509_STORE_CTX* ctx);
X509_STORE_CTX_check_policy_func X509_STORE_CTX_check_policy_fn(const X509_STORE_CTX* ctx);
X509_STORE_CTX_lookup_certs_func X509_STORE_CTX_lookup_certs_fn(const X509_STORE_CTX* ctx);
X509_STORE_CTX_lookup_crls_func X509_STORE_CTX_lookup_crls_fn(const X509_STORE_CTX* ctx);
X509_STORE_CTX_cleanup_func X509_STORE_CTX_cleanup_fn(const X509_STORE_CTX* ctx);
void* X509_STORE_CTX_policy_tree(const X509_STORE_CTX* ctx);
int X509_STORE_CTX_explicit_policy_flag(const X509_STORE_CTX* ctx);
int X509_STORE_CTX_untrusted_count(const X509_STORE_CTX* ctx);
void X509_STORE_CTX_use_dane(X509_STORE_CTX* ctx, void* dane);

/* 1 verified, 0 rejected, negative when nothing could be decided. */
int X509_verify_cert(X509_STORE_CTX* ctx);
/* Has the same three-way outcome. A negative value is true in C, so acceptance must be tested with
   == 1 or > 0, not with a bare if. */
int X509_STORE_CTX_verify(X509_STORE_CTX* ctx);
/* The chain of target as far as it can be built, with references; NULL on
 * failure. */
VARNEL_PTR_STACK* X509_build_chain(X509* target, VARNEL_PTR_STACK* certs, X509_STORE* store, int with_self_signed,
                                   VARL_LIBRARY_CONTEXT* libctx, const char* propq);
/* 1 self-signed, 0 not, -1 error. */
int X509_self_signed(X509* cert, int verify_signature);
int X509_get_pubkey_parameters(struct evp_pkey_st* pkey, VARNEL_PTR_STACK* chain);

/* Times: -1 when t is at or before the reference (NULL: now), 1 later, 0
 * malformed. */
int X509_compare_time(const ASN1_TIME* t, const int64_t* ref);
/* The result follows the rule above, where equality counts as not later: a time equal to the
   reference gives -1. A 0 therefore means a malformed time, not a match. */
int X509_compare_now(const ASN1_TIME* t);
/* 0 inside (or time checks off), 1 after end, -1 before start. */
int X509_compare_timeframe(const X509_VERIFY_PARAM* vpm, const ASN1_TIME* start, const ASN1_TIME* end);
/* Days have their own argument besides the seconds. With a 32-bit long, 36500 days written as
   seconds would be 3,153,600,000, above the limit of 2,147,483,647, while 36500 as a day count
   fits easily. */
ASN1_TIME* X509_time_adjust_ex(ASN1_TIME* s, int offset_day, long offset_sec, const int64_t* ref);
ASN1_TIME* X509_time_adjust(ASN1_TIME* s, long offset_sec, const int64_t* ref);
/* Has no reference argument; the offset counts from the current time, and a negative one gives a
   time in the past. */
ASN1_TIME* X509_time_now_plus(ASN1_TIME* s, long offset_sec);

/* Signing and verifying certificates: > 0 success / valid. */
int X509_sign(X509* x, struct evp_pkey_st* pkey, const struct evp_md_st* md);
/* Besides 0 the result can be negative on error, so a signature counts as valid only when it is
   above zero. This checks the signature under the given key and says nothing of dates, chain or
   trust. */
int X509_verify_signature(X509* x, struct evp_pkey_st* pkey);
/* The certificate's digest under the digest of its signature algorithm
 * (*md_used: the fetched digest, the caller's to release; *md_is_fallback:
 * 1 when the algorithm names none); NULL on failure. */
ASN1_OCTET_STRING* X509_digest_sig(const X509* cert, struct evp_md_st** md_used, int* md_is_fallback);

#ifdef __cplusplus
}
#endif

#endif
