/* RSA internals shared with the key managers, the ASN.1 methods and the
 * TLS key exchange. */
#ifndef TAMZEL_INTERNAL_RSA_H
#define TAMZEL_INTERNAL_RSA_H

#include "varnel/param_build.h"
#include "varnel/rsa.h"
#include "varnel/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

/* PSS restrictions of an RSA-PSS key; all zero means none. */
typedef struct rsa_pss_settings_st {
    int32_t hash_nid;
    int32_t maskgen_nid;
    int32_t mgf1_hash_nid;
    int32_t saltlen;
    int32_t trailer;
} RSA_PSS_SETTINGS;

typedef struct rsa_prime_info_st RSA_PRIME_INFO;

RSA* rsa_new_intern(ENGINE* engine, VARL_LIBRARY_CONTEXT* libctx);
RSA* varl_rsa_new_in_context(VARL_LIBRARY_CONTEXT* libctx);
VARL_LIBRARY_CONTEXT* varl_rsa_query_libctx(const RSA* rsa);
void varl_rsa_assign_libctx(RSA* rsa, VARL_LIBRARY_CONTEXT* libctx);
/* Incremented by every setter; the key object compares it. */
int varl_rsa_change_count(const RSA* rsa);
/* The RSA key of a PKCS#8 record (rsaEncryption or RSASSA-PSS, its kind
 * from the algorithm), or NULL with "RSA lib" or the parameter error. */
RSA* varl_rsa_key_from_pkcs8(const struct pkcs8_priv_key_info_st* p8);

RSA_PSS_SETTINGS* varl_rsa_peek_pss_settings(RSA* rsa);
/* Frees the key's PSS parameters and keeps `params` (ownership taken); 1. */
int varl_rsa_assign_pss_params(RSA* rsa, RSA_PSS_PARAMS* params);
int varl_rsa_set0_all_params(RSA* rsa, VARNEL_PTR_STACK* primes, VARNEL_PTR_STACK* exps, VARNEL_PTR_STACK* coeffs);
int varl_rsa_collect_params(const RSA* rsa, VARNEL_PTR_STACK* primes, VARNEL_PTR_STACK* exps,
                            VARNEL_PTR_STACK* coeffs);
RSA_PRIME_INFO* varl_rsa_multip_info_new(void);
void varl_rsa_prime_info_release(RSA_PRIME_INFO* info);
void varl_rsa_prime_info_discard(RSA_PRIME_INFO* info);
int varl_rsa_extra_prime_products(RSA* rsa);
int varl_rsa_max_primes_for_bits(int bits);
uint16_t varl_ifc_ffc_security_bits(int bits);

int varl_rsa_pss_settings_init_default(RSA_PSS_SETTINGS* s);
int varl_rsa_pss_settings_copy(RSA_PSS_SETTINGS* to, const RSA_PSS_SETTINGS* from);
int varl_rsa_pss_settings_set_hash(RSA_PSS_SETTINGS* s, int nid);
int varl_rsa_pss_settings_set_maskgen(RSA_PSS_SETTINGS* s, int nid);
int varl_rsa_pss_settings_set_mgf1_hash(RSA_PSS_SETTINGS* s, int nid);
int varl_rsa_pss_settings_set_saltlen(RSA_PSS_SETTINGS* s, int saltlen);
int varl_rsa_pss_settings_set_trailer(RSA_PSS_SETTINGS* s, int trailer);
int varl_rsa_pss_settings_hash(const RSA_PSS_SETTINGS* s);
int varl_rsa_pss_settings_maskgen(const RSA_PSS_SETTINGS* s);
int varl_rsa_pss_settings_mgf1_hash(const RSA_PSS_SETTINGS* s);
int varl_rsa_pss_settings_saltlen(const RSA_PSS_SETTINGS* s);
int varl_rsa_pss_settings_trailer(const RSA_PSS_SETTINGS* s);
int varl_rsa_pss_settings_empty(const RSA_PSS_SETTINGS* s);

/* PKCS#1 v1.5 verification; with rm (64 bytes, 36 for MD5-SHA1) the digest
 * in the signature is written there and m is not read. */
int varl_rsa_verify(int type, const unsigned char* m, unsigned int m_len, unsigned char* rm, size_t* rm_len,
                    const unsigned char* sigbuf, size_t siglen, RSA* rsa);

/* Key values and PSS restrictions to and from parameter arrays: into a
 * builder, or into the records an existing array has. */
