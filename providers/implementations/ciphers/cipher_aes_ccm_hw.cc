// The AES CCM primitives: the key set-up picks the AES set of the processor.
#include "ciphercommon_ccm.h"
#include "internal/aes.h"
#include "internal/err.h"

namespace {

// Expands the key into the cipher's own context and binds the CCM state to that schedule and the
// matching block function; a constant table hands this out beside the shared CCM routines. The
// state's m and l must already hold their values, since the set-up reads them here.
int aes_ccm_load_key(CCM_CIPHER_STATE* st, const unsigned char* key, size_t keylen) {
    auto* actx = reinterpret_cast<VARL_AES_CCM_CTX*>(st);
    const tamzel::aes::Impl& impl = tamzel::aes::select_current();
    if ((keylen != 16 && keylen != 24 && keylen != 32) ||
        impl.prepare_encrypt(key, static_cast<int>(keylen * 8), &actx->ks) < 0) {
        VARL_RAISE_AS("aes_ccm_load_key", ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED);
        return 0;
    }
    CRYPTO_ccm128_setup(&st->ccm, static_cast<unsigned>(st->m), static_cast<unsigned>(st->l), &actx->ks,
                        impl.encrypt);
    st->str = nullptr;
    st->key_set = 1;
    return 1;
}

constexpr CCM_PRIMITIVES kAesCcm = {
    aes_ccm_load_key, varl_ccm_set_nonce, varl_ccm_absorb_aad, varl_ccm_seal, varl_ccm_open, varl_ccm_read_tag,
};

}  // namespace

extern "C" const CCM_PRIMITIVES* varl_aes_ccm_primitives(void) { return &kAesCcm; }
