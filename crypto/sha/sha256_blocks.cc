// SHA-256 block functions and their selection by the capability word.
#include "crypto/sha/sha2_rounds.h"

using tamzel::sha::Sha256Words;

extern "C" {

// The 64 given to walk_blocks has to equal Sha256Words::kBlock, the stride by which run_window
// advances its input.
void sha256_blocks_ppc(SHA256_STATE* s, const void* in, size_t blocks) {
    tamzel::sha::walk_blocks<64, SHA256_STATE, tamzel::sha::run_window<Sha256Words>>(s, in, blocks);
}

void sha256_blocks_power8(SHA256_STATE* s, const void* in, size_t blocks) {
    tamzel::sha::run_expanded<Sha256Words>(s, in, blocks);
}

// Both branches add their result into s->h in the same layout, so either can continue a hash the
// other began.
void sha256_blocks(SHA256_STATE* s, const void* in, size_t blocks) {
    if (varl_ppccap() & VARNEL_PPC_CRYPTO207)
        sha256_blocks_power8(s, in, blocks);
    else
        sha256_blocks_ppc(s, in, blocks);
}

}  // extern "C"
