// The BLAKE2b and BLAKE2s cores (RFC 7693): one template over the word
// size, its rotations, rounds and initial values.
#include <cstring>
#include <type_traits>

#include "internal/blake2.h"
#include "internal/mem.h"
#include "varnel/crypto.h"
#include "internal/wiped.h"
#include "internal/word_io.h"

namespace {

using tamzel::word::load_le32;
using tamzel::word::load_le64;
using tamzel::word::store_le32;
using tamzel::word::store_le64;

// Computes BLAKE2b and BLAKE2s digests, plain or keyed, from one set of templates that take their
// word type and constants from B or S. A caller fills a parameter block, init folds it into the
// chaining value h, update feeds whole blocks to compress, and final flags the last block and
// writes the digest. The state always keeps the latest bytes buffered, because compress must know
// whether a block is the last one. The exported functions only pick the template instance.
constexpr uint8_t kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

// The 64-bit variant; the templates reach its sizes, rotations and byte order only through these
// members, so S must offer the same names.
struct B {
    using Word = uint64_t;
    using State = BLAKE2B_STATE;
    using Param = BLAKE2B_PARAM;
    static constexpr size_t kBlock = BLAKE2B_BLOCKBYTES, kOut = BLAKE2B_OUTBYTES, kKey = BLAKE2B_KEYBYTES;
    static constexpr unsigned kRounds = 12, kR1 = 32, kR2 = 24, kR3 = 16, kR4 = 63;
    static constexpr Word kIv[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                    0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                    0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
    static Word load(const uint8_t* p) { return load_le64(p); }
    static void store(uint8_t* p, Word v) { store_le64(p, v); }
};

struct S {
    using Word = uint32_t;
    using State = BLAKE2S_STATE;
    using Param = BLAKE2S_PARAM;
    static constexpr size_t kBlock = BLAKE2S_BLOCKBYTES, kOut = BLAKE2S_OUTBYTES, kKey = BLAKE2S_KEYBYTES;
    static constexpr unsigned kRounds = 10, kR1 = 16, kR2 = 12, kR3 = 8, kR4 = 7;
    static constexpr Word kIv[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                    0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
    static Word load(const uint8_t* p) { return load_le32(p); }
    static void store(uint8_t* p, Word v) { store_le32(p, v); }
};

// init reads the parameter block as eight words, 8 x 8 = 64 bytes or 8 x 4 = 32, so padding or a
// changed field would alter every digest.
static_assert(sizeof(BLAKE2B_PARAM) == 64 && sizeof(BLAKE2S_PARAM) == 32);

template <class T>
constexpr typename T::Word rotr(typename T::Word x, unsigned n) {
    // n must lie between 1 and the word width less 1, as a shift by the full width is undefined.
    // For a 32-bit word and n = 7 the left shift is 25.
    return static_cast<typename T::Word>((x >> n) | (x << (8 * sizeof x - n)));
}

template <class T>
void defaults(typename T::Param* P) {
    // Zeroing first leaves key length, salt and personalisation empty. Fanout and depth of 1
    // select plain sequential hashing.
    std::memset(P, 0, sizeof *P);
    P->digest_length = T::kOut;
    P->fanout = 1;
    P->depth = 1;
}

// Copies n bytes into a field and zero-fills the rest of it.
template <size_t N>
void set_field(uint8_t (&field)[N], const uint8_t* src, size_t n) {
    // Longer input is cut to the field's size without an error; a null src is fine when n is 0.
    if (n > N) n = N;
    if (n) std::memcpy(field, src, n);
    std::memset(field + n, 0, N - n);
}

// Takes one or more blocks. Every pass reads a full block even when len is shorter, so a short
// last block must already be zero-padded in memory; len then only sets how far the byte counter
// moves.
template <class T>
void compress(typename T::State* st, const uint8_t* blocks, size_t len) {
    using W = typename T::Word;
    tamzel::Wiped<W[16]> m;
    tamzel::Wiped<W[16]> v;
    for (;;) {
        const size_t inc = len < T::kBlock ? len : T::kBlock;
        st->t[0] += inc;
        // Carry into the high counter word: after an unsigned wrap the sum is smaller than what
        // was added.
        st->t[1] += (st->t[0] < inc);
        for (int i = 0; i < 16; i++) m[i] = T::load(blocks + i * sizeof(W));
        for (int i = 0; i < 8; i++) {
            v[i] = st->h[i];
            v[i + 8] = T::kIv[i];
        }
        v[12] ^= st->t[0];
        v[13] ^= st->t[1];
        // f[0] is zero except in final, which sets all its bits; this is what separates the last
        // block from the others. f[1] stays zero, as init leaves it.
        v[14] ^= st->f[0];
        v[15] ^= st->f[1];
        auto g = [&](int a, int b, int c, int d, W x, W y) {
            v[a] = v[a] + v[b] + x;
            v[d] = rotr<T>(v[d] ^ v[a], T::kR1);
            v[c] = v[c] + v[d];
            v[b] = rotr<T>(v[b] ^ v[c], T::kR2);
            v[a] = v[a] + v[b] + y;
            v[d] = rotr<T>(v[d] ^ v[a], T::kR3);
            v[c] = v[c] + v[d];
            v[b] = rotr<T>(v[b] ^ v[c], T::kR4);
        };
        for (unsigned r = 0; r < T::kRounds; r++) {
            // BLAKE2b's 12 rounds run past the ten rows, so rounds 10 and 11 reuse rows 0 and 1.
            const uint8_t* s = kSigma[r % 10];
            // The first four calls mix the columns of the 4 x 4 word matrix and the next four its
            // diagonals, so each round uses all 16 message words once.
            g(0, 4, 8, 12, m[s[0]], m[s[1]]);
            g(1, 5, 9, 13, m[s[2]], m[s[3]]);
            g(2, 6, 10, 14, m[s[4]], m[s[5]]);
            g(3, 7, 11, 15, m[s[6]], m[s[7]]);
            g(0, 5, 10, 15, m[s[8]], m[s[9]]);
            g(1, 6, 11, 12, m[s[10]], m[s[11]]);
            g(2, 7, 8, 13, m[s[12]], m[s[13]]);
            g(3, 4, 9, 14, m[s[14]], m[s[15]]);
        }
        // Both halves of v are folded into the old h, so the step cannot simply be run backwards
        // from its result.
        for (int i = 0; i < 8; i++) st->h[i] ^= v[i] ^ v[i + 8];
        // Tested after the work, so a len of 0 still compresses one block, as the empty message
        // needs.
        if (len <= T::kBlock) break;
        blocks += T::kBlock;
        len -= T::kBlock;
    }
}

template <class T>
int init(typename T::State* st, const typename T::Param* P) {
    std::memset(st, 0, sizeof *st);
    const auto* p = reinterpret_cast<const uint8_t*>(P);
    // The digest length is part of the parameter block, so a shorter digest is not a prefix of a
    // longer one.
    for (int i = 0; i < 8; i++) st->h[i] = T::kIv[i] ^ T::load(p + i * sizeof(typename T::Word));
    st->outlen = P->digest_length;
    return 1;
}

template <class T>
int update(typename T::State* st, const void* data, size_t len) {
    auto* in = static_cast<const uint8_t*>(data);
    const size_t fill = T::kBlock - st->buflen;
    // An exact fit is only buffered, not compressed: with 100 bytes held and 28 more in BLAKE2b,
    // the buffer is full at 128 and waits for more data or final.
    if (len <= fill) {
        if (len) std::memcpy(st->buf + st->buflen, in, len);
        st->buflen += uint32_t(len);
        return 1;
    }
    if (st->buflen) {
        // More input is known to follow, so the filled buffer cannot be the last block. fill may
        // be 0 here when the buffer was already full.
        std::memcpy(st->buf + st->buflen, in, fill);
        compress<T>(st, st->buf, T::kBlock);
        st->buflen = 0;
        in += fill;
        len -= fill;
    }
    // Hold the last block back, whole or partial, so final can flag it.
    if (len > T::kBlock) {
        // The less 1 keeps back a block that ends the input exactly. With 128-byte blocks, 300
        // bytes give 256 compressed and 44 kept; 256 bytes give 128 and 128.
        size_t whole = (len - 1) / T::kBlock * T::kBlock;
        compress<T>(st, in, whole);
        in += whole;
        len -= whole;
    }
    std::memcpy(st->buf, in, len);
    st->buflen = uint32_t(len);
    return 1;
}

// P->key_length must be set beforehand: it enters h through init and decides how many bytes are
// read from key.
template <class T>
int init_key(typename T::State* st, const typename T::Param* P, const void* key) {
    init<T>(st, P);
    tamzel::SecretBuffer<T::kBlock> block;
    std::memset(block, 0, T::kBlock);
    size_t n = P->key_length <= T::kKey ? P->key_length : T::kKey;
    if (n) std::memcpy(block, key, n);
    // The zero-padded key counts as a full first block. It stays in the buffer, so with an empty
    // message it becomes the last block itself.
    update<T>(st, block, T::kBlock);
    return 1;
}

template <class T>
int final(unsigned char* md, typename T::State* st) {
    using W = typename T::Word;
    st->f[0] = ~W(0);
    // Clears bytes left from earlier input, which compress would otherwise read as message.
    std::memset(st->buf + st->buflen, 0, T::kBlock - st->buflen);
    // Passing buflen and not the block size makes the counter cover real bytes only, leaving out
    // the padding.
    compress<T>(st, st->buf, st->buflen);
    uint8_t out[T::kOut];
    // All eight words are written to a full-size buffer first, since outlen may end in the middle
    // of a word.
    for (int i = 0; i < 8; i++) T::store(out + i * sizeof(W), st->h[i]);
    size_t n = st->outlen <= T::kOut ? st->outlen : T::kOut;
    std::memcpy(md, out, n);
    VARNEL_wipe(out, sizeof out);
    // The state is gone after this, so another digest needs a fresh init.
    VARNEL_wipe(st, sizeof *st);
    return 1;
}

}  // namespace

extern "C" {

void BLAKE2b_param_defaults(BLAKE2B_PARAM* P) { defaults<B>(P); }
void BLAKE2b_param_set_digest_length(BLAKE2B_PARAM* P, uint8_t outlen) { P->digest_length = outlen; }
// Only records the length; the key itself is handed to BLAKE2b_init_key, which reads this many
// bytes up to the maximum.
void BLAKE2b_param_set_key_length(BLAKE2B_PARAM* P, uint8_t keylen) { P->key_length = keylen; }
void BLAKE2b_param_set_salt(BLAKE2B_PARAM* P, const uint8_t* salt, size_t n) { set_field(P->salt, salt, n); }
void BLAKE2b_param_set_personal(BLAKE2B_PARAM* P, const uint8_t* p, size_t n) { set_field(P->personal, p, n); }
int BLAKE2b_init(BLAKE2B_STATE* c, const BLAKE2B_PARAM* P) { return init<B>(c, P); }
int BLAKE2b_init_key(BLAKE2B_STATE* c, const BLAKE2B_PARAM* P, const void* key) { return init_key<B>(c, P, key); }
int BLAKE2b_update(BLAKE2B_STATE* c, const void* data, size_t len) { return update<B>(c, data, len); }
int BLAKE2b_final(unsigned char* md, BLAKE2B_STATE* c) { return final<B>(md, c); }
void BLAKE2b_compress(BLAKE2B_STATE* st, const uint8_t* blocks, size_t len) { compress<B>(st, blocks, len); }

void BLAKE2s_param_defaults(BLAKE2S_PARAM* P) { defaults<S>(P); }
void BLAKE2s_param_set_digest_length(BLAKE2S_PARAM* P, uint8_t outlen) { P->digest_length = outlen; }
void BLAKE2s_param_set_key_length(BLAKE2S_PARAM* P, uint8_t keylen) { P->key_length = keylen; }
void BLAKE2s_param_set_salt(BLAKE2S_PARAM* P, const uint8_t* salt, size_t n) { set_field(P->salt, salt, n); }
void BLAKE2s_param_set_personal(BLAKE2S_PARAM* P, const uint8_t* p, size_t n) { set_field(P->personal, p, n); }
int BLAKE2s_init(BLAKE2S_STATE* c, const BLAKE2S_PARAM* P) { return init<S>(c, P); }
int BLAKE2s_init_key(BLAKE2S_STATE* c, const BLAKE2S_PARAM* P, const void* key) { return init_key<S>(c, P, key); }
int BLAKE2s_update(BLAKE2S_STATE* c, const void* data, size_t len) { return update<S>(c, data, len); }
int BLAKE2s_final(unsigned char* md, BLAKE2S_STATE* c) { return final<S>(md, c); }
void BLAKE2s_compress(BLAKE2S_STATE* st, const uint8_t* blocks, size_t len) { compress<S>(st, blocks, len); }

}  // extern "C"
