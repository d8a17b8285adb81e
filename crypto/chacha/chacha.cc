// The ChaCha20 entry: picks its form from the capability word at every call.
#include "internal/call.h"
#include "internal/chacha.h"
#include "internal/mem.h"

extern "C" chacha20_form_fn chacha20_choose(uint32_t cap) {
    if (cap & VARNEL_PPC_CRYPTO207) return chacha20_power8_keystream_xor;
    if (cap & VARNEL_PPC_ALTIVEC) return chacha20_altivec_keystream_xor;
    return chacha20_integer_keystream_xor;
}

extern "C" void chacha20_keystream_xor(unsigned char* out, const unsigned char* inp, size_t len,
                                       const uint32_t key[8], const uint32_t counter[4]) {
    if (len == 0) return;
    tamzel::call(chacha20_choose(varl_ppccap()), out, inp, len, key, counter);
}
