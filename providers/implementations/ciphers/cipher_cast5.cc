// CAST5 (CAST-128) in ECB, CBC, 64-bit OFB and CFB, with a variable key length.
#include "cipher_legacy.h"
#include "internal/err.h"
#include "varnel/cast.h"

namespace {

using namespace tamzel::prov::legacy;

using VARL_CAST5_CTX = SchedCtx<CAST_SCHED>;

struct Cast5 : FamilyBase<VARL_CAST5_CTX, true> {
    static void dup_failed() { VARL_RAISE_AS("cast5_dupctx", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE); }
};

// The schedule uses at most 16 key bytes.
int initkey(VARL_CIPHER_GENERIC_CTX* c, const unsigned char* key, size_t keylen) {
    CAST_prepare_key(&family<VARL_CAST5_CTX>(c)->ks, clamp_length(keylen, 16), key);
    return 1;
}

using Hw = HwTables<VARL_CAST5_CTX, initkey, CAST_ecb_block, CAST_cbc_run, CAST_ofb64_run, CAST_cfb64_run>;
using M = Modes<Cast5, Hw, 128, 64, kVarKey>;

}  // namespace

VARL_LEGACY_VARKEY_DISPATCH(cast5128ecb, M::Ecb, true, Cast5);
VARL_LEGACY_VARKEY_DISPATCH(cast5128cbc, M::Cbc, true, Cast5);
VARL_LEGACY_VARKEY_DISPATCH(cast5128ofb64, M::Ofb, false, Cast5);
VARL_LEGACY_VARKEY_DISPATCH(cast5128cfb64, M::Cfb, false, Cast5);
