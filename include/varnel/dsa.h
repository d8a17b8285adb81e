/* DSA (FIPS 186-4): the DSA object, its method table, signatures and their
 * DER form, key and parameter generation. */
#ifndef VARNEL_DSA_H
#define VARNEL_DSA_H

#include <stddef.h>

#include "varnel/bn.h"
#include "varnel/crypto.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A DSA object holds parameters and keys, a DSA_meth holds the functions that work on it, and a
   DSA_SIG holds the pair r and s of one signature. Signing yields a DSA_SIG, which the DER
   functions turn into bytes and back. */
typedef struct dsa_st DSA;
typedef struct dsa_meth_st DSA_meth;
typedef struct dsa_sig_st DSA_SIG;
struct engine_st;
struct bio_st;
struct dh_st;

/* Object flags. */
#define DSA_FLAG_CACHE_MONT_P 0x01
#define DSA_FLAG_FIPS_METHOD 0x0400

/* 10000 bits are 1250 bytes, the same upper limit as for DH. */
#define DSA_MAX_MODULUS_BITS 10000

/* Reasons of the DSA error library (10). */
#define DSA_R_MISSING_PARAMETERS 101
#define DSA_R_BAD_Q_VALUE 102
#define DSA_R_MODULUS_TOO_LARGE 103
#define DSA_R_DECODE_ERROR 104
#define DSA_R_PARAMETER_ENCODING_ERROR 105
/* A reason has meaning only together with its library number: 106 is an invalid digest type here,
   in library 10, but a BN error in the DH library, 5. */
#define DSA_R_INVALID_DIGEST_TYPE 106
#define DSA_R_NO_PARAMETERS_SET 107
#define DSA_R_BN_DECODE_ERROR 108
#define DSA_R_BN_ERROR 109
#define DSA_R_SEED_LEN_SMALL 110
#define DSA_R_MISSING_PRIVATE_KEY 111
#define DSA_R_INVALID_PARAMETERS 112
#define DSA_R_Q_NOT_PRIME 113
#define DSA_R_BAD_FFC_PARAMETERS 114
#define DSA_R_P_NOT_PRIME 115
/* The peer-key control of the DSA key method; the table gives it no text. */
#define DSA_R_PEER_KEY_NOT_SUPPORTED 150

/* Signatures. */
DSA_SIG* DSA_SIG_new(void);
void DSA_SIG_release(DSA_SIG* sig);
/* The DER form is a SEQUENCE of two INTEGERs. Its length varies from signature to signature,
   because leading zero bytes are dropped and one is added when the top bit is set. */
int DSA_SIG_to_der(const DSA_SIG* sig, unsigned char** out);
DSA_SIG* DSA_SIG_from_der(DSA_SIG** sig, const unsigned char** in, long length);
void DSA_SIG_peek_pair(const DSA_SIG* sig, const BIGNUM** r, const BIGNUM** s);
/* r comes before s, and both have the same type, so a swap compiles and yields a signature that
   does not verify. */
int DSA_SIG_attach_pair(DSA_SIG* sig, BIGNUM* r, BIGNUM* s);

/* The object. */
const DSA_meth* DSA_builtin_method(void);
void DSA_use_default_method(const DSA_meth* meth);
const DSA_meth* DSA_query_default_method(void);
int DSA_switch_method(DSA* dsa, const DSA_meth* meth);
DSA* DSA_create(void);
DSA* DSA_create_with_engine(struct engine_st* engine);
void DSA_release(DSA* dsa);
int DSA_retain(DSA* dsa);
int DSA_query_size(const DSA* dsa);
int DSA_query_bits(const DSA* dsa);
int DSA_query_security_bits(const DSA* dsa);
int DSA_store_ex_data(DSA* dsa, int index, void* value);
void* DSA_fetch_ex_data(const DSA* dsa, int index);
/* DSA uses at most as many leading bits of the digest as q has: with a 224-bit q, the first 28
   bytes of a 32-byte digest count. */
DSA_SIG* DSA_sign_digest(const unsigned char* dgst, int dlen, DSA* dsa);  /* CT: lengths only */
int DSA_verify_digest(const unsigned char* dgst, int dgst_len, const DSA_SIG* sig, DSA* dsa);
/* Prepares k^-1 mod q and r = (g^k mod p) mod q for a random k. With p = 23, q = 11, g = 2 and k =
   3, r is 8 and the inverse is 4, as 3*4 = 12 = 1 mod 11. A pair may serve one signature only,
   since two signatures made with the same k reveal the private key. */
