// GCM (NIST SP 800-38D) over any 16-byte block cipher. Ciphertext is hashed
// in runs straight from the buffers; partial blocks gather in
// pending_hash_input (at most three blocks) and are hashed together.
#include <cstring>

#include "internal/x86cap.h"
#if TAMZEL_X86
#include <immintrin.h>
#endif

#include "crypto/modes/modes_local.h"
#include "internal/aes_x86.h"
#include "internal/ghash_x86.h"
#include "internal/mem.h"
#include "internal/modes.h"
#include "internal/slots.h"
#include "internal/wiped.h"

using namespace tamzel::modes;

// The record's layout with 32-bit pointers.
static_assert(sizeof(void*) != 4 || sizeof(GCM128_STATE) == 424);

namespace {

constexpr uint64_t kMaxMessage = (uint64_t{1} << 36) - 32;
// The AAD's bit length must fit the 64-bit length block.
constexpr uint64_t kMaxAad = (uint64_t{1} << 61) - 1;
constexpr size_t kChunk = 3072;  // 192 blocks: counter mode and hashing interleave per chunk
constexpr size_t kStitchedChunk = 256;  // 16 blocks: the step of the combined pass
// A bit of aad_residue, set from a message's first data on: tag_mask then
// holds E(K, J0) already (it was encrypted with the first counter blocks).
// AAD is refused from then on, so the count below it is 0 until the next
// nonce.
constexpr uint32_t kMaskReady = 0x80000000u;
// Another, set by a 12-byte nonce: J0 is the nonce itself, not a hash under
// H, so the short first call may compare the counter with it.
constexpr uint32_t kPublicJ0 = 0x40000000u;
constexpr uint32_t kFlags = kMaskReady | kPublicJ0;
// The first data of a message up to this length runs with J0 through one
// call of the stream function: seven blocks and J0 make one group of eight.
constexpr size_t kShortFirst = 112;

inline void gmult(GCM128_STATE* s) {
    tamzel::call(s->gmult, static_cast<unsigned char*>(s->hash_accumulator),
                 static_cast<const GCM128_U128*>(s->hash_table));
}
// True when the set-up picked one of the x86 carry-less-multiply forms,
// which share one table and take two runs under one reduction.
inline bool x86_clmul(const GCM128_STATE* s) {
#if TAMZEL_X86
    return s->ghash == gcm128_pclmul_hash || s->ghash == gcm128_vpclmul_hash;
#else
    (void)s;
    return false;
#endif
}

// The set-up's own x86 routines are called directly: a short message
// hashes two or three times.
inline void ghash(GCM128_STATE* s, const unsigned char* in, size_t len) {
    if (!len) return;
#if TAMZEL_X86
    if (s->ghash == gcm128_pclmul_hash) {
        gcm128_pclmul_hash(s->hash_accumulator, s->hash_table, in, len);
        return;
    }
    if (s->ghash == gcm128_vpclmul_hash) {
        gcm128_vpclmul_hash(s->hash_accumulator, s->hash_table, in, len);
        return;
    }
#endif
    tamzel::call(s->ghash, static_cast<unsigned char*>(s->hash_accumulator),
                 static_cast<const GCM128_U128*>(s->hash_table), in, len);
}
// Two runs of whole blocks, hashed together.
inline void ghash2(GCM128_STATE* s, const unsigned char* a, size_t alen, const unsigned char* b, size_t blen) {
#if TAMZEL_X86
    if (x86_clmul(s) && alen + blen <= 128) {
        (s->ghash == gcm128_vpclmul_hash ? gcm128_vpclmul_hash2 : gcm128_pclmul_hash2)(s->hash_accumulator,
                                                                                       s->hash_table, a, alen, b, blen);
        return;
    }
#endif
    ghash(s, a, alen);
    ghash(s, b, blen);
}
// The pending whole blocks, then a run of the text, hashed together.
inline void ghash_after_pending(GCM128_STATE* s, const unsigned char* in, size_t len) {
    ghash2(s, s->pending_hash_input, s->message_residue, in, len);
    s->message_residue = 0;
}

inline void next_keystream(GCM128_STATE* s) {
    run(s->block, s->counter_block, s->keystream_block, s->key);
    store_be32(s->counter_block + 12, load_be32(s->counter_block + 12) + 1);
}

// Checks and records the new message total; moves a partial AAD block into
// the pending bytes. False when the total passes the limit.
bool begin(GCM128_STATE* s, size_t len) {
    const uint64_t total = s->message_length + len;
    if (total > kMaxMessage || total < s->message_length) return false;
    s->message_length = total;
    if (s->aad_residue & ~kFlags) {
        // Hashing this block later from a zero accumulator equals multiplying now.
        std::memcpy(s->pending_hash_input, s->hash_accumulator, 16);
        std::memset(s->hash_accumulator, 0, 16);
        s->message_residue = 16;
        s->aad_residue &= kFlags;
    }
    return true;
}

// Uses up the current keystream block; false when the call is done.
bool drain(GCM128_STATE* s, const unsigned char*& in, unsigned char*& out, size_t& len, bool enc) {
    unsigned cnt = s->message_residue, n = cnt % 16;
    if (!n) return len != 0;
    while (n && len) {
        const unsigned char c = *in++;
        const unsigned char o = c ^ s->keystream_block[n];
        *out++ = o;
        s->pending_hash_input[cnt++] = enc ? o : c;
        --len;
        n = (n + 1) % 16;
    }
    if (n) {
        s->message_residue = cnt;
        return false;
    }
    ghash(s, s->pending_hash_input, cnt);
    s->message_residue = 0;
    return len != 0;
}

void tail(GCM128_STATE* s, const unsigned char* in, unsigned char* out, size_t len, bool enc) {
    if (!len) return;
    next_keystream(s);
    unsigned cnt = s->message_residue;
    if (cnt + len > sizeof s->pending_hash_input) {  // whole blocks left pending by a short first call
        ghash(s, s->pending_hash_input, cnt);
        cnt = 0;
    }
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = in[i];
        out[i] = c ^ s->keystream_block[i];
        s->pending_hash_input[cnt++] = enc ? out[i] : c;
    }
    s->message_residue = cnt;
}

