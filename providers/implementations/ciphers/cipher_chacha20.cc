// The ChaCha20 stream cipher of the default provider: 256-bit key, a 16-byte
// IV of the initial block counter and the nonce.
#include "cipher_chacha20.h"

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_cipher_default_list.h"

namespace {

using namespace tamzel::prov;

// Wraps the ChaCha20 core as a provider cipher: contexts are created, keyed and queried here,
// while data goes through the generic stream functions and the hw table. An init stores key and IV
// through the generic code, then loads the counter words from the stored IV, then checks the
// parameters. Both lengths are fixed, so the parameter calls report or verify them and never
// change the context. The set-up, init and parameter functions have C linkage because the header
// shares them with the AEAD cipher.
constexpr size_t kKeyLen = 32, kIvLen = 16;

// The generic context keeps only a pointer to the inner base table; chacha20_init casts it back to
// reach the IV set-up, so base must stay the first member.
const VARL_CHACHA20_HW_TABLE kChacha20Hw = {
    {chacha20_hw_key_setup, chacha20_hw_cipher, nullptr},
    chacha20_hw_iv_setup,
};

// The zeroed allocation matters, because the set-up that follows is handed only the generic base:
// key words, counter and buffer flags start at zero from here. Returns null if the provider is
// unavailable or memory runs out.
void* chacha20_newctx(void*) {
    if (!varl_prov_available()) return nullptr;
    auto* ctx = static_cast<VARL_CHACHA20_CTX*>(VARL_zalloc(sizeof(VARL_CHACHA20_CTX)));
    if (ctx) chacha20_context_setup(ctx);
    return ctx;
}

void chacha20_freectx(void* vctx) {
    if (!vctx) return;
    // Done before the storage is cleared, while the base's fields can still be read.
    varl_cipher_generic_drop_tls_mac(static_cast<VARL_CIPHER_GENERIC_CTX*>(vctx));
    // The context holds the key words and unused key stream, so it is wiped as it is freed.
    VARL_clear_free(vctx, sizeof(VARL_CHACHA20_CTX));
}

// Sizes are passed in bits: a 256-bit key, an 8-bit block, meaning a stream cipher with no padding
// to whole blocks, and a 128-bit IV.
int chacha20_get_params(VARL_PARAM* params) {
    return varl_cipher_generic_get_params(params, 0, VARL_CIPHER_FLAG_CUSTOM_IV, kKeyLen * 8, 8, kIvLen * 8);
}

// Common path of both directions; they differ only in which generic init runs, since the key
// stream is XORed in the same way.
int chacha20_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                  const VARL_PARAM* params, int enc) {
    auto* ctx = static_cast<VARL_CIPHER_GENERIC_CTX*>(vctx);
    // The generic init gets null parameters because this cipher checks its own at the end.
    int ret = enc ? varl_cipher_generic_encrypt_init(vctx, key, keylen, iv, ivlen, nullptr)
                  : varl_cipher_generic_decrypt_init(vctx, key, keylen, iv, ivlen, nullptr);
    // The counter words are read from the IV that the generic init stored, so this must follow it.
    // Without a new IV the step is skipped and the counter words are not reloaded here.
    if (ret && iv) {
        const auto* hw = reinterpret_cast<const VARL_CHACHA20_HW_TABLE*>(ctx->hw);
        ret = tamzel::call(hw->initiv, ctx);
    }
    // Runs last, so a refused parameter fails the call although key and IV have already been
    // loaded.
    return ret && chacha20_set_ctx_params(vctx, params);
}

#define P_UINT(k) {k, VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0}
// Describes names and types only, with no data attached. The same list serves as readable and
// writable, as both calls know just these two names.
const VARL_PARAM kChacha20CtxParams[] = {P_UINT("keylen"), P_UINT("ivlen"), {nullptr, 0, nullptr, 0, 0}};

const VARL_PARAM* chacha20_ctx_params(void*, void*) { return kChacha20CtxParams; }

}  // namespace