int DSA_prepare_nonce(DSA* dsa, BN_CTX* ctx, BIGNUM** kinvp, BIGNUM** rp);
/* sig comes without a capacity, so it must be large enough beforehand. For a 256-bit q, each
   INTEGER takes up to 35 bytes and the SEQUENCE header 2, which makes 72. */
int DSA_sign_to_der(int type, const unsigned char* dgst, int dlen, unsigned char* sig, unsigned int* siglen,
                    DSA* dsa);
int DSA_verify_der(int type, const unsigned char* dgst, int dgst_len, const unsigned char* sigbuf, int siglen,
                   DSA* dsa);
DSA* DSA_make_parameters_cb(int bits, const unsigned char* seed, int seed_len, int* counter_ret,
                            unsigned long* h_ret, void (*callback)(int, int, void*), void* cb_arg);
/* Fills an existing object, where DSA_make_parameters_cb returns one. The seed and the counter let
   others repeat the generation of p and q, and h gives g = h^((p-1)/q) mod p: for p = 23, q = 11
   and h = 5, g is 25 mod 23 = 2. */
int DSA_make_parameters(DSA* dsa, int bits, const unsigned char* seed, int seed_len, int* counter_ret,
                        unsigned long* h_ret, BN_GENCB* cb);
/* The public key is g^x mod p, so p, q and g must be in place first. With p = 23, g = 2 and x = 7
   it is 128 mod 23 = 13. */
int DSA_make_key(DSA* dsa);
/* Possible because DSA parameters p, q and g have the shape of X9.42 DH parameters. The result is
   a DH object, so it is released with DH_release and not with DSA_release. */
struct dh_st* DSA_convert_to_DH(const DSA* dsa);
void DSA_peek_pqg(const DSA* dsa, const BIGNUM** p, const BIGNUM** q, const BIGNUM** g);
int DSA_attach_pqg(DSA* dsa, BIGNUM* p, BIGNUM* q, BIGNUM* g);
void DSA_peek_key_pair(const DSA* dsa, const BIGNUM** pub, const BIGNUM** priv);
int DSA_attach_key_pair(DSA* dsa, BIGNUM* pub, BIGNUM* priv);
const BIGNUM* DSA_peek_p(const DSA* dsa);
const BIGNUM* DSA_peek_q(const DSA* dsa);
const BIGNUM* DSA_peek_g(const DSA* dsa);
const BIGNUM* DSA_peek_pub(const DSA* dsa);
const BIGNUM* DSA_peek_priv(const DSA* dsa);
void DSA_drop_flags(DSA* dsa, int flags);
int DSA_has_flags(const DSA* dsa, int flags);
void DSA_raise_flags(DSA* dsa, int flags);
const DSA_meth* DSA_peek_method(const DSA* dsa);
struct engine_st* DSA_peek_engine(DSA* dsa);

/* DER forms of keys and parameters. */
DSA* DSA_public_key_decode_der(DSA** dsa, const unsigned char** in, long length);
DSA* DSA_private_key_decode_der(DSA** dsa, const unsigned char** in, long length);
/* The parameters stand in the order p, q, g in DER, unlike the X9.42 DH form, which puts g before
   q. */
DSA* DSA_params_decode_der(DSA** dsa, const unsigned char** in, long length);
int DSA_public_key_encode_der(const DSA* dsa, unsigned char** out);
int DSA_private_key_encode_der(const DSA* dsa, unsigned char** out);
int DSA_params_encode_der(const DSA* dsa, unsigned char** out);
DSA* DSA_params_duplicate(const DSA* dsa);

/* The key's text form: its parameters at indent 4, or its private view
 * (without a private value, what the key holds) at the given indent. */
int DSA_print_params_bio(struct bio_st* bp, const DSA* dsa);
int DSA_print_bio(struct bio_st* bp, const DSA* dsa, int indent);

