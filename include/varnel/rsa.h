/* RSA keys, their method tables, the raw operations and the padding
 * schemes. Byte strings are big-endian; k is the modulus length in bytes.
 * Operations return the number of bytes written or -1; encoders 1 or 0. */
#ifndef VARNEL_RSA_H
#define VARNEL_RSA_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/bn.h"
#include "varnel/crypto.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Keys and method tables are opaque here and passed by pointer, so their layout can change without
   recompiling callers. A key is created, filled by the setters or by a generator, then handed to
   the raw operations, which run through its method table; replacing slots in that table changes
   the arithmetic and leaves callers alone. The padding functions work on plain byte buffers, so a
   block can be built separately and then run with RSA_NO_PADDING. Results differ by group: byte
   counts or -1 from raw operations and checkers, 1 or 0 from encoders. */
typedef struct rsa_st RSA;
typedef struct rsa_meth_st RSA_meth;
/* The struct is completed in rsa_asn1.h, which includes this header; code that reads its fields
   needs that header as well. */
typedef struct rsa_pss_params_st RSA_PSS_PARAMS;
typedef struct engine_st ENGINE;
typedef struct evp_md_st EVP_MD;

/* Padding modes. PSS (6) is encoded by the caller and run with mode 3. */
#define RSA_PKCS1_PADDING 1
#define RSA_NO_PADDING 3
#define RSA_PKCS1_OAEP_PADDING 4
#define RSA_X931_PADDING 5
#define RSA_PKCS1_PSS_PADDING 6

/* PSS salt lengths with a meaning of their own. */
#define RSA_PSS_SALTLEN_DIGEST (-1)
#define RSA_PSS_SALTLEN_AUTO (-2)
/* The special lengths are negative so that they can share the int sLen argument with real byte
   counts: 20 means twenty bytes, -1 a rule. They must be resolved before any conversion to size_t,
   where -1 becomes the largest value. */
#define RSA_PSS_SALTLEN_MAX (-3)

/* Key and method flags. */
#define RSA_METHOD_SKIP_COMPARE 0x0001
#define RSA_KEEP_MONT_N 0x0002
#define RSA_KEEP_MONT_PQ 0x0004
#define RSA_BLINDING_ON 0x0008
#define RSA_PRIVATE_BY_CRT_SLOT 0x0020
/* Blinding has two separate bits, 0x0008 for on and 0x0080 for off, so a key with neither bit set
   is distinct from one where blinding was switched off. */
#define RSA_BLINDING_OFF 0x0080
#define RSA_METHOD_ONLY_FLAG 0x0400
/* Bits 12 to 15 hold one number, not four flags, so mask first and then compare. Flags of 0x1006
   give 0x1006 & 0xF000 = 0x1000, the PSS kind, with both KEEP_MONT bits beside it; testing the
   0x1000 bit alone would also match a kind of 0x3000. */
#define RSA_KIND_MASK 0xF000
#define RSA_KIND_PSS 0x1000

