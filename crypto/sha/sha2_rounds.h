// The SHA-2 compression function (FIPS 180-4 sections 6.2.2 and 6.4.2) for
// both word sizes, in two arrangements: the integer form keeps the message
// schedule in a rolling window of 16 words, the vector form expands the whole
// schedule before the rounds.
#ifndef TAMZEL_CRYPTO_SHA2_ROUNDS_H
#define TAMZEL_CRYPTO_SHA2_ROUNDS_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include "internal/md_family.h"
#include "internal/mem.h"
#include "internal/sha.h"
#include "internal/sha_impl.h"
#include "internal/wiped.h"

namespace tamzel::sha {

// Everything that differs between the two word sizes is taken from this struct or its 64-bit twin,
// so run_window and run_expanded are written once. A member the templates use must exist in both
// structs.
struct Sha256Words {
    using Word = uint32_t;
    using State = SHA256_STATE;
    static constexpr int kRounds = 64;
    // Must stay 16 * sizeof(Word), here 16 * 4, because the round code loads sixteen words and
    // then advances by kBlock.
    static constexpr size_t kBlock = 64;
    static constexpr const Word* K = K256;
    static Word load(const uint8_t* p) { return md::load_be32(p); }
    static Word big0(Word x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
    static Word big1(Word x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
    // The last term is a shift, not a rotation: its low bits drop out. The big functions use
    // rotations only.
    static Word small0(Word x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
    static Word small1(Word x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
};

struct Sha512Words {
    using Word = uint64_t;
    using State = SHA512_STATE;
    static constexpr int kRounds = 80;
    static constexpr size_t kBlock = 128;
    static constexpr const Word* K = K512;
    static Word load(const uint8_t* p) { return md::load_be64(p); }
    static Word big0(Word x) { return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39); }
    static Word big1(Word x) { return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41); }
    static Word small0(Word x) { return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7); }
    static Word small1(Word x) { return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6); }
};

template <class T>
inline typename T::Word ch(typename T::Word x, typename T::Word y, typename T::Word z) {
    // Each bit of x picks the bit of y where it is 1 and of z where it is 0: x = 1100, y = 1010, z
    // = 0110 gives 1000 ^ 0010 = 1010.
    return (x & y) ^ (~x & z);
}
template <class T>
inline typename T::Word maj(typename T::Word x, typename T::Word y, typename T::Word z) {
    // A result bit is 1 when at least two inputs have it set: two set bits make one product 1,
    // three make all three products 1, and both cases xor to 1.
    return (x & y) ^ (x & z) ^ (y & z);
}

template <class T>
void run_window(typename T::State* s, const uint8_t* in, size_t blocks) {
    using W = typename T::Word;
    for (; blocks; --blocks, in += T::kBlock) {
        W w[16];
        W a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3];
        W e = s->h[4], f = s->h[5], g = s->h[6], h = s->h[7];
        for (int t = 0; t < T::kRounds; ++t) {
            W wt;
            // From round 16 on, slot t & 15 still holds word t - 16, so += supplies that term
            // while replacing it. At t = 16, slot 0 becomes small1(w[14]) + w[9] + small0(w[1]) +
            // w[0], that is words t - 2, t - 7, t - 15 and t - 16.
            if (t < 16)
                wt = w[t] = T::load(in + sizeof(W) * t);
            else
                wt = w[t & 15] += T::small1(w[(t + 14) & 15]) + w[(t + 9) & 15] + T::small0(w[(t + 1) & 15]);
            W t1 = h + T::big1(e) + ch<T>(e, f, g) + T::K[t] + wt;
            W t2 = T::big0(a) + maj<T>(a, b, c);
            // The registers move from h downwards so that each is copied before it is overwritten;
            // e must take the old d before d becomes c.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        add_working<W>(s->h, a, b, c, d, e, f, g, h);
    }
}

template <class T>
void run_expanded(typename T::State* s, const void* input, size_t blocks) {
    using W = typename T::Word;
    auto in = static_cast<const uint8_t*>(input);
    // One schedule array serves all blocks; each block refills all kRounds entries before its
    // rounds read them.
    Wiped<W[T::kRounds]> w;
    for (; blocks; --blocks, in += T::kBlock) {
        for (int t = 0; t < 16; ++t) w[t] = T::load(in + sizeof(W) * t);
        // Has to run in ascending order, since w[t] needs w[t - 2], which from t = 18 on is itself
        // an expanded word.
        for (int t = 16; t < T::kRounds; ++t)
            w[t] = T::small1(w[t - 2]) + w[t - 7] + T::small0(w[t - 15]) + w[t - 16];
        W v[8];
        for (int i = 0; i < 8; ++i) v[i] = s->h[i];
        for (int t = 0; t < T::kRounds; ++t) {
            W t1 = v[7] + T::big1(v[4]) + ch<T>(v[4], v[5], v[6]) + T::K[t] + w[t];
            W t2 = T::big0(v[0]) + maj<T>(v[0], v[1], v[2]);
            // t1 and t2 are computed before this shift because they read the old positions.
            // Afterwards v[4] holds the former v[3], so adding t1 there yields d + t1, the new e.
            for (int i = 7; i > 0; --i) v[i] = v[i - 1];
            v[4] += t1;
            v[0] = t1 + t2;
        }
        // Adding the working values to the old state, rather than storing them, chains this block
        // to the ones before it.
        for (int i = 0; i < 8; ++i) s->h[i] += v[i];
    }
}

// The integer form over input of any alignment.
template <class T>
void run_walked(typename T::State* s, const void* in, size_t blocks) {
    walk_blocks<T::kBlock, typename T::State, run_window<T>>(s, in, blocks);
}

// A function type, not a pointer type: run_selected takes its two candidates as references fixed
// at compile time, and only the choice between them is made at run time.
template <class State>
using BlocksFn = void(State*, const void*, size_t);

// The vector form where the capability word has the 2.07 crypto
// instructions, the integer form elsewhere.
template <class State, BlocksFn<State>& Vector, BlocksFn<State>& Integer>
void run_selected(State* s, const void* in, size_t blocks) {
    if (varl_ppccap() & VARNEL_PPC_CRYPTO207)
        Vector(s, in, blocks);
    else
        Integer(s, in, blocks);
}

}  // namespace tamzel::sha

#endif
