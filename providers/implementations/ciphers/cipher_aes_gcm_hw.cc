// The AES GCM primitives: the key set-up picks the AES set of the
// processor and, where the set has one, its 32-bit counter function.
#include "ciphercommon_gcm.h"
#include "internal/aes.h"
#include "internal/err.h"

namespace {

int aes_gcm_load_key(GCM_CIPHER_STATE* st, const unsigned char* key, size_t keylen) {
    auto* actx = reinterpret_cast<VARL_AES_GCM_CTX*>(st);
    const tamzel::aes::Impl& impl = tamzel::aes::select_current();
    if (keylen != 16 && keylen != 24 && keylen != 32) return 0;
    if (impl.prepare_encrypt(key, static_cast<int>(keylen * 8), &actx->ks) < 0) {
        VARL_RAISE_AS("aes_gcm_load_key", ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED);
        return 0;
    }
    st->ks = &actx->ks;
    CRYPTO_gcm128_setup(&st->gcm, &actx->ks, impl.encrypt);
    st->ctr = impl.ctr32;
    st->key_set = 1;
    return 1;
}

constexpr GCM_PRIMITIVES kAesGcm = {
    aes_gcm_load_key, varl_gcm_load_iv, varl_gcm_absorb_aad, varl_gcm_process, varl_gcm_finish, varl_gcm_oneshot,
};

}  // namespace

extern "C" const GCM_PRIMITIVES* varl_aes_gcm_primitives(void) { return &kAesGcm; }