/* Method tables. */
typedef DSA_SIG* (*DSA_sign_fn)(const unsigned char* dgst, int dlen, DSA* dsa);
/* Has the signature of DSA_prepare_nonce, so a replacement must fill both output pointers. */
typedef int (*DSA_sign_setup_fn)(DSA* dsa, BN_CTX* ctx, BIGNUM** kinvp, BIGNUM** rp);
typedef int (*DSA_verify_fn)(const unsigned char* dgst, int dgst_len, const DSA_SIG* sig, DSA* dsa);
/* Computes rr = a1^p1 * a2^p2 mod m, the double power that verification needs; p1 and p2 are
   exponents and m is the modulus. For g = 2, public key 13 and m = 23, the exponents 8 and 4 give
   3 * 18 = 54 mod 23 = 8. */
typedef int (*DSA_mod_exp_fn)(DSA* dsa, BIGNUM* rr, const BIGNUM* a1, const BIGNUM* p1, const BIGNUM* a2,
                              const BIGNUM* p2, const BIGNUM* m, BN_CTX* ctx, BN_MONT_CTX* in_mont);
typedef int (*DSA_bn_mod_exp_fn)(DSA* dsa, BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m,
                                 BN_CTX* ctx, BN_MONT_CTX* m_ctx);
typedef int (*DSA_init_fn)(DSA* dsa);
typedef int (*DSA_finish_fn)(DSA* dsa);
/* Takes the same arguments in the same order as DSA_make_parameters. */
typedef int (*DSA_paramgen_fn)(DSA* dsa, int bits, const unsigned char* seed, int seed_len, int* counter_ret,
                               unsigned long* h_ret, BN_GENCB* cb);
/* The init, finish and key generation functions share one type, so the compiler cannot tell when
   one is assigned in place of another. */
typedef int (*DSA_keygen_fn)(DSA* dsa);
DSA_meth* DSA_meth_new(const char* name, int flags);
/* The built-in table is const, so changing a function starts from a copy made here. */
DSA_meth* DSA_meth_dup(const DSA_meth* meth);
void DSA_meth_release(DSA_meth* meth);
const char* DSA_meth_peek_name(const DSA_meth* meth);
int DSA_meth_set1_name(DSA_meth* meth, const char* name);
int DSA_meth_query_flags(const DSA_meth* meth);
int DSA_meth_assign_flags(DSA_meth* meth, int flags);
void* DSA_meth_peek_app_data(const DSA_meth* meth);
int DSA_meth_assign_app_data(DSA_meth* meth, void* app_data);
DSA_sign_fn DSA_meth_query_sign(const DSA_meth* meth);
/* Query the present function before assigning a new one if the replacement has to call on to it,
   as the table holds one pointer per operation. */
int DSA_meth_assign_sign(DSA_meth* meth, DSA_sign_fn fn);
DSA_sign_setup_fn DSA_meth_query_sign_setup(const DSA_meth* meth);
int DSA_meth_assign_sign_setup(DSA_meth* meth, DSA_sign_setup_fn fn);
DSA_verify_fn DSA_meth_query_verify(const DSA_meth* meth);
int DSA_meth_assign_verify(DSA_meth* meth, DSA_verify_fn fn);
DSA_mod_exp_fn DSA_meth_query_mod_exp(const DSA_meth* meth);
int DSA_meth_assign_mod_exp(DSA_meth* meth, DSA_mod_exp_fn fn);
DSA_bn_mod_exp_fn DSA_meth_query_bn_mod_exp(const DSA_meth* meth);
int DSA_meth_assign_bn_mod_exp(DSA_meth* meth, DSA_bn_mod_exp_fn fn);
DSA_init_fn DSA_meth_query_init(const DSA_meth* meth);
int DSA_meth_assign_init(DSA_meth* meth, DSA_init_fn fn);
DSA_finish_fn DSA_meth_query_finish(const DSA_meth* meth);
int DSA_meth_assign_finish(DSA_meth* meth, DSA_finish_fn fn);
DSA_paramgen_fn DSA_meth_query_paramgen(const DSA_meth* meth);
int DSA_meth_assign_paramgen(DSA_meth* meth, DSA_paramgen_fn fn);
DSA_keygen_fn DSA_meth_query_keygen(const DSA_meth* meth);
int DSA_meth_assign_keygen(DSA_meth* meth, DSA_keygen_fn fn);

#ifdef __cplusplus
}
#endif

#endif