// True when the counter block is still J0's successor (the nonce as set);
// only for a J0 that is no secret.
bool follows_j0(const GCM128_STATE* s) {
    return std::memcmp(s->counter_block, s->tag_mask, 12) == 0 &&
           load_be32(s->counter_block + 12) == load_be32(s->tag_mask + 12) + 1;
}

// A message's first data, up to kShortFirst bytes, with a stream function:
// J0 and the message's counter blocks go through one stream call, so the
// round keys are loaded once and the tag mask is ready; the text hashed
// stays pending when it fits beside what is pending already (the AAD's
// partial block), and the finish hashes it with the length block under one
// reduction. The counter, keystream block and pending bytes end as the
// block-by-block path leaves them.
void short_first(GCM128_STATE* s, const unsigned char* in, unsigned char* out, size_t len, CTR128_STREAM_FN stream,
                 bool enc) {
    const size_t blocks = (len + 15) / 16, whole = len & ~size_t{15}, r = len % 16;
    alignas(16) unsigned char buf[16 + kShortFirst];
    std::memset(buf, 0, 16);
    std::memcpy(buf + 16, in, len);
    if (r) std::memset(buf + 16 + len, 0, 16 - r);
    tamzel::call(stream, static_cast<const unsigned char*>(buf), static_cast<unsigned char*>(buf), blocks + 1,
                 s->key, static_cast<const unsigned char*>(s->tag_mask));
    std::memcpy(s->tag_mask, buf, 16);
    s->aad_residue |= kMaskReady;
    store_be32(s->counter_block + 12, load_be32(s->counter_block + 12) + static_cast<uint32_t>(blocks));
    const unsigned char* res = buf + 16;  // the text in, each byte XORed with its key stream
    if (r) {
        // The last block's key stream: its padding bytes are encrypted zeros.
        xor_bytes(s->keystream_block, res + whole, in + whole, r);
        std::memcpy(s->keystream_block + r, res + whole + r, 16 - r);
    }
    const unsigned char* text = enc ? res : in;
    unsigned cnt = s->message_residue;
    if (cnt + 16 * blocks <= sizeof s->pending_hash_input) {
        std::memcpy(s->pending_hash_input + cnt, text, len);
        cnt += static_cast<unsigned>(len);
    } else {
        ghash2(s, s->pending_hash_input, cnt, text, whole);
        std::memcpy(s->pending_hash_input, text + whole, r);
        cnt = static_cast<unsigned>(r);
    }
    s->message_residue = cnt;
    std::memcpy(out, res, len);  // last: out may be in
    tamzel::wipe_now(buf, 16 * (blocks + 1));
}

