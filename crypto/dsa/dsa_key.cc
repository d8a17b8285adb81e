// DSA key and parameter generation, parameter arrays, duplication, the
// conversion to DH and the key checks.
#include "dsa_local.h"
#include "internal/bn.h"
#include "internal/call.h"
#include "internal/dh.h"
#include "internal/err.h"
#include "internal/slots.h"

using tamzel::ffc::Frame;
using tamzel::ffc::Owned;
using tamzel::ffc::Pool;

extern "C" {

// Computes g^priv_key mod p. With p = 23, g = 4 and priv_key = 3 this gives 64 mod 23 = 18.
// Parameters and key must be set, as neither is checked here.
int varl_dsa_make_public_value(BN_CTX* ctx, const DSA* dsa, const BIGNUM* priv_key, BIGNUM* pub_key) {
    BIGNUM x;
    bn_record_init(&x);
    // x borrows the limbs of priv_key and adds the constant-time flag, so the secret exponent gets
    // it even when the caller's number lacks it, and that number stays unchanged. Being a borrowed
    // view, x is not freed.
    BN_alias_with_flags(&x, priv_key, BN_FLAG_CONSTANT_TIME);
    return BN_mod_exp_mont_consttime(pub_key, dsa->params.g, &x, dsa->params.p, ctx, nullptr) != 0;
}

int DSA_make_key(DSA* dsa) {
    // A method with its own keygen takes over entirely, including storing the keys.
    if (dsa->meth->keygen != nullptr) return tamzel::call(dsa->meth->keygen, dsa);
    Pool pool(dsa->libctx);
    if (pool.get() == nullptr) return 0;
    // Checked first because the code below reads the length of q and computes with p and g.
    if (!varl_ffc_params_simple_validate(dsa->libctx, &dsa->params, FFC_PARAM_TYPE_DSA, nullptr)) return 0;
    Owned priv(BN_new_in_secure_heap());
    Owned pub(BN_new());
    if (priv.get() == nullptr || pub.get() == nullptr) return 0;
    BN_add_flags(priv.get(), BN_FLAG_CONSTANT_TIME);
    if (!varl_ffc_make_private_key(pool.get(), &dsa->params, BN_bit_length(dsa->params.q), 80, priv.get()) ||
        !varl_dsa_make_public_value(pool.get(), dsa, priv.get(), pub.get()))
        return 0;
    // release() ends the holders' ownership and the object owns both numbers from here; the
    // earlier returns leave the freeing to the holders.
    return DSA_attach_key_pair(dsa, pub.release(), priv.release());
}

int DSA_make_parameters(DSA* dsa, int bits, const unsigned char* seed, int seed_len, int* counter_ret,
                        unsigned long* h_ret, BN_GENCB* cb) {
    if (dsa->meth->paramgen != nullptr)
        return tamzel::call(dsa->meth->paramgen, dsa, bits, seed, seed_len, counter_ret, h_ret, cb);
    // The generators take no seed argument, so the seed reaches them through the parameters; an
    // absent or empty one is skipped.
    if (seed != nullptr && seed_len > 0 &&
        !varl_ffc_params_store_generation_data(&dsa->params, seed, static_cast<size_t>(seed_len), -1))
        return 0;
    int res = 0;
    // bits = 1024 with a 20-byte seed takes the FIPS 186-2 path with a 160-bit q; bits = 2048, or
    // a seed of 21 bytes or more, takes the 186-4 path, which gets 0 for the size of q.
    int r = bits > 2047 || seed_len > 20
                ? varl_ffc_params_fips186_4_make(dsa->libctx, &dsa->params, FFC_PARAM_TYPE_DSA, bits, 0, &res, cb)
                : varl_ffc_params_fips186_2_make(dsa->libctx, &dsa->params, FFC_PARAM_TYPE_DSA, bits, 160, &res,
                                                 cb);
    if (r <= 0) return 0;
    tamzel::dsa::forget_p(dsa);
    dsa->dirty_cnt++;
    if (counter_ret != nullptr) *counter_ret = dsa->params.pcounter;
    if (h_ret != nullptr) *h_ret = static_cast<unsigned long>(dsa->params.h);
    return 1;
}

DSA* DSA_make_parameters_cb(int bits, const unsigned char* seed, int seed_len, int* counter_ret,
                            unsigned long* h_ret, void (*callback)(int, int, void*), void* cb_arg) {
    DSA* dsa = DSA_create();
    if (dsa == nullptr) return nullptr;
    BN_GENCB cb;
    BN_GENCB_configure_legacy(&cb, callback, cb_arg);
    if (!DSA_make_parameters(dsa, bits, seed, seed_len, counter_ret, h_ret, &cb)) {
        DSA_release(dsa);
        return nullptr;
    }
    return dsa;
}

// Unlike in DSA_make_parameters, the caller picks the standard (1 for FIPS 186-2, anything else
// for 186-4), the method's paramgen hook is not consulted, and the generator's result is returned
// as it is, so success has to be tested with > 0.
int varl_dsa_make_ffc_parameters(DSA* dsa, int type, int pbits, int qbits, BN_GENCB* cb) {
    int res = 0;
    int r = type == 1 ? varl_ffc_params_fips186_2_make(dsa->libctx, &dsa->params, FFC_PARAM_TYPE_DSA, pbits, qbits,
                                                       &res, cb)
                      : varl_ffc_params_fips186_4_make(dsa->libctx, &dsa->params, FFC_PARAM_TYPE_DSA, pbits, qbits,
                                                       &res, cb);
    if (r > 0) {
        tamzel::dsa::forget_p(dsa);
        dsa->dirty_cnt++;
    }
    return r;
}

int varl_dsa_params_import(DSA* dsa, const VARL_PARAM* params) {
    if (dsa == nullptr) return 0;
    const BIGNUM* old_p = dsa->params.p;
    if (!varl_ffc_params_import(&dsa->params, params)) return 0;
    if (dsa->params.p != old_p) {
        tamzel::dsa::forget_p(dsa);
    }
    dsa->dirty_cnt++;
    return 1;
}

int varl_dsa_key_import(DSA* dsa, const VARL_PARAM* params, int include_private) {
    const VARL_PARAM* pe = VARL_PARAM_find_const(params, "pub");
    const VARL_PARAM* xe = include_private ? VARL_PARAM_find_const(params, "priv") : nullptr;
    // An array without keys is not an error: the object stays as it was. A private value offered
    // with include_private at 0 counts as absent.
    if (pe == nullptr && xe == nullptr) return 1;
    Owned pub;
    Owned priv;
    BIGNUM* v = nullptr;
    if (pe != nullptr) {
        if (!VARL_PARAM_read_bignum(pe, &v)) return 0;
        pub.reset(v);
        // pub owns that number now; the second read must start from null rather than from it.
        v = nullptr;
    }
    if (xe != nullptr) {
        if (!VARL_PARAM_read_bignum(xe, &v)) return 0;
        BN_add_flags(v, BN_FLAG_CONSTANT_TIME);
        priv.reset(v);
    }
    return DSA_attach_key_pair(dsa, pub.release(), priv.release());
}

// Selection bits are 0x4 for the parameters, 0x2 for the public and 0x1 for the private key. Keys
// need their parameters: 0x7 copies everything, 0x6 leaves out the private key, and 0x3 fails. A
// selected key that the source lacks is no error.
DSA* varl_dsa_duplicate(const DSA* dsa, int selection) {
    if (varl_dsa_uses_foreign_method(dsa)) return nullptr;
    DSA* d = varl_dsa_create_in_context(dsa->libctx);
    if (d == nullptr) return nullptr;
    bool ok = !(selection & 0x4) || varl_ffc_params_duplicate_into(&d->params, &dsa->params);
    d->flags = dsa->flags;
    if (ok && (selection & 0x2))
        ok = (selection & 0x4) && (dsa->pub_key == nullptr || (d->pub_key = BN_duplicate(dsa->pub_key)) != nullptr);
    if (ok && (selection & 0x1))
        ok = (selection & 0x4) &&
             (dsa->priv_key == nullptr || (d->priv_key = BN_duplicate(dsa->priv_key)) != nullptr);
    if (ok) ok = CRYPTO_dup_ex_data(CRYPTO_EX_INDEX_DSA, &d->ex_data, &dsa->ex_data) != 0;
    if (!ok) {
        DSA_release(d);
        return nullptr;
    }
    return d;
}

DH* DSA_convert_to_DH(const DSA* dsa) {
    if (dsa == nullptr) return nullptr;
    DH* dh = DH_create();
    if (dh == nullptr) return nullptr;
    bool ok = varl_ffc_params_duplicate_into(varl_dh_peek_ffc_params(dh), &dsa->params) != 0;
    if (ok && dsa->pub_key != nullptr) {
        Owned pub(BN_duplicate(dsa->pub_key));
        Owned priv(dsa->priv_key != nullptr ? BN_duplicate(dsa->priv_key) : nullptr);
        ok = pub.get() != nullptr && (dsa->priv_key == nullptr || priv.get() != nullptr) &&
             DH_attach_key_pair(dh, pub.release(), priv.release());
    } else if (ok && dsa->priv_key != nullptr) {
        // A private key without its public half is refused rather than silently dropped.
        ok = false;
    }
    if (!ok) {
        DH_release(dh);
        return nullptr;
    }
    return dh;
}

int varl_dsa_check_params(const DSA* dsa, int check_type, int* ret) {
    return check_type == 1 ? varl_ffc_params_simple_validate(dsa->libctx, &dsa->params, FFC_PARAM_TYPE_DSA, ret)
                           : varl_ffc_params_full_validate(dsa->libctx, &dsa->params, FFC_PARAM_TYPE_DSA, ret);
}

int varl_dsa_check_public_key(const DSA* dsa, const BIGNUM* pub_key, int* ret) {
    return varl_ffc_check_public_key(&dsa->params, pub_key, ret);
}

int varl_dsa_check_public_key_range(const DSA* dsa, const BIGNUM* pub_key, int* ret) {
    return varl_ffc_check_public_key_range(&dsa->params, pub_key, ret);
}

int varl_dsa_check_private_key(const DSA* dsa, const BIGNUM* priv_key, int* ret) {
    *ret = 0;
    // *ret is already 0 at this point, so a missing q fails with a defined value in it.
    return dsa->params.q != nullptr && varl_ffc_check_private_key(dsa->params.q, priv_key, ret);
}

// Recomputes the public value from the private one and compares: with p = 23, g = 4 and private
// key 3, only a stored 18 passes. A result of 0 also stands for a missing part or a failed
// allocation, not just for a mismatch.
int varl_dsa_check_key_pair(const DSA* dsa) {
    if (dsa->params.p == nullptr || dsa->params.g == nullptr || dsa->priv_key == nullptr || dsa->pub_key == nullptr)
        return 0;
    Pool pool(dsa->libctx);
    if (pool.get() == nullptr) return 0;
    Frame f(pool.get());
    BIGNUM* y = f.get();
    return y != nullptr && varl_dsa_make_public_value(pool.get(), dsa, dsa->priv_key, y) &&
           BN_compare(y, dsa->pub_key) == 0;
}

}  // extern "C"

TAMZEL_SLOT(DSA_make_key, DSA_make_key);
TAMZEL_SLOT(DSA_make_parameters, DSA_make_parameters);
TAMZEL_SLOT(DSA_make_parameters_cb, DSA_make_parameters_cb);
TAMZEL_SLOT(DSA_convert_to_DH, DSA_convert_to_DH);
