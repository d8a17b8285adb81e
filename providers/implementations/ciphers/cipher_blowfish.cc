// Blowfish in ECB, CBC, 64-bit OFB and CFB, with a variable key length.
#include "cipher_legacy.h"
#include "internal/err.h"
#include "varnel/blowfish.h"

namespace {

using namespace tamzel::prov::legacy;

using VARL_BLOWFISH_CTX = SchedCtx<BF_SCHED>;

// Ties the shared legacy-cipher templates to this context type and gives them the error to raise
// when duplicating a context runs out of memory.
struct Blowfish : FamilyBase<VARL_BLOWFISH_CTX, true> {
    static void dup_failed() { VARL_RAISE_AS("blowfish_dupctx", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE); }
};

int initkey(VARL_CIPHER_GENERIC_CTX* c, const unsigned char* key, size_t keylen) {
    // Key lengths are capped at 72 bytes, the size of the eighteen 32-bit subkeys the key is mixed
    // into.
    BF_prepare_key(&family<VARL_BLOWFISH_CTX>(c)->ks, clamp_length(keylen, 72), key);
    return 1;
}

using Hw = HwTables<VARL_BLOWFISH_CTX, initkey, BF_ecb_block, BF_cbc_run, BF_ofb64_run, BF_cfb64_run>;
using M = Modes<Blowfish, Hw, 128, 64, kVarKey>;

}  // namespace

// The flag is true for the two modes that work on whole blocks, and false for OFB and CFB, which
// run as streams.
VARL_LEGACY_VARKEY_DISPATCH(bf128ecb, M::Ecb, true, Blowfish);
VARL_LEGACY_VARKEY_DISPATCH(bf128cbc, M::Cbc, true, Blowfish);
VARL_LEGACY_VARKEY_DISPATCH(bf128ofb64, M::Ofb, false, Blowfish);
VARL_LEGACY_VARKEY_DISPATCH(bf128cfb64, M::Cfb, false, Blowfish);