/* Reasons of the RSA library (4). */
#define RSA_R_ALGORITHM_MISMATCH 100
#define RSA_R_BAD_E_VALUE 101
#define RSA_R_BAD_FIXED_HEADER_DECRYPT 102
#define RSA_R_BAD_PAD_BYTE_COUNT 103
#define RSA_R_BAD_SIGNATURE 104
#define RSA_R_MODULUS_TOO_LARGE 105
#define RSA_R_BLOCK_TYPE_IS_NOT_01 106
#define RSA_R_BLOCK_TYPE_IS_NOT_02 107
#define RSA_R_DATA_GREATER_THAN_MOD_LEN 108
#define RSA_R_DATA_TOO_LARGE 109
#define RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE 110
#define RSA_R_DATA_TOO_SMALL 111
#define RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY 112
#define RSA_R_NULL_BEFORE_BLOCK_MISSING 113
#define RSA_R_PADDING_CHECK_FAILED 114
#define RSA_R_SSLV3_ROLLBACK_ATTACK 115
#define RSA_R_THE_ASN1_OBJECT_IDENTIFIER_IS_NOT_KNOWN_FOR_THIS_MD 116
#define RSA_R_UNKNOWN_ALGORITHM_TYPE 117
#define RSA_R_UNKNOWN_PADDING_TYPE 118
#define RSA_R_WRONG_SIGNATURE_LENGTH 119
#define RSA_R_KEY_SIZE_TOO_SMALL 120
#define RSA_R_OAEP_DECODING_ERROR 121
#define RSA_R_DATA_TOO_SMALL_FOR_KEY_SIZE 122
#define RSA_R_D_E_NOT_CONGRUENT_TO_1 123
#define RSA_R_DMP1_NOT_CONGRUENT_TO_D 124
#define RSA_R_DMQ1_NOT_CONGRUENT_TO_D 125
#define RSA_R_IQMP_NOT_INVERSE_OF_Q 126
#define RSA_R_N_DOES_NOT_EQUAL_P_Q 127
#define RSA_R_P_NOT_PRIME 128
#define RSA_R_Q_NOT_PRIME 129
#define RSA_R_RSA_OPERATIONS_NOT_SUPPORTED 130
#define RSA_R_INVALID_MESSAGE_LENGTH 131
#define RSA_R_DATA_TOO_LARGE_FOR_MODULUS 132
#define RSA_R_FIRST_OCTET_INVALID 133
#define RSA_R_LAST_OCTET_INVALID 134
#define RSA_R_SLEN_RECOVERY_FAILED 135
#define RSA_R_SLEN_CHECK_FAILED 136
#define RSA_R_INVALID_HEADER 137
#define RSA_R_INVALID_PADDING 138
#define RSA_R_INVALID_TRAILER 139
#define RSA_R_NO_PUBLIC_EXPONENT 140
#define RSA_R_INVALID_PADDING_MODE 141
#define RSA_R_INVALID_X931_DIGEST 142
#define RSA_R_INVALID_DIGEST_LENGTH 143
#define RSA_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE 144
#define RSA_R_DIGEST_NOT_ALLOWED 145
#define RSA_R_INVALID_PSS_SALTLEN 146
#define RSA_R_VALUE_MISSING 147
#define RSA_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE 148
#define RSA_R_INVALID_PSS_PARAMETERS 149
#define RSA_R_INVALID_SALT_LENGTH 150
#define RSA_R_UNKNOWN_MASK_DIGEST 151
#define RSA_R_MGF1_DIGEST_NOT_ALLOWED 152
#define RSA_R_UNSUPPORTED_MASK_ALGORITHM 153
#define RSA_R_UNSUPPORTED_MASK_PARAMETER 154
#define RSA_R_UNSUPPORTED_SIGNATURE_TYPE 155
#define RSA_R_INVALID_MGF1_MD 156
#define RSA_R_INVALID_DIGEST 157
#define RSA_R_DIGEST_DOES_NOT_MATCH 158
#define RSA_R_PKCS_DECODING_ERROR 159
#define RSA_R_INVALID_LABEL 160
#define RSA_R_INVALID_OAEP_PARAMETERS 161
#define RSA_R_UNSUPPORTED_ENCRYPTION_TYPE 162
#define RSA_R_UNSUPPORTED_LABEL_SOURCE 163
#define RSA_R_PSS_SALTLEN_TOO_SMALL 164
#define RSA_R_KEY_PRIME_NUM_INVALID 165
#define RSA_R_UNKNOWN_DIGEST 166
#define RSA_R_INVALID_MULTI_PRIME_KEY 167
#define RSA_R_MP_COEFFICIENT_NOT_INVERSE_OF_R 168
#define RSA_R_MP_EXPONENT_NOT_CONGRUENT_TO_D 169
#define RSA_R_MP_R_NOT_PRIME 170
#define RSA_R_INVALID_KEYPAIR 171
#define RSA_R_N_DOES_NOT_EQUAL_PRODUCT_OF_PRIMES 172
#define RSA_R_INVALID_KEY_LENGTH 173
#define RSA_R_INVALID_MODULUS 174
#define RSA_R_INVALID_REQUEST 175
#define RSA_R_INVALID_STRENGTH 176
#define RSA_R_PAIRWISE_TEST_FAILURE 177
#define RSA_R_PUB_EXPONENT_OUT_OF_RANGE 178
#define RSA_R_MISSING_PRIVATE_KEY 179
#define RSA_R_RANDOMNESS_SOURCE_STRENGTH_INSUFFICIENT 180
/* Reasons run from 100 to 181 without a gap, so the next free one is 182. Callers compile these
   numbers in, so renumbering an entry would make old binaries misread it. */
