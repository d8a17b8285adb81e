// The ChaCha20 entry: picks its form from the capability word at every call.
#include "internal/call.h"
#include "internal/chacha.h"
#include "internal/chacha_x86.h"
#include "internal/mem.h"
#include "internal/x86cap.h"

// Picks a ChaCha20 routine from the capability bits and runs it over the data, falling back to
// plain integer code when no tested bit is set.
extern "C" chacha20_form_fn chacha20_choose(uint32_t cap) {
#if TAMZEL_X86
    // Tested before AVX2, as a processor with both bits would otherwise never reach the wider
    // form.
    if (cap & VARNEL_X86_AVX512) return chacha20_avx512_keystream_xor;
    if (cap & VARNEL_X86_AVX2) return chacha20_avx2_keystream_xor;
#endif
    if (cap & VARNEL_PPC_CRYPTO207) return chacha20_power8_keystream_xor;
    if (cap & VARNEL_PPC_ALTIVEC) return chacha20_altivec_keystream_xor;
    return chacha20_integer_keystream_xor;
}

extern "C" void chacha20_keystream_xor(unsigned char* out, const unsigned char* inp, size_t len,
                                       const uint32_t key[8], const uint32_t counter[4]) {
    // Empty input returns before the capability word is read.
    if (len == 0) return;
    tamzel::call(chacha20_choose(varl_ppccap()), out, inp, len, key, counter);
}