int varl_rsa_values_to_data(const RSA* rsa, VARL_PARAM_BLD* bld, VARL_PARAM* params, int include_private);
int varl_rsa_values_from_data(RSA* rsa, const VARL_PARAM* params, int include_private);
int varl_rsa_pss_settings_to_data(const RSA_PSS_SETTINGS* s, VARL_PARAM_BLD* bld, VARL_PARAM* params);
int varl_rsa_pss_settings_from_data(RSA_PSS_SETTINGS* s, int* defaults_set, const VARL_PARAM* params,
                                    VARL_LIBRARY_CONTEXT* libctx);
/* A copy of the values selected (1 private, 2 public); NULL for a key with
 * an engine or a method of its own. */
RSA* varl_rsa_dup(const RSA* rsa, int selection);
int varl_rsa_uses_foreign_method(const RSA* rsa);
int varl_rsa_scheme_digest_nid(const EVP_MD* md);
const char* varl_rsa_scheme_digest_name(int nid);
const char* varl_rsa_scheme_mgf_name(int nid);
int varl_rsa_scheme_digest_matches(const EVP_MD* md, const char* name);

/* Key checks. The SP 800-56B ones stop at the first failure; the
 * single-property ones are shared with key generation. */
int varl_rsa_keypair_valid(const RSA* rsa);
int varl_rsa_public_part_valid(const RSA* rsa);
int varl_rsa_private_part_valid(const RSA* rsa);
int varl_rsa_sp800_56b_check_public(const RSA* rsa);
int varl_rsa_sp800_56b_check_keypair(const RSA* rsa, const BIGNUM* efixed, int strength, int nbits);
int varl_rsa_sp800_56b_validate_strength(int nbits, int strength);
int varl_rsa_public_exponent_ok(const BIGNUM* e);
int varl_rsa_private_range_ok(const RSA* rsa);
int varl_rsa_prime_range_ok(const BIGNUM* p, int nbits, BN_CTX* ctx);
int varl_rsa_prime_factor_ok(const BIGNUM* p, const BIGNUM* e, int nbits, BN_CTX* ctx);
/* 1 when |a - b| - 1 has more than nbits/2 - 100 bits, 0 when not (or a =
 * b), -1 on failure; diff receives |a - b| - 1. */
int varl_rsa_prime_distance_ok(BIGNUM* diff, const BIGNUM* a, const BIGNUM* b, int nbits);
int varl_rsa_lcm_p1_q1(BN_CTX* ctx, const BIGNUM* p, const BIGNUM* q, BIGNUM* lcm, BIGNUM* gcd, BIGNUM* p1,
                       BIGNUM* q1, BIGNUM* p1q1);
int varl_rsa_private_exponent_ok(const RSA* rsa, int nbits, BN_CTX* ctx);
int varl_rsa_crt_params_ok(const RSA* rsa, BN_CTX* ctx);
int rsa_validate_keypair_multiprime(const RSA* rsa, BN_GENCB* cb);

/* Two-prime keys by SP 800-56B with FIPS 186-4 primes; e NULL: 65537. */
int varl_rsa_generate_sp800_56b(RSA* rsa, int nbits, const BIGNUM* efixed, BN_GENCB* cb);
int varl_rsa_fips186_4_gen_prob_primes(RSA* rsa, void* unused, int nbits, const BIGNUM* e, BN_CTX* ctx,
                                       BN_GENCB* cb);
/* 1 done, 0 d too small (draw new primes), -1 failure. */
int varl_rsa_derive_private_from_pq(RSA* rsa, int nbits, const BIGNUM* e, BN_CTX* ctx);
int varl_rsa_sp800_56b_pairwise_test(RSA* rsa, BN_CTX* ctx);

/* Padding with random bytes from a library context. */
int varl_rsa_padding_add_PKCS1_type_2_ex(VARL_LIBRARY_CONTEXT* libctx, unsigned char* to, int tlen,
                                         const unsigned char* from, int flen);
int varl_rsa_padding_add_PKCS1_OAEP_mgf1_ex(VARL_LIBRARY_CONTEXT* libctx, unsigned char* to, int tlen,
                                            const unsigned char* from, int flen, const unsigned char* label,
                                            int labellen, const EVP_MD* md, const EVP_MD* mgf1md);
/* The TLS premaster secret from a type 2 block: always 48 bytes, random
 * ones when the padding or the version is wrong, without telling which.
 * CT: only flen and tlen leak. */
int varl_rsa_padding_check_PKCS1_type_2_TLS(VARL_LIBRARY_CONTEXT* libctx, unsigned char* to, size_t tlen,
                                            const unsigned char* from, size_t flen, int client_version,
                                            int alt_version);

#ifdef __cplusplus
}
#endif

#endif