#define RSA_R_INVALID_LENGTH 181

/* Method slots. */
typedef int (*RSA_op_fn)(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding);
/* Gets the whole key instead of an exponent and a modulus, so an implementation takes the factors
   and CRT values from rsa itself. */
typedef int (*RSA_crt_exp_fn)(BIGNUM* r0, const BIGNUM* i, RSA* rsa, BN_CTX* ctx);
/* Computes a to the power p modulo m. Here p is the exponent, not the key's prime of the same
   letter. */
typedef int (*RSA_bn_exp_fn)(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx,
                             BN_MONT_CTX* mont);
typedef int (*RSA_hook_fn)(RSA* rsa);
/* There is no capacity argument for sigret: the buffer must already hold k bytes, and the length
   used comes back through siglen. */
typedef int (*RSA_sign_fn)(int type, const unsigned char* m, unsigned int m_length, unsigned char* sigret,
                           unsigned int* siglen, const RSA* rsa);
typedef int (*RSA_verify_fn)(int dtype, const unsigned char* m, unsigned int m_length, const unsigned char* sigbuf,
                             unsigned int siglen, const RSA* rsa);
typedef int (*RSA_keygen_fn)(RSA* rsa, int bits, BIGNUM* e, BN_GENCB* cb);
typedef int (*RSA_mp_keygen_fn)(RSA* rsa, int bits, int primes, BIGNUM* e, BN_GENCB* cb);

/* Keys. */
RSA* RSA_create(void);
RSA* RSA_new_for_engine(ENGINE* engine);
void RSA_release(RSA* rsa);
/* Gives back a status and no new pointer, so the holders share one key object, and a setter called
   by one changes the key for the others. */
int RSA_retain(RSA* rsa);
int RSA_query_bits(const RSA* rsa);
/* This is k, the bit length rounded up to whole bytes: 2048 bits give 256, and 1025 bits give 129.
   Output buffers of the raw operations and of RSA_sign are sized from it. */
int RSA_query_modulus_bytes(const RSA* rsa);
int RSA_query_security_bits(const RSA* rsa);
const RSA_meth* RSA_query_method(const RSA* rsa);
int RSA_assign_method(RSA* rsa, const RSA_meth* meth);
int RSA_query_method_flags(const RSA* rsa);
/* The setters take ownership; NULL keeps the current value. */
int RSA_assign_key_triple(RSA* rsa, BIGNUM* n, BIGNUM* e, BIGNUM* d);
int RSA_assign_factors(RSA* rsa, BIGNUM* p, BIGNUM* q);
/* The values are dmp1 = d mod (p - 1), dmq1 = d mod (q - 1) and iqmp = the inverse of q mod p.
   With p = 11, q = 3 and d = 7 they are 7, 1 and 4, since 3 * 4 = 12 leaves 1 mod 11. They depend
   on which prime is p, so swapping the factors means recomputing them. */
int RSA_assign_crt_params(RSA* rsa, BIGNUM* dmp1, BIGNUM* dmq1, BIGNUM* iqmp);
/* The numbers handed out still belong to the key: do not free them, and do not keep them past a
   setter call or the key's release. */
void RSA_peek_key_triple(const RSA* rsa, const BIGNUM** n, const BIGNUM** e, const BIGNUM** d);
void RSA_peek_factors(const RSA* rsa, const BIGNUM** p, const BIGNUM** q);
void RSA_peek_crt_params(const RSA* rsa, const BIGNUM** dmp1, const BIGNUM** dmq1, const BIGNUM** iqmp);
const BIGNUM* RSA_peek_n(const RSA* rsa);
const BIGNUM* RSA_peek_e(const RSA* rsa);
const BIGNUM* RSA_peek_d(const RSA* rsa);
const BIGNUM* RSA_peek_p(const RSA* rsa);
const BIGNUM* RSA_peek_q(const RSA* rsa);
const BIGNUM* RSA_peek_dmp1(const RSA* rsa);
const BIGNUM* RSA_peek_dmq1(const RSA* rsa);
const BIGNUM* RSA_peek_iqmp(const RSA* rsa);
/* The three arrays run in parallel, count entries each, and describe the primes after p and q:
   entry 0 is the third prime with its exponent and coefficient. A four-prime key passes a count of
   2. */
