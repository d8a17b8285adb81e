// The ChaCha20 key and IV set-ups and the cipher over the core, keeping the
// position within a block across calls; the 32-bit block counter carries
// into the first nonce word.
#include <cstring>

#include "cipher_chacha20.h"
#include "internal/word_io.h"
#include "varnel/chacha.h"

namespace {

VARL_CHACHA20_CTX* as_chacha(VARL_CIPHER_GENERIC_CTX* ctx) { return reinterpret_cast<VARL_CHACHA20_CTX*>(ctx); }

void advance_counter(VARL_CHACHA20_CTX* c, uint64_t blocks) {
    const uint64_t next = c->counter[0] + blocks;
    c->counter[0] = static_cast<uint32_t>(next);
    if (next >> 32) ++c->counter[1];
}

}  // namespace

extern "C" {

int chacha20_hw_key_setup(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* key, size_t) {
    VARL_CHACHA20_CTX* c = as_chacha(ctx);
    if (key)
        for (int i = 0; i < 8; ++i) c->key[i] = tamzel::word::load_le32(key + 4 * i);
    c->partial_len = 0;
    c->buf_ready = 0;
    return 1;
}

int chacha20_hw_iv_setup(VARL_CIPHER_GENERIC_CTX* ctx) {
    VARL_CHACHA20_CTX* c = as_chacha(ctx);
    if (ctx->iv_set)
        for (int i = 0; i < 4; ++i) c->counter[i] = tamzel::word::load_le32(ctx->oiv + 4 * i);
    c->partial_len = 0;
    c->buf_ready = 0;
    return 1;
}

int chacha20_hw_cipher(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    VARL_CHACHA20_CTX* c = as_chacha(ctx);
    if (c->buf_ready && len) {
        // The block made ahead becomes the partial block, or is spent.
        c->buf_ready = 0;
        const size_t take = len < 64 ? len : 64;
        for (size_t i = 0; i < take; ++i) out[i] = in[i] ^ c->buf[i];
        in += take;
        out += take;
        len -= take;
        c->partial_len = static_cast<unsigned int>(take);
        c->buf_pending = 0;
        if (take < 64) return 1;
        c->partial_len = 0;
        advance_counter(c, 1);
        if (len == 0) return 1;
    }
    unsigned int n = c->partial_len;
    if (n) {
        if (c->buf_pending) {
            std::memset(c->buf, 0, sizeof(c->buf));
            chacha20_keystream_xor(c->buf, c->buf, sizeof(c->buf), c->key, c->counter);
            c->buf_pending = 0;
        }
        while (len && n < 64) {
            *out++ = *in++ ^ c->buf[n++];
            --len;
        }
        c->partial_len = n;
        if (len == 0) return 1;
        // The buffered block is spent.
        c->partial_len = 0;
        advance_counter(c, 1);
    }
    const size_t rem = len % 64;
    // Whole input in one call while the counter does not wrap inside it; the
    // rest of the partial block's key stream is made only if it is needed.
    if (rem && len / 64 < (uint64_t{1} << 32) - c->counter[0]) {
        chacha20_keystream_xor(out, in, len, c->key, c->counter);
        advance_counter(c, len / 64);
        c->partial_len = static_cast<unsigned int>(rem);
        c->buf_pending = 1;
        return 1;
    }
    len -= rem;
    while (len) {
        size_t blocks = len / 64;
        // The core counts in 32 bits: stop at the wrap and carry by hand.
        const uint64_t room = (uint64_t{1} << 32) - c->counter[0];
        if (blocks > room) blocks = static_cast<size_t>(room);
        const size_t bytes = blocks * 64;
        chacha20_keystream_xor(out, in, bytes, c->key, c->counter);
        advance_counter(c, blocks);
        in += bytes;
        out += bytes;
        len -= bytes;
    }
    if (rem) {
        std::memset(c->buf, 0, sizeof(c->buf));
        chacha20_keystream_xor(c->buf, c->buf, sizeof(c->buf), c->key, c->counter);
        for (size_t i = 0; i < rem; ++i) out[i] = in[i] ^ c->buf[i];
        c->partial_len = static_cast<unsigned int>(rem);
        c->buf_pending = 0;
    }
    return 1;
}

}  // extern "C"
