// Stand-in for the private random generator until the random front end
// exists: a per-opener xorshift stream. Its bytes are predictable and only
// fit the test filter's choice of transfer lengths, never secrets.
#include "internal/bio.h"
#include "internal/cells.h"

namespace {
TAMZEL_CELL(uint32_t, stream_state, 0x9E3779B9u);
}

extern "C" int RAND_priv_bytes_default(unsigned char* buf, int count) {
    if (count < 0) return 0;
    uint32_t x = *stream_state;
    for (int i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        buf[i] = static_cast<unsigned char>(x >> 24);
    }
    *stream_state = x;
    return 1;
}
