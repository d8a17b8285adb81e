// The random-number entries the big-number code calls,
// and the test-only deterministic source behind them.
#ifndef TAMZEL_INTERNAL_BN_RAND_SOURCE_H
#define TAMZEL_INTERNAL_BN_RAND_SOURCE_H

#include <cstddef>

#include "varnel/bn.h"

extern "C" {

// Fills buf with num bytes of at least the given strength; 1 when the whole
// buffer was filled, 0 or -1 on failure.
int RAND_bytes_ex(VARL_LIBRARY_CONTEXT* ctx, unsigned char* buf, size_t num, unsigned int strength);
int RAND_priv_bytes_ex(VARL_LIBRARY_CONTEXT* ctx, unsigned char* buf, size_t num, unsigned int strength);

// Tests only: installs a deterministic source behind RAND_bytes_ex and
// RAND_priv_bytes_ex of this opener (NULL removes it), for reproducible
// tests. priv is 1 for the private generator.
typedef int (*bn_test_rand_source)(int priv, unsigned char* buf, size_t num, unsigned int strength);
void bn_test_only_install_rand_source(bn_test_rand_source source);

}  // extern "C"

#endif
