// SHA-256 and SHA-512 block functions and their selection by the capability
// word.
#include "crypto/sha/sha2_rounds.h"
#include "internal/sha_x86.h"
#include "internal/x86cap.h"

namespace sha = tamzel::sha;

extern "C" {

void sha256_blocks_ppc(SHA256_STATE* s, const void* in, size_t blocks) {
    sha::run_walked<sha::Sha256Words>(s, in, blocks);
}
void sha256_blocks_power8(SHA256_STATE* s, const void* in, size_t blocks) {
    sha::run_expanded<sha::Sha256Words>(s, in, blocks);
}
// The candidates are tried from the most demanding down, and the first match handles all blocks of
// the call. Each continues from the chaining value in s->h, so a caller need not know which one
// ran.
void sha256_blocks(SHA256_STATE* s, const void* in, size_t blocks) {
#if TAMZEL_X86
    const uint32_t cap = varl_ppccap();
    // Comparing with the whole mask demands every bit in it; a plain nonzero test would also
    // accept a processor with only some of them.
    if ((cap & VARL_SHA256_AVX_BITS) == VARL_SHA256_AVX_BITS) return sha256_blocks_shani_avx(s, in, blocks);
    if (cap & VARNEL_X86_SHA) return sha256_blocks_shani(s, in, blocks);
#endif
    sha::run_selected<SHA256_STATE, sha256_blocks_power8, sha256_blocks_ppc>(s, in, blocks);
}

void sha512_blocks_ppc(SHA512_STATE* s, const void* in, size_t blocks) {
    sha::run_walked<sha::Sha512Words>(s, in, blocks);
}
void sha512_blocks_power8(SHA512_STATE* s, const void* in, size_t blocks) {
    sha::run_expanded<sha::Sha512Words>(s, in, blocks);
}
void sha512_blocks(SHA512_STATE* s, const void* in, size_t blocks) {
#if TAMZEL_X86
    const uint32_t cap = varl_ppccap();
    // The AVX-512 function is compiled for AVX2 as well, so both bits are required. This test must
    // precede the AVX2 one, which the same capability word would also satisfy.
    if ((cap & (VARNEL_X86_AVX512 | VARNEL_X86_AVX2)) == (VARNEL_X86_AVX512 | VARNEL_X86_AVX2))
        return sha512_blocks_avx512(s, in, blocks);
    if (cap & VARNEL_X86_AVX2) return sha512_blocks_avx2(s, in, blocks);
#endif
    sha::run_selected<SHA512_STATE, sha512_blocks_power8, sha512_blocks_ppc>(s, in, blocks);
}

}  // extern "C"