extern "C" {

// Also used on the ChaCha20 context embedded in the AEAD one, so it allocates nothing. It sets up
// the generic base alone and relies on the caller for zeroed storage.
void chacha20_context_setup(VARL_CHACHA20_CTX* ctx) {
    varl_cipher_generic_setup(&ctx->base, kKeyLen * 8, 8, kIvLen * 8, 0, VARL_CIPHER_FLAG_CUSTOM_IV,
                              &kChacha20Hw.base, nullptr);
}

int chacha20_einit(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                   const VARL_PARAM* params) {
    return chacha20_init(vctx, key, keylen, iv, ivlen, params, 1);
}

int chacha20_dinit(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                   const VARL_PARAM* params) {
    return chacha20_init(vctx, key, keylen, iv, ivlen, params, 0);
}

// Reports constants, so the context is not looked at. A name the caller did not ask for is
// skipped, and the first failed write ends the call.
int chacha20_get_ctx_params(void*, VARL_PARAM* params) {
    VARL_PARAM* p;
    if (((p = VARL_PARAM_find(params, "ivlen")) && !VARL_PARAM_write_size(p, kIvLen)) ||
        ((p = VARL_PARAM_find(params, "keylen")) && !VARL_PARAM_write_size(p, kKeyLen))) {
        VARL_RAISE_AS("chacha20_get_ctx_params", ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

// Accepts a length only if it equals the fixed one, in bytes: an ivlen of 16 passes, while 12 is
// refused with the IV length error. Nothing is stored, and null parameters or absent names count
// as success.
int chacha20_set_ctx_params(void*, const VARL_PARAM* params) {
    constexpr const char* fn = "chacha20_set_ctx_params";
    if (!params) return 1;
    struct Fixed {
        const char* key;
        size_t value;
        int reason;
    };
    // Pairs each name with its one allowed value and its own error reason, so the loop below needs
    // no case per parameter.
    static const Fixed fixed[] = {{"keylen", kKeyLen, PROV_R_INVALID_KEY_LENGTH}, {"ivlen", kIvLen, PROV_R_INVALID_IV_LENGTH}};
    for (const Fixed& f : fixed) {
        const VARL_PARAM* p = VARL_PARAM_find_const(params, f.key);
        if (!p) continue;
        size_t v = 0;
        if (!VARL_PARAM_read_size(p, &v)) {
            VARL_RAISE_AS(fn, ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (v != f.value) {
            VARL_RAISE_AS(fn, ERR_LIB_PROV, f.reason);
            return 0;
        }
    }
    return 1;
}

#define CHACHA_FN(f) reinterpret_cast<void (*)(void)>(f)
// Function pointers are stored under one generic type, so the id in each row is what tells the
// caller the real signature to cast back to. The zero id ends the table.
const VARL_DISPATCH_ENTRY varl_chacha20_functions[] = {
    {kCipherNewCtx, CHACHA_FN(&chacha20_newctx)},
    {kCipherEncryptInit, CHACHA_FN(&chacha20_einit)},
    {kCipherDecryptInit, CHACHA_FN(&chacha20_dinit)},
    {kCipherUpdate, CHACHA_FN(&varl_cipher_generic_stream_update)},
    {kCipherFinal, CHACHA_FN(&varl_cipher_generic_stream_final)},
    {kCipherOneShot, CHACHA_FN(&varl_cipher_generic_cipher)},
    {kCipherFreeCtx, CHACHA_FN(&chacha20_freectx)},
    {kCipherGetParams, CHACHA_FN(&chacha20_get_params)},
    {kCipherGetCtxParams, CHACHA_FN(&chacha20_get_ctx_params)},
    {kCipherSetCtxParams, CHACHA_FN(&chacha20_set_ctx_params)},
    {kCipherGettableParams, CHACHA_FN(&varl_cipher_generic_param_list)},
    {kCipherGettableCtxParams, CHACHA_FN(&chacha20_ctx_params)},
    {kCipherSettableCtxParams, CHACHA_FN(&chacha20_ctx_params)},
    {0, nullptr},
};

}  // extern "C"
