// Simple and full validation of finite-field domain parameters.
#include "internal/err.h"
#include "internal/ffc.h"
#include "varnel/dh.h"
#include "varnel/dsa.h"

namespace {

// Clears the copy on every exit.
struct TempParams {
    // The default constructor gives the destructor a set-up object to clear even when the
    // duplication that follows fails. Copying is deleted because two owners would clear the same
    // members twice.
    ffc_params v;
    TempParams() { varl_ffc_params_setup_defaults(&v); }
    ~TempParams() { varl_ffc_params_clear(&v); }
    TempParams(const TempParams&) = delete;
    TempParams& operator=(const TempParams&) = delete;
};

}  // namespace

extern "C" {

int varl_ffc_params_simple_validate(VARL_LIBRARY_CONTEXT* libctx, const ffc_params* params, int type, int* res) {
    int local = 0;
    if (res == nullptr) res = &local;
    if (params == nullptr) return 0;
    TempParams copy;
    if (!varl_ffc_params_duplicate_into(&copy.v, params)) return 0;
    // The copy's flags are replaced whole, so the run below is asked to check g and nothing else,
    // and the caller's const parameters stay as they were.
    copy.v.flags = FFC_PARAM_FLAG_VALIDATE_G;
    copy.v.gindex = -1;
    int r = 0;
    // The choice of standard must read params->flags: the copy's flags were overwritten above and
    // no longer carry the legacy bit.
    if (params->flags & FFC_PARAM_FLAG_VALIDATE_LEGACY) {
        if (params->p != nullptr && params->q != nullptr)
            r = varl_ffc_params_fips186_2_run(libctx, &copy.v, FFC_PARAM_MODE_VERIFY, type,
                                              BN_bit_length(params->p), BN_bit_length(params->q), res, nullptr);
        else
            *res = FFC_CHECK_INVALID_PQ;
    } else if (params->p != nullptr && params->q != nullptr) {
        r = varl_ffc_params_fips186_4_run(libctx, &copy.v, FFC_PARAM_MODE_VERIFY, type, BN_bit_length(params->p),
                                          BN_bit_length(params->q), res, nullptr);
    }
    if (r == 0 && (*res & FFC_CHECK_INVALID_G) != 0) VARL_RAISE(ERR_LIB_DH, DH_R_NOT_SUITABLE_GENERATOR);
    // Both 1 and 2 from the run count as valid and become 1.
    return r == 1 || r == 2;
}

int varl_ffc_params_full_validate(VARL_LIBRARY_CONTEXT* libctx, const ffc_params* params, int type, int* res) {
    int local = 0;
    if (res == nullptr) res = &local;
    if (params == nullptr) return 0;
    if (params->seed != nullptr) {
        if (params->flags & FFC_PARAM_FLAG_VALIDATE_LEGACY)
            return varl_ffc_params_fips186_2_check(libctx, params, type, res, nullptr);
        return varl_ffc_params_fips186_4_check(libctx, params, type, res, nullptr);
    }
    // Success here also proves that p and q are non-null, since r stays 0 without them; the prime
    // tests below rely on that.
    if (!varl_ffc_params_simple_validate(libctx, params, type, res)) return 0;
    tamzel::ffc::Pool pool(libctx);
    if (pool.get() == nullptr) return 0;
    int r = BN_probable_prime_test(params->q, pool.get(), nullptr);
    // 1 means probably prime, 0 composite and a negative value a failed test. Only 0 raises the
    // not-prime error.
    if (r != 1) {
        if (r == 0) VARL_RAISE(ERR_LIB_DSA, DSA_R_Q_NOT_PRIME);
        return 0;
    }
    r = BN_probable_prime_test(params->p, pool.get(), nullptr);
    if (r != 1) {
        if (r == 0) VARL_RAISE(ERR_LIB_DSA, DSA_R_P_NOT_PRIME);
        return 0;
    }
    return 1;
}

}  // extern "C"
