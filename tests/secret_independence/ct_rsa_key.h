// A provider RSA key for the secret-independence cases, and the marks on
// its private values.
#ifndef TAMZEL_TESTS_CT_RSA_KEY_H
#define TAMZEL_TESTS_CT_RSA_KEY_H

#include <utility>
#include <vector>

#include "internal/rsa_impl.h"
#include "internal/evp_pkey.h"
#include "tests/secret_independence/ct_marks.h"
#include "tests/rsa/rsa_test_util.h"
#include "varnel/param_build.h"

namespace ct_check {

// A provider key with every value of k (only n and e for `public_only`).
inline EVP_PKEY* provider_rsa_key(const rsa_test::Key& k, bool public_only = false) {
    EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(nullptr, "RSA", nullptr);
    EXPECT_NE(km, nullptr);
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    std::vector<BIGNUM*> held;
    const std::pair<const char*, const tamzel_test::Bytes*> values[] = {
        {"n", &k.n}, {"e", &k.e}, {"d", &k.d}, {"rsa-factor1", &k.p}, {"rsa-factor2", &k.q},
        {"rsa-exponent1", &k.dp}, {"rsa-exponent2", &k.dq}, {"rsa-coefficient1", &k.qinv}};
    for (const auto& [name, bytes] : values) {
        if (public_only && held.size() == 2) break;
        held.push_back(rsa_test::bn(*bytes));
        VARL_PARAM_BLD_push_bignum(bld, name, held.back());
    }
    VARL_PARAM* params = VARL_PARAM_BLD_to_param(bld);
    EVP_PKEY* pkey = EVP_PKEY_new();
    EXPECT_NE(evp_keymgmt_util_import_into(pkey, km, public_only ? EVP_KEY_PARTS_PUBLIC : EVP_KEY_PARTS_ALL, params),
              nullptr);
    VARL_PARAM_destroy(params);
    VARL_PARAM_BLD_destroy(bld);
    for (BIGNUM* b : held) BN_wipe_and_destroy(b);
    EVP_KEYMGMT_release(km);
    return pkey;
}

// The provider key of the first PKCS#1 v1.5 signature example (NULL when
// the vectors cannot be read).
inline EVP_PKEY* first_example_key() {
    const auto examples = rsa_test::load_pkcs1("pkcs1-v2.1/pkcs1v15sign-vectors.txt");
    return examples.empty() ? nullptr : provider_rsa_key(examples.front().key);
}

// Drops e (so that no result check, a comparison of values the secrets
// make, runs) and marks d, the CRT exponents and the coefficient secret.
// The primes stay unmarked: they are the exponentiations' moduli.
inline void mark_rsa_private(RSA* rsa) {
    BN_destroy(rsa->e);
    rsa->e = nullptr;
    for (const BIGNUM* s : {rsa->d, rsa->dmp1, rsa->dmq1, rsa->iqmp})
        secret(s->limbs, static_cast<size_t>(s->used) * sizeof(BN_ULONG));
}

}  // namespace ct_check

#endif
