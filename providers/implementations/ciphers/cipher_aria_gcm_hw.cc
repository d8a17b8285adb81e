// The ARIA GCM primitives: the ARIA encryption schedule under the mode.
#include "ciphercommon_gcm.h"
#include "internal/block_thunk.h"
#include "internal/err.h"

namespace {

// Supplies the ARIA key set-up for GCM and joins it to the shared varl_gcm functions in one table.
// The mode keeps a pointer to the schedule inside the context.
int aria_gcm_load_key(GCM_CIPHER_STATE* st, const unsigned char* key, size_t keylen) {
    auto* actx = reinterpret_cast<VARL_ARIA_GCM_CTX*>(st);
    if (aria_prepare_encrypt_schedule(key, static_cast<int32_t>(keylen * 8), &actx->ks) < 0) {
        VARL_RAISE_AS("aria_gcm_load_key", ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED);
        return 0;
    }
    st->ks = &actx->ks;
    CRYPTO_gcm128_setup(&st->gcm, &actx->ks, tamzel::block_fn<&aria_process_block>);
    // No bulk counter routine is offered for ARIA, so the field is cleared.
    st->ctr = nullptr;
    st->key_set = 1;
    return 1;
}

constexpr GCM_PRIMITIVES kAriaGcm = {
    aria_gcm_load_key, varl_gcm_load_iv, varl_gcm_absorb_aad, varl_gcm_process, varl_gcm_finish, varl_gcm_oneshot,
};

}  // namespace

extern "C" const GCM_PRIMITIVES* varl_aria_gcm_primitives(void) { return &kAriaGcm; }
