/* Finite-field Diffie-Hellman: the DH object, its method table, key pairs,
 * shared secrets, checks, named groups and the X9.42 key derivation. */
#ifndef VARNEL_DH_H
#define VARNEL_DH_H

#include <stddef.h>

#include "varnel/bn.h"
#include "varnel/crypto.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A DH object holds the numbers of one key or parameter set, and a DH_meth holds function pointers
   that work on such objects. Both are opaque here and are reached through the accessors below. */
typedef struct dh_st DH;
typedef struct dh_meth_st DH_meth;
struct engine_st;
struct asn1_object_st;
struct evp_md_st;

/* Object flags. */
#define DH_FLAG_CACHE_MONT_P 0x01
/* The type sits in bits 12 to 15, so mask before comparing: flags of 0x1001 give 0x1000, a DHX
   object, and flags of 0x0001 give 0, a plain DH object. */
#define DH_FLAG_TYPE_MASK 0xF000
/* Zero has no bit to test or raise. An object returns to this type when the bits of
   DH_FLAG_TYPE_MASK are dropped. */
#define DH_FLAG_TYPE_DH 0x0000
#define DH_FLAG_TYPE_DHX 0x1000
/* The value is zero, so raising it changes nothing. */
#define DH_FLAG_NO_EXP_CONSTTIME 0x00
#define DH_FLAG_FIPS_METHOD 0x0400

/* Limits on p. */
#define DH_MAX_MODULUS_BITS 10000
/* 512 bits are 64 bytes, and the upper limit of 10000 bits is 1250 bytes. */
#define DH_MIN_MODULUS_BITS 512

/* Generators. */
#define DH_GENERATOR_2 2
#define DH_GENERATOR_5 5

/* Result bits of DH_run_params_check and DH_run_check. */
#define DH_CHECK_P_NOT_PRIME 0x01
/* A safe prime is one where (p-1)/2 is prime too: 23 is safe because 11 is prime, 13 is not
   because 6 is not. The results are single bits that can occur together, so test them with &; 0x82
   is this bit plus DH_MODULUS_TOO_SMALL. */
#define DH_CHECK_P_NOT_SAFE_PRIME 0x02
#define DH_UNABLE_TO_CHECK_GENERATOR 0x04
#define DH_NOT_SUITABLE_GENERATOR 0x08
#define DH_CHECK_Q_NOT_PRIME 0x10
#define DH_CHECK_INVALID_Q_VALUE 0x20
/* j is the cofactor in p = j*q + 1, an optional X9.42 parameter. For p = 23 and q = 11, j is 2. */
#define DH_CHECK_INVALID_J_VALUE 0x40
#define DH_MODULUS_TOO_SMALL 0x80
#define DH_MODULUS_TOO_LARGE 0x100

/* Result bits of DH_run_public_key_check. */
#define DH_CHECK_PUBKEY_TOO_SMALL 0x01
/* These bits reuse the values of the parameter checks with other meanings: 0x02 is a p that is no
   safe prime there and a public key that is too large here. Keep the two results in separate
   variables. */
#define DH_CHECK_PUBKEY_TOO_LARGE 0x02
#define DH_CHECK_PUBKEY_INVALID 0x04

/* Parameter-generation types. */
#define DH_PARAMGEN_TYPE_GENERATOR 0
#define DH_PARAMGEN_TYPE_FIPS_186_2 1
#define DH_PARAMGEN_TYPE_FIPS_186_4 2
#define DH_PARAMGEN_TYPE_GROUP 3

/* Reasons of the DH error library (5). */
#define DH_R_NO_PRIVATE_VALUE 100
#define DH_R_BAD_GENERATOR 101
#define DH_R_INVALID_PUBKEY 102
#define DH_R_MODULUS_TOO_LARGE 103
#define DH_R_DECODE_ERROR 104
#define DH_R_PARAMETER_ENCODING_ERROR 105
#define DH_R_BN_ERROR 106
#define DH_R_NO_PARAMETERS_SET 107
#define DH_R_KEYS_NOT_SET 108
#define DH_R_BN_DECODE_ERROR 109
#define DH_R_INVALID_PARAMETER_NAME 110
#define DH_R_PEER_KEY_ERROR 111
#define DH_R_KDF_PARAMETER_ERROR 112
#define DH_R_SHARED_INFO_ERROR 113
#define DH_R_INVALID_PARAMETER_NID 114
/* Reasons 115 to 124 echo result bits of the checks, but in another order, so a reason cannot be
   computed from a bit: 0x01 goes with 117, 0x02 with 118 and 0x04 with 121. */