#if TAMZEL_X86
// short_first with the VAES counter function and a carry-less-multiply
// GHASH form: the key is an AES-NI schedule, and the pass runs in
// registers with masked loads and stores, so no buffer holds the text or
// its key stream. The pending text and the state end as short_first
// leaves them; tag, when not NULL, takes the tag of the message should it
// end here.
void short_first_vaes(GCM128_STATE* s, const unsigned char* in, unsigned char* out, size_t len, bool enc,
                      unsigned char* tag) {
    const size_t blocks = (len + 15) / 16;
    const unsigned cnt = s->message_residue;
    gcm128_vaes_short_first(s, in, out, len, enc, tag);
    s->message_residue = cnt + 16 * blocks <= sizeof s->pending_hash_input ? cnt + static_cast<unsigned>(len)
                                                                           : static_cast<unsigned>(len % 16);
    s->aad_residue |= kMaskReady;
    store_be32(s->counter_block + 12, load_be32(s->counter_block + 12) + static_cast<uint32_t>(blocks));
}
#endif

// Whole blocks go in chunks through the stream function when there is
// one, else block by block; the tail always uses the block function.
// Out of line: the short path's callers stay small.
[[gnu::noinline]] int gcm_crypt_run(GCM128_STATE* s, const unsigned char* in, unsigned char* out, size_t len,
                                    CTR128_STREAM_FN stream, bool enc) {
    if (!begin(s, len)) return -1;
    if (!drain(s, in, out, len, enc)) return 0;
#if TAMZEL_X86
    // With the VAES counter function and the VPCLMULQDQ GHASH form, whole
    // 256-byte chunks take one combined pass; the key is then an AES-NI
    // schedule.
    if (len >= kStitchedChunk && stream == tamzel::aes::kVaesImpl.ctr32 && s->ghash == gcm128_vpclmul_hash) {
        ghash(s, s->pending_hash_input, s->message_residue);
        s->message_residue = 0;
        const size_t done = len & ~(kStitchedChunk - 1);
        // The tag mask, when J0 still waits in it, is encrypted in the pass.
        const bool mask = !(s->aad_residue & kMaskReady);
        gcm128_vaes_crypt(in, out, done / 16, static_cast<const AES_SCHED*>(s->key), s->counter_block,
                          s->hash_accumulator, s->hash_table, enc, mask ? s->tag_mask : nullptr);
        s->aad_residue |= kMaskReady;
        in += done;
        out += done;
        len -= done;
    }
#endif
    // Whole pending blocks (an AAD tail, say) go with the first chunk.
    bool pending = len >= 16 && s->message_residue != 0;
    while (len >= 16) {
        const size_t chunk = len >= kChunk ? kChunk : len & ~size_t{15};
        if (!enc) {
            // Before decrypting: in may be out.
            pending ? ghash_after_pending(s, in, chunk) : ghash(s, in, chunk);
        }
        if (stream) {
            tamzel::call(stream, in, out, chunk / 16, s->key, static_cast<const unsigned char*>(s->counter_block));
            store_be32(s->counter_block + 12,
                       load_be32(s->counter_block + 12) + static_cast<uint32_t>(chunk / 16));
        } else {
            for (size_t i = 0; i < chunk; i += 16) {
                next_keystream(s);
                xor_bytes(out + i, in + i, s->keystream_block, 16);
            }
        }
        if (enc) pending ? ghash_after_pending(s, out, chunk) : ghash(s, out, chunk);
        pending = false;
        in += chunk;
        out += chunk;
        len -= chunk;
    }
    tail(s, in, out, len, enc);
    return 0;
}

// A short first piece after a 12-byte nonce takes its own path (no
// message limit can be passed yet); everything else gcm_crypt_run. With
// tag given, 1 when the piece's path wrote the tag the message has if it
// ends here (see gcm128_crypt_ctr32_tagged), else 0; -1 on failure.
inline int gcm_crypt(GCM128_STATE* s, const unsigned char* in, unsigned char* out, size_t len,
                     CTR128_STREAM_FN stream, bool enc, unsigned char* tag = nullptr) {
    if (stream && s->message_length == 0 && len <= kShortFirst && (s->aad_residue & kPublicJ0) && follows_j0(s)) {
        begin(s, len);
#if TAMZEL_X86
        if (stream == tamzel::aes::kVaesImpl.ctr32 && x86_clmul(s)) {
            short_first_vaes(s, in, out, len, enc, tag);
            return tag ? 1 : 0;
        }
#else
        (void)tag;
#endif
        short_first(s, in, out, len, stream, enc);
        return 0;
    }
    return gcm_crypt_run(s, in, out, len, stream, enc);
}

