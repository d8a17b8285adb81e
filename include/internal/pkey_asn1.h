/* The key-type ASN.1 method record, as the codec and the key code read it. */
#ifndef TAMZEL_INTERNAL_PKEY_ASN1_H
#define TAMZEL_INTERNAL_PKEY_ASN1_H

#include <stdint.h>

#include "varnel/pkey_asn1.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Lays out a table of function pointers through which shared code can work on a key without
   knowing its algorithm. A caller picks the table for the key's type and calls a slot, passing the
   key itself, since the table holds only ids, flags, names and routines and no per-key state. The
   slots cover public and private encodings, domain parameters, printing, sizes, checks, raw key
   bytes and moving key data to and from another holder. */
struct varl_library_context_st;
/* Needed at file scope: in C a struct tag first seen inside a parameter list is local to that
   list, so import_from would take a type no caller could name. */
struct varl_param_st;

/* Member order is the layout, so a slot added in the middle shifts all later ones for code not
   rebuilt with it. */
struct evp_pkey_asn1_method_st {
    int32_t pkey_id;
    int32_t pkey_base_id;
    uint32_t pkey_flags;
    char* pem_str;
    char* info;
    int (*pub_decode)(struct evp_pkey_st* pk, const struct X509_pubkey_st* pub);
    int (*pub_encode)(struct X509_pubkey_st* pub, const struct evp_pkey_st* pk);
    int (*pub_cmp)(const struct evp_pkey_st* a, const struct evp_pkey_st* b);
    int (*pub_print)(struct bio_st* out, const struct evp_pkey_st* pkey, int indent, struct asn1_pctx_st* pctx);
    int (*priv_decode)(struct evp_pkey_st* pk, const struct pkcs8_priv_key_info_st* p8inf);
    int (*priv_encode)(struct pkcs8_priv_key_info_st* p8, const struct evp_pkey_st* pk);
    int (*priv_print)(struct bio_st* out, const struct evp_pkey_st* pkey, int indent, struct asn1_pctx_st* pctx);
    int (*pkey_size)(const struct evp_pkey_st* pk);
    int (*pkey_bits)(const struct evp_pkey_st* pk);
    int (*pkey_security_bits)(const struct evp_pkey_st* pk);
    /* The double pointer lets the decoder move the caller's read position; derlen is an int, so a
       longer length has to be refused before the call. */
    int (*param_decode)(struct evp_pkey_st* pkey, const unsigned char** pder, int derlen);
    int (*param_encode)(const struct evp_pkey_st* pkey, unsigned char** pder);
    int (*param_missing)(const struct evp_pkey_st* pk);
    int (*param_copy)(struct evp_pkey_st* to, const struct evp_pkey_st* from);
    int (*param_cmp)(const struct evp_pkey_st* a, const struct evp_pkey_st* b);
    int (*param_print)(struct bio_st* out, const struct evp_pkey_st* pkey, int indent, struct asn1_pctx_st* pctx);
    int (*sig_print)(struct bio_st* out, const struct X509_algor_st* sigalg, const struct asn1_string_st* sig,
                     int indent, struct asn1_pctx_st* pctx);
    void (*pkey_free)(struct evp_pkey_st* pkey);
    /* op decides how arg1 and arg2 are read. */
    int (*pkey_ctrl)(struct evp_pkey_st* pkey, int op, long arg1, void* arg2);
    int (*old_priv_decode)(struct evp_pkey_st* pkey, const unsigned char** pder, int derlen);
    int (*old_priv_encode)(const struct evp_pkey_st* pkey, unsigned char** pder);
    EVP_PKEY_ASN1_ITEM_VERIFY* item_verify;
    EVP_PKEY_ASN1_ITEM_SIGN* item_sign;
    int (*siginf_set)(void* siginf, const struct X509_algor_st* alg, const struct asn1_string_st* sig);
    int (*pkey_check)(const struct evp_pkey_st* pk);
    int (*pkey_public_check)(const struct evp_pkey_st* pk);
    int (*pkey_param_check)(const struct evp_pkey_st* pk);
    int (*set_priv_key)(struct evp_pkey_st* pk, const unsigned char* priv, size_t len);
    int (*set_pub_key)(struct evp_pkey_st* pk, const unsigned char* pub, size_t len);
    /* len is a pointer here, unlike in the setters, so the routine can report a length back. */
    int (*get_priv_key)(const struct evp_pkey_st* pk, unsigned char* priv, size_t* len);
    int (*get_pub_key)(const struct evp_pkey_st* pk, unsigned char* pub, size_t* len);
    size_t (*dirty_cnt)(const struct evp_pkey_st* pk);
    int (*export_to)(const struct evp_pkey_st* pk, void* to_keydata, void* importer,
                     struct varl_library_context_st* libctx, const char* propq);
    int (*import_from)(const struct varl_param_st* params, void* key);
    /* Unlike param_copy, the source is not const. */
    int (*copy)(struct evp_pkey_st* to, struct evp_pkey_st* from);
    /* The form of priv_decode that also receives a library context and property query. */
    int (*priv_decode_ex)(struct evp_pkey_st* pk, const struct pkcs8_priv_key_info_st* p8inf,
                          struct varl_library_context_st* libctx, const char* propq);
};

/* Frees the run-time additions (the library's clean-up). */
void EVP_PKEY_asn1_release_all(void);

#ifdef __cplusplus
}
#endif

#endif
