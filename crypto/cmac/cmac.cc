// CMAC (NIST SP 800-38B) driving a CBC cipher context one block at a time:
// the context's chaining value is the running MAC.
#include "varnel/cmac.h"

#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"

namespace {

// Serves both as the zero IV and as the zero block the subkeys come from; 32 bytes covers the
// largest block that block_of accepts.
constexpr unsigned char kZero[32] = {};

// The subkey doubling: a big-endian shift by one bit, with the reduction
// constant of the block size folded in through a mask.
void cmac_double(unsigned char* out, const unsigned char* in, size_t b) {  // CT: only b leaks
    const unsigned char poly = b == 16 ? 0x87 : 0x1B;
    const unsigned carry = in[0] >> 7;
    for (size_t i = 0; i + 1 < b; ++i)
        out[i] = static_cast<unsigned char>((in[i] << 1) | (in[i + 1] >> 7));
    // 0u - carry is all ones when the top bit was set and zero otherwise, so no branch depends on
    // the secret. With b = 16, an input of 0x80 and fifteen zero bytes gives fifteen zero bytes
    // and 0x87.
    out[b - 1] = static_cast<unsigned char>((in[b - 1] << 1) ^ (poly & (0u - carry)));
}

// The block size of the context, or 0 when it cannot be had.
size_t block_of(const CMAC_CTX* ctx) {
    if (!ctx->cctx || !EVP_CIPHER_CTX_cipher_of(ctx->cctx)) return 0;
    const int b = EVP_CIPHER_CTX_block_size_of(ctx->cctx);
    // The limit of 32 matches kZero and the buffer for the encrypted zero block in CMAC_setup;
    // raising it means enlarging those too.
    return b > 0 && b <= 32 ? static_cast<size_t>(b) : 0;
}

// The CBC context XORs the previous result into each block itself, so blocks must go through here
// in message order.
bool raw(CMAC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t b) {
    return EVP_CipherRaw(ctx->cctx, out, in, static_cast<unsigned int>(b)) > 0;
}

// The null cipher and key leave those already set in place; only the IV goes back to zero.
bool restart_chain(CMAC_CTX* ctx) {
    return EVP_EncryptInitEngine(ctx->cctx, nullptr, nullptr, nullptr, kZero) != 0;
}

}  // namespace