int RSA_assign_extra_primes(RSA* rsa, BIGNUM* primes[], BIGNUM* exps[], BIGNUM* coeffs[], int count);
int RSA_count_extra_primes(const RSA* rsa);
/* No capacity is passed, so size the array from RSA_count_extra_primes first. */
int RSA_peek_extra_primes(const RSA* rsa, const BIGNUM* primes[]);
int RSA_peek_extra_crt_params(const RSA* rsa, const BIGNUM* exps[], const BIGNUM* coeffs[]);
const RSA_PSS_PARAMS* RSA_peek_pss_params(const RSA* rsa);
void RSA_clear_flag_bits(RSA* rsa, int bits);
int RSA_query_flag_bits(const RSA* rsa, int bits);
void RSA_raise_flag_bits(RSA* rsa, int bits);
int RSA_query_version(const RSA* rsa);
ENGINE* RSA_peek_engine(const RSA* rsa);
int RSA_assign_ex_data(RSA* rsa, int index, void* value);
void* RSA_query_ex_data(const RSA* rsa, int index);

/* Method tables. */
RSA_meth* RSA_meth_new(const char* name, int flags);
void RSA_meth_release(RSA_meth* meth);
/* The built-in table is const, so a custom method starts as a copy of it: duplicate, replace the
   slots that differ, then give the copy to RSA_assign_method. */
RSA_meth* RSA_meth_dup(const RSA_meth* meth);
const char* RSA_meth_query_name(const RSA_meth* meth);
int RSA_meth_set1_name(RSA_meth* meth, const char* name);
int RSA_meth_query_flags(const RSA_meth* meth);
int RSA_meth_assign_flags(RSA_meth* meth, int flags);
void* RSA_meth_query_app_data(const RSA_meth* meth);
int RSA_meth_assign_app_data(RSA_meth* meth, void* app_data);
RSA_op_fn RSA_meth_query_pub_enc(const RSA_meth* meth);
int RSA_meth_assign_pub_enc(RSA_meth* meth, RSA_op_fn fn);
RSA_op_fn RSA_meth_query_pub_dec(const RSA_meth* meth);
int RSA_meth_assign_pub_dec(RSA_meth* meth, RSA_op_fn fn);
RSA_op_fn RSA_meth_query_priv_enc(const RSA_meth* meth);
int RSA_meth_assign_priv_enc(RSA_meth* meth, RSA_op_fn fn);
RSA_op_fn RSA_meth_query_priv_dec(const RSA_meth* meth);
int RSA_meth_assign_priv_dec(RSA_meth* meth, RSA_op_fn fn);
RSA_crt_exp_fn RSA_meth_query_crt_exp(const RSA_meth* meth);
int RSA_meth_assign_crt_exp(RSA_meth* meth, RSA_crt_exp_fn fn);
RSA_bn_exp_fn RSA_meth_query_bn_exp(const RSA_meth* meth);
int RSA_meth_assign_bn_exp(RSA_meth* meth, RSA_bn_exp_fn fn);
RSA_hook_fn RSA_meth_query_init(const RSA_meth* meth);
int RSA_meth_assign_init(RSA_meth* meth, RSA_hook_fn fn);
RSA_hook_fn RSA_meth_query_finish(const RSA_meth* meth);
int RSA_meth_assign_finish(RSA_meth* meth, RSA_hook_fn fn);
RSA_sign_fn RSA_meth_query_sign(const RSA_meth* meth);
int RSA_meth_assign_sign(RSA_meth* meth, RSA_sign_fn fn);
RSA_verify_fn RSA_meth_query_verify(const RSA_meth* meth);
int RSA_meth_assign_verify(RSA_meth* meth, RSA_verify_fn fn);
RSA_keygen_fn RSA_meth_query_keygen(const RSA_meth* meth);
int RSA_meth_assign_keygen(RSA_meth* meth, RSA_keygen_fn fn);
RSA_mp_keygen_fn RSA_meth_query_multi_prime_keygen(const RSA_meth* meth);
int RSA_meth_assign_multi_prime_keygen(RSA_meth* meth, RSA_mp_keygen_fn fn);

