// OCB (RFC 7253) over any 128-bit block cipher, with a growing table of
// L values.
#include <cstring>

#include "crypto/modes/modes_local.h"
#include "internal/constant_time.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"

using namespace tamzel::modes;

namespace {

using Block = unsigned char[16];

// double(X) of RFC 7253 section 2: a big-endian shift with 0x87 folded in.
void dbl(unsigned char out[16], const unsigned char in[16]) {  // CT: no branch on the value
    // The bit shifted out at the top picks the reduction without a branch: 0u - carry is all ones
    // or zero. An input of 0x80 followed by fifteen zero bytes gives fifteen zero bytes and 0x87.
    const unsigned char carry = static_cast<unsigned char>(in[0] >> 7);
    for (int i = 0; i < 15; ++i) out[i] = static_cast<unsigned char>((in[i] << 1) | (in[i + 1] >> 7));
    out[15] = static_cast<unsigned char>((in[15] << 1) ^ (0x87 & (0u - carry)));
}

// n must not be zero, as __builtin_ctzll is undefined there; callers number blocks from 1. Block
// 12 gives 2, so it uses L_2.
inline unsigned ntz(uint64_t n) { return static_cast<unsigned>(__builtin_ctzll(n)); }  // public: block numbers

// Makes sure L_n is in the table, growing it in steps of four entries.
bool need_l(OCB128_STATE* s, uint32_t n) {
    // l_index is the highest entry filled in, max_l_index the number of entries allocated.
    if (n <= s->l_index) return true;
    if (n >= s->max_l_index) {
        // From 5 entries, n = 5 grows the table to 9 and n = 9 to 13, so index n always fits.
        const uint32_t grown = s->max_l_index + ((n - s->max_l_index + 4) & ~3u);
        auto* l = static_cast<Block*>(VARL_realloc(s->l, size_t{grown} * 16));
        if (!l) return false;
        // Stored only after success, so a failed allocation leaves the state with its old table.
        s->l = l;
        s->max_l_index = grown;
    }
    // Each entry is the double of the one before, so the gap up to L_n is filled in order.
    for (; s->l_index < n; ++s->l_index) dbl(s->l[s->l_index + 1], s->l[s->l_index]);
    return true;
}

inline void encrypt(const OCB128_STATE* s, const unsigned char* in, unsigned char* out) {
    run(s->encrypt, in, out, s->keyenc);
}

// A partial block: the bytes, then 0x80, then zeros.
inline void pad_tail(unsigned char out[16], const unsigned char* in, size_t n) {
    // n must be below 16, since the 0x80 marker needs a byte of its own.
    std::memset(out, 0, 16);
    std::memcpy(out, in, n);
    out[n] = 0x80;
}

// Shared body of seal and open. Offset, checksum and block count carry over between calls, so a
// message may come in pieces, but only the last piece may have a length that is not a multiple of
// 16. The checksum runs over plaintext in both directions.
int ocb_crypt(OCB128_STATE* s, const unsigned char* in, unsigned char* out, size_t len, bool seal) {
    const uint64_t n = len / 16, last = s->blocks_processed + n;
    tamzel::SecretBuffer<16> p;
    tamzel::SecretBuffer<16> t;
    // The stream function takes a 32-bit block number, so longer messages use the loop below. len
    // >= 16 also keeps top nonzero, which __builtin_clz requires.
    if (len >= 16 && last < (uint64_t{1} << 32) && s->stream) {
        const uint32_t top = static_cast<uint32_t>(last);
        // The largest ntz among block numbers up to top is the position of top's highest bit: for
        // top = 20 it is 4, from block 16. Growing the table first matters, because it may move
        // and the stream function receives its address.
        if (!need_l(s, 31 - static_cast<uint32_t>(__builtin_clz(top)))) return 0;
        tamzel::call(s->stream, in, out, static_cast<size_t>(n), seal ? s->keyenc : s->keydec,
                     static_cast<uint32_t>(s->blocks_processed + 1), static_cast<unsigned char*>(s->offset),
                     static_cast<const unsigned char(*)[16]>(s->l), static_cast<unsigned char*>(s->checksum));
        in += 16 * n;
        out += 16 * n;
    } else {
        for (uint64_t i = s->blocks_processed + 1; i <= last; ++i, in += 16, out += 16) {
            if (!need_l(s, ntz(i))) return 0;
            xor_bytes(s->offset, s->offset, s->l[ntz(i)], 16);
            // The input is copied before out is written, so in and out may be the same buffer.
            std::memcpy(p, in, 16);
            xor_bytes(t, p, s->offset, 16);
            if (seal) {
                xor_bytes(s->checksum, s->checksum, p, 16);
                encrypt(s, t, t);
            } else {
                run(s->decrypt, t, t, s->keydec);
            }
            xor_bytes(out, t, s->offset, 16);
            // When opening, the plaintext exists only after the final xor, so it joins the
            // checksum here.
            if (!seal) xor_bytes(s->checksum, s->checksum, out, 16);
        }
    }
    const size_t r = len % 16;
    if (r) {
        xor_bytes(s->offset, s->offset, s->l_star, 16);
        // The tail is xored with an encrypted offset, so opening also uses the encrypt function
        // and key here.
        encrypt(s, s->offset, t);
        std::memcpy(p, in, r);
        xor_bytes(out, p, t, r);
        // The padding takes plaintext: p when sealing, because out now holds ciphertext, and out
        // when opening.
        pad_tail(t, seal ? p : out, r);
        xor_bytes(s->checksum, s->checksum, t, 16);
    }
    s->blocks_processed = last;
    return 1;
}

}  // namespace

