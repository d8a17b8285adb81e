// The digests of this library behind one shape, so that vector files and
// absorbing patterns run as tables over all of them.
#ifndef TAMZEL_TESTS_DIGEST_TABLE_H
#define TAMZEL_TESTS_DIGEST_TABLE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "internal/keccak.h"
#include "internal/md5.h"
#include "support/hex.h"
#include "varnel/md2.h"
#include "varnel/md4.h"
#include "varnel/md5.h"
#include "varnel/sha.h"

namespace digest_test {

using tamzel_test::Bytes;

// Room for any state record, aligned for its widest member.
struct StateBuf {
    alignas(16) unsigned char bytes[512];
};
static_assert(sizeof(KECCAK_SPONGE_CTX) <= sizeof(StateBuf));

struct Algo {
    const char* name;
    size_t out;                               // digest bytes
    int (*begin)(void* st);                   // 1 on success
    int (*absorb)(void* st, const void* p, size_t n);
    int (*finish)(unsigned char* out, void* st);
};

template <class S, int (*B)(S*), int (*A)(S*, const void*, size_t), int (*F)(unsigned char*, S*)>
constexpr Algo make(const char* name, size_t out) {
    return {name, out, [](void* s) { return B(static_cast<S*>(s)); },
            [](void* s, const void* p, size_t n) { return A(static_cast<S*>(s), p, n); },
            [](unsigned char* o, void* s) { return F(o, static_cast<S*>(s)); }};
}

template <unsigned char Pad, size_t Bits, size_t Out>
int keccak_begin(void* s) {
    auto* k = static_cast<KECCAK_SPONGE_CTX*>(s);
    if (!varl_keccak_setup(k, Pad, Bits)) return 0;
    k->out_size = Out;
    return 1;
}

template <unsigned char Pad, size_t Bits, size_t Out>
constexpr Algo keccak(const char* name) {
    return {name, Out, keccak_begin<Pad, Bits, Out>,
            [](void* s, const void* p, size_t n) { return varl_keccak_absorb(static_cast<KECCAK_SPONGE_CTX*>(s), p, n); },
            [](unsigned char* o, void* s) { return varl_keccak_finish(o, static_cast<KECCAK_SPONGE_CTX*>(s)); }};
}

inline const std::vector<Algo>& all_algos() {
    static const std::vector<Algo> v = {
        make<SHA1_STATE, SHA1_begin, SHA1_absorb, SHA1_finish>("SHA1", 20),
        make<SHA256_STATE, SHA224_begin, SHA224_absorb, SHA224_finish>("SHA224", 28),
        make<SHA256_STATE, SHA256_begin, SHA256_absorb, SHA256_finish>("SHA256", 32),
        make<SHA512_STATE, SHA384_begin, SHA384_absorb, SHA384_finish>("SHA384", 48),
        make<SHA512_STATE, SHA512_begin, SHA512_absorb, SHA512_finish>("SHA512", 64),
        make<SHA512_STATE, varl_sha512_224_begin, SHA512_absorb, SHA512_finish>("SHA512_224", 28),
        make<SHA512_STATE, varl_sha512_256_begin, SHA512_absorb, SHA512_finish>("SHA512_256", 32),
        keccak<0x06, 224, 28>("SHA3_224"),
        keccak<0x06, 256, 32>("SHA3_256"),
        keccak<0x06, 384, 48>("SHA3_384"),
        keccak<0x06, 512, 64>("SHA3_512"),
        keccak<0x1f, 128, 16>("SHAKE128"),
        keccak<0x1f, 256, 32>("SHAKE256"),
        make<MD2_STATE, MD2_begin, MD2_absorb, MD2_finish>("MD2", 16),
        make<MD4_STATE, MD4_begin, MD4_absorb, MD4_finish>("MD4", 16),
        make<MD5_STATE, MD5_begin, MD5_absorb, MD5_finish>("MD5", 16),
        make<MD5_SHA1_STATE, varl_md5_sha1_begin, varl_md5_sha1_absorb, varl_md5_sha1_finish>("MD5_SHA1", 36),
    };
    return v;
}

inline const Algo& algo(const std::string& name) {
    for (const Algo& a : all_algos())
        if (name == a.name) return a;
    static const Algo none{};
    return none;
}

// Digest of msg absorbed in pieces of `piece` bytes (0: one call).
inline Bytes digest(const Algo& a, const uint8_t* msg, size_t len, size_t piece = 0) {
    StateBuf st;
    std::memset(&st, 0xa5, sizeof st);  // no reliance on a zeroed record
    Bytes out(a.out);
    if (!a.begin(&st)) return {};
    if (piece == 0) piece = len ? len : 1;
    for (size_t off = 0; off < len; off += piece)
        if (!a.absorb(&st, msg + off, std::min(piece, len - off))) return {};
    if (!a.finish(out.data(), &st)) return {};
    return out;
}
inline Bytes digest(const Algo& a, const Bytes& msg, size_t piece = 0) {
    return digest(a, msg.data(), msg.size(), piece);
}

}  // namespace digest_test

#endif
