// BLAKE2s-256 and BLAKE2b-512 as provider digests: the unkeyed sequential
// mode with the default parameter block.
#include "digestcommon.h"
#include "internal/blake2.h"
#include "internal/prov_tables.h"

extern "C" {

// Both BLAKE2 digests run on the shared Digest template, whose begin function takes nothing but
// the state. The two wrappers here supply that shape: each fills a local parameter block with the
// defaults and starts the state from it. Digest::init wipes the state beforehand, since
// kBeginClears is false for both BLAKE2 types.
int varl_blake2b512_begin(BLAKE2B_STATE* s) {
    BLAKE2B_PARAM P;
    BLAKE2b_param_defaults(&P);
    return BLAKE2b_init(s, &P);
}

int varl_blake2s256_begin(BLAKE2S_STATE* s) {
    BLAKE2S_PARAM P;
    BLAKE2s_param_defaults(&P);
    return BLAKE2s_init(s, &P);
}

}  // extern "C"

namespace {
using Blake2b512 = tamzel::prov::Digest<BLAKE2B_STATE, varl_blake2b512_begin, BLAKE2b_update, BLAKE2b_final,
                                        BLAKE2B_BLOCKBYTES, BLAKE2B_OUTBYTES, 0>;
using Blake2s256 = tamzel::prov::Digest<BLAKE2S_STATE, varl_blake2s256_begin, BLAKE2s_update, BLAKE2s_final,
                                        BLAKE2S_BLOCKBYTES, BLAKE2S_OUTBYTES, 0>;
}  // namespace

extern "C" {
const VARL_DISPATCH_ENTRY varl_blake2b512_functions[] = {VARL_DIGEST_ENTRIES(Blake2b512), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_blake2s256_functions[] = {VARL_DIGEST_ENTRIES(Blake2s256), {0, nullptr}};
}