#define DH_R_CHECK_INVALID_J_VALUE 115
#define DH_R_CHECK_INVALID_Q_VALUE 116
#define DH_R_CHECK_P_NOT_PRIME 117
#define DH_R_CHECK_P_NOT_SAFE_PRIME 118
#define DH_R_CHECK_Q_NOT_PRIME 119
#define DH_R_NOT_SUITABLE_GENERATOR 120
#define DH_R_UNABLE_TO_CHECK_GENERATOR 121
#define DH_R_CHECK_PUBKEY_INVALID 122
#define DH_R_CHECK_PUBKEY_TOO_LARGE 123
#define DH_R_CHECK_PUBKEY_TOO_SMALL 124
#define DH_R_MISSING_PUBKEY 125
#define DH_R_MODULUS_TOO_SMALL 126
#define DH_R_BAD_FFC_PARAMETERS 127
#define DH_R_INVALID_SECRET 128

/* The object. */
const DH_meth* DH_builtin_method(void);
void DH_use_default_method(const DH_meth* meth);
const DH_meth* DH_query_default_method(void);
/* Concerns one object, while DH_use_default_method takes no object and sets the default. */
int DH_switch_method(DH* dh, const DH_meth* meth);
DH* DH_create_with_engine(struct engine_st* engine);
DH* DH_create(void);
void DH_release(DH* dh);
int DH_retain(DH* dh);
int DH_query_size(const DH* dh);
int DH_query_bits(const DH* dh);
int DH_query_security_bits(const DH* dh);
int DH_store_ex_data(DH* dh, int index, void* value);
void* DH_fetch_ex_data(const DH* dh, int index);
int DH_make_key(DH* dh);
/* There is no argument for the size of out, so the caller must provide enough room beforehand. The
   shared value is below p, so a 2048-bit p needs 256 bytes. */
int DH_derive_secret(unsigned char* out, const BIGNUM* peer, DH* dh);         /* CT: lengths only */
/* The top byte of a shared value can be zero. Both sides must treat such bytes alike, since a key
   derived from 255 bytes differs from one derived from the same value at 256. */
int DH_derive_secret_padded(unsigned char* out, const BIGNUM* peer, DH* dh);  /* CT: lengths only */
/* All three numbers have the same type, so the compiler does not catch swapped arguments. The
   order is p, q, g. */
int DH_attach_pqg(DH* dh, BIGNUM* p, BIGNUM* q, BIGNUM* g);
void DH_peek_pqg(const DH* dh, const BIGNUM** p, const BIGNUM** q, const BIGNUM** g);
int DH_attach_key_pair(DH* dh, BIGNUM* pub, BIGNUM* priv);
void DH_peek_key_pair(const DH* dh, const BIGNUM** pub, const BIGNUM** priv);
const BIGNUM* DH_peek_p(const DH* dh);
const BIGNUM* DH_peek_q(const DH* dh);
const BIGNUM* DH_peek_g(const DH* dh);
const BIGNUM* DH_peek_priv(const DH* dh);
const BIGNUM* DH_peek_pub(const DH* dh);
int DH_store_private_bits(DH* dh, long bits);
long DH_query_private_bits(const DH* dh);
void DH_drop_flags(DH* dh, int flags);
int DH_has_flags(const DH* dh, int flags);
void DH_raise_flags(DH* dh, int flags);
struct engine_st* DH_peek_engine(DH* dh);
int DH_query_group_id(const DH* dh);

/* Checks, groups, parameter generation, the X9.42 KDF. */
DH* DH_make_parameters_cb(int prime_len, int generator, void (*callback)(int, int, void*), void* cb_arg);
int dh_builtin_genparams(DH* dh, int prime_len, int generator, BN_GENCB* cb);
/* Findings go to codes, so the return value alone does not say whether the parameters are good. */
int DH_run_check(const DH* dh, int* codes);
int DH_run_params_check(const DH* dh, int* codes);
/* A peer value of 1 or p-1 leaves just 1 or p-1 as the shared value, whatever the private key is,
   which is a reason to check before deriving. */
