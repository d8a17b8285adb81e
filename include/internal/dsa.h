/* DSA internals shared with the key manager and the signature code. */
#ifndef TAMZEL_INTERNAL_DSA_H
#define TAMZEL_INTERNAL_DSA_H

#include "internal/ffc.h"
#include "varnel/dsa.h"

#ifdef __cplusplus
extern "C" {
#endif

DSA* dsa_new_intern(struct engine_st* engine, VARL_LIBRARY_CONTEXT* libctx);
DSA* varl_dsa_create_in_context(VARL_LIBRARY_CONTEXT* libctx);
void varl_dsa_bind_context(DSA* dsa, VARL_LIBRARY_CONTEXT* libctx);
ffc_params* varl_dsa_peek_ffc_params(DSA* dsa);
int varl_dsa_params_import(DSA* dsa, const VARL_PARAM* params);
int varl_dsa_key_import(DSA* dsa, const VARL_PARAM* params, int include_private);
int varl_dsa_uses_foreign_method(const DSA* dsa);
DSA* varl_dsa_duplicate(const DSA* dsa, int selection);
int varl_dsa_make_ffc_parameters(DSA* dsa, int type, int pbits, int qbits, BN_GENCB* cb);
int varl_dsa_make_public_value(BN_CTX* ctx, const DSA* dsa, const BIGNUM* priv_key, BIGNUM* pub_key);  // CT: sizes
int varl_dsa_sign_setup(DSA* dsa, BN_CTX* ctx, BIGNUM** kinvp, BIGNUM** rp, const unsigned char* dgst,
                        int dlen);  // CT: lengths
/* r = (g^k mod p) mod q and kinv = k^-1 mod q for a nonce 0 < k < q. */
int varl_dsa_nonce_values(const DSA* dsa, BN_CTX* ctx, BIGNUM* k, BIGNUM* kinv, BIGNUM* r);  // CT: sizes
/* s = kinv (m + x r) mod q, x behind the factor blind (0 < blind < q);
 * mont_q holds q's constants. */
int varl_dsa_blinded_s(const BIGNUM* q, BN_MONT_CTX* mont_q, const BIGNUM* x, const BIGNUM* kinv, const BIGNUM* r,
                       const BIGNUM* m, const BIGNUM* blind, BIGNUM* s, BN_CTX* ctx);  // CT: sizes
int varl_dsa_do_verify(const unsigned char* dgst, int dgst_len, const DSA_SIG* sig, DSA* dsa);
/* r = g^u1 y^u2 mod p through the object's verification table, made now if
 * missing (for tests); 0 when there is no table for these values. */
int varl_dsa_verify_power(DSA* dsa, BIGNUM* r, const BIGNUM* u1, const BIGNUM* u2);
DSA_SIG* varl_dsa_do_sign_int(const unsigned char* dgst, int dlen, DSA* dsa);  // CT: lengths
int varl_dsa_sign_into_der(int type, const unsigned char* dgst, int dlen, unsigned char* sig, unsigned int* siglen,
                           DSA* dsa);
int varl_dsa_check_params(const DSA* dsa, int check_type, int* ret);
int varl_dsa_check_public_key(const DSA* dsa, const BIGNUM* pub_key, int* ret);
/* The partial check: 1 < y < p - 1 only. */
int varl_dsa_check_public_key_range(const DSA* dsa, const BIGNUM* pub_key, int* ret);
int varl_dsa_check_private_key(const DSA* dsa, const BIGNUM* priv_key, int* ret);
int varl_dsa_check_key_pair(const DSA* dsa);

/* The engine's view of the default method. */
const DSA_meth* DSA_current_default_meth(void);

#ifdef __cplusplus
}
#endif

#endif
