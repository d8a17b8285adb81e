// The sponge front end: setup, reset, buffered absorb and padded finish
// (FIPS 202 sections 4 and 6, SP 800-185 section 6.1).
#include <cstring>

#include "internal/keccak.h"

namespace {

// The rate must be a whole number of lanes: with a partial lane the block
// absorption would drop bytes, and a rate of 0 would never advance.
int setup(KECCAK_SPONGE_CTX* s, unsigned char pad, size_t bits, size_t out_size) {
    size_t rate = (size_t(1600) - 2 * bits) / 8;
    if (rate > KECCAK_MAX_RATE || rate == 0 || rate % 8 != 0) return 0;
    std::memset(s->lanes, 0, sizeof s->lanes);
    s->pad = pad;
    s->buffered = 0;
    s->rate = uint32_t(rate);
    s->out_size = uint32_t(out_size);
    return 1;
}

}  // namespace

extern "C" {

int varl_keccak_setup(KECCAK_SPONGE_CTX* s, unsigned char pad, size_t bits) {
    return setup(s, pad, bits, bits / 8);
}

int varl_keccak_kmac_setup(KECCAK_SPONGE_CTX* s, unsigned char pad, size_t bits) {
    return setup(s, pad, bits, 2 * (bits / 8));
}

void varl_keccak_reset(KECCAK_SPONGE_CTX* s) {
    std::memset(s->lanes, 0, sizeof s->lanes);
    s->buffered = 0;
}

int varl_keccak_absorb(KECCAK_SPONGE_CTX* s, const void* data, size_t len) {
    tamzel::keccak::buffered_absorb(s, static_cast<const unsigned char*>(data), len,
                                    [s](const unsigned char* p, size_t n) {
                                        return keccak_absorb_blocks(s->lanes, p, n, s->rate);
                                    });
    return 1;
}

// Squeezes from the start of the last block; the state is left as it is.
int varl_keccak_finish(unsigned char* out, KECCAK_SPONGE_CTX* s) {
    if (s->out_size == 0) return 1;
    const size_t rate = s->rate;
    size_t n = s->buffered;
    std::memset(s->block + n, 0, rate - n);
    s->block[n] = s->pad;
    s->block[rate - 1] |= 0x80;
    keccak_absorb_blocks(s->lanes, s->block, rate, rate);
    keccak_squeeze(s->lanes, out, s->out_size, rate);
    return 1;
}

}  // extern "C"
