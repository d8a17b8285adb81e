// AES key wrap (RFC 3394) and key wrap with padding (RFC 5649), each with
// its inverse form that swaps the AES directions: a whole key per update.
#include <cstring>

#include "internal/aes.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_ciphercommon.h"
#include "internal/prov_tables.h"

namespace {

using namespace tamzel::prov;

using WrapFn = size_t (*)(const void* key, const unsigned char* iv, unsigned char* out, const unsigned char* in,
                          size_t len, BLOCK128_FN block);

// Init picks the wrap function, the key schedule and the AES direction, and each update then runs
// them over one complete key, which leaves the final call nothing to do. The base must stay first,
// since the functions here and the generic helpers cast the same pointer to either type.
struct WRAP_CIPHER_STATE {
    VARL_CIPHER_GENERIC_CTX base;
    AES_SCHED ks;
    WrapFn wrapfn;
};

constexpr unsigned int kWrapMode = 0x10002;

void raise(const char* fn, int reason) { VARL_RAISE_AS(fn, ERR_LIB_PROV, reason); }

// The key length is fixed per cipher, so a keylen record only has to match it, and records of
// other names are ignored.
int aes_wrap_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* ctx = static_cast<VARL_CIPHER_GENERIC_CTX*>(vctx);
    const VARL_PARAM* p = params ? VARL_PARAM_find_const(params, "keylen") : nullptr;
    if (!p) return 1;
    size_t keylen = 0;
    if (!VARL_PARAM_read_size(p, &keylen)) {
        raise("aes_wrap_set_ctx_params", PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    if (keylen != ctx->keylen) {
        raise("aes_wrap_set_ctx_params", PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    return 1;
}

int aes_wrap_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                  const VARL_PARAM* params, int enc) {
    auto* w = static_cast<WRAP_CIPHER_STATE*>(vctx);
    VARL_CIPHER_GENERIC_CTX* ctx = &w->base;
    if (!varl_prov_available()) return 0;
    ctx->enc = enc ? 1 : 0;
    // Chosen at each init, even one without a key, because it depends on the direction as well as
    // on the padding that newctx fixed.
    if (ctx->pad)
        w->wrapfn = enc ? CRYPTO_keywrap128_seal_padded : CRYPTO_keywrap128_open_padded;
    else
        w->wrapfn = enc ? CRYPTO_keywrap128_seal : CRYPTO_keywrap128_open;
    if (iv && !varl_cipher_generic_initiv(ctx, iv, ivlen)) return 0;
    if (key) {
        if (keylen != ctx->keylen) {
            raise("aes_wrap_init", PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        // The set the capability word picks: the table set indexes its tables
        // by the key and the data.
        const tamzel::aes::Impl& aes = tamzel::aes::select_current();
        const int bits = static_cast<int>(keylen * 8);
        // Wrapping normally runs AES forwards and unwrapping runs it backwards; the inverse
        // ciphers swap the two. With inverse_cipher 0, enc 1 gives the encryption schedule and enc
        // 0 the decryption one. With inverse_cipher 1, enc 1 gives the decryption schedule and enc
        // 0 the encryption one.
        const bool forward = ctx->inverse_cipher != ctx->enc;
        const int r = forward ? aes.prepare_encrypt(key, bits, &w->ks) : aes.prepare_decrypt(key, bits, &w->ks);
        if (r != 0) {
            raise("aes_wrap_init", PROV_R_KEY_SETUP_FAILED);
            return 0;
        }
        // The block function must come from the same AES set and direction as the schedule, since
        // it has to read what that set wrote.
        ctx->block = forward ? aes.encrypt : aes.decrypt;
        ctx->ks = &w->ks;
        ctx->key_set = 1;
        // Records the wrap direction the key was loaded for, not the AES direction;
        // aes_wrap_cipher compares it with enc.
        ctx->key_decrypts = enc ? 0 : 1;
    }
    return aes_wrap_set_ctx_params(ctx, params);
}

int aes_wrap_einit(void* v, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                   const VARL_PARAM* params) {
    return aes_wrap_init(v, key, keylen, iv, ivlen, params, 1);
}
int aes_wrap_dinit(void* v, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                   const VARL_PARAM* params) {
    return aes_wrap_init(v, key, keylen, iv, ivlen, params, 0);
}

// What a wrap or unwrap of inl bytes writes at most.
size_t output_length(const VARL_CIPHER_GENERIC_CTX* ctx, size_t inl) {
    // A wrap adds one 8-byte block. With padding, 20 bytes round up to 24 and give 32; without it,
    // 16 give 24. An unwrap of 24 gives 16, or fewer once padding is stripped. The subtraction
    // relies on the caller having refused inputs below 16 bytes.
    if (!ctx->enc) return inl - 8;
    return (ctx->pad ? (inl + 7) / 8 * 8 : inl) + 8;
}

int aes_wrap_cipher(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
                    size_t inl) {
    constexpr const char* fn = "aes_wrap_cipher";
    auto* w = static_cast<WRAP_CIPHER_STATE*>(vctx);
    VARL_CIPHER_GENERIC_CTX* ctx = &w->base;
    if (!varl_prov_available()) return 0;
    if (inl == 0) {
        *outl = 0;
        return 1;
    }
    if (outsize < inl) {
        raise(fn, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!in) return 0;
    // An unwrap needs at least two 8-byte blocks, the check value and one block of data. Lengths
    // must be multiples of 8 except when wrapping with padding: 20 bytes pass there and are
    // refused in the other cases.
    if ((!ctx->enc && (inl < 16 || inl % 8 != 0)) || (!ctx->pad && inl % 8 != 0)) {
        raise(fn, PROV_R_INVALID_INPUT_LENGTH);
        return 0;
    }
    const size_t need = output_length(ctx, inl);
    // A null output asks only for the size. The answer is the upper bound, while a real run stores
    // the length actually produced, which can be smaller after a padded unwrap.
    if (!out) {
        *outl = need;
        return 1;
    }
    // The whole result must fit the room given, not only the input's length.
    if (outsize < need) {
        raise(fn, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    // The schedule serves the direction it was built for: another needs the key again.
    if (!ctx->key_set || !w->wrapfn || ctx->key_decrypts == ctx->enc) {
        // For example, an init for wrapping with a key, followed by an init for unwrapping without
        // one, leaves both enc and key_decrypts at 0; they are equal, so the call stops here.
        raise(fn, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    // When init was given no iv, null is passed and the initial value is left to the wrap
    // function.
    const size_t r = tamzel::call(w->wrapfn, static_cast<const void*>(&w->ks), ctx->iv_set ? ctx->iv : nullptr, out,
                                  in, inl, ctx->block);
    // A result of 0 stands for failure, which includes an unwrap whose check value does not match.
    if (r == 0) {
        raise(fn, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    if (r > 0x7fffffffu) {
        raise(fn, PROV_R_INVALID_OUTPUT_LENGTH);
        return 0;
    }
    *outl = r;
    return 1;
}

// Each update is complete in itself, so no bytes are held back for this call to flush.
int aes_wrap_final(void*, unsigned char*, size_t* outl, size_t) {
    if (!varl_prov_available()) return 0;
    *outl = 0;
    return 1;
}

// The expanded key lies inside the state, so clearing the full size before the free erases it too.
void aes_wrap_freectx(void* vctx) {
    if (!vctx) return;
    varl_cipher_generic_drop_tls_mac(static_cast<VARL_CIPHER_GENERIC_CTX*>(vctx));
    VARL_clear_free(vctx, sizeof(WRAP_CIPHER_STATE));
}

// IvBits selects the scheme as well as the IV size: 64 is the plain wrap, 32 the padded one, where
// the other half of the 8-byte initial block carries the length of the data.
template <size_t KBits, size_t IvBits, bool Inverse>
struct Wrap {
    static constexpr uint64_t kFlags = VARL_CIPHER_FLAG_CUSTOM_IV | (Inverse ? VARL_CIPHER_FLAG_INVERSE_CIPHER : 0);
    static void* newctx(void*) {
        if (!varl_prov_available()) return nullptr;
        auto* w = static_cast<WRAP_CIPHER_STATE*>(VARL_zalloc(sizeof(WRAP_CIPHER_STATE)));
        if (!w) return nullptr;
        // No hardware table is passed, because aes_wrap_init sets up the key itself. The block
        // size of 64 bits is the 8-byte unit of key wrap, not the AES block.
        varl_cipher_generic_setup(&w->base, KBits, 64, IvBits, kWrapMode, kFlags, nullptr, nullptr);
        w->base.pad = IvBits == 32 ? 1 : 0;
        return w;
    }
    static int get_params(VARL_PARAM* params) {
        return varl_cipher_generic_get_params(params, kWrapMode, kFlags, KBits, 64, IvBits);
    }
};

}  // namespace

#define FN(f) reinterpret_cast<void (*)(void)>(f)
// The alias keeps the commas between the template arguments out of FN, which takes one argument;
// the preprocessor would split them, as angle brackets do not group.
#define VARL_DEFINE_WRAP(id, kbits, ivbits, inv)                                   \
    using Alg_##id = Wrap<kbits, ivbits, inv>;                                     \
    const VARL_DISPATCH_ENTRY varl_##id##_functions[] = {                          \
        {kCipherNewCtx, FN(&Alg_##id::newctx)},                                    \
        {kCipherEncryptInit, FN(&aes_wrap_einit)},                                 \
        {kCipherDecryptInit, FN(&aes_wrap_dinit)},                                 \
        {kCipherUpdate, FN(&aes_wrap_cipher)},                                     \
        {kCipherFinal, FN(&aes_wrap_final)},                                       \
        {kCipherFreeCtx, FN(&aes_wrap_freectx)},                                   \
        {kCipherGetParams, FN(&Alg_##id::get_params)},                             \
        {kCipherGetCtxParams, FN(&varl_cipher_generic_get_ctx_params)},            \
        {kCipherSetCtxParams, FN(&aes_wrap_set_ctx_params)},                       \
        {kCipherGettableParams, FN(&varl_cipher_generic_param_list)},              \
        {kCipherGettableCtxParams, FN(&varl_cipher_generic_readable_ctx_list)},    \
        {kCipherSettableCtxParams, FN(&varl_cipher_generic_writable_ctx_list)},    \
        {0, nullptr},                                                              \
    };

extern "C" {
// The inverse forms further down share these sizes and differ from the plain ones only in the last
// argument, which sets the flag for the swapped AES direction.
VARL_DEFINE_WRAP(aes256wrap, 256, 64, false)
VARL_DEFINE_WRAP(aes192wrap, 192, 64, false)
VARL_DEFINE_WRAP(aes128wrap, 128, 64, false)
VARL_DEFINE_WRAP(aes256wrappad, 256, 32, false)
VARL_DEFINE_WRAP(aes192wrappad, 192, 32, false)
VARL_DEFINE_WRAP(aes128wrappad, 128, 32, false)
VARL_DEFINE_WRAP(aes256wrapinv, 256, 64, true)
VARL_DEFINE_WRAP(aes192wrapinv, 192, 64, true)
VARL_DEFINE_WRAP(aes128wrapinv, 128, 64, true)
VARL_DEFINE_WRAP(aes256wrappadinv, 256, 32, true)
VARL_DEFINE_WRAP(aes192wrappadinv, 192, 32, true)
VARL_DEFINE_WRAP(aes128wrappadinv, 128, 32, true)
}
