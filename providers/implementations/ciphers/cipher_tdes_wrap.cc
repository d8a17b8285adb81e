// The CMS triple-DES key wrap (RFC 3217): SHA-1 checksum, random IV, two CBC
// passes under the key-encryption key with a byte reversal between them.
#include <cstring>

#include "cipher_des_hw.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/prov_tables.h"
#include "internal/wiped.h"
#include "varnel/sha.h"

namespace {

using namespace tamzel::prov;

// RFC 3217 section 3.1, the IV of the outer pass.
constexpr unsigned char kWrapIv[8] = {0x4a, 0xdd, 0xa2, 0x2c, 0x79, 0xe8, 0x21, 0x05};
// Lengths below this bound leave ample room for the 16 bytes that wrapping adds, so the size sums
// cannot overflow.
constexpr size_t kMaxLen = size_t{1} << 30;

// Needs n of at least 1, because n - 1 would wrap around at zero. The callers here pass 8 bytes or
// more.
void reverse(unsigned char* p, size_t n) {
    for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
        const unsigned char t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

// Reads and advances ctx->iv, so the caller must load the right IV before a new pass, and
// consecutive calls continue one chain.
bool cbc(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    return tamzel::call(ctx->hw->cipher, ctx, out, in, len) != 0;
}

// The first 8 bytes of SHA-1 over the key.
bool checksum(const unsigned char* key, size_t n, unsigned char out[8]) {
    tamzel::SecretBuffer<20> md;
    if (!SHA1_oneshot(key, n, md)) return false;
    std::memcpy(out, md.get(), 8);
    return true;
}

// Lays out IV, key and checksum in out: for n = 24 that is 8 + 24 + 8 = 40 bytes. The input is
// moved first, with memmove, because it may overlap out and the IV then overwrites the first 8
// bytes.
bool wrap(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t n) {
    std::memmove(out + 8, in, n);
    if (!checksum(out + 8, n, out + n + 8)) return false;
    if (RAND_bytes_ex(ctx->libctx, ctx->iv, 8, 0) != 1) return false;
    // The IV must be saved now, since the inner pass changes ctx->iv.
    std::memcpy(out, ctx->iv, 8);
    if (!cbc(ctx, out + 8, out + 8, n + 8)) return false;
    reverse(out, n + 16);
    std::memcpy(ctx->iv, kWrapIv, 8);
    return cbc(ctx, out, out, n + 16);
}

bool unwrap(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t m) {
    const size_t n = m - 16;
    tamzel::SecretBuffer<8> t, v, icv;
    std::memcpy(ctx->iv, kWrapIv, 8);
    // The outer pass is split into three calls that share one chain, so they must run in
    // ciphertext order: first block into t, middle into out, last block into v. Once reversed,
    // these are the encrypted checksum, the encrypted key and the inner IV.
    bool ok = cbc(ctx, t, in, 8);
    if (out == in) {
        // In place, the first block has already been taken into t, so the rest moves down 8 bytes
        // to line up with the output.
        std::memmove(out, out + 8, m - 8);
        in = out;
    } else {
        in += 8;
    }
    ok = ok && cbc(ctx, out, in, n) && cbc(ctx, v, in + n, 8);
    if (ok) {
        reverse(t, 8);
        reverse(out, n);
        std::memcpy(ctx->iv, v.get(), 8);
        reverse(ctx->iv, 8);
        // The checksum block follows the key in the inner chain and has to be decrypted after it.
        ok = cbc(ctx, out, out, n) && cbc(ctx, t, t, 8);
    }
    ok = ok && checksum(out, n, icv) && CRYPTO_compare_fixed_time(icv.get(), t.get(), 8) == 0;
    VARNEL_wipe(ctx->iv, sizeof ctx->iv);
    // A key that failed its check must not reach the caller, so the output is cleared.
    if (!ok) VARNEL_wipe(out, n);
    return ok;
}

int tdes_wrap_cipher(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
                     size_t inl) {
    auto* ctx = static_cast<VARL_CIPHER_GENERIC_CTX*>(vctx);
    *outl = 0;
    if (!varl_prov_available()) return 0;
    // Unwrapping needs at least 24 bytes: IV, one key block and checksum.
    if (inl >= kMaxLen || inl % 8 != 0 || (!ctx->enc && inl < 24)) return 0;
    const size_t need = ctx->enc ? inl + 16 : inl - 16;
    // A null out asks for the size alone: 24 bytes wrap to 40, and 40 unwrap to 24. It is answered
    // before the key check.
    if (!out) {
        *outl = need;
        return 1;
    }
    if (outsize < need) {
        VARL_RAISE_AS("tdes_wrap_cipher", ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!ctx->key_set) return 0;
    if (!(ctx->enc ? wrap(ctx, out, in, inl) : unwrap(ctx, out, in, inl))) return 0;
    *outl = need;
    return 1;
}

int tdes_wrap_update(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
                     size_t inl) {
    *outl = 0;
    if (inl == 0) return 1;
    // A first bound that holds for unwrapping too, although its result is 16 bytes shorter;
    // tdes_wrap_cipher checks the exact need.
    if (outsize < inl) {
        VARL_RAISE_AS("tdes_wrap_update", ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!tdes_wrap_cipher(vctx, out, outl, outsize, in, inl)) {
        VARL_RAISE_AS("tdes_wrap_update", ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    return 1;
}

constexpr uint64_t kFlags = VARL_CIPHER_FLAG_CUSTOM_IV | VARL_CIPHER_FLAG_RAND_KEY;
constexpr unsigned int kWrapMode = 0x10002;

void* wrap_newctx(void* provctx) {
    // The IV size is 0 because wrap and unwrap load ctx->iv themselves.
    return varl_tdes_create_ctx(provctx, kWrapMode, 192, 64, 0, kFlags, &varl_tdes_ede3_cbc_hw);
}
int wrap_get_params(VARL_PARAM* params) {
    return varl_cipher_generic_get_params(params, kWrapMode, kFlags, 192, 64, 0);
}

}  // namespace

#define FN(f) reinterpret_cast<void (*)(void)>(f)
// One update call handles a complete wrapped key and buffers nothing, which is why the stream
// final fits here.
extern "C" const VARL_DISPATCH_ENTRY varl_tdes_wrap_cbc_functions[] = {
    {kCipherNewCtx, FN(&wrap_newctx)},
    {kCipherEncryptInit, FN(&varl_tdes_encrypt_init)},
    {kCipherDecryptInit, FN(&varl_tdes_decrypt_init)},
    {kCipherUpdate, FN(&tdes_wrap_update)},
    {kCipherFinal, FN(&varl_cipher_generic_stream_final)},
    {kCipherOneShot, FN(&tdes_wrap_cipher)},
    {kCipherFreeCtx, FN(&varl_tdes_freectx)},
    {kCipherGetParams, FN(&wrap_get_params)},
    {kCipherGetCtxParams, FN(&varl_tdes_get_ctx_params)},
    {kCipherSetCtxParams, FN(&varl_cipher_generic_set_ctx_params)},
    {kCipherGettableParams, FN(&varl_cipher_generic_param_list)},
    {kCipherGettableCtxParams, FN(&des_readable_ctx_list)},
    {kCipherSettableCtxParams, FN(&varl_cipher_generic_writable_ctx_list)},
    {0, nullptr},
};
