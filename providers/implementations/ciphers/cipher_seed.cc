// SEED in ECB, CBC, 128-bit OFB and CFB.
#include "cipher_legacy.h"
#include "internal/err.h"
#include "varnel/seed.h"

namespace {

using namespace tamzel::prov::legacy;

using VARL_SEED_CTX = SchedCtx<SEED_SCHED>;

struct Seed : FamilyBase<VARL_SEED_CTX, true> {
    static void dup_failed() { VARL_RAISE_AS("seed_dupctx", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE); }
};

// The length argument is ignored, so the caller must have made sure of the 16 bytes a SEED key
// has. No result is taken from the set-up, so this step reports success whatever the key bytes
// are.
int initkey(VARL_CIPHER_GENERIC_CTX* c, const unsigned char* key, size_t) {
    SEED_prepare_key(key, &family<VARL_SEED_CTX>(c)->ks);
    return 1;
}

using Hw = HwTables<VARL_SEED_CTX, initkey, SEED_ecb_block, SEED_cbc_run, SEED_ofb128_run, SEED_cfb128_run>;
using M = Modes<Seed, Hw, 128, 128, 0>;

}  // namespace

VARL_LEGACY_GENERIC_DISPATCH(seed128ecb, M::Ecb, true, Seed);
VARL_LEGACY_GENERIC_DISPATCH(seed128cbc, M::Cbc, true, Seed);
VARL_LEGACY_GENERIC_DISPATCH(seed128ofb128, M::Ofb, false, Seed);
VARL_LEGACY_GENERIC_DISPATCH(seed128cfb128, M::Cfb, false, Seed);
