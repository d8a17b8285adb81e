// The test signer of the key seam: a "signature" is the signed bytes with
// every byte XOR 0x5a.
#ifndef TAMZEL_TESTS_X509_CRL_TEST_SIGNER_H
#define TAMZEL_TESTS_X509_CRL_TEST_SIGNER_H

#include <cstddef>

#include "internal/pkey_seam.h"

namespace crl_test {

inline int xor_sign(EVP_PKEY*, unsigned char* sig, size_t* siglen, const unsigned char* tbs, size_t tbslen) {
    if (sig != nullptr)
        for (size_t i = 0; i < tbslen; i++)
            sig[i] = tbs[i] ^ 0x5a;
    *siglen = tbslen;
    return 1;
}

inline int xor_verify(EVP_PKEY*, const unsigned char* sig, size_t siglen, const unsigned char* tbs, size_t tbslen) {
    if (siglen != tbslen)
        return 0;
    for (size_t i = 0; i < tbslen; i++)
        if (sig[i] != (tbs[i] ^ 0x5a))
            return 0;
    return 1;
}

}  // namespace crl_test

#endif
