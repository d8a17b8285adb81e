// Provider RSA keys from the PKCS #1 example keys, for the cipher and KEM
// tests.
#ifndef TAMZEL_TESTS_KEX_RSA_KEYS_H
#define TAMZEL_TESTS_KEX_RSA_KEYS_H

#include "kex/kex_util.h"
#include "tests/rsa/rsa_test_util.h"

namespace kex_test {

inline Pkey rsa_key(const rsa_test::Key& k) {
    using tamzel_test::to_hex;
    return key_from("RSA", {{Part::kBn, "n", to_hex(k.n)},
                            {Part::kBn, "e", to_hex(k.e)},
                            {Part::kBn, "d", to_hex(k.d)},
                            {Part::kBn, "rsa-factor1", to_hex(k.p)},
                            {Part::kBn, "rsa-factor2", to_hex(k.q)},
                            {Part::kBn, "rsa-exponent1", to_hex(k.dp)},
                            {Part::kBn, "rsa-exponent2", to_hex(k.dq)},
                            {Part::kBn, "rsa-coefficient1", to_hex(k.qinv)}});
}

}  // namespace kex_test

#endif