// The state as finish leaves it, with the tag it would have made.
void end_with(GCM128_STATE* s, const unsigned char tag[16]) {
    std::memcpy(s->hash_accumulator, tag, 16);
    s->message_residue = 0;
    s->aad_residue = 0;
}

// The finished tag against the expected len bytes: 0 when they match.
int check_tag(const GCM128_STATE* s, const unsigned char* tag, size_t len) {
    if (!tag || len < 1 || len > 16) return -1;  // an empty tag would match anything
    return CRYPTO_compare_fixed_time(s->hash_accumulator, tag, len);
}

void copy_tag(const GCM128_STATE* s, unsigned char* tag, size_t len) {
    if (len >= 16)
        std::memcpy(tag, s->hash_accumulator, 16);  // the whole tag, without a length loop
    else
        std::memcpy(tag, s->hash_accumulator, len);
}

// Pads the pending bytes, appends the length block, hashes, and masks:
// the accumulator then holds the tag.
void finish(GCM128_STATE* s) {
    if (!(s->aad_residue & kMaskReady)) run(s->block, s->tag_mask, s->tag_mask, s->key);
    unsigned cnt = s->message_residue;
#if TAMZEL_X86
    // Pending bytes, or none and no partial AAD block to multiply first.
    if (x86_clmul(s) && (cnt || !(s->aad_residue & ~kFlags))) {
        (s->ghash == gcm128_vpclmul_hash ? gcm128_vpclmul_finish : gcm128_pclmul_finish)(
            s->hash_accumulator, s->hash_table, s->pending_hash_input, cnt, s->aad_length * 8, s->message_length * 8,
            s->tag_mask);
        s->message_residue = 0;
        s->aad_residue = 0;
        return;
    }
#endif
    if (cnt) {
        const unsigned padded = (cnt + 15) & ~15u;
        std::memset(s->pending_hash_input + cnt, 0, padded - cnt);
        cnt = padded;
    } else if (s->aad_residue & ~kFlags) {
        gmult(s);
    }
    if (cnt + 16 <= sizeof s->pending_hash_input) {
        store_be64(s->pending_hash_input + cnt, s->aad_length * 8);
        store_be64(s->pending_hash_input + cnt + 8, s->message_length * 8);
        ghash(s, s->pending_hash_input, cnt + 16);
    } else {
        unsigned char lengths[16];
        store_be64(lengths, s->aad_length * 8);
        store_be64(lengths + 8, s->message_length * 8);
        ghash2(s, s->pending_hash_input, cnt, lengths, 16);
    }
    s->message_residue = 0;
    s->aad_residue = 0;
    xor_bytes(s->hash_accumulator, s->hash_accumulator, s->tag_mask, 16);
}

// Stores the block of the words lo and hi (in memory order) with the
// big-endian counter n in its last four bytes.
inline void store_block(unsigned char* p, uint64_t lo, uint64_t hi, uint32_t n) {
    unsigned char c[4];
    store_be32(c, n);
    uint32_t w;
    std::memcpy(&w, c, 4);
#if TAMZEL_X86
    hi |= uint64_t{w} << 32;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
#else
    std::memcpy(p, &lo, 8);
    std::memcpy(p + 8, &hi, 4);
    std::memcpy(p + 12, &w, 4);
#endif
}

// The 12-byte nonce: J0 is the nonce and a 1 in the counter word, the
// first counter block the nonce and a 2. J0 and the counter block go each
// in one store: the counter function reads them whole, and a load that
// spans several smaller stores waits until they reach the cache.
void set_nonce12(GCM128_STATE* s, const unsigned char* iv) {
    s->aad_length = s->message_length = 0;
    s->message_residue = 0;
    s->aad_residue = kPublicJ0;
    std::memset(s->hash_accumulator, 0, 16);
    uint64_t lo, hi = 0;
    std::memcpy(&lo, iv, 8);
    std::memcpy(&hi, iv + 8, 4);
    store_block(s->tag_mask, lo, hi, 1);
    store_block(s->counter_block, lo, hi, 2);
}

}  // namespace

