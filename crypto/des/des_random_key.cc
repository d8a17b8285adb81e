// Random DES keys.
#include "internal/call.h"
#include "internal/des_random.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/rand.h"

namespace tamzel::des {

int make_random_key(RandomDraw draw, unsigned char key[8]) {
    do {
        if (tamzel::call(draw, key, size_t{8}) != 1) return 0;
    } while (DES_key_is_weak(key));  // public: a redraw reveals only that a weak key was drawn
    DES_force_odd_parity(key);
    return 1;
}

}  // namespace tamzel::des

namespace {
int draw_private_random(unsigned char* out, size_t n) { return RAND_priv_bytes_ex(nullptr, out, n, 0) == 1; }
}  // namespace

int DES_make_random_key(unsigned char key[8]) { return tamzel::des::make_random_key(&draw_private_random, key); }

TAMZEL_SLOT(DES_make_random_key, DES_make_random_key);