/* The built-in method and the default for new keys. */
const RSA_meth* RSA_builtin_method(void);
const RSA_meth* RSA_default_method_get(void);
/* There is no context argument, so the default is shared by the whole process; set it before
   creating the keys that should use it. */
void RSA_default_method_set(const RSA_meth* meth);
const RSA_meth* RSA_empty_method(void);

/* The raw operations through the key's method; `to` holds k bytes. */
int RSA_encrypt_with_public(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding);
/* The signing direction: it applies the private exponent, and RSA_decrypt_with_public undoes it
   with the public one. */
int RSA_encrypt_with_private(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding);
int RSA_decrypt_with_public(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding);
int RSA_decrypt_with_private(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding);

/* PKCS#1 v1.5 signatures over a digest of the given NID (MD5-SHA1, 114,
 * signs its 36 bytes bare); sigret holds k bytes. 1 or 0. */
int RSA_sign(int type, const unsigned char* m, unsigned int m_len, unsigned char* sigret, unsigned int* siglen,
             RSA* rsa);
int RSA_verify_signature(int type, const unsigned char* m, unsigned int m_len, const unsigned char* sigbuf,
                         unsigned int siglen, RSA* rsa);
/* The old form: m as a bare OCTET STRING; type is ignored. */
int RSA_sign_ASN1_OCTET_STRING(int type, const unsigned char* m, unsigned int m_len, unsigned char* sigret,
                               unsigned int* siglen, RSA* rsa);
int RSA_verify_ASN1_OCTET_STRING(int type, const unsigned char* m, unsigned int m_len,
                                 const unsigned char* sigbuf, unsigned int siglen, RSA* rsa);

/* The full key check: every failed property raises its reason. 1 valid,
 * 0 invalid, -1 when the check could not run. */
int RSA_validate_key(const RSA* rsa);
/* Compare the result with 1: used as a plain truth value, the -1 of a check that could not run
   would count as valid. */
int RSA_validate_key_cb(const RSA* rsa, BN_GENCB* cb);

/* Key generation. A failed generation leaves the key as it was. Without
 * e the key gets 65537. */
int RSA_generate_keypair(RSA* rsa, int bits, BIGNUM* e, BN_GENCB* cb);
int rsa_multiprime_keygen(RSA* rsa, int bits, int primes, BIGNUM* e, BN_GENCB* cb);
/* The exponent is limited to 32 bits here; a larger one needs RSA_generate_keypair, which takes a
   BIGNUM. */
RSA* RSA_generate_key_with_callback(int bits, uint32_t e_value, void (*callback)(int, int, void*), void* arg);
/* X9.31: p from Xp and Xp1, Xp2 (p1, p2 receive the auxiliary primes),
 * the same for q; 2 when p or q is still missing. */
int RSA_X931_derive_key(RSA* rsa, BIGNUM* p1, BIGNUM* p2, BIGNUM* q1, BIGNUM* q2, const BIGNUM* Xp1,
                        const BIGNUM* Xp2, const BIGNUM* Xp, const BIGNUM* Xq1, const BIGNUM* Xq2, const BIGNUM* Xq,
                        const BIGNUM* e, BN_GENCB* cb);
int RSA_X931_generate_key(RSA* rsa, int bits, const BIGNUM* e, BN_GENCB* cb);

/* Blinding of private operations. */
BN_BLINDING* RSA_setup_blinding(RSA* rsa, BN_CTX* ctx);
/* Blinding multiplies the input by r^e and the result by the inverse of r, so the private
   exponentiation sees a randomised number. With n = 33, e = 3, d = 7 and r = 2, input 4 becomes 4
   * 8 = 32; 32^7 mod 33 is 32, and 32 * 17 mod 33 = 16, the same as 4^7 mod 33. */
