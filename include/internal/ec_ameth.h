/* The key-type ASN.1 method of EC keys and the EC legacy key operations. */
#ifndef TAMZEL_INTERNAL_EC_AMETH_H
#define TAMZEL_INTERNAL_EC_AMETH_H

#include "internal/evp_pkey_ctx.h"
#include "internal/pkey_asn1.h"
#include "varnel/ec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The legacy key-operation method of EC keys. */
const EVP_PKEY_METH_OPS* varl_ec_legacy_key_ops(void);
/* Registers the EC reason texts once; 1. */
int varl_err_register_EC_texts(void);

#ifdef __cplusplus
}

namespace tamzel::ec::ameth {

// Argument order differs between these routines. Those that fill a record (pub_decode, pub_encode,
// priv_encode, group_copy, duplicate_into) take the destination first, while those that write DER
// take the source key first and the output pointer last.
int eckey_pub_decode(struct evp_pkey_st* pk, const struct X509_pubkey_st* pub);
int eckey_pub_encode(struct X509_pubkey_st* pub, const struct evp_pkey_st* pk);
int eckey_public_equal(const struct evp_pkey_st* a, const struct evp_pkey_st* b);
int eckey_public_print(struct bio_st* out, const struct evp_pkey_st* pk, int indent, struct asn1_pctx_st* pctx);
int eckey_priv_encode(struct pkcs8_priv_key_info_st* p8, const struct evp_pkey_st* pk);
int eckey_private_print(struct bio_st* out, const struct evp_pkey_st* pk, int indent, struct asn1_pctx_st* pctx);
int eckey_signature_size(const struct evp_pkey_st* pk);
int eckey_order_bits(const struct evp_pkey_st* pk);
int eckey_security_strength(const struct evp_pkey_st* pk);
// The double pointer lets the decoder move the caller's read position; derlen is passed by value,
// so the caller's own length stays as it was.
int eckey_group_decode(struct evp_pkey_st* pk, const unsigned char** pder, int derlen);
int eckey_group_encode(const struct evp_pkey_st* pk, unsigned char** pder);
int eckey_lacks_group(const struct evp_pkey_st* pk);
int eckey_group_copy(struct evp_pkey_st* to, const struct evp_pkey_st* from);
int eckey_group_equal(const struct evp_pkey_st* a, const struct evp_pkey_st* b);
int eckey_group_print(struct bio_st* out, const struct evp_pkey_st* pk, int indent, struct asn1_pctx_st* pctx);
void eckey_drop(struct evp_pkey_st* pk);
int eckey_control(struct evp_pkey_st* pk, int op, long arg1, void* arg2);
int eckey_sec1_decode(struct evp_pkey_st* pk, const unsigned char** pder, int derlen);
int eckey_sec1_encode(const struct evp_pkey_st* pk, unsigned char** pder);
int ec_pkey_check(const struct evp_pkey_st* pk);
int eckey_public_check(const struct evp_pkey_st* pk);
int ec_pkey_param_check(const struct evp_pkey_st* pk);
size_t eckey_change_count(const struct evp_pkey_st* pk);
int eckey_export_to_provider(const struct evp_pkey_st* pk, void* to_keydata, void* importer,
                             struct varl_library_context_st* libctx, const char* propq);
// Here pk is untyped, so the compiler accepts any object pointer and cannot catch a caller that
// passes the wrong kind of record.
int ec_pkey_import_from(const struct varl_param_st* params, void* pk);
// Unlike in eckey_group_copy, the source is not const, so a caller holding a const key cannot use
// this routine.
int eckey_duplicate_into(struct evp_pkey_st* to, struct evp_pkey_st* from);
int eckey_private_decode_in_context(struct evp_pkey_st* pk, const struct pkcs8_priv_key_info_st* p8,
                                    struct varl_library_context_st* libctx, const char* propq);

// The EC row of the key-type method table.
constexpr EVP_PKEY_ASN1_OPS asn1_ops() {
    // Value-initialisation makes each slot not assigned below null or zero, so a new slot in the
    // method record stays empty here until it gets its own line.
    EVP_PKEY_ASN1_OPS t{};
    // Both ids hold the same value, which makes this row its own base type; keep the two equal.
    t.pkey_id = 408;
    t.pkey_base_id = 408;
    t.pkey_flags = 0;
    // The slots are plain char pointers, hence the casts. Both still point at string literals,
    // which must be neither written to nor freed.
    t.pem_str = const_cast<char*>("EC");
    t.info = const_cast<char*>("Varnel EC algorithm");
    // Function addresses are constant expressions, so the whole row can be built at compile time,
    // and a handler whose signature drifts from its slot's type fails to compile.
    t.pub_decode = eckey_pub_decode;
    t.pub_encode = eckey_pub_encode;
    t.pub_cmp = eckey_public_equal;
    t.pub_print = eckey_public_print;
    t.priv_encode = eckey_priv_encode;
    t.priv_print = eckey_private_print;
    t.pkey_size = eckey_signature_size;
    t.pkey_bits = eckey_order_bits;
    t.pkey_security_bits = eckey_security_strength;
    t.param_decode = eckey_group_decode;
    t.param_encode = eckey_group_encode;
    t.param_missing = eckey_lacks_group;
    t.param_copy = eckey_group_copy;
    t.param_cmp = eckey_group_equal;
    t.param_print = eckey_group_print;
    t.pkey_free = eckey_drop;
    t.pkey_ctrl = eckey_control;
    t.old_priv_decode = eckey_sec1_decode;
    t.old_priv_encode = eckey_sec1_encode;
    t.pkey_check = ec_pkey_check;
    t.pkey_public_check = eckey_public_check;
    t.pkey_param_check = ec_pkey_param_check;
    t.dirty_cnt = eckey_change_count;
    t.export_to = eckey_export_to_provider;
    t.import_from = ec_pkey_import_from;
    t.copy = eckey_duplicate_into;
    // PKCS#8 private keys are decoded through this slot, which also carries a library context and
    // property query; the row sets no PKCS#8 decoder without them.
    t.priv_decode_ex = eckey_private_decode_in_context;
    // The row is returned by value, so code that needs a lasting address for it must keep it in an
    // object of its own.
    return t;
}

}  // namespace tamzel::ec::ameth
#endif

#endif
