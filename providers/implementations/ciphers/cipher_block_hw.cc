// The mode functions of the 128-bit block ciphers and the key set-ups of
// the AES, ARIA, Camellia and SM4 families.
#include <cstring>

#include "cipher_block_hw.h"
#include "internal/aes.h"
#include "internal/block_thunk.h"
#include "internal/call.h"
#include "internal/err.h"

namespace {

// Carries out the block-cipher modes on a generic context and prepares that context for AES, ARIA,
// Camellia and SM4 keys. A key set-up expands the key into the family's own context, then
// publishes the schedule, the block function and, where there is one, a bulk routine through ks,
// block and stream. The mode functions work from those fields, so a key must be loaded before data
// is passed. They share the IV and num in the context, which carry a message from one call to the
// next.
constexpr size_t kChunk = size_t{1} << 30;

// The CRYPTO functions update the position within the current block through an int pointer, so num
// is viewed as one.
int* num_ptr(VARL_CIPHER_GENERIC_CTX* ctx) { return reinterpret_cast<int*>(&ctx->num); }

// Runs F on chunks of at most 2^30 bytes; num and the IV carry over.
template <int (*F)(VARL_CIPHER_GENERIC_CTX*, unsigned char*, const unsigned char*, size_t)>
int in_chunks(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    // A length of 2^30 + 5 gives one full chunk and a tail of 5 bytes; exactly 2^30 gives one
    // chunk and no tail. The chunk size is a multiple of 16, so CBC is never cut inside a block.
    while (len >= kChunk) {
        F(ctx, out, in, kChunk);
        len -= kChunk;
        in += kChunk;
        out += kChunk;
    }
    if (len > 0) F(ctx, out, in, len);
    return 1;
}

void raise_setup(const char* fn) { VARL_RAISE_AS(fn, ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED); }

using tamzel::prov::needs_decrypt_schedule;

}  // namespace

