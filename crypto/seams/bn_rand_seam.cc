// Stand-in for the random-number front end. There is no entropy source yet,
// so both generators fail and nothing is ever drawn from predictable bytes;
// tests install a deterministic source through the test-only hook.
#include "crypto/bn/bn_seams.h"
#include "internal/call.h"
#include "internal/cells.h"

namespace {

TAMZEL_CELL(bn_test_rand_source, test_source, nullptr);

int draw(int priv, unsigned char* buf, size_t num, unsigned int strength) {
    bn_test_rand_source source = *test_source;
    if (!source) return 0;
    return tamzel::call(source, priv, buf, num, strength);
}

}  // namespace

extern "C" {

int RAND_bytes_ex(VARL_LIBRARY_CONTEXT*, unsigned char* buf, size_t num, unsigned int strength) {
    return draw(0, buf, num, strength);
}

int RAND_priv_bytes_ex(VARL_LIBRARY_CONTEXT*, unsigned char* buf, size_t num, unsigned int strength) {
    return draw(1, buf, num, strength);
}

void bn_test_only_install_rand_source(bn_test_rand_source source) { *test_source = source; }

}  // extern "C"
