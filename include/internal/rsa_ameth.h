/* The key-object operations of the RSA and RSA-PSS key-type methods: free,
 * size figures, public compare, and the moves to and from provider keys. */
#ifndef TAMZEL_INTERNAL_RSA_AMETH_H
#define TAMZEL_INTERNAL_RSA_AMETH_H

#include "internal/pkey_asn1.h"

#ifdef __cplusplus
namespace tamzel::rsa {

void free_key(struct evp_pkey_st* pk);
int bits(const struct evp_pkey_st* pk);
int security_bits(const struct evp_pkey_st* pk);
int size(const struct evp_pkey_st* pk);
int pub_cmp(const struct evp_pkey_st* a, const struct evp_pkey_st* b);
size_t dirty_cnt(const struct evp_pkey_st* pk);
int export_to(const struct evp_pkey_st* pk, void* to_keydata, void* importer, struct varl_library_context_st* libctx,
              const char* propq);
/* The export callback of a downgrade: key is the key object being built. */
int copy(struct evp_pkey_st* to, struct evp_pkey_st* from);
int import_from_rsa(const struct varl_param_st* params, void* key);
int import_from_rsa_pss(const struct varl_param_st* params, void* key);

/* Encodings, the default digest, PSS item verification, signature
 * information and the check (crypto/rsa/rsa_ameth_der.cc). */
int pub_decode(struct evp_pkey_st* pk, const struct X509_pubkey_st* pub);
int pub_encode(struct X509_pubkey_st* pub, const struct evp_pkey_st* pk);
int priv_decode(struct evp_pkey_st* pk, const struct pkcs8_priv_key_info_st* p8);
int priv_encode(struct pkcs8_priv_key_info_st* p8, const struct evp_pkey_st* pk);
int pkey_ctrl(struct evp_pkey_st* pk, int op, long arg1, void* arg2);
int item_verify(struct evp_md_ctx_st* ctx, const struct ASN1_ITEM_st* it, const void* data,
                const struct X509_algor_st* alg, const struct asn1_string_st* sig, struct evp_pkey_st* pkey);
int item_sign(struct evp_md_ctx_st* ctx, const struct ASN1_ITEM_st* it, const void* data, struct X509_algor_st* alg1,
              struct X509_algor_st* alg2, struct asn1_string_st* sig);
int old_priv_decode(struct evp_pkey_st* pk, const unsigned char** pder, int derlen);
int old_priv_encode(const struct evp_pkey_st* pk, unsigned char** pder);
int sig_info(void* siginf, const struct X509_algor_st* alg, const struct asn1_string_st* sig);
int check(const struct evp_pkey_st* pk);
/* Text forms (crypto/rsa/rsa_ameth_print.cc). */
int print_public(struct bio_st* bp, const struct evp_pkey_st* pk, int indent, struct asn1_pctx_st* pctx);
int print_private(struct bio_st* bp, const struct evp_pkey_st* pk, int indent, struct asn1_pctx_st* pctx);
int sig_print(struct bio_st* bp, const struct X509_algor_st* sigalg, const struct asn1_string_st* sig, int indent,
              struct asn1_pctx_st* pctx);

constexpr EVP_PKEY_ASN1_OPS asn1_ops(int id, const char* pem, const char* info, uint32_t flags) {
    EVP_PKEY_ASN1_OPS t{};
    t.pkey_id = id;
    t.pkey_base_id = id;
    t.pkey_flags = flags;
    t.pem_str = const_cast<char*>(pem);
    t.info = const_cast<char*>(info);
    t.pub_decode = pub_decode;
    t.pub_encode = pub_encode;
    t.priv_decode = priv_decode;
    t.priv_encode = priv_encode;
    t.pkey_ctrl = pkey_ctrl;
    t.item_verify = item_verify;
    t.item_sign = item_sign;
    if (id != 912) {
        t.old_priv_decode = old_priv_decode;
        t.old_priv_encode = old_priv_encode;
    }
    t.siginf_set = sig_info;
    t.pkey_check = check;
    t.pub_print = print_public;
    t.priv_print = print_private;
    t.sig_print = sig_print;
    t.pub_cmp = pub_cmp;
    t.pkey_size = size;
    t.pkey_bits = bits;
    t.pkey_security_bits = security_bits;
    t.pkey_free = free_key;
    t.copy = copy;
    t.dirty_cnt = dirty_cnt;
    t.export_to = export_to;
    t.import_from = id == 912 ? import_from_rsa_pss : import_from_rsa;
    return t;
}

}  // namespace tamzel::rsa
#endif

#endif
