// IDEA in ECB, CBC, 64-bit OFB and CFB. Decrypting ECB and CBC run under
// the inverted schedule; every other use under the encryption schedule.
#include "cipher_legacy.h"
#include "internal/err.h"
#include "internal/wiped.h"
#include "varnel/idea.h"

namespace {

using namespace tamzel::prov::legacy;

using VARL_IDEA_CTX = SchedCtx<IDEA_SCHED>;

struct Idea : FamilyBase<VARL_IDEA_CTX, true> {
    static void dup_failed() { VARL_RAISE_AS("idea_dupctx", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE); }
};

int initkey(VARL_CIPHER_GENERIC_CTX* c, const unsigned char* key, size_t) {
    IDEA_SCHED* ks = &family<VARL_IDEA_CTX>(c)->ks;
    if (tamzel::prov::needs_decrypt_schedule(c)) {
        tamzel::Wiped<IDEA_SCHED> enc;
        IDEA_prepare_encrypt_key(key, &enc);
        IDEA_prepare_decrypt_key(&enc, ks);
    } else {
        IDEA_prepare_encrypt_key(key, ks);
    }
    return 1;
}

// The schedule init built says the direction.
void ecb_block(const unsigned char* in, unsigned char* out, const IDEA_SCHED* ks, int) { IDEA_ecb_block(in, out, ks); }

using Hw = HwTables<VARL_IDEA_CTX, initkey, ecb_block, IDEA_cbc_run, IDEA_ofb64_run, IDEA_cfb64_run>;
using M = Modes<Idea, Hw, 128, 64, 0>;

}  // namespace

VARL_LEGACY_GENERIC_DISPATCH(idea128ecb, M::Ecb, true, Idea);
VARL_LEGACY_GENERIC_DISPATCH(idea128cbc, M::Cbc, true, Idea);
VARL_LEGACY_GENERIC_DISPATCH(idea128ofb64, M::Ofb, false, Idea);
VARL_LEGACY_GENERIC_DISPATCH(idea128cfb64, M::Cfb, false, Idea);