int RSA_enable_blinding(RSA* rsa, BN_CTX* ctx);
void RSA_disable_blinding(RSA* rsa);

/* Padding. Checkers return the message length or -1. The type 2 and OAEP
 * checkers run in time independent of the block's contents; only mode 7
 * (the TLS premaster check, internal) is safe against padding oracles. */
int RSA_padding_add_PKCS1_type_1(unsigned char* to, int tlen, const unsigned char* from, int flen);
/* A length of 0 is a valid empty message, so test checkers for a negative result, not for zero as
   with the encoders. */
int RSA_padding_check_PKCS1_type_1(unsigned char* to, int tlen, const unsigned char* from, int flen, int num);
/* The block is 00 02, at least eight non-zero random bytes, 00, then the message, so flen is at
   most tlen - 11: 245 bytes for a 2048-bit key. */
int RSA_pad_PKCS1_type_2(unsigned char* to, int tlen, const unsigned char* from, int flen);
int RSA_padding_check_PKCS1_type_2(unsigned char* to, int tlen, const unsigned char* from, int flen, int num);
int RSA_padding_add_none(unsigned char* to, int tlen, const unsigned char* from, int flen);
int RSA_padding_check_none(unsigned char* to, int tlen, const unsigned char* from, int flen, int num);
/* Hashes the seed followed by a four-byte counter from 0 upward, joins the digests and cuts the
   result to len. With SHA-1 and len 107, six digests make 120 bytes and the last 13 are dropped. */
int RSA_mgf1_generate(unsigned char* mask, long len, const unsigned char* seed, long seedlen, const EVP_MD* dgst);
/* Two digest lengths and two bytes are overhead: with k = 256 and SHA-256 the message is at most
   256 - 64 - 2 = 190 bytes. The label enters only as a hash, so the checker must be given the same
   label and digests. */
int RSA_pad_OAEP_mgf1(unsigned char* to, int tlen, const unsigned char* from, int flen, const unsigned char* label,
                      int labellen, const EVP_MD* md, const EVP_MD* mgf1md);
int RSA_pad_OAEP(unsigned char* to, int tlen, const unsigned char* from, int flen, const unsigned char* label,
                 int labellen);
int RSA_padding_check_PKCS1_OAEP_mgf1(unsigned char* to, int tlen, const unsigned char* from, int flen, int num,
                                      const unsigned char* label, int labellen, const EVP_MD* md,
                                      const EVP_MD* mgf1md);
int RSA_unpad_OAEP(unsigned char* to, int tlen, const unsigned char* from, int flen, int num,
                   const unsigned char* label, int labellen);
/* The key is needed for its bit length, as PSS encodes into one bit less than the modulus. A
   1025-bit key has a 128-byte encoding inside k = 129 bytes, hence a leading zero byte. With 2048
   bits and SHA-256 the longest salt is 256 - 32 - 2 = 222 bytes. */
int RSA_padding_add_PKCS1_PSS_mgf1(RSA* rsa, unsigned char* EM, const unsigned char* mHash, const EVP_MD* md,
                                   const EVP_MD* mgf1md, int sLen);
int RSA_pad_PSS_block(RSA* rsa, unsigned char* EM, const unsigned char* mHash, const EVP_MD* md, int sLen);
/* EM is the k-byte output of RSA_decrypt_with_public run with RSA_NO_PADDING. mHash has no length
   argument, so it must hold exactly one digest of md. */
int RSA_verify_PKCS1_PSS_mgf1(RSA* rsa, const unsigned char* mHash, const EVP_MD* md, const EVP_MD* mgf1md,
                              const unsigned char* EM, int sLen);
int RSA_verify_PSS_block(RSA* rsa, const unsigned char* mHash, const EVP_MD* md, const unsigned char* EM, int sLen);
int RSA_padding_add_X931(unsigned char* to, int tlen, const unsigned char* from, int flen);
int RSA_padding_check_X931(unsigned char* to, int tlen, const unsigned char* from, int flen, int num);
/* X9.31 names the digest in the byte just before the closing 0xCC of the block; this maps a digest
   NID to that byte. */
int RSA_X931_hash_code(int nid);

#ifdef __cplusplus
}
#endif

#endif