extern "C" {

// A bulk routine takes the direction as an argument. Without one, the direction picks the chaining
// function, and ctx->block must already match it.
int varl_cipher_mode_cbc(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    if (ctx->stream.cbc)
        tamzel::call(ctx->stream.cbc, in, out, len, ctx->ks, static_cast<unsigned char*>(ctx->iv),
                     static_cast<int>(ctx->enc));
    else if (ctx->enc)
        CRYPTO_cbc128_chain_encrypt(in, out, len, ctx->ks, ctx->iv, ctx->block);
    else
        CRYPTO_cbc128_chain_decrypt(in, out, len, ctx->ks, ctx->iv, ctx->block);
    return 1;
}

int varl_cipher_mode_ecb(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const size_t bl = ctx->blocksize;
    // Also protects the subtraction below: len - bl would wrap round for a shorter input.
    if (len < bl) return 1;
    // The set's multi-block form (AES encryption only) runs the whole blocks.
    if (ctx->stream.ecb) {
        tamzel::call(ctx->stream.ecb, in, out, len / 16, static_cast<const void*>(ctx->ks));
        return 1;
    }
    // Stops at the last whole block. With len = 40 and bl = 16, n is 24, so i takes 0 and 16, and
    // the last 8 bytes are left untouched.
    for (size_t i = 0, n = len - bl; i <= n; i += bl) tamzel::call(ctx->block, in + i, out + i, ctx->ks);
    return 1;
}

int varl_cipher_mode_ofb(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    CRYPTO_ofb128_keystream_crypt(in, out, len, ctx->ks, ctx->iv, num_ptr(ctx), ctx->block);
    return 1;
}

// The direction is passed on because the feedback is the ciphertext, which is the output when
// encrypting and the input when decrypting. The block function itself runs forward either way.
int varl_cipher_mode_cfb(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    CRYPTO_cfb128_feedback_crypt(in, out, len, ctx->ks, ctx->iv, num_ptr(ctx), ctx->enc, ctx->block);
    return 1;
}

int varl_cipher_mode_cfb8(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    CRYPTO_cfb128_bytewise_crypt(in, out, len, ctx->ks, ctx->iv, num_ptr(ctx), ctx->enc, ctx->block);
    return 1;
}

int varl_cipher_mode_cfb1(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    // With use_bits set, len already counts bits and goes through unscaled; otherwise it counts
    // bytes and is multiplied by 8 below.
    if (ctx->use_bits) {
        CRYPTO_cfb128_bitwise_crypt(in, out, len, ctx->ks, ctx->iv, num_ptr(ctx), ctx->enc, ctx->block);
        return 1;
    }
    // 2^28 bytes are 2^31 bits, so the multiplication by 8 still fits a 32-bit size_t.
    constexpr size_t kMaxBytes = size_t{1} << 28;
    while (len >= kMaxBytes) {
        CRYPTO_cfb128_bitwise_crypt(in, out, kMaxBytes * 8, ctx->ks, ctx->iv, num_ptr(ctx), ctx->enc, ctx->block);
        len -= kMaxBytes;
        in += kMaxBytes;
        out += kMaxBytes;
    }
    if (len) CRYPTO_cfb128_bitwise_crypt(in, out, len * 8, ctx->ks, ctx->iv, num_ptr(ctx), ctx->enc, ctx->block);
    return 1;
}

// buf keeps the current keystream block and num the position in it, so a call may end mid-block
// and the next one continues there.
int varl_cipher_mode_ctr(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    if (ctx->stream.ctr)
        CRYPTO_ctr128_crypt_ctr32(in, out, len, ctx->ks, ctx->iv, ctx->buf, num_ptr(ctx), ctx->stream.ctr);
    else
        CRYPTO_ctr128_keystream_crypt(in, out, len, ctx->ks, ctx->iv, ctx->buf, num_ptr(ctx), ctx->block);
    return 1;
}

int varl_cipher_mode_cbc_in_chunks(VARL_CIPHER_GENERIC_CTX* c, unsigned char* o, const unsigned char* i, size_t n) {
    return in_chunks<varl_cipher_mode_cbc>(c, o, i, n);
}
int varl_cipher_mode_ofb_in_chunks(VARL_CIPHER_GENERIC_CTX* c, unsigned char* o, const unsigned char* i, size_t n) {
    return in_chunks<varl_cipher_mode_ofb>(c, o, i, n);
}
int varl_cipher_mode_cfb_in_chunks(VARL_CIPHER_GENERIC_CTX* c, unsigned char* o, const unsigned char* i, size_t n) {
    return in_chunks<varl_cipher_mode_cfb>(c, o, i, n);
}
int varl_cipher_mode_cfb8_in_chunks(VARL_CIPHER_GENERIC_CTX* c, unsigned char* o, const unsigned char* i,
                                    size_t n) {
    return in_chunks<varl_cipher_mode_cfb8>(c, o, i, n);
}

// AES: the set the capability word picks, per key.
int cipher_hw_aes_initkey(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* key, size_t keylen) {
    auto* actx = reinterpret_cast<VARL_AES_CTX*>(ctx);
    const tamzel::aes::Impl& impl = tamzel::aes::select_current();
    const int bits = static_cast<int>(keylen * 8);
    AES_SCHED* ks = &actx->ks;
    ctx->ks = ks;
    ctx->stream.cbc = nullptr;
    int ret;
    if (needs_decrypt_schedule(ctx)) {
        // Any other key length skips the set-up and yields -2, which the check on ret below turns
        // into an error.
        ret = keylen == 16 || keylen == 24 || keylen == 32 ? impl.prepare_decrypt(key, bits, ks) : -2;
        ctx->block = impl.decrypt;
        if (ctx->mode == VARL_CIPHER_MODE_CBC) ctx->stream.cbc = impl.cbc;
    } else {
        ret = keylen == 16 || keylen == 24 || keylen == 32 ? impl.prepare_encrypt(key, bits, ks) : -2;
        ctx->block = impl.encrypt;
        // Bulk routines are tied to the mode, since stream.cbc, stream.ctr and stream.ecb have
        // different signatures. Other modes use the block function alone.
        if (ctx->mode == VARL_CIPHER_MODE_CBC)
            ctx->stream.cbc = impl.cbc;
        else if (ctx->mode == VARL_CIPHER_MODE_CTR)
            ctx->stream.ctr = impl.ctr32;
        else if (ctx->mode == VARL_CIPHER_MODE_ECB)
            ctx->stream.ecb = impl.ecb_encrypt;
    }
    if (ret < 0) {
        raise_setup("cipher_hw_aes_initkey");
        return 0;
    }
    return 1;
}

// Both directions use the same block function; whether it encrypts or decrypts depends on which
// schedule was prepared.
int cipher_hw_aria_initkey(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* key, size_t keylen) {
    auto* actx = reinterpret_cast<VARL_ARIA_CTX*>(ctx);
    const auto bits = static_cast<int32_t>(keylen * 8);
    int ret = needs_decrypt_schedule(ctx) ? aria_prepare_decrypt_schedule(key, bits, &actx->ks)
                                          : aria_prepare_encrypt_schedule(key, bits, &actx->ks);
    if (ret < 0) {
        raise_setup("cipher_hw_aria_initkey");
        return 0;
    }
    ctx->ks = &actx->ks;
    ctx->block = tamzel::block_fn<&aria_process_block>;
    ctx->stream.cbc = nullptr;
    return 1;
}

namespace {
// Adapts the library call to the signature of stream.cbc: the key arrives untyped and the
// direction is reduced to 0 or 1.
void camellia_cbc(const unsigned char* in, unsigned char* out, size_t len, const void* key, unsigned char iv[16],
                  int enc) {
    Camellia_cbc_run(in, out, len, static_cast<const CAMELLIA_SCHED*>(key), iv, enc ? 1 : 0);
}
}  // namespace

// The reverse of ARIA: one schedule serves both directions, and the choice of block function sets
// the direction.
int cipher_hw_camellia_initkey(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* key, size_t keylen) {
    auto* cctx = reinterpret_cast<VARL_CAMELLIA_CTX*>(ctx);
    if (Camellia_prepare_key(key, static_cast<uint32_t>(keylen * 8), &cctx->ks) < 0) {
        raise_setup("cipher_hw_camellia_initkey");
        return 0;
    }
    ctx->ks = &cctx->ks;
    ctx->block = needs_decrypt_schedule(ctx) ? tamzel::block_fn<&Camellia_decrypt_block>
                                             : tamzel::block_fn<&Camellia_encrypt_block>;
    ctx->stream.cbc = ctx->mode == VARL_CIPHER_MODE_CBC ? &camellia_cbc : nullptr;
    return 1;
}

// The key length is ignored, as SM4 has a single key size of 16 bytes, and the set-up reports no
// failure.
int cipher_hw_sm4_key_setup(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* key, size_t) {
    auto* sctx = reinterpret_cast<VARL_SM4_CTX*>(ctx);
    sm4_prepare_key(key, &sctx->ks);
    ctx->ks = &sctx->ks;
    ctx->block =
        needs_decrypt_schedule(ctx) ? tamzel::block_fn<&sm4_decrypt_block> : tamzel::block_fn<&sm4_encrypt_block>;
    ctx->stream.cbc = nullptr;
    return 1;
}

}  // extern "C"
