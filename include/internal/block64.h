/* The 64-bit block mode family shared by Blowfish, RC2, RC5 and IDEA: ECB,
 * CBC with a zero-padded last block, and 64-bit CFB and OFB with a resumable
 * position. A cipher is any object with encrypt(w) and decrypt(w) on two
 * 32-bit words (Words makes one of a schedule and its two word functions);
 * Order says how 8 bytes become them. */
#ifndef TAMZEL_INTERNAL_BLOCK64_H
#define TAMZEL_INTERNAL_BLOCK64_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal/mem.h"
#include "internal/wiped.h"
#include "internal/word_io.h"

namespace tamzel::block64 {

enum class Order { big, little };

template <Order O>
inline uint32_t load32(const unsigned char* p) {
    return O == Order::big ? word::load_be32(p) : word::load_le32(p);
}

template <Order O>
inline void store32(unsigned char* p, uint32_t v) {
    if constexpr (O == Order::big)
        word::store_be32(p, v);
    else
        word::store_le32(p, v);
}

template <Order O>
inline void load(const unsigned char* p, uint32_t w[2]) {
    w[0] = load32<O>(p);
    w[1] = load32<O>(p + 4);
}

template <Order O>
inline void store(const uint32_t w[2], unsigned char* p) {
    store32<O>(p, w[0]);
    store32<O>(p + 4, w[1]);
}

// A schedule and the cipher's two word functions, called directly.
template <class S, void (&Encrypt)(uint32_t*, const S*), void (&Decrypt)(uint32_t*, const S*)>
struct Words {
    const S* ks;
    void encrypt(uint32_t w[2]) const { Encrypt(w, ks); }
    void decrypt(uint32_t w[2]) const { Decrypt(w, ks); }
};

template <Order O, class C>
void ecb(const unsigned char* in, unsigned char* out, const C& c, int enc) {
    uint32_t w[2];
    load<O>(in, w);
    if (enc)
        c.encrypt(w);
    else
        c.decrypt(w);
    store<O>(w, out);
}

/* Encrypting, a last piece of 1 to 7 bytes is zero padded and written as a
 * whole block; decrypting, a whole block is read there and only the piece
 * written. The IV becomes the last ciphertext block. */
template <Order O, class C>
void cbc(const unsigned char* in, unsigned char* out, size_t len, const C& c, unsigned char iv[8], int enc) {
    uint32_t v[2], w[2];
    load<O>(iv, v);
    for (; len > 0; len = len > 8 ? len - 8 : 0, in += 8, out += 8) {
        const size_t n = len < 8 ? len : 8;
        if (enc) {
            unsigned char b[8] = {};
            std::memcpy(b, in, n);
            load<O>(b, w);
            w[0] ^= v[0];
            w[1] ^= v[1];
            c.encrypt(w);
            store<O>(w, out);
            v[0] = w[0];
            v[1] = w[1];
        } else {
            uint32_t ct[2];
            load<O>(in, ct);
            w[0] = ct[0];
            w[1] = ct[1];
            c.decrypt(w);
            w[0] ^= v[0];
            w[1] ^= v[1];
            unsigned char b[8];
            store<O>(w, b);
            std::memcpy(out, b, n);
            v[0] = ct[0];
            v[1] = ct[1];
        }
    }
    store<O>(v, iv);
}

// The IV buffer is the register; *num the bytes of it already used.
template <Order O, class C>
void cfb64(const unsigned char* in, unsigned char* out, size_t len, const C& c, unsigned char iv[8], int* num,
           int enc) {
    unsigned n = static_cast<unsigned>(*num) & 7;
    Wiped<uint32_t[2]> w;
    for (size_t i = 0; i < len; ++i) {
        if (n == 0) {
            load<O>(iv, w);
            c.encrypt(w);
            store<O>(w, iv);
        }
        unsigned char x = in[i];
        out[i] = static_cast<unsigned char>(x ^ iv[n]);
        iv[n] = enc ? out[i] : x;
        n = (n + 1) & 7;
    }
    *num = static_cast<int>(n);
}

// The IV buffer is written only when a new keystream block was made.
template <Order O, class C>
void ofb64(const unsigned char* in, unsigned char* out, size_t len, const C& c, unsigned char iv[8], int* num) {
    unsigned n = static_cast<unsigned>(*num) & 7;
    SecretBuffer<8> ks;
    std::memcpy(ks, iv, 8);
    Wiped<uint32_t[2]> w;
    bool fresh = false;
    for (size_t i = 0; i < len; ++i) {
        if (n == 0) {
            load<O>(ks, w);
            c.encrypt(w);
            store<O>(w, ks);
            fresh = true;
        }
        out[i] = static_cast<unsigned char>(in[i] ^ ks[n]);
        n = (n + 1) & 7;
    }
    if (fresh) std::memcpy(iv, ks, 8);
    *num = static_cast<int>(n);
}

}  // namespace tamzel::block64

/* The exported ECB, CBC, CFB-64 and OFB-64 functions of a cipher whose names
 * begin with P, with schedule S and word functions P_encrypt_words and
 * P_decrypt_words, reading words in order O (big or little). */
#define TAMZEL_BLOCK64_ORDER(O) ::tamzel::block64::Order::O
#define TAMZEL_BLOCK64_WORDS(P, S) ::tamzel::block64::Words<S, P##_encrypt_words, P##_decrypt_words>
#define TAMZEL_BLOCK64_MODES(P, S, O)                                                                          \
    void P##_ecb_block(const unsigned char in[8], unsigned char out[8], const S* ks, int enc) {                \
        ::tamzel::block64::ecb<TAMZEL_BLOCK64_ORDER(O)>(in, out, TAMZEL_BLOCK64_WORDS(P, S){ks}, enc);         \
    }                                                                                                          \
    void P##_cbc_run(const unsigned char* in, unsigned char* out, size_t length, const S* ks,                  \
                     unsigned char iv[8], int enc) {                                                           \
        ::tamzel::block64::cbc<TAMZEL_BLOCK64_ORDER(O)>(in, out, length, TAMZEL_BLOCK64_WORDS(P, S){ks}, iv,   \
                                                        enc);                                                  \
    }                                                                                                          \
    void P##_cfb64_run(const unsigned char* in, unsigned char* out, size_t length, const S* ks,                \
                       unsigned char iv[8], int* num, int enc) {                                               \
        ::tamzel::block64::cfb64<TAMZEL_BLOCK64_ORDER(O)>(in, out, length, TAMZEL_BLOCK64_WORDS(P, S){ks}, iv, \
                                                          num, enc);                                           \
    }                                                                                                          \
    void P##_ofb64_run(const unsigned char* in, unsigned char* out, size_t length, const S* ks,                \
                       unsigned char iv[8], int* num) {                                                        \
        ::tamzel::block64::ofb64<TAMZEL_BLOCK64_ORDER(O)>(in, out, length, TAMZEL_BLOCK64_WORDS(P, S){ks}, iv, \
                                                          num);                                                \
    }                                                                                                          \
    static_assert(true)

#endif
