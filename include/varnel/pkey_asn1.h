/* Key-type ASN.1 methods: how each key type's keys and parameters are
 * decoded, encoded, printed and compared, found by key-type id or name. */
#ifndef VARNEL_PKEY_ASN1_H
#define VARNEL_PKEY_ASN1_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Manages tables of function pointers that tell the library how to decode, encode, print, compare
   and check keys of one type. A new table comes from EVP_PKEY_asn1_new, receives its handlers
   through the EVP_PKEY_asn1_assign_ calls and is then registered with EVP_PKEY_asn1_add0. Lookups
   by id, name, index or key hand back pointers to const, while the setters need a writable
   pointer, so the handlers go in before registration. */
typedef struct evp_pkey_asn1_method_st EVP_PKEY_ASN1_OPS;
typedef struct engine_st ENGINE;
typedef struct evp_pkey_st EVP_PKEY;
/* Declared at file scope because a struct first named inside a parameter list is visible only in
   that prototype, and callers' pointers would then not match it. */
struct evp_md_ctx_st;
struct bio_st;
struct asn1_pctx_st;
struct ASN1_ITEM_st;
struct X509_algor_st;
struct asn1_string_st;
struct X509_pubkey_st;
struct pkcs8_priv_key_info_st;

/* Flags of a table. */
#define ASN1_PKEY_ALIAS 0x1
/* The flags are separate bits, combined with OR and tested with AND: this one with
   ASN1_PKEY_SIGPARAM_NULL is 0x2 | 0x4 = 0x6. */
#define ASN1_PKEY_DYNAMIC 0x2
#define ASN1_PKEY_SIGPARAM_NULL 0x4

const EVP_PKEY_ASN1_OPS* EVP_PKEY_asn1_lookup(struct engine_st** pe, int type);
const EVP_PKEY_ASN1_OPS* EVP_PKEY_asn1_lookup_by_name(struct engine_st** pe, const char* name, int len);
int EVP_PKEY_asn1_count(void);
const EVP_PKEY_ASN1_OPS* EVP_PKEY_asn1_at(int idx);
int EVP_PKEY_asn1_add0(const EVP_PKEY_ASN1_OPS* ameth);
/* Both ids are plain ints, so swapping them compiles without a warning; the id named to comes
   first. */
int EVP_PKEY_asn1_add_alias_of(int to, int from);
EVP_PKEY_ASN1_OPS* EVP_PKEY_asn1_new(int id, int flags, const char* name, const char* description);
void EVP_PKEY_asn1_destroy(EVP_PKEY_ASN1_OPS* ameth);
void EVP_PKEY_asn1_copy_ops(EVP_PKEY_ASN1_OPS* dst, const EVP_PKEY_ASN1_OPS* src);
/* The results come before the table that is read. Here description precedes name, the reverse of
   EVP_PKEY_asn1_new, and both have the same type, so the compiler does not catch a mix-up. */
int EVP_PKEY_asn1_read_info(int* id, int* base_id, int* flags, const char** description, const char** name,
                            const EVP_PKEY_ASN1_OPS* ameth);
const EVP_PKEY_ASN1_OPS* EVP_PKEY_query_asn1(const struct evp_pkey_st* pkey);

/* The decode and encode handlers take their destination first and their source as const. The last
   two handlers, pkey_size and pkey_bits, have identical types, so passing them in the wrong order
   goes unnoticed by the compiler. */
void EVP_PKEY_asn1_assign_public(EVP_PKEY_ASN1_OPS* ameth,
                                 int (*pub_decode)(struct evp_pkey_st* pk, const struct X509_pubkey_st* pub),
                                 int (*pub_encode)(struct X509_pubkey_st* pub, const struct evp_pkey_st* pk),
                                 int (*pub_cmp)(const struct evp_pkey_st* a, const struct evp_pkey_st* b),
                                 int (*pub_print)(struct bio_st* out, const struct evp_pkey_st* pkey, int indent,
                                                  struct asn1_pctx_st* pctx),
                                 int (*pkey_size)(const struct evp_pkey_st* pk),
                                 int (*pkey_bits)(const struct evp_pkey_st* pk));
void EVP_PKEY_asn1_assign_private(EVP_PKEY_ASN1_OPS* ameth,
                                  int (*priv_decode)(struct evp_pkey_st* pk,
                                                     const struct pkcs8_priv_key_info_st* p8inf),
                                  int (*priv_encode)(struct pkcs8_priv_key_info_st* p8, const struct evp_pkey_st* pk),
                                  int (*priv_print)(struct bio_st* out, const struct evp_pkey_st* pkey, int indent,
                                                    struct asn1_pctx_st* pctx));
