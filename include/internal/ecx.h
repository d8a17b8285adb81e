/* The key record of X25519, X448 (RFC 7748), Ed25519 and Ed448 (RFC 8032),
 * and its key-type ASN.1 methods (SubjectPublicKeyInfo and PKCS#8 forms of
 * RFC 8410). A key is complete before it is shared and is not changed
 * afterwards; only its reference count is guarded. */
#ifndef TAMZEL_INTERNAL_ECX_H
#define TAMZEL_INTERNAL_ECX_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/asn1.h"
#include "varnel/crypto.h"
#include "varnel/params.h"
#include "varnel/pkcs5.h"

#ifdef __cplusplus
extern "C" {
#endif

/* EC reasons these keys raise (library ERR_LIB_EC). */
#ifndef EC_R_BUFFER_TOO_SMALL
#define EC_R_BUFFER_TOO_SMALL 100
#endif
#ifndef EC_R_INVALID_ENCODING
#define EC_R_INVALID_ENCODING 102
#endif
#ifndef EC_R_INVALID_KEY
#define EC_R_INVALID_KEY 116
#endif
#ifndef EC_R_INVALID_PRIVATE_KEY
#define EC_R_INVALID_PRIVATE_KEY 123
#endif
#ifndef EC_R_INVALID_PEER_KEY
#define EC_R_INVALID_PEER_KEY 133
#endif
#ifndef EC_R_INVALID_DIGEST_TYPE
#define EC_R_INVALID_DIGEST_TYPE 138
#endif
#ifndef EC_R_KEYS_NOT_SET
#define EC_R_KEYS_NOT_SET 140
#endif
#ifndef EC_R_FAILED_MAKING_PUBLIC_KEY
#define EC_R_FAILED_MAKING_PUBLIC_KEY 166
#endif

#define VARL_NID_X25519 1034
#define VARL_NID_X448 1035
#define VARL_NID_ED25519 1087
#define VARL_NID_ED448 1088

#define X25519_KEYLEN 32
#define X448_KEYLEN 56
#define ED25519_KEYLEN 32
#define ED448_KEYLEN 57
#define ECX_MAX_KEYLEN 57

/* Selection bits. */
#define ECX_SELECT_PRIVATE 1
#define ECX_SELECT_PUBLIC 2
#define ECX_SELECT_ALL 0x87

typedef enum { ECX_KEY_TYPE_X25519 = 0, ECX_KEY_TYPE_X448 = 1, ECX_KEY_TYPE_ED25519 = 2, ECX_KEY_TYPE_ED448 = 3 } ECX_KEY_TYPE;

/* How varl_ecx_key_op builds a key. */
#define ECX_KEY_OP_PUBLIC 0
#define ECX_KEY_OP_PRIVATE 1
#define ECX_KEY_OP_KEYGEN 2

typedef struct ecx_key_st {
    VARL_LIBRARY_CONTEXT* libctx; /* not owned; NULL: the default context */
    char* propq;
    unsigned int haspubkey : 1;
    unsigned char pubkey[ECX_MAX_KEYLEN];
    unsigned char* privkey; /* keylen bytes, or NULL */
    size_t keylen;
    ECX_KEY_TYPE type;
    int references;
    CRYPTO_SHARED_LOCK* lock;
} ECX_KEY;

size_t varl_ecx_keylen_of_nid(int nid);
ECX_KEY_TYPE varl_ecx_type_of_nid(int nid);

ECX_KEY* varl_ecx_key_new(VARL_LIBRARY_CONTEXT* libctx, ECX_KEY_TYPE type, int haspubkey, const char* propq);
/* 1 when a reference was added to a shared key. */
int varl_ecx_key_retain(ECX_KEY* key);
void varl_ecx_key_release(ECX_KEY* key);
/* A zeroed private buffer of the key length, replacing (and freeing) any
 * earlier one. */
unsigned char* varl_ecx_key_make_private_buffer(ECX_KEY* key);
void varl_ecx_key_attach_libctx(ECX_KEY* key, VARL_LIBRARY_CONTEXT* libctx);
ECX_KEY* varl_ecx_key_dup(const ECX_KEY* key, int selection);
/* The public bytes from the private key; the has-public flag is the
 * caller's to set. */
int varl_ecx_public_from_private(ECX_KEY* key);
/* Fills the key from "pub" and (with include_private) "priv". */
int varl_ecx_key_load_params(ECX_KEY* key, const VARL_PARAM params[], int include_private);
/* A key from raw bytes (ECX_KEY_OP_PUBLIC, ECX_KEY_OP_PRIVATE) or newly
 * generated (ECX_KEY_OP_KEYGEN). With an identifier it must carry no
 * parameter and name the NID (id 0: take the NID from it). */
ECX_KEY* varl_ecx_key_op(const X509_ALGOR* palg, const unsigned char* p, int plen, int id, int op,
                         VARL_LIBRARY_CONTEXT* libctx, const char* propq);
/* A key from an RFC 8410 PKCS#8 record (OneAsymmetricKey, CurvePrivateKey). */
ECX_KEY* varl_ecx_key_decode_pkcs8(const PKCS8_PRIV_KEY_INFO* p8inf, VARL_LIBRARY_CONTEXT* libctx, const char* propq);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include "internal/pkey_asn1.h"

namespace tamzel::ecx {

int pub_decode(struct evp_pkey_st* pk, const struct X509_pubkey_st* pub);
int pub_encode(struct X509_pubkey_st* pub, const struct evp_pkey_st* pk);
int pub_cmp(const struct evp_pkey_st* a, const struct evp_pkey_st* b);
int pub_print(struct bio_st* out, const struct evp_pkey_st* pk, int indent, struct asn1_pctx_st* pctx);
int priv_encode(struct pkcs8_priv_key_info_st* p8, const struct evp_pkey_st* pk);
int priv_print(struct bio_st* out, const struct evp_pkey_st* pk, int indent, struct asn1_pctx_st* pctx);
int size(const struct evp_pkey_st* pk);
int bits(const struct evp_pkey_st* pk);
int security_bits(const struct evp_pkey_st* pk);
int param_cmp(const struct evp_pkey_st* a, const struct evp_pkey_st* b);
int siginf_set_ed25519(void* siginf, const struct X509_algor_st* alg, const struct asn1_string_st* sig);
int siginf_set_ed448(void* siginf, const struct X509_algor_st* alg, const struct asn1_string_st* sig);
void free_key(struct evp_pkey_st* pk);
int ctrl_x(struct evp_pkey_st* pk, int op, long arg1, void* arg2);
int ctrl_ed(struct evp_pkey_st* pk, int op, long arg1, void* arg2);
int item_sign(struct evp_md_ctx_st* ctx, const struct ASN1_ITEM_st* it, const void* data, struct X509_algor_st* alg1,
              struct X509_algor_st* alg2, struct asn1_string_st* sig);
int ecd_item_verify(struct evp_md_ctx_st* ctx, const struct ASN1_ITEM_st* it, const void* data,
                    const struct X509_algor_st* alg, const struct asn1_string_st* sig, struct evp_pkey_st* pk);
int set_priv_key(struct evp_pkey_st* pk, const unsigned char* priv, size_t len);
int set_pub_key(struct evp_pkey_st* pk, const unsigned char* pub, size_t len);
int get_priv_key(const struct evp_pkey_st* pk, unsigned char* priv, size_t* len);
int get_pub_key(const struct evp_pkey_st* pk, unsigned char* pub, size_t* len);
size_t dirty_cnt(const struct evp_pkey_st* pk);
int export_to(const struct evp_pkey_st* pk, void* to_keydata, void* importer, struct varl_library_context_st* libctx,
              const char* propq);
int import_from_x25519(const struct varl_param_st* params, void* target);
int import_from_x448(const struct varl_param_st* params, void* target);
int import_from_ed25519(const struct varl_param_st* params, void* target);
int import_from_ed448(const struct varl_param_st* params, void* target);
int copy(struct evp_pkey_st* to, struct evp_pkey_st* from);
int priv_decode_ex(struct evp_pkey_st* pk, const struct pkcs8_priv_key_info_st* p8inf,
                   struct varl_library_context_st* libctx, const char* propq);

// The key-type ASN.1 method record of one of the four NIDs.
constexpr EVP_PKEY_ASN1_OPS asn1_ops(int nid, const char* pem, const char* info) {
    EVP_PKEY_ASN1_OPS t{};
    const bool ed = nid == VARL_NID_ED25519 || nid == VARL_NID_ED448;
    t.pkey_id = nid;
    t.pkey_base_id = nid;
    t.pkey_flags = 0;
    t.pem_str = const_cast<char*>(pem);
    t.info = const_cast<char*>(info);
    t.pub_decode = pub_decode;
    t.pub_encode = pub_encode;
    t.pub_cmp = pub_cmp;
    t.pub_print = pub_print;
    t.priv_encode = priv_encode;
    t.priv_print = priv_print;
    t.pkey_size = size;
    t.pkey_bits = bits;
    t.pkey_security_bits = security_bits;
    t.param_cmp = param_cmp;
    t.pkey_free = free_key;
    t.pkey_ctrl = ed ? ctrl_ed : ctrl_x;
    t.item_verify = ed ? ecd_item_verify : nullptr;
    t.item_sign = ed ? item_sign : nullptr;
    t.siginf_set = nid == VARL_NID_ED25519 ? siginf_set_ed25519 : (nid == VARL_NID_ED448 ? siginf_set_ed448 : nullptr);
    t.set_priv_key = set_priv_key;
    t.set_pub_key = set_pub_key;
    t.get_priv_key = get_priv_key;
    t.get_pub_key = get_pub_key;
    t.dirty_cnt = dirty_cnt;
    t.export_to = export_to;
    t.import_from = nid == VARL_NID_X25519 ? import_from_x25519
                    : nid == VARL_NID_X448 ? import_from_x448
                    : nid == VARL_NID_ED25519 ? import_from_ed25519
                                              : import_from_ed448;
    t.copy = copy;
    t.priv_decode_ex = priv_decode_ex;
    return t;
}

}  // namespace tamzel::ecx
#endif

#endif
