// Random DES keys over a source of random bytes.
#ifndef TAMZEL_INTERNAL_DES_RANDOM_H
#define TAMZEL_INTERNAL_DES_RANDOM_H

#include <cstddef>

#include "varnel/des.h"

namespace tamzel::des {

// 1 when n random bytes were written, else 0.
using RandomDraw = int (*)(unsigned char* out, size_t n);


// Draws until the raw bytes are not a weak key, then forces odd parity.
int make_random_key(RandomDraw draw, unsigned char key[8]);

}  // namespace tamzel::des

#endif
