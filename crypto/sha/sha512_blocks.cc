// SHA-512 block functions and their selection by the capability word.
#include "crypto/sha/sha2_rounds.h"

using tamzel::sha::Sha512Words;

extern "C" {

// The 128 given to walk_blocks has to equal Sha512Words::kBlock, the stride run_window uses.
void sha512_blocks_ppc(SHA512_STATE* s, const void* in, size_t blocks) {
    tamzel::sha::walk_blocks<128, SHA512_STATE, tamzel::sha::run_window<Sha512Words>>(s, in, blocks);
}

void sha512_blocks_power8(SHA512_STATE* s, const void* in, size_t blocks) {
    tamzel::sha::run_expanded<Sha512Words>(s, in, blocks);
}

// The capability word is consulted once a call, not once a block, so passing several blocks
// together spares repeated checks.
void sha512_blocks(SHA512_STATE* s, const void* in, size_t blocks) {
    if (varl_ppccap() & VARNEL_PPC_CRYPTO207)
        sha512_blocks_power8(s, in, blocks);
    else
        sha512_blocks_ppc(s, in, blocks);
}

}  // extern "C"