extern "C" {

int CRYPTO_ocb128_init(OCB128_STATE* s, const void* keyenc, const void* keydec, BLOCK128_FN enc, BLOCK128_FN dec,
                       OCB128_STREAM_FN stream) {
    // Besides clearing the counters, this supplies the zero block that is encrypted into l_star
    // below.
    std::memset(s, 0, sizeof(*s));
    s->max_l_index = 5;
    s->l = static_cast<Block*>(VARL_malloc(5 * 16));
    if (!s->l) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    s->encrypt = enc;
    s->decrypt = dec;
    // Only the pointers are kept, so the key schedules must outlive the state.
    s->keyenc = keyenc;
    s->keydec = keydec;
    s->stream = stream;
    encrypt(s, s->l_star, s->l_star);  // E(0^128)
    dbl(s->l_dollar, s->l_star);
    dbl(s->l[0], s->l_dollar);
    // L_0 to L_4 are enough for the first 31 blocks; block 32 is the first to need L_5.
    for (int i = 1; i < 5; ++i) dbl(s->l[i], s->l[i - 1]);
    s->l_index = 4;
    return 1;
}

OCB128_STATE* CRYPTO_ocb128_new(const void* keyenc, const void* keydec, BLOCK128_FN enc, BLOCK128_FN dec,
                                OCB128_STREAM_FN stream) {
    auto* s = static_cast<OCB128_STATE*>(VARL_malloc(sizeof(OCB128_STATE)));
    if (!s) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (!CRYPTO_ocb128_init(s, keyenc, keydec, enc, dec, stream)) {
        VARL_free(s);
        return nullptr;
    }
    return s;
}

int CRYPTO_ocb128_copy_ctx(OCB128_STATE* dest, const OCB128_STATE* src, const void* keyenc, const void* keydec) {
    // This also copies src's table pointer, which is replaced below so that each state owns its
    // table. A null key argument keeps src's key pointer.
    std::memcpy(dest, src, sizeof(*dest));
    if (keyenc) dest->keyenc = keyenc;
    if (keydec) dest->keydec = keydec;
    if (src->l) {
        dest->l = static_cast<Block*>(VARL_malloc(size_t{src->max_l_index} * 16));
        if (!dest->l) {
            VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        // Only the filled entries are copied, though the allocation matches src's full capacity.
        std::memcpy(dest->l, src->l, size_t{src->l_index + 1} * 16);
    }
    return 1;
}

// RFC 7253 section 4.2: the initial offset from the nonce.
int CRYPTO_ocb128_set_nonce(OCB128_STATE* s, const unsigned char* nonce, size_t len, size_t tag_len) {
    if (len < 1 || len > 15 || tag_len < 1 || tag_len > 16) return -1;
    // A new nonce restarts the message and the AAD, while the L table stays, as it depends on the
    // key alone.
    s->blocks_hashed = s->blocks_processed = 0;
    std::memset(s->offset_aad, 0, 16);
    std::memset(s->aad_sum, 0, 16);
    std::memset(s->checksum, 0, 16);
    unsigned char block[16] = {};
    tamzel::SecretBuffer<24> stretch;
    // The tag length in bits, modulo 128, fills the top seven bits: 12 bytes give 0xC0, 16 bytes
    // give 0. The lowest bit stays free for the marker of a 15-byte nonce.
    block[0] = static_cast<unsigned char>(((tag_len * 8) % 128) << 1);
    std::memcpy(block + 16 - len, nonce, len);
    block[15 - len] |= 1;
    const unsigned bottom = block[15] & 0x3f;
    block[15] &= 0xc0;
    encrypt(s, block, stretch);  // Ktop
    for (int i = 0; i < 8; ++i) stretch[16 + i] = stretch[i] ^ stretch[i + 1];
    // The offset is the 128 bits of stretch that start at bit bottom. For bottom = 45, q and r are
    // both 5, and byte 0 joins the low three bits of stretch[5] to the top five of stretch[6]. The
    // highest index read is 7 + 15 + 1 = 23, the last byte.
    const unsigned q = bottom / 8, r = bottom % 8;  // public: from the nonce
    for (unsigned i = 0; i < 16; ++i)
        s->offset[i] = r ? static_cast<unsigned char>((stretch[q + i] << r) | (stretch[q + i + 1] >> (8 - r)))
                         : stretch[q + i];
    return 1;
}

// AAD has its own offset and block count, so it may be absorbed before, between or after message
// calls. As with the message, a partial block must come last.
int CRYPTO_ocb128_absorb_aad(OCB128_STATE* s, const unsigned char* aad, size_t len) {
    const uint64_t n = len / 16;
    tamzel::SecretBuffer<16> t;
    for (uint64_t i = s->blocks_hashed + 1; i <= s->blocks_hashed + n; ++i, aad += 16) {
        if (!need_l(s, ntz(i))) return 0;
        xor_bytes(s->offset_aad, s->offset_aad, s->l[ntz(i)], 16);
        xor_bytes(t, aad, s->offset_aad, 16);
        encrypt(s, t, t);
        xor_bytes(s->aad_sum, s->aad_sum, t, 16);
    }
    if (len % 16) {
        xor_bytes(s->offset_aad, s->offset_aad, s->l_star, 16);
        pad_tail(t, aad, len % 16);
        xor_bytes(t, t, s->offset_aad, 16);
        encrypt(s, t, t);
        xor_bytes(s->aad_sum, s->aad_sum, t, 16);
    }
    s->blocks_hashed += n;
    return 1;
}

int CRYPTO_ocb128_seal(OCB128_STATE* s, const unsigned char* in, unsigned char* out, size_t len) {
    return ocb_crypt(s, in, out, len, true);
}

// Plaintext is written before any tag is checked; that verdict comes from the later finalize call.
int CRYPTO_ocb128_open(OCB128_STATE* s, const unsigned char* in, unsigned char* out, size_t len) {
    return ocb_crypt(s, in, out, len, false);
}

// The state is only read, so the tag can be computed again. A bad length gives -1, writing gives
// 1, and checking returns the comparison's own result.
int CRYPTO_ocb128_finish(OCB128_STATE* s, unsigned char* tag, size_t len, int write) {
    if (len < 1 || len > 16) return -1;
    tamzel::SecretBuffer<16> t;
    xor_bytes(t, s->checksum, s->offset, 16);
    xor_bytes(t, t, s->l_dollar, 16);
    encrypt(s, t, t);
    xor_bytes(t, t, s->aad_sum, 16);
    int rc = 1;
    if (write)
        std::memcpy(tag, t, len);
    else
        rc = CRYPTO_compare_fixed_time(t, tag, len);
    return rc;
}

int CRYPTO_ocb128_finalize(OCB128_STATE* s, const unsigned char* tag, size_t len) {
    // The cast is sound because write = 0 only compares against tag.
    return CRYPTO_ocb128_finish(s, const_cast<unsigned char*>(tag), len, 0);
}

int CRYPTO_ocb128_export_tag(OCB128_STATE* s, unsigned char* tag, size_t len) {
    return CRYPTO_ocb128_finish(s, tag, len, 1);
}

void CRYPTO_ocb128_wipe(OCB128_STATE* s) {
    if (!s) return;
    // The L values derive from the key, so the whole allocation is cleared. The state itself is
    // not freed, since init also accepts storage owned by the caller.
    if (s->l) VARL_clear_free(s->l, size_t{s->max_l_index} * 16);
    VARNEL_wipe(s, sizeof(*s));
}

}  // extern "C"

TAMZEL_SLOT(CRYPTO_ocb128_absorb_aad, CRYPTO_ocb128_absorb_aad);
TAMZEL_SLOT(CRYPTO_ocb128_wipe, CRYPTO_ocb128_wipe);
TAMZEL_SLOT(CRYPTO_ocb128_copy_ctx, CRYPTO_ocb128_copy_ctx);
TAMZEL_SLOT(CRYPTO_ocb128_open, CRYPTO_ocb128_open);
TAMZEL_SLOT(CRYPTO_ocb128_seal, CRYPTO_ocb128_seal);
TAMZEL_SLOT(CRYPTO_ocb128_finalize, CRYPTO_ocb128_finalize);
TAMZEL_SLOT(CRYPTO_ocb128_init, CRYPTO_ocb128_init);
TAMZEL_SLOT(CRYPTO_ocb128_new, CRYPTO_ocb128_new);
TAMZEL_SLOT(CRYPTO_ocb128_set_nonce, CRYPTO_ocb128_set_nonce);
TAMZEL_SLOT(CRYPTO_ocb128_export_tag, CRYPTO_ocb128_export_tag);
