// The ARIA CCM primitives: the ARIA encryption schedule under the mode.
#include "ciphercommon_ccm.h"
#include "internal/block_thunk.h"
#include "internal/err.h"

namespace {

// Supplies the ARIA key set-up for CCM and joins it to the shared varl_ccm functions in one table.
// The schedule lives in the ARIA context that st begins, and the mode keeps a pointer to it.
int aria_ccm_load_key(CCM_CIPHER_STATE* st, const unsigned char* key, size_t keylen) {
    auto* actx = reinterpret_cast<VARL_ARIA_CCM_CTX*>(st);
    if (aria_prepare_encrypt_schedule(key, static_cast<int32_t>(keylen * 8), &actx->ks) < 0) {
        VARL_RAISE_AS("aria_ccm_load_key", ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED);
        return 0;
    }
    // m and l are read here, at key set-up, from whatever the state then holds.
    CRYPTO_ccm128_setup(&st->ccm, static_cast<unsigned>(st->m), static_cast<unsigned>(st->l), &actx->ks,
                        tamzel::block_fn<&aria_process_block>);
    st->str = nullptr;
    st->key_set = 1;
    return 1;
}

constexpr CCM_PRIMITIVES kAriaCcm = {
    aria_ccm_load_key, varl_ccm_set_nonce, varl_ccm_absorb_aad, varl_ccm_seal, varl_ccm_open, varl_ccm_read_tag,
};

}  // namespace

extern "C" const CCM_PRIMITIVES* varl_aria_ccm_primitives(void) { return &kAriaCcm; }
