/* The key-object operations of the RSA and RSA-PSS key-type methods: free,
 * size figures, public compare, and the moves to and from provider keys. */
#ifndef TAMZEL_INTERNAL_RSA_AMETH_H
#define TAMZEL_INTERNAL_RSA_AMETH_H

#include "internal/pkey_asn1.h"

#ifdef __cplusplus
namespace tamzel::rsa {

// The hooks of a key-type method table are declared here, and asn1_ops at the end gathers them
// into one table by value, usable in constant expressions. Code holding a key object reaches them
// through the table's slots, so each signature has to match its slot type exactly. One set of
// functions serves every id passed in; the id decides the import callback and whether the old
// private-key slots are filled. Only C++ includers see these declarations.
void rsa_ameth_free(struct evp_pkey_st* pk);
int rsa_ameth_bits(const struct evp_pkey_st* pk);
int rsa_ameth_security_bits(const struct evp_pkey_st* pk);
int rsa_ameth_size(const struct evp_pkey_st* pk);
int rsa_ameth_pub_compare(const struct evp_pkey_st* a, const struct evp_pkey_st* b);
size_t rsa_ameth_dirty_count(const struct evp_pkey_st* pk);
int rsa_ameth_export_to(const struct evp_pkey_st* pk, void* to_keydata, void* importer,
                        struct varl_library_context_st* libctx, const char* propq);
/* The export callback of a downgrade: key is the key object being built. */
int rsa_ameth_copy(struct evp_pkey_st* to, struct evp_pkey_st* from);
// Has the same signature as rsa_ameth_import_pss, so that either one fits the import_from slot;
// asn1_ops picks between them by id.
int rsa_ameth_import_rsa(const struct varl_param_st* params, void* key);
int rsa_ameth_import_pss(const struct varl_param_st* params, void* key);

/* Encodings, the default digest, PSS item verification, signature
 * information and the check (crypto/rsa/rsa_ameth_der.cc). */
int rsa_ameth_pub_decode(struct evp_pkey_st* pk, const struct X509_pubkey_st* pub);
int rsa_ameth_pub_encode(struct X509_pubkey_st* pub, const struct evp_pkey_st* pk);
int rsa_ameth_priv_decode(struct evp_pkey_st* pk, const struct pkcs8_priv_key_info_st* p8);
int rsa_priv_encode(struct pkcs8_priv_key_info_st* p8, const struct evp_pkey_st* pk);
int rsa_pkey_ctrl(struct evp_pkey_st* pk, int op, long arg1, void* arg2);
int rsa_item_verify(struct evp_md_ctx_st* ctx, const struct ASN1_ITEM_st* it, const void* data,
                    const struct X509_algor_st* alg, const struct asn1_string_st* sig, struct evp_pkey_st* pkey);
int rsa_ameth_item_sign(struct evp_md_ctx_st* ctx, const struct ASN1_ITEM_st* it, const void* data,
                        struct X509_algor_st* alg1, struct X509_algor_st* alg2, struct asn1_string_st* sig);
int rsa_ameth_old_priv_decode(struct evp_pkey_st* pk, const unsigned char** pder, int derlen);
int rsa_ameth_old_priv_encode(const struct evp_pkey_st* pk, unsigned char** pder);
int rsa_ameth_sig_info(void* siginf, const struct X509_algor_st* alg, const struct asn1_string_st* sig);
int rsa_ameth_check(const struct evp_pkey_st* pk);
/* Text forms (crypto/rsa/rsa_ameth_print.cc). */
int rsa_ameth_print_public(struct bio_st* bp, const struct evp_pkey_st* pk, int indent, struct asn1_pctx_st* pctx);
int rsa_ameth_print_private(struct bio_st* bp, const struct evp_pkey_st* pk, int indent, struct asn1_pctx_st* pctx);
int rsa_ameth_sig_print(struct bio_st* bp, const struct X509_algor_st* sigalg, const struct asn1_string_st* sig,
                        int indent, struct asn1_pctx_st* pctx);

// pem and info are kept as pointers, not copied, so both strings must live as long as the table;
// string literals do. For a table that is itself constexpr they must have static storage.
constexpr EVP_PKEY_ASN1_OPS asn1_ops(int id, const char* pem, const char* info, uint32_t flags) {
    // Value-initialisation zeroes the record, so every slot not assigned below stays null,
    // including the two that id 912 skips.
    EVP_PKEY_ASN1_OPS t{};
    t.pkey_id = id;
    // The table names itself as its base, so it describes a type of its own, not an alias of
    // another id.
    t.pkey_base_id = id;
    t.pkey_flags = flags;
    // The casts only fit the record's non-const fields; writing to a string literal through them
    // would be undefined behaviour.
    t.pem_str = const_cast<char*>(pem);
    t.info = const_cast<char*>(info);
    t.pub_decode = rsa_ameth_pub_decode;
    t.pub_encode = rsa_ameth_pub_encode;
    t.priv_decode = rsa_ameth_priv_decode;
    t.priv_encode = rsa_priv_encode;
    t.pkey_ctrl = rsa_pkey_ctrl;
    t.item_verify = rsa_item_verify;
    t.item_sign = rsa_ameth_item_sign;
    // With id 912 both old-format slots stay null; with any other id, such as 6, both are set. The
    // pair goes together, so a type never has just one of them.
    if (id != 912) {
        t.old_priv_decode = rsa_ameth_old_priv_decode;
        t.old_priv_encode = rsa_ameth_old_priv_encode;
    }
    t.siginf_set = rsa_ameth_sig_info;
    t.pkey_check = rsa_ameth_check;
    t.pub_print = rsa_ameth_print_public;
    t.priv_print = rsa_ameth_print_private;
    t.sig_print = rsa_ameth_sig_print;
    t.pub_cmp = rsa_ameth_pub_compare;
    t.pkey_size = rsa_ameth_size;
    t.pkey_bits = rsa_ameth_bits;
    t.pkey_security_bits = rsa_ameth_security_bits;
    t.pkey_free = rsa_ameth_free;
    t.copy = rsa_ameth_copy;
    t.dirty_cnt = rsa_ameth_dirty_count;
    t.export_to = rsa_ameth_export_to;
    // The same id test as above: 912 imports through the PSS callback, 6 or any other id through
    // the plain RSA one. A new PSS-like id would need both tests changed.
    t.import_from = id == 912 ? rsa_ameth_import_pss : rsa_ameth_import_rsa;
    return t;
}

}  // namespace tamzel::rsa
#endif

#endif