int DH_run_public_key_check(const DH* dh, const BIGNUM* pub_key, int* codes);
int DH_check_ex(const DH* dh);
int DH_check_params_ex(const DH* dh);
int DH_check_pub_key_ex(const DH* dh, const BIGNUM* pub_key);
/* The two numbers are the sizes of p and q in bits, as in the groups of RFC 5114. */
DH* DH_group_1024_160(void);
DH* DH_group_2048_224(void);
DH* DH_group_2048_256(void);
DH* DH_create_by_group_id(int id);
/* The derivation hashes the requested length along with Z, so a shorter key is not a prefix of a
   longer one. A 32-byte key with a 20-byte digest takes two hash blocks, of which the last 8 bytes
   are dropped. */
int DH_derive_x942_key(unsigned char* out, size_t outlen, const unsigned char* Z, size_t Zlen,
                       struct asn1_object_st* key_oid, const unsigned char* ukm, size_t ukmlen,
                       const struct evp_md_st* md);

/* DER forms: PKCS#3 DHparams and X9.42 DomainParameters (RFC 3279). */
struct ASN1_ITEM_st;
const struct ASN1_ITEM_st* DH_params_item(void);
DH* DH_params_decode_der(DH** dh, const unsigned char** in, long length);
/* PKCS#3 parameters have no field for q, so q does not survive this form. The X9.42 form keeps it,
   in the order p, g, q. */
int DH_params_encode_der(const DH* dh, unsigned char** out);
DH* DH_x942_params_decode_der(DH** dh, const unsigned char** in, long length);
int DH_x942_params_encode_der(const DH* dh, unsigned char** out);
DH* DH_params_duplicate(const DH* dh);
struct bio_st;
int DH_print_params_bio(struct bio_st* bio, const DH* dh);

/* Method tables. */
DH_meth* DH_meth_new(const char* name, int flags);
/* The built-in table is handed out as const, so to change single functions, duplicate it and
   assign to the copy. */
DH_meth* DH_meth_dup(const DH_meth* meth);
void DH_meth_release(DH_meth* meth);
const char* DH_meth_peek_name(const DH_meth* meth);
int DH_meth_set1_name(DH_meth* meth, const char* name);
int DH_meth_query_flags(const DH_meth* meth);
int DH_meth_assign_flags(DH_meth* meth, int flags);
void* DH_meth_peek_app_data(const DH_meth* meth);
int DH_meth_assign_app_data(DH_meth* meth, void* app_data);
typedef int (*DH_generate_key_fn)(DH* dh);
typedef int (*DH_compute_key_fn)(unsigned char* key, const BIGNUM* pub_key, DH* dh);
/* Computes r = a^p mod m. Here p is the exponent and m the modulus, so p is not the prime of the
   DH object. With a = 5, p = 3 and m = 23, r is 125 mod 23 = 10. */
typedef int (*DH_bn_mod_exp_fn)(const DH* dh, BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m,
                                BN_CTX* ctx, BN_MONT_CTX* m_ctx);
typedef int (*DH_init_fn)(DH* dh);
/* The same function type as DH_init_fn, so exchanging the two compiles without complaint. */
typedef int (*DH_finish_fn)(DH* dh);
typedef int (*DH_generate_params_fn)(DH* dh, int prime_len, int generator, BN_GENCB* cb);
DH_generate_key_fn DH_meth_query_generate_key(const DH_meth* meth);
int DH_meth_assign_generate_key(DH_meth* meth, DH_generate_key_fn fn);
DH_compute_key_fn DH_meth_query_compute_key(const DH_meth* meth);
int DH_meth_assign_compute_key(DH_meth* meth, DH_compute_key_fn fn);
DH_bn_mod_exp_fn DH_meth_query_bn_mod_exp(const DH_meth* meth);
int DH_meth_assign_bn_mod_exp(DH_meth* meth, DH_bn_mod_exp_fn fn);
DH_init_fn DH_meth_query_init(const DH_meth* meth);
int DH_meth_assign_init(DH_meth* meth, DH_init_fn fn);
DH_finish_fn DH_meth_query_finish(const DH_meth* meth);
int DH_meth_assign_finish(DH_meth* meth, DH_finish_fn fn);
DH_generate_params_fn DH_meth_query_generate_params(const DH_meth* meth);
int DH_meth_assign_generate_params(DH_meth* meth, DH_generate_params_fn fn);

#ifdef __cplusplus
}
#endif

#endif