extern "C" {

CMAC_CTX* CMAC_CTX_new(void) {
    auto* ctx = static_cast<CMAC_CTX*>(VARL_zalloc(sizeof(CMAC_CTX)));
    if (!ctx) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ctx->cctx = EVP_CIPHER_CTX_alloc();
    if (!ctx->cctx) {
        VARL_free(ctx);
        return nullptr;
    }
    // -1 means not ready: duplicating, absorbing, finishing and continuing then refuse. From 0 up,
    // the field counts the bytes waiting in last_block.
    ctx->nlast_block = -1;
    return ctx;
}

// The cipher context object itself stays allocated, so the same CMAC_CTX can be given a cipher and
// key again.
void CMAC_CTX_clear(CMAC_CTX* ctx) {
    EVP_CIPHER_CTX_wipe(ctx->cctx);
    VARNEL_wipe(ctx->tbl, sizeof ctx->tbl);
    VARNEL_wipe(ctx->k1, sizeof ctx->k1);
    VARNEL_wipe(ctx->k2, sizeof ctx->k2);
    VARNEL_wipe(ctx->last_block, sizeof ctx->last_block);
    ctx->nlast_block = -1;
}

void CMAC_CTX_destroy(CMAC_CTX* ctx) {
    if (!ctx) return;
    CMAC_CTX_clear(ctx);
    EVP_CIPHER_CTX_dispose(ctx->cctx);
    VARL_clear_free(ctx, sizeof *ctx);
}

// The pointer is lent: CMAC_CTX_destroy still disposes of it.
EVP_CIPHER_CTX* CMAC_CTX_cipher_context(CMAC_CTX* ctx) { return ctx->cctx; }

int CMAC_CTX_duplicate_into(CMAC_CTX* out, const CMAC_CTX* in) {
    if (in->nlast_block == -1) return 0;
    const size_t b = block_of(in);
    if (b == 0 || !EVP_CIPHER_CTX_copy(out->cctx, in->cctx)) return 0;
    std::memcpy(out->k1, in->k1, b);
    std::memcpy(out->k2, in->k2, b);
    std::memcpy(out->tbl, in->tbl, b);
    std::memcpy(out->last_block, in->last_block, b);
    out->nlast_block = in->nlast_block;
    return 1;
}

// Three uses: neither key nor cipher restarts the MAC under the present key, a cipher alone is
// kept until a key comes, and a key derives the subkeys and makes the state ready.
int CMAC_setup(CMAC_CTX* ctx, const void* key, size_t keylen, const EVP_CIPHER* cipher, struct engine_st* impl) {
    if (!key && !cipher) {
        if (impl || keylen) return 1;  // nothing asked of the state
        if (ctx->nlast_block == -1) return 0;
        const size_t b = block_of(ctx);
        if (b == 0 || !restart_chain(ctx)) return 0;
        std::memset(ctx->tbl, 0, b);
        ctx->nlast_block = 0;
        return 1;
    }
    if (cipher) {
        // Marked not ready before the first step that can fail, so a setup that stops halfway
        // cannot be absorbed into.
        ctx->nlast_block = -1;
        if (!EVP_EncryptInitEngine(ctx->cctx, cipher, impl, nullptr, nullptr)) return 0;
        if (!key) return 1;
    }
    ctx->nlast_block = -1;
    if (!EVP_CIPHER_CTX_cipher_of(ctx->cctx)) return 0;
    // The front end has no key-length setter: only the cipher's own length is taken.
    const int have = EVP_CIPHER_CTX_key_length_of(ctx->cctx);
    if (have < 0 || static_cast<size_t>(have) != keylen) return 0;
    if (!EVP_EncryptInitEngine(ctx->cctx, nullptr, nullptr, static_cast<const unsigned char*>(key), kZero))
        return 0;
    const size_t b = block_of(ctx);
    if (b == 0) return 0;
    tamzel::SecretBuffer<32> l;
    if (!raw(ctx, l.get(), kZero, b)) return 0;
    cmac_double(ctx->k1, l.get(), b);
    cmac_double(ctx->k2, ctx->k1, b);
    // Encrypting the zero block moved the chaining value; without this restart it would be mixed
    // into the first message block.
    if (!restart_chain(ctx)) return 0;
    std::memset(ctx->tbl, 0, b);
    ctx->nlast_block = 0;
    return 1;
}

int CMAC_absorb(CMAC_CTX* ctx, const void* data, size_t len) {
    if (ctx->nlast_block == -1) return 0;
    if (len == 0) return 1;
    const size_t b = block_of(ctx);
    if (b == 0) return 0;
    auto* in = static_cast<const unsigned char*>(data);
    if (ctx->nlast_block > 0) {
        const size_t have = static_cast<size_t>(ctx->nlast_block);
        const size_t take = b - have < len ? b - have : len;
        std::memcpy(ctx->last_block + have, in, take);
        ctx->nlast_block += static_cast<int32_t>(take);
        in += take;
        len -= take;
        // With b = 16, ten pending bytes and six new ones fill the block, yet it is not encrypted:
        // it may be the last, which needs a subkey first.
        if (len == 0) return 1;
        if (!raw(ctx, ctx->tbl, ctx->last_block, b)) return 0;
    }
    // The last block, even a full one, stays pending for the finish.
    for (; len > b; in += b, len -= b)
        if (!raw(ctx, ctx->tbl, in, b)) return 0;
    // Here len is 1 to b. From an empty state with b = 16, 40 bytes encrypt two blocks and leave 8
    // pending; 32 bytes encrypt one and leave 16.
    std::memcpy(ctx->last_block, in, len);
    ctx->nlast_block = static_cast<int32_t>(len);
    return 1;
}

int CMAC_finish(CMAC_CTX* ctx, unsigned char* out, size_t* poutlen) {
    if (ctx->nlast_block == -1) return 0;
    const size_t b = block_of(ctx);
    if (b == 0) return 0;
    if (poutlen) *poutlen = b;
    // A null out is a length query and leaves the state as it was.
    if (!out) return 1;
    const size_t n = static_cast<size_t>(ctx->nlast_block);
    const unsigned char* k = ctx->k1;
    // A full last block takes k1; a shorter one is padded and takes k2. An empty message has n =
    // 0, so its block is 0x80 followed by zeros.
    if (n != b) {
        ctx->last_block[n] = 0x80;
        std::memset(ctx->last_block + n + 1, 0, b - n - 1);
        k = ctx->k2;
    }
    for (size_t i = 0; i < b; ++i) out[i] = static_cast<unsigned char>(ctx->last_block[i] ^ k[i]);
    if (!raw(ctx, out, out, b)) {
        // After a failure out may still hold the last block masked with a subkey.
        VARNEL_wipe(out, b);
        return 0;
    }
    return 1;
}

// Finishing runs the last block through the chain. This puts back the chaining value from before
// it, kept in tbl, so that absorbing can go on with the pending bytes still counted in
// nlast_block.
int CMAC_continue(CMAC_CTX* ctx) {
    if (ctx->nlast_block == -1) return 0;
    return EVP_EncryptInitEngine(ctx->cctx, nullptr, nullptr, nullptr, ctx->tbl) ? 1 : 0;
}

}  // extern "C"

TAMZEL_SLOT(CMAC_CTX_duplicate_into, CMAC_CTX_duplicate_into);
TAMZEL_SLOT(CMAC_CTX_destroy, CMAC_CTX_destroy);
TAMZEL_SLOT(CMAC_CTX_cipher_context, CMAC_CTX_cipher_context);
TAMZEL_SLOT(CMAC_CTX_clear, CMAC_CTX_clear);
TAMZEL_SLOT(CMAC_setup, CMAC_setup);
TAMZEL_SLOT(CMAC_absorb, CMAC_absorb);
TAMZEL_SLOT(CMAC_continue, CMAC_continue);
TAMZEL_SLOT(CMAC_CTX_new, CMAC_CTX_new);
TAMZEL_SLOT(CMAC_finish, CMAC_finish);