/* The decoder gets the address of the caller's read pointer, which lets it move that pointer past
   the bytes it used; derlen bounds what it may read. In param_copy the key being changed comes
   first. */
void EVP_PKEY_asn1_assign_param(EVP_PKEY_ASN1_OPS* ameth,
                                int (*param_decode)(struct evp_pkey_st* pkey, const unsigned char** pder, int derlen),
                                int (*param_encode)(const struct evp_pkey_st* pkey, unsigned char** pder),
                                int (*param_missing)(const struct evp_pkey_st* pk),
                                int (*param_copy)(struct evp_pkey_st* to, const struct evp_pkey_st* from),
                                int (*param_cmp)(const struct evp_pkey_st* a, const struct evp_pkey_st* b),
                                int (*param_print)(struct bio_st* out, const struct evp_pkey_st* pkey, int indent,
                                                   struct asn1_pctx_st* pctx));
void EVP_PKEY_asn1_assign_free(EVP_PKEY_ASN1_OPS* ameth, void (*pkey_free)(struct evp_pkey_st* pkey));
void EVP_PKEY_asn1_assign_ctrl(EVP_PKEY_ASN1_OPS* ameth,
                               int (*pkey_ctrl)(struct evp_pkey_st* pkey, int op, long arg1, void* arg2));
typedef int EVP_PKEY_ASN1_ITEM_VERIFY(struct evp_md_ctx_st* ctx, const struct ASN1_ITEM_st* it, const void* data,
                                      const struct X509_algor_st* a, const struct asn1_string_st* sig,
                                      struct evp_pkey_st* pkey);
/* A signer fills in two algorithm identifiers because an X.509 certificate names its signature
   algorithm both inside the signed part and beside the signature, and the two must agree. Unlike
   the verify type, this one has no key parameter. */
typedef int EVP_PKEY_ASN1_ITEM_SIGN(struct evp_md_ctx_st* ctx, const struct ASN1_ITEM_st* it, const void* data,
                                    struct X509_algor_st* alg1, struct X509_algor_st* alg2,
                                    struct asn1_string_st* sig);
void EVP_PKEY_asn1_assign_item(EVP_PKEY_ASN1_OPS* ameth, EVP_PKEY_ASN1_ITEM_VERIFY* item_verify,
                               EVP_PKEY_ASN1_ITEM_SIGN* item_sign);
void EVP_PKEY_asn1_assign_siginf(EVP_PKEY_ASN1_OPS* ameth,
                                 int (*siginf_set)(void* siginf, const struct X509_algor_st* alg,
                                                   const struct asn1_string_st* sig));
/* The handlers for the full, public and parameter checks share one type, as does the one for
   security bits, so a handler given to the wrong setter still compiles. */
void EVP_PKEY_asn1_assign_check(EVP_PKEY_ASN1_OPS* ameth, int (*pkey_check)(const struct evp_pkey_st* pk));
void EVP_PKEY_asn1_assign_public_check(EVP_PKEY_ASN1_OPS* ameth,
                                       int (*pkey_pub_check)(const struct evp_pkey_st* pk));
void EVP_PKEY_asn1_assign_param_check(EVP_PKEY_ASN1_OPS* ameth,
                                      int (*pkey_param_check)(const struct evp_pkey_st* pk));
void EVP_PKEY_asn1_assign_set_priv_key(EVP_PKEY_ASN1_OPS* ameth,
                                       int (*set_priv_key)(struct evp_pkey_st* pk, const unsigned char* priv,
                                                           size_t len));
void EVP_PKEY_asn1_assign_set_pub_key(EVP_PKEY_ASN1_OPS* ameth,
                                      int (*set_pub_key)(struct evp_pkey_st* pk, const unsigned char* pub,
                                                         size_t len));
/* The length is a pointer here but a plain value in the setters above. The handler has the same
   shape as EVP_PKEY_get_raw_private_key, where a NULL buffer asks for the length. */
void EVP_PKEY_asn1_assign_get_priv_key(EVP_PKEY_ASN1_OPS* ameth,
                                       int (*get_priv_key)(const struct evp_pkey_st* pk, unsigned char* priv,
                                                           size_t* len));
void EVP_PKEY_asn1_assign_get_pub_key(EVP_PKEY_ASN1_OPS* ameth,
                                      int (*get_pub_key)(const struct evp_pkey_st* pk, unsigned char* pub,
                                                         size_t* len));
void EVP_PKEY_asn1_assign_security_bits(EVP_PKEY_ASN1_OPS* ameth,
                                        int (*pkey_security_bits)(const struct evp_pkey_st* pk));

#ifdef __cplusplus
}
#endif

#endif
