// Private to crypto/dh: the DH object and its method table.
#ifndef TAMZEL_CRYPTO_DH_LOCAL_H
#define TAMZEL_CRYPTO_DH_LOCAL_H

#include "internal/dh.h"
#include "internal/ffc.h"
#include "varnel/dh.h"

struct dh_meth_st {
    char* name;
    DH_generate_key_fn generate_key;
    DH_compute_key_fn compute_key;
    DH_bn_mod_exp_fn bn_mod_exp;
    DH_init_fn init;
    DH_finish_fn finish;
    int flags;
    void* app_data;
    DH_generate_params_fn generate_params;
};

struct dh_st {
    ffc_params params;
    int32_t length;  // bits wanted for new private values; 0: by the group
    BIGNUM* pub_key;
    BIGNUM* priv_key;
    int flags;
    BN_MONT_CTX* method_mont_p;  // made once under lock, then read-only
    BIGNUM* passed_peer;         // under lock: the last peer value found in
    BIGNUM* passed_p;            // the subgroup of a safe-prime group, and its p
    int references;              // under lock
    CRYPTO_EX_RECORD ex_data;
    struct engine_st* engine;
    VARL_LIBRARY_CONTEXT* libctx;
    const DH_meth* meth;
    CRYPTO_SHARED_LOCK* lock;
    int dirty_cnt;
};

namespace tamzel::dh {

// p must have DH_MIN_MODULUS_BITS to DH_MAX_MODULUS_BITS bits; raises the
// reason and gives false otherwise. too_large: set when it is too long.
bool modulus_size_ok(const DH* dh, bool* too_large);

}  // namespace tamzel::dh

#endif