extern "C" {

void gcm128_setup_for(GCM128_STATE* state, const void* key, BLOCK128_FN block, uint32_t capabilities) {
    std::memset(state, 0, sizeof(*state));
    state->block = block;
    state->key = key;
    tamzel::SecretBuffer<16> h{};
    run(block, h, h, key);
    state->hash_key = {load_be64(h), load_be64(h + 8)};
#if TAMZEL_X86
    if (capabilities & VARNEL_X86_PCLMUL) {
        gcm128_x86_init(state->hash_table, &state->hash_key);
        state->gmult = gcm128_pclmul_multiply;
        state->ghash = (capabilities & VARNEL_X86_VAES) ? gcm128_vpclmul_hash : gcm128_pclmul_hash;
        return;
    }
#endif
    if (capabilities & VARNEL_PPC_CRYPTO207) {
        gcm128_power8_init(state->hash_table, &state->hash_key);
        state->gmult = gcm128_power8_multiply;
        state->ghash = gcm128_power8_hash;
    } else {
        gcm128_table_init(state->hash_table, &state->hash_key);
        state->gmult = gcm128_table_multiply;
        state->ghash = gcm128_table_hash;
    }
}

void CRYPTO_gcm128_setup(GCM128_STATE* state, const void* key, BLOCK128_FN block) {
    gcm128_setup_for(state, key, block, varl_ppccap());
}

GCM128_STATE* CRYPTO_gcm128_create(const void* key, BLOCK128_FN block) {
    auto* s = static_cast<GCM128_STATE*>(VARL_malloc(sizeof(GCM128_STATE)));
    if (s) CRYPTO_gcm128_setup(s, key, block);
    return s;
}

void CRYPTO_gcm128_destroy(GCM128_STATE* state) { VARL_clear_free(state, sizeof(GCM128_STATE)); }

// J0 waits in tag_mask: the first stream call or the finish encrypts it.
void CRYPTO_gcm128_set_nonce(GCM128_STATE* s, const unsigned char* iv, size_t len) {
    if (len == 12) {
        set_nonce12(s, iv);
        return;
    }
    s->aad_length = s->message_length = 0;
    s->aad_residue = s->message_residue = 0;
    std::memset(s->hash_accumulator, 0, 16);
    // J0 = GHASH(IV padded to whole blocks || 0^64 || bit length of IV).
    const uint64_t bits = uint64_t{len} * 8;
    for (; len >= 16; len -= 16, iv += 16) {
        xor_bytes(s->hash_accumulator, s->hash_accumulator, iv, 16);
        gmult(s);
    }
    if (len) {
        xor_bytes(s->hash_accumulator, s->hash_accumulator, iv, len);
        gmult(s);
    }
    for (int i = 0; i < 8; ++i) s->hash_accumulator[8 + i] ^= static_cast<unsigned char>(bits >> (56 - 8 * i));
    gmult(s);
    std::memcpy(s->counter_block, s->hash_accumulator, 16);
    std::memset(s->hash_accumulator, 0, 16);
    std::memcpy(s->tag_mask, s->counter_block, 16);
    store_be32(s->counter_block + 12, load_be32(s->counter_block + 12) + 1);
}

int CRYPTO_gcm128_absorb_aad(GCM128_STATE* s, const unsigned char* aad, size_t len) {
    if (s->message_length) return -2;
    const uint64_t total = s->aad_length + len;
    if (total > kMaxAad || total < s->aad_length) return -1;
    s->aad_length = total;
    const uint32_t flags = s->aad_residue & kFlags;
    unsigned n = s->aad_residue & ~kFlags;
    if (n) {
        while (n && len) {
            s->hash_accumulator[n] ^= *aad++;
            --len;
            n = (n + 1) % 16;
        }
        if (n) {
            s->aad_residue = flags | n;
            return 0;
        }
        gmult(s);
    }
    const size_t whole = len & ~size_t{15};
    ghash(s, aad, whole);
    aad += whole;
    len -= whole;
    xor_bytes(s->hash_accumulator, s->hash_accumulator, aad, len);
    s->aad_residue = flags | static_cast<uint32_t>(len);
    return 0;
}

// A call with no data changes nothing, so AAD may still follow it.
int CRYPTO_gcm128_seal(GCM128_STATE* s, const unsigned char* in, unsigned char* out, size_t len) {
    return len ? gcm_crypt(s, in, out, len, nullptr, true) : 0;
}
int CRYPTO_gcm128_open(GCM128_STATE* s, const unsigned char* in, unsigned char* out, size_t len) {
    return len ? gcm_crypt(s, in, out, len, nullptr, false) : 0;
}
int CRYPTO_gcm128_seal_ctr32(GCM128_STATE* s, const unsigned char* in, unsigned char* out, size_t len,
                             CTR128_STREAM_FN stream) {
    return len ? gcm_crypt(s, in, out, len, stream, true) : 0;
}
int CRYPTO_gcm128_open_ctr32(GCM128_STATE* s, const unsigned char* in, unsigned char* out, size_t len,
                             CTR128_STREAM_FN stream) {
    return len ? gcm_crypt(s, in, out, len, stream, false) : 0;
}

int CRYPTO_gcm128_complete(GCM128_STATE* s, const unsigned char* tag, size_t len) {
    finish(s);
    return check_tag(s, tag, len);
}

void CRYPTO_gcm128_read_tag(GCM128_STATE* s, unsigned char* tag, size_t len) {
    finish(s);
    copy_tag(s, tag, len);
}

int gcm128_crypt_ctr32_tagged(GCM128_STATE* s, const unsigned char* in, unsigned char* out, size_t len,
                              CTR128_STREAM_FN stream, int enc, unsigned char tag[16]) {
    return len ? gcm_crypt(s, in, out, len, stream, enc != 0, tag) : 0;
}

int gcm128_crypt_ctr32_first(GCM128_STATE* s, const unsigned char* iv, size_t ivlen, const unsigned char* in,
                             unsigned char* out, size_t len, CTR128_STREAM_FN stream, int enc, unsigned char tag[16]) {
#if TAMZEL_X86
    if (ivlen == 12 && len - 1 < kShortFirst && stream == tamzel::aes::kVaesImpl.ctr32 && x86_clmul(s)) {
        // What the nonce, gcm_crypt's checks and begin leave for a short
        // first piece, without asking again what the nonce has just set.
        set_nonce12(s, iv);
        s->message_length = len;
        short_first_vaes(s, in, out, len, enc != 0, tag);
        return tag ? 1 : 0;
    }
#endif
    CRYPTO_gcm128_set_nonce(s, iv, ivlen);
    return gcm128_crypt_ctr32_tagged(s, in, out, len, stream, enc, tag);
}

int gcm128_complete_tagged(GCM128_STATE* s, const unsigned char made[16], const unsigned char* tag, size_t len) {
    end_with(s, made);
    return check_tag(s, tag, len);
}

void gcm128_read_tag_tagged(GCM128_STATE* s, const unsigned char made[16], unsigned char* tag, size_t len) {
    end_with(s, made);
    copy_tag(s, tag, len);
}

}  // extern "C"

TAMZEL_SLOT(CRYPTO_gcm128_create, CRYPTO_gcm128_create);
TAMZEL_SLOT(CRYPTO_gcm128_setup, CRYPTO_gcm128_setup);
TAMZEL_SLOT(CRYPTO_gcm128_set_nonce, CRYPTO_gcm128_set_nonce);
TAMZEL_SLOT(CRYPTO_gcm128_absorb_aad, CRYPTO_gcm128_absorb_aad);
TAMZEL_SLOT(CRYPTO_gcm128_seal, CRYPTO_gcm128_seal);
TAMZEL_SLOT(CRYPTO_gcm128_open, CRYPTO_gcm128_open);
TAMZEL_SLOT(CRYPTO_gcm128_seal_ctr32, CRYPTO_gcm128_seal_ctr32);
TAMZEL_SLOT(CRYPTO_gcm128_open_ctr32, CRYPTO_gcm128_open_ctr32);
TAMZEL_SLOT(CRYPTO_gcm128_complete, CRYPTO_gcm128_complete);
TAMZEL_SLOT(CRYPTO_gcm128_read_tag, CRYPTO_gcm128_read_tag);
TAMZEL_SLOT(CRYPTO_gcm128_destroy, CRYPTO_gcm128_destroy);
