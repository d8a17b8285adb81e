// The built-in ARIA-GCM and ARIA-CCM records: the AES rules for nonces,
// tags and TLS records, over the ARIA encryption schedule and block
// function (no counter stream, no count of TLS records).
#include "e_glue.h"
#include "internal/aria.h"
#include "internal/err.h"
#include "internal/evp_builtin_aead.h"
#include "internal/slots.h"
#include "varnel/evp.h"

namespace {

using namespace tamzel::rec;

using ARIA_GCM_RECORD_DATA = aead::GcmData<ARIA_SCHED>;
using ARIA_CCM_RECORD_DATA = aead::CcmData<ARIA_SCHED>;

// GCM and CCM use only the forward cipher, for sealing and opening alike, so one block function
// paired with the encryption schedule serves both directions. This also lets the init functions
// ignore their direction argument.
constexpr BLOCK128_FN kAriaBlock = tamzel::block_fn<aria_process_block>;

// ---- GCM ----

int aria_gcm_init_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int) {
    auto* d = data_of<ARIA_GCM_RECORD_DATA>(ctx);
    if (!d) return 0;
    // With neither key nor nonce there is nothing to change, and the call still succeeds.
    if (!key && !iv) return 1;
    // A nonce alone keeps the schedule already in place, so a new message under the same key skips
    // the key expansion.
    if (!key) {
        aead::gcm_iv_set(d, iv);
        return 1;
    }
    const int r = aria_prepare_encrypt_schedule(key, ctx->key_len * 8, &d->ks);
    // The GCM hash key is the zero block encrypted under the cipher key, so this step can only
    // follow the schedule expansion above.
    CRYPTO_gcm128_setup(&d->gcm, &d->ks, kAriaBlock);
    if (r < 0) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_ARIA_KEY_SETUP_FAILED);
        return 0;
    }
    // Reached only after a successful expansion; iv may still be null here, when the caller
    // supplies the key first and the nonce later.
    aead::gcm_key_set(d, iv);
    return 1;
}

// Takes out the TLS additional-data request, which needs this cipher's tag length, and hands the
// other requests to the shared GCM control.
int aria_gcm_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    auto* d = data_of<ARIA_GCM_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (type != kCtrlTlsAad) return aead::gcm_control(ctx, d, type, arg, ptr, "aria_gcm_ctrl");
    return aead::tls_aad_control(ctx, &d->tls_aad_len, arg, ptr, aead::kGcmTag);
}

// ---- CCM ----

int aria_ccm_init_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int) {
    auto* d = data_of<ARIA_CCM_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (!key && !iv) return 1;
    // Unlike the GCM version, key-only, nonce-only and combined calls all run on to the shared
    // nonce step below, where iv may be null.
    if (key) {
        const int r = aria_prepare_encrypt_schedule(key, ctx->key_len * 8, &d->ks);
        if (r < 0) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_ARIA_KEY_SETUP_FAILED);
            return 0;
        }
        // M and L are read at this moment, so the values wanted for this setup must be in the data
        // before the key arrives.
        CRYPTO_ccm128_setup(&d->ccm, unsigned(d->M), unsigned(d->L), &d->ks, kAriaBlock);
        // Set last, so a failed expansion leaves the flag as it was.
        d->key_set = 1;
    }
    aead::ccm_iv_set(ctx, d, iv);
    return 1;
}

// Works like aria_gcm_ctrl, but the TLS request gets the tag length from d->M, since CCM tags vary
// in size while GCM passes a constant.
int aria_ccm_control(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    auto* d = data_of<ARIA_CCM_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (type != kCtrlTlsAad) return aead::ccm_control(ctx, d, type, arg, ptr);
    return aead::tls_aad_control(ctx, &d->tls_aad_len, arg, ptr, d->M);
}

constexpr unsigned long kGcmFlags = 0x300C76, kCcmFlags = 0x300C77;
constexpr RecordFns kGcmFns{aria_gcm_init_key, aead::gcm_crypt<ARIA_GCM_RECORD_DATA, aead::gcm_tls<ARIA_GCM_RECORD_DATA>>,
                            aead::gcm_release<ARIA_GCM_RECORD_DATA>, aria_gcm_ctrl};
// The null entry stands where GCM has its release function; CCM supplies none.
constexpr RecordFns kCcmFns{aria_ccm_init_key, aead::ccm_crypt<ARIA_CCM_RECORD_DATA>, nullptr, aria_ccm_control};
constexpr int kGcmData = int(sizeof(ARIA_GCM_RECORD_DATA)), kCcmData = int(sizeof(ARIA_CCM_RECORD_DATA));

// Records of one mode differ only in identifier and key size: 16, 24 or 32 bytes.
constexpr EVP_CIPHER kGcm128 = record(1123, 1, 16, 12, kGcmFlags, kGcmData, kGcmFns);
constexpr EVP_CIPHER kGcm192 = record(1124, 1, 24, 12, kGcmFlags, kGcmData, kGcmFns);
constexpr EVP_CIPHER kGcm256 = record(1125, 1, 32, 12, kGcmFlags, kGcmData, kGcmFns);
constexpr EVP_CIPHER kCcm128 = record(1120, 1, 16, 12, kCcmFlags, kCcmData, kCcmFns);
constexpr EVP_CIPHER kCcm192 = record(1121, 1, 24, 12, kCcmFlags, kCcmData, kCcmFns);
constexpr EVP_CIPHER kCcm256 = record(1122, 1, 32, 12, kCcmFlags, kCcmData, kCcmFns);

}  // namespace

extern "C" {

const EVP_CIPHER* EVP_builtin_aria_128_gcm(void) { return &kGcm128; }
const EVP_CIPHER* EVP_builtin_aria_192_gcm(void) { return &kGcm192; }
const EVP_CIPHER* EVP_builtin_aria_256_gcm(void) { return &kGcm256; }
const EVP_CIPHER* EVP_builtin_aria_128_ccm(void) { return &kCcm128; }
const EVP_CIPHER* EVP_builtin_aria_192_ccm(void) { return &kCcm192; }
const EVP_CIPHER* EVP_builtin_aria_256_ccm(void) { return &kCcm256; }

}  // extern "C"

// Each of the six accessors has one entry.
TAMZEL_SLOT(EVP_builtin_aria_192_ccm, EVP_builtin_aria_192_ccm);
TAMZEL_SLOT(EVP_builtin_aria_256_gcm, EVP_builtin_aria_256_gcm);
TAMZEL_SLOT(EVP_builtin_aria_256_ccm, EVP_builtin_aria_256_ccm);
TAMZEL_SLOT(EVP_builtin_aria_128_gcm, EVP_builtin_aria_128_gcm);
TAMZEL_SLOT(EVP_builtin_aria_128_ccm, EVP_builtin_aria_128_ccm);
TAMZEL_SLOT(EVP_builtin_aria_192_gcm, EVP_builtin_aria_192_gcm);
