// AES-XTS (IEEE 1619): one data unit per call under the tweak given as IV,
// with ciphertext stealing for a final partial block.
#include <cstring>

#include "internal/aes.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_ciphercommon.h"
#include "internal/prov_tables.h"
#include "varnel/crypto.h"

namespace {

using namespace tamzel::prov;

// Runs AES in XTS mode for 256-bit and 512-bit double keys and exports a dispatch table for each.
// A zeroed context from newctx gets its direction, IV and key in aes_xts_init, which reaches
// xts_initkey through the hw table to fill both schedules and the pointers to them. Update and
// one-shot then meet in aes_xts_cipher, which refuses to run until key and IV are present. The xts
// pointers refer back into the same state, so copying a context means re-aiming them.
struct XTS_CIPHER_STATE {
    VARL_CIPHER_GENERIC_CTX base;
    AES_SCHED ks1;  // data key
    AES_SCHED ks2;  // tweak key, always for encryption
    XTS128_STATE xts;
    XTS128_STREAM_FN stream;
};

constexpr unsigned int kXtsMode = 0x10001;
constexpr size_t kMaxUnit = size_t{1} << 24;

// Accepts the opaque context as well as a pointer to its base, which works because base is the
// first member; moving it would break every cast here.
XTS_CIPHER_STATE* as_xts(void* v) { return static_cast<XTS_CIPHER_STATE*>(v); }

// ctx->enc must be set before this runs, since it picks the kind of data schedule. A 64-byte key
// gives half = 32 and bits = 256: bytes 0 to 31 feed ks1, bytes 32 to 63 feed ks2.
int xts_initkey(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* key, size_t keylen) {
    XTS_CIPHER_STATE* x = as_xts(ctx);
    const tamzel::aes::Impl& aes = tamzel::aes::select_current();
    const size_t half = keylen / 2;
    const int bits = static_cast<int>(half * 8);
    const int r1 = ctx->enc ? aes.prepare_encrypt(key, bits, &x->ks1) : aes.prepare_decrypt(key, bits, &x->ks1);
    const int r2 = aes.prepare_encrypt(key + half, bits, &x->ks2);
    if (r1 != 0 || r2 != 0) {
        VARL_RAISE_AS("cipher_hw_aes_xts_generic_initkey", ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED);
        return 0;
    }
    // The tweak is encrypted in both directions, so the last function stays aes.encrypt even when
    // the data is decrypted.
    x->xts = {&x->ks1, &x->ks2, ctx->enc ? aes.encrypt : aes.decrypt, aes.encrypt};
    // May be null when the chosen set has no bulk routine; aes_xts_cipher then takes the
    // block-by-block path through xts.
    x->stream = ctx->enc ? aes.xts_encrypt : aes.xts_decrypt;
    return 1;
}

// The plain assignment leaves the two key pointers aimed at the source's schedules, which would
// dangle once the source is freed. Each set pointer is moved to the copy's own schedule; a null
// one stays null and still means that no key is loaded.
void xts_copy(VARL_CIPHER_GENERIC_CTX* dst, const VARL_CIPHER_GENERIC_CTX* src) {
    XTS_CIPHER_STATE* d = as_xts(dst);
    *d = *as_xts(const_cast<VARL_CIPHER_GENERIC_CTX*>(src));
    if (d->xts.data_key) d->xts.data_key = &d->ks1;
    if (d->xts.tweak_key) d->xts.tweak_key = &d->ks2;
}

// The middle slot is empty because data goes through aes_xts_cipher, which does not consult this
// table.
constexpr VARL_CIPHER_HW_TABLE kXtsHw{xts_initkey, nullptr, xts_copy};

// The key length is fixed per algorithm, so "keylen" can be confirmed but not changed. No
// parameters, or none of that name, is a success; a different length returns 0 without raising an
// error.
int aes_xts_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* ctx = static_cast<VARL_CIPHER_GENERIC_CTX*>(vctx);
    const VARL_PARAM* p = params ? VARL_PARAM_find_const(params, "keylen") : nullptr;
    if (!p) return 1;
    size_t keylen = 0;
    if (!VARL_PARAM_read_size(p, &keylen)) {
        VARL_RAISE_AS("aes_xts_set_ctx_params", ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    return keylen == ctx->keylen;
}

// Key and IV are each optional, so a caller may give them in separate calls. A call without a key
// keeps the old schedule but still changes the direction, which aes_xts_cipher later checks
// against key_decrypts.
int aes_xts_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                 const VARL_PARAM* params, int enc) {
    auto* ctx = static_cast<VARL_CIPHER_GENERIC_CTX*>(vctx);
    if (!varl_prov_available()) return 0;
    // Reduced to 0 or 1 because aes_xts_cipher compares it directly with key_decrypts.
    ctx->enc = enc ? 1 : 0;
    if (iv && !varl_cipher_generic_initiv(ctx, iv, ivlen)) return 0;
    if (key) {
        if (keylen != ctx->keylen) {
            VARL_RAISE_AS("aes_xts_init", ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        // Equal halves make the tweak encryption the data encryption.
        if (enc && CRYPTO_compare_fixed_time(key, key + keylen / 2, keylen / 2) == 0) {
            VARL_RAISE_AS("aes_xts_init", ERR_LIB_PROV, PROV_R_XTS_DUPLICATED_KEYS);
            return 0;
        }
        if (!tamzel::call(ctx->hw->init, ctx, key, keylen)) return 0;
        // Recorded after the set-up has succeeded, so key_decrypts describes the schedule that was
        // really built.
        ctx->key_set = 1;
        ctx->key_decrypts = enc ? 0 : 1;
    }
    return aes_xts_set_ctx_params(ctx, params);
}

int aes_xts_einit(void* v, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                  const VARL_PARAM* params) {
    return aes_xts_init(v, key, keylen, iv, ivlen, params, 1);
}
int aes_xts_dinit(void* v, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                  const VARL_PARAM* params) {
    return aes_xts_init(v, key, keylen, iv, ivlen, params, 0);
}

int aes_xts_cipher(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
                   size_t inl) {
    XTS_CIPHER_STATE* x = as_xts(vctx);
    VARL_CIPHER_GENERIC_CTX* ctx = &x->base;
    // These preconditions fail without raising an error. Ciphertext stealing borrows from a full
    // block, so input below 16 bytes, including empty input, is refused.
    if (!varl_prov_available() || !x->xts.data_key || !x->xts.tweak_key || !ctx->iv_set || !out || !in || inl < 16)
        return 0;
    // The data schedule serves one direction: another needs the key again.
    if (ctx->key_decrypts == ctx->enc) {
        // Reached when both flags are equal: an encryption key followed by a keyless decrypt init
        // gives key_decrypts = 0 and enc = 0.
        VARL_RAISE_AS("aes_xts_cipher", ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    // A unit of exactly 2^24 bytes, or 2^20 blocks of 16 bytes, still passes.
    if (inl > kMaxUnit) {
        VARL_RAISE_AS("aes_xts_cipher", ERR_LIB_PROV, PROV_R_XTS_DATA_UNIT_IS_TOO_LARGE);
        return 0;
    }
    // The unit is written whole: the room must hold it.
    if (outsize < inl) {
        VARL_RAISE_AS("aes_xts_cipher", ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    // Both forms leave the tweak as it was: it does not advance between units.
    if (x->stream) {
        if (tamzel::call(x->stream, in, out, inl, x->xts.data_key, x->xts.tweak_key, ctx->iv) != 0) return 0;
    } else if (CRYPTO_xts128_tweak_crypt(&x->xts, ctx->iv, in, out, inl, ctx->enc) != 0) {
        return 0;
    }
    *outl = inl;
    return 1;
}

// Each call is a complete data unit, not a slice of a longer one. Two updates of 32 bytes produce
// two units under the same tweak, which differs from one update of 64 bytes.
int aes_xts_stream_update(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
                          size_t inl) {
    if (outsize < inl) {
        VARL_RAISE_AS("aes_xts_stream_update", ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!aes_xts_cipher(vctx, out, outl, outsize, in, inl)) {
        VARL_RAISE_AS("aes_xts_stream_update", ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    return 1;
}

// Nothing is held back between updates, so there are no bytes left to write.
int aes_xts_final(void*, unsigned char*, size_t* outl, size_t) {
    if (!varl_prov_available()) return 0;
    *outl = 0;
    return 1;
}

void aes_xts_freectx(void* vctx) {
    if (!vctx) return;
    varl_cipher_generic_drop_tls_mac(static_cast<VARL_CIPHER_GENERIC_CTX*>(vctx));
    // Wipes the whole state before release, as it holds both expanded keys.
    VARL_clear_free(vctx, sizeof(XTS_CIPHER_STATE));
}

void* aes_xts_dupctx(void* vctx) {
    if (!varl_prov_available()) return nullptr;
    XTS_CIPHER_STATE* src = as_xts(vctx);
    // A set pointer must refer to the source's own schedules, because xts_copy re-aims it at the
    // copy's without looking at where it pointed.
    if ((src->xts.data_key && src->xts.data_key != &src->ks1) ||
        (src->xts.tweak_key && src->xts.tweak_key != &src->ks2))
        return nullptr;
    auto* dst = static_cast<XTS_CIPHER_STATE*>(VARL_malloc(sizeof(XTS_CIPHER_STATE)));
    if (!dst) {
        VARL_RAISE_AS("aes_xts_dupctx", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    tamzel::call(src->base.hw->copyctx, &dst->base, &src->base);
    return dst;
}

const VARL_PARAM kXtsSettable[] = {
    {"keylen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* aes_xts_settable(void*, void*) { return kXtsSettable; }

// KBits counts both halves of the key, so AES-128 is instantiated with 256.
template <size_t KBits>
struct Xts {
    static void* newctx(void*) {
        if (!varl_prov_available()) return nullptr;
        auto* x = static_cast<XTS_CIPHER_STATE*>(VARL_zalloc(sizeof(XTS_CIPHER_STATE)));
        if (!x) return nullptr;
        varl_cipher_generic_setup(&x->base, KBits, 8, 128, kXtsMode, VARL_CIPHER_FLAG_CUSTOM_IV, &kXtsHw, nullptr);
        return x;
    }
    static int get_params(VARL_PARAM* params) {
        // The argument order differs from the set-up call above: mode and flags come before the
        // key, block and IV bits.
        return varl_cipher_generic_get_params(params, kXtsMode, VARL_CIPHER_FLAG_CUSTOM_IV, KBits, 8, 128);
    }
};

}  // namespace

// Table slots share one function pointer type, so the caller must cast each entry back to its real
// signature before calling it.
#define FN(f) reinterpret_cast<void (*)(void)>(f)
#define VARL_DEFINE_XTS(id, kbits)                                                 \
    const VARL_DISPATCH_ENTRY varl_##id##_functions[] = {                          \
        {kCipherNewCtx, FN(&Xts<kbits>::newctx)},                                  \
        {kCipherEncryptInit, FN(&aes_xts_einit)},                                  \
        {kCipherDecryptInit, FN(&aes_xts_dinit)},                                  \
        {kCipherUpdate, FN(&aes_xts_stream_update)},                               \
        {kCipherFinal, FN(&aes_xts_final)},                                        \
        {kCipherOneShot, FN(&aes_xts_cipher)},                                     \
        {kCipherFreeCtx, FN(&aes_xts_freectx)},                                    \
        {kCipherDupCtx, FN(&aes_xts_dupctx)},                                      \
        {kCipherGetParams, FN(&Xts<kbits>::get_params)},                           \
        {kCipherGetCtxParams, FN(&varl_cipher_generic_get_ctx_params)},            \
        {kCipherSetCtxParams, FN(&aes_xts_set_ctx_params)},                        \
        {kCipherGettableParams, FN(&varl_cipher_generic_param_list)},              \
        {kCipherGettableCtxParams, FN(&varl_cipher_generic_readable_ctx_list)},    \
        {kCipherSettableCtxParams, FN(&aes_xts_settable)},                         \
        {0, nullptr},                                                              \
    };

extern "C" {
VARL_DEFINE_XTS(aes256xts, 512)
VARL_DEFINE_XTS(aes128xts, 256)
}
